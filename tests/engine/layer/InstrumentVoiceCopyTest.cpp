// The per-block copy of voice 0's sound into a note voice: limits, glide and morph rules, loop wrap, own fields.
#include "engine/layer/InstrumentVoiceCopy.h"

#include "engine/grain/GrainVoice.h"
#include "tests/engine/grain/GrainVoiceTestAccess.h"

#include <gtest/gtest.h>

namespace
{
TEST(InstrumentVoiceCopyTest, CopiesSoundWithinLimitsAndKeepsTheVoiceOwnFields)
{
  GrainVoice from, to;
  to.Prepare(48000.0f);
  from.speed = 5.0f;
  from.SetPitchRatio(9.0f, true);
  from.size = 0.0f;
  from.density = 1000.0f;
  from.jitter = 0.9f;
  from.pan = -3.0f;
  from.windowA = 6;
  from.tilt = 2.0f;
  from.decay = 0.0f;
  from.cutoff = 5.0f;
  from.resonance = 0.7f;
  from.drive = 0.4f;
  from.filterModel = 3;
  from.varRange = 7;
  from.key = 13;
  from.overlap = 0.5f;
  from.scanDepth = 0.9f;
  from.burst = 40;
  from.glideTime = 0.3f;
  from.freeze = true;
  from.AmpEnvelope().release = 1.25f;
  from.FilterEnvelope().depth = -0.5f;
  from.AmpEnvelope().depth = 0.9f;
  // Fields that stay the note voice's own.
  from.voiceLevel = 1.7f;
  from.SetRootNote(48.0f);
  from.strictKey = true;
  from.euclidSteps = 7;
  from.headCount = 3;
  from.SeekHead(0, 0.6f);

  CopyVoiceSound(from, to);

  EXPECT_FLOAT_EQ(to.speed, 2.0f);
  EXPECT_FLOAT_EQ(to.PitchRatio(), 4.0f);
  EXPECT_FLOAT_EQ(GrainVoiceTestAccess::GlideTarget(to), 4.0f);
  EXPECT_FLOAT_EQ(GrainVoiceTestAccess::GlideCurrent(to), 4.0f);  // the note voice had no glide before the copy
  EXPECT_FLOAT_EQ(to.size, 0.001f);
  EXPECT_FLOAT_EQ(to.density, 512.0f);
  EXPECT_FLOAT_EQ(to.jitter, 0.5f);
  EXPECT_FLOAT_EQ(to.pan, -1.0f);
  EXPECT_EQ(to.windowA, 6);
  EXPECT_FLOAT_EQ(to.tilt, 1.0f);
  EXPECT_FLOAT_EQ(to.decay, 0.1f);
  EXPECT_FLOAT_EQ(to.cutoff, 20.0f);
  EXPECT_FLOAT_EQ(to.resonance, 0.7f);
  EXPECT_FLOAT_EQ(to.drive, 0.4f);
  EXPECT_EQ(to.filterModel, 3);
  EXPECT_EQ(GrainVoiceTestAccess::PendingFilterModel(to), 3);  // a changed model is posted for the next block
  EXPECT_EQ(to.varRange, 3);
  EXPECT_EQ(to.key, 13);
  EXPECT_FLOAT_EQ(to.overlap, 1.0f);
  EXPECT_FLOAT_EQ(to.scanDepth, 0.5f);
  EXPECT_EQ(to.burst, 16);
  EXPECT_FLOAT_EQ(to.glideTime, 0.3f);
  EXPECT_TRUE(to.freeze);
  EXPECT_FLOAT_EQ(to.AmpEnvelope().release, 1.25f);
  EXPECT_FLOAT_EQ(to.FilterEnvelope().depth, -0.5f);
  EXPECT_FLOAT_EQ(to.AmpEnvelope().depth, 0.0f);  // the amplitude envelope has no depth to copy

  EXPECT_FLOAT_EQ(to.voiceLevel, 0.8f);
  EXPECT_FLOAT_EQ(GrainVoiceTestAccess::RootNote(to), 60.0f);
  EXPECT_FALSE(to.strictKey);
  EXPECT_EQ(to.euclidSteps, 16);
  EXPECT_EQ(to.headCount, 1);
  EXPECT_FLOAT_EQ(to.Position(), 0.0f);

  // Now that the note voice glides, a new pitch only moves its target; an unchanged model is not posted again.
  to.RequestFilterModel(-1);
  from.SetPitchRatio(0.5f, true);
  CopyVoiceSound(from, to);
  EXPECT_FLOAT_EQ(GrainVoiceTestAccess::GlideTarget(to), 0.5f);
  EXPECT_FLOAT_EQ(GrainVoiceTestAccess::GlideCurrent(to), 4.0f);
  EXPECT_EQ(GrainVoiceTestAccess::PendingFilterModel(to), -1);
}

TEST(InstrumentVoiceCopyTest, MorphFollowsTheAmountWhileNoMorphLfoRuns)
{
  GrainVoice from, to;
  from.morphAmount = 0.6f;
  from.morphRate = 0.0f;
  from.windowB = 12;
  CopyVoiceSound(from, to);
  EXPECT_FLOAT_EQ(to.CurrentMorph(), 0.6f);
  EXPECT_EQ(to.windowB, 7);

  // A running morph LFO owns the effective morph of both the old and the new rate.
  to.morphRate = 2.0f;
  to.SetCurrentMorph(0.9f);
  from.morphRate = 3.0f;
  from.morphAmount = 0.2f;
  CopyVoiceSound(from, to);
  EXPECT_FLOAT_EQ(to.CurrentMorph(), 0.9f);
  from.morphRate = 0.0f;
  CopyVoiceSound(from, to);
  EXPECT_FLOAT_EQ(to.CurrentMorph(), 0.2f);
}

TEST(InstrumentVoiceCopyTest, NewLoopWrapsTheNoteVoicePosition)
{
  GrainVoice from, to;
  to.SeekHead(0, 0.9f);
  from.loopEnabled = true;
  from.loopIn = 0.2f;
  from.loopOut = 0.4f;
  CopyVoiceSound(from, to);
  EXPECT_NEAR(to.Position(), 0.3f, 1e-5f);
}
}  // namespace
