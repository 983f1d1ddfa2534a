// The card in which the user shapes one layer's read heads: head count, per-head size, spread, speed, pitch and
// level, stagger, and six head presets. Every edit leaves through a callback carrying the layer.
#pragma once

#include "platform/visage/Frame.h"
#include "ui/controls/Button.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/XYPad.h"

#include <array>
#include <cstdint>
#include <functional>

namespace TessaloomUI
{
class HeadsPopup : public visage::Frame
{
public:
  enum class Field : int32_t
  {
    Size = 0,
    Spread = 1,
    Speed = 2,
    Pitch = 3,
    Level = 4,
  };
  static constexpr int kPresetCount = 6;

  HeadsPopup();
  ~HeadsPopup() override;

  // Height of the head rows for a count clamped to 1..3.
  static float heightForHeadCount(int count);
  // A pitch slider's value as it is reported: whole semitones, halves rounded away from zero.
  static float semitonesFromSlider(float value);
  // The whole popup's height for a head count.
  static float popupHeightForHeadCount(int count);

  // UI thread. Loads a layer's values without firing a callback. padX is the normalised size, padY the spread;
  // index 0 is head 2, index 1 head 3. `inactive` greys and locks the pads, the speed sliders and stagger.
  void setValues(int count, float head1Level, const float padX[2], const float padY[2], const float speed[2],
                 const float pitch[2], const float level[2], float stagger, bool inactive);
  void setHeadCount(int count);
  int headCount() const { return headCount_; }

  int32_t layer = 0;  // written by the owner before it loads values

  std::function<void(int layer, int count)> onHeadCountChange;
  std::function<void(int layer, int head, Field field, float value)> onHeadValueChange;
  std::function<void(int layer, float stagger)> onStaggerChange;
  std::function<void(int layer, int preset)> onPresetChoose;

  // The child controls, for the owner's layout checks and for tests that drive them.
  SegmentedControl& headCountControl() { return countControl; }
  Slider& head1LevelSlider() { return head1LevelControl; }
  XYPad& pad(int index) { return pads[index]; }
  Slider& speedSlider(int index) { return speeds[index]; }
  Slider& pitchSlider(int index) { return pitches[index]; }
  Slider& levelSlider(int index) { return levels[index]; }
  Slider& staggerSlider() { return staggerControl; }
  Button& presetButton(int index) { return presets[index]; }

  void draw(visage::Canvas& canvas) override;
  void resized() override;

private:
  float presetBase() const;
  void layoutHeadRow(int index, float x, float y, float rowWidth);

  SegmentedControl countControl;
  int32_t headCount_ = 1;
  Slider head1LevelControl;
  std::array<XYPad, 2> pads;
  std::array<Slider, 2> speeds;
  std::array<Slider, 2> pitches;
  std::array<Slider, 2> levels;
  Slider staggerControl;
  std::array<Button, kPresetCount> presets;
};
}  // namespace TessaloomUI
