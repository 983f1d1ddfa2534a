// A one-line text entry that is live only while editing: the owner begins an edit with an initial text; Enter
// or a loss of focus commits, Escape cancels.
#pragma once

#include "platform/visage/Frame.h"

#include <cstddef>
#include <functional>
#include <string>

namespace TessaloomUI
{
class StringField : public visage::Frame
{
public:
  // Bytes of UTF-8 the text may hold; longer input is cut at a character boundary.
  static constexpr std::size_t kMaxTextBytes = 256;

  StringField();
  ~StringField() override;

  // Owner-written callbacks: onCommit receives a committed non-empty text; onCancel runs when an edit ends empty
  // or is cancelled.
  std::function<void(const std::string&)> onCommit;
  std::function<void()> onCancel;

  void beginEdit(const std::string& initial);
  void commitEdit();
  void cancelEdit();
  // Where Ctrl+V reads text from (the editor hands in the system clipboard); unset, paste does nothing.
  void setClipboardTextSource(std::function<std::string()> source) { clipboardText_ = std::move(source); }

  bool isEditing() const { return editing_; }
  const std::string& text() const { return text_; }

  // Appends the printable characters of UTF-8 text to `out`, dropping control characters and malformed bytes and
  // stopping before a character that would take `out` past maxBytes.
  static void appendPrintable(std::string& out, const std::string& utf8, std::size_t maxBytes);
  // Removes the last whole character.
  static void removeLastCharacter(std::string& text);

  void draw(visage::Canvas& canvas) override;
  void focusChanged(bool hasFocus) override;
  bool keyPress(const visage::KeyEvent& e) override;
  bool receivesTextInput() override { return editing_; }
  void textInput(const std::string& utf8) override;

private:
  bool editing_ = false;
  bool allSelected_ = false;
  std::string text_;
  std::function<std::string()> clipboardText_;
};
}  // namespace TessaloomUI
