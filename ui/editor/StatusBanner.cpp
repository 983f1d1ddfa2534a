// The status banner's drawing and its dismissing click.
#include "ui/editor/StatusBanner.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <utility>

namespace TessaloomUI
{
namespace
{
constexpr const char* kCloseSign = "\xC3\x97";
constexpr const char* kEllipsis = "\xE2\x80\xA6";
// Between a shortened line's end and the close sign, so the sign does not read as part of the reason.
constexpr float kCloseSignGap = 6.0f;

// The line lead + name + tail, with as much of the name as lets it fit room at font's size. A line without a
// tail is left whole to the text drawing.
std::string fittedLine(const std::string& lead, std::string name, const std::string& tail, const visage::Font& font,
                       float room)
{
  if (tail.empty() || font.stringWidth(lead + name + tail) <= room)
    return lead + name + tail;
  while (!name.empty())
  {
    // One character (a UTF-8 lead byte and its continuation bytes) off the end, and the spaces before it.
    std::size_t end = name.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
      --end;
    name.erase(end);
    while (!name.empty() && name.back() == ' ')
      name.pop_back();
    if (font.stringWidth(lead + name + kEllipsis + tail) <= room)
      break;
  }
  return lead + name + kEllipsis + tail;
}
}  // namespace

StatusBanner::StatusBanner(const Look& look, std::function<void()> onDismiss)
  : look_(look), onDismiss_(std::move(onDismiss))
{
}

void StatusBanner::setText(std::string text) { setText({}, std::move(text), {}); }

void StatusBanner::setText(std::string lead, std::string name, std::string tail)
{
  if (lead == lead_ && name == name_ && tail == tail_)
    return;
  lead_ = std::move(lead);
  name_ = std::move(name);
  tail_ = std::move(tail);
  text_ = lead_ + name_ + tail_;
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
    const float closeSignLeft = w - 22.0f + (14.0f - font.stringWidth(kCloseSign)) / 2.0f;
    const float room = std::min(w - 28.0f, closeSignLeft - kCloseSignGap - 10.0f);
    canvas.setColour(look_.text);
    canvas.text(fittedLine(lead_, name_, tail_, font, room), font, visage::Justification::Left, 10.0f, 0, w - 28.0f, h);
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
