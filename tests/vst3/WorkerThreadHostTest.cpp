// The built instrument module under a host that renders on a worker thread with no run loop and no message thread:
// MIDI controllers act from the frame they arrive at, in the same render, and the host hears of them through the
// output parameter changes of that render.
#include "tests/vst3/WorkerThreadHost.h"
#include "core/MakePlug.h"
#include "params/EParams.h"
#include "platform/iplug/TestHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using Cue = vst3test::WorkerThreadHost::Cue;

namespace
{
constexpr double kRate = 48000.;
constexpr int kBlock = 512;
constexpr int kFrames = 48000;
// Once the grains play in full.
constexpr int kFilled = 4800;
constexpr int kCueFrame = 24000;
const std::array<uint8_t, 16> kQuillfen = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                           'T',  's',  'l',  'o',  'T',  's',  'l',  '2'};

// Mean square in dB of the left channel above 2 kHz (a second-order Butterworth high-pass) over [from, to).
double EnergyAbove2kDb(const std::vector<float>& x, int from, int to)
{
  const double w = 2. * std::numbers::pi * 2000. / kRate;
  const double alpha = std::sin(w) / std::sqrt(2.);
  const double a0 = 1. + alpha;
  const double b0 = (1. + std::cos(w)) / 2. / a0, b1 = -(1. + std::cos(w)) / a0, b2 = b0;
  const double a1 = -2. * std::cos(w) / a0, a2 = (1. - alpha) / a0;
  double x1 = 0., x2 = 0., y1 = 0., y2 = 0., sum = 0.;
  for (int i = 0; i < to; ++i)
  {
    const double in = x[static_cast<size_t>(i)];
    const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = y;
    if (i >= from)
      sum += y * y;
  }
  return 10. * std::log10(sum / (to - from) + 1e-30);
}

// A saved session of the instrument: a second of white noise in layer 1, Play on, the layer's filter wide open;
// then the module's 32-bit bypass word.
std::vector<uint8_t> NoiseSession()
{
  iplug::TestHost maker([](const iplug::InstanceInfo& info) { return MakePlug(info); });
  TessaloomV2& plug = maker.PlugAs<TessaloomV2>();
  SampleBuffer& buffer = plug.Engine().Layer1Buffer();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  buffer.Clear();
  buffer.sampleRate = float(kRate);
  for (size_t i = 0; i < size_t(kRate); ++i)
    buffer.left[i] = buffer.right[i] = noise(random);
  buffer.length = size_t(kRate);
  for (const auto& [param, plain] : {std::pair{kGlobalPlay, 1.}, std::pair{kV1FilterCutoff, 20000.}})
  {
    plug.GetParam(param)->Set(plain);
    plug.OnParamChange(param, iplug::kHost, 0);
  }
  iplug::IByteChunk chunk;
  if (!plug.SerializeState(chunk))
    return {};
  std::vector<uint8_t> state(chunk.GetData(), chunk.GetData() + chunk.Size());
  state.insert(state.end(), 4, 0);
  return state;
}

// The instrument restored from that session, its grains playing the noise through layer 1's filter.
class WorkerThreadHostTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(host.Ok()) << QUILLFEN_MODULE;
    ASSERT_TRUE(host.RestoreSession(NoiseSession()));
    host.Start(kRate, kBlock);
  }
  double Normalized(ParamID id, double plain) { return host.Controller().plainParamToNormalized(id, plain); }
  double Plain(ParamID id)
  {
    return host.Controller().normalizedParamToPlain(id, host.Controller().getParamNormalized(id));
  }

  vst3test::WorkerThreadHost host{QUILLFEN_MODULE, kQuillfen};
};

struct ControllerCase
{
  const char* name;
  std::vector<Cue> cues;
  double cutoffAfter;  // Hz
  double darkerAfterDb;  // how far the energy above 2 kHz falls after the cue, at least
};

class ControllerCases : public WorkerThreadHostTest, public testing::WithParamInterface<ControllerCase>
{
};

TEST_P(ControllerCases, MoveIsHeardFromItsFrameAndReportedInTheSameRender)
{
  const ControllerCase& c = GetParam();
  const vst3test::WorkerThreadHost::Take take = host.Render(kFrames, c.cues);
  const double before = EnergyAbove2kDb(take.left, kFilled, kCueFrame);
  const double after = EnergyAbove2kDb(take.left, kCueFrame + 2400, kFrames);
  EXPECT_NEAR(Plain(kV1FilterCutoff), c.cutoffAfter, c.cutoffAfter * 1e-3);

  // The host reads the value back, and finds each move among the render's output changes at its frame.
  std::vector<vst3test::WorkerThreadHost::OutputPoint> cutoff;
  for (const auto& point : take.points)
    if (point.id == ParamID(kV1FilterCutoff))
      cutoff.push_back(point);
  ASSERT_EQ(cutoff.size(), c.cues.size());
  for (size_t i = 0; i < cutoff.size(); ++i)
    EXPECT_EQ(cutoff[i].frame, c.cues[i].frame);
  EXPECT_NEAR(cutoff.back().value, Normalized(kV1FilterCutoff, c.cutoffAfter), 1e-6);
  EXPECT_GT(before, -60.) << "the grains sound";
  EXPECT_LT(after, before - c.darkerAfterDb) << "before " << before << " dB, after " << after << " dB";
}

INSTANTIATE_TEST_SUITE_P(
  Quillfen, ControllerCases,
  testing::Values(ControllerCase{"ModWheelAtZero", {{kCueFrame, Cue::Kind::Controller, 1, 0.}}, 200., 20.},
                  ControllerCase{"BrightnessAtZero", {{kCueFrame, Cue::Kind::Controller, 74, 0.}}, 200., 20.},
                  // Inside one block: the last move is the one that stays.
                  ControllerCase{
                    "ModWheelOpenedThenClosed",
                    {{kCueFrame - 300, Cue::Kind::Controller, 1, 127.}, {kCueFrame, Cue::Kind::Controller, 1, 0.}},
                    200.,
                    20.}),
  [](const auto& test) { return std::string(test.param.name); });

TEST_F(WorkerThreadHostTest, HostValueSetAfterAControllerMoveWins)
{
  host.Render(kFrames, {{kCueFrame, Cue::Kind::Controller, 1, 0.}});
  ASSERT_NEAR(Plain(kV1FilterCutoff), 200., 0.5);
  const double dark = EnergyAbove2kDb(host.Render(kBlock * 8, {}).left, 0, kBlock * 8);

  host.Controller().setParamNormalized(kV1FilterCutoff, Normalized(kV1FilterCutoff, 20000.));
  EXPECT_NEAR(Plain(kV1FilterCutoff), 20000., 1.);
  const vst3test::WorkerThreadHost::Take take = host.Render(kFrames, {});
  EXPECT_TRUE(take.points.empty()) << "nothing puts the controller's older value back";
  EXPECT_NEAR(Plain(kV1FilterCutoff), 20000., 1.);
  const double bright = EnergyAbove2kDb(take.left, 2400, kFrames);
  EXPECT_GT(bright, dark + 20.);
}

struct ToggleCase
{
  const char* name;
  int controller;
  ParamID param;
  std::vector<int> pressFrames;
  double after;  // normalised value of the parameter after the presses (from off)
};

class ToggleCases : public WorkerThreadHostTest, public testing::WithParamInterface<ToggleCase>
{
};

TEST_P(ToggleCases, EachPressTogglesWhatThePressBeforeLeft)
{
  const ToggleCase& c = GetParam();
  host.Controller().setParamNormalized(c.param, 0.);
  std::vector<Cue> cues;
  for (int frame : c.pressFrames)
  {
    cues.push_back({frame, Cue::Kind::Controller, c.controller, 127.});
    cues.push_back({frame + 1, Cue::Kind::Controller, c.controller, 0.});
  }
  const vst3test::WorkerThreadHost::Take take = host.Render(kFrames, cues);
  EXPECT_EQ(host.Controller().getParamNormalized(c.param), c.after);
  std::vector<double> reported;
  for (const auto& point : take.points)
    if (point.id == c.param)
      reported.push_back(point.value);
  std::vector<double> expected;
  for (size_t i = 0; i < c.pressFrames.size(); ++i)
    expected.push_back(i % 2 == 0 ? 1. : 0.);
  EXPECT_EQ(reported, expected);
}

INSTANTIATE_TEST_SUITE_P(Quillfen, ToggleCases,
                         testing::Values(ToggleCase{"FreezeOnePress", 112, kV1Freeze, {1000}, 1.},
                                         // 2 ms apart, inside one block.
                                         ToggleCase{"FreezeTwoPressesInOneBlock", 112, kV1Freeze, {1030, 1126}, 0.},
                                         // Two frames apart: the wrapper hands both over with one slice.
                                         ToggleCase{"FreezeTwoPressesInOneSlice", 112, kV1Freeze, {1030, 1032}, 0.},
                                         ToggleCase{"FreezeTwoPressesBlocksApart", 112, kV1Freeze, {1000, 9000}, 0.},
                                         ToggleCase{"PlayThreePresses", 111, kV1Play, {500, 600, 700}, 1.}),
                         [](const auto& test) { return std::string(test.param.name); });
}  // namespace
