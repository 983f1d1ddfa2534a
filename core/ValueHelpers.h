// Small normalising helpers shared by the audio block, the MIDI input, the parameter routing and the idle tick.
#pragma once

#include <algorithm>
#include <cmath>

// A parameter value as a float kept within lo..hi.
inline float Clamped(double v, float lo, float hi) { return std::clamp(static_cast<float>(v), lo, hi); }
// A choice parameter's value as its index.
inline int Truncated(double v) { return static_cast<int>(v); }
// The linear gain of a level in decibels.
inline float DecibelsToGain(double db) { return static_cast<float>(std::exp(db * 0.1151292546497)); }

// (v - lo) / (hi - lo) clamped to 0..1; 0.5 for an empty range.
float NormalizeToRange(float value, float low, float high);
// A linear 0..1 position of low..high turned into its position on the logarithmic scale of the same range.
double NormalizeLogRange(double position, float low, float high);
// The inverse: a logarithmic position back to the linear 0..1 position.
double PowerCurveSkew(double position, float low, float high);
