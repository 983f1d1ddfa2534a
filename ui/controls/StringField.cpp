// The string field's editing, UTF-8 text handling and look.
#include "ui/controls/StringField.h"

#include "platform/os/Utf8.h"
#include "ui/controls/ControlLook.h"

#include <algorithm>

namespace TessaloomUI
{
namespace
{
// Edits one line of text whose caret stays at the end. beginEdit loads the text and asks for the
// keyboard; keyPress then handles editing keys and shortcuts while textInput adds characters, and
// both do nothing unless an edit is live. Text entering the field passes through appendPrintable,
// so the stored string stays printable and within its byte limit. An edit ends in commitEdit or
// cancelEdit, which empty the field and clear the editing state before calling the owner.
constexpr uint32_t kSelection = 0x40B65E45;  // the accent at a quarter alpha

bool isPrintable(char32_t c)
{
  // C0 and C1 controls and DEL would reach the label and the stored name unseen; U+FFFD marks a malformed byte.
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F) && c != os::kReplacementCharacter;
}
}  // namespace

StringField::StringField() : Frame("StringField") { setAcceptsKeystrokes(true); }

StringField::~StringField() = default;

void StringField::appendPrintable(std::string& out, const std::string& utf8, std::size_t maxBytes)
{
  std::size_t pos = 0;
  std::string encoded;
  while (pos < utf8.size())
  {
    const char32_t c = os::DecodeUtf8(utf8, pos);
    if (!isPrintable(c))
      continue;
    encoded.clear();
    os::AppendUtf8(encoded, c);
    // Stopping here, not skipping, keeps the result an unbroken beginning of the input: with 255
    // of 256 bytes used, a two-byte character ends the text even if a one-byte one follows.
    if (out.size() + encoded.size() > maxBytes)
      break;
    out += encoded;
  }
}

void StringField::removeLastCharacter(std::string& text)
{
  // Continuation bytes are 10xxxxxx: step back over them to the character's first byte.
  std::size_t end = text.size();
  // For "aé", three bytes, end steps from 3 to 2 over the continuation byte, and the resize to 1
  // drops the lead byte too. An empty text stays empty.
  while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80)
    --end;
  text.resize(end > 0 ? end - 1 : 0);
}

void StringField::beginEdit(const std::string& initial)
{
  text_.clear();
  appendPrintable(text_, initial, kMaxTextBytes);
  // Set before focus is requested, so a focus change arising from the request already finds the
  // edit live.
  editing_ = true;
  allSelected_ = false;
  requestKeyboardFocus();
  redraw();
}

void StringField::commitEdit()
{
  if (!editing_)
    return;
  // Cleared before the callbacks run: if the owner moves the focus from inside one, focusChanged
  // finds no live edit and does not commit twice.
  editing_ = false;
  allSelected_ = false;
  // The text moves to a local so that the owner may begin a new edit from onCommit without
  // changing the string it was handed. A moved-from string has no specified content, hence the
  // clear that follows.
  const std::string committed = std::move(text_);
  text_.clear();
  redraw();
  if (committed.empty())
  {
    if (onCancel)
      onCancel();
  }
  else if (onCommit)
    onCommit(committed);
}

void StringField::cancelEdit()
{
  editing_ = false;
  allSelected_ = false;
  text_.clear();
  redraw();
  if (onCancel)
    onCancel();
}

bool StringField::keyPress(const visage::KeyEvent& e)
{
  if (!editing_)
    return false;
  switch (e.code)
  {
    case visage::KeyCode::Backspace:
    case visage::KeyCode::Delete:
      if (allSelected_)
        text_.clear();
      else
        removeLastCharacter(text_);
      allSelected_ = false;
      redraw();
      return true;
    case visage::KeyCode::Enter:
    case visage::KeyCode::KeypadEnter: commitEdit(); return true;
    case visage::KeyCode::Escape: cancelEdit(); return true;
    case visage::KeyCode::Left:
    case visage::KeyCode::Right:
    case visage::KeyCode::Home:
    case visage::KeyCode::End:
      // The caret stays at the end; moving it only drops the selection.
      allSelected_ = false;
      redraw();
      return true;
    case visage::KeyCode::Character:
      // Plain characters are declined here because they arrive through textInput.
      if (!e.isCtrlDown())
        return false;
      if (e.character == 'a' || e.character == 'A')
      {
        allSelected_ = !text_.empty();
        redraw();
        return true;
      }
      if (e.character == 'v' || e.character == 'V')
      {
        // Pasting takes the same path as typing, so it is filtered, limited and replaces a
        // selection in the same way.
        if (clipboardText_)
          textInput(clipboardText_());
        return true;
      }
      return false;
    default: return false;
  }
}

void StringField::textInput(const std::string& utf8)
{
  if (!editing_)
    return;
  // Filtered before the selection is touched, so input made only of control characters does not
  // wipe the selected text.
  std::string typed;
  appendPrintable(typed, utf8, kMaxTextBytes);
  if (typed.empty())
    return;
  if (allSelected_)
  {
    text_.clear();
    allSelected_ = false;
  }
  appendPrintable(text_, typed, kMaxTextBytes);
  redraw();
}

void StringField::focusChanged(bool hasFocus)
{
  if (!hasFocus && editing_)
    commitEdit();
  redraw();
}

void StringField::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  const bool active = editing_ || hasKeyboardFocus();
  canvas.setColour(active ? kColourPanelFace : kColourField);
  canvas.roundedRectangle(0, 0, w, h, 4);
  if (active)
    canvas.setColour(kColourAccent);
  else
    canvas.setColour(0x508A735E);
  canvas.roundedRectangleBorder(0, 0, w, h, 4, active ? 1.4f : 1.0f);

  const visage::Font font = numberFont(canvas, 9);
  // The caret is a bar character added to the drawn string only; it counts towards the overflow
  // test but is never part of text_.
  const std::string shown = editing_ ? text_ + "|" : text_;
  // A text wider than the box shows its end, where the caret is, and is clipped to the box.
  const bool overflows = font.stringWidth(shown) > w - 12;
  canvas.save();
  canvas.setClip(6, 0, std::max(w - 12, 0.0f), h);
  if (editing_ && allSelected_)
  {
    const float textWidth = std::min(font.stringWidth(text_), w - 12);
    canvas.setColour(kSelection);
    canvas.rectangle(6, (h - font.lineHeight()) / 2, textWidth, font.lineHeight());
  }
  canvas.setColour(active ? kColourText : kColourInk);
  canvas.text(shown, font, overflows ? visage::Justification::Right : visage::Justification::Left, 6, 0, w - 12, h);
  canvas.restore();
}
}  // namespace TessaloomUI
