// The "Misty" reverb character.
#include "engine/reverb/MistyReverb.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr uint32_t kSeedS1 = 1842388709u;
constexpr uint32_t kSeedS2 = 2271695781u;
constexpr uint32_t kSeedS3 = 1500831556u;
constexpr uint32_t kSeedS4 = 2363226086u;
constexpr uint32_t kSeedS6 = 199090545u;
// Feedback line j is 2^(e_j) times the size: spread evenly around it so no two lines share a length.
constexpr double kFeedbackExponents[8] = {1.0 / 16, -1.0 / 16, 3.0 / 16, -3.0 / 16,
                                          5.0 / 16, -5.0 / 16, 7.0 / 16, -7.0 / 16};

// Unnormalised eight-point Hadamard transform in Sylvester order.
inline void Hadamard8(float* v)
{
  for (int h = 1; h < 8; h <<= 1)
    for (int i = 0; i < 8; i += h << 1)
      for (int j = i; j < i + h; ++j)
      {
        const float a = v[j];
        const float b = v[j + h];
        v[j] = a + b;
        v[j + h] = a - b;
      }
}

// Input normalisation that keeps the tail level roughly independent of size and decay.
double InputNormalisation(double feedbackGain, double sizeMs)
{
  return std::sqrt((1.0 - feedbackGain) / (1.0 - std::pow(feedbackGain, 100.0 / sizeMs))) / 64.0;
}
}  // namespace

struct MistyReverb::BlockGains
{
  float feedbackStart, feedbackEnd;
  float normStart, normEnd;
  float earlyStart, earlyEnd;
  float dryStart, dryEnd;
  float wetStart, wetEnd;
  double modStep;
};

const MultiTapStage& MistyReverb::Stage(int index) const
{
  const MultiTapStage* stages[] = {&mS1, &mS2, &mS3, &mS4, &mFeedback, &mS6};
  return *stages[std::clamp(index, 0, 5)];
}

void MistyReverb::Prepare(double sampleRate)
{
  mSampleRate = sampleRate;
  AllocateLines();
  ReverbNetwork::Clear();
  mRampProgress = 0.0;
  std::fill(&mInput[0][0], &mInput[0][0] + 2 * kBlockSize, 0.0f);
  std::fill(&mOutput[0][0], &mOutput[0][0] + 2 * kBlockSize, 0.0f);
  UpdateRamps();
  mInputPosition = 0;
  mOutputPosition = 0;
}

void MistyReverb::Clear()
{
  ReverbNetwork::Clear();
  // A ramp cut short would otherwise carry on from the cleared values; the targets apply at once.
  mRampProgress = 0.0;
  mInputPosition = 0;
  mOutputPosition = kBlockSize;
  std::fill(&mInput[0][0], &mInput[0][0] + 2 * kBlockSize, 0.0f);
  std::fill(&mOutput[0][0], &mOutput[0][0] + 2 * kBlockSize, 0.0f);
}

void MistyReverb::Process(float* left, float* right, int count)
{
  for (int n = 0; n < count; ++n)
  {
    mInput[0][mInputPosition] = left[n] * mInputGain;
    mInput[1][mInputPosition] = right[n] * mInputGain;
    if (++mInputPosition == kBlockSize)
    {
      UpdateRamps();
      mInputPosition = 0;
      mOutputPosition = 0;
    }
    if (mOutputPosition < kBlockSize)
    {
      left[n] = mOutput[0][mOutputPosition];
      right[n] = mOutput[1][mOutputPosition];
      ++mOutputPosition;
    }
    else
    {
      left[n] = 0.0f;
      right[n] = 0.0f;
    }
  }
}

void MistyReverb::UpdateRamps()
{
  const double rampLength = 0.02 * mSampleRate;
  const double progress = mRampProgress;
  double after = progress + kBlockSize / rampLength;
  double step = after >= 1.0 ? (1.0 - progress) / kBlockSize : 1.0 / rampLength;
  if (progress == 0.0)
  {
    bool changed = false;
    for (RampedParam& p : mParams)
    {
      p.start = p.end;
      p.end = p.target;
      changed = changed || p.end != p.start;
    }
    if (!changed)
    {
      step = 0.0;
      after = 0.0;
    }
  }
  ProcessBlock(progress, step);
  mRampProgress = after >= 1.0 ? 0.0 : after;
  mReinitialise = false;
  for (RampedParam& p : mParams)
    p.previousTarget = p.target;
}

void MistyReverb::GenerateTaps(double sizeSamples)
{
  const double x = ClampNanToLow(sizeSamples, 0.0, mLongestSamples);
  mS1.GenerateStageTaps(kSeedS1, x, false);
  mS2.GenerateStageTaps(kSeedS2, x, true);
  mS3.GenerateStageTaps(kSeedS3, x, true);
  mS4.GenerateStageTaps(kSeedS4, x, true);
  int32_t delays[MultiTapStage::kChannels];
  for (int j = 0; j < MultiTapStage::kChannels; ++j)
    delays[j] = SaturatingToInt32(std::floor(std::exp2(kFeedbackExponents[j]) * x * mFeedback.Scale()));
  mFeedback.SetDelays(delays);
  mS6.GenerateStageTaps(kSeedS6, x, true);
}

void MistyReverb::ProcessBlock(double progress, double step)
{
  const bool rampBegins = step != 0.0 && progress == 0.0;
  const double sizeEndSamples = Param(EMistyParam::kSizeMs).end * 0.001 * mSampleRate;
  if (mReinitialise)
    GenerateTaps(sizeEndSamples);
  if (rampBegins)
    GenerateTaps(sizeEndSamples);

  // Sizes below a millisecond or decays near zero would make the gains 0/0; the section never asks for them.
  const double sizeStart = ClampNanToLow(Param(EMistyParam::kSizeMs).start, 1.0, kLongestMs);
  const double sizeEnd = ClampNanToLow(Param(EMistyParam::kSizeMs).end, 1.0, kLongestMs);
  const double decayStart = ClampNanToLow(Param(EMistyParam::kDecaySeconds).start, 0.01, 1e6);
  const double decayEnd = ClampNanToLow(Param(EMistyParam::kDecaySeconds).end, 0.01, 1e6);
  const double u = std::pow(10.0, -(sizeStart / 1000.0) / decayStart);
  const double v = std::pow(10.0, -(sizeEnd / 1000.0) / decayEnd);

  BlockGains gains;
  gains.feedbackStart = static_cast<float>(u);
  gains.feedbackEnd = static_cast<float>(v);
  gains.normStart = static_cast<float>(InputNormalisation(u, sizeStart));
  gains.normEnd = static_cast<float>(InputNormalisation(v, sizeEnd));
  gains.earlyStart = static_cast<float>(0.35 * Param(EMistyParam::kEarlyMix).start);
  gains.earlyEnd = static_cast<float>(0.35 * Param(EMistyParam::kEarlyMix).end);
  gains.dryStart = static_cast<float>(Param(EMistyParam::kDryGain).start);
  gains.dryEnd = static_cast<float>(Param(EMistyParam::kDryGain).end);
  gains.wetStart = static_cast<float>(Param(EMistyParam::kWetGain).start);
  gains.wetEnd = static_cast<float>(Param(EMistyParam::kWetGain).end);

  UpdateFilters(v);

  const double sizeTarget = ClampNanToLow(Param(EMistyParam::kSizeMs).target, 0.0, kLongestMs);
  gains.modStep = std::sqrt(sizeTarget / 1000.0) * Param(EMistyParam::kModRate).target * 4e-4 / mModDepthSamples;

  if (step != 0.0)
    RenderBlock<true>(gains, progress, step);
  else
    RenderBlock<false>(gains, progress, step);

  mModPhase -= std::floor(mModPhase);
  if (!std::isfinite(mModPhase))
    mModPhase = 0.0;
}

template <bool kRamp> void MistyReverb::RenderBlock(const BlockGains& gains, double progress, double step)
{
  constexpr int kLines = MultiTapStage::kChannels;
  const float depth = static_cast<float>(mModDepthSamples);
  double phase = mModPhase;
  float modDelay[3];
  float feedbackDelay[3];
  float previousFeedbackDelay[3];
  for (int k = 0; k < 3; ++k)
  {
    feedbackDelay[k] = static_cast<float>(-mFeedback.Tap(k));
    previousFeedbackDelay[k] = static_cast<float>(-mFeedback.PreviousTap(k));
  }

  for (int i = 0; i < kBlockSize; ++i)
  {
    const float position = kRamp ? static_cast<float>(progress + i * step) : 0.0f;
    const float feedback = gains.feedbackStart + (gains.feedbackEnd - gains.feedbackStart) * position;
    const float norm = gains.normStart + (gains.normEnd - gains.normStart) * position;
    const float early = gains.earlyStart + (gains.earlyEnd - gains.earlyStart) * position;
    const float dry = gains.dryStart + (gains.dryEnd - gains.dryStart) * position;
    const float wet = gains.wetStart + (gains.wetEnd - gains.wetStart) * position;

    const float l = mInput[0][i] * norm;
    const float r = mInput[1][i] * norm;
    float c[kLines];
    c[0] = l;
    c[1] = r;
    for (int n = 1; n <= 3; ++n)
    {
      c[2 * n] = mCos[n - 1] * l + mSin[n - 1] * r;
      c[2 * n + 1] = mCos[n - 1] * r - mSin[n - 1] * l;
    }

    const float theta = static_cast<float>(2.0 * std::numbers::pi * phase);
    const float ct = std::cos(theta);
    const float st = std::sin(theta);
    modDelay[0] = (0.5f + 0.5f * ct) * depth;
    modDelay[1] = (0.5f - 0.25f * ct + 0.4330127f * st) * depth;
    modDelay[2] = (0.5f - 0.25f * ct - 0.4330127f * st) * depth;
    phase += gains.modStep;

    auto stage = [position](MultiTapStage& s, float* v)
    {
      s.Advance();
      s.Write(v);
      if (kRamp)
        s.ReadCrossfade(v, position);
      else
        s.Read(v);
    };

    stage(mS1, c);
    Hadamard8(c);
    stage(mS2, c);
    Hadamard8(c);
    const float* rows = c;

    float f[kLines];
    for (int k = 0; k < 3; ++k)
    {
      f[k] = mFeedback.ReadLagrange8(k, feedbackDelay[k] + modDelay[k]);
      if (kRamp)
        f[k] = (1.0f - position) * mFeedback.ReadLagrange8(k, previousFeedbackDelay[k] + modDelay[k]) + position * f[k];
    }
    for (int k = 3; k < kLines; ++k)
      f[k] = kRamp ? (1.0f - position) * mFeedback.ReadTap(k, mFeedback.PreviousTap(k)) +
                       position * mFeedback.ReadTap(k, mFeedback.Tap(k))
                   : mFeedback.ReadTap(k, mFeedback.Tap(k));
    float sum = 0.0f;
    for (int k = 0; k < kLines; ++k)
      sum += f[k];
    for (int k = 0; k < kLines; ++k)
      f[k] = mHighShelf[k].Process(mLowShelf[k].Process(f[k] - 0.25f * sum));

    float written[kLines];
    for (int k = 0; k < kLines; ++k)
      written[k] = feedback * f[(k + 5) & 7] + rows[(k + 5) & 7];
    mFeedback.Advance();
    mFeedback.Write(written);

    float z[kLines];
    std::copy(rows, rows + kLines, z);
    stage(mS6, z);
    Hadamard8(z);

    float t[kLines];
    for (int k = 0; k < kLines; ++k)
      t[k] = early * z[k] + f[k];
    stage(mS3, t);
    Hadamard8(t);
    stage(mS4, t);
    const float* o = t;

    float outL = o[0];
    float outR = o[1];
    for (int n = 1; n <= 3; ++n)
    {
      outL += mCos[n - 1] * o[2 * n] - mSin[n - 1] * o[2 * n + 1];
      outR += mCos[n - 1] * o[2 * n + 1] + mSin[n - 1] * o[2 * n];
    }
    outL = mLowPass[0].Process(mHighPass[0].Process(outL));
    outR = mLowPass[1].Process(mHighPass[1].Process(outR));

    mOutput[0][i] = dry * mInput[0][i] + wet * outL;
    mOutput[1][i] = dry * mInput[1][i] + wet * outR;
  }
  mModPhase = phase;
}
