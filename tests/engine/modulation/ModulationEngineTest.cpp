// Modulation lanes: curves, euclidean patterns, the clock, sources, voice-target filtering and lane hand-over.
#include "engine/modulation/ModulationEngine.h"
#include "engine/modulation/ModDestinations.h"
#include "tests/engine/EngineRate.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// Settings not passed in keep their ModLaneConfig defaults, so a test that depends on sync, depth
// or curve sets it on the returned config.
ModLaneConfig Lfo(int destination, float amount, int shape = kLfoSine)
{
  ModLaneConfig c;
  c.source = kModSourceLfo;
  c.destination = destination;
  c.amount = amount;
  c.lfoShape = shape;
  return c;
}

// Runs one sample at the given clocks after taking the lanes.
void Step(ModulationEngine& engine, double beats, double seconds = 0.0)
{
  // A lane handed to SetLane is pending until this call, so it has to come before Process. Process
  // advances the generators by one sample, which matters for those that carry state, such as the
  // random glide.
  engine.ApplyPendingLanes();
  engine.Process(beats, seconds);
}
}  // namespace

TEST(ModCurves, NineCurvesAtFivePoints)
{
  const std::array<float, 5> xs{-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
  struct Row
  {
    int curve;
    std::array<float, 5> expected;
  };
  // At x = 0.5 the exponential row is x * |x| = 0.25, the logarithmic one sqrt(x) = 0.7071 and the
  // S-curve 1.5 x - 0.5 x^3 = 0.6875. Stepped has eight levels: (x + 1) / 2 * 8 is floored and
  // held to 7, then spread over -1 to 1, so x = 0 gives level 4 and 4 / 7 * 2 - 1 = 0.142857. It
  // therefore does not map zero to zero.
  const Row rows[] = {
    {kModCurveLinear, {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}},
    {kModCurveExponential, {-1.0f, -0.25f, 0.0f, 0.25f, 1.0f}},
    {kModCurveLogarithmic, {-1.0f, -0.70710678f, 0.0f, 0.70710678f, 1.0f}},
    {kModCurveSCurve, {-1.0f, -0.6875f, 0.0f, 0.6875f, 1.0f}},
    {kModCurveStepped, {-1.0f, -0.42857143f, 0.14285714f, 0.71428571f, 1.0f}},
    {kModCurveRandomSmooth, {-1.0f, -0.79924850f, -0.22175421f, 0.45110723f, 1.0f}},
    {kModCurveThreshold, {0.0f, 0.0f, 0.0f, 1.0f, 1.0f}},
    {kModCurveInverted, {1.0f, 0.5f, 0.0f, -0.5f, -1.0f}},
    {kModCurveBipolar, {-1.0f, -1.0f, 0.0f, 1.0f, 1.0f}},
    {42, {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}},  // unknown curves are linear
  };
  for (const Row& row : rows)
    for (size_t i = 0; i < xs.size(); ++i)
      EXPECT_NEAR(ApplyModCurve(xs[i], row.curve, 2), row.expected[i], 2e-4f)
        << "curve " << row.curve << " x " << xs[i];
}

TEST(ModEuclid, PatternsAndRotation)
{
  struct Row
  {
    int hits, steps, rotation;
    std::vector<int> expected;
  };
  // Rotation adds to the hit positions and wraps at the step count: 0, 3, 6 turned by 2 gives 2, 5
  // and 8, which wraps to 0. A rotation of -1 sends 0 to 7, and 17 over 16 steps acts as 1.
  const Row rows[] = {
    {3, 8, 0, {0, 3, 6}}, {3, 8, 2, {0, 2, 5}},    {3, 8, -1, {2, 5, 7}}, {4, 16, 17, {1, 5, 9, 13}},
    {0, 8, 0, {}},        {9, 4, 0, {0, 1, 2, 3}},  // hits are held to the step count
    {2, 0, 0, {}},  // no steps, no pattern
    {1, 20, 0, {0}},  // at most 16 steps
  };
  for (const Row& row : rows)
  {
    std::array<uint8_t, 16> pattern{};
    // The fill value is neither 0 nor 1, so an entry the function leaves unwritten, including
    // those past the step count, fails the check below.
    pattern.fill(7);
    ComputeLaneEuclidPattern(row.hits, row.steps, row.rotation, pattern);
    std::vector<int> hits;
    for (int i = 0; i < 16; ++i)
    {
      EXPECT_LE(pattern[size_t(i)], 1);
      if (pattern[size_t(i)] == 1)
        hits.push_back(i);
    }
    EXPECT_EQ(hits, row.expected) << row.hits << "/" << row.steps << " rot " << row.rotation;
  }
}

TEST(ModulationEngine, SyncedAndFreePhaseFollowTheClock)
{
  struct Row
  {
    bool sync;
    int division;
    float freeRate;
    double beats, seconds, phase;
  };
  // The phase is the fractional part of the clock times the rate: 2.25 beats at two cycles per
  // beat is 4.5, so 0.5, and 6 beats at 16 per cycle is 0.375. In free mode 0.3 s at 2 Hz is 0.6,
  // while a rate of 0 is raised to 0.001 Hz, which gives 0.5 after 500 s.
  const Row rows[] = {
    {true, 7, 1.0f, 2.25, 0.0, 0.25},  // "1/4": one cycle per beat
    {true, 5, 1.0f, 2.25, 0.0, 0.5},  // "1/8": two cycles per beat
    {true, 15, 1.0f, 6.0, 0.0, 0.375},  // "4/1": one cycle per 16 beats
    {true, 99, 1.0f, 6.0, 0.0, 0.375},  // divisions are held to the table
    {false, 7, 2.0f, 0.0, 0.3, 0.6},   {false, 7, 0.0f, 0.0, 500.0, 0.5},  // the free rate has a floor of 0.001 Hz
  };
  for (const Row& row : rows)
  {
    ModulationEngine engine;
    engine.Reset(kRate, 120.0f);
    ModLaneConfig c = Lfo(kModSize, 1.0f, kLfoSaw);
    c.sync = row.sync;
    c.syncDivision = row.division;
    c.freeRate = row.freeRate;
    engine.SetLane(0, c);
    // A single sample at the given clock must already show the right phase, so the phase has to
    // come from the clock position and not from a running sum.
    Step(engine, row.beats, row.seconds);
    EXPECT_NEAR(engine.LfoPhase(0), row.phase, 1e-5) << "sync " << row.sync << " div " << row.division;
    EXPECT_NEAR(engine.LaneOutput(0), 2.0 * row.phase - 1.0, 1e-5);
  }
}

TEST(ModulationEngine, LfoShapesAndDepth)
{
  struct Row
  {
    int shape;
    double phase;
    float expected;
  };
  // The triangle starts at -1, crosses zero at a quarter and peaks at the half cycle. The square
  // has already switched to -1 at exactly 0.5.
  const Row rows[] = {
    {kLfoSine, 0.25, 1.0f}, {kLfoTriangle, 0.25, 0.0f}, {kLfoTriangle, 0.75, 0.0f}, {kLfoTriangle, 0.5, 1.0f},
    {kLfoSaw, 0.75, 0.5f},  {kLfoSquare, 0.25, 1.0f},   {kLfoSquare, 0.5, -1.0f},
  };
  for (const Row& row : rows)
  {
    ModulationEngine engine;
    ModLaneConfig c = Lfo(kModSize, 1.0f, row.shape);
    c.sync = true;
    c.lfoDepth = 0.5f;
    engine.SetLane(0, c);
    // The three whole beats must drop out of the phase, which relies on the default division being
    // one cycle per beat.
    Step(engine, 3.0 + row.phase);
    EXPECT_NEAR(engine.LaneOutput(0), 0.5f * row.expected, 1e-5f) << "shape " << row.shape;
  }
}

TEST(ModulationEngine, RandomValuesAreHashedPerCycle)
{
  ModulationEngine engine;
  ModLaneConfig c = Lfo(kModSize, 1.0f, kLfoSampleAndHold);
  c.sync = true;
  engine.SetLane(0, c);
  std::vector<float> perCycle;
  // Starting below zero checks that the cycle number is floored. For cycle -2 the second step lies
  // at -1.1, which floors to -2, while truncation would give -1 and a different held value.
  for (int cycle = -2; cycle < 6; ++cycle)
  {
    Step(engine, cycle + 0.1);
    const float first = engine.LaneOutput(0);
    Step(engine, cycle + 0.9);
    EXPECT_EQ(engine.LaneOutput(0), first) << "held through the cycle";
    // The value depends on the cycle number alone, so returning to a beat position gives the same
    // value again. Negative cycles wrap to large unsigned numbers before hashing.
    EXPECT_EQ(first, LaneCycleRandom(uint32_t(int32_t(cycle))));
    EXPECT_GE(first, -1.0f);
    EXPECT_LE(first, 1.0f);
    perCycle.push_back(first);
  }
  for (size_t i = 1; i < perCycle.size(); ++i)
    EXPECT_NE(perCycle[i], perCycle[i - 1]);

  // Random glides toward the held value by 1 % per sample.
  ModulationEngine smooth;
  c.lfoShape = kLfoRandom;
  smooth.SetLane(0, c);
  // A fresh engine glides from 0, so after one sample the output is one hundredth of the value for
  // cycle 0.
  Step(smooth, 0.5);
  EXPECT_NEAR(smooth.LaneOutput(0), LaneCycleRandom(0) * 0.01f, 1e-6f);
}

TEST(ModulationEngine, UnusableClockValuesStayFinite)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Converting NaN, an infinity or 1e300 to an integer is undefined in C++, so such clocks must be
  // caught before a cycle or step number is formed. The plain -3.5 tests wrapping, because % on a
  // negative number can yield a negative index.
  for (int source : {kModSourceLfo, kModSourceEuclidLfo, kModSourceStepSeq})
    for (double beats : {nan, inf, -inf, 1e300, -1e18, -3.5})
    {
      ModulationEngine engine;
      ModLaneConfig c = Lfo(kModSize, 1.0f, kLfoSampleAndHold);
      c.source = source;
      c.sync = true;
      c.steps = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
      engine.SetLane(0, c);
      Step(engine, beats, beats);
      EXPECT_TRUE(std::isfinite(engine.LaneOutput(0))) << source << " " << beats;
      // Both step indices are checked for all three sources, so they must stay in range even when
      // the lane does not use them.
      EXPECT_GE(engine.EuclidStep(0), 0);
      EXPECT_LT(engine.EuclidStep(0), 16);
      EXPECT_GE(engine.SequencerStep(0), 0);
      EXPECT_LT(engine.SequencerStep(0), 8);
    }
}

TEST(ModulationEngine, EuclidLfoShapes)
{
  struct Row
  {
    float shape;
    double beats;
    float expected;
  };
  const float e = std::exp(-4.0f * 0.25f);
  // The shape blends neighbouring envelopes: 0.25 is half gate and half decay, 0.5 * 0.3679 + 0.5
  // = 0.684, and 0.75 is half ramp and half decay, 0.375 + 0.184 = 0.559. The hit rows rely on the
  // default pattern of 3 hits in 8 steps, which fall on 0, 3 and 6. Beat -5 wraps to step 3.
  const Row rows[] = {
    {0.0f, 0.25, 1.0f},  // gate
    {0.5f, 0.25, e},  // exponential decay
    {1.0f, 0.25, 0.75f},  // linear ramp down
    {0.25f, 0.25, 0.5f * e + 0.5f},
    {0.75f, 0.25, 0.5f * 0.75f + 0.5f * e},
    {0.5f, 1.25, 0.0f},  // step 1 is no hit
    {0.5f, 3.0, 1.0f},  // step 3 is
    {0.5f, -5.0, 1.0f},  // step 3 again, counted from below zero
  };
  for (const Row& row : rows)
  {
    ModulationEngine engine;
    ModLaneConfig c;
    c.source = kModSourceEuclidLfo;
    c.destination = kModSize;
    c.sync = true;
    c.euclidShape = row.shape;
    engine.SetLane(0, c);
    Step(engine, row.beats);
    EXPECT_NEAR(engine.LaneOutput(0), row.expected, 1e-5f) << row.shape << " at " << row.beats;
  }
}

TEST(ModulationEngine, StepSequencerWithGlide)
{
  ModulationEngine engine;
  ModLaneConfig c;
  c.source = kModSourceStepSeq;
  c.destination = kModSize;
  c.sync = true;
  // The values past the sequence length must not be heard. The last one differs from the other
  // unused ones, so a wrong wrap to index 7 shows up in the glide check.
  c.steps = {-1.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f};
  c.sequenceLength = 3;
  engine.SetLane(0, c);
  Step(engine, 1.5);
  EXPECT_EQ(engine.SequencerStep(0), 1);
  EXPECT_FLOAT_EQ(engine.LaneOutput(0), 0.5f);
  Step(engine, 3.2);
  EXPECT_EQ(engine.SequencerStep(0), 0);
  EXPECT_FLOAT_EQ(engine.LaneOutput(0), -1.0f);

  c.glide = 0.5f;
  engine.SetLane(0, c);
  Step(engine, 3.25);  // a quarter through step 0, halfway through the glide from step 2
  // The glide into step 0 starts from the last step in use, so the result is 0. Starting from
  // index 7 would give 0.25 - 1.25 * 0.5 = -0.375.
  EXPECT_NEAR(engine.LaneOutput(0), 1.0f + (-1.0f - 1.0f) * 0.5f, 1e-5f);
  // At three quarters of the step the glide, which takes the first half, is over and the step's
  // own value holds.
  Step(engine, 3.75);
  EXPECT_NEAR(engine.LaneOutput(0), -1.0f, 1e-6f);
}

TEST(ModulationEngine, SetLaneHoldsEverySettingToItsRange)
{
  ModulationEngine engine;
  ModLaneConfig c;
  c.source = kModSourceStepSeq;
  c.destination = kModSize;
  c.amount = 1.0f;
  c.sync = true;
  // The two outer values must be cut to 1 and -1, which the first two steps read back at full
  // amount.
  c.steps = {3.0f, -3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  c.sequenceLength = 12;
  c.euclidSteps = 40;
  c.euclidHits = 50;
  c.euclidRotation = -3;
  engine.SetLane(0, c);
  // An index outside the lanes must be ignored and not held to the nearest lane. Holding -1 to 0
  // would replace the sequencer checked below, and holding 5 to the last lane would fail the loop
  // at the end.
  engine.SetLane(5, Lfo(kModSize, 1.0f));  // no sixth lane
  engine.SetLane(-1, Lfo(kModSize, 1.0f));
  Step(engine, 0.5);
  EXPECT_FLOAT_EQ(engine.LaneOutput(0), 1.0f);
  Step(engine, 1.5);
  EXPECT_FLOAT_EQ(engine.LaneOutput(0), -1.0f);
  // With 12 steps this beat would be step 8. With 8 it wraps to 0.
  Step(engine, 8.5);
  EXPECT_EQ(engine.SequencerStep(0), 0) << "length held to 8";
  // 40 steps are held to 16 and 50 hits to the step count, so the whole pattern is hits and the
  // rotation cannot alter it.
  for (uint8_t hit : engine.EuclidPattern(0))
    EXPECT_EQ(hit, 1);
  for (int lane = 1; lane < ModulationEngine::kLanes; ++lane)
    EXPECT_EQ(engine.Lane(lane).source, kModSourceOff);
}

TEST(ModulationEngine, EnvelopeFollowsTheLastNote)
{
  ModulationEngine engine;
  // At 1000 samples per second a time of 0.01 s is 10 samples, so the attack climbs by 0.1 per
  // Process call.
  engine.Reset(1000.0f, 120.0f);
  ModLaneConfig c;
  c.source = kModSourceEnvelope;
  c.destination = kModSize;
  c.envAttack = 0.01f;  // 10 samples
  c.envDecay = 0.01f;
  c.envSustain = 0.5f;
  c.envRelease = 0.01f;
  engine.SetLane(0, c);
  engine.ApplyPendingLanes();
  engine.Process(0.0, 0.0);
  EXPECT_EQ(engine.LaneOutput(0), 0.0f);

  // After five samples the level must be 0.5 and not 0.4, so the velocity of 0.8 does not scale
  // the envelope.
  engine.NoteOn(60, 0.8f);
  for (int i = 0; i < 5; ++i)
    engine.Process(0.0, 0.0);
  EXPECT_NEAR(engine.LaneOutput(0), 0.5f, 1e-5f);
  // These bring the count to 11, one more than the attack needs, so rounding in the climb cannot
  // leave the envelope in its attack.
  for (int i = 0; i < 6; ++i)
    engine.Process(0.0, 0.0);
  EXPECT_EQ(engine.EnvelopeStage(0), kEnvDecay);
  for (int i = 0; i < 2000; ++i)
    engine.Process(0.0, 0.0);
  EXPECT_EQ(engine.EnvelopeStage(0), kEnvSustain);
  EXPECT_FLOAT_EQ(engine.LaneOutput(0), 0.5f);

  engine.NoteOff(61);  // not the remembered note
  engine.Process(0.0, 0.0);
  EXPECT_EQ(engine.EnvelopeStage(0), kEnvSustain);
  // Note 60 is the remembered one, so a velocity-0 note-on for 61 must leave it alone. Otherwise
  // the next note-off would match nothing and the envelope would stay in sustain.
  engine.NoteOn(61, 0.0f);  // velocity 0 forgets nothing it does not hold
  engine.NoteOff(60);
  engine.Process(0.0, 0.0);
  EXPECT_EQ(engine.EnvelopeStage(0), kEnvRelease);
  // The count bounds the loop, so a release that does not end fails the check below instead of
  // hanging the test.
  for (int i = 0; i < 2000 && engine.EnvelopeStage(0) != kEnvIdle; ++i)
    engine.Process(0.0, 0.0);
  EXPECT_EQ(engine.EnvelopeStage(0), kEnvIdle);
  EXPECT_EQ(engine.LaneOutput(0), 0.0f);

  // A velocity-0 note-on of the held note forgets it, so its note-off releases nothing.
  engine.NoteOn(64, 1.0f);
  engine.NoteOn(64, 0.0f);
  engine.NoteOff(64);
  engine.Process(0.0, 0.0);
  EXPECT_EQ(engine.EnvelopeStage(0), kEnvAttack);
}

TEST(ModulationEngine, VoiceTargetFiltering)
{
  ModulationEngine engine;
  struct Lane
  {
    int target;
    float amount;
  };
  // Target 0 reaches both layers, 1 means layer 0 and 2 means layer 1. The steps are all 1, so the
  // amounts add up directly: 0.1 + 0.2 = 0.3 for layer 0, 0.1 + 0.4 = 0.5 for layer 1, and 0.7
  // when layer -1 asks for all lanes.
  const Lane lanes[] = {{0, 0.1f}, {1, 0.2f}, {2, 0.4f}};
  for (int i = 0; i < 3; ++i)
  {
    ModLaneConfig c;
    c.source = kModSourceStepSeq;
    c.destination = kModSize;
    c.sync = true;
    c.steps.fill(1.0f);
    c.voiceTarget = lanes[i].target;
    c.amount = lanes[i].amount;
    engine.SetLane(i, c);
  }
  ModLaneConfig global = Lfo(kModDelayMix, 0.3f, kLfoSquare);
  global.sync = true;
  global.voiceTarget = 2;
  engine.SetLane(3, global);
  Step(engine, 0.1);

  EXPECT_NEAR(engine.GetModulation(kModSize, 0), 0.3f, 1e-6f);
  EXPECT_NEAR(engine.GetModulation(kModSize, 1), 0.5f, 1e-6f);
  EXPECT_NEAR(engine.GetModulation(kModSize, -1), 0.7f, 1e-6f);
  // Global destinations take every lane, whatever its target.
  EXPECT_NEAR(engine.GetModulation(kModDelayMix, -1), 0.3f, 1e-6f);
  EXPECT_EQ(engine.GetModulation(kModSpeed, -1), 0.0f);
  EXPECT_EQ(engine.GetModulation(kNoModDestination, -1), 0.0f);
}

TEST(ModulationEngine, LanesThatContributeNothing)
{
  struct Row
  {
    const char* what;
    ModLaneConfig config;
  };
  std::vector<Row> rows;
  ModLaneConfig base = Lfo(kModSize, 1.0f, kLfoSquare);
  base.sync = true;
  // The stepped curve turns 0 into 0.142857. A lane that is merely silent, with its zero still
  // sent through the curve, would add that much, so these lanes must be skipped altogether.
  base.curve = kModCurveStepped;  // a curve that maps 0 to a non-zero value
  {
    ModLaneConfig c = base;
    c.destination = -1;
    rows.push_back({"no destination", c});
  }
  {
    ModLaneConfig c = base;
    c.enabled = false;
    rows.push_back({"disabled", c});
  }
  for (int source : {int(kModSourceOff), int(kModSourceMacro), int(kModSourceVelocity), int(kModSourcePressure), 99})
  {
    ModLaneConfig c = base;
    c.source = source;
    rows.push_back({"inert source", c});
  }
  for (const Row& row : rows)
  {
    ModulationEngine engine;
    engine.SetLane(2, row.config);
    Step(engine, 0.25);
    // The range starts at -1 so that the missing destination is queried too, along with the layer
    // value that takes all lanes.
    for (int d = -1; d < kModDestinationCount; ++d)
      for (int layer = -1; layer < 2; ++layer)
        EXPECT_EQ(engine.GetModulation(d, layer), 0.0f) << row.what << " dest " << d;
  }
}

TEST(ModulationEngine, LfoRateAndRetriggerMoveNothing)
{
  ModulationEngine plain, other;
  ModLaneConfig c = Lfo(kModPan, 0.7f, kLfoSine);
  plain.SetLane(0, c);
  c.lfoRate = 37.0f;
  c.lfoRetrigger = true;
  other.SetLane(0, c);
  for (int i = 0; i < 500; ++i)
  {
    const double seconds = i / 100.0;
    Step(plain, 0.0, seconds);
    Step(other, 0.0, seconds);
    // The note comes after the step, so a retrigger would show in the next iteration as a
    // restarted phase. Both engines run the same arithmetic, which is why the comparison can be
    // exact.
    other.NoteOn(60, 1.0f);
    ASSERT_EQ(plain.GetModulation(kModPan, 0), other.GetModulation(kModPan, 0));
  }
}

TEST(ModulationEngine, StepSequencerOnPitchAddsHalfItsStep)
{
  ModulationEngine engine;
  ModLaneConfig c;
  c.source = kModSourceStepSeq;
  c.destination = kModPitch;
  c.sync = true;
  c.steps.fill(1.0f);
  c.amount = 0.1f;
  c.curve = kModCurveInverted;
  engine.SetLane(0, c);
  Step(engine, 0.5);
  // On pitch the sequencer adds step * 0.5 and passes by both the amount and the curve. Through
  // them the result would be -0.1, as the size destination shows below.
  EXPECT_FLOAT_EQ(engine.GetModulation(kModPitch, 0), 0.5f) << "+12 semitones after the 24-semitone scale";

  c.destination = kModSize;
  engine.SetLane(0, c);
  Step(engine, 0.5);
  EXPECT_FLOAT_EQ(engine.GetModulation(kModSize, 0), -0.1f);
}

TEST(ModulationEngine, ResetClearsGeneratorsAndTakesTheLanesAgain)
{
  ModulationEngine engine;
  ModLaneConfig c;
  c.source = kModSourceEuclidLfo;
  c.destination = kModSize;
  c.euclidHits = 1;
  c.euclidSteps = 4;
  engine.SetLane(0, c);
  engine.ApplyPendingLanes();
  // Reset puts the generators back to their defaults but keeps the lane settings, so the next
  // ApplyPendingLanes takes them again without a new SetLane. Entry 3 tells the two states apart:
  // it is a hit in 3 of 8 and none in 1 of 4. The tempo of 5 is raised to the floor of 20.
  engine.Reset(44100.0f, 5.0f);
  EXPECT_EQ(engine.Tempo(), 20.0f);
  EXPECT_EQ(engine.SampleRate(), 44100.0f);
  EXPECT_EQ(engine.EuclidPattern(0)[3], 1) << "back to 3 in 8 until the next block";
  engine.ApplyPendingLanes();
  EXPECT_EQ(engine.EuclidPattern(0)[3], 0);
  EXPECT_EQ(engine.EuclidPattern(0)[0], 1);
  // NaN falls back to a usable value and not to a limit: the tempo becomes 120, not 20.
  engine.Reset(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isfinite(engine.SampleRate()));
  EXPECT_EQ(engine.Tempo(), 120.0f);
}

TEST(ModulationEngine, ConcurrentSetLaneWhileRendering)
{
  ModulationEngine engine;
  engine.Reset(kRate, 120.0f);
  std::atomic<bool> done{false};
  std::thread writer(
    [&]
    {
      for (int i = 0; i < 2000; ++i)
      {
        // The cycling indices mix destinations, negative, zero and positive amounts, and all six
        // shapes. The step count below also passes through 0, which gives an empty pattern.
        ModLaneConfig c = Lfo(i % kModDestinationCount, (i % 3) * 0.5f - 0.5f, i % 6);
        c.source = (i % 2) != 0 ? kModSourceLfo : kModSourceStepSeq;
        c.euclidSteps = i % 17;
        engine.SetLane(i % ModulationEngine::kLanes, c);
      }
      done = true;
    });
  double beats = 0.0;
  float sum = 0.0f;
  while (!done)
  {
    engine.ProcessBlock(64, beats, 0.001, beats, 0.001);
    // 64 samples at 0.001 beats each make 0.064, so the next block starts where this one ended.
    beats += 0.064;
    for (int d = 0; d < kModDestinationCount; ++d)
      sum += engine.GetModulation(d, 0);
  }
  // The writer holds references to the engine and the flag, so it has to finish before they go out
  // of scope.
  writer.join();
  EXPECT_TRUE(std::isfinite(sum));
}
