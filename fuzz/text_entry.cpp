// Fuzz target: arbitrary bytes typed and pasted into the text and numeric entry fields, split into chunks with
// deletions and commits between them; the text must stay valid UTF-8 within its limit and the value in its range.
#include "platform/os/Utf8.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/StringField.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void check(bool condition)
{
  if (!condition)
    std::abort();
}

bool validUtf8(const std::string& text)
{
  std::size_t pos = 0;
  while (pos < text.size())
    if (os::DecodeUtf8(text, pos) == os::kReplacementCharacter)
      return false;
  return true;
}

visage::KeyEvent keyEvent(visage::KeyCode code, int modifiers = 0, char32_t character = 0)
{
  visage::KeyEvent e;
  e.code = code;
  e.modifiers = modifiers;
  e.character = character;
  return e;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TessaloomUI::StringField text;
  TessaloomUI::NumericField number;
  number.setRange(-50, 300, 120);
  std::string pasted;
  text.setClipboardTextSource([&] { return pasted; });
  number.setClipboardTextSource([&] { return pasted; });
  text.beginEdit(bytes);
  check(validUtf8(text.text()) && text.text().size() <= TessaloomUI::StringField::kMaxTextBytes);

  // A control byte 0x00..0x05 ends a chunk and picks what happens next.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i)
  {
    if (i < bytes.size() && static_cast<unsigned char>(bytes[i]) > 5)
      continue;
    const std::string chunk = bytes.substr(start, i - start);
    start = i + 1;
    const int action = i < bytes.size() ? bytes[i] : 0;
    if (!text.isEditing())
      text.beginEdit({});
    // A press released without movement begins (or restarts) an edit of the number.
    number.mouseDown({});
    number.mouseUp({});
    switch (action)
    {
      case 1:
        pasted = chunk;
        text.keyPress(keyEvent(visage::KeyCode::Character, visage::kModifierCtrl, 'v'));
        number.keyPress(keyEvent(visage::KeyCode::Character, visage::kModifierCtrl, 'v'));
        break;
      case 2:
        text.textInput(chunk);
        text.keyPress(keyEvent(visage::KeyCode::Backspace));
        number.textInput(chunk);
        number.keyPress(keyEvent(visage::KeyCode::Backspace));
        break;
      case 3:
        text.keyPress(keyEvent(visage::KeyCode::Character, visage::kModifierCtrl, 'a'));
        text.textInput(chunk);
        number.textInput(chunk);
        number.keyPress(keyEvent(visage::KeyCode::Escape));
        break;
      default:
        text.textInput(chunk);
        number.textInput(chunk);
        number.keyPress(keyEvent(visage::KeyCode::Enter));
        break;
    }
    check(validUtf8(text.text()) && text.text().size() <= TessaloomUI::StringField::kMaxTextBytes);
    check(number.editText().size() <= TessaloomUI::NumericField::kMaxEditLength || !number.isEditing());
    check(number.value() >= -50 && number.value() <= 300 && !std::isnan(number.value()));
  }
  text.commitEdit();
  return 0;
}
