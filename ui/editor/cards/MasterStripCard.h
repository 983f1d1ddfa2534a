// The GRAIN page's master strip: the two layers' pans and trim faders, the dry/wet slider, the level meters, and
// each layer's mute, solo and power switches (bound, kept without a place of their own).
#pragma once

#include "ui/editor/cards/EditorCard.h"

#include <array>

namespace TessaloomUI
{
class Knob;
class Panel;
class Slider;
class Toggle;
class VUMeter;

class MasterStripCard final : public EditorCard
{
public:
  explicit MasterStripCard(const CardContext& context);

  // The meters follow the live part's output levels.
  void showDisplay(const DisplaySnapshot& shown, uint32_t parts) override;

  Panel& panel() { return *panel_; }
  Knob& pan(int layer) { return *pans_[slot(layer)]; }
  Slider& trim(int layer) { return *trims_[slot(layer)]; }
  Slider& dryWet() { return *dryWet_; }
  VUMeter& meter(int channel) { return *meters_[slot(channel)]; }
  Toggle& mute(int layer) { return *mutes_[slot(layer)]; }
  Toggle& solo(int layer) { return *solos_[slot(layer)]; }
  Toggle& power(int layer) { return *powers_[slot(layer)]; }

private:
  static std::size_t slot(int index) { return index != 0 ? 1 : 0; }
  void layout(float s, float x, float y, float w, float h) override;

  Panel* panel_;
  std::array<Slider*, 2> trims_{};
  Slider* dryWet_;
  std::array<Toggle*, 2> mutes_{};
  std::array<Toggle*, 2> solos_{};
  std::array<Knob*, 2> pans_{};
  std::array<VUMeter*, 2> meters_{};
  std::array<Toggle*, 2> powers_{};
};
}  // namespace TessaloomUI
