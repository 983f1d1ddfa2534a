// The per-block copy of voice 0's settings into a note voice: limits, glide and morph rules, loop wrap, heads, and
// what stays the note's own.
#include "engine/layer/InstrumentVoiceCopy.h"

#include "engine/grain/GrainVoice.h"
#include "tests/engine/grain/GrainVoiceTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST(InstrumentVoiceCopyTest, CopiesEverySettingWithinLimitsAndKeepsTheNotesOwn)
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
  // The layer's timing, trigger pattern, heads and key, which the note voices take.
  from.strictKey = true;
  from.euclidSteps = 7;
  from.euclidFills = 3;
  from.sizeSync = true;
  from.densitySync = true;
  from.densityDivision = 4;
  from.speedSync = true;
  from.tempo = 137.0f;
  from.SetHeadCount(3);
  from.headSize[2] = 0.4f;
  // What stays the note's own: its level (velocity) and position.
  from.voiceLevel = 1.7f;
  from.SeekHead(0, 0.6f);
  to.voiceLevel = 0.65f;
  to.SeekHead(0, 0.2f);

  CopyLayerSettings(from, to);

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

  EXPECT_TRUE(to.strictKey);
  EXPECT_EQ(to.euclidSteps, 7);
  EXPECT_EQ(to.euclidFills, 3);
  EXPECT_TRUE(to.sizeSync);
  EXPECT_TRUE(to.densitySync);
  EXPECT_EQ(to.densityDivision, 4);
  EXPECT_TRUE(to.speedSync);
  EXPECT_FLOAT_EQ(to.tempo, 137.0f);
  EXPECT_EQ(to.headCount, 3);
  EXPECT_FLOAT_EQ(to.headGain, 1.0f / std::sqrt(3.0f));
  EXPECT_FLOAT_EQ(to.headSize[2], 0.4f);
  // The heads the layer added start where the note voice's head 0 stands.
  EXPECT_FLOAT_EQ(to.HeadPosition(1), 0.2f);
  EXPECT_FLOAT_EQ(to.HeadPosition(2), 0.2f);

  EXPECT_FLOAT_EQ(to.voiceLevel, 0.65f);
  EXPECT_FLOAT_EQ(to.Position(), 0.2f);

  // Now that the note voice glides, a new pitch only moves its target; an unchanged model is not posted again.
  to.RequestFilterModel(-1);
  from.SetPitchRatio(0.5f, true);
  CopyLayerSettings(from, to);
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
  CopyLayerSettings(from, to);
  EXPECT_FLOAT_EQ(to.CurrentMorph(), 0.6f);
  EXPECT_EQ(to.windowB, 7);

  // A running morph LFO owns the effective morph of both the old and the new rate.
  to.morphRate = 2.0f;
  to.SetCurrentMorph(0.9f);
  from.morphRate = 3.0f;
  from.morphAmount = 0.2f;
  CopyLayerSettings(from, to);
  EXPECT_FLOAT_EQ(to.CurrentMorph(), 0.9f);
  from.morphRate = 0.0f;
  CopyLayerSettings(from, to);
  EXPECT_FLOAT_EQ(to.CurrentMorph(), 0.2f);
}

TEST(InstrumentVoiceCopyTest, NewLoopWrapsTheNoteVoicePosition)
{
  GrainVoice from, to;
  to.SeekHead(0, 0.9f);
  from.loopEnabled = true;
  from.loopIn = 0.2f;
  from.loopOut = 0.4f;
  CopyLayerSettings(from, to);
  EXPECT_NEAR(to.Position(), 0.3f, 1e-5f);
}
}  // namespace
