// A sliding on/off switch with a round knob and a label, flipped by every click.
#pragma once

#include "platform/visage/Frame.h"

#include <functional>
#include <string>

namespace TessaloomUI
{
class ToggleSwitch : public visage::Frame
{
public:
  ToggleSwitch();
  ~ToggleSwitch() override;

  bool on = false;  // owner-written without a report; redraw() after

  void setLabel(std::string text);
  const std::string& label() const { return label_; }
  void setOnToggle(std::function<void(bool)> callback) { onToggle_ = std::move(callback); }

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;

private:
  std::string label_;
  std::function<void(bool)> onToggle_;
};
}  // namespace TessaloomUI
