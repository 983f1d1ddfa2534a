// Layer selection: re-targeting the layer-scoped bindings, the remembered Morph and LFO Speed values, and the
// spectral layer.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/editor/sections/EditorSection.h"
#include "ui/editor/sections/HeaderSection.h"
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
  selectedLayer = layer;
  const int clamped = std::clamp(layer, 0, 1);

  for (ParamBinding& b : paramBindings)
  {
    if (!isLayerScopedParam(b.rel))
      continue;
    b.param = clamped * kLayer2ParamOffset + b.rel;
    const double v = param(b.param);
    if (b.knob != nullptr)
    {
      loadKnob(b.knob, static_cast<float>(v));
      updateKnobValueText(b.knob, b.param, static_cast<float>(v));
      bindLayerKnobEdits(b.knob, b.param, b.min, b.max);
      if (learnTargetsAssigned_)
        assignLearnTarget(b.knob, b.rel, b.param);
    }
    else if (b.toggle != nullptr)
    {
      b.toggle->on = v > 0.5;
      b.toggle->redraw();
      bindToggleEdits(b.toggle, b.param);
    }
    else if (b.toggleSwitch != nullptr)
    {
      b.toggleSwitch->on = v > 0.5;
      b.toggleSwitch->redraw();
      bindSwitchEdits(b.toggleSwitch, b.param);
    }
    else if (b.dropdown != nullptr)
    {
      b.dropdown->selectedIndex = static_cast<int32_t>(v);
      b.dropdown->redraw();
      bindDropdownEdits(b.dropdown, b.param);
    }
    else if (b.segmented != nullptr)
    {
      b.segmented->selectedIndex = static_cast<int32_t>(v);
      b.segmented->redraw();
      bindRetargetedSegmentedEdits(b.segmented, b.param);
    }
  }

  if (layer != spectralLayer)
  {
    spectralLayer = clamped;
    refreshModulationRings();
    redraw();
  }

  // The global Morph and LFO Speed knobs show what the user last set for this layer; nothing is sent.
  const auto index = static_cast<std::size_t>(clamped);
  if (ParamBinding* macro = findBinding(kMacroKnob); macro != nullptr && macro->knob != nullptr)
  {
    macro->knob->setValue(macroCache[index], false);
    updateKnobValueText(macro->knob, kMacroKnob, macroCache[index]);
  }
  if (ParamBinding* rate = findBinding(kMorphLfoRate); rate != nullptr && rate->knob != nullptr)
  {
    rate->knob->setValue(lfoSpeedCache[index], false);
    updateKnobValueText(rate->knob, kMorphLfoRate, lfoSpeedCache[index]);
  }

  followFocus();
  refreshSectionPanelColours();
  runPreviewSyncs();
  // The re-targeted knobs show their new parameter's modulation now: the idle tick moves rings only on a change.
  refreshModulationRings();
  redraw();
}

void TessaloomEditor::selectLayerFromSection(int layer)
{
  if (layer != selectedLayer)
    selectLayer(layer);
}

void TessaloomEditor::followFocus()
{
  focus_.setLayer(selectedLayer);
  focus_.setSpectralLayer(spectralLayer);
  for (const PlacedSection& placed : sections_)
    placed.section->focusChanged();
}

void TessaloomEditor::syncSpectralLayer()
{
  const bool on1 = param(kV1SpecOn) > 0.5;
  const bool on2 = param(kV2SpecOn) > 0.5;
  const bool expected1 = spectralOn && spectralLayer == 0;
  const bool expected2 = spectralOn && spectralLayer == 1;
  if (!spectralSynced || on1 != expected1 || on2 != expected2)
  {
    if (!on1 && !on2)
      spectralOn = false;
    else
    {
      spectralOn = true;
      if (on1 != on2)
        spectralLayer = on1 ? 0 : 1;
    }
    spectralSynced = true;
  }

  followFocus();
  // What follows the spectral layer is shown again when it is layer 2; while it is layer 1, layer 1's strip shows
  // its stage's switch as it stands.
  if (spectralLayer != 0)
  {
    spectralLayer = std::clamp(spectralLayer, 0, 1);
    refreshModulationRings();
    redraw();
  }
  else if (spectralSections_[0] != nullptr)
    spectralSections_[0]->showParam(kV1SpecOn);
}
}  // namespace TessaloomUI
