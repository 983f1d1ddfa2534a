// Three segments FMT, PITCH and BOTH that choose what a layer's spectral transposition moves.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>

namespace TessaloomUI
{
class TransposeModeSwitch : public visage::Frame
{
public:
  enum class Mode : int32_t
  {
    Formant = 0,  // "FMT"
    Pitch = 1,  // "PITCH"
    Both = 2,  // "BOTH"
  };

  TransposeModeSwitch();
  ~TransposeModeSwitch() override;

  // Owner-written fields (UI thread); redraw() after a change of mode.
  Mode mode = Mode::Formant;
  std::function<void(Mode)> onChange;

  static const char* caption(Mode mode);

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;
};
}  // namespace TessaloomUI
