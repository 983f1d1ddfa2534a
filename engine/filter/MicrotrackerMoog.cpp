// A light Moog ladder with FastTanh stages and a four-tap averaged feedback.
#include "engine/filter/MicrotrackerMoog.h"

#include "engine/dsp/FastTanh.h"

#include <algorithm>
#include <numbers>

namespace
{
// Runs four tanh-shaped one-pole stages in series and feeds back a weighted mix of the last
// stage's four most recent values. That mix is also the output, and it is read before the stages
// advance, so the loop never depends on its own current result.
double Tanh(double x) { return FastTanh(static_cast<float>(x)); }
}  // namespace

MicrotrackerMoog::MicrotrackerMoog(float sampleRate) : LadderFilterBase(sampleRate)
{
  SetCutoff(1000.0f);
  SetResonance(0.1f);
}

void MicrotrackerMoog::SetCutoff(float cutoff)
{
  // The cap takes hold at the rate over 2π, about 7639 Hz at 48 kHz.
  mCutoff = static_cast<float>(
    std::min(2.0 * std::numbers::pi * static_cast<double>(cutoff) / static_cast<double>(mSampleRate), 1.0));
}

void MicrotrackerMoog::SetResonance(float resonance) { mResonance = resonance; }

void MicrotrackerMoog::Process(float* samples, unsigned count)
{
  const double p = mCutoff;
  const float k = 4.0f * mResonance;
  for (unsigned n = 0; n < count; ++n)
  {
    // The weights sum to about 1, so steady levels pass almost unchanged.
    const double out = 0.360891 * mS3 + 0.41729 * mQ1 + 0.177896 * mQ2 + 0.0439725 * mQ3;
    // Oldest first, or one value would fill all three.
    mQ3 = mQ2;
    mQ2 = mQ1;
    mQ1 = mS3;
    mS0 += (Tanh(static_cast<double>(samples[n]) - static_cast<double>(k) * out) - Tanh(mS0)) * p;
    mS1 += (Tanh(mS0) - Tanh(mS1)) * p;
    mS2 += (Tanh(mS1) - Tanh(mS2)) * p;
    mS3 += (Tanh(mS2) - Tanh(mS3)) * p;
    samples[n] = static_cast<float>(out);
  }
}

void MicrotrackerMoog::Reset()
{
  mS0 = mS1 = mS2 = mS3 = 0.0;
  mQ1 = mQ2 = mQ3 = 0.0;
}
