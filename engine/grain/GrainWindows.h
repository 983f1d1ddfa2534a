// The eight grain window shapes: one shared table block and the shaped window evaluation.
#pragma once

#include <array>
#include <cstdint>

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

// True when any modifier is far enough from its neutral 0.5 to reshape the window.
bool IsWindowShaped(float tilt, float curve, float sides);

// The window of a grain at phase 0..1, times gain. Unshaped, the three decaying shapes follow the grain's decay;
// shaped, every shape comes from its table and tilt, sides and curve bend it.
float WindowValue(int32_t shape, float phase, float gain, float decay, bool shaped, float tilt, float curve,
                  float sides);
