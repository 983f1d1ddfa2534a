// Voiced-frame tests and the note lookups of a pitch analysis.
#include "storage/PitchAnalysis.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{
// Equal temperament around note 69 at 440 Hz; note 72 gives 440 * 2^(3/12), about 523.25 Hz.
float Hz(float note) { return 440.0f * std::exp2((note - 69.0f) / 12.0f); }

// Hops 0..3 one note at 69 whose raw pitch rises by a semitone per hop, hop 4 unvoiced, hops 5..6 another note.
PitchAnalysis TwoNotes()
{
  PitchAnalysis a;
  a.pitch = {Hz(69), Hz(69), Hz(69), Hz(69), 0.0f, Hz(72), Hz(72)};
  a.rawPitch = {Hz(69), Hz(70), Hz(71), Hz(72), 0.0f, Hz(72), Hz(73)};
  a.confidence = {0.9f, 0.9f, 0.9f, 0.9f, 0.0f, 0.9f, 0.9f};
  // Starts are inclusive and ends exclusive, in hops: the first note covers hops 0 to 3 as 0 and
  // 4. Unvoiced hops hold -1.
  a.noteStart = {0, 0, 0, 0, -1, 5, 5};
  a.noteEnd = {4, 4, 4, 4, -1, 7, 7};
  return a;
}
}  // namespace

TEST(PitchAnalysis, VoicedFramesNeedPitchAndConfidence)
{
  PitchAnalysis a;
  // Frames 1 to 3 fail on pitch alone; frames 4 and 5 share a good pitch and show that the
  // confidence limit of 0.75 is inclusive.
  a.pitch = {440.0f, 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 440.0f, 440.0f};
  a.confidence = {0.9f, 0.9f, 0.9f, 0.9f, 0.74f, 0.75f};
  const bool expected[] = {true, false, false, false, false, true};
  for (uint64_t f = 0; f < 6; ++f)
    EXPECT_EQ(a.IsFrameVoiced(f), expected[f]) << f;
  EXPECT_FALSE(a.IsFrameVoiced(6));
  EXPECT_FALSE(a.IsFrameVoiced(std::numeric_limits<uint64_t>::max()));
  a.confidence.clear();
  EXPECT_TRUE(a.IsFrameVoiced(4)) << "no confidence track: pitch alone decides";
  a.confidence = {0.9f};
  EXPECT_FALSE(a.IsFrameVoiced(4)) << "a confidence track shorter than the pitch track";
}

TEST(PitchAnalysis, NoteAtGivesTheNoteOfTheHopHoldingTheIndex)
{
  const PitchAnalysis a = TwoNotes();
  EXPECT_NEAR(a.NoteAt(0), 69.0f, 1e-4f);
  EXPECT_NEAR(a.NoteAt(511), 69.0f, 1e-4f);
  // 5 * 512 + 3 = 2563 falls in hop 5, at 512 indices a hop.
  EXPECT_NEAR(a.NoteAt(5 * 512 + 3), 72.0f, 1e-4f);
  EXPECT_EQ(a.NoteAt(4 * 512), -1.0f) << "unvoiced hop";
  EXPECT_EQ(a.NoteAt(7 * 512), -1.0f) << "beyond the analysis";
  PitchAnalysis noHop = a;
  noHop.hopSize = 0;
  EXPECT_NEAR(noHop.NoteAt(5), 72.0f, 1e-4f) << "a zero hop takes the index as the hop";
}

TEST(PitchAnalysis, PitchAtWithoutRawTrackUsesTheHopPitch)
{
  PitchAnalysis a = TwoNotes();
  a.rawPitch.clear();
  float note = 0.0f;
  // Position 10 lies before the first hop centre, where interpolation would find nothing, but the
  // hop pitch needs no neighbour.
  ASSERT_TRUE(a.PitchAt(10.0f, note));
  EXPECT_NEAR(note, 69.0f, 1e-4f);
  ASSERT_TRUE(a.PitchAt(6 * 512 + 100.0f, note));
  EXPECT_NEAR(note, 72.0f, 1e-4f);
  EXPECT_FALSE(a.PitchAt(4 * 512 + 1.0f, note));
}

TEST(PitchAnalysis, PitchAtInterpolatesTheRawTrackWithinOneNote)
{
  const PitchAnalysis a = TwoNotes();
  struct Case
  {
    float position;
    bool found;
    float note;
  };
  // Hop centres lie at 512 * hop + 256. Position 512 is thus hop 0.5, between raw notes 69 and 70,
  // giving 69.5; position 3072 is hop 5.5, giving 72.5. Both neighbouring hops must belong to the
  // same note.
  const Case cases[] = {
    {100.0f, false, 0.0f},  // before the first hop centre
    {256.0f, true, 69.0f},  // on a hop centre
    {512.0f, true, 69.5f},  // halfway between hops 0 and 1
    {2.5f * 512.0f, true, 71.0f},  // on hop 2's centre
    {3.0f * 512.0f, true, 71.5f},  //
    {4.0f * 512.0f - 1.0f, false, 0.0f},  // interpolation would reach the unvoiced hop
    {4.0f * 512.0f + 10.0f, false, 0.0f},  // unvoiced hop
    {5.0f * 512.0f + 100.0f, false, 0.0f},  // interpolation would cross into the unvoiced hop
    {6.0f * 512.0f, true, 72.5f},
    {-1.0f, false, 0.0f},
    {7.0f * 512.0f, false, 0.0f},
    {std::numeric_limits<float>::quiet_NaN(), false, 0.0f},
    {std::numeric_limits<float>::infinity(), false, 0.0f},
  };
  for (const Case& c : cases)
  {
    float note = -100.0f;
    EXPECT_EQ(a.PitchAt(c.position, note), c.found) << c.position;
    if (c.found)
    {
      // The tolerance tells interpolation in notes from interpolation in Hz: the mean of the
      // frequencies of 69 and 70 would be about note 69.507, not 69.5.
      EXPECT_NEAR(note, c.note, 2e-3f) << c.position;
    }
  }
}

TEST(PitchAnalysis, PitchAtNeverInterpolatesAcrossNotes)
{
  PitchAnalysis a = TwoNotes();
  // Hop 4 becomes voiced with the same raw pitch as hop 3, so only the differing note starts, 0
  // and 4, can make the lookup at hop 3.5 fail.
  a.pitch[4] = Hz(72);
  a.rawPitch[4] = Hz(72);
  a.confidence[4] = 0.9f;
  a.noteStart[4] = 4;
  float note = 0.0f;
  EXPECT_FALSE(a.PitchAt(4.0f * 512.0f, note)) << "hops 3 and 4 belong to different notes";
  // These arguments are hops, not positions: hop 7 is one past the seven entries.
  EXPECT_TRUE(a.HasPitchAt(3));
  EXPECT_TRUE(a.HasPitchAt(4));
  EXPECT_FALSE(a.HasPitchAt(7));
}
