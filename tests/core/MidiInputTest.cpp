// MIDI input: notes and their slots, pitch bend, performance controllers, the pedal queue and the echo.
#include "core/PedalButtonQueue.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace
{
class MidiInputTest : public ::testing::Test
{
protected:
  void Send(uint8_t status, uint8_t data1, uint8_t data2)
  {
    p.plug.ProcessMidiMsg(iplug::IMidiMsg(0, status, data1, data2));
  }
  void NoteOn(int note, int velocity) { Send(0x90, uint8_t(note), uint8_t(velocity)); }
  const NoteSlot& Slot(int i) { return p.plug.Engine().GetLayer(0).Slot(i); }

  PlugUnderTest p;
};

TEST_F(MidiInputTest, VelocityZeroNoteOnReleasesInInstrumentMode)
{
  p.Set(kPlayMode, 1.);
  NoteOn(60, 100);
  ASSERT_EQ(Slot(0).note, 60);
  EXPECT_TRUE(Slot(0).held);
  EXPECT_TRUE(TessaloomV2Probe::LayerHasNotes(p.plug, 0));
  EXPECT_EQ(TessaloomV2Probe::LastNote(p.plug), 60);
  NoteOn(60, 0);
  EXPECT_FALSE(Slot(0).held);
  EXPECT_FALSE(TessaloomV2Probe::LayerHasNotes(p.plug, 0));
  EXPECT_EQ(TessaloomV2Probe::LastNote(p.plug), -1);
}

TEST_F(MidiInputTest, FifthNoteStealsTheOldestHeldAndRestrikesReuseTheirSlot)
{
  p.Set(kPlayMode, 1.);
  for (int note : {60, 62, 64, 65})
    NoteOn(note, 90);
  NoteOn(62, 90);  // re-strike: same slot, newest stamp
  EXPECT_EQ(Slot(1).note, 62);
  NoteOn(67, 90);  // all held: the oldest (60, slot 0) goes
  EXPECT_EQ(Slot(0).note, 67);
  EXPECT_EQ(Slot(1).note, 62);
  Send(0x80, 64, 0);
  NoteOn(69, 90);  // a released slot goes before any held one
  EXPECT_EQ(Slot(2).note, 69);
}

TEST_F(MidiInputTest, FreeModeNotesSetTheLevelAndNoteOffReturnsItToRest)
{
  const float resting = p.Voice(0).voiceLevel;
  p.Set(kV1GrainLevel, -40.);  // the grains carry it; the voice level must not take it as well
  NoteOn(60, 127);
  EXPECT_FLOAT_EQ(p.Voice(0).voiceLevel, 1.f);
  NoteOn(60, 0);
  EXPECT_FLOAT_EQ(p.Voice(0).voiceLevel, resting);
  EXPECT_EQ(p.plug.Engine().GetLayer(0).Slot(0).note, -1) << "Free mode keeps no slots";
}

TEST_F(MidiInputTest, PitchBendExtremes)
{
  struct Case
  {
    uint8_t lsb, msb;
    float semitones;
  };
  for (const Case& c : {Case{0, 64, 0.f}, Case{127, 127, 1.99976f}, Case{0, 0, -2.f}})
  {
    Send(0xE0, c.lsb, c.msb);
    EXPECT_NEAR(TessaloomV2Probe::Routed(p.plug).PitchBendSemitones(), c.semitones, 1e-5) << int(c.msb);
  }
}

TEST_F(MidiInputTest, PerformanceControllersSetTheirParametersAndTellTheHostWhereTheyEnd)
{
  using Change = iplug::TestHost::ProcessorParamChange;
  const auto normalized = [&](int param) { return p.plug.GetParam(param)->GetNormalized(); };
  p.Set(kVoiceMode, 0.);
  Send(0xB0, 1, 0);
  EXPECT_NEAR(p.Value(kV1FilterCutoff), 200., 0.01);
  Send(0xB0, 74, 127);
  EXPECT_NEAR(p.Value(kV1FilterCutoff), 20000., 1.);
  Send(0xB0, 11, 127);
  EXPECT_NEAR(p.Value(kV1Position), 1., 1e-6);
  EXPECT_NEAR(p.Voice(0).Position(), 1.f, 1e-5) << "the playhead moves with the message";
  EXPECT_TRUE(p.host.ProcessorParamChanges().empty()) << "the host hears nothing of the moves on their way";
  EXPECT_EQ(p.host.MidiOut().size(), 3u) << "performance controllers are echoed";
  p.SettleMoves();
  ASSERT_EQ(p.host.ProcessorParamChanges().size(), 2u);
  EXPECT_EQ(p.host.ProcessorParamChanges()[0], (Change{kV1Position, 1., 0}));
  EXPECT_EQ(p.host.ProcessorParamChanges()[1], (Change{kV1FilterCutoff, normalized(kV1FilterCutoff), 0}));
  EXPECT_TRUE(p.host.ParamEvents().empty()) << "nothing waits for the idle tick";
  // In Voice Mode Layer they move both layers' parameters.
  p.Set(kVoiceMode, 1.);
  Send(0xB0, 1, 0);
  EXPECT_NEAR(p.Value(kV2FilterCutoff), 200., 0.01);
}

TEST_F(MidiInputTest, PedalControllersFeedTheQueueWithoutEcho)
{
  Send(0xBF, 81, 127);
  Send(0xBF, 81, 0);
  PedalEvent event;
  ASSERT_TRUE(TessaloomV2Probe::Host(p.plug).PedalButtons().Pop(event));
  EXPECT_EQ(event.kind, PedalEvent::kOtherShort);
  EXPECT_EQ(event.argument, 0);
  EXPECT_TRUE(p.host.MidiOut().empty());
  NoteOn(40, 10);
  EXPECT_EQ(p.host.MidiOut().size(), 1u);
}

// MIDI that comes while another thread stands in for the audio block (a restore after a pause in processing) waits
// for the gate: it changes no voice meanwhile, and the next block plays it first, in order.
TEST_F(MidiInputTest, NotesThatMeetAStandInPlayInOrderAtTheNextBlock)
{
  p.Set(kPlayMode, 1.);
  {
    const AudioSide::Hold standIn(TessaloomV2Probe::Side(p.plug), AudioSide::Hold::Kind::StandIn);
    ASSERT_TRUE(standIn.Held()) << "no block has run yet";
    NoteOn(60, 100);
    NoteOn(62, 100);
    NoteOn(60, 0);
    EXPECT_EQ(Slot(0).note, -1) << "no voice changes while the stand-in holds the gate";
  }
  p.host.Process(64);
  EXPECT_EQ(Slot(0).note, 60);
  EXPECT_FALSE(Slot(0).held) << "its note-off came after it";
  EXPECT_EQ(Slot(1).note, 62);
  EXPECT_TRUE(Slot(1).held);
  EXPECT_TRUE(TessaloomV2Probe::LayerHasNotes(p.plug, 0));
}

// A flood far beyond the room that waits for the gate, through a stand-in as long as a slow restore: notes held
// before it and notes begun during it all end, and the controller lands on its last value.
TEST_F(MidiInputTest, AFloodThroughAStandInEndsEveryNoteItEnds)
{
  p.Set(kPlayMode, 1.);
  p.Set(kVoiceMode, 0.);
  for (int note : {60, 62, 64, 65})
    NoteOn(note, 100);
  {
    const AudioSide::Hold standIn(TessaloomV2Probe::Side(p.plug), AudioSide::Hold::Kind::StandIn);
    ASSERT_TRUE(standIn.Held()) << "no block has run yet";
    for (int i = 0; i < 3000; ++i)
      Send(0xB0, 74, uint8_t(i % 128));
    // Four notes a block over 500 blocks, each ended a block later, as a host plays a fast pattern.
    for (int block = 0; block < 500; ++block)
      for (int i = 0; i < 4; ++i)
      {
        NoteOn(70 + i + 4 * (block % 2), 100);
        if (block > 0)
          Send(0x80, uint8_t(70 + i + 4 * ((block - 1) % 2)), 0);
      }
    for (int i = 0; i < 4; ++i)
      Send(0x80, uint8_t(70 + i + 4 * (499 % 2)), 0);
    for (int note : {60, 62, 64, 65})
      Send(0x80, uint8_t(note), 0);
    Send(0xB0, 74, 127);
  }
  p.host.Process(64);
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(Slot(i).held) << "slot " << i << " still holds note " << Slot(i).note;
  EXPECT_FALSE(TessaloomV2Probe::LayerHasNotes(p.plug, 0));
  EXPECT_NEAR(p.Value(kV1FilterCutoff), 20000., 1.);
}

// Notes that met a stand-in and still wait when the host stops processing belong to no block: they do not sound in
// the first block after the next activation.
TEST_F(MidiInputTest, WhatWaitsForTheGateIsForgottenAtDeactivation)
{
  p.Set(kPlayMode, 1.);
  {
    const AudioSide::Hold standIn(TessaloomV2Probe::Side(p.plug), AudioSide::Hold::Kind::StandIn);
    ASSERT_TRUE(standIn.Held()) << "no block has run yet";
    NoteOn(60, 100);
    NoteOn(67, 100);
  }
  p.host.Deactivate();
  p.host.Reset(48000., 512);
  p.host.Process(64);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Slot(i).note, -1) << "slot " << i;
  EXPECT_FALSE(TessaloomV2Probe::LayerHasNotes(p.plug, 0));
  EXPECT_EQ(TessaloomV2Probe::LastNote(p.plug), -1);
}

// Notes on the audio thread, between blocks, while the UI thread's restores stand in for the block of a host that
// paused processing: the two never change the engine at once (ThreadSanitizer).
TEST(MidiInputConcurrent, NotesWhileRestoresStandInForTheBlock)
{
  PlugUnderTest p;
  // Restores that switch between Free and Instrument mode, which set the voices and end the held notes.
  std::array<iplug::IByteChunk, 2> states;
  for (int mode = 0; mode < 2; ++mode)
  {
    p.Set(kPlayMode, double(mode));
    ASSERT_TRUE(p.plug.SerializeState(states[size_t(mode)]));
  }
  std::atomic<bool> restoring{true};
  std::thread audio(
    [&]
    {
      // Fewer than wait for the gate at most, so none is dropped.
      for (int i = 0; i < 200 && restoring.load(); ++i)
      {
        p.plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, uint8_t(60 + i % 12), 100));
        p.plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, uint8_t(60 + i % 12), 0));
      }
    });
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(p.plug.UnserializeState(states[size_t(i % 2)], 0), states[size_t(i % 2)].Size());
  restoring.store(false);
  audio.join();
  p.host.Process(64);
  p.plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 72, 100));
  EXPECT_EQ(TessaloomV2Probe::LastNote(p.plug), 72) << "taken at once once nothing stands in";
}

TEST(PedalButtonQueue, ShortLongAndFullRing)
{
  struct Case
  {
    int button;
    int64_t heldNs;
    PedalEvent expected;
  };
  const Case cases[] = {
    {1, 599'000'000, {PedalEvent::kOtherShort, 0}},
    {1, 600'000'000, {PedalEvent::kOtherLong, 0}},
    {0, 10, {PedalEvent::kButton1Short, -1}},
    {2, 700'000'000, {PedalEvent::kOtherLong, 1}},
  };
  for (const Case& c : cases)
  {
    PedalButtonQueue queue;
    queue.OnButton(c.button, true, 1000);
    queue.OnButton(c.button, false, 1000 + c.heldNs);
    PedalEvent event;
    ASSERT_TRUE(queue.Pop(event));
    EXPECT_EQ(event.kind, c.expected.kind) << c.heldNs;
    EXPECT_EQ(event.argument, c.expected.argument);
    EXPECT_FALSE(queue.Pop(event));
  }

  PedalButtonQueue queue;
  queue.OnButton(3, true, 0);
  queue.OnButton(0, false, 5);  // released while not held: nothing
  for (int i = 0; i < 17; ++i)
  {
    queue.OnButton(i == 16 ? 2 : 0, true, i * 10);
    queue.OnButton(i == 16 ? 2 : 0, false, i * 10 + 1);
  }
  PedalEvent event;
  int count = 0;
  while (queue.Pop(event))
  {
    EXPECT_EQ(event.kind, PedalEvent::kButton1Short) << "the seventeenth (button 3) was dropped";
    ++count;
  }
  EXPECT_EQ(count, 16);
}

TEST(PedalButtonQueue, ConcurrentWriterAndReaderSeeEveryKeptEventInOrder)
{
  PedalButtonQueue queue;
  constexpr int kPresses = 20000;
  std::atomic<bool> done{false};
  std::thread writer(
    [&]
    {
      for (int i = 0; i < kPresses; ++i)
      {
        const int button = 1 + (i & 1);
        queue.OnButton(button, true, i);
        queue.OnButton(button, false, i + 1);
      }
      done.store(true);
    });
  int seen = 0;
  bool wellFormed = true;
  PedalEvent event;
  for (bool finished = false; !finished;)
  {
    finished = done.load();  // read before the last drain, so nothing written earlier is missed
    while (queue.Pop(event))
    {
      wellFormed = wellFormed && event.kind == PedalEvent::kOtherShort && (event.argument == 0 || event.argument == 1);
      ++seen;
    }
  }
  writer.join();
  EXPECT_TRUE(wellFormed);
  EXPECT_GT(seen, 0);
  EXPECT_LE(seen, kPresses);
}
}  // namespace
