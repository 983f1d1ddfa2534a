// The common interface of the ten resonant low-pass ladder models, their factory and their limits.
#pragma once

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

struct FilterModelLimits
{
  float highestCutoffFraction;  // of the Nyquist frequency
  float highestResonance;
};

// Any index outside 0..9 builds the Cytomic SVF model.
std::unique_ptr<LadderFilterBase> MakeLadderFilter(int modelIndex, float sampleRate);

// An index outside 0..9 gets the limits (0.45, 1.0), not those of index 9.
FilterModelLimits GetFilterModelLimits(int modelIndex);
