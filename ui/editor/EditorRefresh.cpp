// Refreshes from the parameters: the full refresh, single parameters, the preview synchronisers and the live
// layer displays the idle tick feeds. Nothing here sends to the plug-in.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/editor/cards/EditorCard.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/WaveformCard.h"
#include "ui/panels/ModulationPanel.h"

namespace TessaloomUI
{
void TessaloomEditor::refreshAll()
{
  for (const PlacedCard& placed : cards_)
    placed.card->showParams();
  refreshEngineState();
  syncWaveformFromParams();

  // The panel keeps the getter for its own later reads; the panel lives inside this editor's tree.
  if (modulationPanel_ != nullptr)
    modulationPanel_->refreshFromParams([this](int parameter) { return param(parameter); });
}

void TessaloomEditor::showMovedParams(const std::vector<int>& parameters)
{
  bool lanes = false;
  for (int parameter : parameters)
  {
    for (const PlacedCard& placed : cards_)
      placed.card->showParam(parameter);
    lanes = lanes || (parameter >= kLane0Source && parameter <= kLane4Reserved && parameter != kReverbShimmer);
  }
  syncWaveformFromParams();
  if (lanes && modulationPanel_ != nullptr)
    modulationPanel_->refreshFromParams([this](int parameter) { return param(parameter); });
}

void TessaloomEditor::syncWaveformFromParams()
{
  // Each lane follows its own layer's Size as the GRAIN card's knob shows it, which leads the parameter while the
  // user drags it.
  std::array<float, 2> sizes{};
  for (std::size_t lane = 0; lane < 2; ++lane)
    sizes[lane] = layerCards_[lane]->knob(LayerCard::kSize).value();
  waveformCard_->showGrainSizes(sizes);
}

}  // namespace TessaloomUI
