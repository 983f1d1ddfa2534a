// The pitch of a new grain (plain, key-snapped, strict, varied) and the follow of a held note.
#include "engine/grain/GrainPitch.h"

#include "engine/grain/PitchQuantisation.h"
#include "storage/PitchAnalysis.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace
{
float Hz(float note) { return 440.0f * std::exp2((note - 69.0f) / 12.0f); }

float Ratio(float semitones) { return std::exp2(semitones / 12.0f); }

// A buffer at 44.1 kHz played at 48 kHz: every increment carries the rate ratio R.
class GrainPitchTest : public ::testing::Test
{
protected:
  // The samples stay silent because these tests take the pitch from the analysis and the settings,
  // not from the audio. source.analysis is not set here, so a test that wants key snapping has to
  // attach the analysis itself.
  void SetUp() override
  {
    data.assign(48000, 0.0f);
    source.left = source.right = data.data();
    source.frames = data.size();
    source.bufferRate = 44100.0f;
    source.sampleRate = 48000.0f;
    SetNote(61.0f);
  }

  // Writes one voiced note over the whole buffer with an entry per 512 frames: 48000 / 512 gives
  // 93 hops, and frame 3000 falls in hop 5. Note bounds are hop indices with an exclusive end,
  // here 0 to 93.
  void SetNote(float note)
  {
    const size_t hops = data.size() / 512;
    analysis.pitch.assign(hops, Hz(note));
    analysis.confidence.assign(hops, 0.9f);
    analysis.noteStart.assign(hops, 0);
    analysis.noteEnd.assign(hops, static_cast<int32_t>(hops));
  }

  const float R = 44100.0f / 48000.0f;
  std::vector<float> data;
  PitchAnalysis analysis;
  GrainSource source;
  GrainPitchSettings settings;
  GrainPitchState state;
  Grain grain;
};
}  // namespace

// R is 0.91875, and the limits 8 and 0.125 hold for the finished product: a glide of 100 gives
// 91.875 and stops at 8, where limiting before the rate ratio would leave 7.35. A glide that is
// not a number counts as 1.
TEST_F(GrainPitchTest, WithoutAKeyTheGlideAndHeadPitchSetTheRatio)
{
  struct Case
  {
    int32_t head;
    float headPitch;
    float glide;
    int32_t pitchMode;
    float expected;
  };
  const Case cases[] = {
    {0, 7.0f, 2.0f, kPitchChromatic, 2.0f * R},  // head 0 ignores head pitch and is not re-quantised
    {0, 0.0f, 100.0f, kPitchChromatic, 8.0f},  // more than three octaves up stops at 8
    {0, 0.0f, 0.001f, kPitchChromatic, 0.125f},  // and down at 0.125
    {1, 5.4f, 1.0f, kPitchChromatic, Ratio(5.0f) * R},
    {2, 5.4f, 1.0f, kPitchOctaves, R},
    {2, 5.4f, 1.0f, kPitchFree, Ratio(5.4f) * R},
    {0, 0.0f, std::numeric_limits<float>::quiet_NaN(), kPitchChromatic, R},
  };
  for (const Case& c : cases)
  {
    settings.pitchMode = c.pitchMode;
    Grain g;
    StartGrainPitch(source, settings, state, c.head, c.headPitch, c.glide, 1000.0f, 0.1f, g);
    EXPECT_NEAR(g.increment, c.expected, 1e-5f) << "head " << c.head << " glide " << c.glide;
    EXPECT_EQ(g.heldNote, -1.0f);
    EXPECT_EQ(g.ratioFactor, 1.0f);
    EXPECT_FALSE(g.tonal);
  }
}

// The detected note is 61 and the key target 60, so the increment is 2^(-1/12) × 0.91875, about
// 0.8672. ratioFactor keeps what the increment holds beyond the step from detected to held note,
// here only R.
TEST_F(GrainPitchTest, TonalGrainSnapsTheDetectedNoteIntoTheKeyAndHoldsIt)
{
  source.analysis = &analysis;
  settings.key = 1;  // C
  settings.pitchMode = kPitchScale;
  settings.noteMode = 1;
  StartGrainPitch(source, settings, state, 0, 0.0f, 1.0f, 3000.0f, 0.1f, grain);
  // C# lies between C and D: the key snap takes the lower note.
  EXPECT_NEAR(grain.increment, Ratio(-1.0f) * R, 1e-5f);
  EXPECT_NEAR(grain.heldNote, 60.0f, 1e-4f);
  EXPECT_NEAR(grain.detectedNote, 61.0f, 1e-4f);
  EXPECT_FLOAT_EQ(grain.ratioFactor, R);
  EXPECT_TRUE(grain.tonal);
  EXPECT_FALSE(grain.snappedInRange);
  EXPECT_EQ(grain.analysisFrame, 3000u / 512u);

  // Note mode "Off": the grain is snapped but keeps no note.
  settings.noteMode = 0;
  Grain off;
  StartGrainPitch(source, settings, state, 0, 0.0f, 1.0f, 3000.0f, 0.1f, off);
  EXPECT_NEAR(off.increment, Ratio(-1.0f) * R, 1e-5f);
  EXPECT_EQ(off.heldNote, -1.0f);
}

// Each row takes away one condition of the key snap. A grain snapped all the same would show at
// once: C# pulled down to C gives 0.8672 instead of the plain 0.91875.
TEST_F(GrainPitchTest, GrainsThatCannotHearTheirNoteAreNotTonal)
{
  settings.key = 1;
  settings.pitchMode = kPitchScale;
  struct Case
  {
    const char* why;
    const PitchAnalysis* analysis;
    int32_t key;
    float size;
  };
  PitchAnalysis noKey = analysis;
  noKey.key = -1;
  const Case cases[] = {
    {"a grain of 10 ms", &analysis, 1, 0.01f},
    {"no analysis, however long the grain", nullptr, 1, 1.0f},
    {"Auto key without a detected key", &noKey, 13, 0.1f},
    {"key Off", &analysis, 0, 0.1f},
  };
  for (const Case& c : cases)
  {
    source.analysis = c.analysis;
    settings.key = c.key;
    Grain g;
    StartGrainPitch(source, settings, state, 0, 0.0f, 1.0f, 3000.0f, c.size, g);
    EXPECT_NEAR(g.increment, R, 1e-6f) << c.why;
    EXPECT_EQ(g.heldNote, -1.0f) << c.why;
  }
}

// The C# that the plain key snap takes down to 60 goes up to 62 here, for an increment of about
// 0.9734. PlanLoopWrap later reads snappedInRange when it retunes a held note.
TEST_F(GrainPitchTest, StrictKeySnapsTheTotalIntoRange)
{
  source.analysis = &analysis;
  settings.key = 1;
  settings.pitchMode = kPitchScale;
  settings.strictKey = true;
  StartGrainPitch(source, settings, state, 0, 0.0f, 1.0f, 3000.0f, 0.1f, grain);
  // The range snap breaks the C#'s tie upwards to D.
  EXPECT_NEAR(grain.increment, Ratio(1.0f) * R, 1e-5f);
  EXPECT_NEAR(grain.heldNote, 62.0f, 1e-4f);
  EXPECT_TRUE(grain.snappedInRange);
  EXPECT_FALSE(grain.tonal) << "strict grains are not scale-tonal";
  EXPECT_FLOAT_EQ(grain.ratioFactor, R);
}

TEST_F(GrainPitchTest, VariationMultipliesTheRatioAndDrawsOnce)
{
  settings.pitchProbability = 1.0f;
  settings.varMode = kPitchOctaves;
  settings.varRange = 1;
  settings.varDirection = kVarUp;
  state.rngState = 12345;
  StartGrainPitch(source, settings, state, 0, 0.0f, 1.0f, 3000.0f, 0.1f, grain);
  EXPECT_NEAR(grain.increment, 2.0f * R, 1e-5f);
  // Exactly one generator step: 12345 × 1664525 + 1013904223 modulo 2^32 is 87628868. A second
  // draw per grain would shift every later random choice made from the same state.
  EXPECT_EQ(state.rngState, 87628868u);

  // A tonal grain varies within the key: the variation is snapped from the held note.
  source.analysis = &analysis;
  settings.key = 1;
  settings.pitchMode = kPitchScale;
  settings.varMode = kPitchScale;
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u})
  {
    state.rngState = seed;
    // The copy starts from the same seed, so PickPitchVariation repeats the grain's own draw; its
    // arguments must match the var settings above. If v were 2, the grain would sound note 62
    // while still holding 60, with the two semitones kept in ratioFactor.
    uint32_t copy = seed;
    const float v = PickPitchVariation(kPitchScale, 1, kVarUp, 0, copy);
    Grain g;
    StartGrainPitch(source, settings, state, 0, 0.0f, 1.0f, 3000.0f, 0.1f, g);
    EXPECT_NEAR(g.increment, Ratio(60.0f + v - 61.0f) * R, 1e-4f) << seed;
    EXPECT_NEAR(g.ratioFactor, R * Ratio(v), 1e-4f) << seed;
    EXPECT_NEAR(g.heldNote, 60.0f, 1e-4f) << "the held note is the unvaried target";
  }
}

// The order plain, varied, plain, varied depends on what state carries from grain to grain. All
// four calls must share it, since a new state would make each grain the first one, which stays
// plain.
TEST_F(GrainPitchTest, PitchProbabilityVariesEveryOtherGrain)
{
  settings.pitchProbability = 0.5f;
  settings.varMode = kPitchOctaves;
  settings.varDirection = kVarUp;
  std::vector<float> increments;
  for (int i = 0; i < 4; ++i)
  {
    Grain g;
    StartGrainPitch(source, settings, state, 0, 0.0f, 1.0f, 3000.0f, 0.1f, g);
    increments.push_back(g.increment / R);
  }
  EXPECT_NEAR(increments[0], 1.0f, 1e-5f);
  EXPECT_NEAR(increments[1], 2.0f, 1e-5f);
  EXPECT_NEAR(increments[2], 1.0f, 1e-5f);
  EXPECT_NEAR(increments[3], 2.0f, 1e-5f);
}

namespace
{
// A grain holding a note over a steady 440 Hz source, in fine mode (the analysis has a raw track).
class HoldFollow : public ::testing::Test
{
protected:
  // With ratioFactor 1 and a detected note of 69, the increment to expect is simply 2^((heldNote -
  // 69) / 12). The read position has 10000 frames to the nearer region edge, ample room for a
  // 144-frame fade.
  void SetUp() override
  {
    data.assign(48000, 0.0f);
    const size_t hops = data.size() / 512;
    analysis.pitch.assign(hops, 440.0f);
    analysis.rawPitch.assign(hops, 440.0f);
    analysis.confidence.assign(hops, 0.9f);
    analysis.noteStart.assign(hops, 0);
    analysis.noteEnd.assign(hops, static_cast<int32_t>(hops));
    source.left = source.right = data.data();
    source.frames = data.size();
    source.bufferRate = 48000.0f;
    source.analysis = &analysis;
    grain.regionStart = 0.0f;
    grain.regionEnd = 48000.0f;
    grain.readPosition = 10000.0f;
    grain.increment = 1.0f;
    grain.fadeLength = 144;
    grain.ratioFactor = 1.0f;
  }

  std::vector<float> data;
  PitchAnalysis analysis;
  GrainSource source;
  Grain grain;
};
}  // namespace

// Half a semitone is close enough to glide: the increment goes from 1 to 1.0293 in 16 steps of
// about 0.0018, one per call, and no crossfade starts.
TEST_F(HoldFollow, SmallDriftGlidesOverSixteenSamples)
{
  grain.heldNote = 69.5f;
  const float wanted = Ratio(0.5f);
  for (int i = 0; i < 16; ++i)
    FollowHeldNote(source, grain, 1.0f);
  EXPECT_NEAR(grain.increment, wanted, 1e-5f);
  EXPECT_EQ(grain.fadeRemaining, 0);
  EXPECT_EQ(grain.followCountdown, 0);
}

// A full semitone is too far to glide: the increment changes in one call, while the old stream
// goes on at increment 1 and fades out over 144 samples.
TEST_F(HoldFollow, LargeDriftJumpsWithACrossfade)
{
  grain.heldNote = 70.0f;
  FollowHeldNote(source, grain, 1.0f);
  EXPECT_NEAR(grain.increment, Ratio(1.0f), 1e-5f);
  EXPECT_EQ(grain.fadeRemaining, 144);
  EXPECT_EQ(grain.fadeFromIncrement, 1.0f);
  EXPECT_EQ(grain.incrementSlew, 0.0f);

  // Near the region edge, sustained, or reversed: glides instead, and the direction is kept.
  struct Case
  {
    const char* why;
    float position;
    float sustainLength;
    float increment;
  };
  // The region is [9000, 20000); a jump needs 3 + 144 frames of room at either end.
  const Case cases[] = {
    {"near the end", 19900.0f, 0.0f, 1.0f},
    {"sustained", 10000.0f, 5000.0f, 1.0f},
    {"reversed near the start", 9100.0f, 0.0f, -1.0f},
  };
  for (const Case& c : cases)
  {
    // grain has already jumped above, so its copy needs its old increment back and the running
    // fade cleared before it can be followed again.
    Grain g = grain;
    g.regionStart = 9000.0f;
    g.regionEnd = 20000.0f;
    g.readPosition = c.position;
    g.sustainLength = c.sustainLength;
    g.increment = c.increment;
    g.fadeRemaining = 0;
    g.followCountdown = 0;
    FollowHeldNote(source, g, 1.0f);
    EXPECT_EQ(g.fadeRemaining, 0) << c.why;
    EXPECT_NEAR(g.incrementSlew, (std::copysign(Ratio(1.0f), c.increment) - c.increment) / 16.0f, 1e-6f) << c.why;
  }
}

// Without a raw track the retune is tied to the analysis frame stored in the grain. Position 10000
// is still in frame 19, so the first call changes nothing; 10300 is in frame 20, so the second one
// retunes and keeps the reversed sign.
TEST_F(HoldFollow, FrameModeRetunesOncePerAnalysisFrame)
{
  analysis.rawPitch.clear();
  grain.heldNote = 72.0f;
  grain.increment = -1.0f;
  grain.analysisFrame = 10000 / 512;
  FollowHeldNote(source, grain, 1.0f);
  EXPECT_EQ(grain.increment, -1.0f) << "same frame as at the start";
  grain.readPosition = 10300.0f;
  FollowHeldNote(source, grain, 1.0f);
  EXPECT_NEAR(grain.increment, -Ratio(3.0f), 1e-5f);
  EXPECT_EQ(grain.analysisFrame, 10300u / 512u);
}

TEST_F(HoldFollow, NothingToFollow)
{
  struct Case
  {
    const char* why;
    void (*change)(GrainSource&, Grain&);
  };
  const Case cases[] = {
    {"no held note", [](GrainSource&, Grain& g) { g.heldNote = -1.0f; }},
    {"no analysis", [](GrainSource& s, Grain&) { s.analysis = nullptr; }},
    {"wrap crossfade running", [](GrainSource&, Grain& g) { g.wrapLength = 5; }},
    {"tonal grain far from its detected note",
     [](GrainSource&, Grain& g)
     {
       g.tonal = true;
       g.detectedNote = 50.0f;
       g.incrementSlew = 0.5f;
     }},
    {"position without pitch", [](GrainSource&, Grain& g) { g.readPosition = std::nanf(""); }},
  };
  for (const Case& c : cases)
  {
    GrainSource s = source;
    Grain g = grain;
    // Set before change() because the first row overwrites it with -1. Note 72 would ask for an
    // increment of about 1.189, so one still at 1 shows that the grain was left alone.
    g.heldNote = 72.0f;
    c.change(s, g);
    FollowHeldNote(s, g, 1.0f);
    EXPECT_EQ(g.increment, 1.0f) << c.why;
    EXPECT_EQ(g.fadeRemaining, 0) << c.why;
  }
}
