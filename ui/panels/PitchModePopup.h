// The card in which the user chooses how one layer quantises grain pitch: mode, scale, key and note mode, with a
// line that explains the combination.
#pragma once

#include "platform/visage/Frame.h"
#include "ui/controls/Dropdown.h"

#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class PitchModePopup : public visage::Frame
{
public:
  static constexpr int kKeyOff = 0;
  static constexpr int kNoteOff = 0;
  static constexpr int kNoteHold = 1;
  static constexpr int kNoteSustain = 2;

  PitchModePopup();
  ~PitchModePopup() override;

  // UI thread. Loads a layer's values into the model and the drop-downs without firing the callback.
  void load(int layer, int mode, int scale, int key, int noteMode, bool strictKey, bool grainEngine);

  // Tonal: the strict-key setting with the grain engine and a key set ("Auto" counts as set).
  bool isTonal() const;
  bool noteModeApplies() const;
  static bool isScaledMode(int mode) { return mode >= 0 && mode <= 2; }
  // The explanation line for the current combination.
  std::string explanation() const;

  void updateControlState();
  void notifyChanged();

  bool strictKey = false;
  bool grainEngine = true;
  std::function<void(int layer, int mode, int scale, int key, int noteMode)> onChange;
  int32_t layer = 0;
  int32_t mode = 4;
  int32_t scale = 0;
  int32_t key = 0;
  int32_t noteMode = 1;

  Dropdown& modeControl() { return modeBox; }
  Dropdown& scaleControl() { return scaleBox; }
  Dropdown& keyControl() { return keyBox; }
  Dropdown& noteModeControl() { return noteBox; }

  void draw(visage::Canvas& canvas) override;
  void resized() override;

private:
  void drawExperimentalTag(visage::Canvas& canvas, float x, float y);

  Dropdown modeBox;
  Dropdown scaleBox;
  Dropdown keyBox;
  Dropdown noteBox;
};
}  // namespace TessaloomUI
