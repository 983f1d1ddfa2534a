// The XY pad's mapping, mouse tracking and look.
#include "ui/controls/XYPad.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Turns mouse positions into a pair of values in 0..1 and paints the puck at that pair. Mouse down
// and drag both go through setFromMouse into setValues, which stores, redraws and then reports
// through onChange. tracking_ is set on mouse down and cleared on mouse up; while it holds, draw
// shows formatted values in place of the labels.
constexpr uint32_t kCaptionColour = 0xFF9A8B70;

// NaN (a broken caller) counts as 0 rather than sticking in the pad.
float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }
}  // namespace

XYPad::XYPad() : Frame("XYPad") {}

XYPad::~XYPad() = default;

void XYPad::setValues(float x, float y, bool notify)
{
  x_ = unit(x);
  y_ = unit(y);
  redraw();
  // Runs after both values are stored, so a listener that reads xValue or yValue sees the new
  // pair.
  if (notify && onChange)
    onChange(x_, y_);
}

void XYPad::setFromMouse(const visage::MouseEvent& e)
{
  const float w = width(), h = height();
  // Mouse y grows downward, so it is flipped: 50 in a pad 200 high gives 0.75. A pad without
  // height yields 0 rather than a division by zero.
  const float y = h <= 0 ? 0.0f : unit(1 - e.y() / h);
  const float x = w <= 0 ? 0.0f : unit(e.x() / w);
  setValues(x, y, true);
}

void XYPad::mouseDown(const visage::MouseEvent& e)
{
  if (!enabled)
    return;
  tracking_ = true;
  setFromMouse(e);
}

void XYPad::mouseDrag(const visage::MouseEvent& e)
{
  // A drag counts only after a mouse down that the enabled pad accepted.
  if (enabled && tracking_)
    setFromMouse(e);
}

void XYPad::mouseUp(const visage::MouseEvent&)
{
  tracking_ = false;
  redraw();
}

void XYPad::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  canvas.setColour(0x08000000);
  canvas.roundedRectangle(-1, 1, w + 2, h + 1, 5);
  canvas.setColour(0x80DDD4C4);
  canvas.roundedRectangle(0, 0, w, h, 4);
  canvas.setColour(0x408A735E);
  canvas.rectangle(0, h / 2 - 0.5f, w, 1);
  canvas.rectangle(w / 2 - 0.5f, 0, 1, h);

  const bool xValueShown = tracking_ && static_cast<bool>(xFormatter);
  const bool yValueShown = tracking_ && static_cast<bool>(yFormatter);
  const std::string xText = xValueShown ? xFormatter(x_) : xLabel;
  const std::string yText = yValueShown ? yFormatter(y_) : yLabel;
  const visage::Font font = labelFont(canvas, 8);
  if (!xText.empty())
  {
    canvas.setColour(xValueShown ? kColourAccent : kCaptionColour);
    canvas.text(xText, font, visage::Justification::Right, 0, h - 11, w - 3, 10);
  }
  if (!yText.empty())
  {
    canvas.setColour(yValueShown ? kColourAccent : kCaptionColour);
    canvas.text(yText, font, visage::Justification::Left, 3, 1, w * 0.6f, 10);
  }

  // Undoes the flip made in setFromMouse: y_ = 0.75 in a height of 200 puts the puck at 50.
  const float px = w * x_, py = (1 - y_) * h;
  canvas.setColour(0x30000000);
  canvas.circle(px + 1, py + 1.5f, 5);
  canvas.setColour(puckColour);
  canvas.circle(px, py, 5);
  canvas.setColour(0xBFFFFFFF);
  canvas.circle(px, py, 1.5f);
}
}  // namespace TessaloomUI
