// Spectral and voice-interaction popovers: layout, open and close, drawing.
#include "ui/panels/Popovers.h"

#include "ui/controls/ControlLook.h"
#include "ui/panels/ControlMakers.h"
#include "ui/panels/PopupCard.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Shows two small cards over the editor, one for spectral freeze settings and one for voice
// interaction details. Opening raises the frame, sets openFlag and gives it bounds; closing clears
// the flag, lowers the frame and shrinks it to nothing, and draw paints only while the flag is
// set. The spectral popover loads its own values through readValues each time it opens, whereas
// the voice popover leaves its knobs' ranges and values to its owner. Layout happens in resized,
// and the voice popover's draw depends on the heading positions stored there.
void drawPopoverCard(visage::Canvas& canvas, float w, float h, uint32_t border)
{
  // Two translucent rectangles, the larger offset first, build up a shadow that reaches 4 past the
  // right and bottom edges. The face then covers all but the part that sticks out.
  canvas.setColour(0x70000000);
  canvas.roundedRectangle(4, 4, w, h, 6);
  canvas.setColour(0x40000000);
  canvas.roundedRectangle(2, 2, w + 1, h + 1, 6);
  canvas.setColour(kCardFace);
  canvas.roundedRectangle(0, 0, w, h, 6);
  canvas.setColour(border);
  canvas.roundedRectangleBorder(0, 0, w, h, 6, 1.5f);
}
}  // namespace

SpectralMorePopover::SpectralMorePopover()
{
  blend.label = "Blend";
  blend.minValue = 0;
  blend.maxValue = 1;
  blend.defaultValue = 0.5f;
  // False sets the starting value without firing the knob's callback, as refresh does.
  blend.setValue(0.5f, false);
  fundamental.label = "Fund Hz";
  fundamental.minValue = 20;
  fundamental.maxValue = 2000;
  fundamental.defaultValue = 110;
  fundamental.setValue(110, false);
  pin.setLabel("Pin");
  pin.lookVariant = Toggle::kTinted;
  addChild(&blend);
  addChild(&fundamental);
  addChild(&pin);
}

SpectralMorePopover::~SpectralMorePopover() = default;

void SpectralMorePopover::refresh()
{
  if (!readValues)
    return;
  const Values v = readValues();
  blend.setValue(v.blend, false);
  fundamental.setValue(v.fundamentalHz, false);
  // The state is written straight into the field, so the toggle needs its own redraw, and only
  // when the state differs.
  if (pin.on != v.pin)
  {
    pin.on = v.pin;
    pin.redraw();
  }
}

void SpectralMorePopover::open(float x, float y)
{
  // Runs before the popover is shown, so that the controls already hold the current values when
  // the user reaches them.
  refresh();
  setOnTop(true);
  openFlag = true;
  setBounds(x, y, kOpenWidth, kOpenHeight);
  redraw();
}

void SpectralMorePopover::close()
{
  openFlag = false;
  setOnTop(false);
  setBounds(0, 0, 0, 0);
  redraw();
}

void SpectralMorePopover::resized()
{
  blend.setBounds(8, 8, 42, 73);
  fundamental.setBounds(58, 8, 42, 73);
  pin.setBounds(108, 34, 48, 20);
}

void SpectralMorePopover::draw(visage::Canvas& canvas)
{
  if (!openFlag)
    return;
  drawPopoverCard(canvas, width(), height(), 0xFFB65E45);
}

VoiceInteractionAdvancedPopover::VoiceInteractionAdvancedPopover()
{
  // Each knob is made as a child of this popover, and all five pointers must be set before resized
  // uses them without a null check.
  lag = makeLabeledKnob(*this, "Lag");
  span = makeLabeledKnob(*this, "Span");
  detail = makeLabeledKnob(*this, "Detail");
  time = makeLabeledKnob(*this, "Time");
  tilt = makeLabeledKnob(*this, "Tilt");
  vocodeMode.segments = {"Match", "Talkbox", "Peaks"};
  vocodeMode.selectedIndex = 0;
  vocodeMode.style = SegmentedControl::kSeparatePills;
  addChild(&vocodeMode);
}

VoiceInteractionAdvancedPopover::~VoiceInteractionAdvancedPopover() = default;

void VoiceInteractionAdvancedPopover::open(float x, float y, float w, float h)
{
  setOnTop(true);
  openFlag = true;
  setBounds(x, y, w, h);
  redraw();
}

void VoiceInteractionAdvancedPopover::close()
{
  openFlag = false;
  setOnTop(false);
  setBounds(0, 0, 0, 0);
  redraw();
}

// The 32 taken off is two margins of 10 and two gaps of 6 around three knobs. A width of 200 gives
// 56, cut to 44; 150 gives about 39.3; 120 gives about 29.3, raised to 38.
float VoiceInteractionAdvancedPopover::knobWidthFor(float w) { return std::max(std::min((w - 32) / 3, 44.0f), 38.0f); }

void VoiceInteractionAdvancedPopover::resized()
{
  const float w = width();
  contentLeft = 10;
  contentWidth = w - 20;
  followHeadingTop = 10;
  // Everything below the first row hangs on the knob height. At a width of 200 the knobs are 44 by
  // 75, at x 10, 60 and 110. The line falls at 107, the second heading at 113, the second row at
  // 129 and the mode selector at 210, ending at 232 within the open height of 270.
  const float kw = knobWidthFor(w), kh = kw + 31;
  const float tw = std::trunc(kw), th = std::trunc(kh);
  lag->setBounds(10, 26, tw, th);
  span->setBounds(std::trunc(kw + 16), 26, tw, th);
  separatorY = kh + 32;
  vocodeHeadingTop = kh + 38;
  const float rowY = std::trunc(kh + 54);
  detail->setBounds(10, rowY, tw, th);
  time->setBounds(std::trunc(kw + 16), rowY, tw, th);
  tilt->setBounds(std::trunc(2 * (kw + 6) + 10), rowY, tw, th);
  vocodeMode.setBounds(10, std::trunc(2 * kh + 60), std::trunc(w - 20), 22);
}

void VoiceInteractionAdvancedPopover::draw(visage::Canvas& canvas)
{
  if (!openFlag)
    return;
  drawPopoverCard(canvas, width(), height(), 0xFFD4A44A);
  const visage::Font font = numberFont(canvas, 8);
  canvas.setColour(0xFF6B5E48);
  canvas.text("FOLLOW", font, visage::Justification::Left, contentLeft, followHeadingTop, contentWidth, 9);
  canvas.text("VOCODE", font, visage::Justification::Left, contentLeft, vocodeHeadingTop, contentWidth, 9);
  canvas.setColour(0x5A8A735E);
  // Moving up by half a pixel centres the line of 1 on separatorY.
  canvas.rectangle(contentLeft, separatorY - 0.5f, contentWidth, 1);
}
}  // namespace TessaloomUI
