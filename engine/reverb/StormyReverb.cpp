// The "Stormy" reverb character.
#include "engine/reverb/StormyReverb.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/FastTanh.h"
#include "engine/dsp/SaturatingCast.h"

#include <algorithm>
#include <cmath>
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

// 0.5 - 0.5 cos(pi x) for x in 0..1, as 0.5 + 0.5 sin(pi (x - 0.5)) with an odd polynomial that is exact to float
// precision there; ten of these run per sample, where the library cosine would dominate the core's cost.
inline float RaisedCosine(float x)
{
  const float y = std::numbers::pi_v<float> * (x - 0.5f);
  const float y2 = y * y;
  const float sine =
    y * (1.0f + y2 * (-1.0f / 6 + y2 * (1.0f / 120 + y2 * (-1.0f / 5040 + y2 * (1.0f / 362880 - y2 / 39916800)))));
  return 0.5f + 0.5f * sine;
}

// Read offsets always stay inside their line, whatever the wander or the size ask for (NaN lands on 1).
inline float LineOffset(float offset, int32_t length)
{
  return ClampNanToLow(offset, 1.0f, static_cast<float>(length));
}
}  // namespace

void RandomWander::Restart(ReverbRandom& random)
{
  phase = 0.0f;
  rate = 0.0f;
  from = 0.0f;
  rising = false;
  to = static_cast<float>(2.0 * random.Next() - 1.0);
}

// Nine wanders and eight interpolated reads run per sample: inlined, they cost a third less than as calls.
[[gnu::always_inline]] inline float RandomWander::Step(ReverbRandom& random)
{
  phase += rate;
  if (phase > 1.0f)
  {
    phase -= 1.0f;
    from = to;
    rising = !rising;
    const float t = static_cast<float>(0.7 * random.Next() + 0.3);
    to = rising ? from + (1.0f - from) * t : from - (from + 1.0f) * t;
  }
  return from + (to - from) * RaisedCosine(phase);
}

float StormyReverb::ShimmerRatio(float semitones)
{
  // Table-free form of T0[floor(p + 128)] * T1[floor(frac(p + 128) * 256)].
  const float p = ClampNanToLow(semitones, -12.0f, 12.0f) + 128.0f;
  const int32_t whole = SaturatingToInt32(std::floor(p));
  const int32_t fraction = SaturatingToInt32(std::floor((p - static_cast<float>(whole)) * 256.0f));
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
  mFreeze = false;
  mLp1 = mLp2 = mHp1 = mHp2 = 0.0f;
  for (RandomWander& w : mWanders)
    w.Restart(mRandom);
}

void StormyReverb::Reset()
{
  mMemory.Clear();
  mSize = mTargetSize;
  mLp1 = mLp2 = mHp1 = mHp2 = 0.0f;
  mShimmerPhase = 0.0f;
  for (RandomWander& w : mWanders)
    w.Restart(mRandom);
}

[[gnu::always_inline]] inline float StormyReverb::ReadHermite(int32_t base, float offset) const
{
  const int32_t i = static_cast<int32_t>(offset);
  const float t = offset - static_cast<float>(i);
  const float xm1 = mMemory.Read(base + i - 1);
  const float x0 = mMemory.Read(base + i);
  const float x1 = mMemory.Read(base + i + 1);
  const float x2 = mMemory.Read(base + i + 2);
  const float c = (x1 - xm1) * 0.5f;
  const float v = x0 - x1;
  const float w = c + v;
  const float a = w + v + (x2 - x0) * 0.5f;
  const float b = w + a;
  return ((a * t - b) * t + c) * t + x0;
}

void StormyReverb::Process(float* left, float* right, int count)
{
  if (!mMemory.IsAllocated())
    return;

  const bool frozen = mFreeze;
  float klp = mLowPass;
  float khp = mHighPass;
  float gain = mInputGain;
  float krt = mReverbTime;
  float depth = mModDepth;
  const float speedSquared = mModSpeed * mModSpeed;
  float slew = speedSquared * speedSquared * speedSquared / 200.0f;
  if (frozen)
  {
    klp = 1.0f;
    khp = 0.0f;
    gain = 0.0f;
    krt = 1.0f;
    depth = 0.0f;
    slew = 0.0f;
    // A held high-pass state would be subtracted again on every trip round the lossless loop and drift the tail
    // into a full-scale offset; a frozen loop bypasses the high-pass outright.
    mHp1 = 0.0f;
    mHp2 = 0.0f;
  }
  for (RandomWander& w : mWanders)
    w.rate = std::min(1.0f, slew / std::max(0.001f, std::fabs(w.to - w.from)));

  const float kap = mDiffusion;
  const float amount = mAmount;
  const float shimmer = mShimmerAmount;
  const float ratio = mShimmerRatio;
  float size = mSize;
  float lp1 = mLp1, lp2 = mLp2, hp1 = mHp1, hp2 = mHp2;
  float shimmerPhase = mShimmerPhase;
  LoopMemory16& m = mMemory;

  auto allpass = [&m, this](float& acc, float coefficient, int32_t base, float offset)
  {
    const float t = ReadHermite(base, offset);
    acc += coefficient * t;
    m.Write(base, acc);
    acc = acc * -coefficient + t;
  };

  for (int i = 0; i < count; ++i)
  {
    m.Step();
    size += (mTargetSize - size) * 0.01f;

    const float window = 3282.0f * size + 128.0f;
    shimmerPhase += (1.0f - ratio) / window;
    if (shimmerPhase >= 1.0f)
      shimmerPhase -= 1.0f;
    else if (shimmerPhase <= 0.0f)
      shimmerPhase += 1.0f;
    const float tri = ClampNanToLow(2.0f * std::min(shimmerPhase, 1.0f - shimmerPhase), 0.0f, 1.0f);
    const float xf = RaisedCosine(tri);
    const float tapA = shimmerPhase * window;
    float tapB = tapA + window * 0.5f;
    if (tapB >= window)
      tapB -= window;

    float wander[kNumWanders];
    for (int k = 0; k < kNumWanders; ++k)
      wander[k] = mWanders[k].Step(mRandom);

    m.Write(kAp1 + kSmearWrite, ReadHermite(kAp1, LineOffset(10.0f + 0.2f * depth * wander[0], kAp1Len)));

    float acc = (left[i] + right[i]) * gain;
    allpass(acc, kap, kAp1, LineOffset(kAp1Len * size + depth * wander[1], kAp1Len));
    allpass(acc, kap, kAp2, LineOffset(kAp2Len * size + depth * wander[2], kAp2Len));
    allpass(acc, kap, kAp3, LineOffset(kAp3Len * size + depth * wander[3], kAp3Len));
    allpass(acc, kap, kAp4, LineOffset(kAp4Len * size + depth * wander[4], kAp4Len));
    const float apout = acc;

    float d2 = ReadHermite(kDelay2, LineOffset(kDelay2Len * size + depth * wander[5], kDelay2Len));
    if (shimmer > 0.0f)
    {
      const float a2 = ReadHermite(kDelay2, LineOffset(tapA, kDelay2Len));
      const float b2 = ReadHermite(kDelay2, LineOffset(tapB, kDelay2Len));
      d2 = (1.0f - shimmer) * d2 + shimmer * (xf * a2 + (1.0f - xf) * b2);
    }
    lp1 += (apout + krt * d2 - lp1) * klp;
    hp1 += (lp1 - hp1) * khp;
    acc = lp1 - hp1;
    if (!frozen)
      acc = FastTanh(acc);
    allpass(acc, -kap, kLoop1a, LineOffset(kLoop1aLen * size + depth * wander[6], kLoop1aLen));
    allpass(acc, kap, kLoop1b, LineOffset(kLoop1bLen * size, kLoop1bLen));
    m.Write(kDelay1, acc);
    left[i] += (2.0f * acc - left[i]) * amount;

    float d1 = ReadHermite(kDelay1, LineOffset(kDelay1Len * size + depth * wander[7], kDelay1Len));
    if (shimmer > 0.0f)
    {
      const float a1 = ReadHermite(kDelay1, LineOffset(tapA, kDelay1Len));
      const float b1 = ReadHermite(kDelay1, LineOffset(tapB, kDelay1Len));
      d1 = (1.0f - shimmer) * d1 + shimmer * (xf * a1 + (1.0f - xf) * b1);
    }
    lp2 += (apout + krt * d1 - lp2) * klp;
    hp2 += (lp2 - hp2) * khp;
    acc = lp2 - hp2;
    if (!frozen)
      acc = FastTanh(acc);
    allpass(acc, kap, kLoop2a, LineOffset(kLoop2aLen * size + depth * wander[8], kLoop2aLen));
    allpass(acc, -kap, kLoop2b, LineOffset(kLoop2bLen * size, kLoop2bLen));
    m.Write(kDelay2, acc);
    right[i] += (2.0f * acc - right[i]) * amount;
  }

  mSize = size;
  mLp1 = lp1;
  mLp2 = lp2;
  mHp1 = hp1;
  mHp2 = hp2;
  mShimmerPhase = shimmerPhase;
}
