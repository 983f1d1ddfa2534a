// Per-frame operations on a 1024-bin magnitude spectrum: envelope smoothing, shaping passes, fundamental tracking.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace SpectralPasses
{
constexpr int kBins = 1024;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Wraps a phase into -pi..pi. Closed form, so it ends for any input: stored phases come from shared state chunks
// and may hold huge values; a non-finite phase carries no information and becomes 0.
inline float WrapPhase(float x)
{
  if (!std::isfinite(x))
    return 0.0f;
  constexpr double kTwoPiD = 2.0 * std::numbers::pi;
  const double d = static_cast<double>(x);
  // Below 1e6 the double product keeps the error near 1e-10; beyond it remainder() is exact and still bounded.
  const double r = std::fabs(d) < 1e6 ? d - kTwoPiD * std::round(d / kTwoPiD) : std::remainder(d, kTwoPiD);
  const float f = float(r);
  return f > kPi ? kPi : (f < -kPi ? -kPi : f);
}

// Smoothing settings of the envelope that the character, formant-shift and pitch-shift passes share.
struct EnvelopeSettings
{
  int passes;
  float coefficient;
};
EnvelopeSettings CharacterEnvelope(float character);
EnvelopeSettings VocodeEnvelope(float detail);

// out := in smoothed by `passes` forward and backward one-pole sweeps; a smaller coefficient smooths more.
void SmoothAcrossBins(const float* in, float* out, int passes, float coefficient);

// RMS of bins 1..1023.
float SpectrumRms(const float* x);

// Multiplies bins first..last by (before / after)^exponent, where after is their present energy; skipped when
// that energy is 1e-9 or less.
void CorrectEnergy(float* x, int first, int last, double energyBefore, float exponent);
double Energy(const float* x, int first, int last);

// Raises bins above their local envelope and pulls the floor down; amount blends toward the shaped spectrum.
void CharacterPass(float* spectrum, float character, float amount);

// Keeps the maxima of each +-32-bin neighbourhood (and, at 0.6, bins within three bins of one), lowers the rest.
void PeakLockPass(float* spectrum, float peakLock);

// Positive partials lower the odd harmonics of the fundamental and raise the even ones; negative do the opposite.
void HarmonicWeightPass(float* magnitude, float partials, float fundamentalBins);

// Moves the spectral envelope (formant) or the fine structure (pitch) by 2^(semitones / 12).
void FormantShiftPass(float* magnitude, float semitones, float character);
void PitchShiftPass(float* magnitude, float semitones, float character);

// +-15 dB tilt around bin 512.
void TiltPass(float* magnitude, float tilt);

struct VocodeSettings
{
  float amount = 0.0f;
  float detail = 0.5f;
  float smooth = 0.5f;
  float release = 0.5f;
  float identity = 0.0f;
  float tone = 0.5f;
  int mode = 0;  // 0 Match, 1 Talkbox, 2 Peaks
};

// Imposes the modulator's envelope on the magnitude through per-bin gains smoothed over frames.
void VocodePass(float* magnitude, const float* modulator, const VocodeSettings& settings, float* gains,
                bool& gainsPrimed);

struct FundamentalEstimate
{
  float hz;
  float confidence;
};

// Harmonic-sum estimate over 20..1000 Hz candidates; with no usable frame it returns `previousHz` at confidence 0.
FundamentalEstimate TrackFundamental(const float* magnitude, float sampleRate, float previousHz);
}  // namespace SpectralPasses
