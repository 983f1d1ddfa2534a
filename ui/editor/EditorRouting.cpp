// Layer selection: the layer focus the sections' scoped controls follow, the remembered Morph and LFO Speed values,
// and the spectral layer.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/editor/sections/EditorSection.h"
#include "ui/editor/sections/HeaderSection.h"
#include "ui/editor/sections/MorphKnobsSection.h"
#include "ui/editor/sections/SpectralSection.h"

#include <algorithm>

namespace TessaloomUI
{
void TessaloomEditor::selectLayer(int layer)
{
  headerSection_->showLayer(layer);
  setSelectedLayer(layer);
}

void TessaloomEditor::setSelectedLayer(int layer)
{
  selectedLayer_ = layer;
  const int clamped = std::clamp(layer, 0, 1);

  if (layer != spectralLayer_)
  {
    spectralLayer_ = clamped;
    refreshModulationRings();
    redraw();
  }

  morphKnobsSection_->recall(clamped);

  followFocus();
  refreshSectionPanelColours();
  syncWaveformFromParams();
  // The re-targeted knobs show their new parameter's modulation now: the idle tick moves rings only on a change.
  refreshModulationRings();
  redraw();
}

void TessaloomEditor::selectLayerFromSection(int layer)
{
  if (layer != selectedLayer_)
    selectLayer(layer);
}

void TessaloomEditor::followFocus()
{
  focus_.setLayer(selectedLayer_);
  focus_.setSpectralLayer(spectralLayer_);
  for (const PlacedSection& placed : sections_)
    placed.section->focusChanged();
}

void TessaloomEditor::syncSpectralLayer()
{
  const bool on1 = param(kV1SpecOn) > 0.5;
  const bool on2 = param(kV2SpecOn) > 0.5;
  const bool expected1 = spectralOn_ && spectralLayer_ == 0;
  const bool expected2 = spectralOn_ && spectralLayer_ == 1;
  if (!spectralSynced_ || on1 != expected1 || on2 != expected2)
  {
    if (!on1 && !on2)
      spectralOn_ = false;
    else
    {
      spectralOn_ = true;
      if (on1 != on2)
        spectralLayer_ = on1 ? 0 : 1;
    }
    spectralSynced_ = true;
  }

  followFocus();
  // What follows the spectral layer is shown again when it is layer 2; while it is layer 1, layer 1's strip shows
  // its stage's switch as it stands.
  if (spectralLayer_ != 0)
  {
    spectralLayer_ = std::clamp(spectralLayer_, 0, 1);
    refreshModulationRings();
    redraw();
  }
  else if (spectralSections_[0] != nullptr)
    spectralSections_[0]->showParam(kV1SpecOn);
}
}  // namespace TessaloomUI
