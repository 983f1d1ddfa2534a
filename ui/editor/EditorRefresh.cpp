// Refreshes from the parameters: the full refresh, single parameters, the preview synchronisers and the live
// layer displays the idle tick feeds. Nothing here sends to the plug-in.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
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
  refreshBoundControls();
  for (const PlacedSection& placed : sections_)
    placed.section->showParams();
  syncSpectralLayer();
  refreshEngineState();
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
    // Each lane follows its own layer's Size: its knob's value, else the parameter.
    const int size = kV1Size + kLayer2ParamOffset * lane;
    float a = static_cast<float>(param(size));
    if (ParamAttachment* attachment = sectionAttachmentOf(size); attachment != nullptr && attachment->knob() != nullptr)
      a = attachment->knob()->value();
    sizes[size_t(lane)] = a;
  }
  waveformSection_->showGrainSizes(sizes);
}

}  // namespace TessaloomUI
