// A number in a range with a small label: dragged vertically, typed after a click, reset by a double click.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class NumericField : public visage::Frame
{
public:
  // Pointer travel (logical pixels) that covers the whole range, and the Shift fine factor.
  static constexpr float kDragTravel = 200.0f;
  static constexpr float kFineDragFactor = 0.15f;
  // Movement beyond this, on either axis, turns a press into a drag.
  static constexpr float kDragThreshold = 3.0f;
  // Typed text stops growing here; a float needs far fewer characters, and the parse never goes out of range.
  static constexpr std::size_t kMaxEditLength = 32;

  NumericField();
  ~NumericField() override;

  int32_t style = 0;  // 1 dark; anything else light. Owner-written; redraw() after.

  void setRange(float min, float max, float defaultValue);
  // Shows an outside value (clamped) without a report.
  void setValue(float v);
  void setLabel(std::string text);
  void setFormatter(std::function<std::string(float)> formatter);
  void setOnValueChange(std::function<void(float)> callback) { onValueChange_ = std::move(callback); }
  // Where Ctrl+V reads text from (the editor hands in the system clipboard); unset, paste does nothing.
  void setClipboardTextSource(std::function<std::string()> source) { clipboardText_ = std::move(source); }

  // The value as text: the formatter's, else two decimals with a point whatever the process locale.
  void refreshText();
  void commitEdit();
  void cancelEdit(bool restore);

  float value() const { return value_; }
  float minValue() const { return minValue_; }
  float maxValue() const { return maxValue_; }
  float defaultValue() const { return defaultValue_; }
  const std::string& label() const { return label_; }
  const std::string& displayText() const { return displayText_; }
  const std::string& editText() const { return editText_; }
  bool isEditing() const { return editing_; }
  bool isDragging() const { return dragging_; }

  // Number formatting and parsing independent of the process locale (a decimal comma host reads "1.5" as 1.5).
  static std::string formatTwoDecimals(float v);
  // The longest leading decimal number of the text; false when there is none.
  static bool parseLeadingNumber(const std::string& text, float& result);

  void draw(visage::Canvas& canvas) override;
  void focusChanged(bool hasFocus) override;
  void mouseDown(const visage::MouseEvent& e) override;
  void mouseUp(const visage::MouseEvent& e) override;
  void mouseDrag(const visage::MouseEvent& e) override;
  bool keyPress(const visage::KeyEvent& e) override;
  bool receivesTextInput() override { return editing_; }
  void textInput(const std::string& utf8) override;

private:
  float clamp(float v) const;
  void clearFlags();

  float minValue_ = 0.0f;
  float maxValue_ = 1.0f;
  float defaultValue_ = 0.0f;
  float value_ = 0.0f;
  std::string label_;
  std::string displayText_;
  std::string editText_;
  bool editing_ = false;
  bool dragging_ = false;
  bool pressPending_ = false;
  bool replaceOnType_ = false;
  float pressX_ = 0.0f;
  float pressY_ = 0.0f;
  float dragStartValue_ = 0.0f;
  float savedValue_ = 0.0f;
  std::function<std::string(float)> formatter_;
  std::function<void(float)> onValueChange_;
  std::function<std::string()> clipboardText_;
};
}  // namespace TessaloomUI
