// Window tables and shaped window evaluation for grains and the grain display.
#include "engine/grain/GrainWindows.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kModifierDeadZone = 0.01f;

float ShapeAt(int32_t shape, float x)
{
  switch (shape)
  {
    case kWindowHanning: return 0.5f * (1.0f - std::cos(2.0f * kPi * x));
    case kWindowGaussian: return std::exp(-8.0f * (x - 0.5f) * (x - 0.5f));
    case kWindowTrapezoid:
      if (x < 0.1f)
        return x / 0.1f;
      if (x > 0.9f)
        return (1.0f - x) / (1.0f - 0.9f);
      return 1.0f;
    case kWindowTriangle: return 1.0f - std::fabs(2.0f * x - 1.0f);
    case kWindowTukey:
      if (x < 0.25f)
        return 0.5f * (1.0f + std::cos(kPi * (4.0f * x - 1.0f)));
      if (x > 0.75f)
        return 0.5f * (1.0f + std::cos(kPi * (4.0f * x - 3.0f)));
      return 1.0f;
    case kWindowPluck: return x < 0.05f ? x / 0.05f : std::exp(-5.0f * (x - 0.05f) / 0.95f);
    case kWindowPluckSoft:
      return x < 0.1f ? 0.5f * (1.0f - std::cos(kPi * x / 0.1f)) : std::exp(-3.0f * (x - 0.1f) / 0.9f);
    default: return std::exp(-4.0f * x);
  }
}

float Unit(float phase)
{
  // A phase that is not a number would poison the table index; the grain's start is the safe reading.
  return phase >= 0.0f ? std::min(phase, 1.0f) : 0.0f;
}
}  // namespace

void BuildWindowTables(WindowTables& tables)
{
  for (int32_t shape = 0; shape < kNumWindowShapes; ++shape)
    for (int32_t i = 0; i < kWindowTableSize; ++i)
      tables[shape][i] = ShapeAt(shape, static_cast<float>(i) / 4095.0f);
}

const WindowTables& GetWindowTables()
{
  static const WindowTables tables = []
  {
    WindowTables built{};
    BuildWindowTables(built);
    return built;
  }();
  return tables;
}

float LookupWindowTable(const WindowTables& tables, int32_t shape, float x)
{
  const auto& table = tables[shape >= 1 && shape < kNumWindowShapes ? shape : 0];
  const float scaled = Unit(x) * 4095.0f;
  const auto i = static_cast<int32_t>(scaled);
  const float a = table[i];
  const float b = i + 1 > 4095 ? a : table[i + 1];
  return a + (scaled - static_cast<float>(i)) * (b - a);
}

bool IsWindowShaped(float tilt, float curve, float sides)
{
  return std::fabs(tilt - 0.5f) > kModifierDeadZone || std::fabs(curve - 0.5f) > kModifierDeadZone ||
         std::fabs(sides - 0.5f) > kModifierDeadZone;
}

float WindowValue(int32_t shape, float phase, float gain, float decay, bool shaped, float tilt, float curve,
                  float sides)
{
  const WindowTables& tables = GetWindowTables();
  if (!shaped)
    return PlainWindowValue(tables, shape, phase, gain, decay);
  return ShapedWindowValue(tables, shape, phase, gain, MakeWindowShaping(tilt, curve, sides));
}

WindowShaping MakeWindowShaping(float tilt, float curve, float sides)
{
  WindowShaping shaping;
  const float tiltOffset = tilt - 0.5f;
  const float sidesOffset = sides - 0.5f;
  const float curveOffset = curve - 0.5f;
  // Reached when a modifier sits exactly on the edge of the dead zone.
  shaping.reshapes = !(std::fabs(tiltOffset) < kModifierDeadZone && std::fabs(curveOffset) < kModifierDeadZone &&
                       std::fabs(sidesOffset) < kModifierDeadZone);
  shaping.tilts = std::fabs(tiltOffset) >= kModifierDeadZone;
  if (shaping.tilts)
    shaping.tiltExponent = std::exp(-tiltOffset * 3.0f);
  if (std::fabs(sidesOffset) >= kModifierDeadZone)
  {
    shaping.sides = sides > 0.5f ? 1 : -1;
    shaping.sidesLift = 2.0f * sidesOffset;
    shaping.sidesExponent = 1.0f + 4.0f * (0.5f - sides);
  }
  shaping.curves = std::fabs(curveOffset) >= kModifierDeadZone;
  if (shaping.curves)
    shaping.curveExponent = std::exp(-curveOffset * 2.0f);
  return shaping;
}

float ShapedWindowValue(const WindowTables& tables, int32_t shape, float phase, float gain,
                        const WindowShaping& shaping)
{
  if (!shaping.reshapes)
    return LookupWindowTable(tables, shape, phase) * gain;
  float h = Unit(phase);
  if (shaping.tilts)
    h = std::pow(h, shaping.tiltExponent);
  float w = LookupWindowTable(tables, shape, h);
  if (shaping.sides > 0)
    w = w + shaping.sidesLift * (1.0f - w) * 0.7f;
  else if (shaping.sides < 0)
    w = std::pow(w, shaping.sidesExponent);
  if (shaping.curves)
    w = std::pow(std::max(w, 0.0f), shaping.curveExponent);
  return std::clamp(w, 0.0f, 1.0f) * gain;
}

void WindowCache::Use(const WindowSetting& setting, uint64_t frames)
{
  if (setting == mSetting)
  {
    mHeldFrames += frames;
    return;
  }
  mSetting = setting;
  mHeldFrames = frames;
  mBuilt.fill(false);
}

void WindowCache::Build(const WindowTables& tables, size_t shape)
{
  const auto index = static_cast<int32_t>(shape);
  auto& values = mValues[shape];
  auto& direct = mDirect[shape];
  for (int32_t i = 0; i < kWindowTableSize; ++i)
    values[static_cast<size_t>(i)] = Exact(tables, index, static_cast<float>(i) / 4095.0f, 1.0f);
  // Checked at a quarter, half and three quarters of each interval: a line's error peaks near the middle of a
  // smooth stretch, and where the interval holds a kink (the plain table's own, bent by the modifiers) it is at
  // least half its peak at the nearest check; a quarter of the tolerance there leaves room for the steep ends.
  for (size_t i = 0; i + 1 < kWindowTableSize; ++i)
  {
    bool close = true;
    for (float part : {0.25f, 0.5f, 0.75f})
    {
      const float phase = (static_cast<float>(i) + part) / 4095.0f;
      const float line = values[i] + part * (values[i + 1] - values[i]);
      close = close && std::fabs(line - Exact(tables, index, phase, 1.0f)) <= 0.25f * kWindowCacheTolerance;
    }
    direct[i] = !close;
  }
  direct[kWindowTableSize - 1] = false;
  mBuilt[shape] = true;
}
