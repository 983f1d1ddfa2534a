// The GRAIN page card of one layer: grain-cloud knobs, heads and engine, the morph row with its LFO, and the
// layer's filter and output knobs.
#pragma once

#include "ui/editor/cards/EditorCard.h"

#include <array>

namespace TessaloomUI
{
class Button;
class Dropdown;
class MorphBarGraph;
class Panel;
class SectionHeader;
class SegmentedControl;
class StaticLabel;

class LayerCard final : public EditorCard
{
public:
  // The knobs in the order the card makes them.
  enum GrainKnob
  {
    kSize,
    kDensity,
    kPitch,
    kSpeed,
    kMorph,
    kJitter,
    kSpread,
    kGrainLevel,
  };
  enum FilterKnob
  {
    kCutoff,
    kResonance,
    kDrive,
  };
  // Where the card's popups open, in its parent's coordinates: the inner left edge and width, the card's top and
  // the bottom of the cloud knob row.
  struct PopupPlaces
  {
    float innerLeft = 0.0f;
    float innerWidth = 0.0f;
    float top = 0.0f;
    float cloudBottom = 0.0f;
  };

  // layer is 0 or 1; silverFrames is the face of the cloud knobs (they draw their vector face without it).
  LayerCard(const CardContext& context, int layer, const FrameStrip& silverFrames);

  // The panel shows as selected while the focus is on this layer.
  using EditorCard::focusChanged;
  void focusChanged() override;
  // The morph bars follow the layer's morph weights and targets; tempo-synced knobs show their division's value
  // at the published tempo.
  void showDisplay(const DisplaySnapshot& shown, uint32_t parts) override;
  // The engine switch shows the layer's engine (dimmed while Instrument mode chooses it), and the grain-only
  // controls are inactive while the layer plays with the stretch engine.
  void showEngineState();

  int layer() const { return layer_; }
  PopupPlaces popupPlaces() const { return popupPlaces_; }
  // Whether the morph LFO runs in tempo divisions, as the card last showed it.
  bool morphLfoSynced() const { return morphLfoSynced_; }

  Panel& panel() { return *panel_; }
  Knob& knob(GrainKnob which) { return *knobs_[which]; }
  Knob& filterKnob(FilterKnob which) { return *filterKnobs_[which]; }
  Button& headsButton() { return *headsButton_; }
  SegmentedControl& engineSwitch() { return *engineSwitch_; }
  SectionHeader& morphLfoHeader() { return *morphLfoHeader_; }
  SegmentedControl& morphShapeSwitch() { return *morphShapeSwitch_; }
  Toggle& morphLfoSyncToggle() { return *morphLfoSyncToggle_; }
  MorphBarGraph& morphBarGraph() { return *morphBarGraph_; }
  Slider& morphLfoRateSlider() { return *morphLfoRateSlider_; }
  StaticLabel& morphLfoRateLabel() { return *morphLfoRateLabel_; }
  Button& morphTargetsButton() { return *morphTargetsButton_; }
  SectionHeader& filterHeader() { return *filterHeader_; }
  Dropdown& filterModel() { return *filterModel_; }

private:
  void layout(float s, float x, float y, float w, float h) override;
  void showOwnViews(int parameter) override;

  // Steps of the constructor, in the order it takes them.
  void buildGrainCloudKnobs(const FrameStrip& silverFrames);
  void buildEngineSwitch();
  void buildGrainMixKnobs();
  void buildMorphLfoRow();
  void buildLayerFilter();
  void installGrainSyncTwins();

  // The morph LFO row: the sync toggle's and the rate slider's edits, and bringing both in line with the
  // parameters.
  void morphLfoSyncToggled(bool on);
  void morphLfoRateEdited(float value);
  void showMorphLfoSync();
  void showMorphLfoRate();
  void showHeadsSummary();
  void showTempoSyncedKnobs(float tempo);
  void showMorphBars(const DisplaySnapshot& shown);

  int layer_;
  uint32_t colour_;
  bool morphLfoSynced_ = false;
  PopupPlaces popupPlaces_;

  Panel* panel_ = nullptr;
  std::array<Knob*, 8> knobs_{};
  std::array<Knob*, 3> filterKnobs_{};
  Button* headsButton_ = nullptr;
  SegmentedControl* engineSwitch_ = nullptr;
  SectionHeader* morphLfoHeader_ = nullptr;
  SegmentedControl* morphShapeSwitch_ = nullptr;
  Toggle* morphLfoSyncToggle_ = nullptr;
  MorphBarGraph* morphBarGraph_ = nullptr;
  Slider* morphLfoRateSlider_ = nullptr;
  StaticLabel* morphLfoRateLabel_ = nullptr;
  Button* morphTargetsButton_ = nullptr;
  SectionHeader* filterHeader_ = nullptr;
  Dropdown* filterModel_ = nullptr;
};
}  // namespace TessaloomUI
