// The bus compressor and the limiter curve.
#include "engine/output/Compressor.h"

#include "engine/dsp/SafeSampleRate.h"

#include <algorithm>
#include <cmath>

float SoftClip(float x)
{
  const float a = std::fabs(x);
  if (a <= 0.9f)
    return x;
  // The knee's slope at 0.9 is 1, so the curve joins the straight part without a corner; an input
  // of 1.0 gives 0.9 + 0.1 * tanh(1), about 0.976.
  const float knee = 1.0f - 0.9f;
  return std::copysign(0.9f + knee * std::tanh((a - 0.9f) / knee), x);
}

Compressor::Compressor() { UpdateCoefficients(mAttack.load(), mRelease.load()); }

void Compressor::Store(std::atomic<float>& field, float v)
{
  // A NaN would pass through the clamp, so the finite test has to come first; the previous setting
  // stays.
  if (std::isfinite(v))
    field.store(std::clamp(v, 0.0f, 1.0f), std::memory_order_relaxed);
}

void Compressor::Prepare(float sampleRate)
{
  mSampleRate = SafeSampleRate(sampleRate);
  mEnvelopeDb = -120.0f;
  mGainReductionDb.store(0.0f, std::memory_order_relaxed);
  // Needed even when the settings are unchanged: Process compares only attack and release, so it
  // would not notice a new sample rate.
  UpdateCoefficients(mAttack.load(std::memory_order_relaxed), mRelease.load(std::memory_order_relaxed));
}

void Compressor::UpdateCoefficients(float attack, float release)
{
  mCoefAttack = attack;
  mCoefRelease = release;
  // One-pole coefficient for a time constant in samples: attack 0.37 gives about 1.29 ms, or 62
  // samples at 48 kHz.
  mAttackCoef = std::exp(-1.0f / (std::pow(1000.0f, attack) * 0.1f * 0.001f * mSampleRate));
  mReleaseCoef = std::exp(-1.0f / (std::pow(100.0f, release) * 10.0f * 0.001f * mSampleRate));
}

float Compressor::StaticGainReductionDb(float envelopeDb, float threshold, float ratio)
{
  const float over = envelopeDb - (60.0f * threshold - 60.0f);
  // Ratio 0.158 is about 4:1, so the slope is 0.75 dB of reduction per dB over the threshold.
  const float slope = 1.0f - 1.0f / (19.0f * ratio + 1.0f);
  if (over <= -3.0f)
    return 0.0f;
  // The quadratic is 0 at -3 dB and 3 * slope at +3 dB, meeting both neighbouring branches in
  // value.
  if (over < 3.0f)
    return slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
  return slope * over;
}

void Compressor::Process(float* left, float* right, int frames)
{
  // The envelope is frozen while switched off and resumes from its old level.
  if (!mEnabled.load(std::memory_order_relaxed) || frames <= 0)
    return;
  const float attack = mAttack.load(std::memory_order_relaxed);
  const float release = mRelease.load(std::memory_order_relaxed);
  if (attack != mCoefAttack || release != mCoefRelease)
    UpdateCoefficients(attack, release);
  const float threshold = mThreshold.load(std::memory_order_relaxed);
  const float ratio = mRatio.load(std::memory_order_relaxed);
  const float makeupDb = 40.0f * mMakeup.load(std::memory_order_relaxed);
  const float mix = mMix.load(std::memory_order_relaxed);
  const bool limiter = mLimiter.load(std::memory_order_relaxed);

  float envelope = mEnvelopeDb;
  float gr = 0.0f;
  for (int i = 0; i < frames; ++i)
  {
    // The louder channel drives one gain for both, which keeps the stereo balance.
    const float level = std::max(std::fabs(left[i]), std::fabs(right[i]));
    // NaN fails the test and counts as silence; an infinite peak is read as 180 dB. Either way the envelope stays
    // finite, so one bad sample cannot silence the bus for good.
    const float db = level > 1e-6f ? 20.0f * std::log10(std::min(level, 1e9f)) : -120.0f;
    const float c = db > envelope ? mAttackCoef : mReleaseCoef;
    envelope = c * envelope + (1.0f - c) * db;
    gr = StaticGainReductionDb(envelope, threshold, ratio);
    // Makeup is part of the compressed gain, so the dry share of the mix does not get it.
    const float g = std::pow(10.0f, 0.05f * (makeupDb - gr));
    float l = left[i];
    float r = right[i];
    if (mix >= 0.999f)
    {
      l *= g;
      r *= g;
    }
    else
    {
      l = l * g * mix + (1.0f - mix) * l;
      r = r * g * mix + (1.0f - mix) * r;
    }
    // Clipping after the mix bounds the dry share too.
    if (limiter)
    {
      l = SoftClip(l);
      r = SoftClip(r);
    }
    left[i] = l;
    right[i] = r;
  }
  mEnvelopeDb = envelope;
  mGainReductionDb.store(gr, std::memory_order_relaxed);
}
