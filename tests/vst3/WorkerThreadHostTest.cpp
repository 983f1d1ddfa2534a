// The built modules under a host that renders on a worker thread with no run loop and no message thread: MIDI
// controllers act from the frame they arrive at, in the same render, and the host hears where their moves end, once
// they settled, through the output parameter changes of that render; live takes record and play back; mono input layouts are taken. Under a host
// that renders on its UI thread without an output list and sets each reported value back, the module tells the
// host nothing inside its audio work, takes no lock and allocates nothing inside process, and the host hears of
// every value a block set as that block ends and of every other change from its timer afterwards; hosts without an
// output list that echo late leave a controller's glide alone; a host that asks for the state when an edit gesture
// ends gets it, also while the module stands in for the blocks of a host that stopped processing.
#include "tests/vst3/WorkerThreadHost.h"
#include "core/MakePlug.h"
#include "core/StagedState.h"
#include "params/EParams.h"
#include "platform/iplug/TestHost.h"
#include "tests/HeapCalls.h"
#include "tests/LockCalls.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3test::BuiltModule;
using vst3test::kHostRate;
using vst3test::WorkerThreadHost;
using Cue = WorkerThreadHost::Cue;

namespace
{
constexpr int kBlock = 512;
constexpr int kFrames = 48000;
// Once the grains play in full.
constexpr int kFilled = 4800;
constexpr int kCueFrame = 24000;

int Frame(double seconds) { return static_cast<int>(seconds * kHostRate); }

// Mean square in dB of the left channel above 2 kHz (a second-order Butterworth high-pass) over [from, to).
double EnergyAbove2kDb(const std::vector<float>& x, int from, int to)
{
  const double w = 2. * std::numbers::pi * 2000. / kHostRate;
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

// How much of the left channel's energy lies above 2 kHz over [from, to), in dB: the filter's opening, whatever the
// grains' level.
double BrightnessDb(const std::vector<float>& x, int from, int to)
{
  double sum = 0.;
  for (int i = from; i < to; ++i)
    sum += double(x[static_cast<size_t>(i)]) * double(x[static_cast<size_t>(i)]);
  return EnergyAbove2kDb(x, from, to) - 10. * std::log10(sum / (to - from) + 1e-30);
}

// Level of one output channel over [from, to) seconds, in dB of its RMS.
double LevelDb(const WorkerThreadHost::Take& take, int channel, double from, double to)
{
  const std::vector<float>& x = take.output[static_cast<size_t>(channel)];
  double sum = 0.;
  const int a = Frame(from);
  const int b = std::min(Frame(to), static_cast<int>(x.size()));
  for (int i = a; i < b; ++i)
    sum += double(x[static_cast<size_t>(i)]) * double(x[static_cast<size_t>(i)]);
  return 10. * std::log10(sum / double(std::max(b - a, 1)) + 1e-30);
}

// A sine per input channel (a different pitch on each), for the first `seconds` of the render.
WorkerThreadHost::Signal Sines(double seconds)
{
  return [seconds](int channel, int frame) -> float
  {
    if (frame >= Frame(seconds))
      return 0.f;
    const double hz = channel == 0 ? 220. : 330.;
    return static_cast<float>(0.5 * std::sin(2. * std::numbers::pi * hz * double(frame) / kHostRate));
  };
}

// A saved session of the instrument: layer 1 holding frames of sample(channel, frame), Play on, the layer's filter
// wide open; then the module's 32-bit bypass word.
std::vector<uint8_t> LayerSession(size_t frames, const std::function<float(int, size_t)>& sample)
{
  iplug::TestHost maker([](const iplug::InstanceInfo& info) { return MakePlug(info); });
  TessaloomV2& plug = maker.PlugAs<TessaloomV2>();
  SampleBuffer& buffer = plug.Engine().Layer1Buffer();
  buffer.Clear();
  buffer.sampleRate = float(kHostRate);
  for (size_t i = 0; i < frames; ++i)
  {
    buffer.left[i] = sample(0, i);
    buffer.right[i] = sample(1, i);
  }
  buffer.length = frames;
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

// A second of white noise, the same in both channels.
std::vector<uint8_t> NoiseSession()
{
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  float last = 0.f;
  return LayerSession(size_t(kHostRate),
                      [&](int channel, size_t)
                      {
                        if (channel == 0)
                          last = noise(random);
                        return last;
                      });
}

// The instrument restored from that session, its grains playing the noise through layer 1's filter, white noise
// at its input.
class WorkerThreadHostTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenModule.path;
    ASSERT_TRUE(host.RestoreSession(NoiseSession()));
    host.Start(kBlock);
  }
  WorkerThreadHost::Take Render(int frames, const std::vector<Cue>& cues)
  {
    return host.Render(frames, cues, host.Noise());
  }

  WorkerThreadHost host{vst3test::kQuillfenModule};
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
  const WorkerThreadHost::Take take = Render(kFrames, c.cues);
  const double before = EnergyAbove2kDb(take.output[0], kFilled, kCueFrame);
  const double after = EnergyAbove2kDb(take.output[0], kCueFrame + 2400, kFrames);
  EXPECT_NEAR(host.Plain(kV1FilterCutoff), c.cutoffAfter, c.cutoffAfter * 1e-3);

  // The host reads the value back, and finds where the moves end among the render's output changes once they settled,
  // one point within 0.3 s of the last.
  const std::vector<WorkerThreadHost::OutputPoint> cutoff = take.PointsOf(kV1FilterCutoff);
  ASSERT_EQ(cutoff.size(), 1u);
  EXPECT_GT(cutoff[0].frame, c.cues.back().frame);
  EXPECT_LT(cutoff[0].frame, c.cues.back().frame + Frame(0.3));
  EXPECT_NEAR(cutoff.back().value, host.Normalized(kV1FilterCutoff, c.cutoffAfter), 1e-6);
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
  Render(kFrames, {{kCueFrame, Cue::Kind::Controller, 1, 0.}});
  ASSERT_NEAR(host.Plain(kV1FilterCutoff), 200., 0.5);
  const double dark = EnergyAbove2kDb(Render(kBlock * 8, {}).output[0], 0, kBlock * 8);

  host.Controller().setParamNormalized(kV1FilterCutoff, host.Normalized(kV1FilterCutoff, 20000.));
  EXPECT_NEAR(host.Plain(kV1FilterCutoff), 20000., 1.);
  const WorkerThreadHost::Take take = Render(kFrames, {});
  EXPECT_TRUE(take.points.empty()) << "nothing puts the controller's older value back";
  EXPECT_NEAR(host.Plain(kV1FilterCutoff), 20000., 1.);
  const double bright = EnergyAbove2kDb(take.output[0], 2400, kFrames);
  EXPECT_GT(bright, dark + 20.);
}

struct ToggleCase
{
  const char* name;
  int controller;
  ParamID param;
  std::vector<int> pressFrames;
  double after;  // normalised value of the parameter after the presses (from off)
  std::vector<double> reported;  // what the host hears: what presses close together left, once they settled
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
  const WorkerThreadHost::Take take = Render(kFrames, cues);
  EXPECT_EQ(host.Normalized(c.param), c.after);
  std::vector<double> reported;
  for (const auto& point : take.PointsOf(c.param))
    reported.push_back(point.value);
  EXPECT_EQ(reported, c.reported);
}

INSTANTIATE_TEST_SUITE_P(
  Quillfen, ToggleCases,
  testing::Values(ToggleCase{"FreezeOnePress", 112, kV1Freeze, {1000}, 1., {1.}},
                  // 2 ms apart, inside one block.
                  ToggleCase{"FreezeTwoPressesInOneBlock", 112, kV1Freeze, {1030, 1126}, 0., {0.}},
                  // Two frames apart: the wrapper hands both over with one slice.
                  ToggleCase{"FreezeTwoPressesInOneSlice", 112, kV1Freeze, {1030, 1032}, 0., {0.}},
                  ToggleCase{"FreezeTwoPressesBlocksApart", 112, kV1Freeze, {1000, 20000}, 0., {1., 0.}},
                  ToggleCase{"PlayThreePresses", 111, kV1Play, {500, 600, 700}, 1., {1.}}),
  [](const auto& test) { return std::string(test.param.name); });

// The OXI E16's first encoder on channel 5 moves layer 1's Position; a move glides there over blocks, and the host
// hears where it goes, not its steps. A host whose message thread passes what it heard back some blocks later (a
// JUCE host) brings back where the glide goes, which changes nothing, so the glide goes on to the encoder's value
// (100 of 127 here). A value the host sets after the move, in its process call while the glide goes on, or through
// the edit controller once it ended, wins.
constexpr int kOxiChannel = 4;
constexpr int kPositionEncoder = 0;
const Cue kEncoderTo100{kBlock, Cue::Kind::Controller, kPositionEncoder, 100., kOxiChannel};

class EchoingHost : public WorkerThreadHostTest, public testing::WithParamInterface<int>
{
};

TEST_P(EchoingHost, AControllersPositionGlideReachesItsValueThroughTheHostsEchoes)
{
  const WorkerThreadHost::Take take = host.RenderEchoing(kFrames, {kEncoderTo100}, GetParam(), host.Noise());
  ASSERT_TRUE(take.processed);
  EXPECT_NEAR(host.Normalized(kV1Position), 100. / 127., 1e-4);
  const std::vector<WorkerThreadHost::OutputPoint> points = take.PointsOf(kV1Position);
  ASSERT_FALSE(points.empty());
  for (const WorkerThreadHost::OutputPoint& point : points)
    EXPECT_EQ(point.value, host.Normalized(kV1Position)) << "the host hears where the glide goes, at " << point.frame;
}

TEST_P(EchoingHost, AHostValueSetDuringTheGlideWinsOverIt)
{
  // Once what the host heard of the move, once it settled, came back: as an output point, then as an edit, which
  // this host, pumping nothing of its own, hears of when it passes the point back.
  const Cue hostValue{Frame(0.25) + kBlock * (2 * GetParam() + 8), Cue::Kind::Param, kV1Position, 0.3};
  const WorkerThreadHost::Take take = host.RenderEchoing(kFrames, {kEncoderTo100, hostValue}, GetParam(), host.Noise());
  EXPECT_NEAR(host.Normalized(kV1Position), 0.3, 1e-9);
  for (const WorkerThreadHost::OutputPoint& point : take.PointsOf(kV1Position))
    EXPECT_LE(point.frame, hostValue.frame) << "the glide stopped at the host's value";
}

TEST_P(EchoingHost, AHostValueSetAfterTheEchoesWins)
{
  const WorkerThreadHost::Take glide = host.RenderEchoing(kFrames, {kEncoderTo100}, GetParam(), host.Noise());
  ASSERT_NEAR(host.Normalized(kV1Position), 100. / 127., 1e-4);
  const std::vector<WorkerThreadHost::OutputPoint> steps = glide.PointsOf(kV1Position);
  ASSERT_FALSE(steps.empty());
  // A value of the host's own, then the glide's first step: its echo came long ago, so the host sets it now.
  for (const double value : {0.3, double(float(steps.front().value))})
  {
    host.Controller().setParamNormalized(kV1Position, value);
    EXPECT_NEAR(host.Normalized(kV1Position), value, 1e-9);
    const WorkerThreadHost::Take after = host.RenderEchoing(kBlock * 8, {}, GetParam(), host.Noise());
    EXPECT_TRUE(after.PointsOf(kV1Position).empty()) << "nothing moves Position on";
    EXPECT_NEAR(host.Normalized(kV1Position), value, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Quillfen, EchoingHost, testing::Values(1, 3, 12),
                         [](const auto& test) { return "EchoAfter" + std::to_string(test.param) + "Blocks"; });

// The values a host heard of a parameter, through the take's output list or as edits from the handler's call
// `fromCall` on.
std::vector<double> HeardOf(WorkerThreadHost& host, const WorkerThreadHost::Take& take, ParamID id, size_t fromCall = 0)
{
  std::vector<double> heard;
  for (const WorkerThreadHost::OutputPoint& point : take.PointsOf(id))
    heard.push_back(point.value);
  const std::vector<vst3test::RecordingHandler::Call>& calls = host.Handler().calls;
  for (size_t i = fromCall; i < calls.size(); ++i)
    if (calls[i].kind == 'p' && calls[i].id == id)
      heard.push_back(calls[i].value);
  return heard;
}

// The host sets a value of its own by its route: as a point of its next block, through the edit controller or both.
std::vector<Cue> SetByRoute(WorkerThreadHost& host, vst3test::EchoRoute route, ParamID id, double value, int frame)
{
  std::vector<Cue> cues;
  if (route != vst3test::EchoRoute::Controller)
    cues.push_back({frame, Cue::Kind::Param, static_cast<int>(id), value});
  if (route != vst3test::EchoRoute::Processor)
    host.Controller().setParamNormalized(id, value);
  return cues;
}

// Without an output list the host hears where the glide goes as an edit on its UI thread, and passes it back some
// blocks later, through the edit controller, as points of the processor's input or both: a JUCE host rendering in
// real time on a worker thread while its message thread serves its timers, or one rendering on its UI thread. What
// comes back changes nothing, and the glide goes on to the encoder's value; a value the host sets afterwards, as
// automation or through the edit controller, wins.
struct LateEchoCase
{
  const char* name;
  vst3test::HostKind kind;
  int echoAfterBlocks;
};

void PrintTo(const LateEchoCase& c, std::ostream* os) { *os << c.name; }

class LateEchoesWithoutOutputList : public testing::TestWithParam<LateEchoCase>
{
};

TEST_P(LateEchoesWithoutOutputList, AControllersPositionGlideReachesItsValue)
{
  const LateEchoCase& c = GetParam();
  WorkerThreadHost host(vst3test::kQuillfenModule, c.kind);
  ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenModule.path;
  ASSERT_TRUE(host.RestoreSession(NoiseSession()));
  host.Start(kBlock);
  const WorkerThreadHost::Take take = host.RenderEchoing(kFrames, {kEncoderTo100}, c.echoAfterBlocks, host.Noise());
  ASSERT_TRUE(take.processed);
  EXPECT_TRUE(take.points.empty());
  EXPECT_EQ(take.toldDuringAudioWork, 0);
  EXPECT_NEAR(host.Normalized(kV1Position), 100. / 127., 1e-4);
  // What the host records of the glide steps to where it goes.
  const std::vector<double> heard = HeardOf(host, take, kV1Position);
  ASSERT_FALSE(heard.empty());
  for (const double value : heard)
    EXPECT_EQ(value, host.Normalized(kV1Position));
}

TEST_P(LateEchoesWithoutOutputList, AHostValueSetAfterTheGlideWins)
{
  const LateEchoCase& c = GetParam();
  WorkerThreadHost host(vst3test::kQuillfenModule, c.kind);
  ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenModule.path;
  ASSERT_TRUE(host.RestoreSession(NoiseSession()));
  host.Start(kBlock);
  const WorkerThreadHost::Take glide = host.RenderEchoing(kFrames, {kEncoderTo100}, c.echoAfterBlocks, host.Noise());
  ASSERT_TRUE(glide.processed);
  ASSERT_NEAR(host.Normalized(kV1Position), 100. / 127., 1e-4);
  const std::vector<double> told = HeardOf(host, glide, kV1Position);
  ASSERT_FALSE(told.empty());
  // A value of the host's own, then the glide's first step and the last value told, whose echoes came long ago: the
  // host sets each as its route goes, automation into the processor, and it holds through the echoes of what the
  // module tells of it.
  for (const double value : {0.3, double(float(told.front())), double(float(told.back()))})
  {
    const std::vector<Cue> cues = SetByRoute(host, c.kind.echoRoute, kV1Position, value, kBlock);
    ASSERT_TRUE(host.RenderEchoing(kBlock * 8, cues, c.echoAfterBlocks, host.Noise()).processed);
    EXPECT_NEAR(host.Normalized(kV1Position), value, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(
  Quillfen, LateEchoesWithoutOutputList,
  testing::Values(
    LateEchoCase{"WorkerThreadRealTime", {.outputList = false, .runLoop = true, .realTime = true}, 3},
    LateEchoCase{"UiThreadEchoAfter3Blocks", {.renderOnUiThread = true, .outputList = false}, 3},
    LateEchoCase{
      "UiThreadTimerRealTime", {.renderOnUiThread = true, .outputList = false, .runLoop = true, .realTime = true}, 1},
    LateEchoCase{"WorkerThreadRealTimeIntoProcessAfter1Block",
                 {.outputList = false, .runLoop = true, .realTime = true, .echoRoute = vst3test::EchoRoute::Processor},
                 1},
    LateEchoCase{"WorkerThreadRealTimeBothRoutesAfter3Blocks",
                 {.outputList = false, .runLoop = true, .realTime = true, .echoRoute = vst3test::EchoRoute::Both},
                 3},
    LateEchoCase{"WorkerThreadRealTimeBothRoutesAfter24Blocks",
                 {.outputList = false, .runLoop = true, .realTime = true, .echoRoute = vst3test::EchoRoute::Both},
                 24},
    LateEchoCase{"UiThreadIntoProcessAfter2Blocks",
                 {.renderOnUiThread = true, .outputList = false, .echoRoute = vst3test::EchoRoute::Processor},
                 2},
    LateEchoCase{"UiThreadTimerRealTimeBothRoutesAfter1Block",
                 {.renderOnUiThread = true,
                  .outputList = false,
                  .runLoop = true,
                  .realTime = true,
                  .echoRoute = vst3test::EchoRoute::Both},
                 1}),
  [](const testing::TestParamInfo<LateEchoCase>& p) { return std::string(p.param.name); });

// Host scripts side by side: hosts that pass each value they hear back at once, inside the edit that told them, some
// blocks later, about a second of audio later (an offline render in long blocks, a queue of answers flushed late) or
// never, by their routes, some with their timeline going back during the glide (a rewind, a loop). A controller's
// Position glide reaches the encoder's value, 0.787402, whatever comes back and whenever, and never steps back to a
// value it left (an echo taken for the host's own value stops it there or plays it again), and every value the host
// sets afterwards is heard: its own, then the glide's end set again.
struct HostScript
{
  const char* name;
  vst3test::HostKind kind;
  int blockFrames;
  int echoAfterBlocks;  // -1: never; values the host sets go by kind.echoRoute
  double locateTo = -1.;  // seconds: the host's timeline jumps there at 0.6 s, during the glide
};

void PrintTo(const HostScript& s, std::ostream* os) { *os << s.name; }

class HostScripts : public testing::TestWithParam<HostScript>
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenModule.path;
    ASSERT_TRUE(host.RestoreSession(NoiseSession()));
    host.Start(GetParam().blockFrames);
  }
  WorkerThreadHost::Take Play(int frames, std::vector<Cue> cues)
  {
    if (GetParam().locateTo >= 0.)
      cues.push_back({Frame(0.6), Cue::Kind::Locate, 0, double(Frame(GetParam().locateTo))});
    if (GetParam().echoAfterBlocks < 0)
      return host.Render(frames, cues, host.Noise());
    return host.RenderEchoing(frames, cues, GetParam().echoAfterBlocks, host.Noise(), kV1Position);
  }
  const Cue move{Frame(0.5), Cue::Kind::Controller, kPositionEncoder, 100., kOxiChannel};
  WorkerThreadHost host{vst3test::kQuillfenModule, GetParam().kind};
};

TEST_P(HostScripts, AControllersGlideEndsAtItsValueAndNeverStepsBack)
{
  const WorkerThreadHost::Take take = Play(Frame(2.), {move});
  ASSERT_TRUE(take.processed);
  EXPECT_NEAR(host.Normalized(kV1Position), 0.787402, 1e-6);
  const double end = host.Normalized(kV1Position);
  const auto moved = std::find_if(take.readings.begin(), take.readings.end(),
                                  [&](double value) { return value != take.readings.front(); });
  for (auto reading = moved; reading != take.readings.end() && reading + 1 != take.readings.end(); ++reading)
    EXPECT_LE(std::abs(end - reading[1]), std::abs(end - reading[0]) + 1e-9)
      << "block " << reading - take.readings.begin() + 1 << " stepped back from " << reading[0] << " to " << reading[1];
}

TEST_P(HostScripts, EveryValueTheHostSetsAfterTheGlideIsHeard)
{
  const WorkerThreadHost::Take glide = Play(Frame(2.), {move});
  // A host whose run loop is its only news hears of the end at the module's next timer once it settled, which an
  // unpaced render may finish before: its loop runs on until then.
  if (GetParam().kind.runLoop)
    host.RunLoop().RunUntil([&] { return !HeardOf(host, glide, kV1Position).empty(); }, std::chrono::seconds(10));
  ASSERT_NEAR(host.Normalized(kV1Position), 0.787402, 1e-6);
  const std::vector<double> told = HeardOf(host, glide, kV1Position);
  ASSERT_FALSE(told.empty());
  for (const double value : {0.3, double(float(told.front())), double(float(told.back()))})
  {
    const std::vector<Cue> cues =
      SetByRoute(host, GetParam().kind.echoRoute, kV1Position, value, GetParam().blockFrames);
    ASSERT_TRUE(Play(GetParam().blockFrames * 8, cues).processed);
    EXPECT_NEAR(host.Normalized(kV1Position), value, 1e-9);
  }
}

constexpr vst3test::HostKind kUiThreadNoList{.renderOnUiThread = true, .outputList = false};
constexpr vst3test::HostKind kUiThreadNoListBothRoutes{
  .renderOnUiThread = true, .outputList = false, .echoRoute = vst3test::EchoRoute::Both};
constexpr vst3test::HostKind kUiThreadNoListIntoProcess{
  .renderOnUiThread = true, .outputList = false, .echoRoute = vst3test::EchoRoute::Processor};
constexpr vst3test::HostKind kAnswersInsideTheEdit{
  .renderOnUiThread = true, .outputList = false, .echoRoute = vst3test::EchoRoute::Processor, .juceEdits = true};

INSTANTIATE_TEST_SUITE_P(
  Quillfen, HostScripts,
  testing::Values(
    HostScript{"NeverWithOutputList", {.echoRoute = vst3test::EchoRoute::Both}, kBlock, -1},
    HostScript{"NeverWithoutOutputList", kUiThreadNoListBothRoutes, kBlock, -1},
    HostScript{"OutputListAfterEachBlock", {}, kBlock, 0},
    HostScript{"AtOnceInsideTheEditThenIntoProcess", kAnswersInsideTheEdit, kBlock, 0},
    HostScript{"OutputListOneBlockLateAt128Frames", {}, 128, 1},
    HostScript{"OutputListFourBlocksLateIntoProcessAt128Frames", {.echoRoute = vst3test::EchoRoute::Processor}, 128, 4},
    HostScript{"UiThread17BlocksLateBothRoutesAt128Frames", kUiThreadNoListBothRoutes, 128, 17},
    HostScript{"UiThread24BlocksLateBothRoutesAt128Frames", kUiThreadNoListBothRoutes, 128, 24},
    HostScript{"UiThread17BlocksLateBothRoutesAt512Frames", kUiThreadNoListBothRoutes, kBlock, 17},
    HostScript{"UiThread48BlocksLateIntoProcessAt128Frames", kUiThreadNoListIntoProcess, 128, 48},
    HostScript{"UiThread48BlocksLateAt512Frames", kUiThreadNoList, kBlock, 48},
    HostScript{"OutputList24BlocksLateBothRoutesAt512Frames", {.echoRoute = vst3test::EchoRoute::Both}, kBlock, 24},
    HostScript{"RunLoop48BlocksLateBothRoutesAt512Frames",
               {.outputList = false, .runLoop = true, .echoRoute = vst3test::EchoRoute::Both},
               kBlock,
               48},
    HostScript{"OfflineAt4096FramesTenBlocksLate", {}, 4096, 10},
    HostScript{"OfflineAt4096FramesTenBlocksLateIntoProcess", kUiThreadNoListIntoProcess, 4096, 10},
    HostScript{"OneSecondLateBothRoutes", kUiThreadNoListBothRoutes, 2048, 24},
    HostScript{"RewindToTheStartOneBlockLateIntoProcessAt128Frames", kUiThreadNoListIntoProcess, 128, 1, 0.},
    HostScript{"RewindToTheStartOutputListOneBlockLate", {}, kBlock, 1, 0.},
    HostScript{"LoopToHalfASecondInsideTheEditThenIntoProcess", kAnswersInsideTheEdit, kBlock, 0, 0.5}),
  [](const testing::TestParamInfo<HostScript>& p) { return std::string(p.param.name); });

// A host that never passes the plug-in's reports back, neither as input points nor through the edit controller. A
// user moves a mapped controller (brightness, CC 74, on layer 1's filter) from closed to open in twelve steps, which
// the host hears of and records; it rewinds and plays them back: the filter follows them again, closed at the first
// (it stayed open when every point was taken for an echo, as the reports were still kept). Then the host sets values
// the plug-in reported earlier, through the edit controller and as a point of a block: each applies. The same holds
// after a value the host set on another parameter happened to equal a report of a moment before (a latch write-back
// of a controller's Position glide), and so does a glide step the host sets again after a value of its own (both
// were dropped once one such value had made every later report count as echoed).
class HostThatNeverPassesEditsBack : public testing::TestWithParam<vst3test::HostKind>
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenModule.path;
    ASSERT_TRUE(host.RestoreSession(NoiseSession()));
    host.Start(kBlock);
  }
  // The sweep recorded, played back and values set again; the level above 2 kHz of its first step, recorded and
  // played back.
  void SweepPlayedBackAndValuesSetAgain(std::array<double, 2>& firstStepDb)
  {
    constexpr int kSteps = 12;
    constexpr int kStepBlocks = 28;
    auto stepFrame = [](int i) { return kBlock * (2 + kStepBlocks * i); };
    std::vector<Cue> sweep;
    for (int i = 0; i < kSteps; ++i)
      sweep.push_back({stepFrame(i), Cue::Kind::Controller, 74, 127. * i / (kSteps - 1)});
    const int frames = stepFrame(kSteps);
    const size_t callsBefore = host.Handler().calls.size();
    const WorkerThreadHost::Take recording = host.Render(frames, sweep, host.Noise());
    // What the host heard, through its output list or as edits, is what it recorded.
    const std::vector<double> heard = HeardOf(host, recording, kV1FilterCutoff, callsBefore);
    ASSERT_EQ(heard.size(), size_t(kSteps));
    std::vector<Cue> automation;
    for (int i = 0; i < kSteps; ++i)
      automation.push_back({stepFrame(i), Cue::Kind::Param, kV1FilterCutoff, heard[size_t(i)]});

    const WorkerThreadHost::Take playback = host.Render(frames, automation, host.Noise());
    auto stepDb = [&](const WorkerThreadHost::Take& take, int i)
    { return EnergyAbove2kDb(take.output[0], stepFrame(i) + kBlock * 2, stepFrame(i + 1)); };
    const double open = stepDb(recording, kSteps - 1);
    EXPECT_LT(stepDb(playback, 0), open - 20.) << "the first point closes the filter again";
    firstStepDb = {stepDb(recording, 0), stepDb(playback, 0)};
    EXPECT_EQ(host.Normalized(kV1FilterCutoff), heard.back());

    host.Controller().setParamNormalized(kV1FilterCutoff, heard[3]);
    EXPECT_EQ(host.Normalized(kV1FilterCutoff), heard[3]) << "set through the edit controller";
    host.Render(kBlock * 4, {{kBlock, Cue::Kind::Param, kV1FilterCutoff, heard[6]}}, host.Noise());
    EXPECT_EQ(host.Normalized(kV1FilterCutoff), heard[6]) << "set as a point of a block";
  }

  WorkerThreadHost host{vst3test::kQuillfenModule, GetParam()};
};

TEST_P(HostThatNeverPassesEditsBack, ItsAutomationOfASweepAndValuesReportedEarlierApply)
{
  std::array<double, 2> firstStepDb{};
  SweepPlayedBackAndValuesSetAgain(firstStepDb);
  EXPECT_NEAR(firstStepDb[1], firstStepDb[0], 6.);
}

TEST_P(HostThatNeverPassesEditsBack, ACoincidenceOnAnotherParameterLeavesItsAutomationHeard)
{
  const WorkerThreadHost::Take glide =
    host.Render(Frame(0.6), {{kBlock, Cue::Kind::Controller, kPositionEncoder, 100., kOxiChannel}}, host.Noise());
  ASSERT_NEAR(host.Normalized(kV1Position), 0.787402, 1e-6);
  const std::vector<double> told = HeardOf(host, glide, kV1Position);
  ASSERT_FALSE(told.empty());
  // The host writes back the last value it heard a moment after it did, then sets a value of its own and the glide's
  // first step again, each both ways.
  for (const double value : {told.back(), 0.3, told.front()})
  {
    const std::vector<Cue> cues = SetByRoute(host, vst3test::EchoRoute::Both, kV1Position, value, 0);
    host.Render(kBlock * 2, cues, host.Noise());
    EXPECT_EQ(host.Normalized(kV1Position), value);
  }
  std::array<double, 2> firstStepDb{};
  SweepPlayedBackAndValuesSetAgain(firstStepDb);
}

// The host sets once, by either route, the first value of a brightness sweep it heard of half a second or nearly
// two seconds before (an undo, an A/B compare, a snapshot): the filter closes again, however recent the report the
// value equals.
TEST_P(HostThatNeverPassesEditsBack, AValueEqualToARecentReportIsHeard)
{
  for (const vst3test::EchoRoute route : {vst3test::EchoRoute::Controller, vst3test::EchoRoute::Processor})
    for (const double after : {0.5, 1.9})
    {
      SCOPED_TRACE(testing::Message() << (route == vst3test::EchoRoute::Controller ? "controller" : "processor")
                                      << " route, " << after << " s after the sweep");
      std::vector<Cue> sweep;
      for (int i = 0; i <= 4; ++i)
        sweep.push_back({kBlock + Frame(0.3 * i), Cue::Kind::Controller, 74, 127. * i / 4});
      const size_t callsBefore = host.Handler().calls.size();
      // The last step settles a quarter second after it came.
      const WorkerThreadHost::Take recording = host.Render(Frame(1.5) + kBlock * 2, sweep, host.Noise());
      const std::vector<double> heard = HeardOf(host, recording, kV1FilterCutoff, callsBefore);
      ASSERT_EQ(heard.size(), sweep.size());
      const double openDb = BrightnessDb(recording.output[0], Frame(1.3) - kBlock * 2, Frame(1.3) + kBlock * 2);
      host.Render(Frame(after) - kBlock, {}, host.Noise());

      const std::vector<Cue> cues = SetByRoute(host, route, kV1FilterCutoff, heard.front(), 0);
      const WorkerThreadHost::Take take = host.Render(Frame(0.2), cues, host.Noise());
      EXPECT_EQ(host.Normalized(kV1FilterCutoff), heard.front());
      EXPECT_LT(BrightnessDb(take.output[0], kBlock * 4, Frame(0.2)), openDb - 20.);
    }
}

INSTANTIATE_TEST_SUITE_P(
  Quillfen, HostThatNeverPassesEditsBack,
  testing::Values(vst3test::HostKind{}, vst3test::HostKind{.renderOnUiThread = true, .outputList = false},
                  vst3test::HostKind{.renderOnUiThread = true, .outputList = false, .runLoop = true}),
  [](const testing::TestParamInfo<vst3test::HostKind>& p)
  {
    if (p.param.outputList)
      return std::string("WorkerThreadOutputList");
    return std::string(p.param.runLoop ? "UiThreadTimerNoOutputList" : "UiThreadNoOutputList");
  });

// A user's fast moves, as hosts that pass what they heard back late play them: a brightness sweep (CC 74 on channel 1,
// 12 steps in 0.2 s, from a filter the host closed first) and a fast turn of layer 1's Position encoder (50 moves in
// 0.25 s, 2 to 4 a block at 512 and 1024 frames, half a one at 128), each value the host heard coming back 4 to 48
// blocks later, through the edit controller or into the processor, with or without an output list; and the sweep turned
// slowly, its steps 120 ms apart, which settled and reached the host at nearly every step while a pause of 30 ms
// ended a move. The parameter ends at the move's last value and never steps back by more than one controller step once
// past one; the sweep's brightness holds once it ended (an echo of an earlier step, taken for the host's own value,
// closed the filter again by up to 33 dB, and a turn's echoes stepped Position back by up to 0.37).
struct FastMoveScript
{
  std::string name;
  bool positionTurn;  // else the brightness sweep
  vst3test::HostKind kind;
  int blockFrames;
  int echoAfterBlocks;
  double stepSeconds;  // between the moves
};

void PrintTo(const FastMoveScript& s, std::ostream* os) { *os << s.name; }

std::vector<FastMoveScript> FastMoveScripts()
{
  std::vector<FastMoveScript> scripts;
  const std::pair<const char*, vst3test::EchoRoute> routes[] = {{"Controller", vst3test::EchoRoute::Controller},
                                                                {"Processor", vst3test::EchoRoute::Processor}};
  for (const bool turn : {false, true})
    for (const bool list : {true, false})
      for (const auto& [routeName, route] : routes)
        for (const int frames : {128, 512, 1024})
          for (const int late : {4, 9, 17, 24, 48})
          {
            // Four moves a block for the turn only, into the processor.
            if (frames == 1024 && (!turn || route != vst3test::EchoRoute::Processor))
              continue;
            vst3test::HostKind kind{.echoRoute = route};
            if (!list)
              kind = {.renderOnUiThread = true, .outputList = false, .echoRoute = route};
            scripts.push_back({std::string(turn ? "PositionTurn" : "CutoffSweep") + (list ? "OutputList" : "NoList") +
                                 routeName + "At" + std::to_string(frames) + "Frames" + std::to_string(late) +
                                 "BlocksLate",
                               turn, kind, frames, late, turn ? 0.25 / 50. : 0.2 / 11.});
          }
  for (const auto& [routeName, route] : routes)
    for (const int late : {17, 48})
      scripts.push_back(
        {std::string("SlowCutoffSweepNoList") + routeName + "At512Frames" + std::to_string(late) + "BlocksLate", false,
         vst3test::HostKind{.renderOnUiThread = true, .outputList = false, .echoRoute = route}, 512, late, 0.12});
  return scripts;
}

class FastMovesEchoedLate : public testing::TestWithParam<FastMoveScript>
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenModule.path;
    ASSERT_TRUE(host.RestoreSession(NoiseSession()));
    host.Start(GetParam().blockFrames);
  }
  WorkerThreadHost host{vst3test::kQuillfenModule, GetParam().kind};
};

TEST_P(FastMovesEchoedLate, TheParameterEndsAtTheLastValueAndNeverStepsBack)
{
  const FastMoveScript& s = GetParam();
  const ParamID id = s.positionTurn ? ParamID(kV1Position) : ParamID(kV1FilterCutoff);
  const int from = Frame(0.1);
  std::vector<Cue> cues;
  std::vector<double> values;  // normalised, in the order the moves come
  if (s.positionTurn)
    for (int i = 0; i < 50; ++i)
    {
      const double value = std::round(89. * (i + 1) / 50.);
      cues.push_back({from + Frame(s.stepSeconds * i), Cue::Kind::Controller, kPositionEncoder, value, kOxiChannel});
      values.push_back(value / 127.);
    }
  else
  {
    // The host closes the filter first, as a value of its own.
    cues.push_back({0, Cue::Kind::Param, kV1FilterCutoff, 0.});
    for (int i = 0; i < 12; ++i)
    {
      const double value = std::round(127. * i / 11.);
      cues.push_back({from + Frame(s.stepSeconds * i), Cue::Kind::Controller, 74, value});
      values.push_back(host.Normalized(kV1FilterCutoff, 200. * std::pow(100., value / 127.)));
    }
  }
  double step = 0.;
  for (size_t i = 1; i < values.size(); ++i)
    step = std::max(step, values[i] - values[i - 1]);
  // Long enough after the last move for its end to settle and come back 48 blocks late.
  const int frames = std::max(Frame(1.2), cues.back().frame + Frame(1.));
  const WorkerThreadHost::Take take = host.RenderEchoing(frames, cues, s.echoAfterBlocks, host.Noise(), id);
  ASSERT_TRUE(take.processed);
  EXPECT_NEAR(host.Normalized(id), values.back(), 1e-4);

  // What the host reads after each block (once the first move came), past its echoes.
  double highest = -1.;
  for (size_t block = size_t(from / s.blockFrames) + 1; block < take.readings.size(); ++block)
  {
    highest = std::max(highest, take.readings[block]);
    EXPECT_GE(take.readings[block], highest - step - 1e-9)
      << "after block " << block << " it stepped back from " << highest << " to " << take.readings[block];
  }
  if (!s.positionTurn)
  {
    // Bright once the sweep's last step took, to the end, whatever the grains' level.
    const int ended = cues.back().frame + Frame(0.05);
    const int window = 2048;
    const double final = BrightnessDb(take.output[0], frames - window, frames);
    for (int at = ended; at + window <= frames; at += window)
      EXPECT_GT(BrightnessDb(take.output[0], at, at + window), final - 10.)
        << "the filter closed again at " << double(at) / kHostRate << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(Quillfen, FastMovesEchoedLate, testing::ValuesIn(FastMoveScripts()),
                         [](const testing::TestParamInfo<FastMoveScript>& p) { return p.param.name; });

// A host that passes nothing back and sets Position itself while a controller's glide runs, or once it ended, by its
// route: the glide's first aim after a second move turned it (dropped for good once), and an end it heard of a move
// before the last; each is heard and holds. A host that reads Position after every block and sends what it read back,
// at once or into its next block, leaves a glide to end at its aim (it stopped at the step it read).
struct HostValueCase
{
  const char* name;
  vst3test::HostKind kind;
  vst3test::EchoRoute route;
};

void PrintTo(const HostValueCase& c, std::ostream* os) { *os << c.name; }

class HostValuesDuringAGlide : public testing::TestWithParam<HostValueCase>
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenModule.path;
    ASSERT_TRUE(host.RestoreSession(NoiseSession()));
    host.Start(kBlock);
  }
  static Cue EncoderTo(int frame, double value)
  {
    return {frame, Cue::Kind::Controller, kPositionEncoder, value, kOxiChannel};
  }
  WorkerThreadHost host{vst3test::kQuillfenModule, GetParam().kind};
};

TEST_P(HostValuesDuringAGlide, AValueEqualToAnEarlierReportOrAimIsHeard)
{
  const vst3test::EchoRoute route = GetParam().route;
  // A first move, heard of once it settled.
  host.Render(Frame(0.8), {EncoderTo(kBlock, 50.)}, host.Noise());
  const double earlier = host.Normalized(kV1Position);
  ASSERT_NEAR(earlier, 50. / 127., 1e-4);
  // A second move turned by a third; while the glide runs the host sets the second's aim, then holds it.
  host.Render(Frame(0.1), {EncoderTo(kBlock, 100.), EncoderTo(kBlock + 200, 110.)}, host.Noise());
  const std::vector<Cue> firstAim = SetByRoute(host, route, kV1Position, 100. / 127., 0);
  host.Render(Frame(0.8), firstAim, host.Noise());
  EXPECT_NEAR(host.Normalized(kV1Position), 100. / 127., 1e-9) << "the glide's first aim, during the glide";
  // Once a move to 120 settled and the glide ended: the end heard of before it.
  host.Render(Frame(0.8), {EncoderTo(kBlock, 120.)}, host.Noise());
  ASSERT_NEAR(host.Normalized(kV1Position), 120. / 127., 1e-4);
  const std::vector<Cue> earlierEnd = SetByRoute(host, route, kV1Position, earlier, 0);
  host.Render(Frame(0.3), earlierEnd, host.Noise());
  EXPECT_NEAR(host.Normalized(kV1Position), earlier, 1e-9) << "an end reported before the last";
}

TEST_P(HostValuesDuringAGlide, AHostSendingBackWhatItReadsLeavesTheGlideEndingAtItsAim)
{
  const vst3test::EchoRoute route = GetParam().route;
  std::vector<Cue> cues = {EncoderTo(0, 100.)};
  std::vector<double> readings;
  for (int block = 0; block < Frame(1.) / kBlock; ++block)
  {
    host.Render(kBlock, cues, host.Noise());
    const double read = host.Normalized(kV1Position);
    readings.push_back(read);
    cues = SetByRoute(host, route, kV1Position, read, 0);
  }
  EXPECT_NEAR(host.Normalized(kV1Position), 100. / 127., 1e-4);
  for (size_t i = 1; i < readings.size(); ++i)
    EXPECT_GE(readings[i], readings[i - 1]) << "block " << i;
}

INSTANTIATE_TEST_SUITE_P(Quillfen, HostValuesDuringAGlide,
                         testing::Values(HostValueCase{"OutputListController", {}, vst3test::EchoRoute::Controller},
                                         HostValueCase{"OutputListProcessor", {}, vst3test::EchoRoute::Processor},
                                         HostValueCase{"UiThreadNoListController",
                                                       {.renderOnUiThread = true, .outputList = false},
                                                       vst3test::EchoRoute::Controller},
                                         HostValueCase{"UiThreadNoListProcessor",
                                                       {.renderOnUiThread = true, .outputList = false},
                                                       vst3test::EchoRoute::Processor}),
                         [](const testing::TestParamInfo<HostValueCase>& p) { return std::string(p.param.name); });

// A JUCE host playing live, with or without an output list, its editor closed or open. It offers a run loop only to
// an editor's frame, so with the editor closed the module hears from its message thread only when it hands values to
// the edit controller: the mapped controller's value, once, just after the move, and the output points it got. It
// keeps a parameter of its own from edits alone, answers each edit at once, as a float and then as told, and passes
// it into its next block. Its own parameter ends where the glide does (without an output list it stayed at the first
// step it heard, 0.35 to 0.57, with one it never left 0, and with neither an output list nor a run loop it never heard
// of the end, which settles long after the host's last call), and the glide goes on through those answers (at
// 128-frame blocks an answer coming while the audio thread had moved on stopped it at its first step now and then).
// The host's own parameter only ever holds where the glide ends. Runs repeat to meet that timing.
struct JuceLiveCase
{
  const char* name;
  bool outputList;
  bool runLoop;
  int blockFrames;
  int runs;
  // Else it renders offline, its blocks back to back, often over before the move settled on the wall clock.
  bool paced = true;
};

void PrintTo(const JuceLiveCase& c, std::ostream* os) { *os << c.name; }

class JuceHostPlayingLiveConcurrent : public testing::TestWithParam<JuceLiveCase>
{
};

TEST_P(JuceHostPlayingLiveConcurrent, TheHostsParameterEndsWhereTheGlideDoes)
{
  const JuceLiveCase& c = GetParam();
  for (int run = 0; run < c.runs; ++run)
  {
    WorkerThreadHost host(vst3test::kQuillfenModule,
                          {.outputList = c.outputList, .runLoop = c.runLoop, .realTime = c.paced, .juceEdits = true});
    ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenModule.path;
    ASSERT_TRUE(host.RestoreSession(NoiseSession()));
    host.Start(c.blockFrames);
    const Cue move{c.blockFrames, Cue::Kind::Controller, kPositionEncoder, 100., kOxiChannel};
    const WorkerThreadHost::Take take = host.RenderAsJuce(Frame(0.85), {move}, kV1Position, host.Noise());
    ASSERT_TRUE(take.processed);
    EXPECT_EQ(take.toldDuringAudioWork, 0);
    // The host hears of the end once its message thread serves the module's timer, or, with neither a run loop nor an
    // output list, from the module's own thread, whenever the render ended; the module is asked for nothing first.
    EXPECT_TRUE(host.WaitForHostValue(kV1Position, 100. / 127., std::chrono::seconds(10)))
      << "run " << run << ": the host holds " << host.HostValue(kV1Position);
    EXPECT_NEAR(host.Normalized(kV1Position), 100. / 127., 1e-4) << "run " << run;
    EXPECT_EQ(host.HostValue(kV1Position), double(float(host.Normalized(kV1Position)))) << "run " << run;
    for (const double value : take.readings)
      EXPECT_TRUE(value == -1. || value == host.HostValue(kV1Position)) << "run " << run << ": held " << value;
  }
}

INSTANTIATE_TEST_SUITE_P(Quillfen, JuceHostPlayingLiveConcurrent,
                         testing::Values(JuceLiveCase{"EditorClosed", false, false, kBlock, 3},
                                         JuceLiveCase{"EditorClosedAt32Frames", false, false, 32, 3},
                                         JuceLiveCase{"EditorClosedAt128Frames", false, false, 128, 18},
                                         JuceLiveCase{"EditorClosedAt1024Frames", false, false, 1024, 3},
                                         JuceLiveCase{"RunLoopAt128Frames", false, true, 128, 18},
                                         JuceLiveCase{"RunLoopAt32Frames", false, true, 32, 3},
                                         JuceLiveCase{"OutputListEditorClosedAt1024Frames", true, false, 1024, 3},
                                         JuceLiveCase{"OutputListEditorClosedAt128Frames", true, false, 128, 6},
                                         JuceLiveCase{"OutputListRunLoopAt32Frames", true, true, 32, 3},
                                         JuceLiveCase{"OutputListRunLoopAt512Frames", true, true, kBlock, 3},
                                         JuceLiveCase{"OfflineEditorClosed", false, false, kBlock, 10, false},
                                         JuceLiveCase{"OfflineEditorClosedAt32Frames", false, false, 32, 4, false},
                                         JuceLiveCase{"OfflineEditorClosedAt1024Frames", false, false, 1024, 10, false},
                                         JuceLiveCase{"OfflineRunLoop", false, true, kBlock, 10, false},
                                         JuceLiveCase{"OfflineOutputListEditorClosed", true, false, kBlock, 10, false}),
                         [](const testing::TestParamInfo<JuceLiveCase>& p) { return std::string(p.param.name); });

// A host whose edit controller calls come on a thread other than the one its timers run on: while its timer tells it
// of a Position glide's steps, that thread sets Cutoff over and over. Neither disturbs the other, and the glide ends
// where its move sent it.
TEST(HostCallingFromTwoThreadsConcurrent, ValuesSetWhileEditsAreToldLeaveTheGlideAlone)
{
  WorkerThreadHost host(vst3test::kQuillfenModule, {.outputList = false, .runLoop = true, .realTime = true});
  ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenModule.path;
  ASSERT_TRUE(host.RestoreSession(NoiseSession()));
  host.Start(kBlock);
  std::atomic<bool> done{false};
  std::thread other(
    [&]
    {
      for (int i = 0; !done.load(); ++i)
      {
        host.Controller().setParamNormalized(kV1FilterCutoff, 0.25 + 0.5 * (i % 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  const WorkerThreadHost::Take take = host.RenderEchoing(Frame(0.6), {kEncoderTo100}, 3, host.Noise());
  done.store(true);
  other.join();
  ASSERT_TRUE(take.processed);
  EXPECT_NEAR(host.Normalized(kV1Position), 100. / 127., 1e-4);
}

struct TakeCase
{
  const char* name;
  const BuiltModule* module;
  int inputChannels;
  int liveMode;  // Input's value while the take records: 1 Live, 2 Live Continuous
  double inputEnds = 1.2;  // seconds: the input falls silent
  double fileAt = 1.2;  // seconds: Input back to File
  double resendAt = 0.;  // seconds: the host sends the live value again (0: never)
};

void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

class LiveTakes : public testing::TestWithParam<TakeCase>
{
};

// Fully wet, Input to a live mode at 0.2 s and back to File later, the input playing until then or a little
// earlier, silent after that: the layer plays the take while it records and plays it back afterwards, on both
// output channels, with nothing but the render thread to drive it. A loop is 0.5 s long, so the one second
// recorded fills it. A host that sends the live value again while the input is silent does not start the take
// over.
TEST_P(LiveTakes, ALiveTakeRecordsAndPlaysBack)
{
  const TakeCase& c = GetParam();
  WorkerThreadHost host(*c.module);
  ASSERT_TRUE(host.Ok()) << c.module->path;
  ASSERT_TRUE(host.Start(kBlock, c.inputChannels));
  const double live = host.Normalized(kInputMode, c.liveMode);
  std::vector<Cue> cues = {{0, Cue::Kind::Param, kDryWet, 1.},
                           {0, Cue::Kind::Param, kV1LiveLenMode, host.Normalized(kV1LiveLenMode, 2.)},
                           {0, Cue::Kind::Param, kV1LiveLen, host.Normalized(kV1LiveLen, 0.5)},
                           {Frame(0.2), Cue::Kind::Param, kInputMode, live},
                           {Frame(c.fileAt), Cue::Kind::Param, kInputMode, 0.}};
  if (c.resendAt > 0.)
    cues.push_back({Frame(c.resendAt), Cue::Kind::Param, kInputMode, live});
  const WorkerThreadHost::Take take = host.Render(Frame(c.fileAt + 1.2), cues, Sines(c.inputEnds));
  ASSERT_TRUE(take.processed);
  for (int ch = 0; ch < 2; ++ch)
  {
    const double before = LevelDb(take, ch, 0.05, 0.2);  // the dry part fades out over the first milliseconds
    const double during = LevelDb(take, ch, 0.4, c.inputEnds);
    const double after = LevelDb(take, ch, c.fileAt + 0.2, c.fileAt + 1.2);
    EXPECT_GT(during, -40.) << "channel " << ch << ": the take plays while it records";
    EXPECT_GT(after, -40.) << "channel " << ch << ": the take plays back";
    EXPECT_LT(before, std::min(during, after) - 15.) << "channel " << ch << ": nothing plays before the take";
  }
  EXPECT_EQ(host.Normalized(kInputMode), 0.);
  EXPECT_EQ(host.Normalized(kGlobalPlay), 1.) << "a live Input switches Play on";
}

INSTANTIATE_TEST_SUITE_P(Layouts, LiveTakes,
                         testing::Values(TakeCase{"EffectStereo", &vst3test::kQuillfenFXModule, 2, 1},
                                         TakeCase{"EffectMono", &vst3test::kQuillfenFXModule, 1, 1},
                                         TakeCase{"EffectStereoContinuous", &vst3test::kQuillfenFXModule, 2, 2},
                                         TakeCase{"InstrumentStereo", &vst3test::kQuillfenModule, 2, 1},
                                         TakeCase{"EffectLiveResent", &vst3test::kQuillfenFXModule, 2, 1, 1., 1.5,
                                                  1.1}),
                         [](const testing::TestParamInfo<TakeCase>& p) { return std::string(p.param.name); });

// Input set to a live mode as a point inside process: the settings the live rule forces (Play on, the edited
// layer's loop region) reach the host through that render's output parameter changes at the point's frame, once,
// and the host reads them back.
TEST(WorkerThreadHostLiveInput, SettingsALiveInputForcesReachTheHostInThatRender)
{
  WorkerThreadHost host(vst3test::kQuillfenFXModule);
  ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenFXModule.path;
  ASSERT_TRUE(host.Start(kBlock));
  host.Controller().setParamNormalized(kGlobalPlay, 0.);
  host.Controller().setParamNormalized(kV1LoopOut, 0.5);
  const int at = Frame(0.2) + 100;
  const WorkerThreadHost::Take take =
    host.Render(Frame(0.5), {{at, Cue::Kind::Param, kInputMode, host.Normalized(kInputMode, 1.)}}, Sines(1.));
  ASSERT_TRUE(take.processed);
  EXPECT_EQ(host.Normalized(kGlobalPlay), 1.);
  EXPECT_EQ(host.Normalized(kV1LoopOut), 1.);
  for (const auto& [param, value] : {std::pair{kGlobalPlay, 1.}, std::pair{kV1LoopOut, 1.}})
  {
    const std::vector<WorkerThreadHost::OutputPoint> points = take.PointsOf(param);
    ASSERT_EQ(points.size(), 1u) << param;
    EXPECT_EQ(points[0].frame, at) << param;
    EXPECT_EQ(points[0].value, value) << param;
  }
  // A later entry point that pumps what waits for the host's thread brings no second report of them.
  host.Controller().setParamNormalized(kDryWet, 1.);
  for (const vst3test::RecordingHandler::Call& call : host.Handler().calls)
    EXPECT_TRUE(call.id != ParamID(kGlobalPlay) && call.id != ParamID(kV1LoopOut)) << call.kind << " " << call.id;
}

// The bus layouts a host may ask for: one or two input channels with a stereo output; anything else is refused
// and the plug-in keeps what it had.
TEST(WorkerThreadHostLayouts, BusLayoutsOfferMonoOrStereoInWithStereoOut)
{
  WorkerThreadHost host(vst3test::kQuillfenFXModule);
  ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenFXModule.path;
  IAudioProcessor& processor = host.Processor();
  struct Layout
  {
    SpeakerArrangement in, out;
    bool accepted;
  };
  const Layout layouts[] = {{SpeakerArr::kMono, SpeakerArr::kStereo, true},
                            {SpeakerArr::kStereo, SpeakerArr::kStereo, true},
                            {SpeakerArr::kMono, SpeakerArr::kMono, false},
                            {SpeakerArr::kStereo, SpeakerArr::kMono, false},
                            {SpeakerArr::k51, SpeakerArr::kStereo, false}};
  SpeakerArrangement current = SpeakerArr::kStereo;
  for (const Layout& l : layouts)
  {
    SpeakerArrangement in = l.in, out = l.out;
    EXPECT_EQ(processor.setBusArrangements(&in, 1, &out, 1) == kResultTrue, l.accepted) << l.in << " " << l.out;
    if (l.accepted)
      current = l.in;
    SpeakerArrangement reported = 0;
    ASSERT_EQ(processor.getBusArrangement(kInput, 0, reported), kResultOk);
    EXPECT_EQ(reported, current);
    ASSERT_EQ(processor.getBusArrangement(kOutput, 0, reported), kResultOk);
    EXPECT_EQ(reported, SpeakerArr::kStereo);
    BusInfo bus{};
    ASSERT_EQ(host.Component().getBusInfo(kAudio, kInput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, SpeakerArr::getChannelCount(current));
  }
}

// A mono input is the plug-in's one connected input: the dry signal reaches both output channels alike.
TEST(WorkerThreadHostLayouts, AMonoInputPassesDryToBothOutputs)
{
  WorkerThreadHost host(vst3test::kQuillfenFXModule);
  ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenFXModule.path;
  ASSERT_TRUE(host.Start(kBlock, 1));
  const WorkerThreadHost::Take take = host.Render(Frame(0.5), {{0, Cue::Kind::Param, kDryWet, 0.}}, Sines(1.));
  ASSERT_TRUE(take.processed);
  EXPECT_NEAR(LevelDb(take, 0, 0.1, 0.5), 20. * std::log10(0.5 / std::sqrt(2.)), 1.);
  for (size_t i = 0; i < take.output[0].size(); ++i)
    ASSERT_EQ(take.output[0][i], take.output[1][i]) << "frame " << i;
}

// A host that renders on its UI thread, passes no output parameter changes and answers every edit the module
// reports by setting that value back (as JUCE hosts do). With a run loop, its timer fires between blocks; without
// one (a JUCE host offers none while the editor is closed), the module's UI side runs only when the host calls an
// entry point such as setParamNormalized, which the host's answer to an edit is.
struct UiThreadCase
{
  const char* name;
  std::vector<Cue> cues;
  std::vector<ParamID> reported;  // parameters the cues change, which the host must hear of
  bool runLoop;
  std::vector<ParamID> heardAtOnce = {};  // of those, the ones the blocks set, which the host hears of at once
};

void PrintTo(const UiThreadCase& c, std::ostream* os) { *os << c.name; }

class UiThreadHostWithoutOutputList : public testing::TestWithParam<UiThreadCase>
{
};

// Three seconds of the mod wheel and the expression pedal, each moving every 32 frames.
std::vector<Cue> ControllerStorm()
{
  std::vector<Cue> cues;
  for (int frame = 0, i = 0; frame < Frame(3.); frame += 32, ++i)
  {
    cues.push_back({frame, Cue::Kind::Controller, 1, double((i * 7) % 128)});
    cues.push_back({frame + 16, Cue::Kind::Controller, 11, double((i * 5) % 128)});
  }
  return cues;
}

// Three seconds of the mod wheel, the brightness controller and the expression pedal, each moving every 3 ms.
std::vector<Cue> ControllerStormEvery3Ms()
{
  std::vector<Cue> cues;
  for (int frame = 0, i = 0; frame < Frame(3.); frame += Frame(0.003), ++i)
  {
    cues.push_back({frame, Cue::Kind::Controller, 1, double((i * 7) % 128)});
    cues.push_back({frame + 48, Cue::Kind::Controller, 74, double((i * 13) % 128)});
    cues.push_back({frame + 96, Cue::Kind::Controller, 11, double((i * 5) % 128)});
  }
  return cues;
}

// Three seconds of presses of the Play, Freeze and Input toggles, and the host switching Play on and off.
std::vector<Cue> Toggles()
{
  std::vector<Cue> cues;
  for (int frame = 2000, i = 0; frame < Frame(3.); frame += Frame(0.1), ++i)
  {
    cues.push_back({frame, Cue::Kind::Controller, 111 + i % 3, 127.});
    cues.push_back({frame + 40, Cue::Kind::Controller, 111 + i % 3, 0.});
    cues.push_back({frame + 700, Cue::Kind::Param, kGlobalPlay, double(i % 2)});
  }
  return cues;
}

// Inside its audio work the module tells the host nothing; inside process it takes no lock, allocates nothing and
// so runs no idle tick (which takes locks on every tick), also while the host answers the edits it hears of as a
// block ends. The values the blocks set reach the host as each block ends; the host's timer, or its next call of an
// entry point, then delivers every other change, with the value it holds.
TEST_P(UiThreadHostWithoutOutputList, NothingReachesTheHostInsideProcessAndEverythingAfterIt)
{
  const UiThreadCase& c = GetParam();
  WorkerThreadHost host(vst3test::kQuillfenModule,
                        {.renderOnUiThread = true, .outputList = false, .runLoop = c.runLoop, .echoEdits = true});
  ASSERT_TRUE(host.Ok()) << vst3test::kQuillfenModule.path;
  ASSERT_TRUE(host.RestoreSession(NoiseSession()));
  host.Start(kBlock);
  host.Render(kBlock * 8, {}, host.Noise());
  host.Handler().calls.clear();

  std::vector<Cue> cues = c.cues;
  cues.push_back({0, Cue::Kind::NoteOn, 60, 0.8});
  // Room for every call the host records, so that only the module's own allocations are counted.
  host.Handler().calls.reserve(1 << 16);
  // The cues' last moves settle a quarter second after they came.
  const WorkerThreadHost::Take take = host.Render(Frame(3.3), cues, host.Noise());
  ASSERT_TRUE(take.processed);
  EXPECT_EQ(take.toldDuringAudioWork, 0) << "the host is told nothing inside the audio work";
#ifdef TESSALOOM_COUNT_LOCKS
  EXPECT_EQ(take.lockCalls, 0);
#endif
#ifdef TESSALOOM_COUNT_ALLOCATIONS
  EXPECT_EQ(take.heapCalls, 0);
#endif

  // The last value the host heard of for each parameter is the one the module holds.
  const auto heard = [&host](ParamID id)
  {
    const double held = host.Normalized(id);
    const auto& calls = host.Handler().calls;
    for (auto call = calls.rbegin(); call != calls.rend(); ++call)
      if (call->kind == 'p' && call->id == id)
        return call->value == held;
    return false;
  };
  // Every controller's last value reached the host with the block in which its moves settled, before its loop runs
  // again.
  for (ParamID id : c.heardAtOnce)
    EXPECT_TRUE(heard(id)) << "parameter " << id << " as the render ends";
  // The host's UI thread goes on: its timer fires, or it sets a value (the one it holds) every 20 ms.
  const auto serveUntil = [&](const std::function<bool()>& condition, std::chrono::milliseconds timeout)
  {
    if (c.runLoop)
      return host.RunLoop().RunUntil(condition, timeout);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition() && std::chrono::steady_clock::now() < deadline)
    {
      host.Controller().setParamNormalized(kDryWet, host.Normalized(kDryWet));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
  };
  EXPECT_TRUE(
    serveUntil([&] { return std::all_of(c.reported.begin(), c.reported.end(), heard); }, std::chrono::seconds(10)));
  for (ParamID id : c.reported)
    EXPECT_TRUE(heard(id)) << "parameter " << id;
#ifdef TESSALOOM_COUNT_LOCKS
  StartCountingLockCalls();
  serveUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_GT(StopCountingLockCalls(), 0) << "the count sees the locks the module's idle tick takes outside process";
#endif
  for (const vst3test::RecordingHandler::Call& call : host.Handler().calls)
    EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.kind << " " << call.id;
}

INSTANTIATE_TEST_SUITE_P(
  Quillfen, UiThreadHostWithoutOutputList,
  testing::Values(UiThreadCase{"ControllerStormTimer", ControllerStorm(), {kV1FilterCutoff, kV1Position}, true},
                  UiThreadCase{"TogglesTimer", Toggles(), {kV1Play, kV1Freeze, kInputMode}, true},
                  UiThreadCase{"ControllerStormNoRunLoop", ControllerStorm(), {kV1FilterCutoff, kV1Position}, false},
                  UiThreadCase{"TogglesNoRunLoop", Toggles(), {kV1Play, kV1Freeze, kInputMode}, false},
                  UiThreadCase{"ControllerStormEvery3MsTimer",
                               ControllerStormEvery3Ms(),
                               {kV1FilterCutoff, kV1Position},
                               true,
                               {kV1FilterCutoff, kV1Position}},
                  UiThreadCase{"ControllerStormEvery3MsNoRunLoop",
                               ControllerStormEvery3Ms(),
                               {kV1FilterCutoff, kV1Position},
                               false,
                               {kV1FilterCutoff, kV1Position}}),
  [](const testing::TestParamInfo<UiThreadCase>& p) { return std::string(p.param.name); });

// A pedal press that comes in a host's parameter flush (a process call of no frames) after the host stopped
// rendering: the module's idle tick serves it in the blocks' stead.
struct StandInCase
{
  const char* name;
  int controller;  // on the pedal's channel 16
  ParamID reported;  // a parameter the press changes
};

void PrintTo(const StandInCase& c, std::ostream* os) { *os << c.name; }

class HostAskingForTheStateInEndEdit : public testing::TestWithParam<StandInCase>
{
};

// The host's UI thread runs on a thread of the test's own, so that a module that waits for itself fails the test
// after a bounded wait instead of hanging it.
TEST_P(HostAskingForTheStateInEndEdit, TheStateComesBackWhileTheModuleStandsInForTheBlocks)
{
  const StandInCase& c = GetParam();
  struct Outcome
  {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool ok = false;
    bool heard = false;
    // Counted by the host's thread without the mutex, which a save that never returns must not keep.
    std::atomic<int> asked{0};
    std::atomic<int> returned{0};
  };
  auto outcome = std::make_shared<Outcome>();
  const std::vector<uint8_t> session = NoiseSession();
  std::thread uiThread(
    [outcome, session, c]
    {
      WorkerThreadHost host(vst3test::kQuillfenModule, {.renderOnUiThread = true, .runLoop = true});
      const bool ok = host.Ok() && host.RestoreSession(session);
      if (ok)
      {
        host.Start(kBlock);
        host.Render(kBlock * 8, {}, host.Noise());
        host.Handler().onEndEdit = [&]
        {
          ++outcome->asked;
          vst3test::MemoryStream stream;
          if (host.Component().getState(&stream) == kResultOk && !stream.Bytes().empty())
            ++outcome->returned;
        };
        host.Flush(
          {{0, Cue::Kind::Controller, c.controller, 127., 15}, {0, Cue::Kind::Controller, c.controller, 0., 15}});
        const auto heard = [&]
        {
          for (const vst3test::RecordingHandler::Call& call : host.Handler().calls)
            if (call.kind == 'e' && call.id == c.reported)
              return true;
          return false;
        };
        const bool answered = host.RunLoop().RunUntil(heard, std::chrono::seconds(10));
        host.Handler().onEndEdit = nullptr;
        std::lock_guard lock(outcome->mutex);
        outcome->heard = answered;
      }
      std::lock_guard lock(outcome->mutex);
      outcome->ok = ok;
      outcome->done = true;
      outcome->changed.notify_all();
    });
  std::unique_lock lock(outcome->mutex);
  if (!outcome->changed.wait_for(lock, std::chrono::seconds(60), [&] { return outcome->done; }))
  {
    // The host's thread waits for itself: it is left behind, with the host it holds, so the test can end.
    lock.unlock();
    uiThread.detach();
    FAIL() << "the host's UI thread never came back from its edit callback";
  }
  lock.unlock();
  uiThread.join();
  ASSERT_TRUE(outcome->ok) << vst3test::kQuillfenModule.path;
  EXPECT_TRUE(outcome->heard) << "the host hears of the press";
  EXPECT_GT(outcome->asked, 0);
  EXPECT_EQ(outcome->returned, outcome->asked);
}

INSTANTIATE_TEST_SUITE_P(Quillfen, HostAskingForTheStateInEndEdit,
                         testing::Values(StandInCase{"PlayButton", 80, kGlobalPlay},
                                         StandInCase{"RecordLayer1Button", 81, kInputMode}),
                         [](const testing::TestParamInfo<StandInCase>& p) { return std::string(p.param.name); });
}  // namespace

namespace
{
// Saves racing take starts: layer 1 holds a ramp that is never zero, and each take records a constant of its own.
constexpr size_t kRampFrames = 3 * 48000;
constexpr int kTakePeriod = 4800;  // Input goes Live a quarter into each period and back to File at three quarters
constexpr int kTakes = 4;

float Ramp(int channel, size_t frame)
{
  const float value = 0.1f + 0.8f * float(frame) / float(kRampFrames);
  return channel == 0 ? value : -value;
}

float TakeLevel(int channel, int take)
{
  const float value = 0.2f + 0.01f * float(take);
  return channel == 0 ? value : -value;
}

// Layer 1's audio in a saved state: "none", "ramp", "take N" (every frame that take's constant), or "torn".
std::string SavedLayer(const std::vector<uint8_t>& state)
{
  iplug::IByteChunk chunk;
  chunk.PutBytes(state.data(), int(state.size()));
  static const uint64_t capacity = SampleBuffer(float(kHostRate)).capacity;
  StagedState staged;
  if (!StageStateChunk(chunk, 0, {capacity, kHostRate}, staged))
    return "refused";
  const StagedAudio& audio = staged.audio[0];
  if (!audio.present || audio.frames == 0)
    return "none";
  const auto all = [&](const std::function<float(int, size_t)>& expected)
  {
    for (size_t i = 0; i < audio.frames; ++i)
      if (audio.left[i] != expected(0, i) || audio.right[i] != expected(1, i))
        return false;
    return true;
  };
  if (audio.frames == kRampFrames && all(Ramp))
    return "ramp";
  for (int take = 0; take < kTakes; ++take)
    if (audio.frames <= size_t(kTakePeriod) && all([take](int channel, size_t) { return TakeLevel(channel, take); }))
      return "take " + std::to_string(take);
  return "torn";
}
}  // namespace

// A host that saves the instrument on its own thread while its worker renders, Input set Live and back to File
// inside process again and again: every save holds one whole state of the layer, the audio before the takes or
// one take as far as it had recorded, never the old length as silence or a mix of two.
TEST(WorkerThreadHostConcurrent, SavesRacingTakeStartsHoldTheOldAudioOrOneTakeWhole)
{
  const std::vector<uint8_t> session = LayerSession(kRampFrames, Ramp);
  WorkerThreadHost host{vst3test::kQuillfenModule};
  ASSERT_TRUE(host.Ok());
  host.Start(256);
  const auto save = [&]
  {
    vst3test::MemoryStream stream;
    EXPECT_EQ(host.Component().getState(&stream), kResultOk);
    return stream.Bytes();
  };
  std::vector<Cue> cues;
  for (int take = 0; take < kTakes; ++take)
  {
    cues.push_back(
      {take * kTakePeriod + kTakePeriod / 4, Cue::Kind::Param, kInputMode, host.Normalized(kInputMode, 1.)});
    cues.push_back({take * kTakePeriod + 3 * kTakePeriod / 4, Cue::Kind::Param, kInputMode, 0.});
  }
  // Each take's own constant; a block takes a little wall time, as in a real-time render.
  const WorkerThreadHost::Signal input = [](int channel, int frame)
  {
    if (channel == 0 && frame % 256 == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    return TakeLevel(channel, frame / kTakePeriod);
  };
  int saves = 0;
  for (int round = 0; round < 30; ++round)
  {
    ASSERT_TRUE(host.RestoreSession(session));
    std::atomic<bool> rendered{false};
    std::thread renderer(
      [&]
      {
        host.Render(kTakes * kTakePeriod, cues, input);
        rendered.store(true);
      });
    // Saved back to back, checked once the render is over.
    std::vector<std::vector<uint8_t>> states;
    while (!rendered.load())
      states.push_back(save());
    renderer.join();
    for (const std::vector<uint8_t>& state : states)
    {
      const std::string saved = SavedLayer(state);
      EXPECT_TRUE(saved == "none" || saved == "ramp" || saved.starts_with("take ")) << saved << ", round " << round;
    }
    saves += int(states.size());
    EXPECT_EQ(SavedLayer(save()), "take " + std::to_string(kTakes - 1)) << "round " << round;
  }
  EXPECT_GT(saves, 30);
}
