// The ten ladder models: stability at their limits, low-pass behaviour, the factory and the limits table.
#include "engine/filter/LadderFilter.h"
#include "engine/filter/FilterStage.h"
#include "engine/filter/StilsonMoog.h"
#include "tests/SignalMeasures.h"
#include "tests/engine/EngineRate.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace
{
// A model as the filter stage drives it: cutoff and resonance within the model's limits, cutoff first.
std::unique_ptr<LadderFilterBase> MakeTuned(int model, float rate, float cutoff, float resonance)
{
  auto filter = MakeLadderFilter(model, rate);
  const FilterModelLimits limits = GetFilterModelLimits(model);
  filter->SetCutoff(std::max(std::min(cutoff, rate * 0.5f * limits.highestCutoffFraction), 20.0f));
  filter->SetResonance(std::max(std::min(resonance, limits.highestResonance), 0.0f));
  return filter;
}

std::vector<float> Filtered(LadderFilterBase& filter, std::vector<float> signal)
{
  for (float& s : signal)
    filter.Process(&s, 1);
  return signal;
}

std::vector<float> Sine(float hz, float amplitude, float rate, size_t frames)
{
  std::vector<float> v(frames);
  for (size_t i = 0; i < frames; ++i)
    v[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(hz) *
                                                   static_cast<double>(i) / static_cast<double>(rate)));
  return v;
}

const char* const kModelNames[] = {"Stilson",  "Microtracker", "Krajeski", "Legacy",      "Oberheim",
                                   "Improved", "RKSimulation", "Hyperion", "DaisyLadder", "CytomicSVF"};

std::string ModelName(int model)
{
  return model >= 0 && model < kFilterModelCount ? kModelNames[model] : "OutOfRange" + std::to_string(model);
}
}  // namespace

struct ImpulseCase
{
  int model;
  float cutoff;  // Hz; clamped to the model's limits as the stage does
  float resonance;  // clamped to the model's limits
  bool sustains;  // the model self-oscillates here, so its response stays bounded but never dies
};

class LadderImpulse : public ::testing::TestWithParam<ImpulseCase>
{
};

// At the corners of every model's range an impulse must ring out: finite, bounded and dying away, even at the
// highest resonance a model allows and the lowest cutoff. Dying away means still falling after six seconds (a
// 20 Hz resonance rings that long) or below -80 dBFS: the Hyperion model keeps a limit cycle near -85 dBFS at its
// top resonance, where its antiderivative nonlinearity switches in and out.
TEST_P(LadderImpulse, IsFiniteBoundedAndDecays)
{
  const ImpulseCase c = GetParam();
  for (float rate : {44100.0f, 96000.0f})
  {
    auto filter = MakeTuned(c.model, rate, c.cutoff, c.resonance);
    const size_t frames = static_cast<size_t>(rate * 6.0f);
    const size_t window = static_cast<size_t>(rate * 0.1f);
    std::vector<float> impulse(frames, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> out = Filtered(*filter, impulse);
    for (size_t i = 0; i < frames; ++i)
      ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i << " at " << rate;
    const float peak = Peak(out, 0, frames);
    EXPECT_GT(peak, 0.0f) << rate;
    EXPECT_LT(peak, c.sustains ? 1.0f : 2.0f) << rate;
    if (c.sustains)
      continue;
    const float middle = Peak(out, frames / 2 - window, frames / 2);
    const float tail = Peak(out, frames - window, frames);
    EXPECT_TRUE(tail < 1e-4f || tail < 0.5f * middle) << rate << ": tail " << tail << ", middle " << middle;
    EXPECT_LT(tail, 0.1f * peak) << rate;
  }
}

std::vector<ImpulseCase> ImpulseCases()
{
  std::vector<ImpulseCase> cases;
  for (int model : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12})
    for (float cutoff : {20.0f, 1000.0f, 30000.0f})
      for (float resonance : {0.0f, 1.0f})
      {
        // Krajeski's ladder self-oscillates from a resonance of about 0.8, below its limit of 0.93.
        const bool sustains = model == 2 && resonance == 1.0f && cutoff >= 1000.0f;
        cases.push_back({model, cutoff, resonance, sustains});
      }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllModels, LadderImpulse, ::testing::ValuesIn(ImpulseCases()),
                         [](const ::testing::TestParamInfo<ImpulseCase>& test)
                         {
                           return ModelName(test.param.model) + "_" +
                                  std::to_string(static_cast<int>(test.param.cutoff)) + "Hz_res" +
                                  std::to_string(static_cast<int>(test.param.resonance));
                         });

class LadderLowPass : public ::testing::TestWithParam<int>
{
};

// A sine two octaves below the cutoff passes near its own level; one more than three octaves above is cut well
// below it.
TEST_P(LadderLowPass, PassesLowAndAttenuatesHigh)
{
  const int model = GetParam();
  const size_t frames = 24000;
  const size_t settle = 4800;
  auto low = MakeTuned(model, kRate, 1000.0f, 0.0f);
  auto high = MakeTuned(model, kRate, 1000.0f, 0.0f);
  const float in = static_cast<float>(Rms(Sine(250.0f, 0.25f, kRate, frames), settle));
  const float passed = static_cast<float>(Rms(Filtered(*low, Sine(250.0f, 0.25f, kRate, frames)), settle));
  const float stopped = static_cast<float>(Rms(Filtered(*high, Sine(9000.0f, 0.25f, kRate, frames)), settle));
  EXPECT_GT(passed, 0.4f * in);
  EXPECT_LT(passed, 2.5f * in);
  EXPECT_LT(stopped, 0.02f * passed);  // at least 34 dB down
}

INSTANTIATE_TEST_SUITE_P(AllModels, LadderLowPass, ::testing::Range(0, kFilterModelCount),
                         [](const ::testing::TestParamInfo<int>& test) { return ModelName(test.param); });

TEST(LadderFilterLimits, FollowTheModelTable)
{
  struct Row
  {
    int model;
    float cutoffFraction;
    float resonance;
  };
  const Row rows[] = {{0, 0.45f, 0.95f}, {1, 0.45f, 0.92f}, {2, 0.45f, 0.93f},  {3, 0.45f, 0.95f}, {4, 0.40f, 0.86f},
                      {5, 0.40f, 0.82f}, {6, 0.35f, 0.55f}, {7, 0.42f, 0.88f},  {8, 0.45f, 0.95f}, {9, 0.49f, 1.0f},
                      {10, 0.45f, 1.0f}, {-1, 0.45f, 1.0f}, {1000, 0.45f, 1.0f}};
  for (const Row& row : rows)
  {
    const FilterModelLimits limits = GetFilterModelLimits(row.model);
    EXPECT_EQ(limits.highestCutoffFraction, row.cutoffFraction) << row.model;
    EXPECT_EQ(limits.highestResonance, row.resonance) << row.model;
  }
}

// Each index builds its own model: the same index twice gives the same output, the Stilson rows 0 and 3 agree, an
// index out of range behaves as the Cytomic SVF, and every other pair of indices sounds different.
TEST(LadderFilterFactory, BuildsTheModelOfEachIndex)
{
  const std::vector<float> noise = []
  {
    std::vector<float> v(2048);
    uint32_t state = 12345;
    for (float& s : v)
    {
      state = state * 1664525u + 1013904223u;
      s = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
    return v;
  }();
  auto render = [&](int model) { return Filtered(*MakeTuned(model, kRate, 2000.0f, 0.5f), noise); };
  std::vector<std::vector<float>> outputs;
  for (int model = 0; model < kFilterModelCount; ++model)
  {
    outputs.push_back(render(model));
    EXPECT_EQ(outputs.back(), render(model)) << model;
  }
  EXPECT_EQ(outputs[0], outputs[3]);
  for (int outside : {-1, 10, 77})
  {
    EXPECT_EQ(Filtered(*MakeLadderFilter(outside, kRate), noise), Filtered(*MakeLadderFilter(9, kRate), noise))
      << outside;
  }
  for (int a = 0; a < kFilterModelCount; ++a)
    for (int b = a + 1; b < kFilterModelCount; ++b)
    {
      if (!(a == 0 && b == 3))
      {
        EXPECT_NE(outputs[static_cast<size_t>(a)], outputs[static_cast<size_t>(b)]) << a << " " << b;
      }
    }
}

TEST(LadderFilterFactory, ModelsStartWithTheirOwnCutoffAndResonance)
{
  for (int model = 0; model < kFilterModelCount; ++model)
  {
    auto filter = MakeLadderFilter(model, kRate);
    const float expectedCutoff = model == 8 ? 5000.0f : 1000.0f;
    const float expectedResonance = model == 6 ? 1.0f : 0.1f;
    if (model == 1)
      EXPECT_FLOAT_EQ(filter->Cutoff(),
                      static_cast<float>(2.0 * std::numbers::pi * 1000.0 / static_cast<double>(kRate)));
    else if (model == 6)
      EXPECT_FLOAT_EQ(filter->Cutoff(), static_cast<float>(2.0 * std::numbers::pi * 1000.0));
    else
      EXPECT_EQ(filter->Cutoff(), expectedCutoff) << model;
    EXPECT_FLOAT_EQ(filter->Resonance(), expectedResonance) << model;
  }
}

// A reset model answers exactly as a freshly built one, so switching to a prebuilt model sounds like building it.
TEST(LadderFilterFactory, ResetMatchesAFreshModel)
{
  const std::vector<float> burst = Sine(300.0f, 0.8f, kRate, 4000);
  for (int model = 0; model < kFilterModelCount; ++model)
  {
    auto used = MakeTuned(model, kRate, 600.0f, 0.7f);
    Filtered(*used, burst);
    used->Reset();
    used->SetCutoff(1500.0f);
    used->SetResonance(0.4f);
    auto fresh = MakeLadderFilter(model, kRate);
    fresh->SetCutoff(1500.0f);
    fresh->SetResonance(0.4f);
    EXPECT_EQ(Filtered(*used, burst), Filtered(*fresh, burst)) << model;
  }
}

TEST(LadderFilterFactory, OberheimResetPassesTheDrivenInputUntilTuned)
{
  auto filter = MakeLadderFilter(4, kRate);
  filter->SetResonance(0.5f);
  const double g = std::tan(std::numbers::pi * 1000.0 / static_cast<double>(kRate));
  const double bigG = g / (1.0 + g);
  const double alpha0 = 1.0 / (1.0 + 2.0 * std::pow(bigG, 4));
  filter->Reset();
  for (float x : {0.1f, -0.3f, 0.7f})
  {
    float y = x;
    filter->Process(&y, 1);
    EXPECT_NEAR(y, std::tanh(3.0 * static_cast<double>(x) * alpha0), 1e-6) << x;
  }
}

// A model built at a rate of 0 or a non-finite rate must still give finite output.
TEST(LadderFilterFactory, UnusableRatesStillGiveFiniteOutput)
{
  for (float rate : {0.0f, -44100.0f, NAN, INFINITY, 1e-20f})
    for (int model = 0; model < kFilterModelCount; ++model)
    {
      auto filter = MakeTuned(model, rate, 5000.0f, 0.9f);
      EXPECT_TRUE(std::isfinite(filter->SampleRate()));
      EXPECT_GT(filter->SampleRate(), 0.0f);
      const std::vector<float> out = Filtered(*filter, Sine(440.0f, 1.0f, 48000.0f, 2000));
      for (float s : out)
        ASSERT_TRUE(std::isfinite(s)) << "model " << model << " rate " << rate;
    }
}

// A pair run through ProcessPair and retuned through SetCutoffPair gives, bit for bit, what one model per channel
// gives through Process and SetCutoff: channels that differ, a cutoff moved every sample, a cutoff held (the
// Hyperion model's antiderivative quotient only runs on a steady signal), one channel silent and a reset.
TEST(LadderFilterPair, MatchesOneModelPerChannelExactly)
{
  const size_t frames = 6000;
  std::vector<float> left = Sine(220.0f, 0.9f, kRate, frames);
  std::vector<float> right(frames);
  uint32_t seed = 99;
  for (size_t i = 0; i < frames; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    right[i] = i > 4000 && i < 5000 ? 0.0f : static_cast<float>(seed >> 8) / 4194304.0f - 2.0f;
    if (i >= 2000 && i < 3000)
      left[i] = 0.5f;
  }
  for (int model = 0; model < kFilterModelCount; ++model)
  {
    auto pairLeft = MakeTuned(model, kRate, 1200.0f, 0.8f);
    auto pairRight = MakeTuned(model, kRate, 1200.0f, 0.8f);
    auto soloLeft = MakeTuned(model, kRate, 1200.0f, 0.8f);
    auto soloRight = MakeTuned(model, kRate, 1200.0f, 0.8f);
    const float highest = kRate * 0.5f * GetFilterModelLimits(model).highestCutoffFraction;
    for (size_t i = 0; i < frames; ++i)
    {
      if (i == 3500)
      {
        pairLeft->Reset();
        pairRight->Reset();
        soloLeft->Reset();
        soloRight->Reset();
      }
      if (i < 1500 || i >= 5000)
      {
        const float cutoff = std::min(highest, 300.0f + 4.0f * static_cast<float>(i % 1500));
        pairLeft->SetCutoffPair(*pairRight, cutoff);
        soloLeft->SetCutoff(cutoff);
        soloRight->SetCutoff(cutoff);
      }
      float pl = left[i];
      float pr = right[i];
      float sl = left[i];
      float sr = right[i];
      pairLeft->ProcessPair(*pairRight, pl, pr);
      soloLeft->Process(&sl, 1);
      soloRight->Process(&sr, 1);
      ASSERT_EQ(pl, sl) << kModelNames[model] << " left at " << i;
      ASSERT_EQ(pr, sr) << kModelNames[model] << " right at " << i;
    }
  }
}

// The pre-warp tan follows libm's to double rounding where it takes over, and is libm's beyond.
TEST(PrewarpTan, MatchesLibmTan)
{
  double worst = 0.0;
  for (int i = -8000; i <= 8000; ++i)
  {
    const double x = 0.8 * static_cast<double>(i) / 8000.0;
    const double expected = std::tan(x);
    const double got = PrewarpTan(x);
    worst = std::max(worst, x == 0.0 ? std::fabs(got) : std::fabs(got - expected) / std::fabs(expected));
  }
  EXPECT_LE(worst, 1e-15);
  for (double x : {0.80000001, -0.9, 1.5, 3.0, 100.0})
    EXPECT_EQ(PrewarpTan(x), std::tan(x)) << x;
  EXPECT_TRUE(std::isnan(PrewarpTan(NAN)));
}
