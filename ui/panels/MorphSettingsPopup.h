// The card in which the user picks which grain settings the morph movement drives, for one layer at a time.
#pragma once

#include "platform/visage/Frame.h"
#include "ui/controls/Toggle.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class MorphSettingsPopup : public visage::Frame
{
public:
  static constexpr int kTargetCount = 9;
  struct Target
  {
    std::string label;
    bool on = false;
  };

  MorphSettingsPopup();
  ~MorphSettingsPopup() override;

  // UI thread. Shows a layer's flags in its accent colour; fires nothing.
  void load(int layer, const std::array<bool, kTargetCount>& flags);

  std::array<Target, kTargetCount> targets;
  std::function<void(int layer, int target, bool on)> onTargetChange;
  int32_t layer = 0;

  Toggle& targetToggle(int index) { return toggles[index]; }
  std::string title() const;

  void draw(visage::Canvas& canvas) override;
  void resized() override;

private:
  std::array<Toggle, kTargetCount> toggles;
};
}  // namespace TessaloomUI
