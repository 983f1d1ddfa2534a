// Laws by which controllers move parameters: the logarithmic controller ranges and the relative-move law that
// queues its result for the plug-in to apply.
#pragma once

#include "controllers/TessaloomControllerAdapter.h"

#include <optional>
#include <unordered_map>
#include <utility>

class ParamChangeRing;

// Absolute parameter index to (min, max): Size and Density of both layers. Relative moves and ring entries of
// these parameters are positions on this logarithmic range, not normalised values.
const std::unordered_map<int, std::pair<float, float>>& RelativeLogRanges();
// Layer-relative index (0..85) to (min, max): Size, Density and Cutoff, for absolute MIDI values. Only layer
// parameters (below 172) may be looked up here.
const std::unordered_map<int, std::pair<float, float>>& MidiLogRanges();
// The MidiLogRanges row of an absolute index: layer parameters only; globals never take a layer rule.
std::optional<std::pair<float, float>> MidiLogRangeOf(int index);

// A normalised value as the position on the parameter's logarithmic range, and back.
float LogPositionOf(float normalised, float min, float max);
float NormalisedOfLogPosition(float position, float min, float max);

// The value a parameter change ring carries for a normalised value: a log position for RelativeLogRanges.
double RingValueFor(int index, double normalised);

// What the relative laws need of a parameter's shape: integer or enumeration kind, and the plain range.
struct ParamShape
{
  bool stepped;
  double min;
  double max;
};
// Any thread; index 0..kNumParams-1.
ParamShape ShapeOfParam(int index);

struct RelativeMove
{
  int index;
  double value;  // normalised, or a log position for RelativeLogRanges
};

// The relative-move law: twin substitution, then stepped, logarithmic, bipolar or linear. None for a negative
// index.
std::optional<RelativeMove> ComputeRelativeMove(const TessaloomControllerAdapter::PluginParamAccess& access, int index,
                                                int delta);
// Any thread: computes the move and appends it to the ring, which the audio block (or the idle tick in its stead)
// drains. The plug-in's parameter access calls it (ParamAccessBridge::nudgeRelative) for the relative moves of the
// MIDI bindings and the OXI E16's encoders.
void NudgeRelativeMove(const TessaloomControllerAdapter::PluginParamAccess& access, ParamChangeRing& ring, int index,
                       int delta);
