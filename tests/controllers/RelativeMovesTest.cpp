// Relative moves: the stepped, logarithmic, bipolar and linear laws, twin substitution, and the accumulator.
#include "controllers/RelativeMoves.h"

#include "FakeParamAccess.h"
#include "params/ParamChangeRing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One row of the nudge table: a parameter's starting value, the delta sent, and the single change
// expected in the ring. A tolerance of 0 asks for exact equality, used where the result is clamped
// to an end of the range.
struct NudgeCase
{
  const char* name;
  int index;
  float start;  // normalised value of the parameter
  int delta;
  int pushedIndex;
  double pushed;  // expected ring value
  double tolerance;
};

// Solves for the normalised position at which the plain value is zero: (0 - min) / (max - min). A
// range of -1 to 3 would give 0.25, so the centre need not be 0.5.
float CentreOf(int index)
{
  const ParamShape s = ShapeOfParam(index);
  return static_cast<float>(-s.min / (s.max - s.min));
}

std::vector<NudgeCase> NudgeCases()
{
  const float pitchCentre = CentreOf(kV1Pitch);
  // Ten detents on the accelerated law: 10^1.2 is about 15.85, and over 512 that is about 0.031.
  // The two snap rows start only 0.01 from the centre, so the same move would cross it and has to
  // stop there.
  const double detents10 = std::pow(10., 1.2) / 512.;
  // The division rows start at 0.5, which is 9/18, and move one step whatever the delta's size: 5
  // and 0 both give 10/18, -3 gives 8/18. The size row starts at 0.05 in a range of 0.001 to 1.5,
  // whose log position is ln(50) / ln(1500) = 0.5349; one detent adds 1/128 and gives 0.5427.
  return {
    {"DivisionMovesOneStep", kV1SizeDivision, 0.5f, 5, kV1SizeDivision, 10. / 18., 1e-9},
    {"DivisionZeroDeltaStepsUp", kV1SizeDivision, 0.5f, 0, kV1SizeDivision, 10. / 18., 1e-9},
    {"DivisionNegativeStepsDown", kV1SizeDivision, 0.5f, -3, kV1SizeDivision, 8. / 18., 1e-9},
    {"IntegerAtMaximumStays", kV1HeadCount, 1.f, 4, kV1HeadCount, 1.0, 0.},
    {"IntegerSteps", kV1HeadCount, 0.f, 1, kV1HeadCount, 0.5, 1e-9},
    {"SizeMovesOnItsLogRange", kV1Size, static_cast<float>(0.049 / 1.499), 1, kV1Size, 0.5427, 5e-4},
    {"DensityLogDown", kV2Density, 0.f, -2, kV2Density, 0., 0.},
    {"BipolarSnapsOnTheCentre", kV1Pitch, pitchCentre - 0.01f, 10, kV1Pitch, pitchCentre, 1e-6},
    {"BipolarPassesFromTheCentre", kV1Pitch, pitchCentre, 10, kV1Pitch, static_cast<double>(pitchCentre) + detents10,
     1e-6},
    {"BipolarSnapsGoingDown", kV1Pitch, pitchCentre + 0.01f, -10, kV1Pitch, pitchCentre, 1e-6},
    {"BoolTakesTheLinearLaw", kV1Freeze, 0.f, 1, kV1Freeze, 1. / 512., 1e-9},
    {"LinearClampsAtTheTop", kV1Jitter, 0.999f, 30, kV1Jitter, 1., 0.},
  };
}

class NudgeTest : public testing::TestWithParam<NudgeCase>
{
};

TEST_P(NudgeTest, PushesTheMovedValue)
{
  const NudgeCase& c = GetParam();
  FakeParamAccess access;
  access.values[static_cast<size_t>(c.index)] = c.start;
  ParamChangeRing ring;
  NudgeRelativeMove(access, ring, c.index, c.delta);
  ParamChange change;
  ASSERT_TRUE(ring.Pop(change));
  EXPECT_EQ(change.param, c.pushedIndex);
  EXPECT_NEAR(change.value, c.pushed, c.tolerance);
  // A second pop must fail, so one nudge queues exactly one change.
  EXPECT_FALSE(ring.Pop(change));
  EXPECT_TRUE(access.writes.empty()) << "a relative move never writes the parameter itself";
}

INSTANTIATE_TEST_SUITE_P(Laws, NudgeTest, testing::ValuesIn(NudgeCases()),
                         [](const testing::TestParamInfo<NudgeCase>& row) { return std::string(row.param.name); });

TEST(RelativeMovesTest, TwinSubstitutionAndPositionsFromThePlayhead)
{
  FakeParamAccess access;
  ParamChangeRing ring;
  ParamChange change;
  access.values[kV1SizeSync] = 1.f;
  access.values[kV1SizeDivision] = 0.5f;
  // With sync on, a nudge of the size lands on its division twin and follows the twin's stepped
  // law: delta 7 still moves 9/18 to 10/18.
  NudgeRelativeMove(access, ring, kV1Size, 7);
  ASSERT_TRUE(ring.Pop(change));
  EXPECT_EQ(change.param, kV1SizeDivision);
  EXPECT_NEAR(change.value, 10. / 18., 1e-9);

  // The stored 0.7 is a decoy. The move starts from the second layer's playhead at 0.3 and adds
  // one detent of 1/512.
  access.values[kV2Position] = 0.7f;
  access.playheads = {0.1f, 0.3f};
  NudgeRelativeMove(access, ring, kV2Position, 1);
  ASSERT_TRUE(ring.Pop(change));
  EXPECT_NEAR(change.value, 0.3 + 1. / 512., 1e-6);

  // An index below zero names no parameter, so nothing may be queued.
  NudgeRelativeMove(access, ring, -1, 1);
  EXPECT_FALSE(ring.Pop(change));
}

TEST(RelativeMovesTest, LogPositionRoundTripsThroughTheIdleTickConversion)
{
  // The log position after one detent from 0.05, about 0.5427. Converted back it is 0.001 *
  // 1500^0.5427, about 0.0529; the factor 1.499 and offset 0.001 turn the normalised result into a
  // plain value.
  const double pushed = 0.5349 + 1. / 128.;
  EXPECT_NEAR(NormalisedOfLogPosition(static_cast<float>(pushed), 0.001f, 1.5f) * 1.499f + 0.001f, 0.0529, 2e-4);
  EXPECT_NEAR(RingValueFor(kV1Size, 0.03269), 0.5349, 5e-4);
  // Pitch has no log range here, so its value passes through unchanged and can be compared
  // exactly.
  EXPECT_EQ(RingValueFor(kV1Pitch, 0.25), 0.25);
}

TEST(RelativeMovesTest, MidiLogRangesApplyToLayerParametersOnly)
{
  EXPECT_TRUE(MidiLogRangeOf(kV1FilterCutoff));
  EXPECT_TRUE(MidiLogRangeOf(kV2Size));
  // 172 + 3 and 172 + 4 share the layer remainders of Size and Density.
  EXPECT_FALSE(MidiLogRangeOf(175));
  EXPECT_FALSE(MidiLogRangeOf(176));
  EXPECT_FALSE(MidiLogRangeOf(-1));
}

TEST(RelativeMovesTest, AccumulatorAddsUpSmallStepsAndRestartsAfterOutsideEdits)
{
  FakeParamAccess access;
  // The fake rounds stepped values as they are written, so a small step is lost unless the adapter
  // remembers it.
  access.snapSteppedParams = true;
  access.values[kV1SizeDivision] = 0.5f;
  TessaloomControllerAdapter adapter(&access);
  int moves = 0;
  for (int i = 0; i < 3; ++i)
  {
    adapter.accumulateRelative(kV1SizeDivision, 0.01f);
    // Counts the passes that end away from the start. The running sums 0.51 and 0.52 round back to
    // 9/18; 0.53 * 18 is 9.54 and rounds to 10/18, so only the last pass counts.
    moves += access.getNormalized(kV1SizeDivision) != 0.5f ? 1 : 0;
  }
  EXPECT_EQ(moves, 1) << "three hundredths cross half a step of 1/18 only once";
  EXPECT_NEAR(access.getNormalized(kV1SizeDivision), 10.f / 18.f, 1e-6f);

  access.values[kV1SizeDivision] = 2.f / 18.f;  // the user moved it with the mouse
  // The sum kept so far is about 0.53; continuing from it would jump back to 10/18. Starting again
  // from 2/18 gives 0.121, which still rounds to 2/18.
  adapter.accumulateRelative(kV1SizeDivision, 0.01f);
  EXPECT_NEAR(access.getNormalized(kV1SizeDivision), 2.f / 18.f, 1e-6f);
}

TEST(RelativeMovesTest, SyncTwinOfFollowsTheSwitch)
{
  FakeParamAccess access;
  TessaloomControllerAdapter adapter(&access);
  EXPECT_EQ(adapter.syncTwinOf(kV2Density), kV2Density);
  access.values[kV2DensitySync] = 1.f;
  EXPECT_EQ(adapter.syncTwinOf(kV2Density), kV2DensityDivision);
  // A parameter without a twin maps to itself.
  EXPECT_EQ(adapter.syncTwinOf(kV1Pitch), kV1Pitch);
}
}  // namespace
