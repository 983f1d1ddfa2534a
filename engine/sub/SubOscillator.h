// The sub oscillator: a sine, triangle, band-limited saw or band-limited square one or two octaves down.
#pragma once

#include <atomic>

// The polynomial band-limited step correction for a discontinuity at phase 0 (t: phase, dt: increment).
float PolyBlep(float t, float dt);

class SubOscillator
{
public:
  enum WaveShape
  {
    kSine = 0,
    kTriangle = 1,
    kSaw = 2,
    kSquare = 3,
  };

  // Setup thread, or the audio thread between blocks: stores the rate (kept within a usable range, see
  // SafeSampleRate) and restarts the phase.
  void Prepare(float sampleRate);

  // Any thread: these only store the value, which the next sample uses. The frequency is held to 1..20000 Hz
  // (non-finite values are ignored), the level to 0..1; a wave outside 0..3 is silent; octave -1 and -2 halve
  // and quarter the frequency, any other octave leaves it.
  void SetFrequency(float hz);
  void SetLevel(float level);
  void SetWave(int wave);
  void SetOctave(int octave);

  float Frequency() const { return mFrequency.load(std::memory_order_relaxed); }
  float Level() const { return mLevel.load(std::memory_order_relaxed); }
  int Wave() const { return mWave.load(std::memory_order_relaxed); }
  int Octave() const { return mOctave.load(std::memory_order_relaxed); }
  float Phase() const { return mPhase; }
  float SampleRate() const { return mSampleRate; }

  // Audio thread: the next sample, advancing the phase; 0 without advancing while the level is 0.
  float Next();
  // Audio thread: frames samples of Next into out, reading the settings once.
  void Render(float* out, int frames);

private:
  float mPhase = 0.0f;
  std::atomic<float> mFrequency{440.0f};
  std::atomic<int> mWave{kSine};
  std::atomic<float> mLevel{0.0f};
  std::atomic<int> mOctave{-1};
  float mSampleRate = 48000.0f;
};
