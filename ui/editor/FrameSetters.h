// Setters the editor's cards share; each does nothing for a control that was not built.
#pragma once

#include "platform/visage/Frame.h"
#include "ui/controls/Toggle.h"

namespace TessaloomUI
{
inline void showFrame(visage::Frame* frame, bool visible)
{
  if (frame != nullptr)
    frame->setVisible(visible);
}

// The frame's opacity with its children; redraws only on a change.
inline void setOpacity(visage::Frame* frame, float alpha)
{
  if (frame != nullptr && frame->alphaTransparency() != alpha)
  {
    frame->setAlphaTransparency(alpha);
    frame->redraw();
  }
}

// Redraws only on a change.
inline void setToggleState(Toggle* toggle, bool on)
{
  if (toggle != nullptr && toggle->on != on)
  {
    toggle->on = on;
    toggle->redraw();
  }
}
}  // namespace TessaloomUI
