// Shared control builders.
#include "ui/panels/ControlMakers.h"

#include <memory>

namespace TessaloomUI
{
// Builds a control, hands its ownership to the parent and returns a raw pointer, valid only while
// the parent keeps the child.
Knob* makeLabeledKnob(visage::Frame& parent, const std::string& label)
{
  auto knob = std::make_unique<Knob>();
  knob->label = label;
  knob->style = 3;
  // Taken before the move, which leaves knob null.
  Knob* raw = knob.get();
  parent.addChild(std::move(knob), true);
  return raw;
}

Toggle* makeToggle(visage::Frame& parent, const std::string& label, std::function<void()> callback)
{
  auto toggle = std::make_unique<Toggle>();
  toggle->setLabel(label);
  toggle->lookVariant = Toggle::kOutlinedPill;
  toggle->onColour = 0xFF5A9A6A;
  toggle->setOnToggle(
    [cb = std::move(callback)](bool)
    {
      // Calling an empty std::function would throw.
      if (cb)
        cb();
    });
  Toggle* raw = toggle.get();
  parent.addChild(std::move(toggle), true);
  return raw;
}
}  // namespace TessaloomUI
