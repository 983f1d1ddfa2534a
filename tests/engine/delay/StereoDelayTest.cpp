// The stereo delay: routings, time changes, infinite loop, synced times and long-run safety.
#include "engine/delay/StereoDelay.h"
#include "engine/delay/DelaySyncDivisions.h"
#include "tests/engine/EngineRate.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Frame = StereoDelay::Frame;

struct Rendered
{
  std::vector<double> left;
  std::vector<double> right;
};

std::unique_ptr<StereoDelay> MakeDelay(int mode, double leftMs, double rightMs, double feedback)
{
  auto delay = std::make_unique<StereoDelay>();
  delay->Prepare(kRateDouble, 3.0);
  delay->SetMode(mode);
  delay->SetFeedback(feedback);
  delay->SetDelayTimesMs(leftMs, rightMs);
  delay->Reset();
  return delay;
}

// Renders `frames` samples; `input(n)` gives the stereo input of sample n.
template <typename Input> Rendered Render(StereoDelay& delay, int frames, Input input)
{
  Rendered out{std::vector<double>(frames), std::vector<double>(frames)};
  for (int n = 0; n < frames; ++n)
  {
    const Frame in = input(n);
    const Frame y = delay.Process(in.left, in.right);
    out.left[n] = y.left;
    out.right[n] = y.right;
  }
  return out;
}

// Below the drive's threshold the input stage is a plain tanh.
double Driven(double x) { return std::tanh(x); }

// Echoes of an impulse: at first, first + period, ... with the gain multiplied by the feedback at each repeat.
struct Echoes
{
  int first;
  int period;
};

struct RoutingCase
{
  const char* name;
  int mode;
  // What each output echoes: the driven left input, the right input or their mean.
  enum Source
  {
    kLeft,
    kRight,
    kMean,
  };
  Source leftSource, rightSource;
  Echoes leftEchoes, rightEchoes;
};

// Times 2 ms (96 samples) and 3 ms (144 samples), feedback 0.5, impulses 0.1 left and 0.2 right at sample 0.
const RoutingCase kRoutingCases[] = {
  {"Dual", StereoDelay::kDual, RoutingCase::kLeft, RoutingCase::kRight, {96, 96}, {144, 144}},
  // The left line takes the mean of both inputs; the right line repeats the left tap, and the feedback returns
  // from the right tap into the left line.
  {"PingPong", StereoDelay::kPingPong, RoutingCase::kMean, RoutingCase::kMean, {96, 240}, {240, 240}},
  // Only the left input feeds the single line; the right impulse is never heard.
  {"Single", StereoDelay::kSingle, RoutingCase::kLeft, RoutingCase::kLeft, {96, 96}, {96, 96}},
  // Two lines in series per channel: every echo comes after left time + right time.
  {"Cascade", StereoDelay::kCascade, RoutingCase::kLeft, RoutingCase::kRight, {240, 240}, {240, 240}},
};

class StereoDelayRouting : public testing::TestWithParam<RoutingCase>
{
};

TEST_P(StereoDelayRouting, ImpulseResponseHasTapsAtTheRoutedTimes)
{
  const RoutingCase& c = GetParam();
  const auto delay = MakeDelay(c.mode, 2.0, 3.0, 0.5);
  constexpr int kFrames = 760;
  const Rendered out = Render(*delay, kFrames, [](int n) { return n == 0 ? Frame{0.1, 0.2} : Frame{0.0, 0.0}; });

  const double l = Driven(0.1);
  const double r = Driven(0.2);
  auto source = [&](RoutingCase::Source s) {
    return s == RoutingCase::kLeft ? l : s == RoutingCase::kRight ? r : (l + r) * 0.5;
  };
  auto check = [&](const std::vector<double>& y, Echoes echoes, double unit, const char* side)
  {
    std::vector<double> expected(kFrames, 0.0);
    double gain = unit;
    for (int at = echoes.first; at < kFrames; at += echoes.period, gain *= 0.5)
      expected[at] = gain;
    for (int n = 0; n < kFrames; ++n)
      ASSERT_NEAR(y[n], expected[n], 1e-12) << side << " sample " << n;
  };
  check(out.left, c.leftEchoes, source(c.leftSource), "left");
  check(out.right, c.rightEchoes, source(c.rightSource), "right");
}

INSTANTIATE_TEST_SUITE_P(Routings, StereoDelayRouting, testing::ValuesIn(kRoutingCases),
                         [](const testing::TestParamInfo<RoutingCase>& test) { return test.param.name; });

// A slow ramp makes the read distance visible: the line holds tanh(kSlope * n), so a tap at distance d reads
// tanh(kSlope * (n - d)). Feedback 0 keeps the line's content to that ramp alone.
constexpr double kSlope = 2e-6;
double RampAt(double n) { return Driven(kSlope * n); }
Frame RampInput(int n) { return {kSlope * n, 0.0}; }

struct TimeChangeCase
{
  const char* name;
  int timeMode;
  double toMs;
  bool crossfades;
};

class StereoDelayTimeChange : public testing::TestWithParam<TimeChangeCase>
{
};

// From 100 ms (4800 samples) at sample kChangeAt to the case's time.
TEST_P(StereoDelayTimeChange, TapeGlidesThroughIntermediateTimesWhileFadeMixesTwoFixedTaps)
{
  const TimeChangeCase& c = GetParam();
  constexpr int kChangeAt = 9600;
  constexpr int kFrames = kChangeAt + 9600;
  const auto delay = MakeDelay(StereoDelay::kSingle, 100.0, 100.0, 0.0);
  delay->SetTimeChangeMode(c.timeMode);
  const double from = 4800.0;
  const double to = c.toMs * kRateDouble / 1000.0;

  double tapeDistance = from;
  const double tapeCoefficient = std::exp(-1.0 / (kRateDouble * 0.05));
  double maxError = 0.0;
  double distanceAt50ms = 0.0;
  for (int n = 0; n < kFrames; ++n)
  {
    if (n == kChangeAt)
      delay->SetDelayTimesMs(c.toMs, c.toMs);
    const double y = delay->Process(RampInput(n).left, 0.0).left;
    double expected = RampAt(n - from);
    if (n >= kChangeAt)
    {
      if (c.timeMode == DelayTime::kTape)
      {
        tapeDistance = (1.0 - tapeCoefficient) * to + tapeCoefficient * tapeDistance;
        expected = RampAt(n - tapeDistance);
      }
      else if (c.crossfades && n - kChangeAt + 1 < 480)
      {
        const double p = (n - kChangeAt + 1) / 480.0;
        const double angle = p * std::numbers::pi / 2;
        expected = std::sin(angle) * RampAt(n - to) + std::cos(angle) * RampAt(n - from);
      }
      else
        expected = RampAt(n - to);
    }
    if (n == kChangeAt + 2400)
      distanceAt50ms = n - std::atanh(y) / kSlope;
    if (n >= 4800)
      maxError = std::max(maxError, std::abs(y - expected));
  }
  EXPECT_LT(maxError, 1e-9);
  if (c.timeMode == DelayTime::kTape)
  {
    // One time constant after the change the read sits between the two times: the pitch bends on the way.
    EXPECT_NEAR(distanceAt50ms, to + (from - to) / std::numbers::e, 1.0);
  }
  else
  {
    EXPECT_NEAR(distanceAt50ms, to, 1e-3);
  }
}

// 1 ms is 48 samples: a change of exactly 1 ms or less switches at once, a larger one crossfades over 10 ms.
const TimeChangeCase kTimeChangeCases[] = {
  {"TapeLonger", DelayTime::kTape, 150.0, false},     {"TapeShorter", DelayTime::kTape, 60.0, false},
  {"FadeLonger", DelayTime::kFade, 150.0, true},      {"FadeShorter", DelayTime::kFade, 60.0, true},
  {"FadeJustOver1ms", DelayTime::kFade, 102.0, true}, {"FadeExactly1ms", DelayTime::kFade, 101.0, false},
  {"FadeHalfMs", DelayTime::kFade, 100.5, false},
};

INSTANTIATE_TEST_SUITE_P(Modes, StereoDelayTimeChange, testing::ValuesIn(kTimeChangeCases),
                         [](const testing::TestParamInfo<TimeChangeCase>& test) { return test.param.name; });

// The largest step between neighbouring output samples of the ramp: a jump of the read position shows as a step
// of kSlope times the jump, a crossfade or glide as a small slope.
double LargestStep(const std::vector<double>& y, int from)
{
  double step = 0.0;
  for (size_t n = from + 1; n < y.size(); ++n)
    step = std::max(step, std::abs(y[n] - y[n - 1]));
  return step;
}

TEST(StereoDelayTimeChange, FadeNeverJumpsWhenTheTimeMovesDuringAFadeOrAfterATapeGlide)
{
  // A knob turned during a fade: the new target is reached by a second crossfade after the first.
  {
    const auto delay = MakeDelay(StereoDelay::kSingle, 100.0, 100.0, 0.0);
    delay->SetTimeChangeMode(DelayTime::kFade);
    const Rendered out = Render(*delay, 12000,
                                [&](int n)
                                {
                                  if (n == 6000)
                                    delay->SetDelayTimesMs(150.0, 150.0);
                                  if (n == 6200)
                                    delay->SetDelayTimesMs(200.0, 200.0);
                                  return RampInput(n);
                                });
    EXPECT_LT(LargestStep(out.left, 5000), 1e-4);
    EXPECT_NEAR(out.left.back(), RampAt(11999 - 9600.0), 1e-9);
  }
  // Tape to Fade in the middle of a glide.
  {
    const auto delay = MakeDelay(StereoDelay::kSingle, 100.0, 100.0, 0.0);
    const Rendered out = Render(*delay, 12000,
                                [&](int n)
                                {
                                  if (n == 6000)
                                    delay->SetDelayTimesMs(200.0, 200.0);
                                  if (n == 6500)
                                    delay->SetTimeChangeMode(DelayTime::kFade);
                                  return RampInput(n);
                                });
    EXPECT_LT(LargestStep(out.left, 5000), 1e-4);
    EXPECT_NEAR(out.left.back(), RampAt(11999 - 9600.0), 1e-9);
  }
  // Fade to Tape in the middle of a crossfade: the fade finishes and later changes glide as Tape does.
  {
    const auto delay = MakeDelay(StereoDelay::kSingle, 100.0, 100.0, 0.0);
    delay->SetTimeChangeMode(DelayTime::kFade);
    const Rendered out = Render(*delay, 48000,
                                [&](int n)
                                {
                                  if (n == 6000)
                                    delay->SetDelayTimesMs(150.0, 150.0);
                                  if (n == 6100)
                                    delay->SetTimeChangeMode(DelayTime::kTape);
                                  if (n == 7000)
                                    delay->SetDelayTimesMs(120.0, 120.0);
                                  return RampInput(n);
                                });
    EXPECT_LT(LargestStep(out.left, 5000), 1e-4);
    EXPECT_FALSE(delay->TimeL().Fading());
    EXPECT_NEAR(delay->TimeL().Current(), 5760.0, 1e-3);
  }
}

TEST(StereoDelayInfiniteLoop, HoldsItsContentAndKeepsNewInputOut)
{
  // Feedback 0.5 would halve every echo; in the loop the first echo repeats unchanged while loud noise plays.
  const auto delay = MakeDelay(StereoDelay::kDual, 10.0, 10.0, 0.5);
  uint32_t seed = 12345;
  const Rendered out = Render(*delay, 480 * 40,
                              [&](int n)
                              {
                                if (n == 100)
                                  delay->SetInfiniteLoop(true);
                                if (n == 0)
                                  return Frame{0.1, 0.2};
                                if (n < 300)
                                  return Frame{0.0, 0.0};
                                seed = seed * 1664525u + 1013904223u;
                                const double noise = static_cast<double>(seed) / 2147483648.0 - 1.0;
                                return Frame{noise, -noise};
                              });
  for (int n = 0; n < 480 * 40; ++n)
  {
    const bool echo = n >= 480 && n % 480 == 0;
    ASSERT_NEAR(out.left[n], echo ? Driven(0.1) : 0.0, 1e-12) << n;
    ASSERT_NEAR(out.right[n], echo ? Driven(0.2) : 0.0, 1e-12) << n;
  }

  // Out of the loop the feedback applies again and the held echo decays.
  delay->SetInfiniteLoop(false);
  Render(*delay, 480 * 20, [](int) { return Frame{0.0, 0.0}; });
  const Rendered later = Render(*delay, 480, [](int) { return Frame{0.0, 0.0}; });
  for (double y : later.left)
    EXPECT_LT(std::abs(y), Driven(0.1) * 1e-4);
}

TEST(StereoDelayInfiniteLoop, SwitchingBackMidRampContinuesFromTheAmountReached)
{
  // Feedback 0 and a line full of tanh(0.1) while tanh(0.3) comes in: what is written is
  // tanh(0.3) (1 - e) + tanh(0.1) e, so the echo 10 ms later shows the loop amount e sample by sample.
  const auto delay = MakeDelay(StereoDelay::kSingle, 10.0, 10.0, 0.0);
  const Rendered out = Render(*delay, 1440,
                              [&](int n)
                              {
                                if (n == 600)
                                  delay->SetInfiniteLoop(true);
                                if (n == 660)
                                  delay->SetInfiniteLoop(false);
                                return Frame{n < 480 ? 0.1 : 0.3, 0.0};
                              });
  double largestStep = 0.0;
  double peak = 0.0;
  double previous = 0.0;
  for (int n = 480; n < 960; ++n)
  {
    const double e = (out.left[n + 480] - Driven(0.3)) / (Driven(0.1) - Driven(0.3));
    largestStep = std::max(largestStep, std::abs(e - previous));
    peak = std::max(peak, e);
    previous = e;
  }
  // The ramp takes 5 ms (240 samples) and turns round after 60 of them, a quarter of the way in.
  EXPECT_NEAR(peak, 0.25, 1e-9);
  EXPECT_LT(largestStep, 1.0 / 240.0 + 1e-9);
  EXPECT_NEAR(previous, 0.0, 1e-12);
}

class StereoDelaySync : public testing::TestWithParam<float>
{
};

TEST_P(StereoDelaySync, EachDivisionOfTheKnobGivesItsBeatsAtTheTempo)
{
  const float tempo = GetParam();
  for (int i = 0; i < kDelaySyncDivisionCount; ++i)
  {
    // The centre of each division's share of the knob, and points just inside its edges.
    const float centre = 5.0f + 2725.0f * static_cast<float>(i) / 15.0f;
    const float expected = 60000.0f / tempo * kDelaySyncDivisions[i].beats;
    for (float knob : {centre, centre - 2725.0f / 31.0f, centre + 2725.0f / 31.0f})
    {
      if (knob < 5.0f || knob > 2730.0f)
        continue;
      EXPECT_EQ(StereoDelay::SyncDivisionForKnob(knob), i) << knob;
      EXPECT_FLOAT_EQ(StereoDelay::SyncedTimeMs(knob, tempo), expected) << knob;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tempi, StereoDelaySync, testing::Values(20.0f, 90.0f, 120.0f, 300.0f),
                         [](const testing::TestParamInfo<float>& test)
                         { return "Bpm" + std::to_string(static_cast<int>(test.param)); });

TEST(StereoDelaySync, KnobEdgesRoundHalvesUpAndBadValuesHaveAFixedMeaning)
{
  EXPECT_EQ(StereoDelay::SyncDivisionForKnob(1367.5f), 8);
  EXPECT_FLOAT_EQ(StereoDelay::SyncedTimeMs(5.0f, 120.0f), 31.25f);
  EXPECT_FLOAT_EQ(StereoDelay::SyncedTimeMs(2730.0f, 120.0f), 8000.0f);
  EXPECT_EQ(StereoDelay::SyncDivisionForKnob(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(StereoDelay::SyncDivisionForKnob(std::numeric_limits<float>::infinity()), 15);
  EXPECT_EQ(StereoDelay::SyncDivisionForKnob(-1e30f), 0);
  EXPECT_FLOAT_EQ(StereoDelay::SyncedTimeMs(2730.0f, std::numeric_limits<float>::quiet_NaN()), 8000.0f);
  EXPECT_FLOAT_EQ(StereoDelay::SyncedTimeMs(2730.0f, 1.0f), 48000.0f);
}

TEST(StereoDelaySync, ASyncedTimeLongerThanTheLinesIsHeldAtTheirLength)
{
  // 4/1 at 120 BPM is 8 s; the 3 s lines would read it wrapped at 8 s modulo their length (about 2 s).
  const double ms = StereoDelay::SyncedTimeMs(2730.0f, 120.0f);
  const auto delay = MakeDelay(StereoDelay::kSingle, ms, ms, 0.0);
  const double longest = delay->MaxDelaySamples();
  EXPECT_GE(longest, 3.0 * kRateDouble);
  const int frames = static_cast<int>(longest) + 100;
  const Rendered out = Render(*delay, frames, [](int n) { return n == 0 ? Frame{0.1, 0.0} : Frame{0.0, 0.0}; });
  for (int n = 0; n < frames; ++n)
    ASSERT_NEAR(out.left[n], n == static_cast<int>(longest) ? Driven(0.1) : 0.0, 1e-12) << n;
}

TEST(StereoDelaySafety, NonFiniteInputIsSilenceAndLeavesTheStateIntact)
{
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (int mode = StereoDelay::kDual; mode <= StereoDelay::kCascade; ++mode)
  {
    for (double value : bad)
    {
      const auto reference = MakeDelay(mode, 7.0, 11.0, 0.9);
      const auto delay = MakeDelay(mode, 7.0, 11.0, 0.9);
      auto input = [](int n) { return Frame{0.8 * std::sin(n * 0.05), 0.7 * std::cos(n * 0.031)}; };
      const Rendered expected = Render(*reference, 4000, [&](int n) { return n == 1000 ? Frame{0.0, 0.0} : input(n); });
      const Rendered out = Render(*delay, 4000, [&](int n) { return n == 1000 ? Frame{value, value} : input(n); });
      for (int n = 0; n < 4000; ++n)
      {
        ASSERT_EQ(out.left[n], expected.left[n]) << mode << " " << n;
        ASSERT_EQ(out.right[n], expected.right[n]) << mode << " " << n;
      }
    }
  }
}

TEST(StereoDelaySafety, UnusableRatesAndSettingsGiveSilenceWithoutHanging)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double rate : {0.0, nan, -48000.0, inf, 1e12, 999.0})
  {
    StereoDelay delay;
    delay.SetDelayTimesMs(500.0, 500.0);
    delay.Prepare(rate, 3.0);
    const Rendered out = Render(delay, 2000, [](int n) { return Frame{0.5, -0.5}; });
    for (int n = 0; n < 2000; ++n)
      ASSERT_TRUE(out.left[n] == 0.0 && out.right[n] == 0.0) << rate;
  }
  // Bad line lengths and settings: everything stays finite and bounded.
  for (double seconds : {nan, -1.0, 0.0, inf})
  {
    StereoDelay delay;
    delay.Prepare(kRateDouble, seconds);
    delay.SetMode(StereoDelay::kDual);
    delay.SetFeedback(inf);
    delay.SetSaturation(nan);
    delay.SetTone(nan);
    delay.SetDelayTimesMs(nan, inf);
    const Rendered out = Render(delay, 2000, [](int n) { return Frame{0.9, -0.9}; });
    for (int n = 0; n < 2000; ++n)
      ASSERT_TRUE(std::isfinite(out.left[n]) && std::abs(out.left[n]) < kDelayCeiling) << seconds;
  }
}

TEST(StereoDelaySafety, AModeOutsideTheListIsSilentAndKeepsTheLines)
{
  const auto delay = MakeDelay(StereoDelay::kDual, 10.0, 10.0, 0.0);
  for (double mode : {4.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e300})
  {
    delay->Reset();
    delay->SetMode(mode);
    const Rendered silent = Render(*delay, 480, [](int n) { return n == 0 ? Frame{0.1, 0.1} : Frame{0.0, 0.0}; });
    for (double y : silent.left)
      ASSERT_EQ(y, 0.0) << mode;
  }
  // The lines were left alone: a valid mode plays what Dual wrote before.
  delay->SetMode(StereoDelay::kDual);
  delay->Reset();
  Render(*delay, 100, [](int n) { return n == 0 ? Frame{0.1, 0.1} : Frame{0.0, 0.0}; });
  delay->SetMode(7.0);
  Render(*delay, 200, [](int) { return Frame{0.0, 0.0}; });
  delay->SetMode(StereoDelay::kDual);
  const Rendered replay = Render(*delay, 500, [](int) { return Frame{0.0, 0.0}; });
  // The silent mode wrote nothing, so the lines stood still: the echo is still 380 samples away.
  EXPECT_NEAR(replay.left.at(380), Driven(0.1), 1e-12);
}

// Feedback below 1 converges, and the safety limiter must leave it alone: a steady input settles at the write
// rule's own level, drive(x) / (1 - feedback), even far above full scale.
TEST(StereoDelaySafety, ConvergingFeedbackSettlesAtTheWriteRuleLevel)
{
  for (const double feedback : {0.5, 0.9})
  {
    const auto delay = MakeDelay(StereoDelay::kSingle, 10.0, 10.0, feedback);
    const Rendered out = Render(*delay, static_cast<int>(2 * kRateDouble), [](int) { return Frame{0.3, 0.3}; });
    const double settled = Driven(0.3) / (1.0 - feedback);
    EXPECT_NEAR(out.left.back(), settled, 1e-6 * settled) << feedback;  // 2.913 at feedback 0.9
    EXPECT_NEAR(out.right.back(), settled, 1e-6 * settled) << feedback;
  }
}

// Ten minutes at 48 kHz at the largest feedback, with loud noise in, the routing, tone, times and time mode
// changing every 30 s, and the loop switching now and then.
TEST(StereoDelaySafety, TenMinutesAtMaximumFeedbackStayFiniteAndBelowTheCeiling)
{
  constexpr int kBlock = 1 << 16;
  constexpr int64_t kFrames = static_cast<int64_t>(600 * kRateDouble);
  constexpr int64_t kSection = static_cast<int64_t>(30 * kRateDouble);
  const double tones[] = {0.0, -0.6, 0.6, 0.2};
  const double times[][2] = {{5.0, 7.0}, {250.0, 333.0}, {2730.0, 1500.0}, {40.0, 2730.0}, {1000.0, 10.0}};
  for (double saturation : {0.0, 1.0})
  {
    StereoDelay delay;
    delay.Prepare(kRateDouble, 3.0);
    delay.SetFeedback(StereoDelay::kMaxFeedback);
    delay.SetSaturation(saturation);
    std::vector<double> left(kBlock), right(kBlock);
    uint32_t seed = 1;
    int64_t nonFinite = 0;
    double peak = 0.0;
    for (int64_t start = 0; start < kFrames; start += kBlock)
    {
      const int64_t section = start / kSection;
      if (start % kSection < kBlock)
      {
        delay.SetMode(static_cast<double>(section % 4));
        delay.SetTone(tones[section % 4]);
        delay.SetDelayTimesMs(times[section % 5][0], times[section % 5][1]);
        delay.SetTimeChangeMode(static_cast<double>(section % 3 == 0));
        delay.SetInfiniteLoop(section % 7 == 3);
      }
      const int frames = static_cast<int>(std::min<int64_t>(kBlock, kFrames - start));
      for (int i = 0; i < frames; ++i)
      {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed) / 2147483648.0 - 1.0;
        const Frame y = delay.Process(noise, (start + i) % 4800 < 2400 ? -noise : 0.0);
        left[i] = y.left;
        right[i] = y.right;
      }
      for (int i = 0; i < frames; ++i)
      {
        nonFinite += !std::isfinite(left[i]) + !std::isfinite(right[i]);
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
      }
    }
    EXPECT_EQ(nonFinite, 0) << saturation;
    EXPECT_LT(peak, kDelayCeiling) << saturation;
    // The feedback above 1 still builds up far past full scale; the limiter only bounds it.
    EXPECT_GT(peak, saturation > 0.0 ? 0.99 : kDelayKnee) << saturation;
  }
}

// Feedback below 1 converges on its own, and the safety ceiling leaves it alone: a steady input settles where the
// write rule puts it, drive(x) / (1 - feedback), even far above full scale.
TEST(StereoDelaySafety, ConvergingFeedbackSettlesWhereTheWriteRulePutsIt)
{
  struct Case
  {
    double feedback;
    double input;
  };
  // Inputs up to the drive's threshold, where it is a plain tanh.
  for (const Case c : {Case{0.9, 0.3}, Case{0.5, 0.5}, Case{0.95, 0.4}, Case{0.99, 0.05}})
  {
    const auto delay = MakeDelay(StereoDelay::kSingle, 10.0, 10.0, c.feedback);
    const Rendered out = Render(*delay, static_cast<int>(20 * kRateDouble), [&](int) { return Frame{c.input, 0.0}; });
    EXPECT_NEAR(out.left.back(), Driven(c.input) / (1.0 - c.feedback), 1e-6)
      << "feedback " << c.feedback << ", input " << c.input;
  }
}

// Settings change on another thread while the audio thread renders; they arrive whole and the output stays safe.
TEST(StereoDelayConcurrent, ConcurrentSettersReachTheAudioThreadSafely)
{
  StereoDelay delay;
  delay.Prepare(kRateDouble, 3.0);
  std::atomic<bool> done{false};
  std::thread control(
    [&]
    {
      for (int i = 0; !done.load(std::memory_order_relaxed); ++i)
      {
        delay.SetMode(i % 4);
        delay.SetFeedback(i % 2 == 0 ? StereoDelay::kMaxFeedback : 0.4);
        delay.SetTone(i % 3 == 0 ? 0.0 : -0.5);
        delay.SetSaturation((i % 5) * 0.25);
        delay.SetTimeChangeMode(i % 2);
        delay.SetInfiniteLoop(i % 11 == 0);
        delay.SetDelayTimesMs(5.0 + i % 400, 2730.0 - i % 300);
        std::this_thread::yield();
      }
      delay.SetMode(StereoDelay::kSingle);
      delay.SetInfiniteLoop(false);
      delay.SetDelayTimesMs(250.0, 100.0);
    });
  uint32_t seed = 7;
  double peak = 0.0;
  bool finite = true;
  for (int n = 0; n < 200000; ++n)
  {
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<double>(seed) / 2147483648.0 - 1.0;
    const Frame y = delay.Process(noise, -noise);
    finite = finite && std::isfinite(y.left) && std::isfinite(y.right);
    peak = std::max({peak, std::abs(y.left), std::abs(y.right)});
  }
  done.store(true);
  control.join();
  EXPECT_TRUE(finite);
  EXPECT_LT(peak, kDelayCeiling);

  delay.Process(0.0, 0.0);
  EXPECT_DOUBLE_EQ(delay.TimeL().Target(), 250.0 * kRateDouble / 1000.0);
}

struct ToneCase
{
  double tone;
  double frequency;
};

class StereoDelayTone : public testing::TestWithParam<ToneCase>
{
};

// The output path of one echo against the bilinear-transformed response of the two state-variable stages.
TEST_P(StereoDelayTone, EchoFollowsTheAnalogueResponseOfLowpassIntoHighpass)
{
  const ToneCase c = GetParam();
  const double lowpass = c.tone < 0.0 ? 200.0 * std::pow(100.0, c.tone + 1.0) : 20000.0;
  const double highpass = c.tone > 0.0 ? 20.0 * std::pow(100.0, c.tone) : 20.0;
  const double k = 1.0 / (2.0 * 0.15 + 0.5);
  auto stage = [&](double cutoff, bool high)
  {
    const double w =
      std::tan(std::numbers::pi * c.frequency / kRateDouble) / std::tan(std::numbers::pi * cutoff / kRateDouble);
    const std::complex<double> den(1.0 - w * w, k * w);
    return std::abs((high ? std::complex<double>(-w * w, 0.0) : std::complex<double>(1.0, 0.0)) / den);
  };
  const double expected = stage(lowpass, false) * k * stage(highpass, true);

  // Feedback 0: each input sample is heard once, 1 ms later, through the output tone path only.
  const auto delay = MakeDelay(StereoDelay::kSingle, 1.0, 1.0, 0.0);
  delay->SetTone(c.tone);
  constexpr double kLevel = 0.01;
  const int frames = static_cast<int>(kRateDouble);
  const Rendered out =
    Render(*delay, frames,
           [&](int n) {
             return Frame{kLevel * std::sin(2.0 * std::numbers::pi * c.frequency * n / kRateDouble), 0.0};
           });
  // Amplitude at the test frequency over the last half second (a whole number of periods).
  std::complex<double> sum = 0.0;
  for (int n = frames / 2; n < frames; ++n)
    sum += out.left[n] * std::polar(1.0, -2.0 * std::numbers::pi * c.frequency * n / kRateDouble);
  const double amplitude = 2.0 * std::abs(sum) / (frames / 2);
  EXPECT_NEAR(amplitude / std::tanh(kLevel), expected, expected * 1e-3 + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Settings, StereoDelayTone,
                         testing::Values(ToneCase{-0.5, 100.0}, ToneCase{-0.5, 2000.0}, ToneCase{-0.5, 8000.0},
                                         ToneCase{0.5, 50.0}, ToneCase{0.5, 200.0}, ToneCase{0.5, 5000.0},
                                         ToneCase{-1.0, 200.0}, ToneCase{1.0, 2000.0}),
                         [](const testing::TestParamInfo<ToneCase>& test)
                         {
                           const int tone = static_cast<int>(std::lround(test.param.tone * 10));
                           const std::string side =
                             tone < 0 ? "Dark" + std::to_string(-tone) : "Bright" + std::to_string(tone);
                           return side + "At" + std::to_string(static_cast<int>(test.param.frequency)) + "Hz";
                         });

TEST(DelayInputDrive, CompressesFourToOneAboveHalfScaleBeforeTheTanh)
{
  DelayInputDrive drive;
  drive.Prepare(kRateDouble);
  EXPECT_DOUBLE_EQ(drive.Process(0.3), std::tanh(0.3));
  double y = 0.0;
  for (int n = 0; n < 48000; ++n)
    y = drive.Process(1.0);
  // With the envelope settled at 1: gain (1 / 0.5)^(1/4) x 0.5 / 1.
  EXPECT_NEAR(drive.Envelope(), 1.0, 1e-9);
  EXPECT_NEAR(y, std::tanh(std::pow(2.0, 0.25) * 0.5), 1e-9);
}

// The block form against one call per sample, bit for bit: every routing, plain and coloured, feedback that keeps
// the lines below the limiter's knee and feedback 1.25 that holds them at it (so the block form's choice of limiter
// changes along the way), times from shorter than a block (so that a block reads what it wrote) to longer than the
// runs the block form reads ahead of its writes, lines short enough for those runs to wrap around them, times and
// the loop switched between blocks, a non-finite input sample, and blocks of uneven length.
TEST(StereoDelayBlock, MatchesOneCallPerSampleBitForBit)
{
  struct Settings
  {
    double feedback, saturation, tone;
    int timeMode;
  };
  const Settings settings[] = {{0.5, 0.0, 0.0, 0}, {1.25, 0.5, -0.3, 1}, {1.25, 0.0, 0.4, 0}, {0.9, 0.3, 0.6, 1}};
  const int blockLengths[] = {1, 7, 64, 256, 3, 200};
  // Line length in seconds, and how much longer than the first case's times are.
  const std::pair<double, double> lines[] = {{3.0, 1.0}, {0.02, 3.7}};
  for (int mode = StereoDelay::kDual; mode <= StereoDelay::kCascade; ++mode)
  {
    for (const auto& [lineSeconds, timeScale] : lines)
      for (const Settings& s : settings)
      {
        StereoDelay perSample, block;
        for (StereoDelay* d : {&perSample, &block})
        {
          d->Prepare(kRateDouble, lineSeconds);
          d->SetMode(mode);
          d->SetTimeChangeMode(s.timeMode);
          d->SetFeedback(s.feedback);
          d->SetSaturation(s.saturation);
          d->SetTone(s.tone);
          d->SetDelayTimesMs(1.3 * timeScale, 0.9 * timeScale);
          d->Reset();
        }
        uint32_t noise = 3;
        std::vector<float> left(256), right(256);
        std::vector<double> outLeft(256), outRight(256);
        int done = 0;
        for (int b = 0; done < 24000; ++b)
        {
          const int frames = blockLengths[b % 6];
          if (b % 40 == 39)
            for (StereoDelay* d : {&perSample, &block})
            {
              d->SetDelayTimesMs((0.5 + 0.37 * (b % 7)) * timeScale, (2.0 - 0.21 * (b % 5)) * timeScale);
              d->SetInfiniteLoop(b % 120 == 79);
            }
          for (int i = 0; i < frames; ++i)
          {
            noise = noise * 1664525u + 1013904223u;
            left[i] = float(1.4 * std::sin((done + i) * 0.011) * (double(noise >> 8) / 8388608.0 - 1.0));
            right[i] = float(0.4 * std::sin((done + i) * 0.003));
          }
          if (b == 100)
            left[0] = std::numeric_limits<float>::infinity();
          block.ProcessBlock(left.data(), right.data(), outLeft.data(), outRight.data(), frames);
          for (int i = 0; i < frames; ++i)
          {
            const Frame want = perSample.Process(double(left[i]), double(right[i]));
            ASSERT_EQ(std::bit_cast<uint64_t>(outLeft[i]), std::bit_cast<uint64_t>(want.left))
              << "mode " << mode << " feedback " << s.feedback << " line " << lineSeconds << " sample " << done + i;
            ASSERT_EQ(std::bit_cast<uint64_t>(outRight[i]), std::bit_cast<uint64_t>(want.right))
              << "mode " << mode << " feedback " << s.feedback << " line " << lineSeconds << " sample " << done + i;
          }
          done += frames;
        }
      }
  }
}

// The paired and the run write limits pick each value on its own: every pairing of a value below the knee, above
// it, past the ceiling and non-finite, in both lanes and both signs, and every run of them, stores exactly what the
// one-value limit stores. (Only values far beyond any the delay can produce round up to the ceiling itself.)
TEST(DelayLineLimit, PairsAndRunsStoreEachValueAsASingleWriteWould)
{
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0,
                           0.3,
                           -0.3,
                           kDelayKnee,
                           -kDelayKnee,
                           8.5,
                           -9.75,
                           15.0,
                           1e6,
                           -1e300,
                           inf,
                           -inf,
                           std::numeric_limits<double>::quiet_NaN()};
  for (double a : values)
  {
    for (double b : values)
    {
      // The form that tests for the common case first and the one that does not, with their count of lanes beyond
      // the knee (NaN counts as beyond).
      int32_t overTested = 0, overUntested = 0;
      const DoublePair tested = LimitPairForLine<false>(DoublePair{a, b}, overTested);
      const DoublePair untested = LimitPairForLine<true>(DoublePair{a, b}, overUntested);
      EXPECT_EQ(overTested, int32_t(!(std::abs(a) <= kDelayKnee)) + int32_t(!(std::abs(b) <= kDelayKnee)));
      EXPECT_EQ(overUntested, overTested);
      for (int lane = 0; lane < 2; ++lane)
      {
        const double want = LimitForLine(lane == 0 ? a : b);
        for (const DoublePair got : {tested, untested})
          ASSERT_EQ(std::bit_cast<uint64_t>(got[lane]), std::bit_cast<uint64_t>(want)) << a << " " << b << " " << lane;
        ASSERT_TRUE(std::isfinite(want) && std::abs(want) <= kDelayCeiling) << want;
      }
    }
  }
  // The run form, over runs of every length and start, in groups of four and one by one at the end.
  const int count = static_cast<int>(std::size(values));
  for (int length = 0; length <= count; ++length)
  {
    for (int start = 0; start + length <= count; ++start)
    {
      std::vector<double> run(values + start, values + start + length);
      int32_t wantOver = 0;
      for (int i = 0; i < length; ++i)
        wantOver += int32_t(!(std::abs(values[start + i]) <= kDelayKnee));
      EXPECT_EQ(LimitSpanForLine(run.data(), length), wantOver);
      for (int i = 0; i < length; ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(run[size_t(i)]), std::bit_cast<uint64_t>(LimitForLine(values[start + i])))
          << values[start + i];
    }
  }
}
}  // namespace
