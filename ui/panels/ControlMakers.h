// Small builders of the controls the section builders and popovers share.
#pragma once

#include "platform/visage/Frame.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Toggle.h"

#include <functional>
#include <string>

namespace TessaloomUI
{
// A knob in style 3 with the label, owned by the parent and shown in it.
Knob* makeLabeledKnob(visage::Frame& parent, const std::string& label);
// A filled toggle (style 1, on colour 0xFF5A9A6A) owned by and shown in the parent; every click calls the
// callback, whatever the new state.
Toggle* makeToggle(visage::Frame& parent, const std::string& label, std::function<void()> callback);
}  // namespace TessaloomUI
