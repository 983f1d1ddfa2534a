// Grain reads: sustain loops and their jumps, loop-wrap planning and crossfades, pitch-jump fades, safe bounds.
#include "engine/grain/GrainReads.h"

#include "engine/sample/SampleReading.h"
#include "engine/sample/SustainLoop.h"
#include "storage/PitchAnalysis.h"
#include "storage/SampleBuffer.h"
#include "tests/NonFinite.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

namespace
{
// One second of a 440 Hz sine at 48 kHz, analysed as a single note over every hop.
class SineGrains : public ::testing::Test
{
protected:
  // The division rounds up to 94 hops so that the last, partly filled hop has an entry too. The
  // phase is computed in double to keep the periods even to the end, because the loop tests
  // compare streams 422 periods apart. The pointers are taken after the resize, which may move the
  // data.
  void SetUp() override
  {
    left.resize(kFrames);
    right.resize(kFrames);
    for (size_t i = 0; i < kFrames; ++i)
    {
      left[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0));
      right[i] = left[i];
    }
    const size_t hops = (kFrames + 511) / 512;
    analysis.pitch.assign(hops, 440.0f);
    analysis.confidence.assign(hops, 0.9f);
    analysis.noteStart.assign(hops, 0);
    analysis.noteEnd.assign(hops, static_cast<int32_t>(hops));
    source.left = left.data();
    source.right = right.data();
    source.frames = kFrames;
    source.bufferRate = 48000.0f;
    source.sampleRate = 48000.0f;
    source.analysis = &analysis;
    grain.increment = 1.0f;
    grain.fadeLength = 144;
  }

  static constexpr size_t kFrames = 48000;
  std::vector<float> left;
  std::vector<float> right;
  PitchAnalysis analysis;
  GrainSource source;
  Grain grain;
};

constexpr float kPeriod = 48000.0f / 440.0f;
}  // namespace

// The loop is 422 × 109.09 = 46036.4 frames long, which puts its start at 1000.6, no earlier than
// the lower limit of 963. A sustainFadeProgress of -1 means that no crossfade is running; 0 is one
// just begun.
TEST_F(SineGrains, SustainLoopSpansWholePeriodsInsideTheNote)
{
  ASSERT_TRUE(SetupSustainLoop(source, grain, 10000.0f, false, GrainLoop{}));
  // fade 960 (20 ms), loop between 963 and 47037: 422 whole periods.
  EXPECT_NEAR(grain.sustainLength, 422.0f * kPeriod, 0.05f);
  EXPECT_NEAR(grain.sustainBoundary, 47037.0f, 1e-3f);
  EXPECT_EQ(grain.segmentStart, 0.0f);
  EXPECT_EQ(grain.segmentEnd, 48000.0f);
  EXPECT_EQ(grain.sustainFadeLength, 960.0f);
  EXPECT_EQ(grain.sustainFadeProgress, -1.0f);
  EXPECT_EQ(grain.readPosition, 10000.0f);

  // The voice's loop and the stable part of the note narrow the region.
  Grain narrowed;
  narrowed.increment = -1.0f;
  // Stable hops 10 to 40 are frames 5120 to 20480, and the voice's loop ends at 0.4 × 48000 =
  // 19200. The segment takes the later start and the earlier end.
  analysis.stableStart.assign(analysis.pitch.size(), 10);
  analysis.stableEnd.assign(analysis.pitch.size(), 40);
  ASSERT_TRUE(SetupSustainLoop(source, narrowed, 9000.0f, true, GrainLoop{true, 0.0f, 0.4f}));
  EXPECT_EQ(narrowed.segmentStart, 5120.0f);
  EXPECT_EQ(narrowed.segmentEnd, 19200.0f);
  const float periods = narrowed.sustainLength / kPeriod;
  EXPECT_NEAR(periods, std::round(periods), 1e-3f);
  EXPECT_GE(periods, 2.0f);
  EXPECT_GE(narrowed.readPosition, narrowed.sustainBoundary - narrowed.sustainLength);
  EXPECT_LE(narrowed.readPosition, narrowed.sustainBoundary - 1.0f);
}

TEST_F(SineGrains, SustainLoopIsSkippedWhenItCannotWork)
{
  struct Case
  {
    const char* why;
    void (*change)(PitchAnalysis&, GrainSource&, Grain&, float&);
  };
  // Position 10000 lies in hop 19, so the rows change that hop. At a buffer rate of 300 one period
  // is only 0.68 frames. Stable hops 19 to 21 leave 1024 frames, while 80 ms at increment 8 travel
  // 0.08 × 48000 × 8 = 30720.
  const Case cases[] = {
    {"no analysis", [](PitchAnalysis&, GrainSource& s, Grain&, float&) { s.analysis = nullptr; }},
    {"not in a note", [](PitchAnalysis& a, GrainSource&, Grain&, float&) { a.noteStart[19] = -1; }},
    {"unvoiced start", [](PitchAnalysis& a, GrainSource&, Grain&, float&) { a.confidence[19] = 0.1f; }},
    {"period under a frame", [](PitchAnalysis&, GrainSource& s, Grain&, float&) { s.bufferRate = 300.0f; }},
    {"loop shorter than 80 ms of travel",
     [](PitchAnalysis& a, GrainSource&, Grain& g, float&)
     {
       a.stableStart.assign(a.pitch.size(), 19);
       a.stableEnd.assign(a.pitch.size(), 21);
       g.increment = 8.0f;
     }},
    {"stable bounds missing for the frame",
     [](PitchAnalysis& a, GrainSource&, Grain&, float&) { a.stableStart.assign(3, 0); }},
    {"start beyond the analysis", [](PitchAnalysis&, GrainSource&, Grain&, float& p) { p = 1e9f; }},
    {"start not a number", [](PitchAnalysis&, GrainSource&, Grain&, float& p) { p = kNaN; }},
  };
  for (const Case& c : cases)
  {
    PitchAnalysis a = analysis;
    GrainSource s = source;
    s.analysis = s.analysis ? &a : nullptr;
    Grain g = grain;
    float position = 10000.0f;
    c.change(a, s, g, position);
    if (s.analysis)
      s.analysis = &a;
    EXPECT_FALSE(SetupSustainLoop(s, g, position, false, GrainLoop{})) << c.why;
    EXPECT_EQ(g.sustainLength, 0.0f) << c.why;
  }
}

TEST_F(SineGrains, SustainJumpGoesBackOneLoopAndCrossfades)
{
  ASSERT_TRUE(SetupSustainLoop(source, grain, 10000.0f, false, GrainLoop{}));
  // A quarter frame past the boundary: 47037.25 - 46036.36 lands at 1000.89, so the overshoot
  // survives the jump and the timing stays even.
  const float old = grain.sustainBoundary + 0.25f;
  grain.readPosition = old;
  AdvanceSustainLoop(source, grain);
  // Whole periods match already, so no search moves the landing.
  EXPECT_NEAR(grain.readPosition, old - grain.sustainLength, 1e-2f);
  EXPECT_EQ(grain.sustainFromPosition, old);
  EXPECT_EQ(grain.sustainFadeProgress, 0.0f);

  // The first frame after the jump is the old stream; after the fade's travel the crossfade ends.
  float l = 0.0f;
  float r = 0.0f;
  const GrainBounds bounds = BoundsOfRegion(grain.segmentStart, grain.segmentEnd, source.frames);
  float oldL = 0.0f;
  float oldR = 0.0f;
  ReadStereo(source.left, source.right, old, source.frames, bounds.startIndex, bounds.endIndex, oldL, oldR);
  ReadGrainFrame(source, grain, bounds, 1.0f, l, r);
  EXPECT_FLOAT_EQ(l, oldL);
  for (int i = 0; i < 960; ++i)
    ReadGrainFrame(source, grain, bounds, 1.0f, l, r);
  EXPECT_EQ(grain.sustainFadeProgress, -1.0f);

  // Reversed grains jump forwards at the loop start.
  grain.increment = -1.0f;
  // Half a frame below the loop start, which a reversed grain crosses from above: 1000.14 goes to
  // 47036.5. The earlier crossfade has ended by now.
  grain.readPosition = grain.sustainBoundary - grain.sustainLength - 0.5f;
  const float reversedOld = grain.readPosition;
  AdvanceSustainLoop(source, grain);
  EXPECT_NEAR(grain.readPosition, reversedOld + grain.sustainLength, 1e-2f);
}

TEST_F(SineGrains, SustainJumpSearchesForABetterLanding)
{
  ASSERT_TRUE(SetupSustainLoop(source, grain, 10000.0f, false, GrainLoop{}));
  // The extra 32.7 frames make the landing 0.3 of a period too early. Moving it 32.7 frames later
  // restores whole periods and stays within the 64 frames allowed below; the next match the other
  // way, 76.4 frames earlier, does not.
  grain.sustainLength += 0.3f * kPeriod;  // no longer whole periods: the plain jump mismatches
  const float old = grain.sustainBoundary + 1.0f;
  const float landing = old - grain.sustainLength;
  const double plain = SustainMismatch(source, grain, old, landing, 0.0f);
  // Holds the premise of the test: if the plain jump already matched, an offset of 0 would be
  // right and the checks below would say nothing.
  ASSERT_GE(plain, 0.002);
  grain.readPosition = old;
  AdvanceSustainLoop(source, grain);
  const float offset = grain.readPosition - landing;
  EXPECT_NE(offset, 0.0f);
  EXPECT_LE(std::fabs(offset), 64.0f);
  EXPECT_LT(SustainMismatch(source, grain, old, landing, offset), plain);
  // Positions whose stream would leave the segment do not qualify.
  EXPECT_EQ(SustainMismatch(source, grain, 1.0f, 500.0f, 0.0f), 1e9);
}

TEST_F(SineGrains, LoopWrapPlansAnAlignedCrossfadeNearTheRegionEnd)
{
  grain.looped = true;
  grain.regionStart = 1000.0f;
  grain.regionEnd = 5000.0f;
  grain.wrapCrossfadeCap = 240.0f;
  grain.readPosition = 3000.0f;
  PlanLoopWrap(source, grain, 1.0f);
  EXPECT_EQ(grain.wrapLength, 0) << "far from the edge";

  // The sine has the same phase 36 periods back, at 4990 - 36 × 109.09 = 1062.7. One period of
  // search from 1002, two frames inside the region, is enough to meet any phase, hence the upper
  // limit on wrapTarget. The crossfade has to finish before the edge, so the frames left set its
  // length and not the cap of 240.
  grain.readPosition = 4990.0f;
  PlanLoopWrap(source, grain, 1.0f);
  EXPECT_EQ(grain.wrapLength, 7);  // limited by the 9 frames left before the edge
  EXPECT_EQ(grain.wrapProgress, 0);
  EXPECT_EQ(grain.wrapIncrement, 1.0f);
  EXPECT_GE(grain.wrapTarget, 1002.0f);
  EXPECT_LE(grain.wrapTarget, 1002.0f + kPeriod + 1e-3f);
  const GrainBounds bounds = BoundsOfRegion(1000.0f, 5000.0f, source.frames);
  EXPECT_LE(LoopWrapMismatch(source, grain, bounds, 1.0f, grain.wrapTarget, 1.0f, 7.0f),
            LoopWrapMismatch(source, grain, bounds, 1.0f, 1002.0f, 1.0f, 7.0f));

  // The crossfade fades to the target and then the grain continues from there.
  float l = 0.0f;
  float r = 0.0f;
  // Each round is one output sample, in the order read, move, AdvanceLoopWrap. After the seventh
  // the grain takes over the target stream 7 frames past its start, so 1002 becomes 1009 at the
  // least. analysisFrame has to follow, or it would still name frame 9 near the old position.
  for (int i = 0; i < 7; ++i)
  {
    ReadGrainFrame(source, grain, bounds, 1.0f, l, r);
    EXPECT_TRUE(std::isfinite(l));
    grain.readPosition += grain.increment;
    AdvanceLoopWrap(source, grain, 1.0f);
  }
  EXPECT_EQ(grain.wrapLength, 0);
  EXPECT_GE(grain.readPosition, 1009.0f);
  EXPECT_LE(grain.readPosition, 1009.0f + kPeriod + 1e-3f);
  EXPECT_EQ(grain.analysisFrame, static_cast<uint64_t>(grain.readPosition) / 512);
}

// The source sounds note 69 at the target, so holding 72 needs 2^(3/12), about 1.189. The result
// waits in wrapIncrement and wrapNote while the outgoing stream keeps its own increment.
TEST_F(SineGrains, LoopWrapRetunesAHeldNoteForTheTarget)
{
  grain.looped = true;
  grain.regionStart = 1000.0f;
  grain.regionEnd = 5000.0f;
  grain.wrapCrossfadeCap = 240.0f;
  grain.readPosition = 4995.0f;
  grain.heldNote = 72.0f;
  PlanLoopWrap(source, grain, 1.0f);
  EXPECT_NEAR(grain.wrapIncrement, std::exp2(3.0f / 12.0f), 1e-4f);
  EXPECT_EQ(grain.wrapNote, 72.0f);

  // Grains snapped into range fold the ratio by octaves and carry the held note along.
  Grain snapped = grain;
  // The copy carries the wrap just planned, so it is cleared to plan afresh. Note 117 lies 48
  // semitones above the source, a ratio of 16; one octave down brings it to the limit of 8, and
  // the note follows to 105.
  snapped.wrapLength = 0;
  snapped.heldNote = 69.0f + 48.0f;
  snapped.snappedInRange = true;
  PlanLoopWrap(source, snapped, 1.0f);
  EXPECT_NEAR(snapped.wrapIncrement, 8.0f, 1e-4f);
  EXPECT_EQ(snapped.wrapNote, 105.0f);

  // A reversed grain wraps to the region end with a negative increment.
  Grain reversed;
  reversed.looped = true;
  reversed.regionStart = 1000.0f;
  reversed.regionEnd = 5000.0f;
  reversed.wrapCrossfadeCap = 240.0f;
  reversed.increment = -1.0f;
  reversed.readPosition = 1004.0f;
  reversed.heldNote = 66.0f;
  PlanLoopWrap(source, reversed, 1.0f);
  EXPECT_GE(reversed.wrapLength, 1);
  EXPECT_LE(reversed.wrapTarget, 4997.0f);
  EXPECT_NEAR(reversed.wrapIncrement, -std::exp2(-3.0f / 12.0f), 1e-4f);
}

// Four frames leave no space for a real crossfade, yet the length must be at least 1 for the grain
// to reach its target. That target is again two frames inside the region start.
TEST_F(SineGrains, LoopShorterThanSixFramesWrapsInOneSample)
{
  grain.looped = true;
  grain.regionStart = 100.0f;
  grain.regionEnd = 104.0f;
  grain.wrapCrossfadeCap = 240.0f;
  grain.readPosition = 102.0f;
  PlanLoopWrap(source, grain, 1.0f);
  EXPECT_EQ(grain.wrapLength, 1);
  EXPECT_EQ(grain.wrapTarget, 102.0f) << "no room to search";
}

TEST(GrainReads, PitchJumpFadesTheOldStreamOut)
{
  std::vector<float> data(200, 0.0f);
  std::fill(data.begin() + 100, data.end(), 1.0f);
  GrainSource source;
  source.left = source.right = data.data();
  source.frames = 200;
  Grain grain;
  grain.readPosition = 50.0f;
  grain.increment = 1.0f;
  grain.fadeLength = 4;
  StartPitchJump(grain, 2.0f);
  EXPECT_EQ(grain.increment, 2.0f);
  EXPECT_EQ(grain.fadeFromIncrement, 1.0f);
  EXPECT_EQ(grain.fadeRemaining, 4);
  grain.readPosition = 150.0f;  // the new stream reads 1, the old one 0
  const GrainBounds bounds = BoundsOfRegion(0.0f, 200.0f, 200);
  // With the old stream at 0 and the new one at 1, the output is the new stream's gain, t²(3 - 2t)
  // in quarter steps: at 0.25 it is 0.0625 × 2.5 = 0.15625. The fifth read comes after the fade
  // and no longer moves the old stream, which stops at 50 + 4 × 1 × 0.5 = 52.
  const float expected[] = {0.0f, 0.15625f, 0.5f, 0.84375f, 1.0f};
  for (int i = 0; i < 5; ++i)
  {
    float l = 0.0f;
    float r = 0.0f;
    ReadGrainFrame(source, grain, bounds, 0.5f, l, r);
    EXPECT_FLOAT_EQ(l, expected[i]) << i;
  }
  EXPECT_EQ(grain.fadeRemaining, 0);
  EXPECT_FLOAT_EQ(grain.fadeFromPosition, 52.0f) << "the old stream moved at its own rate and the bend";
}

// At 2 of 4 samples both gains are one half, so levels 0 and 1 give 0.5. The gains add up to 1; an
// equal-power fade would give 0.707 here.
TEST(GrainReads, LoopWrapCrossfadeBlendsTowardTheTarget)
{
  std::vector<float> data(200, 0.0f);
  std::fill(data.begin() + 100, data.end(), 1.0f);
  GrainSource source;
  source.left = source.right = data.data();
  source.frames = 200;
  Grain grain;
  grain.readPosition = 50.0f;
  grain.wrapTarget = 150.0f;
  grain.wrapLength = 4;
  grain.wrapProgress = 2;
  float l = 0.0f;
  float r = 0.0f;
  ReadGrainFrame(source, grain, BoundsOfRegion(0.0f, 200.0f, 200), 1.0f, l, r);
  EXPECT_FLOAT_EQ(l, 0.5f);
}

// All samples are 0.25, so a position kept inside the buffer and fades whose gains add up to 1
// must give 0.25 again. Three crossfades run at once, each from an unusable position. The outputs
// start at -1 to show that they are written.
TEST(GrainReads, AnyPositionOrSourceReadsFinitely)
{
  std::vector<float> data(64, 0.25f);
  GrainSource source;
  source.left = source.right = data.data();
  source.frames = 64;
  Grain grain;
  grain.readPosition = kNaN;
  grain.fadeRemaining = 3;
  grain.fadeFromPosition = std::numeric_limits<float>::infinity();
  grain.wrapLength = 2;
  grain.wrapTarget = -1e30f;
  grain.sustainFadeProgress = 0.0f;
  grain.segmentEnd = 64.0f;
  grain.sustainFromPosition = kNaN;
  float l = -1.0f;
  float r = -1.0f;
  ReadGrainFrame(source, grain, BoundsOfRegion(kNaN, 1e30f, 64), 1.0f, l, r);
  EXPECT_FLOAT_EQ(l, 0.25f);
  EXPECT_FLOAT_EQ(r, 0.25f);

  grain.looped = true;
  grain.increment = kNaN;
  PlanLoopWrap(source, grain, 1.0f);
  grain.sustainLength = kNaN;
  AdvanceSustainLoop(source, grain);
  // A loop far shorter than the distance to travel back jumps a bounded number of times per sample.
  grain.increment = 1.0f;
  // Getting back to 10 would take about a billion jumps of 0.001. Floats near 1e6 are also 0.0625
  // apart, so one such jump does not change the position, and a loop without a limit would never
  // end.
  grain.sustainLength = 1e-3f;
  grain.sustainBoundary = 10.0f;
  grain.readPosition = 1e6f;
  AdvanceSustainLoop(source, grain);
  EXPECT_GT(grain.readPosition, 1e6f - 1.0f);

  GrainSource empty;
  ReadGrainFrame(empty, grain, GrainBounds{}, 1.0f, l, r);
  EXPECT_EQ(l, 0.0f);
  EXPECT_EQ(r, 0.0f);
}

TEST(GrainReads, SourceOfABufferIsBoundedAndSafe)
{
  SampleBuffer buffer(100.0f);  // 15000 frames
  buffer.length = 20000;  // claims more than the channels hold
  buffer.sampleRate = kNaN;
  // A rate that is zero, negative or not finite becomes 1, which keeps ratios built from it
  // finite. frames follows what the channels really hold, not the claimed length of 20000.
  for (float rate : {0.0f, -1.0f, kNaN, std::numeric_limits<float>::infinity()})
  {
    const GrainSource source = MakeGrainSource(buffer, nullptr, rate);
    EXPECT_EQ(source.sampleRate, 1.0f) << rate;
    EXPECT_EQ(source.bufferRate, 1.0f);
    EXPECT_EQ(source.frames, 15000u);
    EXPECT_EQ(source.seamBuffer, nullptr);
  }
  buffer.loopMode = 1;
  buffer.loopLength = 1000;
  buffer.sampleRate = 1000.0f;
  buffer.ResetSeamCrossfade();
  EXPECT_EQ(MakeGrainSource(buffer, nullptr, 48000.0f).seamBuffer, &buffer);
  EXPECT_EQ(MakeGrainSource(buffer, nullptr, 48000.0f).frames, 1000u);

  // Only the right channel is emptied, yet left becomes null too: a source needs both channels,
  // and one without data gives no frames at all.
  SampleChannel none;
  buffer.right.swap(none);
  const GrainSource silent = MakeGrainSource(buffer, nullptr, 48000.0f);
  EXPECT_EQ(silent.frames, 0u);
  EXPECT_EQ(silent.left, nullptr);

  const GrainBounds bounds = BoundsOfRegion(-5.0f, 1e9f, 100);
  EXPECT_EQ(bounds.startIndex, 0u);
  EXPECT_EQ(bounds.endIndex, 100u);
  // Both edges round up, which makes the range half open: 11 is the first index not before 10.2,
  // and 20, still below 20.5, is the last one inside.
  EXPECT_EQ(BoundsOfRegion(10.2f, 20.5f, 100).startIndex, 11u);
  EXPECT_EQ(BoundsOfRegion(10.2f, 20.5f, 100).endIndex, 21u);
}

// The results must be equal, not just near: CatmullRomStereo has to round exactly as CatmullRom
// does. Only the left taps are scaled, so a mix-up between the channels would show as well. The
// fixed seed gives every run the same 10000 trials.
TEST(GrainReads, StereoCatmullRomGivesTheValuesOfTheChannelReads)
{
  uint32_t seed = 7;
  const auto next = [&seed]
  {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed) * 0x1p-31f - 1.0f;
  };
  for (int trial = 0; trial < 10000; ++trial)
  {
    // Large, tiny and ordinary taps, so a change in the order of operations shows in the rounding.
    const float scale = trial % 3 == 0 ? 1e-20f : trial % 3 == 1 ? 1e6f : 1.0f;
    std::array<float, 4> l{};
    std::array<float, 4> r{};
    for (size_t i = 0; i < 4; ++i)
    {
      l[i] = next() * scale;
      r[i] = next();
    }
    const float t = 0.5f * (next() + 1.0f);
    float left = 0.0f;
    float right = 0.0f;
    CatmullRomStereo(l.data(), r.data(), t, left, right);
    EXPECT_EQ(left, CatmullRom(l[0], l[1], l[2], l[3], t));
    EXPECT_EQ(right, CatmullRom(r[0], r[1], r[2], r[3], t));
  }
}
