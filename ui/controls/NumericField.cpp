// The numeric field's value model, drag and click-to-type gestures, text entry and look.
#include "ui/controls/NumericField.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace TessaloomUI
{
// Holds a clamped number that is changed by dragging or by click and typing. A press is merely
// noted; mouseDrag() turns it into a drag once it passes the threshold, and otherwise mouseUp()
// opens an edit. Typing works on editText_ alone until commitEdit() parses it into value_ or
// cancelEdit() drops it. Drags, commits and the double-click reset report through onValueChange_;
// setRange(), setValue() and cancelEdit() do not.
NumericField::NumericField() : Frame("NumericField") { setAcceptsKeystrokes(true); }

NumericField::~NumericField() = default;

std::string NumericField::formatTwoDecimals(float v)
{
  // Room for the widest float in fixed notation (39 digits, sign, point, two decimals).
  char buffer[64];
  // std::to_chars ignores the locale, so the decimal mark is the point that textInput() and
  // parseLeadingNumber() accept.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), v, std::chars_format::fixed, 2);
  if (error != std::errc())
    return {};
  return std::string(buffer, end);
}

// Reads as much of the start as forms a number, so "12.5 ms" gives 12.5. Leading blanks are not
// skipped, and result is untouched on failure.
bool NumericField::parseLeadingNumber(const std::string& text, float& result)
{
  float parsed = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || std::isnan(parsed))
    return false;
  result = parsed;
  return true;
}

// Unlike std::clamp, this order stays defined when the range is inverted, and then yields
// minValue_.
float NumericField::clamp(float v) const { return std::max(minValue_, std::min(v, maxValue_)); }

void NumericField::clearFlags()
{
  editing_ = false;
  dragging_ = false;
  pressPending_ = false;
  replaceOnType_ = false;
}

void NumericField::refreshText() { displayText_ = formatter_ ? formatter_(value_) : formatTwoDecimals(value_); }

void NumericField::setRange(float min, float max, float defaultValue)
{
  minValue_ = min;
  maxValue_ = max;
  defaultValue_ = defaultValue;
  // A new range discards the current value for the clamped default.
  value_ = std::max(min, std::min(defaultValue, max));
  refreshText();
  if (!editing_)
    editText_ = displayText_;
  redraw();
}

void NumericField::setValue(float v)
{
  if (std::isnan(v))
    return;
  value_ = clamp(v);
  refreshText();
  // A running edit keeps its typed text when the value changes underneath it.
  if (!editing_)
    editText_ = displayText_;
  redraw();
}

void NumericField::setLabel(std::string text)
{
  label_ = std::move(text);
  redraw();
}

void NumericField::setFormatter(std::function<std::string(float)> formatter)
{
  formatter_ = std::move(formatter);
  refreshText();
  redraw();
}

void NumericField::mouseDown(const visage::MouseEvent& e)
{
  if (e.repeatClickCount >= 2)
  {
    // Clearing pressPending_ also stops the mouseUp() of this second click from opening an edit.
    clearFlags();
    // The first click of the pair began an edit; undo it without a report, then reset.
    value_ = clamp(savedValue_);
    refreshText();
    value_ = clamp(defaultValue_);
    refreshText();
    editText_ = displayText_;
    if (onValueChange_)
      onValueChange_(value_);
    redraw();
    return;
  }
  pressX_ = e.x();
  pressY_ = e.y();
  dragStartValue_ = value_;
  dragging_ = false;
  pressPending_ = true;
}

void NumericField::mouseDrag(const visage::MouseEvent& e)
{
  // Y grows downwards, so moving up counts as positive. Movement along either axis can start the
  // drag, but the vertical distance alone sets the value.
  const float dy = pressY_ - e.y();
  if (pressPending_ && !dragging_)
  {
    if (std::fabs(e.x() - pressX_) > kDragThreshold || std::fabs(dy) > kDragThreshold)
    {
      if (editing_)
      {
        // Moving away from a running edit abandons it: the typed text is dropped and the value stays.
        clearFlags();
        refreshText();
        editText_ = displayText_;
        redraw();
        return;
      }
      dragging_ = true;
      pressPending_ = false;
    }
  }
  if (!dragging_)
    return;
  const float f = e.isShiftDown() ? kFineDragFactor : 1.0f;
  // The value is computed from the press point rather than summed per event, so going past a limit
  // and back retraces the same values. Without Shift, kDragTravel covers the whole range: in
  // 0..10, half of it adds 5.
  value_ = clamp(dragStartValue_ + (maxValue_ - minValue_) / kDragTravel * f * dy);
  refreshText();
  editText_ = displayText_;
  if (onValueChange_)
    onValueChange_(value_);
  redraw();
}

void NumericField::mouseUp(const visage::MouseEvent&)
{
  if (dragging_)
  {
    dragging_ = false;
    return;
  }
  if (!pressPending_)
    return;
  // Kept for Escape, which returns to the value as it was at this click.
  savedValue_ = value_;
  pressPending_ = false;
  replaceOnType_ = true;
  editing_ = true;
  editText_ = displayText_;
  requestKeyboardFocus();
  redraw();
}

bool NumericField::keyPress(const visage::KeyEvent& e)
{
  if (!editing_)
    return false;
  switch (e.code)
  {
    case visage::KeyCode::Backspace:
    case visage::KeyCode::Delete:
      // There is no caret position, so both keys remove the last character.
      if (!editText_.empty())
        editText_.pop_back();  // the text holds ASCII digits, points and minus signs only
      // Once the shown value has been edited, typing adds to it rather than replacing it.
      replaceOnType_ = false;
      redraw();
      return true;
    case visage::KeyCode::Enter:
    case visage::KeyCode::KeypadEnter: commitEdit(); return true;
    case visage::KeyCode::Escape: cancelEdit(true); return true;
    case visage::KeyCode::Character:
      if (e.isCtrlDown() && (e.character == 'v' || e.character == 'V'))
      {
        if (clipboardText_)
          textInput(clipboardText_());
        return true;
      }
      return false;
    default: return false;
  }
}

// Filters character by character: "-1.2.5abc" typed over the shown value leaves "-1.25". A second
// point is dropped, and a minus sign counts solely at the start.
void NumericField::textInput(const std::string& utf8)
{
  if (!editing_)
    return;
  for (const char c : utf8)
  {
    const bool digit = c >= '0' && c <= '9';
    if (!digit && c != '.' && c != '-')
      continue;
    // The shown value is replaced by the first digit, point or minus sign: ".5" or "-5" typed over "0.00" mean
    // what they say.
    if (replaceOnType_)
    {
      editText_.clear();
      replaceOnType_ = false;
    }
    if (editText_.size() >= kMaxEditLength)
      break;
    if (digit)
      editText_ += c;
    else if (c == '.' && editText_.find('.') == std::string::npos)
      editText_ += c;
    else if (c == '-' && editText_.empty())
      editText_ += c;
  }
  redraw();
}

void NumericField::focusChanged(bool hasFocus)
{
  // Leaving the field accepts the typed text, as Enter does.
  if (!hasFocus && editing_)
    commitEdit();
  redraw();
}

void NumericField::commitEdit()
{
  if (!editing_)
    return;
  float result = value_;
  // An empty text, or a lone "-" or ".", keeps the current value, which is still reported below.
  if (!editText_.empty() && !parseLeadingNumber(editText_, result))
    result = value_;
  // The flags are cleared before the callback, so a focus loss caused by it finds no edit and does
  // not commit twice.
  clearFlags();
  value_ = clamp(result);
  refreshText();
  editText_ = displayText_;
  if (onValueChange_)
    onValueChange_(value_);
  redraw();
}

// With restore the value returns to savedValue_, even when no edit is running; without it value_
// stays and just the text is reset.
void NumericField::cancelEdit(bool restore)
{
  if (!editing_ && !restore)
    return;
  clearFlags();
  if (restore)
  {
    value_ = clamp(savedValue_);
    refreshText();
    editText_ = displayText_;
    redraw();
  }
  refreshText();
  editText_ = displayText_;
  redraw();
}

void NumericField::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  const bool dark = style == 1;
  // commitEdit() does not release the keyboard focus itself, so the highlight can outlast the
  // edit.
  const bool active = editing_ || dragging_ || hasKeyboardFocus();
  const float r = dark ? 6.0f : 5.0f;

  if (dark)
    canvas.setColour(0xFF221C16);
  else
    canvas.setColour(active ? kColourPanelFace : kColourField);
  canvas.roundedRectangle(0, 0, w, h, r);
  if (dark)
    canvas.setColour(active ? kColourAccent : 0xFF0E0A06u);
  else
    canvas.setColour(active ? kColourAccent : 0xFFC9BB9Eu);
  canvas.roundedRectangleBorder(0, 0, w, h, r, active ? (dark ? 1.4f : 1.6f) : 1.0f);

  const float fontSize = dark ? 12.0f : 9.0f;
  const visage::Font font = numberFont(canvas, fontSize);
  const visage::Font captionFont = numberFont(canvas, 7);
  // A field made short by a small window keeps room for its number alone: the caption shows while both fit.
  const auto lineHeight = [](const visage::Font& f) { return f.capitalHeight() + f.descent(); };
  if (!label_.empty() && lineHeight(captionFont) + lineHeight(font) <= h - 4)
  {
    canvas.setColour(dark ? 0xFF8D7F65u : kColourInk);
    canvas.text(label_, captionFont, visage::Justification::Left, 6, 2, w - 12, 10);
  }

  // Taller fields start the number lower to clear the caption: height 24 uses 11 to 22, height 20
  // uses 8 to 18.
  const float o = h > 22 ? 11.0f : 8.0f;
  if (dark)
    canvas.setColour(active ? 0xFFB8A98Bu : 0xCCB8A98Bu);
  else
    canvas.setColour(active ? kColourText : kColourInk);
  const std::string& shown = editing_ && !editText_.empty() ? editText_ : displayText_;
  canvas.text(shown, fittedNumberFont(canvas, fontSize, shown, w - 12), visage::Justification::Centre, 6, o, w - 12,
              h - o - 2);
  if (editing_)
  {
    canvas.setColour(kColourAccent);
    const std::string typed = editText_ + "|";
    canvas.text(typed, fittedNumberFont(canvas, fontSize, typed, w - 12), visage::Justification::Centre, 6, o, w - 12,
                h - o - 2);
  }
}
}  // namespace TessaloomUI
