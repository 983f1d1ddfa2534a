// Per-frame spectral shaping passes and the harmonic-sum fundamental tracker.
#include "engine/spectral/SpectralPasses.h"

#include "engine/dsp/Clamps.h"

#include <algorithm>
#include <array>

namespace SpectralPasses
{
namespace
{
using Row = std::array<float, kBins>;

// Linear read of y at position s with zeros beyond the last bin.
float ReadInterpolated(const float* y, float s)
{
  const float fi = std::floor(s);
  // Also true for NaN and for positions too large for int, so neither reaches the conversion. s
  // must not be negative; ShiftPass divides by a positive ratio.
  if (!(fi < float(kBins)))
    return 0.0f;
  const int i = int(fi);
  const float f = s - fi;
  if (i < kBins - 1)
    return (1.0f - f) * y[i] + f * y[i + 1];
  return (1.0f - f) * y[kBins - 1];
}

enum class ShiftedPart
{
  Envelope,
  FineStructure
};

// Splits the magnitudes into envelope times fine structure, reads one factor at a stretched
// position and multiplies it by the other, which stays in place.
void ShiftPass(float* magnitude, float semitones, float character, ShiftedPart part)
{
  const float ratio = std::exp2(semitones / 12.0f);
  const EnvelopeSettings settings = CharacterEnvelope(character);
  Row env, fine;
  SmoothAcrossBins(magnitude, env.data(), settings.passes, settings.coefficient);
  for (int k = 0; k < kBins; ++k)
    fine[size_t(k)] = magnitude[k] / std::max(env[size_t(k)], 0.00001f);
  const double before = Energy(magnitude, 0, kBins - 1);
  for (int k = 0; k < kBins; ++k)
  {
    // Reading at k / ratio moves content up for a ratio above 1: at 12 semitones the ratio is 2
    // and bin 100 takes the value of bin 50.
    const float s = float(k) / ratio;
    magnitude[k] = part == ShiftedPart::Envelope ? fine[size_t(k)] * ReadInterpolated(env.data(), s)
                                                 : ReadInterpolated(fine.data(), s) * env[size_t(k)];
  }
  CorrectEnergy(magnitude, 0, kBins - 1, before, 0.5f);
}

// |u|^0.72 for u = 2k / 1024 - 1, the tilt's shape; built once, read-only afterwards.
const Row& TiltShape()
{
  static const Row shape = []
  {
    Row r{};
    for (int k = 0; k < kBins; ++k)
    {
      const float u = 2.0f * float(k) / float(kBins) - 1.0f;
      // The sign is applied outside the power because std::pow of a negative base with a
      // fractional exponent is NaN.
      r[size_t(k)] = (u < 0.0f ? -1.0f : (u > 0.0f ? 1.0f : 0.0f)) * std::pow(std::fabs(u), 0.72f);
    }
    return r;
  }();
  return shape;
}

// One sweep of y[k] = y[k - 1] + (x[k] - y[k - 1]) * c from y[0] = x[0] over n values spaced `stride` apart, in
// place. Written as a * y[k - 1] + c * x[k] and four steps at a time, so each group waits on the one before for a
// single multiply-add instead of three dependent operations per value; it differs from the step-by-step form only
// by float rounding.
void Sweep(float* v, int n, int stride, float c)
{
  const float a = 1.0f - c, a2 = a * a, a3 = a2 * a, a4 = a2 * a2;
  float y = v[0];
  int k = 1;
  // v[0] is already its own output. For n = 1024 this makes 255 groups and leaves three values to
  // the loop after it.
  for (; k + 3 < n; k += 4)
  {
    float* x = v + k * stride;
    // p0..p3 are the group's results as if y were 0; the powers of a then add the earlier output.
    // They come before the writes, which replace their inputs.
    const float p0 = c * x[0];
    const float p1 = a * p0 + c * x[stride];
    const float p2 = a * p1 + c * x[2 * stride];
    const float p3 = a * p2 + c * x[3 * stride];
    x[0] = a * y + p0;
    x[stride] = a2 * y + p1;
    x[2 * stride] = a3 * y + p2;
    y = a4 * y + p3;
    x[3 * stride] = y;
  }
  for (; k < n; ++k)
  {
    float& x = v[k * stride];
    y = a * y + c * x;
    x = y;
  }
}
}  // namespace

// More character means less smoothing: 0 gives 9 passes at 0.12, 0.45 gives 6 at 0.237 and 1 gives
// 3 at 0.38.
EnvelopeSettings CharacterEnvelope(float character)
{
  return {int(std::lround(9.0f - 6.0f * character)), 0.12f + 0.26f * character};
}

EnvelopeSettings VocodeEnvelope(float detail)
{
  return {int(std::lround(10.0f - 8.0f * detail)), 0.12f + 0.24f * detail};
}

void SmoothAcrossBins(const float* in, float* out, int passes, float coefficient)
{
  std::copy(in, in + kBins, out);
  const float c = std::max(std::min(coefficient, 0.95f), 0.01f);
  passes = std::max(passes, 1);
  for (int p = 0; p < passes; ++p)
  {
    Sweep(out, kBins, 1, c);
    // Runs from the last bin down and offsets the lag of the forward sweep, which alone would drag
    // peaks toward higher bins.
    Sweep(out + kBins - 1, kBins, -1, c);
  }
}

double Energy(const float* x, int first, int last)
{
  double sum = 0.0;
  for (int k = first; k <= last; ++k)
    sum += double(x[k]) * double(x[k]);
  return sum;
}

float SpectrumRms(const float* x) { return float(std::sqrt(Energy(x, 1, kBins - 1) / double(kBins - 1))); }

void CorrectEnergy(float* x, int first, int last, double energyBefore, float exponent)
{
  const double after = Energy(x, first, last);
  // Near silence the quotient would explode; the negated test also returns on a NaN energy,
  // leaving the bins as they are.
  if (!(after > 1e-9))
    return;
  // An exponent of 0.5 restores the old energy in full, smaller ones in part: for before / after =
  // 4, 0.5 gives a gain of 2 and 0.18 about 1.28.
  const float gain = float(std::pow(energyBefore / after, double(exponent)));
  for (int k = first; k <= last; ++k)
    x[k] *= gain;
}

void CharacterPass(float* spectrum, float character, float amount)
{
  const EnvelopeSettings settings = CharacterEnvelope(character);
  Row env;
  SmoothAcrossBins(spectrum, env.data(), settings.passes, settings.coefficient);
  const double before = Energy(spectrum, 0, kBins - 1);
  const float s = character;
  const float excessGain = 4.2f * std::pow(std::max(s, 0.0f), 0.6f) + 0.7f;
  const float baseScale = 0.94f - 0.5f * s;
  const float peakFactor = 0.9f * s + 0.1f;
  const float a = ClampNanPassing(amount, 0.0f, 1.0f);
  for (int k = 0; k < kBins; ++k)
  {
    const float v = spectrum[k];
    const float e = std::max(env[size_t(k)], 0.00001f);
    const float r = v / e;
    const float excess = std::max(v - e, 0.0f);
    // p opens from 0 at r = 0.45 to 1 at r = 1.3 and so lowers valleys; q starts at r = 0.9 and
    // lifts peaks.
    const float p = ClampNanPassing((r - 0.45f) / 0.85f, 0.0f, 1.0f);
    const float q = std::min(std::max(r - 0.9f, 0.0f) * peakFactor, 1.1f);
    // At character 1 with e = 1, a bin of 2 becomes (4.9 + 0.44) * 1 * 2.1, about 11.2, and a bin
    // of 0.45 becomes 0.44 * 0.42, about 0.185.
    const float shaped = (excess * excessGain + e * baseScale) * (0.42f + 0.58f * p) * (1.0f + q);
    spectrum[k] = std::max(v + (shaped - v) * a, 0.0f);
  }
  CorrectEnergy(spectrum, 0, kBins - 1, before, 0.5f);
}

void PeakLockPass(float* x, float peakLock)
{
  if (!(peakLock >= 0.001f))
    return;
  constexpr float kSlack = 1e-9f;
  const double before = Energy(x, 1, kBins - 1);
  const float top = *std::max_element(x + 1, x + kBins);
  const float floor = std::max(0.01f * top, 0.000001f);
  for (int k = 1; k < kBins; ++k)
  {
    const float v = x[k];
    // The pass works in place, so bins below k in this window already carry their weights; the
    // result depends on the upward order.
    const float windowMax = *std::max_element(x + std::max(1, k - 32), x + std::min(k + 32, kBins - 1) + 1);
    float weight = 0.0f;
    if (v >= windowMax - kSlack && v > floor)
      weight = 1.0f;
    else
      for (int j = std::max(1, k - 3); j <= std::min(k + 3, kBins - 1); ++j)
        if (x[j] >= windowMax - kSlack && x[j] > floor)
        {
          weight = 0.6f;
          break;
        }
    // At peakLock 0.5 a peak keeps its value, a bin beside it keeps 0.8 of its own and the rest
    // keep 0.5.
    x[k] = v * (weight * peakLock + 1.0f - peakLock);
  }
  CorrectEnergy(x, 1, kBins - 1, before, 0.35f);
}

void HarmonicWeightPass(float* magnitude, float partials, float fundamentalBins)
{
  const float h = fundamentalBins;
  if (std::fabs(partials) < 0.005f || !(h >= 1.0f))
    return;
  const double before = Energy(magnitude, 1, kBins - 1);
  const float sigma = std::max(0.12f * h, 0.35f);
  const float twoSigmaSquared = 2.0f * sigma * sigma;
  for (int k = 1; k < kBins; ++k)
  {
    // The nearest harmonic number. With h = 10 and k = 31, n is 3, d is 1 and w is about 0.71, so
    // partials of 0.5 scale the bin by about 0.65.
    const float n = std::round(float(k) / h);
    const float d = float(k) - n * h;
    const bool odd = std::fmod(n, 2.0f) != 0.0f;
    const float target = odd ? 1.0f - partials : 1.0f + partials;
    const float w = std::exp(-d * d / twoSigmaSquared);
    magnitude[k] *= std::max(1.0f + w * (target - 1.0f), 0.0f);
  }
  CorrectEnergy(magnitude, 1, kBins - 1, before, 0.2f);
}

void FormantShiftPass(float* magnitude, float semitones, float character)
{
  ShiftPass(magnitude, semitones, character, ShiftedPart::Envelope);
}

void PitchShiftPass(float* magnitude, float semitones, float character)
{
  ShiftPass(magnitude, semitones, character, ShiftedPart::FineStructure);
}

void TiltPass(float* magnitude, float tilt)
{
  if (!(std::fabs(tilt) > 0.01f))
    return;
  const double before = Energy(magnitude, 0, kBins - 1);
  const Row& shape = TiltShape();
  // 10^(15 t shape / 20) as one exp.
  const float scale = 15.0f * tilt * 0.11512925f;
  for (int k = 0; k < kBins; ++k)
    magnitude[k] *= std::exp(scale * shape[size_t(k)]);
  CorrectEnergy(magnitude, 0, kBins - 1, before, 0.18f);
}

// Shapes the modulator's envelope, turns it into per-bin targets that average 1 and glides gains
// toward them. The caller must keep gains and gainsPrimed between frames; bin 0 of magnitude and
// gains is untouched.
void VocodePass(float* magnitude, const float* modulator, const VocodeSettings& settings, float* gains,
                bool& gainsPrimed)
{
  const float amount = settings.amount;
  if (!(std::fabs(amount) >= 0.0001f))
    return;
  Row mod, env;
  std::copy(modulator, modulator + kBins, mod.begin());
  // The forward sweep starts from bin 0, so a DC value left here would leak into the low bins.
  mod[0] = 0.0f;
  const EnvelopeSettings smoothing = VocodeEnvelope(settings.detail);
  SmoothAcrossBins(mod.data(), env.data(), smoothing.passes, smoothing.coefficient);

  if (settings.mode == 1)
  {
    const float q = std::max(*std::max_element(env.begin() + 1, env.end()), 1e-9f);
    for (int k = 1; k < kBins; ++k)
    {
      const float n = env[size_t(k)] / q;
      env[size_t(k)] = n * n * q;
    }
  }
  else if (settings.mode == 2)
  {
    const float threshold = 0.25f * std::max(*std::max_element(env.begin() + 1, env.end()), 1e-9f);
    Row peaks{};
    for (int k = 1; k < kBins; ++k)
    {
      const float left = env[size_t(k - 1)];
      const float right = k + 1 < kBins ? env[size_t(k + 1)] : 0.0f;
      const float v = env[size_t(k)];
      peaks[size_t(k)] = (k > 1 ? v > left : v > 0.0f) && v > right && v >= threshold ? v : 0.0f;
    }
    env[0] = 0.0f;
    for (int k = 1; k < kBins; ++k)
    {
      const float right = k + 1 < kBins ? peaks[size_t(k + 1)] : 0.0f;
      env[size_t(k)] = std::max({0.5f * peaks[size_t(k - 1)], peaks[size_t(k)], 0.5f * right});
    }
  }

  const float tone = settings.tone - 0.5f;
  // Tone 0.5 is neutral. Tone 1 weights bin 102 by about 0.14 against 1 at bin 1023, tone 0 by
  // about 7.1.
  if (std::fabs(2.0f * tone) > 0.0001f)
    for (int k = 1; k < kBins; ++k)
      env[size_t(k)] *= std::pow(std::max(float(k) / 1023.0f, 0.02f), 1.7f * tone);

  double sum = 0.0;
  for (int k = 1; k < kBins; ++k)
    sum += static_cast<double>(env[size_t(k)]);
  if (!(sum >= 1e-9))
    return;

  const float rising = 0.72f - 0.54f * settings.smooth;
  // Release at 0.5 ties the fall to the rise, 0.27 for smooth 0.5; other values set it alone, from
  // 0.22 at release 0 down to 0.02 at 1.
  const float falling = std::fabs(settings.release - 0.5f) >= 0.0001f ? 0.22f - 0.2f * settings.release : 0.6f * rising;
  const float norm = float(1023.0 / sum);
  const float identity = settings.identity;
  for (int k = 1; k < kBins; ++k)
  {
    const float target = norm * env[size_t(k)] * (1.0f - identity) + identity;
    float& g = gains[k];
    if (!gainsPrimed)
      g = target;
    else
      g += (target - g) * (target > g ? rising : falling);
    magnitude[k] *= ClampNanPassing(amount * g + 1.0f - amount, 0.0f, 4.0f);
  }
  gainsPrimed = true;
}

FundamentalEstimate TrackFundamental(const float* magnitude, float sampleRate, float previousHz)
{
  const FundamentalEstimate none{previousHz, 0.0f};
  const float binHz = sampleRate / 2048.0f;
  if (!(binHz > 0.0f))
    return none;
  // Limited before the conversion so that no rate can overflow the integer.
  const int kmin = std::max(1, int(std::min(20.0f / binHz, float(kBins))));
  // At 48 kHz a bin is 23.4 Hz wide, which gives candidates 1 to 42. The cap of 170 acts at rates
  // below about 12 kHz.
  const int kmax = std::min(int(std::min(1000.0f / binHz, float(kBins))), 170);
  if (kmin > kBins - 1 || kmax < kmin)
    return none;
  float top = 0.0f;
  double total = 0.0;
  for (int k = kmin; k < kBins; ++k)
  {
    top = std::max(top, magnitude[k]);
    total += static_cast<double>(magnitude[k]);
  }
  if (top < 0.03f || total < 1e-8)
    return none;

  const float topGuard = std::max(top, 0.000001f);
  int best = kmin;
  float bestScore = -1.0f;
  for (int c = kmin; c <= kmax; ++c)
  {
    const float m1 = magnitude[c];
    float sum = m1;
    for (int h = 2; h <= 8 && h * c <= kBins - 1; ++h)
    {
      const int hc = h * c;
      // Rounding the fundamental to a whole bin is an error that grows h-fold at harmonic h, so a
      // neighbour on either side may stand in.
      float m = std::max(magnitude[hc - 1], magnitude[hc]);
      if (hc + 1 <= kBins - 1)
        m = std::max(m, magnitude[hc + 1]);
      sum += m / std::sqrt(float(h));
    }
    // A candidate with little energy in its own bin loses up to 35 percent, which works against
    // picking an octave below the real tone.
    const float score = sum * (0.65f + 0.35f * std::min(m1 / topGuard, 1.0f));
    if (score > bestScore)
    {
      bestScore = score;
      best = c;
    }
  }
  const float confidence = ClampNanPassing(float(double(bestScore) / std::max(total, 1e-8)), 0.0f, 1.0f);
  float position = float(best);
  if (best > 1 && best + 1 < kBins)
  {
    const float a = magnitude[best - 1], b = magnitude[best], d = magnitude[best + 1];
    // Vertex of the parabola through three bins: 0.5, 1 and 0.7 give den = -0.8 and an offset of
    // +0.125 bin. A flat triple keeps the whole bin.
    const float den = a - 2.0f * b + d;
    if (std::fabs(den) > 1e-9f)
      position = float(best) + 0.5f * (a - d) / den;
  }
  return {ClampNanPassing(position * binHz, 20.0f, 2000.0f), confidence};
}
}  // namespace SpectralPasses
