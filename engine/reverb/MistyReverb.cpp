// The "Misty" reverb character.
#include "engine/reverb/MistyReverb.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Unnormalised eight-point Hadamard transform in Sylvester order: butterflies at distance 1, 2 and 4, written out
// so that the values stay in registers.
inline void Butterfly(float& a, float& b)
{
  const float x = a;
  const float y = b;
  a = x + y;
  b = x - y;
}

inline void Hadamard8(float* v)
{
  Butterfly(v[0], v[1]);
  Butterfly(v[2], v[3]);
  Butterfly(v[4], v[5]);
  Butterfly(v[6], v[7]);
  Butterfly(v[0], v[2]);
  Butterfly(v[1], v[3]);
  Butterfly(v[4], v[6]);
  Butterfly(v[5], v[7]);
  Butterfly(v[0], v[4]);
  Butterfly(v[1], v[5]);
  Butterfly(v[2], v[6]);
  Butterfly(v[3], v[7]);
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
  #pragma GCC unroll 8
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
  #pragma GCC unroll 8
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

namespace
{
// One stage's state for the length of a block, held in locals: the compiler can then keep indices and offsets in
// registers instead of reloading them after every store into a ring. Offsets are in floats: frame offset times 8
// plus the channel.
struct StageCursor
{
  float* ring;
  uint32_t mask;
  uint32_t write;                                // frames
  uint32_t current[MultiTapStage::kChannels];   // each channel's current tap
  uint32_t previous[MultiTapStage::kChannels];  // each channel's previous tap

  explicit StageCursor(MultiTapStage& stage) : ring(stage.Ring()), mask(stage.Mask()), write(stage.WriteIndex())
  {
    for (int j = 0; j < MultiTapStage::kChannels; ++j)
    {
      current[j] = (static_cast<uint32_t>(stage.Tap(j)) << 3) + static_cast<uint32_t>(j);
      previous[j] = (static_cast<uint32_t>(stage.PreviousTap(j)) << 3) + static_cast<uint32_t>(j);
    }
  }

  void Write(const float* in) { std::memcpy(ring + ((write << 3) & mask), in, MultiTapStage::kChannels * sizeof(float)); }
  float At(uint32_t offset) const { return ring[((write << 3) + offset) & mask]; }
  template <bool kRamp> void Read(float* out, float position) const
  {
    const uint32_t origin = write << 3;
    for (int j = 0; j < MultiTapStage::kChannels; ++j)
    {
      const float now = ring[(origin + current[j]) & mask];
      out[j] = kRamp ? (1.0f - position) * ring[(origin + previous[j]) & mask] + position * now : now;
    }
  }
  // Advance, write the eight channels, read them back at the taps (crossfading the tap sets while a ramp runs).
  template <bool kRamp> void Pass(float* v, float position)
  {
    ++write;
    Write(v);
    Read<kRamp>(v, position);
  }
  float Lagrange8(int channel, float delay) const
  {
    return ReadLagrange8At(ring, mask, (write << 3) + static_cast<uint32_t>(channel), delay);
  }
};
}  // namespace

namespace
{
// The eight lines' biquads of one kind as a structure of four-lane vectors, so that one pass runs all eight on
// vector lanes; each lane computes exactly what DampingBiquad::Process does.
typedef float Lanes4 __attribute__((vector_size(16)));

struct BiquadBank
{
  static constexpr int kLanes = MultiTapStage::kChannels;
  Lanes4 b0[2], b1[2], b2[2], a1[2], a2[2];
  Lanes4 x1[2], x2[2], y1[2], y2[2];

  explicit BiquadBank(const DampingBiquad* f)
  {
    for (int k = 0; k < kLanes; ++k)
    {
      const int h = k >> 2, l = k & 3;
      b0[h][l] = f[k].b0;
      b1[h][l] = f[k].b1;
      b2[h][l] = f[k].b2;
      a1[h][l] = f[k].a1;
      a2[h][l] = f[k].a2;
      x1[h][l] = f[k].x1;
      x2[h][l] = f[k].x2;
      y1[h][l] = f[k].y1;
      y2[h][l] = f[k].y2;
    }
  }
  void StoreStates(DampingBiquad* f) const
  {
    for (int k = 0; k < kLanes; ++k)
    {
      const int h = k >> 2, l = k & 3;
      f[k].x1 = x1[h][l];
      f[k].x2 = x2[h][l];
      f[k].y1 = y1[h][l];
      f[k].y2 = y2[h][l];
    }
  }
  void Process(float* v)
  {
    for (int h = 0; h < 2; ++h)
    {
      Lanes4 x;
      std::memcpy(&x, v + 4 * h, sizeof x);
      const Lanes4 y = b0[h] * x + b1[h] * x1[h] + b2[h] * x2[h] - a1[h] * y1[h] - a2[h] * y2[h];
      x2[h] = x1[h];
      x1[h] = x;
      y2[h] = y1[h];
      y1[h] = y;
      std::memcpy(v + 4 * h, &y, sizeof y);
    }
  }
};
}  // namespace

template <bool kRamp> void MistyReverb::RenderBlock(const BlockGains& gains, double progress, double step)
{
  constexpr int kLines = MultiTapStage::kChannels;
  const float depth = static_cast<float>(mModDepthSamples);
  double phase = mModPhase;
  float feedbackDelay[3];
  float previousFeedbackDelay[3];
  #pragma GCC unroll 8
  for (int k = 0; k < 3; ++k)
  {
    feedbackDelay[k] = static_cast<float>(-mFeedback.Tap(k));
    previousFeedbackDelay[k] = static_cast<float>(-mFeedback.PreviousTap(k));
  }
  StageCursor s1(mS1), s2(mS2), s3(mS3), s4(mS4), fb(mFeedback), s6(mS6);
  BiquadBank lowShelf(mLowShelf), highShelf(mHighShelf);
  DampingBiquad highPass[2], lowPass[2];
  std::copy(mHighPass, mHighPass + 2, highPass);
  std::copy(mLowPass, mLowPass + 2, lowPass);
  float cs[3], sn[3];
  std::copy(mCos, mCos + 3, cs);
  std::copy(mSin, mSin + 3, sn);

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
    #pragma GCC unroll 8
    for (int n = 1; n <= 3; ++n)
    {
      c[2 * n] = cs[n - 1] * l + sn[n - 1] * r;
      c[2 * n + 1] = cs[n - 1] * r - sn[n - 1] * l;
    }

    const float theta = static_cast<float>(2.0 * std::numbers::pi * phase);
    const float ct = std::cos(theta);
    const float st = std::sin(theta);
    float modDelay[3];
    modDelay[0] = (0.5f + 0.5f * ct) * depth;
    modDelay[1] = (0.5f - 0.25f * ct + 0.4330127f * st) * depth;
    modDelay[2] = (0.5f - 0.25f * ct - 0.4330127f * st) * depth;
    phase += gains.modStep;

    s1.Pass<kRamp>(c, position);
    Hadamard8(c);
    s2.Pass<kRamp>(c, position);
    Hadamard8(c);
    const float* rows = c;

    float f[kLines];
    #pragma GCC unroll 8
    for (int k = 0; k < 3; ++k)
    {
      f[k] = fb.Lagrange8(k, feedbackDelay[k] + modDelay[k]);
      if (kRamp)
        f[k] = (1.0f - position) * fb.Lagrange8(k, previousFeedbackDelay[k] + modDelay[k]) + position * f[k];
    }
    #pragma GCC unroll 8
    for (int k = 3; k < kLines; ++k)
      f[k] = kRamp ? (1.0f - position) * fb.At(fb.previous[k]) + position * fb.At(fb.current[k]) : fb.At(fb.current[k]);
    float sum = 0.0f;
    #pragma GCC unroll 8
    for (int k = 0; k < kLines; ++k)
      sum += f[k];
    #pragma GCC unroll 8
    for (int k = 0; k < kLines; ++k)
      f[k] -= 0.25f * sum;
    lowShelf.Process(f);
    highShelf.Process(f);

    float written[kLines];
    #pragma GCC unroll 8
    for (int k = 0; k < kLines; ++k)
      written[k] = feedback * f[(k + 5) & 7] + rows[(k + 5) & 7];
    ++fb.write;
    fb.Write(written);

    float z[kLines];
    std::copy(rows, rows + kLines, z);
    s6.Pass<kRamp>(z, position);
    Hadamard8(z);

    float t[kLines];
    #pragma GCC unroll 8
    for (int k = 0; k < kLines; ++k)
      t[k] = early * z[k] + f[k];
    s3.Pass<kRamp>(t, position);
    Hadamard8(t);
    s4.Pass<kRamp>(t, position);
    const float* o = t;

    float outL = o[0];
    float outR = o[1];
    #pragma GCC unroll 8
    for (int n = 1; n <= 3; ++n)
    {
      outL += cs[n - 1] * o[2 * n] - sn[n - 1] * o[2 * n + 1];
      outR += cs[n - 1] * o[2 * n + 1] + sn[n - 1] * o[2 * n];
    }
    outL = lowPass[0].Process(highPass[0].Process(outL));
    outR = lowPass[1].Process(highPass[1].Process(outR));

    mOutput[0][i] = dry * mInput[0][i] + wet * outL;
    mOutput[1][i] = dry * mInput[1][i] + wet * outR;
  }
  mModPhase = phase;
  mS1.SetWriteIndex(s1.write);
  mS2.SetWriteIndex(s2.write);
  mS3.SetWriteIndex(s3.write);
  mS4.SetWriteIndex(s4.write);
  mFeedback.SetWriteIndex(fb.write);
  mS6.SetWriteIndex(s6.write);
  lowShelf.StoreStates(mLowShelf);
  highShelf.StoreStates(mHighShelf);
  std::copy(highPass, highPass + 2, mHighPass);
  std::copy(lowPass, lowPass + 2, mLowPass);
}
