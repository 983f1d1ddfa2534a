// The attachments of each control kind: initial value, edits as the host-gesture triple, later values, focus.
#include "ui/editor/attachments/ParamAttachment.h"

#include "params/EParams.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TessaloomUI
{
namespace
{
// Binds each kind of control to one plug-in parameter. A constructor puts the control at the
// parameter's value and then installs a callback; a user change runs from that callback through
// edit() and sendEdit() to sendGesture(), after which the context's edited hook and the after-edit
// hook run in that order. In the other direction show() copies the parameter back to the control,
// and followFocus() first moves a focus-scoped attachment to the other layer's parameter. The NaN
// constant here asks the text functions to read the parameter rather than take a value.
constexpr float kCurrentValue = std::numeric_limits<float>::quiet_NaN();

// The parameter's default and current value, or min for both when the plug-in lacks it.
std::pair<float, float> defaultAndCurrent(const PluginLink& link, int parameter, float min)
{
  if (!link.hasParam(parameter))
    return {min, min};
  return {static_cast<float>(link.paramDefault(parameter)), static_cast<float>(link.paramValue(parameter))};
}
}  // namespace

ParamAttachment::ParamAttachment(const CardContext& context, int role, ParamScope scope, int layer)
  : context_(context), role_(role), scope_(scope), parameter_(0)
{
  // The layer argument counts only for kFixed; a focus-scoped attachment starts on whichever layer
  // has the focus at construction.
  parameter_ = targetFor(scope == ParamScope::kFixed ? layer : context.focus.layer());
}

// Layer 0 gives the role itself and layer 1 the role plus kLayer2ParamOffset. A parameter that
// belongs to no layer must therefore stay kFixed at layer 0, or the offset would move it to
// another index.
int ParamAttachment::targetFor(int layer) const { return std::clamp(layer, 0, 1) * kLayer2ParamOffset + role_; }

bool ParamAttachment::followFocus()
{
  if (scope_ == ParamScope::kFixed)
    return false;
  const int target = targetFor(context_.focus.layer());
  if (target == parameter_)
    return false;
  // The new index must be stored first, since both retargeted() and show() read it through
  // parameter().
  parameter_ = target;
  retargeted();
  show();
  return true;
}

// The min and max fallback serves only a missing parameter: 70 in 20..220 gives 50 / 200 = 0.25.
// An empty or reversed range skips the division and gives 0.
double ParamAttachment::normalized(double plainValue, float min, float max) const
{
  double n = 0.0;
  if (context_.link.hasParam(parameter_))
    n = context_.link.toNormalized(parameter_, plainValue);
  else if (max > min)
    n = (plainValue - static_cast<double>(min)) / (static_cast<double>(max) - static_cast<double>(min));
  return clampUnit(n);
}

double clampUnit(double n)
{
  // NaN needs its own test because every comparison with it is false, so min and max below would
  // hand it straight through.
  if (std::isnan(n))
    return 0.0;
  return std::max(std::min(n, 1.0), 0.0);
}

void sendGesture(PluginLink& link, int parameter, double normalizedValue)
{
  if (!link.hasParam(parameter))
    return;
  // Begin and end bracket a single value, so each callback during a drag is a complete gesture of
  // its own. The value goes out as given; clamping is up to the caller.
  link.beginParamChange(parameter);
  link.sendParamValue(parameter, normalizedValue);
  link.endParamChange(parameter);
}

void sendEdit(const CardContext& context, int parameter, double normalizedValue)
{
  // sendGesture() makes the same test, but without this one the edited hook would still run for a
  // parameter that was never sent.
  if (!context.link.hasParam(parameter))
    return;
  sendGesture(context.link, parameter, normalizedValue);
  if (context.edited)
    context.edited(parameter);
}

void sendPlainEdit(const CardContext& context, int parameter, double plainValue)
{
  if (context.link.hasParam(parameter))
    sendEdit(context, parameter, clampUnit(context.link.toNormalized(parameter, plainValue)));
}

void ParamAttachment::edit(double normalizedValue)
{
  // Tested here as well so that the after-edit hook stays silent when nothing was sent.
  if (!context_.link.hasParam(parameter_))
    return;
  sendEdit(context_, parameter_, normalizedValue);
  if (afterEdit_)
    afterEdit_();
}

KnobAttachment::KnobAttachment(const CardContext& context, Knob& knob, int role, ParamScope scope, float min, float max,
                               int layer)
  : ParamAttachment(context, role, scope, layer), knob_(knob), min_(min), max_(max)
{
  const auto [def, current] = defaultAndCurrent(context.link, parameter(), min);
  knob.minValue = min;
  knob.maxValue = max;
  knob.defaultValue = def;
  knob.setValue(def, false);
  knob.setValue(current, false);
  showKnobValueText(context.link, knob, parameter(), kCurrentValue);
  // Installed after the initial values, so that setting up the knob cannot send an edit. The
  // callback holds this, so the attachment must live as long as the knob can call it.
  knob.setOnValueChange(
    [this](float v)
    {
      // The text takes the knob's new value directly, because the edit is sent only on the next
      // line. The explicit this-> is needed since the constructor's own context parameter hides
      // the method.
      showKnobValueText(this->context().link, knob_, parameter(), v);
      edit(normalized(static_cast<double>(v), min_, max_));
    });
  offerLearn();
}

visage::Frame& KnobAttachment::control() { return knob_; }

void KnobAttachment::show()
{
  const auto v = static_cast<float>(value());
  // A dragged knob is left where the user holds it, but its text below still follows the
  // parameter.
  if (!knob_.isDragging() && knob_.value() != v)
    knob_.setValue(v, false);
  showKnobValueText(context().link, knob_, parameter(), v);
}

void KnobAttachment::retargeted() { offerLearn(); }

void KnobAttachment::offerLearn()
{
  // The role decides whether a knob offers learning; the id is the parameter's the knob edits now, so a layer-2
  // knob learns its own layer-2 parameter.
  if (!IsLearnTarget(role()))
    return;
  // Runs again after each change of layer and overwrites the previous id, so learning stays in
  // step with the parameter being edited.
  knob_.learnTarget = context().link.paramStringId(parameter());
  knob_.setOnLearn(
    [this](const std::string& target)
    {
      if (context().learn)
        context().learn(target);
    });
}

SliderAttachment::SliderAttachment(const CardContext& context, Slider& slider, int role, ParamScope scope, float min,
                                   float max, int layer)
  : ParamAttachment(context, role, scope, layer), slider_(slider), min_(min), max_(max)
{
  const auto [def, current] = defaultAndCurrent(context.link, parameter(), min);
  slider.minValue = min;
  slider.maxValue = max;
  slider.defaultValue = def;
  // std::clamp is undefined when the low bound exceeds the high one, so a reversed range falls
  // back to min.
  slider.value = max >= min ? std::clamp(current, min, max) : min;
  showSliderValueText(context.link, slider, parameter(), kCurrentValue);
  slider.setOnValueChange(
    [this](float v)
    {
      showSliderValueText(this->context().link, slider_, parameter(), v);
      edit(normalized(static_cast<double>(v), min_, max_));
    });
}

visage::Frame& SliderAttachment::control() { return slider_; }

void SliderAttachment::show()
{
  const auto v = static_cast<float>(value());
  if (!slider_.isDragging())
  {
    // The position is clamped to the slider's range, while the text below is given the unclamped
    // value.
    slider_.value =
      slider_.maxValue >= slider_.minValue ? std::clamp(v, slider_.minValue, slider_.maxValue) : slider_.minValue;
    slider_.redraw();
  }
  showSliderValueText(context().link, slider_, parameter(), v);
}

ToggleAttachment::ToggleAttachment(const CardContext& context, Toggle& toggle, int role, ParamScope scope, int layer)
  : ParamAttachment(context, role, scope, layer), toggle_(&toggle)
{
  toggle.on = value() > 0.5;
  toggle.setOnToggle([this](bool on) { edit(on ? 1.0 : 0.0); });
}

ToggleAttachment::ToggleAttachment(const CardContext& context, ToggleSwitch& toggleSwitch, int role, ParamScope scope,
                                   int layer)
  : ParamAttachment(context, role, scope, layer), switch_(&toggleSwitch)
{
  toggleSwitch.on = value() > 0.5;
  toggleSwitch.setOnToggle([this](bool on) { edit(on ? 1.0 : 0.0); });
}

visage::Frame& ToggleAttachment::control()
{
  // Each constructor sets exactly one of the two pointers, so a null toggle_ means switch_ is
  // valid.
  return toggle_ != nullptr ? static_cast<visage::Frame&>(*toggle_) : static_cast<visage::Frame&>(*switch_);
}

void ToggleAttachment::show()
{
  // The comparison is strict: a normalised value of exactly 0.5 shows as off, as does a missing
  // parameter.
  const bool on = context().link.hasParam(parameter()) && context().link.toNormalized(parameter(), value()) > 0.5;
  bool& shown = toggle_ != nullptr ? toggle_->on : switch_->on;
  if (shown != on)
  {
    shown = on;
    control().redraw();
  }
}

DropdownAttachment::DropdownAttachment(const CardContext& context, Dropdown& dropdown, int role, ParamScope scope,
                                       int layer)
  : ParamAttachment(context, role, scope, layer), dropdown_(&dropdown)
{
  dropdown.selectedIndex = static_cast<int32_t>(value());
  dropdown.setOnChange(
    [this](int index)
    {
      // The count is read at the moment of choice, so a changed item list is respected. Index 2 of
      // 5 items sends 2 / 4 = 0.5; with one item or none the guard avoids dividing by zero or
      // wrapping the unsigned count - 1.
      const std::size_t count = dropdown_->items().size();
      edit(clampUnit(count > 1 ? static_cast<double>(index) / static_cast<double>(count - 1) : 0.0));
    });
}

DropdownAttachment::DropdownAttachment(const CardContext& context, SegmentedControl& segmented, int role,
                                       ParamScope scope, int layer)
  : ParamAttachment(context, role, scope, layer), segmented_(&segmented)
{
  segmented.selectedIndex = static_cast<int32_t>(value());
  // Here the index is itself the plain value and the parameter's own shape normalises it, so the
  // number of segments plays no part. The 0, 0 range is just a placeholder for the fallback.
  segmented.setOnChange([this](int index) { edit(normalized(static_cast<double>(index), 0.0f, 0.0f)); });
}

visage::Frame& DropdownAttachment::control()
{
  return dropdown_ != nullptr ? static_cast<visage::Frame&>(*dropdown_) : static_cast<visage::Frame&>(*segmented_);
}

void DropdownAttachment::show()
{
  // The cast drops the fraction, so 2.9 selects index 2.
  const auto index = static_cast<int32_t>(value());
  int32_t& shown = dropdown_ != nullptr ? dropdown_->selectedIndex : segmented_->selectedIndex;
  if (shown != index)
  {
    shown = index;
    control().redraw();
  }
}

FieldAttachment::FieldAttachment(const CardContext& context, NumericField& field, int role, ParamScope scope)
  : ParamAttachment(context, role, scope), field_(field)
{
  // Unlike a knob or slider, which falls back to min, a field whose parameter is missing keeps the
  // value it already has.
  if (context.link.hasParam(parameter()))
    field.setValue(static_cast<float>(value()));
  field.setOnValueChange([this](float v) { edit(normalized(static_cast<double>(v), 0.0f, 0.0f)); });
}

visage::Frame& FieldAttachment::control() { return field_; }

void FieldAttachment::show()
{
  if (context().link.hasParam(parameter()))
    field_.setValue(static_cast<float>(value()));
}
}  // namespace TessaloomUI
