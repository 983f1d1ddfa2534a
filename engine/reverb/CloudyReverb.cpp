// The "Cloudy" reverb character.
#include "engine/reverb/CloudyReverb.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/SaturatingCast.h"

namespace
{
// Line bases and allpass tails, as offsets from the write position.
constexpr int32_t kAp1 = 0, kAp1Tail = 149;
constexpr int32_t kAp2 = 151, kAp2Tail = 364;
constexpr int32_t kAp3 = 366, kAp3Tail = 684;
constexpr int32_t kAp4 = 686, kAp4Tail = 1212;
constexpr int32_t kLoop1a = 1214, kLoop1aTail = 3395;
constexpr int32_t kLoop1b = 3397, kLoop1bTail = 6086;
// The gap up to kLoop2a is 4502 entries. Process reads at most about 4460 + 40 back, plus one for
// interpolation, so a longer delay or deeper modulation would run into the next allpass.
constexpr int32_t kDelay1 = 6088;
constexpr int32_t kLoop2a = 10590, kLoop2aTail = 13114;
constexpr int32_t kLoop2b = 13116, kLoop2bTail = 15312;
constexpr int32_t kDelay2 = 15314;

// The modulator rates stay fixed per sample whatever the sample rate (0.5 Hz and 0.3 Hz at 48 kHz).
constexpr float kLfo1Rate = 1.0416667e-5f;
constexpr float kLfo2Rate = 6.2500003e-6f;

// acc enters as the input and leaves as the output. The tail is read first because both the stored
// value and the output need it. From empty memory with kap 0.625, an input of 0.5 stores 0.5 and
// returns -0.3125; the stored value returns tail - base samples later.
inline void AllpassStep(LoopMemory16& m, float& acc, float kap, int32_t base, int32_t tail)
{
  const float t = m.Read(tail);
  acc += kap * t;
  m.Write(base, acc);
  acc = acc * -kap + t;
}

// Linear interpolation between the two entries around a fractional offset. The clamp keeps the conversion defined
// should the modulator ever drift.
inline float ReadLinear(const LoopMemory16& m, int32_t base, float offset)
{
  offset = ClampNanToLow(offset, 0.0f, static_cast<float>(LoopMemory16::kSize - 2));
  const int32_t i = static_cast<int32_t>(offset);
  const float frac = offset - static_cast<float>(i);
  const float a = m.Read(base + i);
  const float b = m.Read(base + i + 1);
  return a + (b - a) * frac;
}
}  // namespace

void CosineLfo::Init(float cyclesPerSample)
{
  float a = 32.0f * cyclesPerSample - 0.25f;
  float sign = 16.0f;
  if (a < 0.0f)
    a = -a;
  else if (a > 0.5f)
    a -= 0.5f;
  else
    sign = -16.0f;
  // The parabola approximates 2 cos(2 pi x) for x = 32 * cyclesPerSample: x = 0 gives 2, 0.25
  // gives 0, 0.5 gives -2. Starting from c / 4 and 0.5 puts the recursion at its peak, which fixes
  // the amplitude near 0.5.
  c = sign * a * (1.0f - 2.0f * a);
  initialAmplitude = c * 0.25f;
  s0 = initialAmplitude;
  s1 = 0.5f;
}

void CosineLfo::Step()
{
  const float next = c * s1 - s0;
  s0 = s1;
  s1 = next;
}

void CloudyReverb::Prepare()
{
  mMemory.Allocate();
  mLfo1.Init(kLfo1Rate);
  mLfo2.Init(kLfo2Rate);
  // Low-pass and diffusion values set before this call are lost; amount, input gain and reverb
  // time survive it.
  mLowPass = 0.7f;
  mDiffusion = 0.625f;
  Clear();
}

void CloudyReverb::Clear()
{
  mMemory.Clear();
  mLp1 = 0.0f;
  mLp2 = 0.0f;
}

void CloudyReverb::Process(float* left, float* right, int count)
{
  if (!mMemory.IsAllocated())
    return;
  const float kap = mDiffusion;
  const float klp = mLowPass;
  const float krt = mReverbTime;
  const float amount = mAmount;
  const float gain = mInputGain;
  float lp1 = mLp1;
  float lp2 = mLp2;
  LoopMemory16& m = mMemory;

  for (int i = 0; i < count; ++i)
  {
    m.Step();
    // Tied to the ring position, the modulator rate does not depend on how the audio is split into
    // blocks. After Clear the first step falls on sample 32, at position 32736.
    if ((m.Position() & 31) == 0)
    {
      mLfo1.Step();
      mLfo2.Step();
    }

    float acc = (left[i] + right[i]) * gain;
    AllpassStep(m, acc, kap, kAp1, kAp1Tail);
    AllpassStep(m, acc, kap, kAp2, kAp2Tail);
    AllpassStep(m, acc, kap, kAp3, kAp3Tail);
    AllpassStep(m, acc, kap, kAp4, kAp4Tail);
    const float apout = acc;

    // Each half takes its feedback from the other half's delay. A klp of 1 would pass the sum
    // unfiltered; smaller positive values darken each trip.
    lp1 += (krt * ReadLinear(m, kDelay2, 6261.0f + 50.0f * mLfo2.Value()) + apout - lp1) * klp;
    acc = lp1;
    AllpassStep(m, acc, -kap, kLoop1a, kLoop1aTail);
    AllpassStep(m, acc, kap, kLoop1b, kLoop1bTail);
    m.Write(kDelay1, acc);
    left[i] += (2.0f * acc - left[i]) * amount;

    lp2 += (krt * ReadLinear(m, kDelay1, 4460.0f + 40.0f * mLfo1.Value()) + apout - lp2) * klp;
    acc = lp2;
    AllpassStep(m, acc, kap, kLoop2a, kLoop2aTail);
    AllpassStep(m, acc, -kap, kLoop2b, kLoop2bTail);
    m.Write(kDelay2, acc);
    right[i] += (2.0f * acc - right[i]) * amount;
  }
  mLp1 = lp1;
  mLp2 = lp2;
}
