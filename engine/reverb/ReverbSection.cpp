// The reverb section: mode switch, parameter mapping, non-finite guard and tone filter.
#include "engine/reverb/ReverbSection.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/SaturatingCast.h"

#include <algorithm>
#include <cmath>

void ReverbSection::Prepare(float sampleRate)
{
  if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
    sampleRate = kDefaultSampleRate;
  mSampleRate = std::clamp(sampleRate, kMinSampleRate, kMaxSampleRate);
  mStormy.Prepare();
  mCloudy.Prepare();
  mMisty.Prepare(static_cast<double>(mSampleRate));
  mToneState[0] = mToneState[1] = 0.0f;
  mDirty.store(false, std::memory_order_relaxed);
  UpdateParameters();
  mPrepared = true;
}

void ReverbSection::SetField(std::atomic<float>& field, float value)
{
  field.store(value, std::memory_order_relaxed);
  mDirty.store(true, std::memory_order_release);
}

void ReverbSection::SetSize(double v)
{
  if (std::isfinite(v))
    SetField(mSize, static_cast<float>(std::clamp(v, 0.0, 1.0)));
}

void ReverbSection::SetDamping(double v)
{
  if (std::isfinite(v))
    SetField(mDamping, static_cast<float>(std::clamp(v, 0.0, 1.0)));
}

void ReverbSection::SetWidth(double v)
{
  if (std::isfinite(v))
    SetField(mWidth, static_cast<float>(std::clamp(v, 0.0, 1.0)));
}

void ReverbSection::SetModulation(double v)
{
  if (std::isfinite(v))
    SetField(mModulation, static_cast<float>(std::clamp(v, 0.0, 1.0)));
}

void ReverbSection::SetTone(double percent)
{
  if (std::isfinite(percent))
    SetField(mTone, static_cast<float>(std::clamp(percent / 100.0, -1.0, 1.0)));
}

void ReverbSection::SetFreeze(double v)
{
  if (!std::isfinite(v))
    return;
  mFreeze.store(v > 0.5, std::memory_order_relaxed);
  mDirty.store(true, std::memory_order_release);
}

void ReverbSection::SetShimmer(double v)
{
  if (std::isfinite(v))
    SetField(mShimmerPitch, ShimmerPitchFromParam(v));
}

void ReverbSection::SetMode(double v)
{
  // Clamped before the conversion so any finite value has a defined mode.
  if (std::isfinite(v))
    mRequestedMode.store(static_cast<int32_t>(std::clamp(v, 0.0, 2.0)), std::memory_order_relaxed);
}

float ReverbSection::ShimmerPitchFromParam(double v)
{
  const double s = 2.0 * v - 1.0;
  if (!(std::fabs(s) > 0.08))
    return 0.0f;
  const double x = std::clamp((std::fabs(s) - 0.08) / 0.92, 0.0, 1.0);
  const double pitch = (s < 0.0 ? -12.0 : 12.0) * std::pow((3.0 - 2.0 * x) * x * x, 1.75);
  return static_cast<float>(std::clamp(pitch, -12.0, 12.0));
}

void ReverbSection::ClearCore(int32_t mode)
{
  switch (mode)
  {
    case kMisty: mMisty.Clear(); break;
    case kCloudy: mCloudy.Clear(); break;
    default: mStormy.Reset(); break;
  }
}

void ReverbSection::ClearAllButLines()
{
  if (mCurrentMode == kMisty)
    mMisty.ClearAllButRings();
  else
    ClearCore(mCurrentMode);
  mToneState[0] = mToneState[1] = 0.0f;
}

void ReverbSection::ResetAfterFault()
{
  ClearCore(mCurrentMode);
  mToneState[0] = mToneState[1] = 0.0f;
}

void ReverbSection::UpdateParameters()
{
  const float z = mSize.load(std::memory_order_relaxed);
  const float d = mDamping.load(std::memory_order_relaxed);
  const float w = mWidth.load(std::memory_order_relaxed);

  switch (mCurrentMode)
  {
    case kMisty:
      mMisty.SetTarget(EMistyParam::kDryGain, 0.0);
      mMisty.SetTarget(EMistyParam::kWetGain, 1.0);
      mMisty.SetTarget(EMistyParam::kSizeMs, 190.0 * static_cast<double>(z) + 10.0);
      mMisty.SetTarget(EMistyParam::kDecaySeconds, 7.9 * static_cast<double>(z) + 0.1);
      mMisty.SetTarget(EMistyParam::kEarlyMix, 2.0 * static_cast<double>(w) + 0.5);
      mMisty.SetTarget(EMistyParam::kModRate, 20.0 * static_cast<double>(w));
      mMisty.SetTarget(EMistyParam::kHighCutHz, (1.0 - static_cast<double>(d)) * 16000.0 + 2000.0);
      mMisty.SetTarget(EMistyParam::kHighDecayFactor, 8.0 * static_cast<double>(d) + 1.0);
      mMisty.SetInputGain(0.1f * z + 0.2f);
      break;
    case kCloudy:
      mCloudy.SetAmount(1.0f);
      mCloudy.SetInputGain(0.1f * z + 0.2f);
      mCloudy.SetReverbTime(0.78f * z + 0.2f);
      mCloudy.SetDiffusion(0.5f * w + 0.4f);
      mCloudy.SetLowPass(1.0f - 0.6f * d);
      break;
    default:
    {
      const bool frozen = mFreeze.load(std::memory_order_relaxed);
      mStormy.SetTargetSize(0.94f * z + 0.05f);
      mStormy.SetDiffusion(0.5f * w + 0.3f);
      mStormy.SetAmount(1.0f);
      mStormy.SetFreeze(frozen);
      if (frozen)
      {
        mStormy.SetInputGain(0.0f);
        mStormy.SetReverbTime(1.0f);
        mStormy.SetLowPass(1.0f);
        mStormy.SetHighPass(0.0f);
        mStormy.SetModulation(0.0f, 0.0f);
      }
      else
      {
        mStormy.SetInputGain(0.5f);
        mStormy.SetReverbTime(0.72f * z + 0.25f);
        mStormy.SetLowPass(std::clamp(0.9f * (1.0f - d) + 0.03f, 0.03f, 0.93f));
        mStormy.SetHighPass(std::clamp(0.12f * (1.0f - d) + 0.01f, 0.01f, 0.2f));
        mStormy.SetModulation(72.0f * z + 6.0f, 0.22f * z + 0.04f);
      }
      const float p = ClampNanToLow(mShimmerPitch.load(std::memory_order_relaxed), -12.0f, 12.0f);
      const float r = std::fabs(p) / 12.0f;
      if (r <= 0.08f)
        mStormy.SetShimmer(1.0f, 0.0f);
      else
      {
        const float x = std::clamp((r - 0.08f) / 0.92f, 0.0f, 1.0f);
        mStormy.SetShimmer(StormyReverb::ShimmerRatio(p), 0.35f * (3.0f - 2.0f * x) * x * x);
      }
      break;
    }
  }

  const float tone = mTone.load(std::memory_order_relaxed);
  if (std::fabs(tone) < 0.01f)
  {
    mToneCoefficient = 0.0f;
    mToneSign = 0.0f;
  }
  else
  {
    const float f = tone < 0.0f ? 20000.0f * std::exp(-3.2f * std::fabs(tone)) : 1980.0f * tone + 20.0f;
    mToneCoefficient = std::clamp(f * 6.2832f / mSampleRate, 1e-4f, 0.99f);
    mToneSign = tone;
  }
}

void ReverbSection::StepControls()
{
  const int32_t requested = mRequestedMode.load(std::memory_order_relaxed);
  if (requested != mCurrentMode)
  {
    mCurrentMode = requested;
    ClearCore(mCurrentMode);
    mDirty.exchange(false, std::memory_order_acquire);
    UpdateParameters();
  }
  if (++mSampleCounter >= kParameterInterval)
  {
    mSampleCounter = 0;
    if (mDirty.exchange(false, std::memory_order_acquire))
      UpdateParameters();
  }
}

void ReverbSection::RunCore(float* left, float* right, int count)
{
  switch (mCurrentMode)
  {
    case kMisty: mMisty.Process(left, right, count); break;
    case kCloudy: mCloudy.Process(left, right, count); break;
    default: mStormy.Process(left, right, count); break;
  }
}

void ReverbSection::Process(float& left, float& right)
{
  // A non-finite sample from the host counts as silence before it reaches the network: one bad sample must not
  // wipe the tail.
  if (!std::isfinite(left))
    left = 0.0f;
  if (!std::isfinite(right))
    right = 0.0f;
  if (!mPrepared)
    return;

  StepControls();

  float y[2] = {left, right};
  RunCore(&y[0], &y[1], 1);
  FinishSample(left, right, y[0], y[1]);
}

bool ReverbSection::FinishSample(float& left, float& right, float wetLeft, float wetRight)
{
  float y[2] = {wetLeft, wetRight};
  if (mToneCoefficient > 1e-4f)
    for (int c = 0; c < 2; ++c)
    {
      mToneState[c] += (y[c] - mToneState[c]) * mToneCoefficient;
      y[c] = mToneSign < 0.0f ? mToneState[c] : y[c] - mToneState[c];
    }

  // Only a core whose own state went non-finite (an overflowing input can do that) starts again: a NaN kept in its
  // loops would otherwise mute the reverb for good.
  const bool fault = !std::isfinite(y[0]) || !std::isfinite(y[1]);
  if (fault)
  {
    ResetAfterFault();
    y[0] = y[1] = 0.0f;
  }
  const float outL = left + (y[0] - left) * mWetMix;
  const float outR = right + (y[1] - right) * mWetMix;
  left = std::isfinite(outL) ? outL : 0.0f;
  right = std::isfinite(outR) ? outR : 0.0f;
  return fault;
}

void ReverbSection::ProcessBlock(float* left, float* right, int count)
{
  for (int i = 0; i < count; ++i)
  {
    if (!std::isfinite(left[i]))
      left[i] = 0.0f;
    if (!std::isfinite(right[i]))
      right[i] = 0.0f;
  }
  if (!mPrepared)
    return;

  // The settings change only where a sample reaches the parameter interval, so the core takes each stretch up to
  // the next such sample in one call with the settings a call per sample would have seen.
  float y[2][kParameterInterval];
  for (int start = 0; start < count;)
  {
    StepControls();
    const int n = std::min(count - start, kParameterInterval - mSampleCounter);
    mSampleCounter += n - 1;
    float* inL = left + start;
    float* inR = right + start;

    // A core fault restarts the core at the faulty sample; the samples after it run again from the clean core.
    for (int from = 0; from < n;)
    {
      std::copy(inL + from, inL + n, y[0] + from);
      std::copy(inR + from, inR + n, y[1] + from);
      RunCore(y[0] + from, y[1] + from, n - from);
      int j = from;
      while (j < n && !FinishSample(inL[j], inR[j], y[0][j], y[1][j]))
        ++j;
      from = j + 1;
    }
    start += n;
  }
}
