// Layer selection: the layer focus the cards' scoped controls follow, and the remembered Morph and LFO Speed
// values.
#include "ui/editor/TessaloomEditor.h"

#include "ui/editor/cards/EditorCard.h"
#include "ui/editor/cards/HeaderCard.h"
#include "ui/editor/cards/MorphKnobsCard.h"
#include "ui/editor/cards/WaveformCard.h"

#include <algorithm>

namespace TessaloomUI
{
void TessaloomEditor::selectorChoseLayer(int layer)
{
  followLayer(layer);
  waveformCard_->showLayerChosen(layer);
}

void TessaloomEditor::selectLayer(int layer)
{
  headerCard_->showLayer(layer);
  followLayer(layer);
}

void TessaloomEditor::cardChoseLayer(int layer)
{
  if (layer != focus_.layer())
    selectLayer(layer);
}

void TessaloomEditor::followLayer(int layer)
{
  morphKnobsCard_->recall(std::clamp(layer, 0, 1));
  focus_.setLayer(layer);
  for (const PlacedCard& placed : cards_)
    placed.card->focusChanged();
  syncWaveformFromParams();
  // The re-targeted knobs show their new parameter's modulation now: the idle tick moves rings only on a change.
  refreshModulationRings();
  redraw();
}
}  // namespace TessaloomUI
