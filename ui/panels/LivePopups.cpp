// Live length and live feedback popups.
#include "ui/panels/LivePopups.h"

#include "ui/controls/ControlLook.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/panels/PopupCard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace TessaloomUI
{
namespace
{
// The sliders show their value with its unit rather than the bare unit: a user setting a length wants to see it.
std::string secondsText(float v)
{
  // Infinity and NaN would otherwise be printed as words with a unit after them.
  if (!std::isfinite(v))
    return kNoValueText;
  char text[32];
  // Bounded by the buffer size, so a huge value is cut short instead of running past the end.
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(v));
  return text;
}

std::string percentText(float v)
{
  if (!std::isfinite(v))
    return kNoValueText;
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(v));
  return text;
}
}  // namespace

LiveLengthPopup::LiveLengthPopup()
{
  for (Toggle* t : {&quantized, &absolute})
  {
    t->lookVariant = Toggle::kOutlinedPill;
    t->onColour = 0xFF5A9A6A;
    addChild(t);
  }
  quantized.setLabel("Quantized");
  absolute.setLabel("Absolute");
  // The two mode toggles act as a pair of radio buttons. The handler ignores the toggle's own
  // state and lets syncModeButtons set it from mode, so pressing the lit one leaves it lit.
  quantized.setOnToggle(
    [this](bool)
    {
      mode = kQuantized;
      syncModeButtons();
      notifyChanged();
    });
  absolute.setOnToggle(
    [this](bool)
    {
      mode = kAbsolute;
      syncModeButtons();
      notifyChanged();
    });

  static constexpr const char* kDivisions[kDivisionCount] = {"1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars"};
  for (int k = 0; k < kDivisionCount; ++k)
  {
    Toggle& t = divisions[k];
    t.lookVariant = Toggle::kTinted;
    t.onColour = 0xFFD47A3E;
    t.setLabel(kDivisions[k]);
    t.setOnToggle(
      [this, k](bool)
      {
        // Choosing a division also selects quantized mode, so the reported mode and division
        // always belong together.
        mode = kQuantized;
        division = k;
        syncModeButtons();
        notifyChanged();
      });
    addChild(&t);
  }

  secondsControl.title = "Seconds";
  // The same limits are written out again in load, so change both together.
  secondsControl.minValue = 0.5f;
  secondsControl.maxValue = 30.0f;
  secondsControl.defaultValue = 6.0f;
  secondsControl.value = 6.0f;
  secondsControl.valueText = "s";
  secondsControl.setValueFormatter(secondsText);
  secondsControl.setOnValueChange(
    [this](float v)
    {
      seconds = v;
      notifyChanged();
    });
  addChild(&secondsControl);
  // Gives the toggles and the seconds slider a state that matches the starting fields before
  // anything is loaded.
  syncModeButtons();
}

LiveLengthPopup::~LiveLengthPopup() = default;

// Shows a layer's settings without calling onChange. Only the slider is clamped: loading 45 puts
// it at 30, while seconds holds 45 until the slider is moved.
void LiveLengthPopup::load(int newLayer, int newMode, int newDivision, float newSeconds)
{
  layer = newLayer;
  mode = newMode;
  division = newDivision;
  seconds = newSeconds;
  secondsControl.value = std::clamp(newSeconds, 0.5f, 30.0f);
  secondsControl.redraw();
  syncModeButtons();
}

// Derives every button from mode and division, so it must run after either changes. Any mode other
// than kAbsolute counts as quantized, and a division outside the list lights no button.
void LiveLengthPopup::syncModeButtons()
{
  quantized.on = mode != kAbsolute;
  absolute.on = mode == kAbsolute;
  quantized.redraw();
  absolute.redraw();
  for (int k = 0; k < kDivisionCount; ++k)
  {
    divisions[k].on = mode != kAbsolute && division == k;
    divisions[k].redraw();
  }
  updateModeVisibility();
}

// The division buttons and the seconds slider occupy the same area of the card, so just one of the
// two is shown.
void LiveLengthPopup::updateModeVisibility()
{
  for (Toggle& t : divisions)
    t.setVisible(mode != kAbsolute);
  secondsControl.setVisible(mode == kAbsolute);
}

// Sends the full state each time, including the value that the current mode doesn't use.
void LiveLengthPopup::notifyChanged()
{
  if (onChange)
    onChange(layer, mode, division, seconds);
}

void LiveLengthPopup::resized()
{
  const float a = width() - 20;
  // At a width of 220, a is 200 and each half is 97, so the second toggle starts at 97 + 16 = 113
  // and ends at 210, level with the right margin.
  const float half = (a - 6) / 2;
  const float cell = (a - 12) / 3;
  quantized.setBounds(10, 26, std::trunc(half), 22);
  absolute.setBounds(std::trunc(half + 16), 26, std::trunc(half), 22);
  for (int i = 0; i < kDivisionCount; ++i)
    divisions[i].setBounds(std::trunc(static_cast<float>(i % 3) * (cell + 6) + 10),
                           std::trunc(static_cast<float>(i / 3) * 32 + 58), std::trunc(cell), 26);
  secondsControl.setBounds(10, 62, std::trunc(a), 28);
  updateModeVisibility();
}

void LiveLengthPopup::draw(visage::Canvas& canvas)
{
  drawEdgedCard(canvas, width(), height());
  canvas.setColour(kCardBodyText);
  canvas.text("LOOP LENGTH", numberFont(canvas, 12), visage::Justification::Left, 10, 6, width() - 20, 16);
}

LiveFeedbackPopup::LiveFeedbackPopup()
{
  feedback.title = "Feedback";
  feedback.minValue = 0.0f;
  feedback.maxValue = 100.0f;
  feedback.defaultValue = 0.0f;
  feedback.value = 0.0f;
  feedback.valueText = "%";
  feedback.setValueFormatter(percentText);
  feedback.setOnValueChange(
    [this](float v)
    {
      // The slider works in percent and the owner gets a fraction: 45 becomes 0.45.
      amount = std::clamp(v / 100.0f, 0.0f, 1.0f);
      if (onChange)
        onChange(layer, amount);
    });
  addChild(&feedback);
}

LiveFeedbackPopup::~LiveFeedbackPopup() = default;

// Turns the fraction back into percent for the slider and doesn't call onChange. The clamp applies
// to the slider alone; amount keeps what was passed.
void LiveFeedbackPopup::load(int newLayer, float newAmount)
{
  layer = newLayer;
  amount = newAmount;
  feedback.value = std::clamp(newAmount * 100.0f, feedback.minValue, feedback.maxValue);
  feedback.redraw();
}

void LiveFeedbackPopup::resized() { feedback.setBounds(10, 32, std::trunc(width() - 20), 28); }

void LiveFeedbackPopup::draw(visage::Canvas& canvas)
{
  drawEdgedCard(canvas, width(), height());
  canvas.setColour(kCardBodyText);
  canvas.text("FEEDBACK", numberFont(canvas, 12), visage::Justification::Left, 10, 6, width() - 20, 16);
}
}  // namespace TessaloomUI
