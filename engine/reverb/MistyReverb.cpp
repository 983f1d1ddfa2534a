// The "Misty" reverb character.
#include "engine/reverb/MistyReverb.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <xmmintrin.h>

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
  ClearBlocks();
}

void MistyReverb::ClearAllButRings()
{
  ReverbNetwork::ClearAllButRings();
  ClearBlocks();
}

void MistyReverb::ClearBlocks()
{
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
    ProcessOne(left[n], right[n]);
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

  Render(gains, progress, step);

  mModPhase -= std::floor(mModPhase);
  if (!std::isfinite(mModPhase))
    mModPhase = 0.0;
}

namespace
{
// Eight channels as two four-lane vectors. Every lane computes exactly what the scalar form of the network does, in
// the same order, so the vector form changes no bit of the result.
typedef float Lanes4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

struct Frame8
{
  Lanes4 lo, hi;  // channels 0..3 and 4..7

  float operator[](int j) const { return j < 4 ? lo[j] : hi[j - 4]; }
};

// The unnormalised eight-point Hadamard transform in Sylvester order: butterflies at distance 1, 2 and 4. A
// difference x - y is formed as x + (-1 * y), which is exact.
inline void Hadamard8(Frame8& v)
{
  const Lanes4 alternate = {1.0f, -1.0f, 1.0f, -1.0f};
  const Lanes4 pairs = {1.0f, 1.0f, -1.0f, -1.0f};
  for (Lanes4* a : {&v.lo, &v.hi})
  {
    *a = __builtin_shufflevector(*a, *a, 0, 0, 2, 2) + __builtin_shufflevector(*a, *a, 1, 1, 3, 3) * alternate;
    *a = __builtin_shufflevector(*a, *a, 0, 1, 0, 1) + __builtin_shufflevector(*a, *a, 2, 3, 2, 3) * pairs;
  }
  const Lanes4 lo = v.lo;
  v.lo = lo + v.hi;
  v.hi = lo - v.hi;
}

// One stage's state for the length of a block, held in locals: the compiler can then keep indices and offsets in
// registers instead of reloading them after every store into a ring. Offsets are in floats: frame offset times 8
// plus the channel.
struct StageCursor
{
  float* ring;
  uint32_t mask;
  uint32_t write;  // frames
  uint32_t current[MultiTapStage::kChannels];  // each channel's current tap
  uint32_t previous[MultiTapStage::kChannels];  // each channel's previous tap

  explicit StageCursor(MultiTapStage& stage) : ring(stage.Ring()), mask(stage.Mask()), write(stage.WriteIndex())
  {
    for (int j = 0; j < MultiTapStage::kChannels; ++j)
    {
      current[j] = (static_cast<uint32_t>(stage.Tap(j)) << 3) + static_cast<uint32_t>(j);
      previous[j] = (static_cast<uint32_t>(stage.PreviousTap(j)) << 3) + static_cast<uint32_t>(j);
    }
  }

  void Write(const Frame8& v)
  {
    float* frame = ring + ((write << 3) & mask);
    std::memcpy(frame, &v.lo, sizeof v.lo);
    std::memcpy(frame + 4, &v.hi, sizeof v.hi);
  }
  float At(uint32_t offset) const { return ring[((write << 3) + offset) & mask]; }
  template <bool kRamp> float Tap(int j, float position) const
  {
    const float now = At(current[j]);
    return kRamp ? (1.0f - position) * At(previous[j]) + position * now : now;
  }
  // Advance, write the eight channels, read them back at the taps (crossfading the tap sets while a ramp runs).
  template <bool kRamp> void Pass(Frame8& v, float position)
  {
    ++write;
    Write(v);
    v.lo = Lanes4{Tap<kRamp>(0, position), Tap<kRamp>(1, position), Tap<kRamp>(2, position), Tap<kRamp>(3, position)};
    v.hi = Lanes4{Tap<kRamp>(4, position), Tap<kRamp>(5, position), Tap<kRamp>(6, position), Tap<kRamp>(7, position)};
  }
  // Channels 0, 1 and 2 read at the delays in lanes 0..2, lane by lane exactly ReadLagrange8At; the fourth lane
  // carries no read (its delay is 0).
  [[gnu::always_inline]] Lanes4 Lagrange8x3(Lanes4 delay) const
  {
    // Delays in use are never negative and far below 2^31, where truncation is the floor; anything else takes the
    // general read.
    const Lanes4 limit = Lanes4{} + 2147483648.0f;
    const int plain = _mm_movemask_ps(reinterpret_cast<__m128>((delay >= Lanes4{}) & (delay < limit)));
    if ((plain & 7) != 7)
      return Lanes4{Lagrange8(0, delay[0]), Lagrange8(1, delay[1]), Lagrange8(2, delay[2]), 0.0f};
    const Ints4 whole = __builtin_convertvector(delay, Ints4);
    const Lanes4 x = delay - __builtin_convertvector(whole, Lanes4) + 3.0f;
    Lanes4 prefix[8];
    Lanes4 suffix[8];
    prefix[0] = Lanes4{} + 1.0f;
#pragma GCC unroll 8
    for (int l = 1; l < 8; ++l)
      prefix[l] = prefix[l - 1] * (x - static_cast<float>(l - 1));
    suffix[7] = prefix[0];
#pragma GCC unroll 8
    for (int l = 6; l >= 0; --l)
      suffix[l] = suffix[l + 1] * (x - static_cast<float>(l + 1));
    const uint32_t origin = write << 3;
    const uint32_t at0 = (origin - (static_cast<uint32_t>(whole[0]) << 3)) & mask;
    const uint32_t at1 = (origin + 1u - (static_cast<uint32_t>(whole[1]) << 3)) & mask;
    const uint32_t at2 = (origin + 2u - (static_cast<uint32_t>(whole[2]) << 3)) & mask;
    constexpr uint32_t kSpan = 7u << 3;
    Lanes4 sum = Lanes4{};
    if (at0 >= kSpan && at1 >= kSpan && at2 >= kSpan)
    {
      // No read wraps round the ring end (all but a few reads per pass round it): plain offsets, no masks.
      const float* p0 = ring + at0;
      const float* p1 = ring + at1;
      const float* p2 = ring + at2;
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j)
      {
        const Lanes4 sample = {p0[-8 * j], p1[-8 * j], p2[-8 * j], 0.0f};
        sum += kLagrangeWeights[j] * sample * prefix[j] * suffix[j];
      }
      return sum;
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
    {
      const uint32_t back = static_cast<uint32_t>(j) << 3;
      const Lanes4 sample = {ring[(at0 - back) & mask], ring[(at1 - back) & mask], ring[(at2 - back) & mask], 0.0f};
      sum += kLagrangeWeights[j] * sample * prefix[j] * suffix[j];
    }
    return sum;
  }
  float Lagrange8(int channel, float delay) const
  {
    return ReadLagrange8At(ring, mask, (write << 3) + static_cast<uint32_t>(channel), delay);
  }
};

// Biquads of one kind as vector lanes, lane by lane what DampingBiquad::Process does: the eight lines' shelves, or
// the left and right output filters (lanes past the count stay silent).
template <int kCount> struct BiquadBank
{
  static constexpr int kVectors = (kCount + 3) / 4;
  Lanes4 b0[kVectors] = {}, b1[kVectors] = {}, b2[kVectors] = {}, a1[kVectors] = {}, a2[kVectors] = {};
  Lanes4 x1[kVectors] = {}, x2[kVectors] = {}, y1[kVectors] = {}, y2[kVectors] = {};

  explicit BiquadBank(const DampingBiquad* f)
  {
    for (int k = 0; k < kCount; ++k)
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
    for (int k = 0; k < kCount; ++k)
    {
      const int h = k >> 2, l = k & 3;
      f[k].x1 = x1[h][l];
      f[k].x2 = x2[h][l];
      f[k].y1 = y1[h][l];
      f[k].y2 = y2[h][l];
    }
  }
  Lanes4 ProcessVector(int h, Lanes4 x)
  {
    const Lanes4 y = b0[h] * x + b1[h] * x1[h] + b2[h] * x2[h] - a1[h] * y1[h] - a2[h] * y2[h];
    x2[h] = x1[h];
    x1[h] = x;
    y2[h] = y1[h];
    y1[h] = y;
    return y;
  }
  void Process(Frame8& v)
  {
    v.lo = ProcessVector(0, v.lo);
    v.hi = ProcessVector(1, v.hi);
  }
};
}  // namespace

// The modulation for the whole block ahead of it, the phase stepping as it would sample by sample: the library's
// sine and cosine then run in a loop of their own, and the network's loop keeps its registers across the samples.
void MistyReverb::PlanModulation(double modStep)
{
  const float depth = static_cast<float>(mModDepthSamples);
  double phase = mModPhase;
  for (int i = 0; i < kBlockSize; ++i)
  {
    const float theta = static_cast<float>(2.0 * std::numbers::pi * phase);
    const float ct = std::cos(theta);
    const float st = std::sin(theta);
    mModDelay[i][0] = (0.5f + 0.5f * ct) * depth;
    mModDelay[i][1] = (0.5f - 0.25f * ct + 0.4330127f * st) * depth;
    mModDelay[i][2] = (0.5f - 0.25f * ct - 0.4330127f * st) * depth;
    mModDelay[i][3] = 0.0f;
    phase += modStep;
  }
  mModPhase = phase;
}

namespace
{
// The rotations that spread the stereo input over the eight channels and fold them back at the output.
struct Rotations
{
  float c1, c2, c3;
  float n1, n2, n3;
};

[[gnu::always_inline]] inline Frame8 SpreadInput(float l, float r, const Rotations& q)
{
  Frame8 c;
  c.lo = Lanes4{l, r, q.c1 * l + q.n1 * r, q.c1 * r - q.n1 * l};
  c.hi = Lanes4{q.c2 * l + q.n2 * r, q.c2 * r - q.n2 * l, q.c3 * l + q.n3 * r, q.c3 * r - q.n3 * l};
  return c;
}

[[gnu::always_inline]] inline Lanes4 FoldOutput(const Frame8& o, const Rotations& q)
{
  float outL = o[0];
  float outR = o[1];
  outL += q.c1 * o[2] - q.n1 * o[3];
  outR += q.c1 * o[3] + q.n1 * o[2];
  outL += q.c2 * o[4] - q.n2 * o[5];
  outR += q.c2 * o[5] + q.n2 * o[4];
  outL += q.c3 * o[6] - q.n3 * o[7];
  outR += q.c3 * o[7] + q.n3 * o[6];
  return Lanes4{outL, outR, 0.0f, 0.0f};
}

// The eight feedback lines as read this sample: the first three at their modulated delays (crossfading the tap
// sets while a ramp runs), the rest at their taps; the mean is taken out and the shelves applied.
template <bool kRamp> [[gnu::always_inline]] inline Frame8
ReadFeedbackLines(const StageCursor& fb, Lanes4 delay, Lanes4 previousDelay, Lanes4 modulation, float position,
                  BiquadBank<MultiTapStage::kChannels>& lowShelf, BiquadBank<MultiTapStage::kChannels>& highShelf)
{
  float f[MultiTapStage::kChannels];
  Lanes4 modulated = fb.Lagrange8x3(delay + modulation);
  if (kRamp)
    modulated = (1.0f - position) * fb.Lagrange8x3(previousDelay + modulation) + position * modulated;
  for (int k = 0; k < 3; ++k)
    f[k] = modulated[k];
  for (int k = 3; k < MultiTapStage::kChannels; ++k)
    f[k] = fb.Tap<kRamp>(k, position);
  float sum = 0.0f;
  for (int k = 0; k < MultiTapStage::kChannels; ++k)
    sum += f[k];
  const Lanes4 quarter = Lanes4{} + 0.25f * sum;
  Frame8 lines;
  lines.lo = Lanes4{f[0], f[1], f[2], f[3]} - quarter;
  lines.hi = Lanes4{f[4], f[5], f[6], f[7]} - quarter;
  lowShelf.Process(lines);
  highShelf.Process(lines);
  return lines;
}

// Line j is fed from line and row (j + 5) mod 8.
[[gnu::always_inline]] inline void WriteFeedbackLines(StageCursor& fb, const Frame8& lines, const Frame8& rows,
                                                      float feedback)
{
  Frame8 written;
  written.lo = feedback * __builtin_shufflevector(lines.lo, lines.hi, 5, 6, 7, 0) +
               __builtin_shufflevector(rows.lo, rows.hi, 5, 6, 7, 0);
  written.hi = feedback * __builtin_shufflevector(lines.lo, lines.hi, 1, 2, 3, 4) +
               __builtin_shufflevector(rows.lo, rows.hi, 1, 2, 3, 4);
  ++fb.write;
  fb.Write(written);
}
}  // namespace

template <bool kRamp>
[[gnu::always_inline]] inline void MistyReverb::RenderBlock(const BlockGains& gains, double progress, double step)
{
  PlanModulation(gains.modStep);
  Lanes4 feedbackDelay = {};
  Lanes4 previousFeedbackDelay = {};
  for (int k = 0; k < 3; ++k)
  {
    feedbackDelay[k] = static_cast<float>(-mFeedback.Tap(k));
    previousFeedbackDelay[k] = static_cast<float>(-mFeedback.PreviousTap(k));
  }
  StageCursor s1(mS1), s2(mS2), s3(mS3), s4(mS4), fb(mFeedback), s6(mS6);
  BiquadBank<MultiTapStage::kChannels> lowShelf(mLowShelf), highShelf(mHighShelf);
  BiquadBank<2> highPass(mHighPass), lowPass(mLowPass);
  const Rotations rotations{mCos[0], mCos[1], mCos[2], mSin[0], mSin[1], mSin[2]};

  for (int i = 0; i < kBlockSize; ++i)
  {
    const float position = kRamp ? static_cast<float>(progress + i * step) : 0.0f;
    const float feedback = gains.feedbackStart + (gains.feedbackEnd - gains.feedbackStart) * position;
    const float norm = gains.normStart + (gains.normEnd - gains.normStart) * position;
    const float early = gains.earlyStart + (gains.earlyEnd - gains.earlyStart) * position;
    const float dry = gains.dryStart + (gains.dryEnd - gains.dryStart) * position;
    const float wet = gains.wetStart + (gains.wetEnd - gains.wetStart) * position;

    Frame8 c = SpreadInput(mInput[0][i] * norm, mInput[1][i] * norm, rotations);
    s1.Pass<kRamp>(c, position);
    Hadamard8(c);
    s2.Pass<kRamp>(c, position);
    Hadamard8(c);
    const Frame8 rows = c;

    Lanes4 modulation;
    std::memcpy(&modulation, mModDelay[i], sizeof modulation);
    const Frame8 lines =
      ReadFeedbackLines<kRamp>(fb, feedbackDelay, previousFeedbackDelay, modulation, position, lowShelf, highShelf);
    WriteFeedbackLines(fb, lines, rows, feedback);

    Frame8 z = rows;
    s6.Pass<kRamp>(z, position);
    Hadamard8(z);

    Frame8 t;
    t.lo = early * z.lo + lines.lo;
    t.hi = early * z.hi + lines.hi;
    s3.Pass<kRamp>(t, position);
    Hadamard8(t);
    s4.Pass<kRamp>(t, position);

    const Lanes4 out = lowPass.ProcessVector(0, highPass.ProcessVector(0, FoldOutput(t, rotations)));
    mOutput[0][i] = dry * mInput[0][i] + wet * out[0];
    mOutput[1][i] = dry * mInput[1][i] + wet * out[1];
  }
  mS1.SetWriteIndex(s1.write);
  mS2.SetWriteIndex(s2.write);
  mS3.SetWriteIndex(s3.write);
  mS4.SetWriteIndex(s4.write);
  mFeedback.SetWriteIndex(fb.write);
  mS6.SetWriteIndex(s6.write);
  lowShelf.StoreStates(mLowShelf);
  highShelf.StoreStates(mHighShelf);
  highPass.StoreStates(mHighPass);
  lowPass.StoreStates(mLowPass);
}

TESSALOOM_AVX2_CLONE void MistyReverb::Render(const BlockGains& gains, double progress, double step)
{
  if (step != 0.0)
    RenderBlock<true>(gains, progress, step);
  else
    RenderBlock<false>(gains, progress, step);
}
