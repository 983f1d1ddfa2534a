// Small normalising helpers shared by the audio block, the MIDI input and the idle tick (single precision).
#pragma once

// (v - lo) / (hi - lo) clamped to 0..1; 0.5 for an empty range.
float NormalizeToRange(float value, float low, float high);
// A linear 0..1 position of low..high turned into its position on the logarithmic scale of the same range.
double NormalizeLogRange(double position, float low, float high);
// The inverse: a logarithmic position back to the linear 0..1 position.
double PowerCurveSkew(double position, float low, float high);
