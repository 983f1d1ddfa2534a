// Attachments bind one control to one parameter: they put the control at the parameter's value, send the user's
// edits as the host-gesture triple, and follow the layer focus when the parameter is layer-scoped. Each kind of
// control has its own; the card that makes a control owns its attachment beside it.
#pragma once

#include "ui/editor/cards/CardContext.h"

#include <functional>
#include <string>
#include <vector>

namespace TessaloomUI
{
class Dropdown;
class Knob;
class NumericField;
class SegmentedControl;
class Slider;
class Toggle;
class ToggleSwitch;

// Which layer's parameter a control edits: always the same one, or the focused layer's.
enum class ParamScope
{
  kFixed,
  kFocusedLayer,
};

class ParamAttachment
{
public:
  // role is the parameter by its layer-1 index for a layer parameter (layer 2's adds kLayer2ParamOffset), else the
  // parameter itself; layer is the layer a kFixed layer parameter belongs to.
  ParamAttachment(const CardContext& context, int role, ParamScope scope, int layer = 0);
  virtual ~ParamAttachment() = default;
  ParamAttachment(const ParamAttachment&) = delete;
  ParamAttachment& operator=(const ParamAttachment&) = delete;

  // The parameter the control edits now, and its layer-1 role.
  int parameter() const { return parameter_; }
  int role() const { return role_; }
  ParamScope scope() const { return scope_; }
  virtual visage::Frame& control() = 0;
  // The knob of a knob attachment; null for the other kinds.
  virtual Knob* knob() { return nullptr; }

  // Puts the control at the parameter's current value (a control in the user's hand keeps its position; a
  // control already there is not redrawn); sends nothing.
  virtual void show() = 0;
  // A scoped attachment takes the focused layer's parameter and shows its value. True when the parameter changed.
  bool followFocus();
  // Run after each edit the control sends, after the context's edited hook.
  void setAfterEdit(std::function<void()> afterEdit) { afterEdit_ = std::move(afterEdit); }

protected:
  const CardContext& context() const { return context_; }
  double value() const { return context_.link.paramValue(parameter_); }
  // 0..1 of a plain value through the parameter's shape, or through [min, max] when the plug-in lacks it; clamped.
  double normalized(double plainValue, float min, float max) const;
  // sendEdit of the parameter, then the after-edit hook. A parameter the plug-in does not have edits nothing.
  void edit(double normalizedValue);
  // Called when followFocus moved the parameter, before show().
  virtual void retargeted() {}

private:
  int targetFor(int layer) const;

  const CardContext& context_;
  int role_;
  ParamScope scope_;
  int parameter_;
  std::function<void()> afterEdit_;
};

// A knob: its value text follows the parameter by the editor's text rules; a knob in the user's hand keeps its
// position while the parameter moves. A knob whose role is a learn target offers MIDI learn of its parameter.
class KnobAttachment final : public ParamAttachment
{
public:
  KnobAttachment(const CardContext& context, Knob& knob, int role, ParamScope scope, float min, float max,
                 int layer = 0);
  visage::Frame& control() override;
  Knob* knob() override { return &knob_; }
  void show() override;

private:
  void retargeted() override;
  void offerLearn();

  Knob& knob_;
  float min_, max_;
};

class SliderAttachment final : public ParamAttachment
{
public:
  SliderAttachment(const CardContext& context, Slider& slider, int role, ParamScope scope, float min, float max,
                   int layer = 0);
  visage::Frame& control() override;
  void show() override;

private:
  Slider& slider_;
  float min_, max_;
};

// An on/off parameter: a toggle or a sliding switch, on at 0.5 and above.
class ToggleAttachment final : public ParamAttachment
{
public:
  ToggleAttachment(const CardContext& context, Toggle& toggle, int role, ParamScope scope, int layer = 0);
  ToggleAttachment(const CardContext& context, ToggleSwitch& toggleSwitch, int role, ParamScope scope, int layer = 0);
  visage::Frame& control() override;
  void show() override;

private:
  Toggle* toggle_ = nullptr;
  ToggleSwitch* switch_ = nullptr;
};

// A list parameter: a drop-down (items spread evenly over 0..1) or a segmented control (index through the
// parameter's shape), showing the parameter's whole value as the chosen index.
class DropdownAttachment final : public ParamAttachment
{
public:
  DropdownAttachment(const CardContext& context, Dropdown& dropdown, int role, ParamScope scope, int layer = 0);
  DropdownAttachment(const CardContext& context, SegmentedControl& segmented, int role, ParamScope scope,
                     int layer = 0);
  visage::Frame& control() override;
  void show() override;

private:
  Dropdown* dropdown_ = nullptr;
  SegmentedControl* segmented_ = nullptr;
};

// A typed or dragged number.
class FieldAttachment final : public ParamAttachment
{
public:
  FieldAttachment(const CardContext& context, NumericField& field, int role, ParamScope scope = ParamScope::kFixed);
  visage::Frame& control() override;
  void show() override;

private:
  NumericField& field_;
};

// A normalised value kept within 0..1; NaN is 0.
double clampUnit(double n);

// The host-gesture triple for one edit of a parameter the plug-in has; a missing parameter edits nothing.
void sendGesture(PluginLink& link, int parameter, double normalizedValue);
// One edit a card's control sends: the host-gesture triple, then the context's edited hook, so that every
// card shows what follows from it. A missing parameter edits nothing. The plain form normalises the value
// through the parameter and clamps it to 0..1.
void sendEdit(const CardContext& context, int parameter, double normalizedValue);
void sendPlainEdit(const CardContext& context, int parameter, double plainValue);

// The value texts of knobs and sliders by the editor's rules (units chosen for musicians: ms and s, Hz and kHz,
// signed semitones, note names, percentages, decibels with "-inf"). NaN means the parameter's current value. A
// knob with a formatter of its own keeps its text.
void showKnobValueText(const PluginLink& link, Knob& knob, int parameter, float value);
void showSliderValueText(const PluginLink& link, Slider& slider, int parameter, float value);
}  // namespace TessaloomUI
