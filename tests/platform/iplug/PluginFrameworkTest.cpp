// The plug-in bases under the test host: host automation, editor gestures, messages, idle, presets, parameter
// state, MIDI routing, latency, and exceptions stopped at the framework's entry points.
#include "platform/iplug/TestHost.h"
#include "tests/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using iplug::IMidiMsg;
using iplug::TestHost;
using Kind = TestHost::ParamEvent::Kind;

namespace
{
// Drives a small recording plug-in through TestHost and compares what the two sides saw. The
// plug-in logs the parameter changes, messages, idle ticks, restores and block times that reach
// it; the host logs parameter events, latency reports and MIDI output. The fixture builds a fresh
// pair for each test, so every test starts from empty records and default parameters. The expected
// numbers come from the ranges and limits set here and in the plug-in's constructor, so changing
// one of those changes the results below.
iplug::Config MakeTestConfig(bool midiIn)
{
  iplug::Config config;
  config.nParams = 3;
  config.nPresets = 3;
  config.channelIOStr = "1-2 2-2";
  config.plugDoesMidiIn = midiIn;
  config.plugDoesMidiOut = true;
  config.plugDoesChunks = true;
  config.plugWidth = 100;
  config.plugHeight = 80;
  config.plugMinWidth = 50;
  config.plugMaxWidth = 200;
  config.plugMinHeight = 40;
  config.plugMaxHeight = 160;
  return config;
}

class RecordingPlug : public iplug::IPlug
{
public:
  // MIDI input follows the edition, so the one class serves as an instrument that takes notes and
  // as an effect that gets none.
  explicit RecordingPlug(const iplug::InstanceInfo& info)
    : IPlug(info, MakeTestConfig(info.edition == iplug::EEdition::Instrument))
  {
    GetParam(0)->InitDouble("Gain", 0.5, 0., 1., 0.001);
    GetParam(1)->InitInt("Steps", 8, 1, 32);
    GetParam(2)->InitFrequency("Cutoff", 1000., 20., 20000., 0.1);
  }

  using iplug::IPlug::OnParamChange;
  // Reads the value back from the parameter, so the record holds what was stored after
  // constraining and not what the caller passed.
  void OnParamChange(int paramIdx, iplug::EParamSource source, int) override
  {
    changes.push_back({paramIdx, source, GetParam(paramIdx)->Value()});
  }
  bool OnMessage(int msgTag, int, int dataSize, const void*) override
  {
    // Throws before the tag and size are stored, so a failed message leaves the previous ones in
    // place.
    if (msgTag == 99)
      throw std::runtime_error("bad message");
    lastMsgTag = msgTag;
    lastMsgSize = dataSize;
    return true;
  }
  void OnIdle() override
  {
    // Counted before the throw, so a tick that fails still shows.
    ++idleTicks;
    if (throwOnIdle)
      throw std::runtime_error("idle failure");
  }
  // Asks for the same latency at each reset, which lets a test tell a change from a repeat.
  void OnReset() override { SetLatency(2048); }
  // Echoes input to output, so the host's MIDI output shows whether a message got in.
  void ProcessMidiMsg(const IMidiMsg& msg) override { SendMidiMsg(msg); }
  void OnRestoreState() override { ++restores; }
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override
  {
    blockTimes.push_back(GetTimeInfo());
    IPlugProcessor::ProcessBlock(inputs, outputs, nFrames);
  }

  struct Change
  {
    int paramIdx;
    iplug::EParamSource source;
    double value;
  };
  std::vector<Change> changes;
  int lastMsgTag = -1;
  int lastMsgSize = -1;
  int idleTicks = 0;
  bool throwOnIdle = false;
  int restores = 0;
  std::vector<iplug::ITimeInfo> blockTimes;
};

std::unique_ptr<iplug::IPlug> MakeRecordingPlug(const iplug::InstanceInfo& info)
{
  return std::make_unique<RecordingPlug>(info);
}

class PluginFrameworkTest : public testing::Test
{
protected:
  TestHost host{MakeRecordingPlug};
  // Refers to the plug-in that host owns, so host must stay declared first: members are
  // initialised in order.
  RecordingPlug& plug = host.PlugAs<RecordingPlug>();
};

TEST_F(PluginFrameworkTest, InstanceInfoReachesThePlugin)
{
  EXPECT_EQ(plug.GetAPI(), iplug::kAPITest);
  EXPECT_TRUE(plug.IsInstrumentEdition());
  EXPECT_FALSE(plug.IsStandalone());
  EXPECT_EQ(plug.MaxNChannels(iplug::kInput), 2);
  EXPECT_EQ(plug.MaxNChannels(iplug::kOutput), 2);
  TestHost app(MakeRecordingPlug, iplug::EEdition::Effect, iplug::kAPIAPP);
  EXPECT_TRUE(app.Plug().IsStandalone());
  EXPECT_FALSE(app.Plug().IsInstrumentEdition());
}

TEST_F(PluginFrameworkTest, HostAutomationIsConstrainedBeforeThePluginSeesIt)
{
  host.SetParamFromHost(0, kNaNDouble);
  host.SetParamFromHost(1, 0.5);
  host.SetParamFromHost(2, std::numeric_limits<double>::infinity());
  host.SetParamFromHost(7, 0.5);  // no such parameter: ignored
  ASSERT_EQ(plug.changes.size(), 3u);
  EXPECT_EQ(plug.changes[0].value, 0.);
  EXPECT_EQ(plug.changes[0].source, iplug::kHost);
  EXPECT_EQ(plug.changes[1].value, 17.);  // 1 + 0.5 * 31 = 16.5, rounded to the step
  EXPECT_EQ(plug.changes[2].value, 20.);  // a non-finite normalised value counts as 0
  // A change that came from the host is not reported back to it.
  EXPECT_TRUE(host.ParamEvents().empty());
}

TEST_F(PluginFrameworkTest, EditorGestureIsReportedToTheHostWithTheValueTaken)
{
  plug.BeginInformHostOfParamChangeFromUI(1);
  // The normalised 2.0 is limited to 1, which is Steps = 1 + 1 * 31 = 32; the host is told 1, not
  // 2.
  plug.SendParameterValueFromUI(1, 2.0);
  plug.EndInformHostOfParamChangeFromUI(1);
  const std::vector<TestHost::ParamEvent> expected = {{Kind::Begin, 1, 0.}, {Kind::Value, 1, 1.}, {Kind::End, 1, 0.}};
  EXPECT_EQ(host.ParamEvents(), expected);
  ASSERT_EQ(plug.changes.size(), 1u);
  EXPECT_EQ(plug.changes[0].source, iplug::kUI);
  EXPECT_EQ(plug.GetParam(1)->Value(), 32.);

  host.ClearRecords();
  plug.SetParameterValue(0, kNaNDouble);
  // SetParameterValue makes a whole gesture by itself: begin, value, end. The value is therefore
  // event 1.
  ASSERT_EQ(host.ParamEvents().size(), 3u);
  EXPECT_EQ(host.ParamEvents()[1], (TestHost::ParamEvent{Kind::Value, 0, 0.}));
}

TEST_F(PluginFrameworkTest, MessagesReachOnMessageAndExceptionsStopAtTheEntry)
{
  const char payload[] = "abc";
  EXPECT_TRUE(plug.SendArbitraryMsgFromUI(4, -1, sizeof payload, payload));
  EXPECT_EQ(plug.lastMsgTag, 4);
  // Three letters and the terminating zero.
  EXPECT_EQ(plug.lastMsgSize, 4);
  EXPECT_FALSE(plug.SendArbitraryMsgFromUI(99));
  // Eight bytes announced with no data are refused before OnMessage runs, so the last tag stays 4
  // and does not become 5.
  EXPECT_FALSE(plug.SendArbitraryMsgFromUI(5, -1, 8, nullptr));
  EXPECT_EQ(plug.lastMsgTag, 4);

  plug.throwOnIdle = true;
  host.Idle(2);
  // The second tick arrives although the first one threw.
  EXPECT_EQ(plug.idleTicks, 2);
}

TEST_F(PluginFrameworkTest, LatencyIsReportedWhenItChanges)
{
  host.Reset(48000., 256);
  host.Reset(44100., 256);
  EXPECT_EQ(plug.GetSampleRate(), 44100.);
  EXPECT_EQ(plug.GetBlockSize(), 256);
  // Both resets set 2048, but only the first changes the latency, so there is one report.
  EXPECT_EQ(host.LatencyReports(), std::vector<int>{2048});
  // A NaN rate does not replace the rate in use.
  host.Reset(kNaNDouble, -1);
  EXPECT_EQ(plug.GetSampleRate(), 44100.);
}

TEST_F(PluginFrameworkTest, MidiInputFollowsTheEditionAndOutputReachesTheHost)
{
  IMidiMsg note;
  note.MakeNoteOnMsg(60, 90, 0);
  host.SendMidi(note);
  ASSERT_EQ(host.MidiOut().size(), 1u);
  EXPECT_EQ(host.MidiOut()[0].NoteNumber(), 60);

  TestHost effect(MakeRecordingPlug, iplug::EEdition::Effect);
  effect.SendMidi(note);
  EXPECT_TRUE(effect.MidiOut().empty());
}

TEST_F(PluginFrameworkTest, DefaultProcessBlockWritesSilence)
{
  // Non-zero input, so a default that passed audio through would fail here.
  host.Input(0).assign(16, 0.5);
  host.Process(16);
  for (int c = 0; c < 2; ++c)
    for (double s : host.Output(c))
      EXPECT_EQ(s, 0.);
}

TEST_F(PluginFrameworkTest, TimeInfoReachesEachBlockAndAdvancesWhileTheTransportRuns)
{
  host.Reset(48000., 480);
  iplug::ITimeInfo time;
  time.mTempo = 150.;
  time.mPPQPos = 8.;
  time.mSamplePos = 0.;
  time.mTransportIsRunning = true;
  host.SetTimeInfo(time);
  host.Process(480);
  host.Process(480);
  ASSERT_EQ(plug.blockTimes.size(), 2u);
  EXPECT_EQ(plug.blockTimes[0].mPPQPos, 8.);
  // 150 BPM is 2.5 quarter notes a second; 480 / 48000 = 0.01 s, so the position moves on by
  // 0.025.
  EXPECT_DOUBLE_EQ(plug.blockTimes[1].mPPQPos, 8.025);  // 10 ms at 150 BPM
  EXPECT_EQ(plug.blockTimes[1].mSamplePos, 480.);
  EXPECT_EQ(plug.blockTimes[1].mTempo, 150.);
  EXPECT_TRUE(plug.blockTimes[1].mTransportIsRunning);
}

TEST_F(PluginFrameworkTest, PresetsFromValuesAndDefaults)
{
  EXPECT_EQ(plug.NPresets(), 3);
  EXPECT_STREQ(plug.GetPresetName(0), "empty");
  // Setting the parameter directly does not call OnParamChange, so it adds nothing to the three
  // changes counted below. The default preset made next captures this 0.25.
  plug.GetParam(0)->Set(0.25);
  EXPECT_TRUE(plug.MakeDefaultPreset("Init", 1));
  // Parameter 42 does not exist, so the whole preset is refused and takes no slot: the next one
  // lands in slot 1.
  EXPECT_FALSE(plug.MakePresetFromNamedParams("Bad", {{0, 1.}, {42, 1.}}));
  // Gain is not named and gets its default; 40 is above the Steps range and becomes 32.
  EXPECT_TRUE(plug.MakePresetFromNamedParams("Bright", {{2, 8000.}, {1, 40.}}));
  EXPECT_STREQ(plug.GetPresetName(1), "Bright");
  EXPECT_STREQ(plug.GetPresetName(2), "empty");

  EXPECT_TRUE(plug.RestorePreset(1));
  EXPECT_EQ(plug.GetParam(0)->Value(), 0.5);  // default
  EXPECT_EQ(plug.GetParam(1)->Value(), 32.);  // constrained
  EXPECT_EQ(plug.GetParam(2)->Value(), 8000.);
  // One change for each parameter, then a single OnRestoreState and a single notice to the host.
  EXPECT_EQ(plug.changes.size(), 3u);
  EXPECT_EQ(plug.changes.back().source, iplug::kPresetRecall);
  EXPECT_EQ(plug.restores, 1);
  EXPECT_EQ(host.AllParamsChangedCount(), 1);

  EXPECT_TRUE(plug.RestorePreset(0));
  EXPECT_EQ(plug.GetParam(0)->Value(), 0.25);
  EXPECT_EQ(plug.GetCurrentPresetIdx(), 0);
  // Slot 2 is still empty, and -1 and 3 lie outside the three slots.
  EXPECT_FALSE(plug.RestorePreset(2));
  EXPECT_FALSE(plug.RestorePreset(-1));
  EXPECT_FALSE(plug.RestorePreset(3));
  // Five are asked for with one slot free: the call still succeeds, and the bank is then full.
  EXPECT_TRUE(plug.MakeDefaultPreset("Last", 5));
  EXPECT_FALSE(plug.MakePresetFromNamedParams("Full", {}));
}

TEST_F(PluginFrameworkTest, ParameterStateIsAppliedOnlyWhenComplete)
{
  iplug::IByteChunk chunk;
  plug.GetParam(2)->Set(500.);
  ASSERT_TRUE(plug.SerializeParams(chunk));
  EXPECT_EQ(chunk.Size(), 3 * 8);
  plug.GetParam(2)->Set(20.);

  iplug::IByteChunk truncated;
  // 23 of 24 bytes: the first two values are whole, yet nothing is applied because the third is
  // cut short.
  truncated.PutBytes(chunk.GetData(), chunk.Size() - 1);
  EXPECT_EQ(plug.UnserializeParams(truncated, 0), -1);
  EXPECT_EQ(plug.GetParam(2)->Value(), 20.);
  EXPECT_TRUE(plug.changes.empty());

  // The result is the position after the last byte read, here 3 * 8 = 24.
  EXPECT_EQ(plug.UnserializeParams(chunk, 0), 24);
  EXPECT_EQ(plug.GetParam(2)->Value(), 500.);

  // NaN in a chunk is constrained like any other write.
  iplug::IByteChunk hostile;
  for (int i = 0; i < 3; ++i)
    hostile.Put(&kNaNDouble);
  EXPECT_EQ(plug.UnserializeParams(hostile, 0), 24);
  // A NaN written as a plain value gives the default, 1000, whereas a normalised NaN from the host
  // counts as 0 and gives the minimum.
  EXPECT_EQ(plug.GetParam(2)->Value(), 1000.);
}

TEST_F(PluginFrameworkTest, DefaultStateIsTheParameterValues)
{
  iplug::IByteChunk chunk;
  plug.GetParam(1)->Set(20.);
  ASSERT_TRUE(plug.SaveState(chunk));
  plug.GetParam(1)->Set(3.);
  EXPECT_EQ(plug.LoadState(chunk, 0), chunk.Size());
  EXPECT_EQ(plug.GetParam(1)->Value(), 20.);
  EXPECT_EQ(plug.restores, 1);

  iplug::IByteChunk empty;
  // With no bytes to read the load fails, and OnRestoreState is not called again.
  EXPECT_EQ(plug.LoadState(empty, 0), -1);
  EXPECT_EQ(plug.restores, 1);
}

TEST_F(PluginFrameworkTest, WindowResizeStaysWithinTheLimits)
{
  // Each side is limited by itself: 1000 comes down to the maximum width 200, 10 goes up to the
  // minimum height 40.
  plug.OnParentWindowResize(1000, 10);
  EXPECT_EQ(plug.GetEditorWidth(), 200);
  EXPECT_EQ(plug.GetEditorHeight(), 40);
  // A width of zero leaves the width at 200; it is not raised to the minimum of 50.
  plug.OnParentWindowResize(0, 100);
  EXPECT_EQ(plug.GetEditorWidth(), 200);
}
}  // namespace
