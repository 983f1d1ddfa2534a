// The status banner's drawing and its dismissing click.
#include "ui/editor/StatusBanner.h"

#include "ui/controls/ControlLook.h"

#include <utility>

namespace TessaloomUI
{
namespace
{
constexpr const char* kCloseSign = "\xC3\x97";
}  // namespace

StatusBanner::StatusBanner(const Look& look, std::function<void()> onDismiss)
  : look_(look), onDismiss_(std::move(onDismiss))
{
}

void StatusBanner::setText(std::string text)
{
  if (text == text_)
    return;
  text_ = std::move(text);
  redraw();
}

void StatusBanner::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  canvas.setColour(look_.body);
  canvas.roundedRectangle(0, 0, w, h, 4.0f);
  canvas.setColour(look_.border);
  canvas.roundedRectangleBorder(0, 0, w, h, 4.0f, 1.0f);
  const visage::Font font = labelFont(canvas, 10.0f);
  if (!text_.empty())
  {
    canvas.setColour(look_.text);
    canvas.text(text_, font, visage::Justification::Left, 10.0f, 0, w - 28.0f, h);
  }
  canvas.setColour(look_.closeSign);
  canvas.text(kCloseSign, font, visage::Justification::Centre, w - 22.0f, 0, 14.0f, h);
}

void StatusBanner::mouseDown(const visage::MouseEvent&)
{
  if (onDismiss_)
    onDismiss_();
}
}  // namespace TessaloomUI
