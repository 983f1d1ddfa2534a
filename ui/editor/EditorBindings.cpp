// Parameter bindings: the control makers, their edit handlers and the single-value helpers, each ending in the
// host-gesture triple.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/editor/attachments/ParamAttachment.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TessaloomUI
{
namespace
{
// Creates controls tied to plug-in parameters and carries user edits back to the host. A maker
// resolves the parameter index, loads the current value, installs an edit handler, records a
// ParamBinding and hands the control to the frame tree. On an edit the handler turns the control's
// value into a normalized one and passes it to sendGesture, which does nothing without a plug-in.
// The record keeps both the resolved index and the layer-relative one, so a control can be found
// by either. This NaN is passed as the value when a knob's text is first set, before an edit has
// supplied one.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
}  // namespace

void TessaloomEditor::updateKnobValueText(Knob* knob, int parameter, float value)
{
  if (knob != nullptr && plugin != nullptr)
    showKnobValueText(*plugin, *knob, parameter, value);
}

void TessaloomEditor::updateSliderValueText(Slider* slider, int parameter, float value)
{
  if (slider != nullptr && plugin != nullptr)
    showSliderValueText(*plugin, *slider, parameter, value);
}

// Without a plug-in the value reads as 0, so the dropdown and segmented makers start at the first
// entry and toggles start off.
double TessaloomEditor::param(int index) const { return plugin != nullptr ? plugin->paramValue(index) : 0.0; }

double TessaloomEditor::normalizeForControl(int parameter, double value, float min, float max) const
{
  double n = 0.0;
  // The plug-in's own mapping comes first, since it need not be linear. The straight line over the
  // control's range is the fallback: 5 in 0..10 gives 0.5. An empty or reversed range leaves 0 and
  // avoids a division by zero.
  if (plugin != nullptr && plugin->hasParam(parameter))
    n = plugin->toNormalized(parameter, value);
  else if (max > min)
    n = (value - static_cast<double>(min)) / (static_cast<double>(max) - static_cast<double>(min));
  return clampUnit(n);
}

void TessaloomEditor::sendGesture(int parameter, double normalizedValue)
{
  // The namespace must be spelled out: inside this method the plain name finds the member, which
  // hides the free function of the same name.
  if (plugin != nullptr)
    TessaloomUI::sendGesture(*plugin, parameter, normalizedValue);
}

void TessaloomEditor::setParameterFromUI(int parameter, double plainValue)
{
  // Conversion needs a known parameter, so an index the plug-in lacks is dropped here without a
  // gesture.
  if (plugin == nullptr || !plugin->hasParam(parameter))
    return;
  sendGesture(parameter, plugin->toNormalized(parameter, plainValue));
}

void TessaloomEditor::setNormalizedParameterFromUI(int parameter, double normalizedValue)
{
  // Expects a value already on the normalized scale and passes it on as it is, with no conversion
  // or clamping.
  sendGesture(parameter, normalizedValue);
}

void TessaloomEditor::setEitherParameterFromUI(int layer, int parameterLayer0, int parameterLayer1, double plainValue)
{
  // Any nonzero layer selects the second parameter; the two indices need no fixed distance between
  // them.
  const int parameter = layer != 0 ? parameterLayer1 : parameterLayer0;
  if (plugin == nullptr || !plugin->hasParam(parameter))
    return;
  sendGesture(parameter, clampUnit(plugin->toNormalized(parameter, plainValue)));
}

int TessaloomEditor::routedParam(int rel) const
{
  // Layer-scoped parameters follow the selected layer: layer 0 gives rel itself, layer 1 gives rel
  // + kLayer2ParamOffset. Clamping keeps an out-of-range selection on one of these two, and other
  // parameters pass unchanged.
  if (isLayerScopedParam(rel))
    return std::clamp(selectedLayer, 0, 1) * kLayer2ParamOffset + rel;
  return rel;
}

ParamBinding* TessaloomEditor::findBinding(int parameter)
{
  for (ParamBinding& b : paramBindings)
    if (b.rel == parameter || b.param == parameter)
      return &b;
  return nullptr;
}

ParamBinding* TessaloomEditor::findBindingByParam(int parameter)
{
  for (ParamBinding& b : paramBindings)
    if (b.param == parameter)
      return &b;
  return nullptr;
}

void TessaloomEditor::runPreviewSyncs() { syncWaveformFromParams(); }

// Edit handlers: the callback each control runs on a user edit, ending in the host-gesture triple. Each holds the
// parameter and range by value and never reads the tables, so a handler keeps its parameter until routing replaces
// it.

void TessaloomEditor::bindLayerKnobEdits(Knob* knob, int parameter, float min, float max)
{
  knob->setOnValueChange(
    [this, knob, parameter, min, max](float v)
    {
      // Normalizes with the range captured at binding time, so a knob given a new range or
      // parameter must be bound again. The text and the gesture both use this edit's value, and
      // the preview is synced last, after the gesture has been sent.
      const double n = normalizeForControl(parameter, static_cast<double>(v), min, max);
      updateKnobValueText(knob, parameter, v);
      sendGesture(parameter, n);
      runPreviewSyncs();
    });
}

void TessaloomEditor::bindToggleEdits(Toggle* toggle, int parameter)
{
  // Sends the ends of the normalized scale directly, so no plug-in conversion is involved.
  toggle->setOnToggle([this, parameter](bool on) { sendGesture(parameter, on ? 1.0 : 0.0); });
}

void TessaloomEditor::bindSwitchEdits(ToggleSwitch* toggleSwitch, int parameter)
{
  toggleSwitch->setOnToggle([this, parameter](bool on) { sendGesture(parameter, on ? 1.0 : 0.0); });
}

void TessaloomEditor::bindDropdownEdits(Dropdown* dropdown, int parameter)
{
  dropdown->setOnChange(
    [this, dropdown, parameter](int index)
    {
      // The count is read at each edit, so replacing the items later needs no new handler. Entries
      // are spread evenly over 0..1: index 2 of 5 gives 2 / 4 = 0.5. A list of one or none sends
      // 0, which avoids dividing by zero.
      const std::size_t count = dropdown->items().size();
      const double n = count > 1 ? static_cast<double>(index) / static_cast<double>(count - 1) : 0.0;
      sendGesture(parameter, clampUnit(n));
      runPreviewSyncs();
    });
}

void TessaloomEditor::bindRetargetedSegmentedEdits(SegmentedControl* control, int parameter)
{
  control->setOnChange(
    [this, parameter](int index)
    {
      if (plugin == nullptr || !plugin->hasParam(parameter))
        return;
      // The index is the parameter's plain value, so the plug-in converts it, unlike a dropdown,
      // where the item count sets the scale.
      sendGesture(parameter, clampUnit(plugin->toNormalized(parameter, static_cast<double>(index))));
    });
}

// Makers.

namespace
{
// Label, range, the parameter's default (the double-click target) and its current value, without a report.
void configureKnob(Knob& knob, const std::string& label, const PluginLink* plugin, int parameter, float min, float max)
{
  knob.label = label;
  const bool present = plugin != nullptr && plugin->hasParam(parameter);
  // For a parameter the plug-in lacks, both the default and the current value fall back to min, so
  // the knob rests at the bottom of its range.
  const float def = present ? static_cast<float>(plugin->paramDefault(parameter)) : min;
  const float current = present ? static_cast<float>(plugin->paramValue(parameter)) : def;
  knob.minValue = min;
  knob.maxValue = max;
  knob.defaultValue = def;
  // Passing false keeps construction silent; a report here would be taken for a user edit.
  knob.setValue(def, false);
  knob.setValue(current, false);
}
}  // namespace

Button* TessaloomEditor::makeButton(const std::string& label, std::function<void()> onClick)
{
  auto button = std::make_unique<Button>();
  button->label = label;
  button->setOnClick(std::move(onClick));
  return adopt(std::move(button));
}

void TessaloomEditor::applyKnobLook(Knob* knob, uint32_t colour)
{
  knob->style = 3;
  // An incomplete set of frames is not handed over, so the knob keeps the look it has without a
  // filmstrip.
  if (puckFrames.complete())
    knob->setFilmstrip(puckFrames.frames, 128, 128, 1.7f);
  // A colour of 0 means the caller chose none, and the knob's own valueColour stays.
  if (colour != 0)
    knob->valueColour = colour;
}

Knob* TessaloomEditor::makeLayerKnob(const std::string& label, int rel, float min, float max, uint32_t colour)
{
  auto owned = std::make_unique<Knob>();
  // Tested on rel rather than the resolved index, so the whole-number step applies on both layers.
  if (rel == kV1Pitch || rel == kV1SubNote)
    owned->step = 1.0f;
  return adoptParamKnob(std::move(owned), label, routedParam(rel), rel, min, max, colour);
}

Knob* TessaloomEditor::makeParamKnob(const std::string& label, int rel, int layerOffset, float min, float max,
                                     uint32_t colour)
{
  // Here the caller fixes the layer through layerOffset, so selectedLayer plays no part.
  return adoptParamKnob(std::make_unique<Knob>(), label, rel + layerOffset, rel, min, max, colour);
}

Knob* TessaloomEditor::adoptParamKnob(std::unique_ptr<Knob> owned, const std::string& label, int parameter, int rel,
                                      float min, float max, uint32_t colour)
{
  // The raw pointer is taken before ownership moves into the frame tree; the binding record and
  // the caller use it without owning the knob.
  Knob* knob = owned.get();
  configureKnob(*knob, label, plugin, parameter, min, max);
  // Needs the range and current value that configureKnob has just set on the knob.
  updateKnobValueText(knob, parameter, kNoValue);
  bindLayerKnobEdits(knob, parameter, min, max);
  paramBindings.push_back({parameter, rel, min, max, knob});
  adopt(std::move(owned));
  applyKnobLook(knob, colour);
  return knob;
}

Dropdown* TessaloomEditor::makeLayerDropdown(int rel, std::vector<std::string> items)
{
  // Subtracting rel leaves just the layer offset, 0 or kLayer2ParamOffset, which makeParamDropdown
  // adds back.
  return makeParamDropdown(rel, routedParam(rel) - rel, std::move(items));
}

Dropdown* TessaloomEditor::makeParamDropdown(int rel, int layerOffset, std::vector<std::string> items)
{
  const int parameter = rel + layerOffset;
  auto owned = std::make_unique<Dropdown>();
  Dropdown* dropdown = owned.get();
  dropdown->setItems(std::move(items));
  dropdown->selectedIndex = static_cast<int32_t>(param(parameter));
  bindDropdownEdits(dropdown, parameter);
  // The record starts with the two indices alone; filling the one matching pointer tells what kind
  // of control it holds.
  ParamBinding record{parameter, rel};
  record.dropdown = dropdown;
  paramBindings.push_back(record);
  return adopt(std::move(owned));
}

Toggle* TessaloomEditor::makeLayerToggle(const std::string& label, int rel)
{
  return makeParamToggle(label, rel, routedParam(rel) - rel);
}

Toggle* TessaloomEditor::makeParamToggle(const std::string& label, int rel, int layerOffset)
{
  const int parameter = rel + layerOffset;
  auto owned = std::make_unique<Toggle>();
  Toggle* toggle = owned.get();
  toggle->setLabel(label);
  // The state is written straight to the field before the handler is attached, so creating the
  // toggle sends no gesture.
  toggle->on = param(parameter) > 0.5;
  bindToggleEdits(toggle, parameter);
  ParamBinding record{parameter, rel};
  record.toggle = toggle;
  paramBindings.push_back(record);
  return adopt(std::move(owned));
}

SegmentedControl* TessaloomEditor::makeLayerSegmented(int rel, std::vector<std::string> labels)
{
  const int parameter = routedParam(rel);
  auto owned = std::make_unique<SegmentedControl>();
  SegmentedControl* control = owned.get();
  control->segments = std::move(labels);
  control->style = SegmentedControl::kPillTrack;
  control->selectedIndex = static_cast<int32_t>(param(parameter));
  // The parameter is resolved once, above, and captured by value; selecting another layer does not
  // redirect this handler.
  control->setOnChange([this, parameter](int index) { setParameterFromUI(parameter, static_cast<double>(index)); });
  ParamBinding record{parameter, rel};
  record.segmented = control;
  paramBindings.push_back(record);
  return adopt(std::move(owned));
}

Knob* makeLabeledKnob(visage::Frame* parent, const char* label)
{
  // Makes a knob with no parameter binding; the caller wires it up. Without a parent there is no
  // owner, so nothing is created and the caller must expect null.
  if (parent == nullptr)
    return nullptr;
  auto knob = std::make_unique<Knob>();
  knob->label = label != nullptr ? label : "";
  knob->style = 3;
  Knob* raw = knob.get();
  parent->addChild(std::unique_ptr<visage::Frame>(std::move(knob)), true);
  return raw;
}

Toggle* makeToggle(visage::Frame* parent, const char* label, std::function<void(bool)> onToggle)
{
  if (parent == nullptr)
    return nullptr;
  auto toggle = std::make_unique<Toggle>();
  // A null label becomes empty text, since building a std::string from a null pointer is
  // undefined.
  toggle->setLabel(label != nullptr ? label : "");
  toggle->lookVariant = Toggle::kOutlinedPill;
  toggle->onColour = 0xFF5A9A6A;
  toggle->setOnToggle(std::move(onToggle));
  // Taken before the move, which leaves the local pointer empty; from then on the parent owns the
  // toggle.
  Toggle* raw = toggle.get();
  parent->addChild(std::unique_ptr<visage::Frame>(std::move(toggle)), true);
  return raw;
}
}  // namespace TessaloomUI
