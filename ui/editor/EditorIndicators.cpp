// Modulation indicators: the knob rings and toggle glows of the cards' controls.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "params/ModDestinationParams.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/cards/EditorCard.h"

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

namespace
{
// Modulation amounts become indicator values here: each destination is resolved to a parameter,
// the parameter to the card control attached to it, and the control gets a ring if it is a knob or
// a glow if it is a toggle. The two show helpers store the value they last accepted and redraw
// only when a new one differs enough, so slow drift adds up until it shows.
void showRing(Knob& knob, float amount, bool secondRing)
{
  float& ring = secondRing ? knob.modAmount2 : knob.modAmount;
  if (std::abs(amount - ring) >= 0.0001f)
  {
    ring = amount;
    knob.redraw();
  }
}

void showGlow(Toggle& toggle, float amount)
{
  const float g = std::clamp(std::abs(amount), 0.0f, 1.0f);
  if (std::abs(g - toggle.glow) > 0.01f)
  {
    toggle.glow = g;
    toggle.redraw();
  }
}
}  // namespace

ParamAttachment* TessaloomEditor::cardAttachmentOf(int parameter)
{
  ParamAttachment* found = nullptr;
  for (const PlacedCard& placed : cards_)
    placed.card->forEachAttachment(
      [&found, parameter](ParamAttachment& attachment)
      {
        // The visitor cannot stop the walk, so this test keeps the first match in card order.
        if (found == nullptr && attachment.parameter() == parameter)
          found = &attachment;
      });
  return found;
}

void TessaloomEditor::setModulationAmount(int parameter, float amount, bool secondRing)
{
  if (ParamAttachment* attachment = cardAttachmentOf(parameter))
  {
    // Toggles have a single glow, so an amount for the second ring is dropped for them.
    if (Knob* knob = attachment->knob())
      showRing(*knob, amount, secondRing);
    else if (auto* toggle = dynamic_cast<Toggle*>(&attachment->control()); toggle != nullptr && !secondRing)
      showGlow(*toggle, amount);
  }
}

void TessaloomEditor::refreshModulationRings()
{
  if (!modulationReady_ || plugin_ == nullptr)
    return;
  auto share = [this](int parameter, float amount)
  {
    if (!plugin_->hasParam(parameter))
      return 0.0f;
    const double range = plugin_->paramMax(parameter) - plugin_->paramMin(parameter);
    // Rings take a fraction of the parameter's range: 250 on a range of 1000 gives 0.25. An empty
    // range gives 0 instead of a division by zero.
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
        const float e = modulationAmounts_[static_cast<std::size_t>(layer)][index];
        const int parameter = r + kLayer2ParamOffset * layer;
        // An amount of 1 means four octaves of cutoff, about 0.4 of the knob's travel (4 / 9.97).
        const float x = r == kV1FilterCutoff ? e * 4.0f / kOctavesPerCutoffRange : share(parameter, e);
        setModulationAmount(parameter, x, false);
      }
      continue;
    }
    const int g = ModDestinationGlobalParam(i);
    if (g < 0)
      continue;
    // Global destinations have one control for both layers and take their amount from layer 0's
    // row.
    const float e = modulationAmounts_[0][index];
    const float x = share(g, e);
    if (ParamAttachment* attachment = cardAttachmentOf(g))
    {
      // A knob here shows the share of its range, while a toggle glows by the raw amount.
      if (Knob* knob = attachment->knob())
        showRing(*knob, x, false);
      else if (auto* toggle = dynamic_cast<Toggle*>(&attachment->control()))
        showGlow(*toggle, e);
    }
  }
}

}  // namespace TessaloomUI
