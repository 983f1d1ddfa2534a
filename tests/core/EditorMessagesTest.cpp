// Editor messages: the payload checks of every tag, the dialogs' results reaching the plug-in through its UI
// inbox (and never after destruction has begun), and the idle tick's steps without an editor.
#include "core/TessaloomV2.h"
#include "tests/NonFinite.h"
#include "tests/WaitUntil.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/platform/os/FakeZenity.h"
#include "tests/storage/AudioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A packed little-endian payload.
struct Payload
{
  std::vector<uint8_t> bytes;
  // Shifting the unsigned value puts the lowest byte first whatever the machine's byte order, and
  // is well defined for negatives: 1 becomes 01 00 00 00 and -1 becomes FF FF FF FF. Returning the
  // payload lets fields be chained in message order.
  Payload& i32(int32_t v)
  {
    for (int i = 0; i < 4; ++i)
      bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  Payload& f32(float f)
  {
    // Copies the bit pattern rather than converting the number, so NaN and infinity arrive intact;
    // 1.0 has the bits 3F800000 and is sent as 00 00 80 3F.
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return i32(int32_t(v));
  }
  // Passing false for `terminated` leaves out the closing NUL, to build the path message that must
  // be refused.
  Payload& text(const std::string& s, bool terminated = true)
  {
    bytes.insert(bytes.end(), s.begin(), s.end());
    if (terminated)
      bytes.push_back(0);
    return *this;
  }
};

bool Send(TessaloomV2& plug, int tag, const Payload& p)
{
  // An empty payload goes out as size 0 with a null pointer. The result tells whether the message
  // was handled.
  return plug.SendArbitraryMsgFromUI(tag, -1, int(p.bytes.size()), p.bytes.empty() ? nullptr : p.bytes.data());
}

fs::path WriteWav(const std::string& name)
{
  const fs::path folder = fs::temp_directory_path() / "message loads";
  fs::create_directories(folder);
  // A tenth of a second of mono sine at 44100 Hz: 0.05 radians per sample is about 351 Hz. The
  // folder's name holds a space, so each path made here also tests that spaces survive.
  std::vector<float> samples(4410);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.4f * float(std::sin(0.05 * double(i)));
  fixtures::WriteBytes(folder / name, fixtures::Wav16(samples, 1, 44100));
  return folder / name;
}
}  // namespace

TEST(EditorMessages, PayloadsAreCheckedBeforeAnythingChanges)
{
  PlugUnderTest p;
  struct Case
  {
    const char* what;
    int tag;
    Payload payload;
    bool handled;
  };
  // The accepted rows show the layouts: a clear is one layer number, a seek is layer, head and
  // position, a selection is layer, start, end and an active flag. Layers run 0 to 1 and heads 0
  // to 2. Finite positions out of range are handled, as the seek to 1.7 shows, while NaN and
  // infinities are refused.
  const std::vector<Case> cases = {
    {"hold, 4 bytes", kMsgSetVoiceHold, Payload().i32(1), true},
    {"hold, 8 bytes", kMsgSetVoiceHold, Payload().i32(1).i32(0), false},
    {"voices off", kMsgAllVoicesOff, Payload(), true},
    {"reset transport", kMsgResetTransport, Payload(), true},
    {"load, no path", kMsgLoadAudioFile, Payload().i32(0), false},
    {"load, no NUL", kMsgLoadAudioFile, Payload().i32(0).text("/tmp/x.wav", false), false},
    {"load, empty path", kMsgLoadAudioFile, Payload().i32(0).text(""), false},
    {"load, layer 2", kMsgLoadAudioFile, Payload().i32(2).text("/tmp/x.wav"), false},
    {"load, layer -1", kMsgLoadAudioFile, Payload().i32(-1).text("/tmp/x.wav"), false},
    {"clear, short", kMsgClearLayer, Payload{{0, 0, 0}}, false},
    {"clear, layer 1", kMsgClearLayer, Payload().i32(1), true},
    {"clear, layer 7", kMsgClearLayer, Payload().i32(7), false},
    {"copy, short", kMsgCopyLayerAudio, Payload().i32(0).f32(0.f), false},
    {"copy, layer 2", kMsgCopyLayerAudio, Payload().i32(2).f32(0.f).f32(1.f), false},
    {"copy, NaN end", kMsgCopyLayerAudio, Payload().i32(0).f32(0.f).f32(kNaN), false},
    {"copy, infinite start", kMsgCopyLayerAudio, Payload().i32(0).f32(-kInf).f32(1.f), false},
    {"selection, short", kMsgSetSelection, Payload().i32(0).f32(0.f).f32(1.f), false},
    {"selection, layer 2", kMsgSetSelection, Payload().i32(2).f32(0.f).f32(1.f).i32(1), false},
    {"selection, NaN start", kMsgSetSelection, Payload().i32(0).f32(kNaN).f32(1.f).i32(1), false},
    {"selection, infinite end", kMsgSetSelection, Payload().i32(1).f32(0.f).f32(kInf).i32(1), false},
    {"selection", kMsgSetSelection, Payload().i32(1).f32(0.2f).f32(0.4f).i32(1), true},
    {"seek, short", kMsgSeekHead, Payload().i32(0).i32(0), false},
    {"seek, head 3", kMsgSeekHead, Payload().i32(0).i32(3).f32(0.5f), false},
    {"seek, head -1", kMsgSeekHead, Payload().i32(0).i32(-1).f32(0.5f), false},
    {"seek, layer 2", kMsgSeekHead, Payload().i32(2).i32(0).f32(0.5f), false},
    {"seek, NaN", kMsgSeekHead, Payload().i32(1).i32(2).f32(kNaN), false},
    {"seek", kMsgSeekHead, Payload().i32(1).i32(2).f32(1.7f), true},
    {"unknown tag 10", 10, Payload(), false},
    {"unknown tag -1", -1, Payload(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Send(p.plug, c.tag, c.payload), c.handled) << c.what;
  // A size without data is refused before the plug-in sees it.
  EXPECT_FALSE(p.plug.SendArbitraryMsgFromUI(kMsgClearLayer, -1, 4, nullptr));
  // Called directly, past the check above, the plug-in's own handler must refuse the null data as
  // well.
  EXPECT_FALSE(p.plug.OnMessage(kMsgClearLayer, -1, 4, nullptr));
}

TEST(EditorMessages, RefusedSelectionsLeaveTheStateAndAcceptedOnesAreSortedAndClamped)
{
  PlugUnderTest p;
  // The baseline for the edit counts below: a refused message must leave it alone, and an accepted
  // change must raise it by exactly one.
  const uint64_t revision = p.plug.PresetFiles().StateRevision();
  EXPECT_FALSE(Send(p.plug, kMsgSetSelection, Payload().i32(0).f32(kNaN).f32(0.5f).i32(1)));
  EXPECT_EQ(p.plug.PresetFiles().StateRevision(), revision);
  EXPECT_FALSE(TessaloomV2Probe::Samples(p.plug).Selections().Get(0).active);

  // Start and end arrive reversed and are stored as 0.2 to 0.8.
  ASSERT_TRUE(Send(p.plug, kMsgSetSelection, Payload().i32(1).f32(0.8f).f32(0.2f).i32(1)));
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Samples(p.plug).Selections().Get(1).start, 0.2f);
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Samples(p.plug).Selections().Get(1).end, 0.8f);
  EXPECT_TRUE(TessaloomV2Probe::Samples(p.plug).Selections().Get(1).active);
  EXPECT_EQ(p.plug.PresetFiles().StateRevision(), revision + 1);
  EXPECT_TRUE(p.plug.PresetFiles().StateDirty());

  // The same selection again is no edit.
  ASSERT_TRUE(Send(p.plug, kMsgSetSelection, Payload().i32(1).f32(0.8f).f32(0.2f).i32(1)));
  // The repeat is again sent as 0.8 to 0.2, so it has to be compared with the stored window after
  // sorting; compared as sent, it would look like a change.
  EXPECT_EQ(p.plug.PresetFiles().StateRevision(), revision + 1);

  ASSERT_TRUE(Send(p.plug, kMsgSetSelection, Payload().i32(0).f32(-3.f).f32(2.f).i32(0)));
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Samples(p.plug).Selections().Get(0).start, 0.f);
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Samples(p.plug).Selections().Get(0).end, 1.f);

  // A window narrower than 0.001 becomes the whole sample.
  ASSERT_TRUE(Send(p.plug, kMsgSetSelection, Payload().i32(0).f32(0.5f).f32(0.5005f).i32(1)));
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Samples(p.plug).Selections().Get(0).start, 0.f);
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Samples(p.plug).Selections().Get(0).end, 1.f);
  // Widening 0.5 to 0.5005, which is only 0.0005 wide, replaces the window but keeps the active
  // flag that was sent.
  EXPECT_TRUE(TessaloomV2Probe::Samples(p.plug).Selections().Get(0).active);
}

TEST(EditorMessages, LoadMessageSelectsTheLayerAndLoadsThePath)
{
  PlugUnderTest p;
  const fs::path file = WriteWav("dropped one.wav");
  ASSERT_TRUE(Send(p.plug, kMsgLoadAudioFile, Payload().i32(1).text(file.string())));
  // No idle tick has run yet, so the layer is selected within the message call itself, ahead of
  // the load's result.
  EXPECT_EQ(p.Value(kVoiceSel), 1.);
  EXPECT_EQ(p.plug.Engine().EditedLayer(), 1);
  // The load may still be under way when the message returns. The wait turns both of the host's
  // cycles, the idle tick and an audio block, until the layer's path appears or the limit runs
  // out.
  ASSERT_TRUE(WaitUntil(
    [&]
    {
      p.host.Idle();
      p.host.Process(64);
      return TessaloomV2Probe::Samples(p.plug).Names().Path(1) == file.string();
    },
    kWorkerLimit));
}

TEST(EditorMessages, OpenDialogResultLoadsOnTheIdleTick)
{
  PlugUnderTest p;
  FakeZenity zenity;
  // Quotes, `$(x)` and a semicolon would be changed or split if a shell interpreted the path; the
  // exact comparison below would then never match.
  const fs::path file = WriteWav("it's a \"take\" $(x); y.wav");
  // The helper answers with the path and a newline and exits with 0. The newline must be stripped
  // before loading, since the stored path is compared without it.
  zenity.setReply(file.string() + "\n", 0);
  ASSERT_TRUE(Send(p.plug, kMsgOpenAudioDialog, Payload()));
  ASSERT_EQ(zenity.waitForRuns(1).size(), 1u);
  ASSERT_TRUE(WaitUntil(
    [&]
    {
      p.host.Idle();
      p.host.Process(64);
      return TessaloomV2Probe::Samples(p.plug).Names().Path(0) == file.string();
    },
    kWorkerLimit));
}

TEST(EditorMessages, ExportDialogResultWritesTheEditedLayer)
{
  PlugUnderTest p;
  const fs::path source = WriteWav("source.wav");
  // The export needs audio in the layer, so a file is loaded and waited for before the dialog is
  // opened.
  ASSERT_TRUE(Send(p.plug, kMsgLoadAudioFile, Payload().i32(0).text(source.string())));
  ASSERT_TRUE(WaitUntil(
    [&]
    {
      p.host.Idle();
      p.host.Process(64);
      return TessaloomV2Probe::Samples(p.plug).Names().Path(0) == source.string();
    },
    kWorkerLimit));

  FakeZenity zenity;
  const fs::path target = fs::temp_directory_path() / "message loads" / "my export; $(rm x).wav";
  zenity.setReply(target.string() + "\n", 0);
  ASSERT_TRUE(Send(p.plug, kMsgExportWavDialog, Payload()));
  ASSERT_EQ(zenity.waitForRuns(1).size(), 1u);
  // Idle ticks alone have to finish the export; unlike the load above, no audio block is processed
  // here.
  ASSERT_TRUE(WaitUntil(
    [&]
    {
      p.host.Idle();
      return fs::exists(target);
    },
    kWorkerLimit));
  // A plain PCM WAV header takes 44 bytes, so a larger file holds sample data too.
  EXPECT_GT(fs::file_size(target), 44u);
}

TEST(EditorMessages, DialogWithoutAHelperIsRefused)
{
  PlugUnderTest p;
  EnvGuard env;
  const std::string empty = (fs::temp_directory_path() / "no-helpers").string();
  fs::create_directories(empty);
  // PATH changes after the plug-in is built, so the helper has to be looked up when the dialog is
  // requested. The refusal comes back from the message call itself.
  env.Set("PATH", empty.c_str());
  EXPECT_FALSE(Send(p.plug, kMsgOpenAudioDialog, Payload()));
  EXPECT_FALSE(Send(p.plug, kMsgExportWavDialog, Payload()));
}

// Results that arrive while or after the plug-in is destroyed are dropped; no thread touches the plug-in then.
TEST(EditorMessagesConcurrent, DestroyingThePlugInWhileADialogDeliversItsResult)
{
  FakeZenity zenity;
  const fs::path file = WriteWav("late.wav");
  zenity.setReply(file.string() + "\n", 0);
  // The helper takes 20 ms to answer, while the loop below destroys its plug-ins after waits of 0,
  // 8, 16, 24, 32 and 40 ms, which fall on both sides of that moment.
  zenity.setDelay("0.02");
  constexpr int kDialogs = 6;
  // Each dialog thread holds its plug-in's inbox until its callback is gone.
  std::vector<std::weak_ptr<UiInbox>> dialogInboxes;
  for (int i = 0; i < kDialogs; ++i)
  {
    auto p = std::make_unique<PlugUnderTest>();
    // Kept as a weak pointer, so this list does not itself keep the inbox alive and its expiry
    // shows that the dialog thread has let go.
    dialogInboxes.push_back(TessaloomV2Probe::Inbox(p->plug));
    ASSERT_TRUE(Send(p->plug, kMsgOpenAudioDialog, Payload()));
    // From well before to around the moment the helper answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(8 * i));
    p.reset();
  }
  // All six helpers have to run, including those whose plug-in was destroyed straight after the
  // request.
  ASSERT_EQ(zenity.waitForRuns(kDialogs).size(), size_t(kDialogs));

  // A poster racing the destructor: every post before the close is dropped with the queue, every one after is
  // refused, and none of them runs.
  auto p = std::make_unique<PlugUnderTest>();
  // Taken while the plug-in exists. This shared ownership keeps the inbox valid for the poster and
  // for the last drain once the plug-in is gone.
  std::shared_ptr<UiInbox> inbox = TessaloomV2Probe::Inbox(p->plug);
  std::atomic<bool> ran{false};
  std::atomic<bool> refused{false};
  std::thread poster(
    [&]
    {
      // The loop ends only when a post is refused, so the thread can finish only once the
      // destructor has closed the inbox.
      while (!refused.load())
        if (!inbox->Post([&] { ran.store(true); }))
          refused.store(true);
    });
  // Gives the poster time to fill the queue. No idle tick runs in this part, so nothing may
  // execute those posts before the close.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  p.reset();
  // Joined after the reset, not before: until the inbox is closed the poster never stops, and the
  // join would wait forever.
  poster.join();
  EXPECT_TRUE(refused.load());
  EXPECT_FALSE(ran.load());
  // Zero shows that closing emptied the queue, rather than leaving posts that a later drain would
  // run.
  EXPECT_EQ(inbox->Drain(), 0);
  // The dialog threads' callbacks finish after their helper exits; they end before the fake helper goes.
  EXPECT_TRUE(WaitUntil(
    [&] { return std::all_of(dialogInboxes.begin(), dialogInboxes.end(), [](const auto& i) { return i.expired(); }); },
    kWorkerLimit));
}

TEST(IdleTick, ControllerChangesApplyWithTheEditorClosed)
{
  PlugUnderTest p;
  p.host.ClearRecords();
  // CC 111 toggles Play of layer 1 as it arrives; the host hears of it from the audio thread once it settled, not from
  // the tick.
  iplug::IMidiMsg cc;
  cc.MakeControlChangeMsg(111, 127, 0);
  cc.mOffset = 7;
  const double before = p.Value(kV1Play);
  p.host.SendMidi(cc);
  // Checked before the tick: the toggle is applied as the message comes in.
  EXPECT_NE(p.Value(kV1Play), before);
  p.host.Idle();
  EXPECT_TRUE(p.host.ParamEvents().empty()) << "the tick writes nothing back";

  // A relative controller move of Jitter.
  const double jitter = p.Value(kV1Jitter);
  // Unlike the CC above, a relative move is only guaranteed to show in the parameter after the
  // idle tick that follows.
  TessaloomV2Probe::Host(p.plug).Bridge().nudgeRelative(kV1Jitter, 20);
  p.host.Idle();
  EXPECT_GT(p.Value(kV1Jitter), jitter);
  p.SettleMoves();
  const std::vector<iplug::TestHost::ProcessorParamChange>& told = p.host.ProcessorParamChanges();
  // Searched for rather than counted, because the Jitter move may be reported in the same list.
  EXPECT_NE(std::find(told.begin(), told.end(), iplug::TestHost::ProcessorParamChange{kV1Play, p.Value(kV1Play), 0}),
            told.end());
}

TEST(IdleTick, PerformanceControllersMoveTheSelectedLayerWithoutATick)
{
  PlugUnderTest p;
  p.Set(kVoiceMode, 0.);
  // Value 1 selects the second layer, so both controllers have to land on the kV2 parameters.
  p.Set(kVoiceSel, 1.);
  iplug::IMidiMsg wheel, expression;
  wheel.MakeControlChangeMsg(1, 127, 0);
  expression.MakeControlChangeMsg(11, 64, 0);
  // Cleared after the two settings above, so that the count of 2 below covers just the wheel and
  // the expression move.
  p.host.ClearRecords();
  p.host.SendMidi(wheel);
  p.host.SendMidi(expression);
  // The wheel at its top value, 127, gives the cutoff's 20000; expression at 64 gives a position
  // of 64/127, about 0.504.
  EXPECT_NEAR(p.Value(kV2FilterCutoff), 20000., 1.);
  EXPECT_NEAR(p.Value(kV2Position), 64. / 127., 1e-4);
  p.SettleMoves();
  EXPECT_EQ(p.host.ProcessorParamChanges().size(), 2u);
  p.host.Idle();
  EXPECT_TRUE(p.host.ParamEvents().empty()) << "the tick writes nothing back";
  EXPECT_NEAR(p.Value(kV2FilterCutoff), 20000., 1.);
}

TEST(IdleTick, PositionFromTheRingGlidesAndSnaps)
{
  PlugUnderTest p;
  TessaloomV2Probe::Host(p.plug).Bridge().nudgeRelative(kV1Position, 60);
  // One tick covers only part of the move, which is why the next one must still raise the value.
  p.host.Idle();
  const double first = p.Value(kV1Position);
  EXPECT_GT(first, 0.);
  p.host.Idle();
  EXPECT_GT(p.Value(kV1Position), first) << "still gliding";
  // Sixty more ticks are enough for the glide to reach its target.
  p.host.Idle(60);
  const double settled = p.Value(kV1Position);
  p.host.ClearRecords();
  p.host.Idle(3);
  // Compared exactly: a glide that only crept closer to its target would still change the value
  // and go on sending events, so it has to land on the target and stop.
  EXPECT_EQ(p.Value(kV1Position), settled);
  EXPECT_TRUE(p.host.ParamEvents().empty()) << "a snapped glide sends nothing more";
}

TEST(IdleTick, PedalPressesApplyWithTheEditorClosed)
{
  PlugUnderTest p;
  const double play = p.Value(kGlobalPlay);
  iplug::IMidiMsg down, up;
  down.MakeControlChangeMsg(80, 127, 15);
  up.MakeControlChangeMsg(80, 0, 15);
  // Press and release both arrive before the tick, so the press must be kept until then and not be
  // overwritten by the release. Only one of them may toggle Play; if both did, it would be back at
  // its old value.
  p.host.SendMidi(down);
  p.host.SendMidi(up);
  p.host.Idle();
  EXPECT_NE(p.Value(kGlobalPlay), play);
}
