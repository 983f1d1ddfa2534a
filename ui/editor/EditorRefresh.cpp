// Refreshes from the parameters: the full refresh, single parameters, the preview synchronisers and the live
// layer displays the idle tick feeds. Nothing here sends to the plug-in.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/FilterEnvelopePreview.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/controls/XModBus.h"
#include "ui/editor/sections/EditorSection.h"
#include "ui/editor/sections/WaveformSection.h"
#include "ui/panels/ModulationPanel.h"
#include "ui/panels/Popovers.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
void setToggle(Toggle* toggle, bool on)
{
  if (toggle != nullptr && toggle->on != on)
  {
    toggle->on = on;
    toggle->redraw();
  }
}

// The advanced voice-interaction settings, Follow Lag through Vocode Mode: in use when any is off its default.
constexpr int kAdvancedInteractionFirst = kVIFollowLag;
constexpr int kAdvancedInteractionLast = kVIVocodeMode;
}  // namespace

void TessaloomEditor::loadKnob(Knob* knob, float value)
{
  // setValue snaps to the step (halves away from zero), clamps to the range and runs the formatter.
  knob->setValue(value, false);
}

void TessaloomEditor::loadSlider(Slider* slider, float value)
{
  slider->value =
    slider->maxValue >= slider->minValue ? std::clamp(value, slider->minValue, slider->maxValue) : slider->minValue;
  slider->redraw();
}

void TessaloomEditor::refreshAll()
{
  setHeadsSummary(layerFrames[0].headsButton, static_cast<int>(param(kV1HeadCount)), 0xFFB65E45);
  setHeadsSummary(layerFrames[1].headsButton, static_cast<int>(param(kV2HeadCount)), 0xFF527F65);
  refreshBoundControls();
  for (const PlacedSection& placed : sections_)
    placed.section->showParams();
  syncSpectralLayer();
  refreshSectionStates();
  refreshEngineState();
  syncSectionSwitches();
  refreshInteraction();
  refreshMorphLfoSync();
  runPreviewSyncs();

  // The panel keeps the getter for its own later reads; the panel lives inside this editor's tree.
  if (modulationPanel != nullptr)
    modulationPanel->refreshFromParams([this](int parameter) { return param(parameter); });
}

void TessaloomEditor::refreshBoundControls()
{
  for (ParamBinding& b : paramBindings)
  {
    const double v = param(b.param);
    const double n = plugin != nullptr && plugin->hasParam(b.param) ? plugin->toNormalized(b.param, v) : 0.0;
    const auto f = static_cast<float>(v);
    if (b.knob != nullptr)
    {
      // A knob in the user's hand keeps its position; its text still follows the parameter.
      if (!b.knob->isDragging())
        loadKnob(b.knob, f);
      updateKnobValueText(b.knob, b.param, f);
    }
    else if (b.slider != nullptr)
    {
      loadSlider(b.slider, f);
      updateSliderValueText(b.slider, b.param, f);
    }
    else if (b.toggle != nullptr)
    {
      b.toggle->on = n > 0.5;
      b.toggle->redraw();
    }
    else if (b.toggleSwitch != nullptr)
    {
      b.toggleSwitch->on = n > 0.5;
      b.toggleSwitch->redraw();
    }
    else if (b.dropdown != nullptr)
    {
      b.dropdown->selectedIndex = static_cast<int32_t>(v);
      b.dropdown->redraw();
    }
    else if (b.segmented != nullptr)
    {
      b.segmented->selectedIndex = static_cast<int32_t>(v);
      b.segmented->redraw();
    }
  }
}

void TessaloomEditor::refreshInteraction()
{
  const bool interactionOn = param(kVIEnabled) > 0.5;
  setToggle(interactionEnableToggle, interactionOn);
  setOpacity(advancedToggle, interactionOn ? 1.0f : 0.4f);
  if (interactionAdvanced)
    setOpacity(advancedPopover, interactionOn ? 1.0f : 0.4f);

  // The advanced popover opens by itself once for a patch that uses its settings, until the user has chosen.
  bool advancedInUse = false;
  if (plugin != nullptr)
    for (int p = kAdvancedInteractionFirst; p <= kAdvancedInteractionLast; ++p)
      if (plugin->hasParam(p) &&
          std::abs(param(p) - plugin->paramDefault(p)) > 1e-4 * (plugin->paramMax(p) - plugin->paramMin(p)))
        advancedInUse = true;
  if (!interactionAdvancedChosen && advancedInUse && !interactionAdvanced && interactionOn)
  {
    interactionAdvanced = true;
    updatePageVisibility();
    resized();
  }
  setToggle(advancedToggle, interactionAdvanced);

  const auto direction = static_cast<int32_t>(param(kVIDirection));
  if (directionControl != nullptr)
  {
    directionControl->selectedIndex = direction;
    directionControl->redraw();
  }
  if (xmodBus != nullptr)
  {
    xmodBus->directionMode = direction;
    xmodBus->redraw();
  }
}

void TessaloomEditor::refreshMorphLfoSync()
{
  const int syncParams[2] = {kV1MorphLfoSync, kV2MorphLfoSync};
  for (int layer = 0; layer < 2; ++layer)
  {
    const auto index = static_cast<std::size_t>(layer);
    morphLfoSync[index] = param(syncParams[layer]) > 0.5;
    if (Toggle* toggle = layerFrames[index].morphLfoSyncToggle)
    {
      setToggle(toggle, morphLfoSync[index]);
      toggle->setLabel(morphLfoSync[index] ? "SYNC" : "FREE");
      toggle->redraw();
    }
    formatLayerRate(layer);
  }
}

void TessaloomEditor::showMovedParams(const std::vector<int>& parameters)
{
  bool lanes = false;
  for (int parameter : parameters)
  {
    syncWidgetsForParam(parameter);
    for (const PlacedSection& placed : sections_)
      placed.section->showParam(parameter);
    lanes = lanes || (parameter >= kLane0Source && parameter <= kLane4Reserved && parameter != kReverbShimmer);
  }
  runPreviewSyncs();
  if (sectionStatesShown_ != sectionStateInputs())
    refreshSectionStates();
  if (lanes && modulationPanel != nullptr)
    modulationPanel->refreshFromParams([this](int parameter) { return param(parameter); });
}

void TessaloomEditor::syncWidgetsForParam(int parameter)
{
  const auto v = static_cast<float>(param(parameter));
  const bool on =
    plugin != nullptr && plugin->hasParam(parameter) && plugin->toNormalized(parameter, static_cast<double>(v)) > 0.5;
  for (ParamBinding& b : paramBindings)
  {
    if (b.param != parameter)
      continue;
    if (b.knob != nullptr)
    {
      if (!b.knob->isDragging() && b.knob->value() != v)
        loadKnob(b.knob, v);
      updateKnobValueText(b.knob, b.param, v);
    }
    else if (b.slider != nullptr)
    {
      if (!b.slider->isDragging())
        loadSlider(b.slider, v);
      updateSliderValueText(b.slider, parameter, v);
    }
    else if (b.toggle != nullptr)
      setToggle(b.toggle, on);
    else if (b.toggleSwitch != nullptr && b.toggleSwitch->on != on)
    {
      b.toggleSwitch->on = on;
      b.toggleSwitch->redraw();
    }
    else if (b.dropdown != nullptr && b.dropdown->selectedIndex != static_cast<int32_t>(v))
    {
      b.dropdown->selectedIndex = static_cast<int32_t>(v);
      b.dropdown->redraw();
    }
    else if (b.segmented != nullptr && b.segmented->selectedIndex != static_cast<int32_t>(v))
    {
      b.segmented->selectedIndex = static_cast<int32_t>(v);
      b.segmented->redraw();
    }
  }
}

void TessaloomEditor::syncEnvelopePreviews()
{
  auto time = [this](int parameter) { return std::max(static_cast<float>(param(parameter)), 0.001f); };
  auto unit = [this](int parameter) { return std::clamp(static_cast<float>(param(parameter)), 0.0f, 1.0f); };
  if (FilterEnvelopePreview* f = filterEnvelopePreview)
  {
    f->attack = time(kV1FiltAtk);
    f->decay = time(kV1FiltDec);
    f->sustain = unit(kV1FiltSus);
    f->release = time(kV1FiltRel);
    f->depth = std::clamp(static_cast<float>(param(kV1FilterEnvDepth)), -1.0f, 1.0f);
    f->redraw();
  }
  if (FilterEnvelopePreview* a = vcaEnvelopePreview)
  {
    a->attack = time(kV1AmpAtk);
    a->decay = time(kV1AmpDec);
    a->sustain = unit(kV1AmpSus);
    a->release = time(kV1AmpRel);
    a->redraw();
  }
}

Knob* TessaloomEditor::knobOf(int parameter)
{
  ParamBinding* b = findBinding(parameter);
  return b != nullptr ? b->knob : nullptr;
}

void TessaloomEditor::syncWaveformFromParams()
{
  std::array<float, 2> sizes{};
  for (int lane = 0; lane < 2; ++lane)
  {
    // Each lane follows its own layer's Size: its control's value, else the parameter.
    const int size = kV1Size + kLayer2ParamOffset * lane;
    const ParamBinding* b = findBindingByParam(size);
    float a = static_cast<float>(param(size));
    if (b != nullptr && b->knob != nullptr)
      a = b->knob->value();
    else if (b != nullptr && b->slider != nullptr)
      a = b->slider->value;
    sizes[size_t(lane)] = a;
  }
  waveformSection_->showGrainSizes(sizes);
}

void TessaloomEditor::setHeadsSummary(Button* button, int count, uint32_t colour)
{
  if (button == nullptr)
    return;
  count = std::clamp(count, 1, 3);
  if (button->headCount() == count && button->accent() == colour)
    return;
  button->setHeadCount(count, colour);
  button->label = "Heads: " + std::to_string(count) + " active";
  button->redraw();
}

void TessaloomEditor::syncSectionSwitches()
{
  if (interactionPopover != nullptr)
  {
    const auto mode = static_cast<int32_t>(param(kVIVocodeMode));
    if (interactionPopover->vocodeMode.selectedIndex != mode)
    {
      interactionPopover->vocodeMode.selectedIndex = mode;
      interactionPopover->vocodeMode.redraw();
    }
  }
}

}  // namespace TessaloomUI
