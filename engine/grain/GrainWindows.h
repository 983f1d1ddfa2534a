// The eight grain window shapes: one shared table block and the shaped window evaluation.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

enum EWindowShape : int32_t
{
  kWindowHanning = 0,
  kWindowGaussian,
  kWindowTrapezoid,
  kWindowTriangle,
  kWindowTukey,
  kWindowPluck,
  kWindowPluckSoft,
  kWindowExpDecay,
  kNumWindowShapes
};

constexpr int32_t kWindowTableSize = 4096;

// Table k holds shape k at x = i / 4095, both ends included.
using WindowTables = std::array<std::array<float, kWindowTableSize>, kNumWindowShapes>;

void BuildWindowTables(WindowTables& tables);
// Built once per process on first use (thread-safe), read-only afterwards and never freed.
const WindowTables& GetWindowTables();

// Linear interpolation in one table; x is clamped to 0..1 and shapes outside 1..7 read the Hanning table.
float LookupWindowTable(const WindowTables& tables, int32_t shape, float x);

// The unshaped window of a grain at phase 0..1, times gain: the three decaying shapes follow the grain's decay,
// the others read their table. Inline, as the grain loop calls it for every grain and sample.
inline float PlainWindowValue(const WindowTables& tables, int32_t shape, float phase, float gain, float decay)
{
  // A phase that is not a number would poison the table index; the grain's start is the safe reading.
  phase = phase >= 0.0f ? std::min(phase, 1.0f) : 0.0f;
  switch (shape)
  {
    case kWindowPluck:
      if (phase < 0.05f)
        return phase / 0.05f * gain;
      return std::exp(-decay * (phase - 0.05f) / 0.95f) * gain;
    case kWindowPluckSoft:
      if (phase < 0.1f)
        return 0.5f * (1.0f - std::cos(std::numbers::pi_v<float> * phase / 0.1f)) * gain;
      return std::exp(-0.6f * decay * (phase - 0.1f) / 0.9f) * gain;
    case kWindowExpDecay: return std::exp(-0.8f * decay * phase) * gain;
    default: return LookupWindowTable(tables, shape, phase) * gain;
  }
}

// True when any modifier is far enough from its neutral 0.5 to reshape the window.
bool IsWindowShaped(float tilt, float curve, float sides);

// What tilt, sides and curve do to every window of a block, worked out once from the three modifiers.
struct WindowShaping
{
  bool reshapes = false;  // false: every modifier sits in its dead zone and the table is read as it is
  bool tilts = false;
  float tiltExponent = 1.0f;
  int32_t sides = 0;  // +1 lifts the window towards 1, -1 raises it to a power, 0 leaves it
  float sidesLift = 0.0f;
  float sidesExponent = 1.0f;
  bool curves = false;
  float curveExponent = 1.0f;

  bool operator==(const WindowShaping&) const = default;
};

WindowShaping MakeWindowShaping(float tilt, float curve, float sides);

// The shaped window of a grain at phase 0..1, times gain; the same value as WindowValue with shaped on.
float ShapedWindowValue(const WindowTables& tables, int32_t shape, float phase, float gain,
                        const WindowShaping& shaping);

// What a window depends on besides its shape and phase: the modifiers while shaped, the grain decay while not
// (only the three decaying shapes read it).
struct WindowSetting
{
  bool shaped = false;
  WindowShaping shaping;
  float decay = 5.0f;

  bool operator==(const WindowSetting&) const = default;
};

// The windows of one setting as tables on the grid of the plain ones, so the grain loop reads a line instead of
// two powers (shaped) or an exponential (the decaying shapes) per grain and sample. A shape's table is built on
// the audio thread, without allocating, the first time a block reads it once the setting has held for
// kWindowCacheSettleFrames, so a setting that keeps moving never pays for tables it would barely use. Where the
// straight line of a grid interval would stray from the window by more than kWindowCacheTolerance (near a kink,
// or where a small exponent makes an end steep), that interval is marked and the window worked out directly.
inline constexpr float kWindowCacheTolerance = 1e-5f;
inline constexpr uint64_t kWindowCacheSettleFrames = 2048;

class WindowCache
{
public:
  // Once per block: the block's setting and length. A different setting forgets every built table.
  void Use(const WindowSetting& setting, uint64_t frames);
  const WindowSetting& Setting() const { return mSetting; }

  // The window of the setting last given to Use: ShapedWindowValue while shaped, PlainWindowValue with the
  // setting's decay while not; within kWindowCacheTolerance × gain.
  [[gnu::always_inline]] float Value(const WindowTables& tables, int32_t shape, float phase, float gain)
  {
    const size_t s = static_cast<size_t>(shape >= 1 && shape < kNumWindowShapes ? shape : 0);
    if (!mBuilt[s])
    {
      if (mHeldFrames < kWindowCacheSettleFrames)
        return Exact(tables, shape, phase, gain);
      Build(tables, s);
    }
    const float scaled = (phase >= 0.0f ? std::min(phase, 1.0f) : 0.0f) * 4095.0f;
    const auto i = static_cast<size_t>(scaled);
    if (mDirect[s][i])
      return Exact(tables, shape, phase, gain);
    const float a = mValues[s][i];
    const float b = i + 1 > kWindowTableSize - 1 ? a : mValues[s][i + 1];
    return (a + (scaled - static_cast<float>(i)) * (b - a)) * gain;
  }

  // The table Value reads for a shape and its marks of the intervals Value works out directly, built here once
  // the setting has held; null while Value would still work every window out directly.
  const float* Table(const WindowTables& tables, int32_t shape, const bool*& direct)
  {
    const size_t s = static_cast<size_t>(shape >= 1 && shape < kNumWindowShapes ? shape : 0);
    if (!mBuilt[s])
    {
      if (mHeldFrames < kWindowCacheSettleFrames)
        return nullptr;
      Build(tables, s);
    }
    direct = mDirect[s].data();
    return mValues[s].data();
  }

private:
  float Exact(const WindowTables& tables, int32_t shape, float phase, float gain) const
  {
    return mSetting.shaped ? ShapedWindowValue(tables, shape, phase, gain, mSetting.shaping)
                           : PlainWindowValue(tables, shape, phase, gain, mSetting.decay);
  }
  void Build(const WindowTables& tables, size_t shape);

  WindowSetting mSetting;
  uint64_t mHeldFrames = 0;
  std::array<bool, kNumWindowShapes> mBuilt{};
  // Left uninitialised: a voice that never reads a table never touches these pages.
  std::array<std::array<float, kWindowTableSize>, kNumWindowShapes> mValues;
  std::array<std::array<bool, kWindowTableSize>, kNumWindowShapes> mDirect;
};

// The window of a grain at phase 0..1, times gain. Unshaped, the three decaying shapes follow the grain's decay;
// shaped, every shape comes from its table and tilt, sides and curve bend it.
float WindowValue(int32_t shape, float phase, float gain, float decay, bool shaped, float tilt, float curve,
                  float sides);
