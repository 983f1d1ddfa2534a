// The bus compressor: stereo-linked peak detector in dB, 6 dB soft knee, makeup, parallel mix and a soft limiter.
#pragma once

#include <atomic>

// x up to 0.9 in magnitude passes; above, it bends smoothly toward 1 and never exceeds it.
float SoftClip(float x);

// Threads: the setters run on any thread and only record the value (the audio thread takes it at its next block);
// Prepare runs during sample-rate preparation; Process on the audio thread. GainReductionDb may be read anywhere.
class Compressor
{
public:
  Compressor();

  // Sample-rate preparation: detector back to -120 dB, no gain reduction, time constants for the rate.
  void Prepare(float sampleRate);

  // Normalised settings, each limited to 0..1 (non-finite values are ignored): threshold -60..0 dB, ratio 1:1..20:1,
  // attack 0.1..100 ms, release 10..1000 ms, makeup 0..40 dB, mix dry..compressed.
  void SetThreshold(float v) { Store(mThreshold, v); }
  void SetRatio(float v) { Store(mRatio, v); }
  void SetAttack(float v) { Store(mAttack, v); }
  void SetRelease(float v) { Store(mRelease, v); }
  void SetMakeup(float v) { Store(mMakeup, v); }
  void SetMix(float v) { Store(mMix, v); }
  void SetLimiter(bool on) { mLimiter.store(on, std::memory_order_relaxed); }
  void SetEnabled(bool on) { mEnabled.store(on, std::memory_order_relaxed); }

  // Audio thread: compresses the block in place; nothing happens while switched off.
  void Process(float* left, float* right, int frames);

  // The gain reduction of the last processed sample in dB (the meter's source); kept while switched off.
  float GainReductionDb() const { return mGainReductionDb.load(std::memory_order_relaxed); }
  float EnvelopeDb() const { return mEnvelopeDb; }
  float AttackCoefficient() const { return mAttackCoef; }
  float ReleaseCoefficient() const { return mReleaseCoef; }

  // The static curve: gain reduction in dB for a detector level, with normalised threshold and ratio.
  static float StaticGainReductionDb(float envelopeDb, float threshold, float ratio);

private:
  static void Store(std::atomic<float>& field, float v);
  void UpdateCoefficients(float attack, float release);

  std::atomic<float> mThreshold{0.95f};
  std::atomic<float> mRatio{0.158f};
  std::atomic<float> mAttack{0.37f};
  std::atomic<float> mRelease{0.46f};
  std::atomic<float> mMakeup{0.0f};
  std::atomic<float> mMix{1.0f};
  std::atomic<bool> mLimiter{true};
  std::atomic<bool> mEnabled{true};

  // Audio-thread state.
  float mSampleRate = 48000.0f;
  float mCoefAttack = -1.0f;  // the settings the coefficients were computed for
  float mCoefRelease = -1.0f;
  float mAttackCoef = 0.0f;
  float mReleaseCoef = 0.0f;
  float mEnvelopeDb = -120.0f;
  std::atomic<float> mGainReductionDb{0.0f};
};
