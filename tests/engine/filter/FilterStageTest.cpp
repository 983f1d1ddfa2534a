// The stereo filter stage: limits, drive, saturation, non-finite recovery, model changes and the bypass ramp.
#include "engine/filter/FilterStage.h"
#include "engine/filter/LadderFilter.h"
#include "tests/engine/EngineRate.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
// What the probe models were asked to do, and what they should do next.
struct ProbeLog
{
  int resets = 0;
  int cutoffs = 0;
  float lastCutoff = 0.0f;
  float gain = 0.5f;
  bool poisonNextProcess = false;
  float poison = NAN;
};
ProbeLog gProbe;

// A stand-in model: a plain gain that can be told to go non-finite once.
class ProbeModel final : public LadderFilterBase
{
public:
  explicit ProbeModel(float sampleRate) : LadderFilterBase(sampleRate) {}
  void Process(float* samples, unsigned count) override
  {
    for (unsigned i = 0; i < count; ++i)
    {
      samples[i] = gProbe.poisonNextProcess ? gProbe.poison : samples[i] * gProbe.gain;
      gProbe.poisonNextProcess = false;
    }
  }
  void SetResonance(float resonance) override { mResonance = resonance; }
  void SetCutoff(float cutoff) override
  {
    mCutoff = cutoff;
    ++gProbe.cutoffs;
    gProbe.lastCutoff = cutoff;
  }
  void Reset() override { ++gProbe.resets; }
};

std::unique_ptr<LadderFilterBase> MakeProbe(int, float sampleRate) { return std::make_unique<ProbeModel>(sampleRate); }

// A stage prepared at 48 kHz with these settings applied.
struct TunedStage : FilterStage
{
  TunedStage(int model, float cutoff, float resonance, float drive, FilterStageKind kind = FilterStageKind::Voice)
    : FilterStage(kind)
  {
    RequestModel(model);
    SetCutoff(cutoff);
    SetResonance(resonance);
    SetDrive(drive);
    Prepare(kRate);
    BeginBlock();
  }
};

// The same model pair, tuned as the stage tunes it, to compare the stage's shaping against.
struct ReferencePair
{
  ReferencePair(int model, float cutoff, float resonance)
    : left(MakeLadderFilter(model, kRate)), right(MakeLadderFilter(model, kRate))
  {
    for (auto* f : {left.get(), right.get()})
      f->SetCutoff(cutoff);
    for (auto* f : {left.get(), right.get()})
      f->SetResonance(resonance);
  }
  std::unique_ptr<LadderFilterBase> left, right;
};

float Noise(uint32_t& state)
{
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
}
}  // namespace

class FilterStageLimits : public ::testing::TestWithParam<int>
{
};

// Cutoff and resonance reach each model within its own limits; the limits follow the model index.
TEST_P(FilterStageLimits, ClampCutoffAndResonancePerModel)
{
  const int model = GetParam();
  const FilterModelLimits limits = GetFilterModelLimits(model);
  TunedStage stage(model, 20000.0f, 1.0f, 0.0f);
  EXPECT_EQ(stage.ModelIndex(), model);
  EXPECT_FLOAT_EQ(stage.AppliedCutoff(), 24000.0f * limits.highestCutoffFraction);
  EXPECT_EQ(stage.AppliedResonance(), limits.highestResonance);
  stage.SetCutoff(5.0f);
  stage.SetResonance(-0.5f);
  stage.BeginBlock();
  EXPECT_EQ(stage.AppliedCutoff(), 20.0f);
  EXPECT_EQ(stage.AppliedResonance(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(AllModels, FilterStageLimits, ::testing::Range(0, kFilterModelCount));

TEST(FilterStage, WorkedLimitValues)
{
  struct Row
  {
    int model;
    float cutoff, resonance;
    float appliedCutoff, appliedResonance;
  };
  const Row rows[] = {
    {9, 20000.0f, 1.0f, 11760.0f, 1.0f},  // 0.49 × 24000
    {6, 20000.0f, 1.0f, 8400.0f, 0.55f},  // 0.35 × 24000
    {0, 20000.0f, 1.0f, 10800.0f, 0.95f}, {3, 1000.0f, 1.0f, 1000.0f, 0.95f}, {8, 5.0f, 1.0f, 20.0f, 0.95f},
  };
  for (const Row& row : rows)
  {
    TunedStage stage(row.model, row.cutoff, row.resonance, 0.0f);
    EXPECT_FLOAT_EQ(stage.AppliedCutoff(), row.appliedCutoff) << row.model;
    EXPECT_EQ(stage.AppliedResonance(), row.appliedResonance) << row.model;
  }
}

// Without drive the stage is tanh of the model's output; at full drive the asymmetric drive law with g = 12 and
// makeup 1/(0.7/12 + 0.3) ≈ 2.7907 comes first.
TEST(FilterStage, DriveLawAndSaturation)
{
  struct Row
  {
    float drive;
    float g;  // 0 when the drive law is skipped
    float makeup;
  };
  const Row rows[] = {
    {0.0f, 0.0f, 0.0f}, {0.001f, 0.0f, 0.0f}, {0.5f, 3.75f, 1.0f / (0.7f / 3.75f + 0.3f)}, {1.0f, 12.0f, 2.7907f}};
  for (const Row& row : rows)
  {
    TunedStage stage(9, 2000.0f, 0.3f, row.drive);
    ReferencePair reference(9, 2000.0f, 0.3f);
    uint32_t seed = 7;
    for (int i = 0; i < 2000; ++i)
    {
      const float xl = 1.5f * Noise(seed);
      const float xr = 0.2f * Noise(seed);
      float l = xl, r = xr, yl = xl, yr = xr;
      stage.ProcessFilterStage(l, r);
      reference.left->Process(&yl, 1);
      reference.right->Process(&yr, 1);
      for (auto [y, out] : {std::pair{yl, l}, std::pair{yr, r}})
      {
        double expected = y;
        if (row.g > 0.0f)
        {
          const double a = static_cast<double>(row.g * y) * (y >= 0.0f ? 1.0 + 0.1 * static_cast<double>(row.drive)
                                                                       : 1.0 - 0.1 * static_cast<double>(row.drive));
          expected = std::tanh(a) / static_cast<double>(row.g) * static_cast<double>(row.makeup);
        }
        ASSERT_NEAR(out, std::tanh(expected), 2e-4) << "drive " << row.drive << " sample " << i;
      }
    }
  }
}

// The master bus ends with 2·tanh(v/2) and keeps tiny values; the voices end with tanh and flush them to 0.
TEST(FilterStage, FinishDependsOnTheOwner)
{
  gProbe = {};
  gProbe.gain = 1.0f;
  for (FilterStageKind kind : {FilterStageKind::Voice, FilterStageKind::Master})
  {
    FilterStage stage(kind, MakeProbe);
    stage.Prepare(kRate);
    float l = 3.0f, r = 1e-25f;
    stage.ProcessFilterStage(l, r);
    if (kind == FilterStageKind::Voice)
    {
      EXPECT_FLOAT_EQ(l, std::tanh(3.0f));
      EXPECT_EQ(r, 0.0f);
    }
    else
    {
      EXPECT_FLOAT_EQ(l, 2.0f * std::tanh(1.5f));
      EXPECT_EQ(r, 1e-25f);
    }
  }
}

TEST(FilterStage, InputIsClampedAndNaNIsFilteredAsEight)
{
  TunedStage clamped(9, 3000.0f, 0.5f, 0.0f);
  TunedStage reference(9, 3000.0f, 0.5f, 0.0f);
  const std::pair<float, float> inputs[] = {{NAN, -NAN}, {100.0f, -INFINITY}, {0.3f, -0.3f}};
  const std::pair<float, float> seen[] = {{8.0f, 8.0f}, {8.0f, -8.0f}, {0.3f, -0.3f}};
  for (size_t i = 0; i < std::size(inputs); ++i)
  {
    auto [l, r] = inputs[i];
    auto [lr, rr] = seen[i];
    clamped.ProcessFilterStage(l, r);
    reference.ProcessFilterStage(lr, rr);
    EXPECT_EQ(l, lr) << i;
    EXPECT_EQ(r, rr) << i;
  }
}

// A model that goes NaN or infinite on one channel silences that stereo sample, resets both models and tunes them
// again; the next sample is processed normally.
TEST(FilterStage, NonFiniteModelOutputResetsBothModels)
{
  for (float poison : {NAN, INFINITY, -INFINITY})
  {
    gProbe = {};
    gProbe.poison = poison;
    FilterStage stage(FilterStageKind::Voice, MakeProbe);
    stage.SetCutoff(1234.0f);
    stage.Prepare(kRate);
    float l = 0.5f, r = -0.5f;
    stage.ProcessFilterStage(l, r);
    EXPECT_FLOAT_EQ(l, std::tanh(0.25f));

    const int resets = gProbe.resets;
    const int cutoffs = gProbe.cutoffs;
    gProbe.poisonNextProcess = true;  // the left channel goes first
    l = 0.5f;
    r = -0.5f;
    stage.ProcessFilterStage(l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(gProbe.resets, resets + 2);
    EXPECT_EQ(gProbe.cutoffs, cutoffs + 2);
    EXPECT_EQ(gProbe.lastCutoff, 1234.0f);

    l = 0.5f;
    r = -0.5f;
    stage.ProcessFilterStage(l, r);
    EXPECT_FLOAT_EQ(l, std::tanh(0.25f));
    EXPECT_FLOAT_EQ(r, std::tanh(-0.25f));
  }
}

// Setters only record; the block start applies them. A model change starts the new model from silence, exactly
// as a freshly built pair would; asking again for the model in use leaves its state alone.
TEST(FilterStage, ModelChangesTakeEffectAtTheNextBlock)
{
  TunedStage stage(2, 1500.0f, 0.4f, 0.0f);
  TunedStage untouched(2, 1500.0f, 0.4f, 0.0f);
  uint32_t seed = 99;
  auto run = [&seed](FilterStage& s, FilterStage* twin, int frames)
  {
    for (int i = 0; i < frames; ++i)
    {
      const float x = 0.7f * Noise(seed);
      float l = x, r = -x;
      s.ProcessFilterStage(l, r);
      if (twin)
      {
        float tl = x, tr = -x;
        twin->ProcessFilterStage(tl, tr);
        ASSERT_EQ(l, tl) << i;
        ASSERT_EQ(r, tr) << i;
      }
    }
  };
  run(stage, &untouched, 500);

  stage.RequestModel(2);
  stage.BeginBlock();
  untouched.BeginBlock();
  run(stage, &untouched, 500);

  stage.RequestModel(7);
  stage.SetResonance(0.8f);
  EXPECT_EQ(stage.ModelIndex(), 2);
  EXPECT_FLOAT_EQ(stage.AppliedResonance(), 0.4f);
  run(stage, &untouched, 200);

  stage.BeginBlock();
  EXPECT_EQ(stage.ModelIndex(), 7);
  EXPECT_FLOAT_EQ(stage.AppliedResonance(), 0.8f);
  TunedStage fresh(7, 1500.0f, 0.8f, 0.0f);
  run(stage, &fresh, 500);
}

// Out of range requests and values are held to the parameter ranges; non-finite ones are ignored.
TEST(FilterStage, RequestsAreHeldToTheirRanges)
{
  TunedStage stage(9, 1000.0f, 0.5f, 0.5f);
  stage.RequestModel(42);
  stage.BeginBlock();
  EXPECT_EQ(stage.ModelIndex(), 9);
  stage.RequestModel(-3);
  stage.SetCutoff(NAN);
  stage.SetResonance(INFINITY);
  stage.SetDrive(NAN);
  stage.BeginBlock();
  EXPECT_EQ(stage.ModelIndex(), 0);
  EXPECT_EQ(stage.AppliedCutoff(), 1000.0f);
  EXPECT_FLOAT_EQ(stage.AppliedResonance(), 0.5f);
}

// The voices bypass only when cutoff, resonance and drive are all at rest; the master bus ignores resonance. The
// blend reaches the filtered signal within 1 ms and returns to the untouched input the same way.
TEST(FilterStage, BypassRampPerOwner)
{
  struct Row
  {
    FilterStageKind kind;
    float cutoff, resonance, drive;
    bool filtered;
  };
  const Row rows[] = {
    {FilterStageKind::Voice, 20000.0f, 0.0f, 0.0f, false},  {FilterStageKind::Voice, 20000.0f, 0.5f, 0.0f, true},
    {FilterStageKind::Voice, 18000.0f, 0.0f, 0.0f, true},   {FilterStageKind::Voice, 20000.0f, 0.0f, 0.5f, true},
    {FilterStageKind::Master, 20000.0f, 0.5f, 0.0f, false}, {FilterStageKind::Master, 18000.0f, 0.0f, 0.0f, true},
    {FilterStageKind::Master, 20000.0f, 0.0f, 0.5f, true},
  };
  const int rampFrames = 48;  // 1 ms at 48 kHz
  for (const Row& row : rows)
  {
    TunedStage stage(9, row.cutoff, row.resonance, row.drive, row.kind);
    std::vector<float> left(200), right(200);
    uint32_t seed = 3;
    for (size_t i = 0; i < left.size(); ++i)
      right[i] = -(left[i] = 0.5f * Noise(seed));
    const std::vector<float> dry = left;
    stage.ProcessBlock(left.data(), right.data(), static_cast<int>(left.size()));
    if (!row.filtered)
    {
      EXPECT_EQ(left, dry);
      EXPECT_EQ(stage.Wet(), 0.0f);
      continue;
    }
    EXPECT_EQ(stage.Wet(), 1.0f);
    EXPECT_NE(left[rampFrames + 10], dry[rampFrames + 10]);

    stage.SetCutoff(20000.0f);
    stage.SetResonance(0.0f);
    stage.SetDrive(0.0f);
    stage.BeginBlock();
    std::vector<float> later(100, 0.25f), laterRight(100, 0.25f);
    stage.ProcessBlock(later.data(), laterRight.data(), 100);
    EXPECT_EQ(stage.Wet(), 0.0f);
    EXPECT_EQ(later[rampFrames + 5], 0.25f);
  }
}

// Rates of 0 or non-finite rates fall back to a usable rate: the stage still filters and stays finite.
TEST(FilterStage, UnusableRatesStayFinite)
{
  for (float rate : {0.0f, NAN, INFINITY, -1.0f})
  {
    FilterStage stage;
    stage.SetCutoff(800.0f);
    stage.SetResonance(1.0f);
    stage.Prepare(rate);
    EXPECT_TRUE(std::isfinite(stage.SampleRate()));
    for (int model = 0; model < kFilterModelCount; ++model)
    {
      stage.RequestModel(model);
      stage.BeginBlock();
      uint32_t seed = 1;
      for (int i = 0; i < 1000; ++i)
      {
        float l = Noise(seed), r = Noise(seed);
        stage.ProcessFrame(l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << model << " " << rate;
      }
    }
  }
}

// A parameter thread keeps changing the model, cutoff, resonance and drive while the audio thread renders: the
// models are only touched by the audio thread, and the output stays finite and bounded.
TEST(FilterStage, ConcurrentSettersWhileRendering)
{
  FilterStage stage;
  stage.Prepare(kRate);
  std::atomic<bool> done{false};
  std::thread parameters(
    [&]
    {
      uint32_t seed = 5;
      for (int i = 0; !done.load(); ++i)
      {
        stage.RequestModel(i % kFilterModelCount);
        stage.SetCutoff(20.0f + 19000.0f * (0.5f + 0.5f * Noise(seed)));
        stage.SetResonance(0.5f + 0.5f * Noise(seed));
        stage.SetDrive(0.5f + 0.5f * Noise(seed));
        if (i % 64 == 0)
          std::this_thread::yield();
      }
    });
  std::vector<float> left(64), right(64);
  uint32_t seed = 8;
  for (int block = 0; block < 2000; ++block)
  {
    stage.BeginBlock();
    for (size_t i = 0; i < left.size(); ++i)
      right[i] = left[i] = Noise(seed);
    stage.ProcessBlock(left.data(), right.data(), static_cast<int>(left.size()));
    for (size_t i = 0; i < left.size(); ++i)
      ASSERT_TRUE(std::fabs(left[i]) <= 1.0f && std::fabs(right[i]) <= 1.0f) << block;
  }
  done = true;
  parameters.join();
}
