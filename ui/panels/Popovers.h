// The popovers behind a strip's "more" or "advanced" button: a layer's spectral freeze blend, fundamental and pin,
// and the voice interaction's follow and vocode details.
#pragma once

#include "platform/visage/Frame.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Toggle.h"

#include <functional>

namespace TessaloomUI
{
class SpectralMorePopover : public visage::Frame
{
public:
  static constexpr float kOpenWidth = 200;
  static constexpr float kOpenHeight = 100;

  struct Values
  {
    float blend = 0.5f;
    float fundamentalHz = 110.0f;
    bool pin = false;
  };

  SpectralMorePopover();
  ~SpectralMorePopover() override;

  // The owner's reader of the layer's current parameter values. Every opening and every refresh (the editor's
  // refresh after a preset or project load) loads the controls from it, so a touch never moves a parameter
  // relative to a stale value.
  std::function<Values()> readValues;

  // UI thread. Loads the controls from readValues without firing their callbacks; nothing without a reader.
  void refresh();
  // Refreshes, raises on top, sets the flag and the 200 × 100 bounds at (x, y).
  void open(float x, float y);
  void close();

  Knob& blendKnob() { return blend; }
  Knob& fundamentalKnob() { return fundamental; }
  Toggle& pinToggle() { return pin; }

  bool openFlag = false;

  void draw(visage::Canvas& canvas) override;
  void resized() override;

private:
  Knob blend;
  Knob fundamental;
  Toggle pin;
};

class VoiceInteractionAdvancedPopover : public visage::Frame
{
public:
  static constexpr float kOpenWidth = 200;
  static constexpr float kOpenHeight = 270;

  VoiceInteractionAdvancedPopover();
  ~VoiceInteractionAdvancedPopover() override;

  void open(float x, float y, float width, float height);
  void close();

  // Owned children, made by makeLabeledKnob; the owner gives them ranges, values and callbacks.
  Knob* lag = nullptr;
  Knob* span = nullptr;
  Knob* detail = nullptr;
  Knob* time = nullptr;
  Knob* tilt = nullptr;
  SegmentedControl vocodeMode;

  bool openFlag = false;
  float contentLeft = 10;
  float contentWidth = 0;
  float followHeadingTop = 10;
  float vocodeHeadingTop = 0;
  float separatorY = 0;

  // Knob width for a popover width: a third of the room, within 38..44.
  static float knobWidthFor(float width);

  void draw(visage::Canvas& canvas) override;
  void resized() override;
};
}  // namespace TessaloomUI
