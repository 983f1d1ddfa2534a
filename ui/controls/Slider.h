// The linear control: a value set from the pointer's place along a track, in a horizontal, vertical or fader look.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class Slider : public visage::Frame
{
public:
  // The vertical looks' track runs from this y to the height less this much, at the designed text size; the
  // inset holds the title and value rows, so it grows and shrinks with their text (verticalTrackInset).
  static constexpr float kVerticalTrackInset = 26.0f;
  float verticalTrackInset() const;

  Slider();
  ~Slider() override;

  // Owner-written fields (UI thread); redraw() after a change.
  int32_t orientation = 0;  // 1 vertical; anything else horizontal
  bool boxed = false;  // horizontal: on a light card
  float minValue = 0.0f;
  float maxValue = 1.0f;
  float defaultValue = 0.0f;
  float value = 0.0f;  // the owner writes it within the range when it shows a parameter
  float sizeScale = 1.0f;
  float trackScale = 1.0f;
  float thumbScale = 1.0f;
  int32_t verticalStyle = 0;  // vertical: 1 fader with a decibel scale
  int32_t thumbShape = 0;  // plain vertical: 1 flat pill, else square
  bool logScale = false;  // used only while minValue > 0
  bool active = true;  // an inactive slider ignores presses and drags
  bool bipolar = false;  // horizontal: filled from the centre
  uint32_t valueColour = 0;  // 0: the accent colour
  std::string leftLabel;
  std::string rightLabel;
  std::string title;
  std::string valueText;

  // The value under a pointer position (frame coordinates), stored and reported.
  void setFromMouse(float x, float y);
  float normalizedValue() const;
  bool isDragging() const { return dragging_; }

  void setValueFormatter(std::function<std::string(float)> formatter);
  void setOnValueChange(std::function<void(float)> callback) { onValueChange_ = std::move(callback); }

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;
  void mouseUp(const visage::MouseEvent& e) override;
  void mouseDrag(const visage::MouseEvent& e) override;

  // Track of the horizontal look: its left end and its length.
  float horizontalTrackStart() const;
  float horizontalTrackLength() const;

private:
  bool usesLogMapping() const;
  uint32_t accent() const { return valueColour != 0 ? valueColour : 0xFFB65E45u; }
  void drawHorizontal(visage::Canvas& canvas);
  void drawVertical(visage::Canvas& canvas);
  void drawFader(visage::Canvas& canvas);

  bool dragging_ = false;
  std::function<std::string(float)> formatter_;
  std::function<void(float)> onValueChange_;
};
}  // namespace TessaloomUI
