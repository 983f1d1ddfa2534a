// Spectral passes against reference maths: envelope tables, phase wrapping, shaping passes, fundamental tracker.
#include "engine/spectral/SpectralPasses.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

using namespace SpectralPasses;

namespace
{
using Row = std::array<float, kBins>;

Row Flat(float value)
{
  Row r;
  r.fill(value);
  return r;
}

// Magnitude of a Hann-windowed sinusoid's main lobe, offset `delta` bins from its centre.
float HannLobe(float delta)
{
  // The lobe is symmetric, so only the distance from the centre counts.
  const double d = std::fabs(double(delta));
  // At zero distance the formula below is 0/0; its limit, the lobe's peak, is 1.
  if (d < 1e-6)
    return 1.0f;
  // The main lobe ends two bins from its centre, and the much weaker side lobes beyond it are left
  // out.
  if (d >= 2.0)
    return 0.0f;
  // One bin out, the sine and the factor 1 - d * d both reach zero, so the limit 0.5 is returned
  // directly.
  if (std::fabs(d - 1.0) < 1e-6)
    return 0.5f;
  // Half a bin out this gives 1 / (1.5708 * 0.75) = 0.849, and one and a half bins out 0.170.
  return float(std::fabs(std::sin(std::numbers::pi * d) / (std::numbers::pi * d * (1.0 - d * d))));
}

// Places a Hann lobe of height 0.25 / h at each harmonic h, over a small constant floor. Lobes are
// added, so neighbours that overlap sum up. The fundamental rarely falls on a whole bin: 220 Hz at
// 48 kHz has 23.4375 Hz per bin and is centred at 9.39.
Row HarmonicSpectrum(float f0, float sampleRate, int harmonics)
{
  Row r = Flat(0.0005f);
  const float binHz = sampleRate / 2048.0f;
  for (int h = 1; h <= harmonics; ++h)
  {
    const float centre = f0 * float(h) / binHz;
    // Bins from two below to three above the truncated centre cover the whole lobe, for 9.39 bins
    // 7 to 12. The limits keep the index inside the row, and a harmonic beyond the last bin gives
    // an empty range and adds nothing.
    for (int k = std::max(0, int(centre) - 2); k <= std::min(kBins - 1, int(centre) + 3); ++k)
      r[size_t(k)] += 0.25f / float(h) * HannLobe(float(k) - centre);
  }
  return r;
}
}  // namespace

TEST(SpectralPasses, EnvelopeSettingsRoundHalvesAwayFromZero)
{
  struct Case
  {
    float control;
    int characterPasses;
    float characterCoefficient;
    int vocodePasses;
  };
  // The character's pass count follows 9 - 6 * control, so 0.25 gives 7.5 and 0.75 gives 4.5. The
  // second one settles the rounding rule: half away from zero gives 5, where half to even would
  // give 4.
  const Case cases[] = {
    {0.0f, 9, 0.12f, 10}, {0.25f, 8, 0.185f, 8}, {0.5f, 6, 0.25f, 6}, {0.75f, 5, 0.315f, 4}, {1.0f, 3, 0.38f, 2}};
  for (const Case& c : cases)
  {
    EXPECT_EQ(CharacterEnvelope(c.control).passes, c.characterPasses) << c.control;
    EXPECT_NEAR(CharacterEnvelope(c.control).coefficient, c.characterCoefficient, 1e-6f) << c.control;
    EXPECT_EQ(VocodeEnvelope(c.control).passes, c.vocodePasses) << c.control;
    EXPECT_NEAR(VocodeEnvelope(c.control).coefficient, 0.12f + 0.24f * c.control, 1e-6f) << c.control;
  }
}

TEST(SpectralPasses, SmoothingKeepsConstantsAndClampsItsCoefficient)
{
  const Row constant = Flat(0.3f);
  Row out;
  SmoothAcrossBins(constant.data(), out.data(), 4, 0.2f);
  for (float v : out)
    ASSERT_NEAR(v, 0.3f, 1e-6f);

  // A single unit bin shows the filter's whole response, so a difference in pass count or
  // coefficient becomes visible.
  Row impulse = Flat(0.0f);
  impulse[500] = 1.0f;
  Row a, b;
  // Out-of-range coefficients behave as the nearest limit, and zero passes as one.
  SmoothAcrossBins(impulse.data(), a.data(), 0, 7.0f);
  // The call above, with 0 passes and coefficient 7, must equal one pass at the upper limit 0.95.
  SmoothAcrossBins(impulse.data(), b.data(), 1, 0.95f);
  for (int k = 0; k < kBins; ++k)
    ASSERT_FLOAT_EQ(a[size_t(k)], b[size_t(k)]) << k;
  // A negative coefficient must act as the lower limit 0.01, compared here over two passes.
  SmoothAcrossBins(impulse.data(), a.data(), 2, -1.0f);
  SmoothAcrossBins(impulse.data(), b.data(), 2, 0.01f);
  for (int k = 0; k < kBins; ++k)
    ASSERT_FLOAT_EQ(a[size_t(k)], b[size_t(k)]) << k;
  // More smoothing spreads the peak further.
  SmoothAcrossBins(impulse.data(), a.data(), 9, 0.12f);
  // These are the character envelope's settings at control 0 (9 passes, 0.12) and control 1 (3
  // passes, 0.38). A smaller coefficient keeps less of a bin's own value, so the first pair must
  // leave a lower peak and more level 20 bins away.
  SmoothAcrossBins(impulse.data(), b.data(), 3, 0.38f);
  EXPECT_LT(a[500], b[500]);
  EXPECT_GT(a[480], b[480]);
}

// The smoothing runs grouped for speed; it stays within float rounding of the step-by-step recurrence on a
// spiky spectrum, for the lightest and heaviest settings the character and vocoder use.
TEST(SpectralPasses, SmoothingMatchesTheStepByStepRecurrence)
{
  Row spectrum;
  uint32_t seed = 12345u;
  for (float& v : spectrum)
  {
    // A fixed seed and wrapping 32-bit arithmetic give the same spectrum on each run. The upper 24
    // bits fit a float exactly, so u lies in 0 up to but not including 1.
    seed = seed * 1664525u + 1013904223u;
    const float u = float(seed >> 8) / 16777216.0f;
    // About one bin in twenty becomes a spike of up to 2, while the others stay at or below 0.01,
    // which makes rounding differences near steep edges show.
    v = u < 0.05f ? 40.0f * u : 0.01f * u;
  }
  for (const auto& [passes, c] : {std::pair{1, 0.95f}, {2, 0.36f}, {10, 0.12f}, {3, 0.01f}})
  {
    Row expected = spectrum;
    for (int p = 0; p < passes; ++p)
    {
      // The upward sweep works in place: a bin starts from its lower neighbour's already smoothed
      // value and moves by the fraction c toward its own. Bin 0 has no lower neighbour and keeps
      // its value.
      for (int k = 1; k < kBins; ++k)
        expected[size_t(k)] = expected[size_t(k - 1)] + (expected[size_t(k)] - expected[size_t(k - 1)]) * c;
      // The downward sweep runs on the result of the upward one, so the spread reaches lower bins
      // too. The order matters for an exact reference.
      for (int k = kBins - 2; k >= 0; --k)
        expected[size_t(k)] = expected[size_t(k + 1)] + (expected[size_t(k)] - expected[size_t(k + 1)]) * c;
    }
    Row out;
    SmoothAcrossBins(spectrum.data(), out.data(), passes, c);
    // The tolerance is relative to the expected value, but never below 2e-8, so that nearly empty
    // bins don't demand more than float can give.
    for (int k = 0; k < kBins; ++k)
      ASSERT_NEAR(out[size_t(k)], expected[size_t(k)], 2e-5f * std::max(expected[size_t(k)], 1e-3f))
        << passes << " passes, c " << c << ", bin " << k;
  }
}

TEST(SpectralPasses, PhaseWrappingEndsForAnyInputAndStaysFinite)
{
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float huge[] = {inf,
                        -inf,
                        nan,
                        1e30f,
                        -1e30f,
                        std::numeric_limits<float>::max(),
                        -std::numeric_limits<float>::max(),
                        1e7f,
                        123456.7f,
                        std::numeric_limits<float>::denorm_min()};
  // At 1e30 a float doesn't change when one turn is subtracted, so a wrap that subtracts turns in
  // a loop would never end on such values.
  for (float x : huge)
  {
    const float w = WrapPhase(x);
    EXPECT_TRUE(std::isfinite(w)) << x;
    EXPECT_LE(std::fabs(w), kPi) << x;
  }
  // Non-finite input has no angle, and the wrap must turn it into exactly zero.
  EXPECT_EQ(WrapPhase(inf), 0.0f);
  EXPECT_EQ(WrapPhase(nan), 0.0f);
  // Finite values keep their angle: compare in double against the exact remainder.
  for (float x : {0.0f, 1.0f, -3.0f, 3.2f, -3.2f, 7.0f, 100.0f, -1000.5f, 1e5f, 4e6f, 1e30f})
  {
    // Cosine and sine are compared instead of the angles, because just beside pi and -pi two
    // nearly equal directions have values a full turn apart.
    const double expected = std::remainder(double(x), 2.0 * std::numbers::pi);
    EXPECT_NEAR(std::cos(WrapPhase(x)), std::cos(expected), 2e-6) << x;
    EXPECT_NEAR(std::sin(WrapPhase(x)), std::sin(expected), 2e-6) << x;
  }
}

TEST(SpectralPasses, HarmonicWeightingRemovesOddAndDoublesEvenHarmonics)
{
  // With the fundamental at bin 4, bins 4, 12, 20 and 100 are harmonics 1, 3, 5 and 25, and bins
  // 8, 16 and 96 are harmonics 2, 4 and 24.
  Row m = Flat(1.0f);
  HarmonicWeightPass(m.data(), 1.0f, 4.0f);
  for (int k : {4, 12, 20, 100})
    EXPECT_NEAR(m[size_t(k)], 0.0f, 1e-6f) << k;
  // Bins halfway between harmonics keep their level, so the ratio survives the energy correction.
  for (int k : {8, 16, 96})
    EXPECT_NEAR(m[size_t(k)] / m[size_t(k - 2)], 2.0f, 1e-3f) << k;

  Row untouched = Flat(1.0f);
  // An amount of 0.004, a fundamental below bin 1 and a NaN fundamental must leave the row exactly
  // as it was, without even an energy correction.
  HarmonicWeightPass(untouched.data(), 0.004f, 4.0f);
  HarmonicWeightPass(untouched.data(), 1.0f, 0.9f);
  HarmonicWeightPass(untouched.data(), 1.0f, std::numeric_limits<float>::quiet_NaN());
  for (float v : untouched)
    ASSERT_EQ(v, 1.0f);
}

TEST(SpectralPasses, PitchShiftMovesPartialsAndFormantShiftKeepsThem)
{
  Row base = Flat(0.01f);
  base[100] = 1.0f;
  Row pitch = base, formant = base;
  // Twelve semitones double the frequency, so the partial at bin 100 moves to 200. The formant
  // shift moves only the envelope, and the partial stays at 100.
  PitchShiftPass(pitch.data(), 12.0f, 0.5f);
  FormantShiftPass(formant.data(), 12.0f, 0.5f);
  // The search starts at bin 1, so bin 0 can never be taken for a partial.
  const auto peakOf = [](const Row& r) { return int(std::max_element(r.begin() + 1, r.end()) - r.begin()); };
  EXPECT_EQ(peakOf(pitch), 200);
  EXPECT_EQ(peakOf(formant), 100);
  // Reads beyond the last bin give silence: an octave down leaves the top half empty for pitch.
  Row down = base;
  PitchShiftPass(down.data(), -12.0f, 0.5f);
  EXPECT_EQ(peakOf(down), 50);
}

TEST(SpectralPasses, TiltMovesTheEndsByFifteenDecibelsAroundTheMiddle)
{
  Row m = Flat(1.0f);
  TiltPass(m.data(), 1.0f);
  // The top bin sits just short of 1 on a scale from -1 to 1: 2 * 1023 / 1024 - 1 = 0.998. Its
  // level is therefore about 14.98 dB above the middle and 29.98 dB above bin 0.
  const double topU = 2.0 * 1023.0 / 1024.0 - 1.0;
  const double expectedDb = 15.0 * std::pow(topU, 0.72) + 15.0;
  // Comparing two bins cancels any common gain the pass applies to correct the energy.
  EXPECT_NEAR(20.0 * static_cast<double>(std::log10(m[1023] / m[0])), expectedDb, 1e-3);
  EXPECT_NEAR(20.0 * static_cast<double>(std::log10(m[512] / m[0])), 15.0, 1e-3);
  Row small = Flat(1.0f);
  TiltPass(small.data(), 0.01f);
  EXPECT_EQ(small[0], 1.0f);
}

TEST(SpectralPasses, PeakLockKeepsPeaksAndTheirNeighbours)
{
  Row flat = Flat(0.5f);
  PeakLockPass(flat.data(), 1.0f);
  for (int k = 1; k < kBins; ++k)
    ASSERT_NEAR(flat[size_t(k)], 0.5f, 1e-6f) << k;

  Row peak = Flat(0.1f);
  peak[300] = 1.0f;
  PeakLockPass(peak.data(), 1.0f);
  // Two bins away the floor of 0.1 is weighted by 0.6, which gives 0.06 of the peak. Bins 296 and
  // 320 lie 4 and 20 bins away and must be exactly zero.
  EXPECT_GT(peak[300], 0.0f);
  // Within three bins of the peak: weight 0.6; further away inside its window: removed.
  EXPECT_NEAR(peak[302] / peak[300], 0.06f, 1e-5f);
  EXPECT_EQ(peak[296], 0.0f);
  EXPECT_EQ(peak[320], 0.0f);
}

TEST(SpectralPasses, CharacterAmountZeroOnlyCorrectsEnergy)
{
  Row m = HarmonicSpectrum(220.0f, 48000.0f, 8);
  const Row before = m;
  CharacterPass(m.data(), 0.45f, 0.0f);
  for (int k = 0; k < kBins; ++k)
    ASSERT_NEAR(m[size_t(k)], before[size_t(k)], 1e-6f) << k;
  CharacterPass(m.data(), 1.0f, 1.0f);
  // Peaks stand further above the floor after shaping.
  const float contrastBefore = before[9] / before[30];
  EXPECT_GT(m[9] / m[30], contrastBefore);
}

TEST(SpectralPasses, VocodeGainsFollowRiseAndFallCoefficients)
{
  // The two modulators mirror each other around bin 300, so that switching between them makes
  // gains rise on one side and fall on the other in a single pass.
  Row loud = Flat(0.0f), quiet = Flat(0.0f);
  for (int k = 1; k < kBins; ++k)
  {
    loud[size_t(k)] = k < 300 ? 1.0f : 0.05f;
    quiet[size_t(k)] = k < 300 ? 0.05f : 1.0f;
  }
  // A release of exactly 0.5 has a rule of its own, and 0.5001 checks that its nearest neighbours
  // already follow the general one.
  for (float release : {0.5f, 0.5001f, 0.9f})
  {
    const VocodeSettings s{1.0f, 0.5f, 0.3f, release, 0.0f, 0.5f, 0};
    // Targets of each modulator alone, from unprimed gains.
    Row targetA = Flat(1.0f), targetB = Flat(1.0f), gains = Flat(1.0f), m = Flat(1.0f);
    bool primed = false;
    VocodePass(m.data(), loud.data(), s, targetA.data(), primed);
    primed = false;
    VocodePass(m.data(), quiet.data(), s, targetB.data(), primed);

    // Clearing the flag makes the loud pass set the gains straight to their targets. The quiet
    // pass then finds them primed and glides from there.
    primed = false;
    VocodePass(m.data(), loud.data(), s, gains.data(), primed);
    Row out = Flat(1.0f);
    VocodePass(out.data(), quiet.data(), s, gains.data(), primed);
    const float rising = 0.72f - 0.54f * s.smooth;
    // At release 0.5 falling takes 0.6 of the rising coefficient; at 0.9 it is 0.22 - 0.18 = 0.04,
    // a much slower fall.
    const float falling = release == 0.5f ? 0.6f * rising : 0.22f - 0.2f * release;
    for (int k : {10, 200, 500, 900})
    {
      const float a = targetA[size_t(k)], b = targetB[size_t(k)];
      // With a = 0.2, b = 1.0 and a rising coefficient of 0.45, the gain reaches 0.2 + 0.8 * 0.45
      // = 0.56.
      const float expected = a + (b - a) * (b > a ? rising : falling);
      EXPECT_NEAR(gains[size_t(k)], expected, 1e-5f) << k << " release " << release;
      // The carrier is 1 in this row, so the output shows the gain itself, limited to 0..4.
      EXPECT_NEAR(out[size_t(k)], std::min(std::max(expected, 0.0f), 4.0f), 1e-5f) << k;
    }
    EXPECT_EQ(out[0], 1.0f);
  }

  // An all-zero modulator changes neither the spectrum nor the gain state.
  Row gains = Flat(0.7f), m = Flat(0.4f);
  bool primed = false;
  const Row silent = Flat(0.0f);
  VocodePass(m.data(), silent.data(), {1.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.5f, 2}, gains.data(), primed);
  // The flag stays clear, so the next sounding modulator still sets the gains directly.
  EXPECT_FALSE(primed);
  EXPECT_EQ(gains[5], 0.7f);
  EXPECT_EQ(m[5], 0.4f);
}

class FundamentalTracker : public testing::TestWithParam<std::pair<float, float>>
{
};

TEST_P(FundamentalTracker, FindsTheFundamentalOfHarmonicSpectra)
{
  const auto [f0, sampleRate] = GetParam();
  const Row m = HarmonicSpectrum(f0, sampleRate, 8);
  // The previous value of 110 Hz differs from the true one in most cases, so returning it
  // unchanged would fail them. The tolerance is 4.7 Hz at 48 kHz.
  const FundamentalEstimate e = TrackFundamental(m.data(), sampleRate, 110.0f);
  // Within a fifth of a bin of the true value: the parabolic refinement of a Hann lobe.
  EXPECT_NEAR(e.hz, f0, 0.2f * sampleRate / 2048.0f) << f0;
  EXPECT_GT(e.confidence, 0.15f);
  EXPECT_LE(e.confidence, 1.0f);
}

// The fundamentals fall between bins, for example at 4.69 for 110 Hz and 17.07 for 800 Hz at 96
// kHz, so the refinement has work to do.
INSTANTIATE_TEST_SUITE_P(Spectra, FundamentalTracker,
                         testing::Values(std::pair{110.0f, 48000.0f}, std::pair{220.0f, 48000.0f},
                                         std::pair{330.0f, 44100.0f}, std::pair{523.25f, 48000.0f},
                                         std::pair{800.0f, 96000.0f}));

TEST(SpectralPasses, TrackerKeepsThePreviousValueOnQuietFramesAndStaysInRange)
{
  const Row quiet = Flat(0.01f);
  const FundamentalEstimate e = TrackFundamental(quiet.data(), 48000.0f, 123.0f);
  EXPECT_EQ(e.hz, 123.0f);
  EXPECT_EQ(e.confidence, 0.0f);

  // A lone peak at bin 1 refines below 20 Hz at low sample rates; the result is still limited to 20..2000.
  Row low = Flat(0.0f);
  low[1] = 1.0f;
  low[2] = 0.2f;
  // Bin 1 lies at 3.9 Hz for a rate of 8 kHz and at 187.5 Hz for 384 kHz, so the same peak falls
  // below and inside the range.
  for (float sr : {8000.0f, 48000.0f, 384000.0f})
  {
    const FundamentalEstimate r = TrackFundamental(low.data(), sr, 110.0f);
    EXPECT_GE(r.hz, 20.0f) << sr;
    EXPECT_LE(r.hz, 2000.0f) << sr;
  }
}
