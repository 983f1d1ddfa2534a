// The controller side inside the plug-in: MIDI ports by role driving the pedal, the OXI E16 and the binding engine,
// the engine's callbacks, the OXI filtering of the MIDI input, and the plug-in's controller threads at
// construction and destruction.
#include "controllers/PluginControllers.h"
#include "core/MakePlug.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "tests/controllers/kelvaro/FakeTransports.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/platform/os/EnvGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace
{
using kelvaro::MIDIPortInfo;
using kelvaro::MIDIPortMessage;
using kelvaro::test::FakeMIDIPortScanner;
using ByteVector = std::vector<uint8_t>;

// The factory handed to TestHost for plug-ins that must not open devices. The instance info
// arrives const, so the switch is set on a copy.
std::unique_ptr<iplug::IPlug> WithoutDevices(const iplug::InstanceInfo& info)
{
  iplug::InstanceInfo off = info;
  off.devicesOff = true;
  return MakePlug(off);
}

// Channels count from 1 here, while the status bytes given to Midi() count from 0: channel 16 here
// is 0xBF there.
MIDIPortMessage Message(int kind, int channel, int number, int value)
{
  MIDIPortMessage m;
  m.kind = kind;
  m.channel = channel;
  m.number = number;
  m.value = value;
  return m;
}

// Leaves the ring empty, so a second call returns only what was pushed in between.
std::vector<ParamChange> Drain(ParamChangeRing& ring)
{
  std::vector<ParamChange> out;
  ParamChange c;
  while (ring.Pop(c))
    out.push_back(c);
  return out;
}

// Mode changes are saved: each plug-in here gets a configuration folder of its own, with the shipped bindings.
class OwnConfigFolder
{
public:
  // Deleting the folder first keeps modes and bindings saved by an earlier test from leaking into
  // this one. TMPDIR must be set, since a path cannot be built from a null pointer.
  OwnConfigFolder()
  {
    const std::filesystem::path base = std::filesystem::path(std::getenv("TMPDIR")) / "controller-callbacks";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    mEnv.Set("XDG_CONFIG_HOME", base.c_str());
  }

private:
  EnvGuard mEnv;
};

// A plug-in without devices of its own, watching ports through a fake scanner the test drives.
class ControllerCallbacksTest : public ::testing::Test
{
protected:
  // The ports take ownership of the fake scanner, so a raw pointer is kept aside before the move.
  // It stays usable only as long as the plug-in keeps that scanner.
  ControllerCallbacksTest() : host(WithoutDevices), plug(host.PlugAs<TessaloomV2>())
  {
    host.Reset(48000., 512);
    auto owned = std::make_unique<FakeMIDIPortScanner>();
    scanner = owned.get();
    TessaloomV2Probe::Host(plug).Ports().UseScanner(std::move(owned));
  }

  // The listener the plug-in registered with the scanner. Calling it directly plays port arrivals
  // and messages on the test's own thread, with no scan thread to wait for.
  kelvaro::MIDIPortScanner::Listener& ports() { return *scanner->listener(); }
  void Midi(uint8_t status, uint8_t data1, uint8_t data2)
  {
    plug.ProcessMidiMsg(iplug::IMidiMsg(0, status, data1, data2));
  }
  std::vector<ParamChange> Changes() { return Drain(TessaloomV2Probe::Host(plug).ParamChanges()); }
  // What the MIDI input set and told the host of since the last call.
  std::vector<iplug::TestHost::ProcessorParamChange> Reported()
  {
    // The host's list grows over the whole test and mReported remembers how much was handed out.
    // With 3 records seen and 5 present, the last 2 are returned. Clearing the host's records in
    // between would leave the mark past the end.
    const auto& all = host.ProcessorParamChanges();
    std::vector<iplug::TestHost::ProcessorParamChange> fresh(all.begin() + long(mReported), all.end());
    mReported = all.size();
    return fresh;
  }
  // Drains the ring, so it also fails on a change left over from an earlier step. A failed ASSERT
  // returns from this helper only, and the calling test goes on.
  void ExpectOneChange(int param, double value, double tolerance = 1e-9)
  {
    const std::vector<ParamChange> changes = Changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].param, param);
    EXPECT_NEAR(changes[0].value, value, tolerance);
  }

  // Must stay ahead of host: members are built in declaration order, and the environment has to
  // point at the test's own folder before the plug-in is created. For the same reason plug, a
  // reference taken from host, comes after it.
  OwnConfigFolder config;
  iplug::TestHost host;
  TessaloomV2& plug;
  FakeMIDIPortScanner* scanner = nullptr;

private:
  size_t mReported = 0;
};

TEST_F(ControllerCallbacksTest, PedalPortDrivesPlayAndTheClearRequest)
{
  ASSERT_EQ(scanner->scans, 1);
  ports().portAdded({"pedal-a", "FS-1-WL:FS-1-WL MIDI 1 24:0"});
  ports().portAdded({"pedal-b", "FS-1-WL:FS-1-WL MIDI 1 25:0"});
  // Two pedal ports are there, yet the value is 1: it tells whether a pedal is present, not how
  // many ports it has.
  EXPECT_EQ(TessaloomV2Probe::Host(plug).Presence().pedal.load(), 1);

  // Button 1, short: Play toggles.
  const double playBefore = plug.GetParam(kGlobalPlay)->Value();
  ports().messageReceived({"pedal-a", ""}, Message(MIDIPortMessage::kControlChange, 16, 80, 127));
  ports().messageReceived({"pedal-a", ""}, Message(MIDIPortMessage::kControlChange, 16, 80, 0));
  // Messages from the port only queue button events; Play does not move until they are served.
  TessaloomV2Probe::ServePedalEvents(plug);
  EXPECT_NE(plug.GetParam(kGlobalPlay)->Value() > 0.5, playBefore > 0.5);

  // Button 3 held 600 ms: layer 2's audio is cleared at the next block.
  ports().messageReceived({"pedal-a", ""}, Message(MIDIPortMessage::kControlChange, 16, 82, 127));
  // Just over the 600 ms hold, so the release that follows counts as a long press.
  std::this_thread::sleep_for(std::chrono::milliseconds(610));
  ports().messageReceived({"pedal-a", ""}, Message(MIDIPortMessage::kControlChange, 16, 82, 0));
  // The release alone requests nothing; the request appears once the queue is served. Layers count
  // from 0 here, so index 1 is layer 2.
  EXPECT_FALSE(TessaloomV2Probe::Block(plug).ClearLayerPending(1));
  TessaloomV2Probe::ServePedalEvents(plug);
  EXPECT_TRUE(TessaloomV2Probe::Block(plug).ClearLayerPending(1));
  EXPECT_FALSE(TessaloomV2Probe::Block(plug).ClearLayerPending(0));
  host.Process(512);
  EXPECT_FALSE(TessaloomV2Probe::Block(plug).ClearLayerPending(1));

  // The expression pedal moves the edited layer's Density as a log position; other messages are ignored.
  plug.GetParam(kVoiceSel)->Set(1.);
  ports().messageReceived({"pedal-a", ""}, Message(MIDIPortMessage::kControlChange, 16, 11, 127));
  ports().messageReceived({"pedal-a", ""}, Message(MIDIPortMessage::kControlChange, 15, 11, 127));
  ports().messageReceived({"pedal-a", ""}, Message(MIDIPortMessage::kNoteOn, 16, 80, 127));
  // Three messages went in and one change comes out: the second was on channel 15 and the third
  // was a note. Voice selection 1 makes it layer 2's Density, and 127 is the top of the range, 1.
  ExpectOneChange(kV2Density, 1.);

  // While the pedal has its own port, the same controllers on the MIDI input do not feed the queue twice.
  Midi(0xBF, 80, 127);
  Midi(0xBF, 80, 0);
  PedalEvent event;
  EXPECT_FALSE(TessaloomV2Probe::Host(plug).PedalButtons().Pop(event));

  ports().portRemoved({"pedal-a", ""});
  // The presence may only drop with the last pedal port.
  EXPECT_EQ(TessaloomV2Probe::Host(plug).Presence().pedal.load(), 1) << "another pedal port is still there";
  ports().portRemoved({"pedal-b", ""});
  // Removing a port that was never added must leave the presence at 0 and not take it below.
  ports().portRemoved({"never-seen", ""});
  EXPECT_EQ(TessaloomV2Probe::Host(plug).Presence().pedal.load(), 0);
  // With no pedal port left, the MIDI input takes over again, and the same two messages that were
  // ignored above now queue an event.
  Midi(0xBF, 80, 127);
  Midi(0xBF, 80, 0);
  EXPECT_TRUE(TessaloomV2Probe::Host(plug).PedalButtons().Pop(event));
}

TEST_F(ControllerCallbacksTest, OxiSetUpGoesOnlyToTheE16AndItsReplyStartsTheDisplay)
{
  ports().portAdded({"synth", "E16 Synth"});
  ports().portAdded({"oxi", "OXI E16:OXI E16 MIDI 1 28:0"});
  ports().portAdded({"oxi-2", "OXI E16:OXI E16 MIDI 2 28:1"});
  // Three ports arrived. The first name contains E16 but is no OXI port, and the third is a second
  // port of a device already set up.
  ASSERT_EQ(scanner->sent.size(), 1u) << "one set-up, to the first E16 port only";
  EXPECT_EQ(scanner->sent[0].port, "oxi");
  EXPECT_EQ(scanner->sent[0].message.kind, MIDIPortMessage::kSysEx);
  EXPECT_EQ(scanner->sent[0].message.sysex, (ByteVector{0xF0, 0x00, 0x21, 0x5B, 0x02, 0x01, 0x06, 0x55, 0xF7}));
  EXPECT_EQ(TessaloomV2Probe::Host(plug).Presence().oxi.load(), 1);

  OxiE16& oxi = plug.Controllers()->oxi();
  oxi.updateDisplay();
  EXPECT_EQ(scanner->sent.size(), 1u) << "no display before the answer";
  MIDIPortMessage reply = Message(MIDIPortMessage::kSysEx, 1, 0, 0);
  reply.sysex = {0xF0, 0x00, 0x21, 0x5B, 0x02, 0x01, 0x06, 0x53};
  ports().messageReceived({"oxi", ""}, reply);
  EXPECT_FALSE(TessaloomV2Probe::Host(plug).OxiDetected()) << "8 bytes are not an answer";
  // Adds the closing 0xF7 that the 8-byte reply lacked. The complete reply is then tried from the
  // wrong port first, so that only the sender differs between the two attempts.
  reply.sysex.push_back(0xF7);
  ports().messageReceived({"synth", ""}, reply);
  EXPECT_FALSE(TessaloomV2Probe::Host(plug).OxiDetected()) << "only the E16's port answers";
  ports().messageReceived({"oxi", ""}, reply);
  EXPECT_TRUE(TessaloomV2Probe::Host(plug).OxiDetected());
  oxi.updateDisplay();
  // The set-up plus two display messages. Byte 7 tells the messages apart: it was 0x55 in the
  // set-up and 0x53 in the reply.
  ASSERT_EQ(scanner->sent.size(), 3u);
  EXPECT_EQ(scanner->sent[1].port, "oxi");
  EXPECT_EQ(scanner->sent[1].message.sysex[7], kOxiSendCells);
  EXPECT_EQ(scanner->sent[2].message.sysex[7], kOxiSendTitle);

  // Encoders turn through the relative law; pushes, page and other channels go their ways.
  ports().messageReceived({"oxi", ""}, Message(MIDIPortMessage::kControlChange, 1, 2, 0x41));
  ports().messageReceived({"oxi", ""}, Message(MIDIPortMessage::kControlChange, 1, 17, 0x41));
  ports().messageReceived({"oxi", ""}, Message(MIDIPortMessage::kControlChange, 5, 2, 64));
  // Only controller 2 on channel 1 gives a change. Controller 17 lies past the encoders' 1 to 16,
  // and channel 5 counts only in 14-bit mode.
  const std::vector<ParamChange> turns = Changes();
  ASSERT_EQ(turns.size(), 1u) << "outside 14-bit mode the E16's other controllers are ignored here";
  EXPECT_EQ(turns[0].param, kV1Size);
  ports().messageReceived({"oxi", ""}, Message(MIDIPortMessage::kNoteOn, 1, 16, 100));
  EXPECT_EQ(oxi.page.load(), 1);

  // The last E16 port going ends the display and forgets the port.
  ports().portRemoved({"oxi", ""});
  // The port that was set up and answered has gone, but detection holds while another E16 port
  // remains.
  EXPECT_TRUE(TessaloomV2Probe::Host(plug).OxiDetected());
  ports().portRemoved({"oxi-2", ""});
  EXPECT_FALSE(TessaloomV2Probe::Host(plug).OxiDetected());
  EXPECT_EQ(TessaloomV2Probe::Host(plug).Presence().oxi.load(), 0);
  EXPECT_EQ(oxi.portId(), "");
}

TEST_F(ControllerCallbacksTest, ModeChangeSendsTheMatchingSetUp)
{
  ports().portAdded({"oxi", "OXI E16"});
  SetDeviceMode(*plug.Controllers(), "oxi-e16", "14bit-cc");
  // One set-up was sent when the port arrived and one at the mode change. They differ in byte 7:
  // 0x55 before, 0x00 now.
  ASSERT_EQ(scanner->sent.size(), 2u);
  EXPECT_EQ(scanner->sent[1].message.sysex, (ByteVector{0xF0, 0x00, 0x21, 0x5B, 0x02, 0x01, 0x06, 0x00, 0xF7}));
  // In 14-bit mode the E16's own controllers reach the binding engine: V1Position's pair on 0 and 32.
  ports().messageReceived({"oxi", ""}, Message(MIDIPortMessage::kControlChange, 5, 0, 64));
  ports().messageReceived({"oxi", ""}, Message(MIDIPortMessage::kControlChange, 5, 32, 0));
  // The pair carries the high 7 bits on controller 0 and the low 7 on 32: 64 * 128 + 0 = 8192, and
  // 8192 / 16383 is about 0.50003, well within the tolerance.
  EXPECT_NEAR(plug.GetParam(kV1Position)->GetNormalized(), 0.5, 1e-3);
}

TEST_F(ControllerCallbacksTest, BindingEngineCallbacksQueueOrRequest)
{
  ControllerBindingEngine& engine = *plug.Controllers()->engine();
  // Action names must match exactly: neither the capital S nor the trailing space of the next call
  // is forgiven.
  engine.actionCallback("Sync-reset");
  engine.actionCallback("sync-reset ");
  EXPECT_FALSE(TessaloomV2Probe::Block(plug).SyncResetPending());
  engine.actionCallback("sync-reset");
  EXPECT_TRUE(TessaloomV2Probe::Block(plug).SyncResetPending());
  // The request stays pending until a block takes it, which clears it.
  host.Process(512);
  EXPECT_FALSE(TessaloomV2Probe::Block(plug).SyncResetPending());

  engine.toggleCallback("V1Freeze", true);
  ExpectOneChange(kV1Freeze, 1.);
  engine.toggleCallback("NoSuchParam", true);
  engine.resetCallback("NoSuchParam");
  // Names that match no parameter push nothing, rather than a change with an invalid index.
  EXPECT_TRUE(Changes().empty());

  // Defaults of Size and Density travel as log positions; a synced parameter resets its division.
  engine.resetCallback("V2Density");
  // A value v sits at log(v) / log(512), so the default of 10 travels as about 0.369 and not as
  // the parameter's own normalized value.
  ExpectOneChange(kV2Density, std::log(10.) / std::log(512.), 1e-4);
  engine.resetCallback("V1Size");
  ExpectOneChange(kV1Size, 0.5349, 1e-3);
  // With sync on, the reset of V1Speed is redirected: the change names the division, and Speed
  // itself gets none.
  plug.GetParam(kV1SpeedSync)->Set(1.);
  engine.resetCallback("V1Speed");
  ExpectOneChange(kV1SpeedDivision, plug.GetParam(kV1SpeedDivision)->GetDefaultNormalized());

  // A Faderfox toggle button reaches the toggle callback through its port.
  ports().portAdded({"uc4", "Faderfox UC4"});
  EXPECT_EQ(TessaloomV2Probe::Host(plug).Presence().faderfox.load(), 1);
  ports().messageReceived({"uc4", ""}, Message(MIDIPortMessage::kControlChange, 10, 17, 127));
  const std::vector<ParamChange> toggled = Changes();
  // Only the last change is checked, so the driver may push others before it.
  ASSERT_FALSE(toggled.empty());
  EXPECT_EQ(toggled.back().param, kV1Freeze);
}

TEST_F(ControllerCallbacksTest, MidiInputLeavesTheE16sControlsToItsPort)
{
  // Channel 5 through the controller table, channel 6 resets the same controller's parameter, both at once.
  // The host hears where the moves end once they settled, from blocks that also send the controllers' feedback.
  using Reports = std::vector<iplug::TestHost::ProcessorParamChange>;
  // Counts the feedback messages sent by the settling blocks. Echoes and feedback land in the same
  // MIDI output, so this part has to be subtracted before echoes can be counted.
  size_t fedBack = 0;
  const auto settle = [&]
  {
    const size_t sent = host.MidiOut().size();
    PlugUnderTest::SettleMovesOf(host);
    fedBack += host.MidiOut().size() - sent;
  };
  Midi(0xB4, 3, 127);
  EXPECT_TRUE(Changes().empty()) << "nothing waits for the idle tick";
  settle();
  // The parameter was set straight from the MIDI input, so the report comes from the blocks in
  // settle() and the ring stays empty throughout.
  EXPECT_EQ(Reported(), (Reports{{kV1Pitch, 1., 0}}));
  plug.GetParam(kV1Size)->Set(1.);
  Midi(0xB5, 1, 127);
  // Checked before any block runs: the reset takes effect inside the message call, and only the
  // host's report waits for the move to settle.
  EXPECT_NEAR(plug.GetParam(kV1Size)->Value(), plug.GetParam(kV1Size)->GetDefault(), 1e-6);
  EXPECT_TRUE(Changes().empty()) << "nothing waits for the idle tick";
  settle();
  const Reports reset = Reported();
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_EQ(reset[0].paramIdx, kV1Size);
  EXPECT_NEAR(reset[0].normalizedValue, plug.GetParam(kV1Size)->GetDefaultNormalized(), 1e-6);
  Midi(0xB5, 1, 10);
  EXPECT_TRUE(Reported().empty());
  EXPECT_TRUE(Changes().empty()) << "nothing waits for the idle tick";
  const float cutoff = plug.Engine().GetLayer(0).Voice(0).cutoff;
  Midi(0xB5, 74, 127);
  EXPECT_EQ(plug.Engine().GetLayer(0).Voice(0).cutoff, cutoff) << "channel 6 moves no performance controller";
  const size_t echoed = host.MidiOut().size();
  // One echo for each of the four messages sent so far: one on channel 5 and three on channel 6.
  // Even those that moved nothing are echoed.
  EXPECT_EQ(echoed - fedBack, 4u);

  // An E16 port appears: its power-up burst on channels 5 and 6 is only echoed.
  ports().portAdded({"oxi", "OXI E16"});
  Midi(0xB4, 3, 10);
  EXPECT_TRUE(Reported().empty());
  // No block has run since echoed was taken, so the output holds no new feedback and the
  // difference is the echo alone. The same goes for the counts below.
  EXPECT_EQ(host.MidiOut().size(), echoed + 1);

  // Once it answered, channel 1 notes up to 16 and controllers 1..16 are neither played nor echoed.
  MIDIPortMessage reply = Message(MIDIPortMessage::kSysEx, 1, 0, 0);
  reply.sysex = {0xF0, 0x00, 0x21, 0x5B, 0x02, 0x01, 0x06, 0x53, 0xF7};
  ports().messageReceived({"oxi", ""}, reply);
  plug.GetParam(kPlayMode)->Set(1.);
  // Set() only stores the value; the plug-in has to be told by hand before it acts on the new play
  // mode.
  plug.OnParamChange(kPlayMode, iplug::kHost, 0);
  Midi(0x90, 10, 100);
  Midi(0xB0, 1, 0);
  // Still echoed + 1: the note and the controller were both swallowed, and a last note of -1 shows
  // that nothing was played.
  EXPECT_EQ(host.MidiOut().size(), echoed + 1);
  EXPECT_EQ(TessaloomV2Probe::LastNote(plug), -1);
  Midi(0x90, 17, 100);
  Midi(0x91, 10, 100);
  // Note 17 on channel 1 is just past the E16's range and note 10 came on channel 2, so both are
  // echoed: 1 + 2 = 3. The last note, 10, is the one from channel 2.
  EXPECT_EQ(host.MidiOut().size(), echoed + 3);
  EXPECT_EQ(TessaloomV2Probe::LastNote(plug), 10);
}

TEST_F(ControllerCallbacksTest, AnE16PositionMoveGlidesFromTheNextBlock)
{
  // Channel 5's controller 0 moves V1 Position in the 7-bit defaults; a push on channel 6 resets it.
  const iplug::IParam& position = *plug.GetParam(kV1Position);
  Midi(0xB4, 0, 127);
  EXPECT_TRUE(Reported().empty());
  // The message only sets the glide's target; Position does not move until a block runs.
  EXPECT_EQ(position.Value(), 0.);
  host.Process(512);
  // One block of 512 frames at 48 kHz lasts about 10.7 ms. At 35 % of the way per 20 ms that is 1
  // - 0.65^0.533, about 0.2, which lies between the two bounds.
  const double first = position.Value();
  EXPECT_GT(first, 0.1);
  EXPECT_LT(first, 0.5) << "a glide, not a jump";
  // 200 blocks are about 2.1 s of audio, long enough for the glide to come within the tolerance of
  // its target.
  for (int block = 0; block < 200; ++block)
    host.Process(512);
  EXPECT_NEAR(position.Value(), 1., 1e-3);

  Midi(0xB5, 0, 127);
  host.Process(512);
  EXPECT_GT(position.Value(), 0.5) << "the reset glides too";
  for (int block = 0; block < 200; ++block)
    host.Process(512);
  EXPECT_NEAR(position.Value(), position.GetDefault(), 1e-3);
}

TEST(ControllerRuntimeRuleTest, TwisterControllersAreOnlyEchoedWhileATwisterIsThere)
{
  // Built with MakePlug itself, without devicesOff, because this rule needs the controller runtime
  // that is asserted below. The fake scanner then takes the place of the plug-in's own.
  iplug::TestHost host([](const iplug::InstanceInfo& info) { return MakePlug(info); });
  TessaloomV2& plug = host.PlugAs<TessaloomV2>();
  host.Reset(48000., 512);
  ASSERT_NE(plug.Controllers()->runtime(), nullptr);
  auto owned = std::make_unique<FakeMIDIPortScanner>();
  FakeMIDIPortScanner* scanner = owned.get();
  TessaloomV2Probe::Host(plug).Ports().UseScanner(std::move(owned));
  const iplug::IParam& cutoff = *plug.GetParam(kV1FilterCutoff);

  plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0xB0, 1, 0));
  // Value 0 puts the cutoff at its low end, 200. The later message with 127 would move it to
  // 20000, so an unchanged 200 proves that it was ignored.
  EXPECT_NEAR(cutoff.Value(), 200., 0.01);
  scanner->listener()->portAdded({"mft", "Midi Fighter Twister"});
  EXPECT_EQ(TessaloomV2Probe::Host(plug).Presence().twister.load(), 1);
  plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0xB0, 1, 127));
  EXPECT_NEAR(cutoff.Value(), 200., 0.01) << "the Twister's encoder 1 is its driver's";
  // 0xB4 + 4 is 0xB8, a controller message on channel 9.
  plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0xB4 + 4, 1, 127));
  EXPECT_NEAR(cutoff.Value(), 20000., 1.) << "channel 9 is not the Twister's";
  // All three messages were echoed, including the one that did not move the cutoff. No block ran,
  // so there is no feedback in the count.
  EXPECT_EQ(host.MidiOut().size(), 3u);
}

// Linux lists one directory entry per live thread of the process here, so threads of any origin
// are counted, not only the plug-in's.
size_t ThreadCount()
{
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

TEST(ControllerLifetimeTest, EveryControllerThreadIsJoinedWithAndWithoutAConfigurationFolder)
{
  const size_t before = ThreadCount();
  for (const bool withFolder : {true, false})
  {
    // Lives outside the inner scope, so the plug-in is built, run and destroyed before the guard
    // goes.
    EnvGuard env;
    if (!withFolder)
    {
      env.Set("XDG_CONFIG_HOME", nullptr);
      env.Set("HOME", nullptr);
    }
    {
      // The inner scope ends the host, and the plug-in with it, before the threads are counted
      // again.
      iplug::TestHost host([](const iplug::InstanceInfo& info) { return MakePlug(info); });
      TessaloomV2& plug = host.PlugAs<TessaloomV2>();
      EXPECT_EQ(plug.Controllers()->store() != nullptr, withFolder);
      EXPECT_TRUE(plug.Controllers()->worker().running());
      EXPECT_NE(TessaloomV2Probe::Host(plug).Ports().Scanner(), nullptr);
      host.Reset(48000., 512);
      host.Process(512);
      host.Idle(2);
      // Makes sure there were threads to join; without it the equality below would also pass for a
      // plug-in that never started one.
      EXPECT_GT(ThreadCount(), before);
    }
    EXPECT_EQ(ThreadCount(), before) << (withFolder ? "with" : "without") << " a folder";
  }
}

TEST(ControllerConcurrentTest, AudioThreadReadsTheTableWhileBindingsChange)
{
  // Comes before the host, as in the fixture, so that the rebinding below is done in the test's
  // own folder.
  OwnConfigFolder config;
  iplug::TestHost host(WithoutDevices);
  TessaloomV2& plug = host.PlugAs<TessaloomV2>();
  host.Reset(48000., 512);
  ControllerBindingEngine& engine = *plug.Controllers()->engine();
  std::atomic<bool> stop{false};
  std::thread ui(
    [&]
    {
      // Even rounds bind channel 5, controller 3 to V1Pan and odd ones to V2Pan. The last round is
      // 299, so V2Pan is what remains, and the final check relies on that.
      for (int i = 0; i < 300; ++i)
        SetCCBinding(engine, "oxi-e16", i % 2 == 0 ? "V1Pan" : "V2Pan", kelvaro::CCSource{5, 3});
      stop.store(true);
    });
  // The audio thread: channel-5 input and the feedback of every block read the table the UI thread rebuilds.
  while (!stop.load())
  {
    plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0xB4, 3, 100));
    host.Process(64);
  }
  ui.join();
  // Pitch is the shipped binding of this controller and the two pans are the ones bound above. Any
  // other index would mean that a message was looked up in a table only partly rebuilt.
  for (const auto& change : host.ProcessorParamChanges())
    EXPECT_TRUE(change.paramIdx == kV1Pitch || change.paramIdx == kV1Pan || change.paramIdx == kV2Pan)
      << change.paramIdx;
  // During the race the binding met by a message depends on timing. After the join it is fixed, so
  // one more message, once settled, gives a report that can be checked exactly.
  plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0xB4, 3, 100));
  PlugUnderTest::SettleMovesOf(host);
  ASSERT_FALSE(host.ProcessorParamChanges().empty());
  EXPECT_EQ(host.ProcessorParamChanges().back().paramIdx, kV2Pan);
}
}  // namespace
