// The monome arc's ring targets: one of twelve parameters per ring, for plain turns and for turns with the key held.
#pragma once

#include "ui/controls/Dropdown.h"

#include "platform/visage/Frame.h"

#include <array>
#include <functional>
#include <string>

namespace TessaloomUI
{
struct ArcRingTarget
{
  const char* paramId;
  const char* label;
};

inline constexpr std::array<ArcRingTarget, 12> kArcRingTargets{{
  {"V1Position", "Position"},
  {"V1Size", "Size"},
  {"V1Density", "Density"},
  {"V1Pitch", "Pitch"},
  {"V1Speed", "Speed"},
  {"V1Macro", "Morph"},
  {"V1Jitter", "Jitter"},
  {"V1Spread", "Spread"},
  {"V1GrainLevel", "Level"},
  {"V1FilterCutoff", "Cutoff"},
  {"V1FilterResonance", "Resonance"},
  {"V1FilterDrive", "Drive"},
}};

// Position of a parameter id in kArcRingTargets, -1 when it is not a ring target.
int arcRingTargetIndex(const std::string& paramId);

class ArcSettingsPopup : public visage::Frame
{
public:
  ArcSettingsPopup();
  ~ArcSettingsPopup() override;

  // Ring slot 0..3 in either group; the owner stores a hold choice as ring slot + 4. UI thread.
  std::function<void(int ring, const std::string& paramId, bool hold)> onRingTarget;

  // Embedded in a host frame: no shadow, and opening or closing leaves on-top flag and bounds alone.
  bool pinned = false;

  void open();
  void close();
  bool isOpen() const { return open_; }

  Dropdown& normalDropdown(int slot) { return normal_[static_cast<std::size_t>(slot)]; }
  Dropdown& holdDropdown(int slot) { return hold_[static_cast<std::size_t>(slot)]; }

  float holdHeaderY() const { return holdHeaderY_; }

  void draw(visage::Canvas& canvas) override;
  void resized() override;

private:
  void onTargetChosen(int slot, bool hold, int index);
  float placeGroup(std::array<Dropdown, 4>& dropdowns, float top, float& headerY, std::array<float, 4>& labelY);

  std::array<Dropdown, 4> normal_;
  std::array<Dropdown, 4> hold_;
  bool open_ = false;
  float normalHeaderY_ = 0.0f;
  float holdHeaderY_ = 0.0f;
  std::array<float, 4> normalLabelY_{};
  std::array<float, 4> holdLabelY_{};
};
}  // namespace TessaloomUI
