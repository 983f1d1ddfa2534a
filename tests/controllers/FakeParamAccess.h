// A recording stand-in for the plug-in's parameter view: every write and relative move is kept in order.
#pragma once

#include "controllers/RelativeMoves.h"
#include "controllers/TessaloomControllerAdapter.h"
#include "params/EParams.h"

#include <array>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

// Stores normalised values in an array indexed by parameter and logs each write and relative move
// in call order. One mutex guards the values and both logs, so a test can read them while another
// thread writes. Tests may preset values directly, which leaves no trace in the log, and then take
// the writes the code under test made.
class FakeParamAccess final : public TessaloomControllerAdapter::PluginParamAccess
{
public:
  struct Write
  {
    int index;
    float value;
  };
  struct Nudge
  {
    int index;
    int delta;
  };

  FakeParamAccess() { values.fill(0.f); }

  float getNormalized(int index) const override
  {
    std::lock_guard lock(mutex);
    return values[static_cast<size_t>(index)];
  }
  void setNormalized(int index, float value) override
  {
    std::lock_guard lock(mutex);
    const ParamShape shape = ShapeOfParam(index);
    const double steps = shape.max - shape.min;
    // Rounds to the nearest step: with a range of 0 to 4, 0.3 becomes 1.2, then 1, and is stored
    // as 0.25. The steps check avoids dividing by zero.
    if (snapSteppedParams && shape.stepped && steps > 0.)
      value = static_cast<float>(std::round(static_cast<double>(value) * steps) / steps);
    values[static_cast<size_t>(index)] = value;
    writes.push_back({index, value});
  }
  bool isBipolar(int index) const override
  {
    const ParamShape shape = ShapeOfParam(index);
    return shape.min < 0. && shape.max > 0.;
  }
  int currentLayer() const override { return layer; }
  void selectLayer(int l) override { layer = l; }
  float playheadPosition(int l) const override { return playheads[static_cast<size_t>(l)]; }
  void nudgeRelative(int index, int delta) override
  {
    std::lock_guard lock(mutex);
    nudges.push_back({index, delta});
  }

  // Empties the log as it returns it, so the next call holds only later writes.
  std::vector<Write> takeWrites()
  {
    std::lock_guard lock(mutex);
    return std::exchange(writes, {});
  }

  // Mutable because the const getter locks it too.
  mutable std::mutex mutex;
  std::array<float, kNumParams> values{};
  std::array<float, 2> playheads{0.f, 0.f};
  int layer = 0;
  // Like the framework's parameters: a stepped parameter holds only its steps.
  bool snapSteppedParams = false;
  std::vector<Write> writes;
  std::vector<Nudge> nudges;
};
