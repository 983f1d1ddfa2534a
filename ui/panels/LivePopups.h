// The two cards that set how a layer records live input: the loop length (a musical division or seconds) and
// the feedback kept when a loop is recorded over.
#pragma once

#include "platform/visage/Frame.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"

#include <array>
#include <cstdint>
#include <functional>

namespace TessaloomUI
{
class LiveLengthPopup : public visage::Frame
{
public:
  enum Mode : int32_t
  {
    kAuto = 0,
    kQuantized = 1,
    kAbsolute = 2,
  };
  static constexpr int kDivisionCount = 6;

  LiveLengthPopup();
  ~LiveLengthPopup() override;

  // UI thread. Loads a layer's values; fires nothing.
  void load(int layer, int mode, int division, float seconds);
  void syncModeButtons();
  void updateModeVisibility();
  void notifyChanged();

  std::function<void(int layer, int mode, int division, float seconds)> onChange;
  int32_t layer = 0;
  int32_t mode = kAuto;
  int32_t division = 2;
  float seconds = 6.0f;

  Toggle& quantizedToggle() { return quantized; }
  Toggle& absoluteToggle() { return absolute; }
  Toggle& divisionToggle(int index) { return divisions[index]; }
  Slider& secondsSlider() { return secondsControl; }

  void draw(visage::Canvas& canvas) override;
  void resized() override;

private:
  Toggle quantized;
  Toggle absolute;
  std::array<Toggle, kDivisionCount> divisions;
  Slider secondsControl;
};

class LiveFeedbackPopup : public visage::Frame
{
public:
  LiveFeedbackPopup();
  ~LiveFeedbackPopup() override;

  // UI thread. Loads a layer's amount (0..1); fires nothing.
  void load(int layer, float amount);

  std::function<void(int layer, float amount)> onChange;
  int32_t layer = 0;
  float amount = 0.0f;

  Slider& feedbackSlider() { return feedback; }

  void draw(visage::Canvas& canvas) override;
  void resized() override;

private:
  Slider feedback;
};
}  // namespace TessaloomUI
