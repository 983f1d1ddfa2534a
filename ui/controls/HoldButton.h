// A button that fires only when released after being held long enough, showing the hold as a growing bar (a
// layer's Clear).
#pragma once

#include "platform/visage/Frame.h"
#include "ui/controls/SteadyClock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class HoldButton : public visage::Frame
{
public:
  static constexpr double kHoldSeconds = 0.9;
  static constexpr double kFlashSeconds = 0.22;

  HoldButton();
  ~HoldButton() override;

  // Owner-written fields (UI thread); redraw() after a change.
  std::string label;
  uint32_t colour = 0xFFB65E45;  // progress bar and flash; the layer's colour
  bool disabled = false;
  bool flashSettled = true;  // written by tick()
  double flashUntil = 0.0;  // steady-clock seconds
  std::function<void()> onHold;

  bool isHeld() const { return held_; }
  double pressTime() const { return pressTime_; }
  bool isFlashing() const { return flashUntil > clock_(); }
  // Hold progress 0..1 while held.
  double holdProgress() const;
  void setClock(ClockFunction clock) { clock_ = std::move(clock); }

  // The owner's idle tick: redraws while held or flashing, then one closing redraw that settles the flash.
  void tick();

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;
  void mouseUp(const visage::MouseEvent& e) override;

private:
  bool held_ = false;
  double pressTime_ = 0.0;
  ClockFunction clock_ = steadyClockSeconds;
};
}  // namespace TessaloomUI
