// The stereo delay against a plain per-sample model of its rules, in every routing, with tone, saturation, loud
// input and moving fractional times.
#include "engine/delay/StereoDelay.h"
#include "tests/engine/EngineRate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace
{
// The delay's rules written the direct way: std::tanh, a Hermite read worked out from writeIndex - distance on
// every call, modulo indexing, and every time stepped on every sample.
class ReferenceDelay
{
public:
  struct Settings
  {
    int mode;
    int timeMode;
    double feedback;
    double saturation;
    double tone;
  };

  explicit ReferenceDelay(const Settings& s) : settings(s)
  {
    size = static_cast<int32_t>(kRateDouble * 3.0) + 4;
    for (Line& line : lines)
      line.samples.assign(static_cast<size_t>(size), 0.0);
    const bool toneOn = std::abs(s.tone) > 0.01;
    const double lowpass = s.tone < 0.0 ? 200.0 * std::pow(100.0, s.tone + 1.0) : 20000.0;
    const double highpass = s.tone > 0.0 ? 20.0 * std::pow(100.0, s.tone) : 20.0;
    const double k = 1.0 / (2.0 * 0.15 + 0.5);
    const double g1 = std::tan(std::numbers::pi * lowpass / kRateDouble);
    const double g2 = std::tan(std::numbers::pi * highpass / kRateDouble);
    for (Tone& t : tones)
    {
      t.enabled = toneOn;
      t.k = k;
      t.a1 = 1.0 / (1.0 + g1 * (g1 + k));
      t.a2 = g1 * t.a1;
      t.a3 = g1 * t.a2;
      t.b1 = 1.0 / (1.0 + g2 * (g2 + k));
      t.b2 = g2 * t.b1;
      t.b3 = g2 * t.b2;
    }
  }

  // Left and right times in ms, for lines 0 and 2 (left) and 1 and 3 (right).
  void SetTimes(double leftMs, double rightMs)
  {
    for (int i = 0; i < 4; ++i)
      SetTime(times[i], (i % 2 == 0 ? leftMs : rightMs) * kRateDouble / 1000.0);
  }

  // Puts every time at its target, as Reset does.
  void Jump()
  {
    for (Time& t : times)
    {
      t.current = t.target;
      t.fading = false;
    }
  }

  StereoDelay::Frame Process(double left, double right)
  {
    const double l = Drive(left);
    const double r = Drive(right);
    for (Time& t : times)
      Advance(t);
    Line& lineL = lines[0];
    Line& lineR = lines[1];
    switch (settings.mode)
    {
      case StereoDelay::kDual:
      {
        const double tL = Read(lineL, times[0]);
        Write(lineL, Feedback(tones[0], tL) + l);
        const double tR = Read(lineR, times[1]);
        Write(lineR, Feedback(tones[1], tR) + r);
        return {Shape(tones[0], tL), Shape(tones[1], tR)};
      }
      case StereoDelay::kPingPong:
      {
        const double tL = Read(lineL, times[0]);
        const double tR = Read(lineR, times[1]);
        Write(lineL, Feedback(tones[0], tR) + (l + r) * 0.5);
        Write(lineR, tL);
        return {Shape(tones[0], tL), Shape(tones[1], tR)};
      }
      case StereoDelay::kSingle:
      {
        const double tL = Read(lineL, times[0]);
        Write(lineL, Feedback(tones[0], tL) + l);
        const double y = Shape(tones[0], tL);
        return {y, y};
      }
      default:
      {
        const double a = Read(lineL, times[0]);
        const double b = Read(lineR, times[1]);
        Write(lineR, a);
        Write(lineL, Feedback(tones[0], b) + l);
        const double c = Read(lines[2], times[2]);
        const double d = Read(lines[3], times[3]);
        Write(lines[3], c);
        Write(lines[2], Feedback(tones[2], d) + r);
        return {Shape(tones[0], b), Shape(tones[2], d)};
      }
    }
  }

private:
  struct Line
  {
    std::vector<double> samples;
    int32_t writeIndex = 0;
  };
  struct Time
  {
    double target = 4800.0, current = 4800.0;
    bool fading = false;
    int32_t counter = 0;
    double from = 0.0, to = 0.0, position = 1.0;
  };
  struct Tone
  {
    bool enabled = false;
    double k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
    double fb[4] = {}, out[4] = {};
  };

  double Drive(double x)
  {
    const double a = std::abs(x);
    const double c = envelope < a ? std::exp(-1.0 / (kRateDouble * 0.005)) : std::exp(-1.0 / (kRateDouble * 0.05));
    envelope = (1.0 - c) * a + c * envelope;
    if (envelope <= 0.5)
      return std::tanh(x);
    return std::tanh(std::pow(envelope / 0.5, 0.25) * 0.5 / envelope * x);
  }

  void SetTime(Time& t, double d)
  {
    d = std::clamp(d, 1.0, size - 1.0);
    t.target = d;
    if (settings.timeMode == 0 || t.fading)
      return;
    if (std::abs(d - t.current) > kRateDouble * 0.001)
      StartFade(t, d);
    else
      t.current = d;
  }

  static void StartFade(Time& t, double to)
  {
    t.from = t.current;
    t.to = to;
    t.fading = true;
    t.counter = 0;
    t.position = 0.0;
  }

  void Advance(Time& t) const
  {
    if (t.fading)
    {
      t.position = std::min(1.0, ++t.counter / (kRateDouble * 0.01));
      if (t.position >= 1.0)
      {
        t.current = t.to;
        t.fading = false;
      }
    }
    else if (settings.timeMode == 0)
      t.current =
        (1.0 - std::exp(-1.0 / (kRateDouble * 0.05))) * t.target + std::exp(-1.0 / (kRateDouble * 0.05)) * t.current;
    else if (std::abs(t.target - t.current) > kRateDouble * 0.001)
      StartFade(t, t.target);
    else
      t.current = t.target;
  }

  double Hermite(const Line& line, double distance) const
  {
    double pos = line.writeIndex - std::max(distance, 2.0);
    while (pos < 0.0)
      pos += size;
    const int32_t i = static_cast<int32_t>(pos);
    const double t = pos - i;
    auto at = [&](int32_t j) { return line.samples[static_cast<size_t>(((j % size) + size) % size)]; };
    const double y0 = at(i - 1), y1 = at(i), y2 = at(i + 1), y3 = at(i + 2);
    return (((1.5 * (y1 - y2) + 0.5 * (y3 - y0)) * t + (y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3)) * t + 0.5 * (y2 - y0)) *
             t +
           y1;
  }

  double Read(const Line& line, const Time& t) const
  {
    if (!t.fading)
      return Hermite(line, t.current);
    const double angle = t.position * std::numbers::pi * 0.5;
    return std::sin(angle) * Hermite(line, t.to) + std::cos(angle) * Hermite(line, t.from);
  }

  void Write(Line& line, double x) const
  {
    line.samples[static_cast<size_t>(line.writeIndex)] = LimitToDelayCeiling(x);
    line.writeIndex = (line.writeIndex + 1) % size;
  }

  static double Tick(const Tone& f, double* s, double x)
  {
    const double bp1 = f.a1 * s[0] + f.a2 * (x - s[1]);
    const double lp1 = s[1] + f.a2 * s[0] + f.a3 * (x - s[1]);
    s[0] = 2.0 * bp1 - s[0];
    s[1] = 2.0 * lp1 - s[1];
    const double u = lp1 * f.k;
    const double bp2 = f.b1 * s[2] + f.b2 * (u - s[3]);
    const double lp2 = s[3] + f.b2 * s[2] + f.b3 * (u - s[3]);
    s[2] = 2.0 * bp2 - s[2];
    s[3] = 2.0 * lp2 - s[3];
    return u - f.k * bp2 - lp2;
  }

  double Feedback(Tone& f, double tap) const { return (f.enabled ? Tick(f, f.fb, tap) : tap) * settings.feedback; }

  double Shape(Tone& f, double tap) const
  {
    const double y = f.enabled ? Tick(f, f.out, tap) : tap;
    return settings.saturation > 0.001 ? std::tanh((15.0 * settings.saturation + 1.0) * y) : y;
  }

  Settings settings;
  int32_t size = 0;
  Line lines[4];
  Tone tones[3];
  Time times[4];
  double envelope = 0.0;
};

struct ReferenceCase
{
  const char* name;
  ReferenceDelay::Settings settings;
};

class StereoDelayReference : public testing::TestWithParam<ReferenceCase>
{
};

// Short, fractional times that move every 40 ms (so Fade mode also restarts fades on a moved target) and loud,
// uneven input that drives the compressor: a second of audio recirculates through the lines many times. The two
// sides differ only by rounding: the delay reads with weights worked out once per distance rather than from
// writeIndex - distance, whose rounding at this line length moves t by up to 1.5e-11 from sample to sample, and its
// tanh is within 4.5e-16 of std::tanh. Feedback up to 0.95 and the output saturation (slope up to 16) carry those
// differences to at most 7.5e-9 over the second (measured; with t taken from the distance in the model as well,
// everything agrees within 5e-11), so 2e-8 bounds rounding while a wrong routing, a missed step or a misplaced tap
// shows up at 1e-3 or more.
TEST_P(StereoDelayReference, FollowsTheDirectModelToRounding)
{
  const ReferenceDelay::Settings s = GetParam().settings;
  StereoDelay delay;
  delay.Prepare(kRateDouble, 3.0);
  delay.SetMode(s.mode);
  delay.SetTimeChangeMode(s.timeMode);
  delay.SetFeedback(s.feedback);
  delay.SetSaturation(s.saturation);
  delay.SetTone(s.tone);
  delay.SetDelayTimesMs(3.37, 2.71);
  delay.Reset();
  ReferenceDelay reference(s);
  reference.SetTimes(3.37, 2.71);
  reference.Jump();

  double worst = 0.0;
  uint32_t noise = 7;
  for (int n = 0; n < static_cast<int>(kRateDouble); ++n)
  {
    if (n % 1920 == 0 && n > 0)
    {
      const double leftMs = 2.0 + 0.137 * (n / 1920 % 17);
      const double rightMs = 1.5 + 0.291 * (n / 1920 % 11);
      delay.SetDelayTimesMs(leftMs, rightMs);
      reference.SetTimes(leftMs, rightMs);
    }
    noise = noise * 1664525u + 1013904223u;
    const double left = 1.6 * std::sin(n * 0.013) * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
    const double right = 0.3 * std::sin(n * 0.0021);
    const StereoDelay::Frame got = delay.Process(left, right);
    const StereoDelay::Frame want = reference.Process(left, right);
    worst = std::max({worst, std::abs(got.left - want.left), std::abs(got.right - want.right)});
    ASSERT_LT(worst, 2e-8) << "sample " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
  Routings, StereoDelayReference,
  testing::Values(ReferenceCase{"DualTape", {StereoDelay::kDual, 0, 0.9, 0.0, 0.0}},
                  ReferenceCase{"DualFadeColoured", {StereoDelay::kDual, 1, 0.9, 0.4, -0.4}},
                  ReferenceCase{"PingPongTapeColoured", {StereoDelay::kPingPong, 0, 0.8, 0.6, 0.5}},
                  ReferenceCase{"PingPongFade", {StereoDelay::kPingPong, 1, 0.95, 0.0, 0.0}},
                  ReferenceCase{"SingleTapeColoured", {StereoDelay::kSingle, 0, 0.9, 0.3, 0.7}},
                  ReferenceCase{"SingleFade", {StereoDelay::kSingle, 1, 0.5, 0.0, 0.0}},
                  ReferenceCase{"CascadeTape", {StereoDelay::kCascade, 0, 0.9, 0.0, 0.0}},
                  ReferenceCase{"CascadeFadeColoured", {StereoDelay::kCascade, 1, 0.9, 0.5, -0.8}}),
  [](const testing::TestParamInfo<ReferenceCase>& test) { return test.param.name; });
}  // namespace
