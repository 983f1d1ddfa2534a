// MIDI dispatch through the live bindings: device reset and toggle controls, 14-bit pairs in either order and
// only within one device, channel and time window, relative codings, ranges, log laws and tempo-sync twins.
#include "controllers/ControllerBindingEngine.h"

#include "FakeParamAccess.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvaro;
using namespace std::chrono_literals;

namespace
{
// Drives the binding engine with tables of MIDI messages and compares the exact writes, relative
// moves and callbacks that come out. Each case is a row: its bindings and preset values are loaded
// first, its messages are sent in order, then the three expected lists are checked. Messages carry
// times relative to one start point, so the pairing window is tested without waiting. A case that
// expects nothing leaves its lists empty, and any stray output then fails it.
struct Msg
{
  int channel, cc, value;
  std::string device = "generic-midi";
  int atMs = 0;
};

// One binding in table form. The defaults describe a plain 7-bit absolute controller over the full
// range, so a row names only what differs; an lsbCC of -1 sets no explicit low-half controller.
struct BindingRow
{
  std::string device;
  int channel, cc;
  std::string param;
  Curve curve = Curve::Linear;
  ValueMode mode = ValueMode::Absolute;
  Resolution resolution = Resolution::Bits7;
  int lsbCC = -1;
  float rangeMin = 0.f, rangeMax = 1.f;
};

// The values are set before any message is sent, and the last three lists are expectations in
// order. Callbacks are flattened to text such as "toggle:V1Freeze:1" so that one list keeps their
// order across kinds.
struct DispatchCase
{
  std::string name;
  std::vector<BindingRow> bindings;
  std::vector<std::pair<int, float>> values;
  std::vector<Msg> messages;
  std::vector<std::pair<int, float>> writes;
  std::vector<std::pair<int, int>> nudges;
  std::vector<std::string> callbacks;
};

float Log(float v, float min, float max) { return (min * std::pow(max / min, v) - min) / (max - min); }

// Squares the distance from the centre but keeps its sign, so movement is finest around 0.5 while
// 0, 0.5 and 1 stay fixed. For 96 / 127 the distance is 0.512, its square 0.262, and the result
// 0.631.
float SCurve(float v)
{
  const float d = (v - 0.5f) * 2.f;
  return (d * std::fabs(d) + 1.f) * 0.5f;
}

// With no lsbCC given, the low half is expected 32 above the controller, here on 39.
const BindingRow kWide{"generic-midi", 1, 7, "V1Pan", Curve::Linear, ValueMode::Absolute, Resolution::Bits14};

std::vector<DispatchCase> Cases()
{
  BindingRow explicitLsb = kWide;
  // Moves the low half from 39 to 40, which leaves 39 free to drive V1Pitch as an ordinary
  // controller in the same case.
  explicitLsb.lsbCC = 40;
  BindingRow oxiWide = kWide;
  oxiWide.device = "oxi-e16";
  BindingRow channel2Wide = kWide;
  channel2Wide.channel = 2;
  // The high half counts 128 per step: 100 x 128 + 5 = 12805, and 12805 of 16383 is about 0.782.
  const float pair = (100.f * 128.f + 5.f) / 16383.f;
  // Columns are name, bindings, preset values, messages, writes, nudges and callbacks. A reset
  // fires at 64 but not at 63. Faderfox channel 9 resets two banks: controller 1 reaches channel
  // 7, controller 1, while controller 40 reaches channel 8, controller 8. Two's complement reads
  // 127 as 127 - 128 = -1, and offset coding subtracts 64, so 63 is also -1. In the stale case the
  // halves 200 ms apart are not joined, but the low 5 and the high 100, 10 ms apart, give one
  // write.
  return {
    {"OxiResetOnItsResetChannel",
     {{"oxi-e16", 5, 9, "V1Pan"}},
     {},
     {{6, 9, 64, "oxi-e16"}, {6, 9, 63, "oxi-e16"}, {6, 10, 127, "oxi-e16"}},
     {},
     {},
     {"reset:V1Pan"}},
    {"GenericChannel6IsAnOrdinaryController",
     {{"generic-midi", 6, 9, "V1Pan"}},
     {},
     {{6, 9, 127}},
     {{kV1Pan, 1.f}},
     {},
     {}},
    {"FaderfoxResetsBothBanks",
     {{"faderfox-uc4", 8, 8, "DelayTimeL"}, {"faderfox-uc4", 7, 1, "V1Size"}},
     {},
     {{9, 40, 127, "faderfox-uc4"}, {9, 1, 100, "faderfox-uc4"}},
     {},
     {},
     {"reset:DelayTimeL", "reset:V1Size"}},
    {"FaderfoxSyncResetIsNeverDispatched",
     {{"faderfox-uc4", 10, 23, "DelayMix"}},
     {},
     {{10, 23, 127, "faderfox-uc4"}, {10, 23, 0, "faderfox-uc4"}},
     {},
     {},
     {"action:sync-reset"}},
    {"FaderfoxToggles",
     {{"faderfox-uc4", 10, 17, "V1Freeze"}},
     {},
     {{10, 17, 127, "faderfox-uc4"}, {10, 17, 0, "faderfox-uc4"}, {10, 18, 127, "faderfox-uc4"}},
     {},
     {},
     {"toggle:V1Freeze:1", "toggle:V1Freeze:0"}},
    {"FaderfoxMixerRowIsAbsolute",
     {{"faderfox-uc4", 10, 0, "V1Pan"}},
     {},
     {{10, 0, 127, "faderfox-uc4"}},
     {{kV1Pan, 1.f}},
     {},
     {}},
    {"Pair14MsbFirst", {kWide}, {}, {{1, 7, 100}, {1, 39, 5}}, {{kV1Pan, pair}}, {}, {}},
    {"Pair14LsbFirst", {kWide}, {}, {{1, 39, 5}, {1, 7, 100}}, {{kV1Pan, pair}}, {}, {}},
    {"Pair14RepeatedMsbRefreshes", {kWide}, {}, {{1, 7, 99}, {1, 7, 100}, {1, 39, 5}}, {{kV1Pan, pair}}, {}, {}},
    {"Pair14ExplicitLsb",
     {explicitLsb, {"generic-midi", 1, 39, "V1Pitch"}},
     {},
     {{1, 7, 100}, {1, 40, 5}, {1, 39, 127}},
     {{kV1Pan, pair}, {kV1Pitch, 1.f}},
     {},
     {}},
    {"Pair14StaleHalfIsNotJoined",
     {kWide},
     {},
     {{1, 7, 42, "generic-midi", 0}, {1, 39, 5, "generic-midi", 200}, {1, 7, 100, "generic-midi", 210}},
     {{kV1Pan, pair}},
     {},
     {}},
    {"Pair14NeverAcrossDevices", {kWide, oxiWide}, {}, {{1, 7, 100}, {1, 39, 5, "oxi-e16"}}, {}, {}, {}},
    {"Pair14NeverAcrossChannels", {kWide, channel2Wide}, {}, {{1, 7, 100}, {2, 39, 5}}, {}, {}, {}},
    {"RelativeTwos",
     {{"generic-midi", 1, 3, "V1Pan", Curve::Linear, ValueMode::RelativeTwos}},
     {},
     {{1, 3, 1}, {1, 3, 127}, {1, 3, 64}},
     {},
     {{kV1Pan, 1}, {kV1Pan, -1}, {kV1Pan, -64}},
     {}},
    {"RelativeOffset",
     {{"generic-midi", 1, 3, "V1Pan", Curve::Linear, ValueMode::RelativeOffset}},
     {},
     {{1, 3, 65}, {1, 3, 63}, {1, 3, 64}},
     {},
     {{kV1Pan, 1}, {kV1Pan, -1}, {kV1Pan, 0}},
     {}},
    {"ReversedRange",
     {{"generic-midi", 1, 3, "V1Pan", Curve::Linear, ValueMode::Absolute, Resolution::Bits7, -1, 0.8f, 0.2f}},
     {},
     {{1, 3, 0}, {1, 3, 127}},
     {{kV1Pan, 0.8f}, {kV1Pan, 0.2f}},
     {},
     {}},
    {"LogLawOfSize",
     {{"generic-midi", 1, 3, "V1Size", Curve::Log}},
     {},
     {{1, 3, 64}},
     {{kV1Size, Log(64.f / 127.f, 0.001f, 1.5f)}},
     {},
     {}},
    {"LogLawOfLayer2Cutoff",
     {{"generic-midi", 1, 3, "V2FilterCutoff", Curve::Log}},
     {},
     {{1, 3, 32}},
     {{kV2FilterCutoff, Log(32.f / 127.f, 20.f, 20000.f)}},
     {},
     {}},
    {"SpeedCurveForLayerSpeedOnly",
     {{"generic-midi", 1, 3, "V2Speed"}, {"generic-midi", 1, 4, "DelayTimeR"}},
     {},
     {{1, 3, 96}, {1, 4, 96}},
     {{kV2Speed, SCurve(96.f / 127.f)}, {kDelayTimeR, 96.f / 127.f}},
     {},
     {}},
    {"TempoSyncTwinTakesTheLinearRange",
     {{"generic-midi", 1, 3, "V1Size", Curve::Log, ValueMode::Absolute, Resolution::Bits7, -1, 0.f, 0.5f}},
     {{kV1SizeSync, 1.f}},
     {{1, 3, 127}},
     {{kV1SizeDivision, 0.5f}},
     {},
     {}},
    {"MalformedMessagesAreIgnored",
     {{"generic-midi", 1, 3, "V1Pan"}},
     {},
     {{0, 3, 1}, {17, 3, 1}, {1, 128, 1}, {1, 3, 128}, {1, 3, -1}},
     {},
     {},
     {}},
    {"UnknownParameterDoesNothing", {{"generic-midi", 1, 3, "NoSuchParam"}}, {}, {{1, 3, 100}}, {}, {}, {}},
  };
}

class MidiDispatchTest : public testing::TestWithParam<DispatchCase>
{
};

TEST_P(MidiDispatchTest, AppliesTheMessages)
{
  const DispatchCase& c = GetParam();
  FakeParamAccess access;
  // Set directly rather than through setNormalized, so presets such as the sync switch do not
  // appear among the recorded writes.
  for (const auto& [index, value] : c.values)
    access.values[static_cast<size_t>(index)] = value;
  ControllerBindingEngine engine(nullptr, &access);
  std::vector<std::string> callbacks;
  // All three callbacks append to one list, so their order relative to each other is checked as
  // well.
  engine.resetCallback = [&](const std::string& id) { callbacks.push_back("reset:" + id); };
  engine.toggleCallback = [&](const std::string& id, bool on)
  { callbacks.push_back("toggle:" + id + ":" + (on ? "1" : "0")); };
  engine.actionCallback = [&](const std::string& id) { callbacks.push_back("action:" + id); };
  engine.withBindings(
    [&](BindingRegistry& r)
    {
      for (const BindingRow& row : c.bindings)
      {
        Binding b;
        b.source = CCSource{row.channel, row.cc};
        b.param = row.param;
        b.curve = row.curve;
        b.valueMode = row.mode;
        b.resolution = row.resolution;
        b.lsbCC = row.lsbCC;
        b.rangeMin = row.rangeMin;
        b.rangeMax = row.rangeMax;
        r.add(row.device, b);
      }
    });
  // Taken once, so the gaps between messages are exactly those in the table, however slowly the
  // test runs.
  const auto start = ControllerBindingEngine::Clock::now();
  for (const Msg& m : c.messages)
    engine.dispatchMidi(m.channel, m.cc, m.value, m.device, start + std::chrono::milliseconds(m.atMs));

  const auto writes = access.takeWrites();
  // A wrong count must end the test here, since the loop indexes both lists together.
  ASSERT_EQ(writes.size(), c.writes.size());
  for (size_t i = 0; i < writes.size(); ++i)
  {
    EXPECT_EQ(writes[i].index, c.writes[i].first) << i;
    // The tolerance is far below one 14-bit step, about 0.00006, so a wrong low half would still
    // be caught.
    EXPECT_NEAR(writes[i].value, c.writes[i].second, 1e-6f) << i;
  }
  ASSERT_EQ(access.nudges.size(), c.nudges.size());
  for (size_t i = 0; i < c.nudges.size(); ++i)
  {
    EXPECT_EQ(access.nudges[i].index, c.nudges[i].first);
    EXPECT_EQ(access.nudges[i].delta, c.nudges[i].second);
  }
  EXPECT_EQ(callbacks, c.callbacks);
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, MidiDispatchTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DispatchCase>& row) { return row.param.name; });

// The engine must work with none of its callbacks set. The toggle on 10/17 and the sync reset on
// 10/23 are swallowed, and do not fall through to a write even though V1Freeze is bound.
TEST(MidiDispatchEngineTest, WithoutCallbacksResetsAndTogglesDoNothingButValuesStillMove)
{
  FakeParamAccess access;
  ControllerBindingEngine engine(nullptr, &access);
  engine.withBindings(
    [](BindingRegistry& r)
    {
      Binding b;
      b.source = CCSource{10, 17};
      b.param = "V1Freeze";
      r.add("faderfox-uc4", b);
      b.source = CCSource{1, 1};
      b.param = "V1Pan";
      r.add("generic-midi", b);
    });
  engine.dispatchMidi(10, 17, 127, "faderfox-uc4");
  engine.dispatchMidi(10, 23, 127, "faderfox-uc4");
  engine.dispatchMidi(1, 1, 127, "generic-midi");
  // The single write comes from the ordinary controller, which shows that dispatch goes on after
  // the swallowed messages.
  ASSERT_EQ(access.writes.size(), 1u);
  EXPECT_EQ(access.writes[0].index, kV1Pan);
}
}  // namespace
