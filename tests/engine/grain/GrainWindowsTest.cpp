// Window shapes against their formulas, the decay-driven shapes, and the tilt, sides and curve modifiers.
#include "engine/grain/GrainWindows.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Table values at phases 0, 0.5 and 1 from the shapes' formulas (decays 5, 3 and 4 for the decaying ones).
struct ShapeCase
{
  int32_t shape;
  double at0;
  double atHalf;
  double at1;
};

const ShapeCase kShapes[] = {
  {kWindowHanning, 0.0, 1.0, 0.0},
  {kWindowGaussian, std::exp(-2.0), 1.0, std::exp(-2.0)},
  {kWindowTrapezoid, 0.0, 1.0, 0.0},
  {kWindowTriangle, 0.0, 1.0, 0.0},
  {kWindowTukey, 0.0, 1.0, 0.0},
  {kWindowPluck, 0.0, std::exp(-5.0 * 0.45 / 0.95), std::exp(-5.0)},
  {kWindowPluckSoft, 0.0, std::exp(-3.0 * 0.4 / 0.9), std::exp(-3.0)},
  {kWindowExpDecay, 1.0, std::exp(-2.0), std::exp(-4.0)},
};

// Interpolating between entries 2047 and 2048 of the peaked shapes misses the exact middle by up to 1/4095.
constexpr double kMiddleTolerance = 3e-4;
constexpr double kEdgeTolerance = 1e-6;
}  // namespace

TEST(GrainWindows, TablesMatchTheShapesAtTheEndsAndMiddle)
{
  const WindowTables& tables = GetWindowTables();
  for (const ShapeCase& c : kShapes)
  {
    EXPECT_NEAR(LookupWindowTable(tables, c.shape, 0.0f), c.at0, kEdgeTolerance) << c.shape;
    EXPECT_NEAR(LookupWindowTable(tables, c.shape, 0.5f), c.atHalf, kMiddleTolerance) << c.shape;
    EXPECT_NEAR(LookupWindowTable(tables, c.shape, 1.0f), c.at1, kEdgeTolerance) << c.shape;
    // Unshaped evaluation at the default decay of 5 equals the tables, and gain scales it.
    for (float phase : {0.0f, 0.5f, 1.0f})
      EXPECT_NEAR(WindowValue(c.shape, phase, 0.5f, 5.0f, false, 0.5f, 0.5f, 0.5f),
                  0.5f * LookupWindowTable(tables, c.shape, phase), 2e-4)
        << c.shape << " at " << phase;
  }
}

TEST(GrainWindows, LookupClampsPhaseAndFallsBackToHanning)
{
  const WindowTables& tables = GetWindowTables();
  for (int32_t shape : {-1, 8, 9, 1000})
    EXPECT_EQ(LookupWindowTable(tables, shape, 0.3f), LookupWindowTable(tables, kWindowHanning, 0.3f)) << shape;
  EXPECT_EQ(LookupWindowTable(tables, kWindowExpDecay, -2.0f), 1.0f);
  EXPECT_EQ(LookupWindowTable(tables, kWindowExpDecay, 7.0f), tables[kWindowExpDecay][4095]);
  EXPECT_EQ(LookupWindowTable(tables, kWindowExpDecay, std::numeric_limits<float>::quiet_NaN()), 1.0f);
  EXPECT_EQ(WindowValue(9, 0.25f, 1.0f, 5.0f, false, 0.5f, 0.5f, 0.5f), LookupWindowTable(tables, 0, 0.25f));
}

TEST(GrainWindows, DecayingShapesFollowTheGrainDecayWhenUnshaped)
{
  const double phase = 0.5;
  struct Case
  {
    int32_t shape;
    float decay;
    double expected;
  };
  const Case cases[] = {
    {kWindowPluck, 10.0f, std::exp(-10.0 * (phase - 0.05) / 0.95)},
    {kWindowPluck, 1.0f, std::exp(-1.0 * (phase - 0.05) / 0.95)},
    {kWindowPluckSoft, 10.0f, std::exp(-0.6 * 10.0 * (phase - 0.1) / 0.9)},
    {kWindowExpDecay, 2.0f, std::exp(-0.8 * 2.0 * phase)},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(WindowValue(c.shape, static_cast<float>(phase), 1.0f, c.decay, false, 0.5f, 0.5f, 0.5f), c.expected,
                1e-6)
      << c.shape << " decay " << c.decay;
  // Shaped, the decaying shapes come from their fixed-decay tables whatever the grain's decay.
  EXPECT_NEAR(WindowValue(kWindowPluck, 0.5f, 1.0f, 10.0f, true, 0.5f, 0.5f, 0.8f),
              std::exp(-5.0 * 0.45 / 0.95) + 0.6 * (1.0 - std::exp(-5.0 * 0.45 / 0.95)) * 0.7, 1e-4);
  // The attack of the plucks is the same at any decay.
  EXPECT_NEAR(WindowValue(kWindowPluck, 0.025f, 1.0f, 10.0f, false, 0.5f, 0.5f, 0.5f), 0.5, 1e-6);
}

TEST(GrainWindows, ModifiersWithinTheDeadZoneLeaveTheWindowAlone)
{
  EXPECT_FALSE(IsWindowShaped(0.5f, 0.5f, 0.504f));
  EXPECT_FALSE(IsWindowShaped(0.495f, 0.505f, 0.5f));
  EXPECT_TRUE(IsWindowShaped(0.52f, 0.5f, 0.5f));
  EXPECT_TRUE(IsWindowShaped(0.5f, 0.5f, 0.48f));
  const WindowTables& tables = GetWindowTables();
  // Shaped with every modifier inside the zone still reads the plain table.
  EXPECT_EQ(WindowValue(kWindowGaussian, 0.3f, 0.8f, 5.0f, true, 0.5f, 0.5f, 0.504f),
            LookupWindowTable(tables, kWindowGaussian, 0.3f) * 0.8f);
}

TEST(GrainWindows, ModifiersBendTheTableAsDescribed)
{
  const WindowTables& tables = GetWindowTables();
  for (int i = 0; i <= 20; ++i)
  {
    const float phase = static_cast<float>(i) / 20.0f;
    // Tilt 0.2 raises phase to exp(0.9): the window peaks later.
    const float tilted = LookupWindowTable(tables, kWindowHanning, std::pow(phase, std::exp(0.9f)));
    EXPECT_NEAR(WindowValue(kWindowHanning, phase, 1.0f, 5.0f, true, 0.2f, 0.5f, 0.5f), tilted, 1e-6) << phase;
    // Sides 1 lifts every value by 0.7 of its distance to 1.
    const float plain = LookupWindowTable(tables, kWindowTriangle, phase);
    const float lifted = WindowValue(kWindowTriangle, phase, 2.0f, 5.0f, true, 0.5f, 0.5f, 1.0f);
    EXPECT_NEAR(lifted, 2.0f * (plain + 0.7f * (1.0f - plain)), 1e-5) << phase;
    EXPECT_GE(lifted, 1.4f - 1e-5f);
    // Sides 0 narrows by the power 3, curve 0 raises to exp(1).
    EXPECT_NEAR(WindowValue(kWindowTriangle, phase, 1.0f, 5.0f, true, 0.5f, 0.5f, 0.0f), std::pow(plain, 3.0f), 1e-6);
    EXPECT_NEAR(WindowValue(kWindowTriangle, phase, 1.0f, 5.0f, true, 0.5f, 0.0f, 0.5f),
                std::pow(plain, std::exp(1.0f)), 1e-6);
  }
  // The peak of the tilted Hanning sits later than the middle.
  float bestPhase = 0.0f;
  float best = -1.0f;
  for (int i = 0; i <= 1000; ++i)
  {
    const float phase = static_cast<float>(i) / 1000.0f;
    const float w = WindowValue(kWindowHanning, phase, 1.0f, 5.0f, true, 0.2f, 0.5f, 0.5f);
    if (w > best)
    {
      best = w;
      bestPhase = phase;
    }
  }
  EXPECT_NEAR(bestPhase, std::pow(0.5f, 1.0f / std::exp(0.9f)), 2e-3f);
}

TEST(GrainWindows, NonFinitePhaseOrModifiersNeverGiveNonFiniteValues)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int32_t shape = 0; shape < kNumWindowShapes; ++shape)
  {
    EXPECT_TRUE(std::isfinite(WindowValue(shape, nan, 1.0f, 5.0f, false, 0.5f, 0.5f, 0.5f))) << shape;
    EXPECT_TRUE(std::isfinite(WindowValue(shape, nan, 1.0f, 5.0f, true, 0.1f, 0.9f, 0.2f))) << shape;
    for (float phase : {-1.0f, 2.0f})
    {
      const float w = WindowValue(shape, phase, 1.0f, 5.0f, true, 0.9f, 0.1f, 0.9f);
      EXPECT_GE(w, 0.0f);
      EXPECT_LE(w, 1.0f);
    }
  }
}

TEST(GrainWindows, ConcurrentFirstUseBuildsOneSharedTable)
{
  std::vector<const WindowTables*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &GetWindowTables(); });
  for (std::thread& t : threads)
    t.join();
  for (const WindowTables* tables : seen)
  {
    EXPECT_EQ(tables, seen[0]);
    EXPECT_EQ((*tables)[kWindowHanning][2047], seen[0]->at(kWindowHanning)[2047]);
  }
}

// The grain loop's window tables against the windows worked out directly: shaped over the modifiers' extremes
// (where a small tilt exponent makes an end steep) and plain over the decay's range, every shape with its kinks,
// within kWindowCacheTolerance times the gain; exactly the direct value until a setting has held long enough.
TEST(WindowCache, FollowsTheWindowsWithinTheTolerance)
{
  const WindowTables& tables = GetWindowTables();
  auto cache = std::make_unique<WindowCache>();
  std::vector<WindowSetting> settings;
  for (float decay : {0.1f, 5.0f, 15.0f})
    settings.push_back(WindowSetting{false, WindowShaping{}, decay});
  for (float tilt : {0.0f, 0.3f, 0.5f, 1.0f})
    for (float curve : {0.0f, 0.5f, 0.7f, 1.0f})
      for (float sides : {0.0f, 0.4f, 0.65f, 1.0f})
        if (IsWindowShaped(tilt, curve, sides))
          settings.push_back(WindowSetting{true, MakeWindowShaping(tilt, curve, sides), 5.0f});
  const float gain = 0.8f;
  uint32_t seed = 3;
  for (const WindowSetting& setting : settings)
  {
    const auto exact = [&](int32_t shape, float phase)
    {
      return setting.shaped ? ShapedWindowValue(tables, shape, phase, gain, setting.shaping)
                            : PlainWindowValue(tables, shape, phase, gain, setting.decay);
    };
    cache->Use(setting, kWindowCacheSettleFrames - 1);
    for (float phase : {0.0f, 0.01f, 0.5f, 0.97f})
      EXPECT_EQ(cache->Value(tables, kWindowPluck, phase, gain), exact(kWindowPluck, phase));
    cache->Use(setting, 1);
    for (int32_t shape = -1; shape <= kNumWindowShapes; ++shape)
    {
      for (int i = 0; i < 6000; ++i)
      {
        seed = seed * 1664525u + 1013904223u;
        // Dense near both ends, where the windows bend most, and spread over the rest.
        const float u = static_cast<float>(seed >> 8) / 16777216.0f;
        const float phase = i % 3 == 0 ? u * 0.002f : i % 3 == 1 ? 1.0f - u * 0.002f : u;
        ASSERT_NEAR(cache->Value(tables, shape, phase, gain), exact(shape, phase), kWindowCacheTolerance * gain)
          << "shaped " << setting.shaped << " decay " << setting.decay << " shape " << shape << " phase " << phase;
      }
      for (float phase : {-1.0f, 0.0f, 1.0f, 2.0f, NAN})
        EXPECT_EQ(cache->Value(tables, shape, phase, gain), exact(shape, phase)) << shape << " " << phase;
    }
  }
}
