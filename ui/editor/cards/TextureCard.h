// The TEXTURE page card of one layer: grain window shape and shape morph, per-grain pitch variation, and the
// scan, dynamics and reverse probabilities.
#pragma once

#include "ui/editor/cards/EditorCard.h"

#include <array>
#include <vector>

namespace TessaloomUI
{
class Dropdown;
class Knob;
class MorphSubPanelBg;
class Panel;
class SectionHeader;
class SegmentedControl;
class ShapePreview;
class StaticLabel;
class Toggle;

class TextureCard final : public EditorCard
{
public:
  // Every control edits the layer's own parameters, whichever layer the editor focuses on.
  TextureCard(const CardContext& context, int layer);

  int layer() const { return layer_; }
  // The panel shows as selected while the editor focuses on this layer.
  using EditorCard::focusChanged;
  void focusChanged() override;
  // The grain-only controls (every knob, the window and variation menus, the captions and the preview) show
  // inactive while the layer plays with the stretch engine; the root decides when.
  void showGrainEngine(bool active);
  // Whether the shape morph is switched on: the editor's own setting, no parameter; off whenever the editor opens.
  bool shapeMorph() const { return shapeMorph_; }

  Panel& panel() { return *panel_; }
  ShapePreview& preview() { return *preview_; }
  SectionHeader& shapeHeader() { return *shapeHeader_; }
  SectionHeader& variationHeader() { return *variationHeader_; }
  MorphSubPanelBg& morphBackground() { return *morphBackground_; }
  Toggle& morphToggle() { return *morphToggle_; }
  StaticLabel& morphArrow() { return *morphArrow_; }
  // Mode, Scale, Direction, Range.
  StaticLabel& caption(int i) { return *captions_.at(static_cast<std::size_t>(i)); }
  // SCAN, DYNAMICS, REVERSE: the panel draws the group names, so these stay empty.
  StaticLabel& groupLabel(int i) { return *groupLabels_.at(static_cast<std::size_t>(i)); }

private:
  void layout(float s, float x, float y, float w, float h) override;
  // The preview follows the window, shape and morph parameters and the shape morph switch.
  void showOwnViews(int parameter) override;
  void showPreview();
  void buildGrainShapeGroup(uint32_t colour);
  void buildShapeMorphGroup(uint32_t colour);
  void buildPitchVariationGroup(uint32_t colour);
  void buildScanDynamicsReverse(uint32_t colour);

  const int layer_;
  bool shapeMorph_ = false;
  // The scale and rectangle last laid out in: the shape morph switch lays the card out again in them.
  std::array<float, 5> laidOut_{};

  Panel* panel_ = nullptr;
  SectionHeader* shapeHeader_ = nullptr;
  Dropdown* windowA_ = nullptr;
  ShapePreview* preview_ = nullptr;
  std::array<Knob*, 3> shapeKnobs_{};  // Tilt, Curve, Sides
  MorphSubPanelBg* morphBackground_ = nullptr;
  Toggle* morphToggle_ = nullptr;
  StaticLabel* morphArrow_ = nullptr;
  Dropdown* windowB_ = nullptr;
  Knob* morphAmount_ = nullptr;
  Knob* morphRate_ = nullptr;
  SectionHeader* variationHeader_ = nullptr;
  Knob* pitchProbability_ = nullptr;
  Dropdown* variationMode_ = nullptr;
  Dropdown* variationScale_ = nullptr;
  Dropdown* variationDirection_ = nullptr;
  std::array<StaticLabel*, 4> captions_{};
  SegmentedControl* rangeSwitch_ = nullptr;
  Knob* scanRate_ = nullptr;
  Knob* scanDepth_ = nullptr;
  std::array<StaticLabel*, 3> groupLabels_{};
  Knob* dynamicsProbability_ = nullptr;
  Knob* dynamicsRange_ = nullptr;
  Knob* reverseProbability_ = nullptr;
  // Shown inactive while the layer stretches.
  std::vector<Knob*> grainOnlyKnobs_;
  std::vector<visage::Frame*> grainOnlyFrames_;
};
}  // namespace TessaloomUI
