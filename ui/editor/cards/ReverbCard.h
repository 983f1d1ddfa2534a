// The FX page's reverb: the algorithm switch, size, damping, width, shimmer, tone, mix and freeze, and the space
// preview. The knobs take the names each algorithm gives them; shimmer and freeze, which act in Stormy alone,
// stay usable but dimmed elsewhere.
#pragma once

#include "ui/editor/cards/EditorCard.h"

namespace TessaloomUI
{
class Knob;
class Panel;
class SegmentedControl;
class SpacePreview;
class Toggle;

class ReverbCard final : public EditorCard
{
public:
  explicit ReverbCard(const CardContext& context);

  // The knob names and dimming of an algorithm's index (out of range: the nearest algorithm).
  void showAlgorithm(int algorithm);

  Panel& panel() { return *panel_; }
  SpacePreview& spacePreview() { return *space_; }
  SegmentedControl& algorithmSwitch() { return *algorithm_; }
  Knob& sizeKnob() { return *size_; }
  Knob& dampingKnob() { return *damping_; }
  Knob& widthKnob() { return *width_; }
  Knob& shimmerKnob() { return *shimmer_; }
  Knob& mixKnob() { return *mix_; }
  Toggle& freezeToggle() { return *freeze_; }

private:
  void layout(float s, float x, float y, float w, float h) override;
  void showOwnViews(int parameter) override;
  void showSpace();

  Panel* panel_;
  SpacePreview* space_;
  SegmentedControl* algorithm_;
  Knob* size_;
  Knob* damping_;
  Knob* width_;
  Knob* shimmer_;
  Knob* mix_;
  Toggle* freeze_;
};
}  // namespace TessaloomUI
