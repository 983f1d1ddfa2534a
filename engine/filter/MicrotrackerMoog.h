// A light Moog ladder with FastTanh stages and a four-tap averaged feedback.
#pragma once

#include "engine/filter/LadderFilter.h"

class MicrotrackerMoog final : public LadderFilterBase
{
public:
  explicit MicrotrackerMoog(float sampleRate);

  void Process(float* samples, unsigned count) override;
  void SetResonance(float resonance) override;
  // Keeps the cutoff coefficient min(2π·cutoff / rate, 1) in the cutoff field instead of Hz.
  void SetCutoff(float cutoff) override;
  void Reset() override;

private:
  double mS0 = 0.0, mS1 = 0.0, mS2 = 0.0, mS3 = 0.0;
  double mQ1 = 0.0, mQ2 = 0.0, mQ3 = 0.0;  // previous values of s3, newest first
};
