// A button that fires at mouse-down and flashes for a moment (RESET, a layer's Capture).
#pragma once

#include "platform/visage/Frame.h"
#include "ui/controls/SteadyClock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class MomentaryButton : public visage::Frame
{
public:
  static constexpr double kFlashSeconds = 0.22;

  MomentaryButton();
  ~MomentaryButton() override;

  // Owner-written fields (UI thread); redraw() after a change.
  uint32_t colour = 0xFFB65E45;  // flash colour, or the face in the bevel look
  bool bevelLook = false;
  bool disabled = false;
  bool monoFont = false;
  // The last flash has ended and its closing redraw was made; the owner's idle tick writes it (see tick()).
  bool flashSettled = true;
  double flashUntil = 0.0;  // steady-clock seconds

  void setLabel(std::string text);
  const std::string& label() const { return label_; }
  void setOnPress(std::function<void()> callback) { onPress_ = std::move(callback); }
  void setClock(ClockFunction clock) { clock_ = std::move(clock); }
  bool isFlashing() const { return flashUntil > clock_(); }

  // The owner's idle tick: a redraw while flashing, then one closing redraw that settles the flash.
  void tick();

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;

private:
  std::string label_;
  std::function<void()> onPress_;
  ClockFunction clock_ = steadyClockSeconds;
};
}  // namespace TessaloomUI
