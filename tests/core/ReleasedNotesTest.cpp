// What a released note leaves behind, driven as a host drives the plug-in (parameters from the host, notes through
// the MIDI input, blocks rendered) and heard in the rendered output: the level of Free mode after the last note-off
// and after Instrument mode's notes, and the place the next note of Instrument mode starts from.
#include "tests/core/PlugFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
constexpr int kBlock = 512;
// 0.8 s: whole periods of the grain rates played here (10 and 15 grains a second), so the level does not depend on
// where the measure starts.
constexpr int kMeasureBlocks = 75;

void SetFromHost(PlugUnderTest& p, int param, double plain)
{
  p.host.SetParamFromHost(param, p.plug.GetParam(param)->ToNormalized(plain));
}

void Note(PlugUnderTest& p, int note, bool on, int velocity = 100)
{
  p.host.SendMidi(iplug::IMidiMsg(0, uint8_t(on ? 0x90 : 0x80), uint8_t(note), uint8_t(on ? velocity : 0)));
}

void Render(PlugUnderTest& p, int blocks)
{
  for (int b = 0; b < blocks; ++b)
    p.host.Process(kBlock);
}

// The RMS level in dBFS of both output channels over the next blocks.
double RenderedDb(PlugUnderTest& p, int blocks = kMeasureBlocks)
{
  return 20. * std::log10(std::max(p.RenderedRms(blocks, kBlock), 1e-10));
}

// A second of tone in layer 1, playing in Free mode.
void PlayToneFreely(PlugUnderTest& p)
{
  FillTone(p.plug.Engine().Layer1Buffer(), 0.05f);
  SetFromHost(p, kGlobalPlay, 1.);
}

// The grain level during the note: a note-off must not fold it into the level the layer plays at afterwards.
class FreeModeReleaseTest : public testing::TestWithParam<double>
{
protected:
  void PlayNoteAtGrainLevel(PlugUnderTest& p)
  {
    PlayToneFreely(p);
    SetFromHost(p, kV1GrainLevel, GetParam());
    Render(p, 10);
    Note(p, 60, true);
    Render(p, 10);
    Note(p, 60, false);
    Render(p, 10);
  }
};

TEST_P(FreeModeReleaseTest, GrainLevelMovedBackPlaysAsBeforeTheNote)
{
  PlugUnderTest fresh;
  PlayToneFreely(fresh);
  Render(fresh, 20);
  const double before = RenderedDb(fresh);
  ASSERT_GT(before, -30.);

  PlugUnderTest p;
  PlayNoteAtGrainLevel(p);
  SetFromHost(p, kV1GrainLevel, 0.);
  Render(p, 20);
  EXPECT_NEAR(RenderedDb(p), before, 1.);
}

TEST_P(FreeModeReleaseTest, PresetRecalledAfterTheNotePlaysAsInAFreshInstance)
{
  constexpr int kDarkTexture = 6;  // no random grain placement, so two instances play alike
  PlugUnderTest fresh;
  PlayToneFreely(fresh);
  ASSERT_TRUE(fresh.plug.RestorePreset(kDarkTexture));
  SetFromHost(fresh, kGlobalPlay, 1.);
  Render(fresh, 20);
  const double expected = RenderedDb(fresh);
  ASSERT_GT(expected, -30.);

  PlugUnderTest p;
  PlayNoteAtGrainLevel(p);
  ASSERT_TRUE(p.plug.RestorePreset(kDarkTexture));
  SetFromHost(p, kGlobalPlay, 1.);
  Render(p, 20);
  EXPECT_NEAR(RenderedDb(p), expected, 1.);
}

INSTANTIATE_TEST_SUITE_P(GrainLevelDuringTheNote, FreeModeReleaseTest, testing::Values(-12., -40.),
                         [](const testing::TestParamInfo<double>& c)
                         { return "Minus" + std::to_string(int(-c.param)) + "dB"; });

// The velocity of one Instrument-mode note, played and released before the layer plays in Free mode again: Free mode
// plays at its resting level, not at that note's. And of a Free-mode note held while Free mode is applied again.
class InstrumentToFreeTest : public testing::TestWithParam<int>
{
protected:
  void PlayInstrumentNote(PlugUnderTest& p)
  {
    PlayToneFreely(p);
    SetFromHost(p, kPlayMode, 1.);
    Render(p, 2);
    Note(p, 60, true, GetParam());
    Render(p, 10);
    Note(p, 60, false);
    Render(p, 10);
  }
};

TEST_P(InstrumentToFreeTest, FreeModePlaysAsInAFreshInstance)
{
  PlugUnderTest fresh;
  PlayToneFreely(fresh);
  Render(fresh, 20);
  const double expected = RenderedDb(fresh);
  ASSERT_GT(expected, -30.);

  PlugUnderTest p;
  PlayInstrumentNote(p);
  SetFromHost(p, kPlayMode, 0.);
  Render(p, 20);
  EXPECT_NEAR(RenderedDb(p), expected, 1.);
}

TEST_P(InstrumentToFreeTest, AFreeModeProjectRestoredPlaysAsInAFreshInstance)
{
  PlugUnderTest fresh;
  PlayToneFreely(fresh);
  Render(fresh, 20);
  iplug::IByteChunk project;
  ASSERT_TRUE(fresh.plug.SerializeState(project));
  const double expected = RenderedDb(fresh);
  ASSERT_GT(expected, -30.);

  PlugUnderTest p;
  PlayInstrumentNote(p);
  ASSERT_GT(p.plug.UnserializeState(project, 0), 0);
  ASSERT_EQ(p.Value(kPlayMode), 0.);
  Render(p, 20);
  EXPECT_NEAR(RenderedDb(p), expected, 1.);
}

// A Free-mode note of that velocity, held while Free mode is applied again: by the host setting it, or by a restart
// of processing, which applies every parameter again. The note keeps the level its velocity gave it.
TEST_P(InstrumentToFreeTest, AHeldFreeModeNoteKeepsItsLevelWhenFreeModeIsAppliedAgain)
{
  const auto holdNote = [this](PlugUnderTest& p)
  {
    PlayToneFreely(p);
    Render(p, 2);
    Note(p, 60, true, GetParam());
    Render(p, 10);
  };
  PlugUnderTest held;
  holdNote(held);
  Render(held, 20);
  const double expected = RenderedDb(held);
  ASSERT_GT(expected, -40.);

  struct Way
  {
    const char* name;
    void (*apply)(PlugUnderTest&);
  };
  for (const Way& way : {Way{"set by the host", [](PlugUnderTest& p) { SetFromHost(p, kPlayMode, 0.); }},
                         Way{"a restart of processing", [](PlugUnderTest& p) { p.host.Reset(48000., kBlock); }}})
  {
    PlugUnderTest p;
    holdNote(p);
    way.apply(p);
    Render(p, 20);
    EXPECT_NEAR(RenderedDb(p), expected, 1.) << way.name;
  }
}

INSTANTIATE_TEST_SUITE_P(NoteVelocity, InstrumentToFreeTest, testing::Values(1, 20, 127),
                         [](const testing::TestParamInfo<int>& c) { return "Velocity" + std::to_string(c.param); });

// Silence in the first half of the sample, tone in the second: where a note plays is heard.
void InstrumentOverHalfTone(PlugUnderTest& p, double position)
{
  SampleBuffer& buffer = p.plug.Engine().Layer1Buffer();
  FillTone(buffer, 0.05f);
  std::fill(buffer.left.begin(), buffer.left.begin() + 24000, 0.f);
  std::fill(buffer.right.begin(), buffer.right.begin() + 24000, 0.f);
  SetFromHost(p, kPlayMode, 1.);
  SetFromHost(p, kV1Speed, 0.);
  SetFromHost(p, kV1Position, position);
}

// Renders until the note slot frees, that is until its voice has fallen silent.
void RenderUntilFree(PlugUnderTest& p, int slot)
{
  for (int b = 0; b < 400 && p.plug.Engine().GetLayer(0).Slot(slot).note >= 0; ++b)
    Render(p, 1);
  ASSERT_EQ(p.plug.Engine().GetLayer(0).Slot(slot).note, -1);
}

TEST(InstrumentModePositionTest, PositionMovedWhileOnlyAnotherVoiceSoundsIsWhereTheNextNoteStarts)
{
  PlugUnderTest reference;
  InstrumentOverHalfTone(reference, 0.8);
  Note(reference, 67, true);
  Render(reference, 10);
  const double expected = RenderedDb(reference);
  ASSERT_GT(expected, -30.);

  PlugUnderTest p;
  InstrumentOverHalfTone(p, 0.25);
  Note(p, 60, true);  // voice 0
  Note(p, 64, true);  // voice 1
  Render(p, 10);
  Note(p, 60, false);
  ASSERT_NO_FATAL_FAILURE(RenderUntilFree(p, 0));
  SetFromHost(p, kV1Position, 0.8);  // only voice 1 sounds
  Render(p, 10);
  Note(p, 64, false);
  ASSERT_NO_FATAL_FAILURE(RenderUntilFree(p, 1));
  Note(p, 67, true);
  Render(p, 10);
  EXPECT_NEAR(RenderedDb(p), expected, 1.);
}
}  // namespace
