// The "Stormy" reverb character.
#include "engine/reverb/StormyReverb.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/FastTanh.h"
#include "engine/dsp/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <numbers>

namespace
{

// Line bases (offsets from the write position) and the longest read offset of each line.
constexpr int32_t kAp1 = 0, kAp1Len = 112;
constexpr int32_t kAp2 = 114, kAp2Len = 161;
constexpr int32_t kAp3 = 277, kAp3Len = 240;
constexpr int32_t kAp4 = 519, kAp4Len = 398;
constexpr int32_t kLoop1a = 919, kLoop1aLen = 1252;
constexpr int32_t kLoop1b = 2173, kLoop1bLen = 1737;
constexpr int32_t kDelay1 = 3912, kDelay1Len = 3410;
constexpr int32_t kLoop2a = 7324, kLoop2aLen = 1512;
constexpr int32_t kLoop2b = 8838, kLoop2bLen = 1362;
constexpr int32_t kDelay2 = 10202, kDelay2Len = 4781;
constexpr int32_t kSmearWrite = 100;

typedef float Lanes4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef uint32_t Index4 __attribute__((vector_size(16)));
// Eight lanes: one register in the AVX2 clone, two elsewhere, each lane the same arithmetic either way. They pass
// through helpers by reference only, so no function has an eight-lane value in its calling convention.
typedef float Lanes8 __attribute__((vector_size(32)));

// 0.5 - 0.5 cos(pi x) for x in 0..1, as 0.5 + 0.5 sin(pi (x - 0.5)) with an odd polynomial that is exact to float
// precision there; ten of these run per sample, where the library cosine would dominate the core's cost. Lane by
// lane the same on four lanes or eight. In place.
template <typename T> inline void ToRaisedCosine(T& x)
{
  const T y = std::numbers::pi_v<float> * (x - 0.5f);
  const T y2 = y * y;
  const T sine =
    y * (1.0f + y2 * (-1.0f / 6 + y2 * (1.0f / 120 + y2 * (-1.0f / 5040 + y2 * (1.0f / 362880 - y2 / 39916800)))));
  x = 0.5f + 0.5f * sine;
}

// Read offsets always stay inside their line, whatever the wander or the size ask for (NaN lands on 1).
// minps keeps its second operand when either is NaN and maxps too, so NaN passes the first clamp and stops at the
// second; lengths are at least 1, so this is exactly clamp(offset, 1, length) with NaN at 1.
inline Lanes4 LineOffsets(Lanes4 offset, Lanes4 length)
{
  const __m128 below = _mm_min_ps(reinterpret_cast<__m128>(length), reinterpret_cast<__m128>(offset));
  return reinterpret_cast<Lanes4>(_mm_max_ps(below, _mm_set1_ps(1.0f)));
}

// The 4-point Hermite polynomial through x-1..x2 at t in 0..1.
template <typename T> inline T Hermite(T xm1, T x0, T x1, T x2, T t)
{
  const T c = (x1 - xm1) * 0.5f;
  const T v = x0 - x1;
  const T w = c + v;
  const T a = w + v + (x2 - x0) * 0.5f;
  const T b = w + a;
  return ((a * t - b) * t + c) * t + x0;
}

// Four 16-bit samples, each doubled into a 32-bit lane by an unpack with itself, as floats of the stored integers.
inline Lanes4 WidenLanes(__m128i doubled)
{
  return reinterpret_cast<Lanes4>(_mm_cvtepi32_ps(_mm_srai_epi32(doubled, 16)));
}

// Four 4-point Hermite reads at once (i = floor(o), t = o - i, x-1..x2 the entries at offsets i - 1 .. i + 2), lane
// by lane the same result as a single read: the polynomial runs on the stored integers and is scaled to full scale
// after, which rounds exactly as scaling first because the scale is a power of two. Offsets are at least 1.
inline Lanes4 ReadHermite4(const LoopMemory16& m, Ints4 bases, Lanes4 offset)
{
  const Ints4 i = __builtin_convertvector(offset, Ints4);
  const Lanes4 t = offset - __builtin_convertvector(i, Lanes4);
  const Index4 at = reinterpret_cast<Index4>((bases + i + (m.Position() - 1)) & LoopMemory16::kMask);
  const __m128i r0 = _mm_cvtsi64_si128(static_cast<long long>(m.ReadFourAt(at[0])));
  const __m128i r1 = _mm_cvtsi64_si128(static_cast<long long>(m.ReadFourAt(at[1])));
  const __m128i r2 = _mm_cvtsi64_si128(static_cast<long long>(m.ReadFourAt(at[2])));
  const __m128i r3 = _mm_cvtsi64_si128(static_cast<long long>(m.ReadFourAt(at[3])));
  // Transpose to one vector per neighbour with one lane per read.
  const __m128i r01 = _mm_unpacklo_epi16(r0, r1);
  const __m128i r23 = _mm_unpacklo_epi16(r2, r3);
  const __m128i early = _mm_unpacklo_epi32(r01, r23);
  const __m128i late = _mm_unpackhi_epi32(r01, r23);
  return Hermite(WidenLanes(_mm_unpacklo_epi16(early, early)), WidenLanes(_mm_unpackhi_epi16(early, early)),
                 WidenLanes(_mm_unpacklo_epi16(late, late)), WidenLanes(_mm_unpackhi_epi16(late, late)), t) *
         (1.0f / 32768.0f);
}

// One read the same way, where no other read goes with it. The offset is at least 1.
inline float ReadHermite(const LoopMemory16& m, int32_t base, float o)
{
  const int32_t i = static_cast<int32_t>(o);
  const uint64_t four = m.ReadFour(base + i - 1);
  const auto entry = [four](int k) { return static_cast<float>(static_cast<int16_t>(four >> (16 * k))); };
  return Hermite(entry(0), entry(1), entry(2), entry(3), o - static_cast<float>(i)) * (1.0f / 32768.0f);
}

inline Lanes4 Load4(const float* p)
{
  Lanes4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store4(float* p, Lanes4 v) { std::memcpy(p, &v, sizeof v); }

inline void Load8(Lanes8& v, const float* p) { std::memcpy(&v, p, sizeof v); }
inline void Store8(float* p, const Lanes8& v) { std::memcpy(p, &v, sizeof v); }
inline Lanes4 LowHalf(const Lanes8& v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
inline Lanes4 HighHalf(const Lanes8& v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }
}  // namespace

void WanderBank::Restart(ReverbRandom& random)
{
  for (int k = 0; k < kCount; ++k)
  {
    const int lane = kLaneOf[k];
    phase[lane] = 0.0f;
    rate[lane] = 0.0f;
    from[lane] = 0.0f;
    rising[lane] = false;
    to[lane] = static_cast<float>(2.0 * random.Next() - 1.0);
  }
  mRatesValid = false;
}

void WanderBank::UpdateRate(int lane)
{
  rate[lane] = std::min(1.0f, mSlew / std::max(0.001f, std::fabs(to[lane] - from[lane])));
}

void WanderBank::UpdateRates(float slew)
{
  mSlew = slew;
  mRatesValid = true;
  for (int k = 0; k < kCount; ++k)
    UpdateRate(kLaneOf[k]);
}

// Inlined into the loop, where its constants stay in registers.
[[gnu::always_inline]] inline void WanderBank::Step(ReverbRandom& random, float crossfade, float* out)
{
  const Lanes4 one = Lanes4{} + 1.0f;
  int ended = 0;
#pragma GCC unroll 3
  for (int v = 0; v < kLanes; v += 4)
  {
    const Lanes4 p = Load4(phase + v) + Load4(rate + v);
    Store4(phase + v, p);
    ended |= _mm_movemask_ps(reinterpret_cast<__m128>(p > one)) << v;
  }
  // A glide ends every few hundred samples at most; the random draws stay in wander order.
  if (ended != 0)
    for (int k = 0; k < kCount; ++k)
    {
      const int lane = kLaneOf[k];
      if ((ended >> lane) & 1)
      {
        phase[lane] -= 1.0f;
        from[lane] = to[lane];
        rising[lane] = !rising[lane];
        const float t = static_cast<float>(0.7 * random.Next() + 0.3);
        to[lane] = rising[lane] ? from[lane] + (1.0f - from[lane]) * t : from[lane] - (from[lane] + 1.0f) * t;
        UpdateRate(lane);
      }
    }
#pragma GCC unroll 3
  for (int v = 0; v < kLanes; v += 4)
  {
    const Lanes4 f = Load4(from + v);
    Lanes4 x = Load4(phase + v);
    if (v == (kCrossfadeLane & ~3))
      x[kCrossfadeLane & 3] = crossfade;
    ToRaisedCosine(x);
    Store4(out + v, f + (Load4(to + v) - f) * x);
  }
}

// Lanes 0..7 as one eight-lane vector and the crossfade's four as another, so the AVX2 clone takes two steps where
// four-lane vectors take three.
[[gnu::always_inline]] inline bool WanderBank::Peek(float crossfade, float* nextPhase, float* out) const
{
  static_assert(kLanes == 12 && kCrossfadeLane >= 8);
  Lanes8 low, rateLow;
  Load8(low, phase);
  Load8(rateLow, rate);
  low += rateLow;
  const Lanes4 high = Load4(phase + 8) + Load4(rate + 8);
  Store8(nextPhase, low);
  Store4(nextPhase + 8, high);
  const Lanes4 one = Lanes4{} + 1.0f;
  const Lanes4 ended = reinterpret_cast<Lanes4>((LowHalf(low) > one) | (HighHalf(low) > one) | (high > one));
  if (_mm_movemask_ps(reinterpret_cast<__m128>(ended)) != 0)
    return false;
  Lanes8 fromLow, toLow;
  Load8(fromLow, from);
  Load8(toLow, to);
  ToRaisedCosine(low);
  const Lanes8 outLow = fromLow + (toLow - fromLow) * low;
  Store8(out, outLow);
  Lanes4 x = high;
  x[kCrossfadeLane - 8] = crossfade;
  ToRaisedCosine(x);
  const Lanes4 fromHigh = Load4(from + 8);
  Store4(out + 8, fromHigh + (Load4(to + 8) - fromHigh) * x);
  return true;
}

// In the vectors Peek stored.
[[gnu::always_inline]] inline void WanderBank::TakePhases(const float* nextPhase)
{
  Lanes8 low;
  Load8(low, nextPhase);
  Store8(phase, low);
  Store4(phase + 8, Load4(nextPhase + 8));
}

float StormyReverb::ShimmerRatio(float semitones)
{
  // Table-free form of T0[floor(p + 128)] * T1[floor(frac(p + 128) * 256)].
  const float p = ClampNanToLow(semitones, -12.0f, 12.0f) + 128.0f;
  const int32_t whole = SaturatingToInt32(static_cast<double>(std::floor(p)));
  const int32_t fraction = SaturatingToInt32(static_cast<double>(std::floor((p - static_cast<float>(whole)) * 256.0f)));
  const float coarse = std::exp2(static_cast<float>(whole - 128) / 12.0f);
  const float fine = std::exp2(static_cast<float>(fraction) / 3072.0f);
  return coarse * fine;
}

void StormyReverb::Prepare()
{
  mMemory.Allocate();
  mDiffusion = 0.625f;
  mTargetSize = 0.5f;
  mSize = 0.5f;
  mInputGain = 0.5f;
  mReverbTime = 0.5f;
  mLowPass = 1.0f;
  mAmount = 1.0f;
  mShimmerPhase = 0.0f;
  mShimmerRatio = 1.0f;
  mShimmerStepWindow = 0.0f;
  mAhead.valid = false;
  mFreeze = false;
  mLp1 = mLp2 = mHp1 = mHp2 = 0.0f;
  mWanders.Restart(mRandom);
}

void StormyReverb::Reset()
{
  mMemory.Clear();
  mSize = mTargetSize;
  mLp1 = mLp2 = mHp1 = mHp2 = 0.0f;
  mShimmerPhase = 0.0f;
  mAhead.valid = false;
  mWanders.Restart(mRandom);
}

void StormyReverb::Process(float* left, float* right, int count)
{
  if (mMemory.IsAllocated())
    Render(left, right, count);
}

// What a block runs with: the settings as the freeze leaves them, and whether the wanders' rates changed.
struct StormyReverb::BlockSettings
{
  float lowPass, highPass, gain, reverbTime, depth, diffusion, amount, shimmer, ratio, targetSize;
  bool ratesChanged;
};

// The loop's running values, held in locals for the length of a block.
struct StormyReverb::LoopState
{
  float size, lp1, lp2, hp1, hp2, shimmerPhase, step, stepWindow;
  bool ahead;
};

// The start of a sample: the wanders' lanes (the crossfade among them) and the two shimmer taps.
struct StormyReverb::SampleStart
{
  Lanes4 wander[3];
  float tapA, tapB;
};

// The sample's reads, all made before any write of the sample but the smear's.
struct StormyReverb::LineReads
{
  Lanes4 smearAndDiffusers, firstAndLoop1, loop2AndShimmer2;
  Lanes4 delay1Offsets;
  float crossfade;
  // The first loop's delay line is read again after its own write (see ReadLines).
  bool delay1Late;
};

// What the lines store at the end of the sample.
struct StormyReverb::LineStores
{
  Lanes4 diffusers;
  float loop1a, loop1b, loop2a, loop2b, delay1, delay2;
};

namespace
{
// One all-pass step; returns the value its line stores.
[[gnu::always_inline]] inline float Allpass(float& acc, float coefficient, float t)
{
  acc += coefficient * t;
  const float stored = acc;
  acc = acc * -coefficient + t;
  return stored;
}

// The start of a sample from the one before: the size glides, the shimmer phase steps round, and the shimmer's
// crossfade between its two taps follows from the phase (worked out with the wanders).
[[gnu::always_inline]] inline float AdvanceStart(float targetSize, float ratio, float& size, float& step,
                                                 float& stepWindow, float& phase)
{
  size += (targetSize - size) * 0.01f;
  // The window is never 0 or NaN (size is finite), so it never matches the empty cache.
  const float window = 3282.0f * size + 128.0f;
  if (window != stepWindow)
  {
    stepWindow = window;
    step = (1.0f - ratio) / window;
  }
  phase += step;
  if (phase >= 1.0f)
    phase -= 1.0f;
  else if (phase <= 0.0f)
    phase += 1.0f;
  return ClampNanToLow(2.0f * std::min(phase, 1.0f - phase), 0.0f, 1.0f);
}
}  // namespace

// A frozen loop takes no input and loses nothing: no filtering, no modulation, full feedback.
[[gnu::always_inline]] inline StormyReverb::BlockSettings StormyReverb::SettingsForBlock()
{
  BlockSettings s;
  s.lowPass = mLowPass;
  s.highPass = mHighPass;
  s.gain = mInputGain;
  s.reverbTime = mReverbTime;
  s.depth = mModDepth;
  float slew = mSlew;
  if (mFreeze)
  {
    s.lowPass = 1.0f;
    s.highPass = 0.0f;
    s.gain = 0.0f;
    s.reverbTime = 1.0f;
    s.depth = 0.0f;
    slew = 0.0f;
    // A held high-pass state would be subtracted again on every trip round the lossless loop and drift the tail
    // into a full-scale offset; a frozen loop bypasses the high-pass outright.
    mHp1 = 0.0f;
    mHp2 = 0.0f;
  }
  s.ratesChanged = mWanders.SetSlew(slew);
  s.diffusion = mDiffusion;
  s.amount = mAmount;
  s.shimmer = mShimmerAmount;
  s.ratio = mShimmerRatio;
  s.targetSize = mTargetSize;
  return s;
}

// The wanders and the shimmer taps of this sample, taken from the start worked out a sample ahead where it stands;
// then the next sample's start, while nothing of this one depends on it.
[[gnu::always_inline]] inline void StormyReverb::StartSample(const BlockSettings& s, LoopState& state,
                                                             SampleStart& start)
{
  // The wanders, each vector loaded as it was stored (a wider load would wait for the stores to retire).
  if (state.ahead)
  {
    state.size = mAhead.size;
    state.step = mAhead.step;
    state.stepWindow = mAhead.stepWindow;
    state.shimmerPhase = mAhead.shimmerPhase;
    mWanders.TakePhases(mAhead.phase);
    Lanes8 low;
    Load8(low, mAhead.wander);
    start.wander[0] = LowHalf(low);
    start.wander[1] = HighHalf(low);
    start.wander[2] = Load4(mAhead.wander + 8);
  }
  else
  {
    float stepped[WanderBank::kLanes];
    mWanders.Step(mRandom,
                  AdvanceStart(s.targetSize, s.ratio, state.size, state.step, state.stepWindow, state.shimmerPhase),
                  stepped);
    for (int v = 0; v < 3; ++v)
      start.wander[v] = Load4(stepped + 4 * v);
  }
  const float window = 3282.0f * state.size + 128.0f;
  start.tapA = state.shimmerPhase * window;
  start.tapB = start.tapA + window * 0.5f;
  if (start.tapB >= window)
    start.tapB -= window;

  mAhead.size = state.size;
  mAhead.step = state.step;
  mAhead.stepWindow = state.stepWindow;
  mAhead.shimmerPhase = state.shimmerPhase;
  state.ahead =
    mWanders.Peek(AdvanceStart(s.targetSize, s.ratio, mAhead.size, mAhead.step, mAhead.stepWindow, mAhead.shimmerPhase),
                  mAhead.phase, mAhead.wander);
}

// The reads go four at a time, each batch ahead of every write of this sample that could reach it: a line is
// written only after its own read, and the longest read of a line ends at the next line's base. So only the first
// all-pass's read must follow the smear write; the first loop's delay line is read ahead of its own write too, and
// read again after it where the read reaches the entry written (an offset below 2: a read spans the entries from
// the offset's whole part less one).
[[gnu::always_inline]] inline void StormyReverb::ReadLines(float depth, float size, const SampleStart& start,
                                                           LineReads& reads)
{
  LoopMemory16& m = mMemory;
  // Lanes of the first two batches of reads: line length times size, plus depth times the line's wander. The smear
  // read sits at 10 + 0.2 depth times its wander; the second all-pass of the first loop has no wander (its depth
  // lane is 0, which adds exactly nothing).
  const Lanes4 diffuserLengths = {kAp1Len, kAp2Len, kAp3Len, kAp4Len};
  const Lanes4 diffuserDepth = {0.2f * depth, depth, depth, depth};
  const Lanes4 loop1Lengths = {kAp1Len, kDelay2Len, kLoop1aLen, kLoop1bLen};
  const Lanes4 loop1Depth = {depth, depth, depth, 0.0f};
  const float wanderLoop2a = start.wander[WanderBank::kLaneOf[8] / 4][WanderBank::kLaneOf[8] % 4];
  const float wanderDelay1 = start.wander[WanderBank::kLaneOf[7] / 4][WanderBank::kLaneOf[7] % 4];

  Lanes4 diffusersSized = diffuserLengths * size;
  diffusersSized[0] = 10.0f;
  reads.smearAndDiffusers = ReadHermite4(
    m, Ints4{kAp1, kAp2, kAp3, kAp4}, LineOffsets(diffusersSized + diffuserDepth * start.wander[0], diffuserLengths));
  m.Write(kAp1 + kSmearWrite, reads.smearAndDiffusers[0]);
  reads.firstAndLoop1 = ReadHermite4(m, Ints4{kAp1, kDelay2, kLoop1a, kLoop1b},
                                     LineOffsets(loop1Lengths * size + loop1Depth * start.wander[1], loop1Lengths));
  reads.loop2AndShimmer2 = ReadHermite4(
    m, Ints4{kLoop2a, kLoop2b, kDelay2, kDelay2},
    LineOffsets(Lanes4{kLoop2aLen * size + depth * wanderLoop2a, kLoop2bLen * size, start.tapA, start.tapB},
                Lanes4{kLoop2aLen, kLoop2bLen, kDelay2Len, kDelay2Len}));

  reads.crossfade = start.wander[WanderBank::kCrossfadeLane / 4][WanderBank::kCrossfadeLane % 4];
  reads.delay1Offsets = LineOffsets(
    Lanes4{kDelay1Len * size + depth * wanderDelay1, start.tapA, start.tapB, start.tapB}, Lanes4{} + kDelay1Len);
  reads.delay1Late = _mm_movemask_ps(reinterpret_cast<__m128>(reads.delay1Offsets < 2.0f)) != 0;
}

// The first loop's delay line, mixed with its shimmer taps where the shimmer is heard (they are read only then).
template <bool kShimmer>
[[gnu::always_inline]] inline float StormyReverb::ReadDelay1(const LineReads& reads, float shimmer) const
{
  if constexpr (!kShimmer)
    return ReadHermite(mMemory, kDelay1, reads.delay1Offsets[0]);
  const Lanes4 delay1 = ReadHermite4(mMemory, Ints4{} + kDelay1, reads.delay1Offsets);
  const float xf = reads.crossfade;
  return (1.0f - shimmer) * delay1[0] + shimmer * (xf * delay1[1] + (1.0f - xf) * delay1[2]);
}

// The diffusers, then the two loops, each filtered, saturated (but while frozen) and through its all-passes; the
// outputs mix into left and right. The lines' stores wait for the end of the sample, where they convert four at a
// time: no read of this sample reaches the entries they store (see ReadLines).
template <bool kFrozen, bool kShimmer>
[[gnu::always_inline]] inline void StormyReverb::RunLoops(const BlockSettings& s, LoopState& state,
                                                          const LineReads& reads, float& left, float& right,
                                                          LineStores& stores)
{
  const float kap = s.diffusion;
  float d1 = ReadDelay1<kShimmer>(reads, s.shimmer);

  float acc = (left + right) * s.gain;
  stores.diffusers =
    Lanes4{Allpass(acc, kap, reads.firstAndLoop1[0]), Allpass(acc, kap, reads.smearAndDiffusers[1]),
           Allpass(acc, kap, reads.smearAndDiffusers[2]), Allpass(acc, kap, reads.smearAndDiffusers[3])};
  const float apout = acc;

  float d2 = reads.firstAndLoop1[1];
  if constexpr (kShimmer)
  {
    const float xf = reads.crossfade;
    d2 =
      (1.0f - s.shimmer) * d2 + s.shimmer * (xf * reads.loop2AndShimmer2[2] + (1.0f - xf) * reads.loop2AndShimmer2[3]);
  }
  state.lp1 += (apout + s.reverbTime * d2 - state.lp1) * s.lowPass;
  state.hp1 += (state.lp1 - state.hp1) * s.highPass;
  acc = state.lp1 - state.hp1;
  if constexpr (!kFrozen)
    acc = FastTanh(acc);
  stores.loop1a = Allpass(acc, -kap, reads.firstAndLoop1[2]);
  stores.loop1b = Allpass(acc, kap, reads.firstAndLoop1[3]);
  stores.delay1 = acc;
  if (reads.delay1Late)
  {
    mMemory.Write(kDelay1, stores.delay1);
    d1 = ReadDelay1<kShimmer>(reads, s.shimmer);
  }
  left += (2.0f * acc - left) * s.amount;

  state.lp2 += (apout + s.reverbTime * d1 - state.lp2) * s.lowPass;
  state.hp2 += (state.lp2 - state.hp2) * s.highPass;
  acc = state.lp2 - state.hp2;
  if constexpr (!kFrozen)
    acc = FastTanh(acc);
  stores.loop2a = Allpass(acc, kap, reads.loop2AndShimmer2[0]);
  stores.loop2b = Allpass(acc, -kap, reads.loop2AndShimmer2[1]);
  stores.delay2 = acc;
  right += (2.0f * acc - right) * s.amount;
}

[[gnu::always_inline]] inline void StormyReverb::StoreLines(const LineStores& stores)
{
  LoopMemory16& m = mMemory;
  const __m128i diffusers = StoreSamples16(reinterpret_cast<__m128>(stores.diffusers));
  const __m128i loops =
    StoreSamples16(reinterpret_cast<__m128>(Lanes4{stores.loop1a, stores.loop1b, stores.loop2a, stores.loop2b}));
  m.WriteUnmirrored(kAp1, static_cast<int16_t>(_mm_extract_epi16(diffusers, 0)));
  m.WriteUnmirrored(kAp2, static_cast<int16_t>(_mm_extract_epi16(diffusers, 2)));
  m.WriteUnmirrored(kAp3, static_cast<int16_t>(_mm_extract_epi16(diffusers, 4)));
  m.WriteUnmirrored(kAp4, static_cast<int16_t>(_mm_extract_epi16(diffusers, 6)));
  m.WriteUnmirrored(kLoop1a, static_cast<int16_t>(_mm_extract_epi16(loops, 0)));
  m.WriteUnmirrored(kLoop1b, static_cast<int16_t>(_mm_extract_epi16(loops, 2)));
  m.WriteUnmirrored(kLoop2a, static_cast<int16_t>(_mm_extract_epi16(loops, 4)));
  m.WriteUnmirrored(kLoop2b, static_cast<int16_t>(_mm_extract_epi16(loops, 6)));
  const __m128i delays = StoreSamples16(reinterpret_cast<__m128>(Lanes4{stores.delay1, stores.delay2, 0.0f, 0.0f}));
  m.WriteUnmirrored(kDelay1, static_cast<int16_t>(_mm_extract_epi16(delays, 0)));
  m.WriteUnmirrored(kDelay2, static_cast<int16_t>(_mm_extract_epi16(delays, 2)));
  m.Mirror();
}

// The freeze and the shimmer are fixed for the block, so each pairing has its own loop.
template <bool kFrozen, bool kShimmer> [[gnu::always_inline]] inline void
StormyReverb::RenderSamples(const BlockSettings& s, LoopState& state, float* left, float* right, int count)
{
  for (int i = 0; i < count; ++i)
  {
    mMemory.Step();
    SampleStart start;
    StartSample(s, state, start);
    LineReads reads;
    ReadLines(s.depth, state.size, start, reads);
    LineStores stores;
    RunLoops<kFrozen, kShimmer>(s, state, reads, left[i], right[i], stores);
    StoreLines(stores);
  }
}

TESSALOOM_AVX2_CLONE void StormyReverb::Render(float* left, float* right, int count)
{
  const BlockSettings s = SettingsForBlock();
  LoopState state{mSize, mLp1, mLp2, mHp1, mHp2, mShimmerPhase, mShimmerStep, mShimmerStepWindow, false};
  state.ahead = mAhead.valid && !s.ratesChanged && mAhead.targetSize == s.targetSize && mAhead.ratio == s.ratio;
  const bool shimmer = s.shimmer > 0.0f;
  if (mFreeze)
  {
    if (shimmer)
      RenderSamples<true, true>(s, state, left, right, count);
    else
      RenderSamples<true, false>(s, state, left, right, count);
  }
  else if (shimmer)
    RenderSamples<false, true>(s, state, left, right, count);
  else
    RenderSamples<false, false>(s, state, left, right, count);

  mSize = state.size;
  mLp1 = state.lp1;
  mLp2 = state.lp2;
  mHp1 = state.hp1;
  mHp2 = state.hp2;
  mShimmerPhase = state.shimmerPhase;
  mShimmerStep = state.step;
  mShimmerStepWindow = state.stepWindow;
  mAhead.valid = state.ahead;
  mAhead.targetSize = s.targetSize;
  mAhead.ratio = s.ratio;
}
