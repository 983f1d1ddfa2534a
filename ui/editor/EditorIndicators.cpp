// Modulation indicators (knob rings and toggle glows) and the knobs' MIDI-learn targets.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "params/ModDestinationParams.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Toggle.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// A filter cutoff moves in octaves over the knob's 1000:1 range.
const float kOctavesPerCutoffRange = std::log2(1000.0f);
}  // namespace

void TessaloomEditor::setModulationAmount(int parameter, float amount, bool secondRing)
{
  ParamBinding* b = findBindingByParam(parameter);
  if (b == nullptr)
    return;
  if (b->knob != nullptr)
  {
    float& ring = secondRing ? b->knob->modAmount2 : b->knob->modAmount;
    if (std::abs(amount - ring) >= 0.0001f)
    {
      ring = amount;
      b->knob->redraw();
    }
  }
  else if (b->toggle != nullptr && !secondRing)
  {
    const float g = std::clamp(std::abs(amount), 0.0f, 1.0f);
    if (std::abs(g - b->toggle->glow) > 0.01f)
    {
      b->toggle->glow = g;
      b->toggle->redraw();
    }
  }
}

void TessaloomEditor::refreshModulationRings()
{
  if (!modulationReady || plugin == nullptr)
    return;
  auto share = [this](int parameter, float amount)
  {
    if (!plugin->hasParam(parameter))
      return 0.0f;
    const double range = plugin->paramMax(parameter) - plugin->paramMin(parameter);
    return range > 0.0 ? static_cast<float>(static_cast<double>(amount) / range) : 0.0f;
  };
  for (int i = 0; i < kModDestinationCount; ++i)
  {
    const auto index = static_cast<std::size_t>(i);
    const int r = ModDestinationLayerParam(i);
    if (r >= 0)
    {
      for (int layer = 0; layer < 2; ++layer)
      {
        const float e = modulationAmounts[static_cast<std::size_t>(layer)][index];
        const int parameter = r + kLayer2ParamOffset * layer;
        const float x = r == kV1FilterCutoff ? e * 4.0f / kOctavesPerCutoffRange : share(parameter, e);
        setModulationAmount(parameter, x, false);
      }
      continue;
    }
    const int g = ModDestinationGlobalParam(i);
    if (g < 0)
      continue;
    const float e = modulationAmounts[0][index];
    const float x = share(g, e);
    ParamBinding* b = findBinding(g);
    if (b == nullptr)
      continue;
    if (b->knob != nullptr)
    {
      if (std::abs(x - b->knob->modAmount) >= 0.0001f)
      {
        b->knob->modAmount = x;
        b->knob->redraw();
      }
    }
    else if (b->toggle != nullptr)
    {
      const float glow = std::clamp(std::abs(e), 0.0f, 1.0f);
      if (std::abs(glow - b->toggle->glow) > 0.01f)
      {
        b->toggle->glow = glow;
        b->toggle->redraw();
      }
    }
  }
}

void TessaloomEditor::assignLearnTarget(Knob* knob, int role, int parameter)
{
  // The role (a layer-1 type) decides whether a knob offers learning; the id is the one of the parameter the
  // knob edits, so a layer-2 knob learns its own layer-2 parameter.
  if (knob == nullptr || plugin == nullptr || !IsLearnTarget(role))
    return;
  knob->learnTarget = plugin->paramStringId(parameter);
  knob->setOnLearn(
    [this](const std::string& target)
    {
      if (onLearn)
        onLearn(target);
    });
}

void TessaloomEditor::assignLearnTargets()
{
  learnTargetsAssigned_ = true;
  for (ParamBinding& b : paramBindings)
    assignLearnTarget(b.knob, b.rel, b.param);
  for (FixedParamBinding& b : fixedParamBindings)
    assignLearnTarget(b.knob, b.param < 2 * kLayer2ParamOffset ? b.param % kLayer2ParamOffset : b.param, b.param);
}
}  // namespace TessaloomUI
