// Logarithmic controller ranges and the relative-move law.
#include "controllers/RelativeMoves.h"

#include "params/ParamChangeRing.h"
#include "params/ParamTable.h"

#include <algorithm>
#include <cmath>

// Works out where a controller movement takes a parameter, on the scale that parameter is steered
// by. The logarithmic tables and the parameter's shape choose the law: ComputeRelativeMove reads
// the present value through the access object, and NudgeRelativeMove pushes the result to the ring
// without setting the parameter itself. A pushed value is a log position for indices in
// RelativeLogRanges and normalised for others, so the code that drains the ring must decide by the
// same table. RingValueFor puts an ordinary normalised value into that same form.
const std::unordered_map<int, std::pair<float, float>>& RelativeLogRanges()
{
  static const std::unordered_map<int, std::pair<float, float>> ranges = {
    {kV1Size, {0.001f, 1.5f}},
    {kV2Size, {0.001f, 1.5f}},
    {kV1Density, {1.f, 512.f}},
    {kV2Density, {1.f, 512.f}},
  };
  return ranges;
}

const std::unordered_map<int, std::pair<float, float>>& MidiLogRanges()
{
  static const std::unordered_map<int, std::pair<float, float>> ranges = {
    {kV1Size, {0.001f, 1.5f}},
    {kV1Density, {1.f, 512.f}},
    {kV1FilterCutoff, {20.f, 20000.f}},
  };
  return ranges;
}

std::optional<std::pair<float, float>> MidiLogRangeOf(int index)
{
  // The upper bound must come before the modulo: with 86 parameters to a layer, index 172 would
  // otherwise fold to 0 and could pick up a layer rule.
  if (index < 0 || index >= 2 * kLayer2ParamOffset)
    return std::nullopt;
  const auto found = MidiLogRanges().find(index % kLayer2ParamOffset);
  if (found == MidiLogRanges().end())
    return std::nullopt;
  return found->second;
}

float LogPositionOf(float normalised, float min, float max)
{
  // The floor at min keeps the logarithm's argument at 1 or more, so a negative input gives 0. For
  // 1..512, normalised 0.5 is plain 256.5 and position 0.889.
  const float plain = std::max(min + (max - min) * normalised, min);
  return std::log(plain / min) / std::log(max / min);
}

float NormalisedOfLogPosition(float position, float min, float max)
{
  // For 1..512, position 0.5 is plain 22.6, which is normalised 0.042.
  return (min * std::pow(max / min, position) - min) / (max - min);
}

double RingValueFor(int index, double normalised)
{
  const auto found = RelativeLogRanges().find(index);
  if (found == RelativeLogRanges().end())
    return normalised;
  return static_cast<double>(LogPositionOf(static_cast<float>(normalised), found->second.first, found->second.second));
}

ParamShape ShapeOfParam(int index)
{
  const auto& row = GetParamInfo(index);
  return {row.kind == EParamKind::Int || row.kind == EParamKind::Enum, row.minValue, row.maxValue};
}

namespace
{
double SignedStep(int delta, double scale)
{
  // The power makes larger deltas count for more: 4 becomes about 5.28. It works on the magnitude
  // because a negative base with a fractional exponent gives NaN.
  const double step = std::pow(std::abs(static_cast<double>(delta)), 1.2) / scale;
  return delta < 0 ? -step : step;
}
}  // namespace

std::optional<RelativeMove> ComputeRelativeMove(const TessaloomControllerAdapter::PluginParamAccess& access, int index,
                                                int delta)
{
  if (index < 0 || index >= kNumParams)
    return std::nullopt;
  // The swap happens before a law is chosen, so the value read and the shape used below are the
  // division's.
  for (const auto& [base, syncSwitch, division] : kTempoSyncTwins)
  {
    if (base == index)
    {
      // A plain value of 0.5 or more on a 0..1 switch is the same as a normalised one.
      if (access.getNormalized(syncSwitch) >= 0.5f)
        index = division;
      break;
    }
  }

  // A Position move starts from where the playhead is, not from the stored value.
  const double d = (index == kV1Position || index == kV2Position)
                     ? std::clamp(static_cast<double>(access.playheadPosition(index == kV2Position ? 1 : 0)), 0., 1.)
                     : static_cast<double>(access.getNormalized(index));

  if (const auto log = RelativeLogRanges().find(index); log != RelativeLogRanges().end())
  {
    const float g = LogPositionOf(static_cast<float>(d), log->second.first, log->second.second);
    return RelativeMove{index, std::clamp(static_cast<double>(g) + SignedStep(delta, 128.), 0., 1.)};
  }

  const ParamShape shape = ShapeOfParam(index);
  if (shape.stepped)
  {
    const double min = std::trunc(shape.min);
    const double max = std::trunc(shape.max);
    const double r = max - min;
    // An empty range would divide by zero below.
    if (r <= 0.)
      return RelativeMove{index, std::clamp(d, 0., 1.)};
    // With a range of 1..5 and d at 0.5, k is 2; a delta of 1 gives 4, returned as 0.75.
    const double k = std::round(r * d);
    const int step = IsTempoSyncDivision(index) ? (delta >= 0 ? 1 : -1) : delta;
    const double result = std::clamp(min + k + step, min, max);
    return RelativeMove{index, (result - min) / r};
  }

  double n = std::clamp(d + SignedStep(delta, 512.), 0., 1.);
  if (shape.min < 0. && shape.max > 0.)
  {
    const double c0 = (0. - shape.min) / (shape.max - shape.min);
    // A move that would cross plain zero stops on it. The comparisons are strict, so the next
    // move, starting exactly at zero, can leave it.
    if ((d < c0 && c0 < n) || (n < c0 && c0 < d))
      n = c0;
  }
  return RelativeMove{index, n};
}

void NudgeRelativeMove(const TessaloomControllerAdapter::PluginParamAccess& access, ParamChangeRing& ring, int index,
                       int delta)
{
  if (const auto move = ComputeRelativeMove(access, index, delta))
    ring.Push(move->index, move->value);
}
