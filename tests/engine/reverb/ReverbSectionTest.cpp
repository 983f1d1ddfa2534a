// The reverb section: decay of each character against size and damping, freeze, mode switching, the non-finite
// guard, hostile sample rates, long renders and reproducibility across instances and threads.
#include "engine/reverb/ReverbSection.h"
#include "tests/engine/reverb/ReverbTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace reverbtest;

namespace
{
const char* ModeName(int mode)
{
  // Any value other than kMisty or kCloudy is named Stormy, so an out-of-range mode would carry
  // that label in test names and failure messages.
  return mode == ReverbSection::kMisty ? "Misty" : mode == ReverbSection::kCloudy ? "Cloudy" : "Stormy";
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and needs the names
// in a suite to differ; the three plain words meet both rules.
std::string ModeParamName(const testing::TestParamInfo<int>& info) { return ModeName(info.param); }

class ReverbCharacter : public testing::TestWithParam<int>
{
protected:
  // Each call builds a new section, so no tail from an earlier measurement leaks into this one.
  // The unit impulse is followed for 12 seconds and the slope is taken from the energy curve. A
  // result of 0 means no usable slope was found, which the caller's greater-than-zero checks turn
  // into a failure.
  double DecayRate(double size, double damping)
  {
    ReverbSection section;
    SectionSettings s;
    s.mode = GetParam();
    s.size = size;
    s.damping = damping;
    Configure(section, s);
    const std::vector<double> energy = ImpulseEnergy(section, int(kRate * 12));
    // ImpulseEnergy marks a non-finite output frame as NaN, and one NaN makes the integrated total
    // NaN and the rate 0. Reporting it here names the cause. ADD_FAILURE is used because the
    // ASSERT macros cannot leave a function that returns a value.
    for (double e : energy)
      if (!std::isfinite(e))
        ADD_FAILURE() << "non-finite sample at size " << size << ", damping " << damping;
    return DecayRateDbPerSecond(energy);
  }

  // As a fixture member it covers the whole test body and puts the old floating-point mode back
  // when the fixture is destroyed.
  FlushDenormals mFlush;
};

// The energy decay rate (dB/s) falls as the size grows and rises with damping, in every character.
TEST_P(ReverbCharacter, ImpulseResponseDecayFollowsSizeAndDamping)
{
  // Neighbouring settings must differ by more than 2 %: if the larger size decays at 10 dB/s, the
  // smaller one must exceed 10.2 dB/s.
  constexpr double kMargin = 1.02;
  const double sizes[] = {0.1, 0.5, 0.9};
  const double dampings[] = {0.0, 0.5, 1.0};
  double bySize[3], byDamping[3];
  for (int i = 0; i < 3; ++i)
  {
    bySize[i] = DecayRate(sizes[i], 0.5);
    // Both sweeps meet at size 0.5 and damping 0.5, so the middle value is reused and five renders
    // serve for six entries. It relies on bySize[1] having been filled by the line above in the
    // same pass.
    byDamping[i] = i == 1 ? bySize[1] : DecayRate(0.5, dampings[i]);
  }
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_GT(bySize[i], 0.0) << "size " << sizes[i] << " does not decay";
    EXPECT_GT(byDamping[i], 0.0) << "damping " << dampings[i] << " does not decay";
  }
  // Adjacent pairs are compared in opposite directions: the smaller size must decay faster than
  // the next, while the larger damping must decay faster than the one before.
  for (int i = 0; i + 1 < 3; ++i)
  {
    EXPECT_GT(bySize[i], kMargin * bySize[i + 1]) << "size " << sizes[i] << " vs " << sizes[i + 1];
    EXPECT_GT(byDamping[i + 1], kMargin * byDamping[i]) << "damping " << dampings[i + 1] << " vs " << dampings[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReverbCharacter,
                         testing::Values(ReverbSection::kMisty, ReverbSection::kCloudy, ReverbSection::kStormy),
                         ModeParamName);

// Splits a stretch of signal into its constant offset and the average power around that offset, so
// a stuck output cannot pass for a sounding tail.
struct Level
{
  double mean = 0.0;
  double acEnergy = 0.0;
};

// Needs a count above zero and a window that ends inside the vector; neither is checked. Samples 1
// and 3 give a mean of 2 and an energy of 1, while a constant 0.5 gives a mean of 0.5 and an
// energy of 0.
Level Measure(const std::vector<float>& v, size_t from, size_t count)
{
  Level level;
  for (size_t i = from; i < from + count; ++i)
    level.mean += static_cast<double>(v[i]);
  level.mean /= double(count);
  // A second pass is needed because the deviations can be taken only once the mean is complete.
  for (size_t i = from; i < from + count; ++i)
    level.acEnergy += (static_cast<double>(v[i]) - level.mean) * (static_cast<double>(v[i]) - level.mean);
  level.acEnergy /= double(count);
  return level;
}

// Frozen, the Stormy loop keeps its sound (not a decay, not a stuck offset); unfrozen it dies away.
TEST(ReverbFreeze, StormyTailHoldsItsEnergy)
{
  FlushDenormals flush;
  const int second = int(kRate);
  // The unfrozen render is the control: with the same seed and settings it shows that the tail
  // would die within the same time if freeze did nothing.
  for (bool freeze : {true, false})
  {
    ReverbSection section;
    SectionSettings s;
    // The mode is left at the SectionSettings default, which is Stormy.
    s.size = 0.9;
    Configure(section, s);
    Noise noise(3);
    std::vector<float> out;
    for (int i = 0; i < 31 * second; ++i)
    {
      // Freeze is written just before the first silent sample, so the loop is caught while it is
      // still full of the noise from the first second.
      if (i == second)
        section.SetFreeze(freeze ? 1.0 : 0.0);
      float l = i < second ? 0.5f * noise.Next() : 0.0f;
      float r = i < second ? 0.5f * noise.Next() : 0.0f;
      section.Process(l, r);
      ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
      out.push_back(l);
    }
    // The first window starts 1000 samples after the input stops, which leaves the changeover out
    // of the measurement. The second one covers the last of the 31 rendered seconds.
    const Level start = Measure(out, size_t(second + 1000), size_t(second));
    const Level end = Measure(out, size_t(30 * second), size_t(second));
    // Both later checks are relative to this energy, so they would say little if the tail were
    // almost silent from the start.
    ASSERT_GT(start.acEnergy, 1e-4);
    if (freeze)
    {
      // A quarter of the energy is 10 · log10(0.25), about -6 dB.
      EXPECT_GT(end.acEnergy, 0.25 * start.acEnergy) << "the frozen tail lost more than 6 dB in 29 s";
      EXPECT_LT(std::fabs(end.mean), 0.01) << "the frozen tail drifted into an offset";
    }
    else
      EXPECT_LT(end.acEnergy, 1e-4 * start.acEnergy);
  }
}

class ReverbUnaffected : public testing::TestWithParam<int>
{
};

// Freeze and shimmer belong to the Stormy character; in the others they change nothing, not even by starting a
// parameter glide.
TEST_P(ReverbUnaffected, FreezeAndShimmerChangeNothing)
{
  FlushDenormals flush;
  // Both sections get the same settings and input, and only one has its controls moved, so any
  // difference in output comes from those writes.
  ReverbSection plain, toggled;
  SectionSettings s;
  s.mode = GetParam();
  Configure(plain, s);
  Configure(toggled, s);
  Noise noise(5);
  for (int i = 0; i < int(kRate); ++i)
  {
    // Freeze goes on and shimmer goes up while noise is still arriving, which ends at sample
    // 10000; freeze is released later, in the tail. Shimmer stays at 1 to the end.
    if (i == 3000)
      toggled.SetFreeze(1.0);
    if (i == 9000)
      toggled.SetShimmer(1.0);
    if (i == 20000)
      toggled.SetFreeze(0.0);
    const float x = i < 10000 ? noise.Next() : 0.0f;
    // Process overwrites its arguments with the output, so each section needs its own copy of the
    // input. The two channels get opposite signs.
    float l1 = x, r1 = -x, l2 = x, r2 = -x;
    plain.Process(l1, r1);
    toggled.Process(l2, r2);
    // The comparison is exact because even a slight parameter glide would show up as a small
    // difference that a tolerance could hide.
    ASSERT_EQ(l1, l2) << i;
    ASSERT_EQ(r1, r2) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReverbUnaffected, testing::Values(ReverbSection::kMisty, ReverbSection::kCloudy),
                         ModeParamName);

// The shimmer's dead zone around the middle leaves the Stormy output untouched; the ends change it.
TEST(ReverbShimmer, DeadZoneLeavesStormyUntouched)
{
  FlushDenormals flush;
  // Everything but shimmer is fixed, including the noise seed, so two renders can be compared
  // sample for sample. 4000 samples of noise are followed by 16000 of tail.
  auto render = [](double shimmer)
  {
    ReverbSection section;
    SectionSettings s;
    s.shimmer = shimmer;
    Configure(section, s);
    Noise noise(11);
    std::vector<float> out;
    for (int i = 0; i < 20000; ++i)
    {
      float l = i < 4000 ? noise.Next() : 0.0f, r = l;
      section.Process(l, r);
      out.push_back(l);
    }
    return out;
  };
  const std::vector<float> centre = render(0.5);
  EXPECT_EQ(render(0.46), centre);
  EXPECT_EQ(render(0.54), centre);
  // These two checks show that shimmer does reach the output; without them the equalities above
  // would also hold for a control that did nothing.
  EXPECT_NE(render(0.0), centre);
  EXPECT_NE(render(1.0), centre);
}

// The parameter is the number of samples between two mode writes.
class ReverbModeSwitch : public testing::TestWithParam<int>
{
};

// Switching characters at any rhythm under full-scale input never yields a non-finite or runaway sample, and the
// Misty core always opens with 127 samples of silence.
TEST_P(ReverbModeSwitch, SwitchingKeepsTheOutputFiniteAndStartsMistyFromSilence)
{
  FlushDenormals flush;
  const int interval = GetParam();
  ReverbSection section;
  SectionSettings s;
  s.size = 1.0;
  s.shimmer = 1.0;
  Configure(section, s);
  // Read as a ring, these six steps contain each change from one character to a different one
  // exactly once, with the last pair being Stormy back to Misty.
  const int order[] = {ReverbSection::kMisty,  ReverbSection::kCloudy, ReverbSection::kMisty,
                       ReverbSection::kStormy, ReverbSection::kCloudy, ReverbSection::kStormy};
  Noise noise(9);
  // Counts the samples since Misty was entered; -1 means that no silence is expected at present.
  int sinceMisty = -1;
  // The length grows with the interval but stays between one and four seconds: an interval of 1
  // asks for just 1200 frames and is raised, while 4999 asks for 5998800 and is cut.
  const int frames = std::clamp(interval * 1200, int(kRate), 4 * int(kRate));
  for (int i = 0; i < frames; ++i)
  {
    if (i % interval == 0)
    {
      const int next = order[(i / interval) % 6];
      // CurrentMode has to be read before SetMode, so that the count starts on a real change into
      // Misty. Any other step sets -1 and drops a count still running from a short interval.
      sinceMisty = next == ReverbSection::kMisty && section.CurrentMode() != next ? 0 : -1;
      section.SetMode(next);
    }
    float l = noise.Next(), r = noise.Next();
    section.Process(l, r);
    ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "sample " << i;
    // 16 is about 24 dB above full scale, which leaves room for resonant build-up but catches a
    // loop that grows without limit.
    ASSERT_LT(std::max(std::fabs(l), std::fabs(r)), 16.0f) << "sample " << i;
    // At intervals of 1 and 37 the mode moves on before the silence is over, so just the first 1
    // or 37 samples are checked; from 128 upwards all 127 are.
    if (sinceMisty >= 0 && sinceMisty < 127)
    {
      ASSERT_EQ(l, 0.0f) << "sample " << sinceMisty << " after switching to Misty";
      ASSERT_EQ(r, 0.0f);
      ++sinceMisty;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Intervals, ReverbModeSwitch, testing::Values(1, 37, 128, 1000, 4999));

struct FaultCase
{
  int mode;
  float bad;
};

// Each case feeds one bad sample to the left input of a section that is already ringing.
class ReverbNonFinite : public testing::TestWithParam<FaultCase>
{
};

// A non-finite input sample counts as silence: the tail goes on as if the sample had been 0, so its energy over the
// next second matches the same render without the bad sample. An overflowing input may drive the core's own state
// non-finite; then the core starts again clean, the output stays finite and the reverb works afterwards.
TEST_P(ReverbNonFinite, BadInputKeepsTheTailOrResetsOnlyABrokenCore)
{
  FlushDenormals flush;
  const FaultCase c = GetParam();
  SectionSettings s;
  s.mode = c.mode;
  s.size = 1.0;
  s.shimmer = 1.0;
  // A negative tone puts the low-pass in the path, so its filter state is exposed to the bad
  // sample along with the core.
  s.tone = -50.0;
  ReverbSection bad, clean;
  Configure(bad, s);
  Configure(clean, s);
  Noise noise(13);
  // Identical noise brings both sections to the same state, so any later difference stems from the
  // one bad sample.
  for (int i = 0; i < 6000; ++i)
  {
    const float nl = noise.Next(), nr = noise.Next();
    float l = nl, r = nr;
    bad.Process(l, r);
    float cl = nl, cr = nr;
    clean.Process(cl, cr);
  }

  // The right channel carries an ordinary value, so the exact checks below also show that a bad
  // left sample does not discard the right one.
  float l = c.bad, r = 0.25f;
  bad.Process(l, r);
  ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
  float cl = 0.0f, cr = 0.25f;
  clean.Process(cl, cr);
  // 3e38 is still a finite float, so it is not treated as silence. For those cases the comparison
  // with the clean section is skipped and just finite output and recovery are checked.
  const bool nonFinite = !std::isfinite(c.bad);
  if (nonFinite)
  {
    EXPECT_EQ(l, cl);
    EXPECT_EQ(r, cr);
  }
  double badTail = 0.0, cleanTail = 0.0;
  for (int i = 0; i < int(kRate); ++i)
  {
    float zl = 0.0f, zr = 0.0f;
    bad.Process(zl, zr);
    ASSERT_TRUE(std::isfinite(zl) && std::isfinite(zr)) << "sample " << i;
    badTail += double(zl) * double(zl) + double(zr) * double(zr);
    float ql = 0.0f, qr = 0.0f;
    clean.Process(ql, qr);
    cleanTail += double(ql) * double(ql) + double(qr) * double(qr);
  }
  if (nonFinite)
  {
    // Keeps the ratio below from dividing by an almost silent reference.
    ASSERT_GT(cleanTail, 1e-6);
    EXPECT_NEAR(badTail / cleanTail, 1.0, 0.03) << "a non-finite input sample cut the tail";
  }
  // New noise after the second of silence shows that the section still responds; finite output
  // alone would also be met by one stuck at zero.
  double energy = 0.0;
  for (int i = 0; i < 6000; ++i)
  {
    float nl = noise.Next(), nr = noise.Next();
    bad.Process(nl, nr);
    ASSERT_TRUE(std::isfinite(nl) && std::isfinite(nr));
    energy += double(nl) * double(nl);
  }
  EXPECT_GT(energy, 1e-3) << "the reverb stayed dead";
}

std::vector<FaultCase> FaultCases()
{
  std::vector<FaultCase> cases;
  // Three modes and five values give 15 cases. The huge values lie just under the largest float,
  // about 3.4e38, so further gain or summing inside the core can overflow.
  for (int mode : {ReverbSection::kMisty, ReverbSection::kCloudy, ReverbSection::kStormy})
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 3e38f, -3e38f})
      cases.push_back({mode, bad});
  return cases;
}

std::string FaultName(const testing::TestParamInfo<FaultCase>& info)
{
  const float bad = info.param.bad;
  // NaN has to be tested first: it is not infinite and compares false with 0, so it would
  // otherwise end up as MinusHuge. A full name reads, for example, Cloudy_MinusInf.
  const char* value = std::isnan(bad)   ? "NaN"
                      : std::isinf(bad) ? (bad > 0 ? "PlusInf" : "MinusInf")
                                        : (bad > 0 ? "PlusHuge" : "MinusHuge");
  return std::string(ModeName(info.param.mode)) + "_" + value;
}

INSTANTIATE_TEST_SUITE_P(ModesAndValues, ReverbNonFinite, testing::ValuesIn(FaultCases()), FaultName);

// Parameter writes that are not numbers are ignored rather than poisoning the core.
TEST(ReverbNonFiniteParameters, AreIgnored)
{
  FlushDenormals flush;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (int mode : {ReverbSection::kMisty, ReverbSection::kCloudy, ReverbSection::kStormy})
  {
    ReverbSection section;
    SectionSettings s;
    s.mode = mode;
    Configure(section, s);
    // The writes come after Configure, so the section already holds valid settings that must
    // survive. The mode check after the render confirms this for SetMode directly.
    for (double bad : {nan, inf, -inf})
    {
      section.SetSize(bad);
      section.SetDamping(bad);
      section.SetWidth(bad);
      section.SetTone(bad);
      section.SetShimmer(bad);
      section.SetFreeze(bad);
      section.SetModulation(bad);
      section.SetMode(bad);
    }
    Noise noise(17);
    double energy = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
      float l = noise.Next(), r = noise.Next();
      section.Process(l, r);
      ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << ModeName(mode);
      energy += double(l) * double(l);
    }
    EXPECT_EQ(section.CurrentMode(), mode);
    // Non-finite input or state can end as silence, so finite output is not enough; the sum proves
    // that the section still sounds.
    EXPECT_GT(energy, 1e-3) << ModeName(mode);
  }
}

// Pairs the rate handed to Prepare with the one SampleRate must then report.
struct RateCase
{
  float requested;
  float used;
};

class ReverbSampleRate : public testing::TestWithParam<RateCase>
{
};

// Rates that are not audio rates fall back or clamp; every character then runs, finite, in bounded time.
TEST_P(ReverbSampleRate, HostileRatesStillGiveFiniteOutput)
{
  FlushDenormals flush;
  const RateCase c = GetParam();
  for (int mode : {ReverbSection::kMisty, ReverbSection::kCloudy, ReverbSection::kStormy})
  {
    ReverbSection section;
    SectionSettings s;
    s.mode = mode;
    s.size = 1.0;
    s.tone = 100.0;
    Configure(section, s, c.requested);
    EXPECT_EQ(section.SampleRate(), c.used);
    Noise noise(19);
    for (int i = 0; i < 20000; ++i)
    {
      float l = noise.Next(), r = noise.Next();
      section.Process(l, r);
      ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << ModeName(mode) << " sample " << i;
    }
  }
}

std::string RateName(const testing::TestParamInfo<RateCase>& info)
{
  const float rate = info.param.requested;
  // NaN and infinity must be handled before the cast below, because converting them to an integer
  // is undefined. The sign becomes a word since a minus is not allowed in a test name: -44100
  // gives Minus44100.
  if (std::isnan(rate))
    return "NaN";
  if (std::isinf(rate))
    return "Infinite";
  return (rate < 0 ? "Minus" : "") + std::to_string(static_cast<long long>(std::fabs(rate)));
}

// Zero, negative, NaN and infinite requests expect the default rate; finite positive ones outside
// the range expect the nearest limit; 44100 and 192000 expect to be kept.
INSTANTIATE_TEST_SUITE_P(
  Rates, ReverbSampleRate,
  testing::Values(RateCase{0.0f, ReverbSection::kDefaultSampleRate},
                  RateCase{std::numeric_limits<float>::quiet_NaN(), ReverbSection::kDefaultSampleRate},
                  RateCase{-44100.0f, ReverbSection::kDefaultSampleRate},
                  RateCase{std::numeric_limits<float>::infinity(), ReverbSection::kDefaultSampleRate},
                  RateCase{1.0f, ReverbSection::kMinSampleRate}, RateCase{1e12f, ReverbSection::kMaxSampleRate},
                  RateCase{44100.0f, 44100.0f}, RateCase{192000.0f, 192000.0f}),
  RateName);

// The tone stage is a one-pole filter on the core's output: a low-pass from 20 kHz down to about 815 Hz for negative
// tone, a high-pass from 20 Hz up to 2 kHz for positive tone, nothing within 1 % of the centre.
TEST(ReverbTone, OnePoleAfterTheCore)
{
  FlushDenormals flush;
  // Only tone changes between renders, so the render at tone 0 is the core's bare output and
  // serves as input to the reference filter below.
  auto render = [](double tone)
  {
    ReverbSection section;
    SectionSettings s;
    s.mode = ReverbSection::kCloudy;
    s.tone = tone;
    Configure(section, s);
    Noise noise(53);
    std::vector<float> out;
    for (int i = 0; i < 12000; ++i)
    {
      float l = i < 3000 ? noise.Next() : 0.0f, r = l;
      section.Process(l, r);
      out.push_back(l);
    }
    return out;
  };
  const std::vector<float> plain = render(0.0);
  for (double tone : {-100.0, -40.0, 0.5, -0.9, 30.0, 100.0})
  {
    const double t = tone / 100.0;
    // Tones of 0.5 and -0.9 become 0.005 and 0.009 in magnitude, inside the dead zone, and so must
    // match the plain render.
    const bool off = std::fabs(t) < 0.01;
    // Tone -100 gives 20000 · exp(-3.2), about 815 Hz, and -40 about 5561 Hz; tone 30 gives 614 Hz
    // and 100 gives 2000 Hz.
    const double f = t < 0 ? 20000.0 * std::exp(-3.2 * std::fabs(t)) : 1980.0 * t + 20.0;
    // The coefficient is 2π · f / rate. The upper clamp keeps it below 1, so the filter state
    // moves towards its input without overshooting it.
    const double k = off ? 0.0 : std::clamp(f * 6.2832 / static_cast<double>(kRate), 1e-4, 0.99);
    const std::vector<float> toned = render(tone);
    double state = 0.0, worst = 0.0;
    for (size_t i = 0; i < plain.size(); ++i)
    {
      // The state is updated before it is used, so the low-pass output includes the current
      // sample. The high-pass is what remains after subtracting that same state from the input.
      state += (static_cast<double>(plain[i]) - state) * k;
      const double expected = off     ? static_cast<double>(plain[i])
                              : t < 0 ? state
                                      : static_cast<double>(plain[i]) - state;
      worst = std::max(worst, std::fabs(static_cast<double>(toned[i]) - expected));
    }
    EXPECT_LT(worst, 1e-5) << "tone " << tone;
  }
}

// Prepare is never called here, so the section has no rate to work with and must hand the dry
// input back, replacing just the channel that is not finite.
TEST(ReverbUnprepared, PassesTheSignalThrough)
{
  ReverbSection section;
  float l = 0.3f, r = -0.7f;
  section.Process(l, r);
  EXPECT_EQ(l, 0.3f);
  EXPECT_EQ(r, -0.7f);
  float nl = std::numeric_limits<float>::quiet_NaN(), nr = 0.5f;
  section.Process(nl, nr);
  EXPECT_EQ(nl, 0.0f) << "non-finite input never leaves the section";
  EXPECT_EQ(nr, 0.5f) << "the good channel passes on";
}

// Input for long renders: full-scale noise bursts with silent stretches between them.
std::vector<float> RenderSection(ReverbSection& section, int frames, uint32_t seed)
{
  Noise noise(seed);
  // Left and right are interleaved, so the vector holds two floats per frame.
  std::vector<float> out(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i)
  {
    // Two stretches of 7000 frames sound and the third is silent: frames 0 to 13999 carry noise,
    // 14000 to 20999 do not, and 21000 starts again. No noise is drawn during silence, so the
    // sequence resumes where it stopped.
    const bool on = (i / 7000) % 3 != 2;
    float l = on ? noise.Next() : 0.0f, r = on ? noise.Next() : 0.0f;
    section.Process(l, r);
    out[2 * i] = l;
    out[2 * i + 1] = r;
  }
  return out;
}

// A large size with little damping gives a long tail, and shimmer at 0.9 lies well outside the
// dead zone, so much state is carried from sample to sample.
SectionSettings Busy(int mode)
{
  SectionSettings s;
  s.mode = mode;
  s.size = 0.8;
  s.damping = 0.2;
  s.shimmer = 0.9;
  return s;
}

class ReverbLongRender : public testing::TestWithParam<int>
{
};

// Ten minutes at the largest size with shimmer up and freeze toggling every 30 s: never a non-finite or runaway
// sample. Input and checks run in large blocks; the section itself runs sample by sample as in the plug-in.
TEST_P(ReverbLongRender, TenMinutesAtMaximumSizeStayFinite)
{
  FlushDenormals flush;
  ReverbSection section;
  SectionSettings s;
  s.mode = GetParam();
  s.size = 1.0;
  s.damping = 0.0;
  s.shimmer = 1.0;
  Configure(section, s);
  constexpr int kBlock = 1 << 16;
  const long total = long(kRate) * 600;
  const long freezePeriod = long(kRate) * 30;
  std::vector<float> left(kBlock), right(kBlock);
  Noise noise(23);
  float peak = 0.0f;
  for (long done = 0; done < total; done += kBlock)
  {
    // The last block is shorter when the total is not a multiple of 65536.
    const int n = int(std::min<long>(kBlock, total - done));
    for (int i = 0; i < n; ++i)
    {
      const long t = done + i;
      // Noise sounds in the first three seconds of each 20. The burst at 40 s falls in a frozen
      // span and the one at 20 s in an unfrozen one, so input meets both states.
      const bool loud = (t / long(kRate)) % 20 < 3;
      left[i] = loud ? noise.Next() : 0.0f;
      right[i] = loud ? noise.Next() : 0.0f;
      // Even spans run free and odd ones frozen: the writes are 0 at the start, 1 at 30 s and 0 at
      // 60 s.
      if (t % freezePeriod == 0)
        section.SetFreeze((t / freezePeriod) % 2 == 1 ? 1.0 : 0.0);
      section.Process(left[i], right[i]);
    }
    for (int i = 0; i < n; ++i)
    {
      // Checked before the peak is updated, because a NaN could be lost in the comparisons of
      // std::max.
      ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "at sample " << done + i;
      peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
  }
  EXPECT_LT(peak, 16.0f);
  EXPECT_GT(peak, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReverbLongRender,
                         testing::Values(ReverbSection::kMisty, ReverbSection::kCloudy, ReverbSection::kStormy),
                         ModeParamName);

// Each section owns its random state: one built after another has run still renders the same, mode switches
// (which draw new wander targets) included.
TEST(ReverbInstances, RenderIdenticallyWhateverRanBefore)
{
  FlushDenormals flush;
  auto run = []
  {
    ReverbSection section;
    Configure(section, Busy(ReverbSection::kStormy));
    std::vector<float> a = RenderSection(section, 30000, 29);
    section.SetMode(ReverbSection::kCloudy);
    // The output is dropped; these 500 frames are there so that the section really runs as Cloudy
    // before it is switched back.
    RenderSection(section, 500, 31);
    section.SetMode(ReverbSection::kStormy);
    std::vector<float> b = RenderSection(section, 30000, 37);
    // Both halves are compared, so a difference that appears only after the mode switches is found
    // too.
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<float> first = run();
  const std::vector<float> second = run();
  ASSERT_EQ(first.size(), second.size());
  EXPECT_TRUE(first == second) << "a later instance rendered differently";
}

TEST(ReverbInstances, ConcurrentInstancesOnTwoThreadsMatchTheSerialRender)
{
  FlushDenormals flush;
  std::vector<float> reference[3];
  for (int mode = 0; mode < 3; ++mode)
  {
    ReverbSection section;
    Configure(section, Busy(mode));
    reference[mode] = RenderSection(section, 40000, 41);
  }
  std::vector<float> results[2][3];
  // Each worker builds its own sections and writes to its own row of results, so the threads share
  // no data that would need a lock.
  auto worker = [&results](int slot)
  {
    // The flush bits belong to a control register that each thread has for itself. The worker sets
    // them so that its arithmetic follows the same rules as the reference render.
    FlushDenormals threadFlush;
    for (int mode = 0; mode < 3; ++mode)
    {
      ReverbSection section;
      Configure(section, Busy(mode));
      results[slot][mode] = RenderSection(section, 40000, 41);
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  // Both threads must have finished before their results are read.
  a.join();
  b.join();
  for (int slot = 0; slot < 2; ++slot)
    for (int mode = 0; mode < 3; ++mode)
      EXPECT_TRUE(results[slot][mode] == reference[mode]) << "thread " << slot << ", " << ModeName(mode);
}

// Parameter changes arrive on another thread while the audio thread renders.
TEST(ReverbParameters, ConcurrentWritesWhileRendering)
{
  FlushDenormals flush;
  ReverbSection section;
  Configure(section, Busy(ReverbSection::kMisty));
  std::atomic<bool> done{false};
  std::thread writer(
    [&section, &done]
    {
      // The writer has its own generator, because Noise keeps unsynchronised state.
      Noise noise(43);
      int n = 0;
      while (!done.load())
      {
        // Maps the noise from -1..1 to 0..1. The top value stays just below 1, so the mode written
        // as 3 · v stays below 3 and often has a fraction; tone covers -100 to 100, with v = 0.25
        // giving -50.
        const double v = 0.5 + 0.5 * static_cast<double>(noise.Next());
        switch (n++ % 8)
        {
          case 0: section.SetSize(v); break;
          case 1: section.SetDamping(v); break;
          case 2: section.SetWidth(v); break;
          case 3: section.SetTone(200.0 * v - 100.0); break;
          case 4: section.SetShimmer(v); break;
          case 5: section.SetFreeze(v); break;
          case 6: section.SetModulation(v); break;
          default: section.SetMode(3.0 * v); break;
        }
        std::this_thread::yield();
      }
    });
  Noise noise(47);
  // A failure is remembered rather than asserted inside the loop: returning early would destroy a
  // thread that has not been joined, which ends the program.
  bool finite = true;
  for (int i = 0; i < int(kRate) * 2 && finite; ++i)
  {
    float l = noise.Next(), r = noise.Next();
    section.Process(l, r);
    finite = std::isfinite(l) && std::isfinite(r);
  }
  // The writer loops until it sees this flag, so it must be set before join or the test would wait
  // forever.
  done.store(true);
  writer.join();
  EXPECT_TRUE(finite);
}
}  // namespace
