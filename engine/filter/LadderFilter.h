// The common interface of the ten resonant low-pass ladder models, their factory and their limits.
#pragma once

#include <cmath>
#include <memory>

// Number of selectable model indices ("Stilson" .. "CytomicSVF").
inline constexpr int kFilterModelCount = 10;
inline constexpr int kDefaultFilterModel = 9;

class LadderFilterBase
{
public:
  virtual ~LadderFilterBase() = default;

  // Filters the samples in place.
  virtual void Process(float* samples, unsigned count) = 0;
  virtual void SetResonance(float resonance) = 0;
  virtual void SetCutoff(float cutoff) = 0;
  // Clears the signal state; coefficients stay.
  virtual void Reset() {}

  // A stereo pair in one call: this model filters the left sample and `right`, a model of the same class, the
  // right one. The results are those of Process with a count of 1 on each; a model overrides these to run both
  // channels in one pass or to work out a shared coefficient once.
  virtual void ProcessPair(LadderFilterBase& right, float& leftSample, float& rightSample);
  virtual void SetCutoffPair(LadderFilterBase& right, float cutoff);

  float Cutoff() const { return mCutoff; }
  float Resonance() const { return mResonance; }
  float SampleRate() const { return mSampleRate; }

protected:
  explicit LadderFilterBase(float sampleRate);

  // Hz as last given to SetCutoff, except where a model keeps a derived coefficient here.
  float mCutoff = 0.0f;
  float mResonance = 0.0f;
  const float mSampleRate;
};

// Base of a model whose step `Model::Run(self, other, left, right)` filters two channels as the lanes of one pass:
// a lone channel runs on both lanes, so Process gives exactly what a pair gives.
template <typename Model> class PairedLadderFilter : public LadderFilterBase
{
public:
  void Process(float* samples, unsigned count) final
  {
    Model& self = static_cast<Model&>(*this);
    for (unsigned n = 0; n < count; ++n)
    {
      float same = samples[n];
      Model::Run(self, self, samples[n], same);
    }
  }
  void ProcessPair(LadderFilterBase& right, float& leftSample, float& rightSample) final
  {
    Model::Run(static_cast<Model&>(*this), static_cast<Model&>(right), leftSample, rightSample);
  }

protected:
  using LadderFilterBase::LadderFilterBase;
};

struct FilterModelLimits
{
  float highestCutoffFraction;  // of the Nyquist frequency
  float highestResonance;
};

// tan(x) in double for a bilinear pre-warp: up to 0.8 (half the Nyquist frequency and more) a rational
// function, the ninth convergent of Lambert's continued fraction, within 1e-18 of tan before rounding and a few
// ulp after, at about half of libm's cost; beyond that libm's tan.
inline double PrewarpTan(double x)
{
  if (!(x >= -0.8 && x <= 0.8))
    return std::tan(x);
  const double y = x * x;
  const double p = (((y - 990.0) * y + 135135.0) * y - 4729725.0) * y + 34459425.0;
  const double q = (((45.0 * y - 13860.0) * y + 945945.0) * y - 16216200.0) * y + 34459425.0;
  return x * p / q;
}

// Any index outside 0..9 builds the Cytomic SVF model.
std::unique_ptr<LadderFilterBase> MakeLadderFilter(int modelIndex, float sampleRate);

// An index outside 0..9 gets the limits (0.45, 1.0), not those of index 9.
FilterModelLimits GetFilterModelLimits(int modelIndex);
