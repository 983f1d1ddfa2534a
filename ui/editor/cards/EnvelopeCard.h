// The ENVELOPES card: the amplifier and filter envelopes with their previews, the filter envelope depth, and the
// MIDI row's note offset and glide.
#pragma once

#include "ui/editor/cards/EditorCard.h"

#include <array>

namespace TessaloomUI
{
class FilterEnvelopePreview;
class Knob;
class Panel;

class EnvelopeCard final : public EditorCard
{
public:
  explicit EnvelopeCard(const CardContext& context);

  Panel& panel() { return *panel_; }
  FilterEnvelopePreview& vcaPreview() { return *vcaPreview_; }
  FilterEnvelopePreview& filterPreview() { return *filterPreview_; }
  Knob& depthKnob() { return *depth_; }
  Knob& noteOffsetKnob() { return *noteOffset_; }
  Knob& glideKnob() { return *glide_; }

private:
  void layout(float s, float x, float y, float w, float h) override;
  // The previews follow the envelopes; the envelopes, depth and glide turn inactive while both layers stretch
  // outside Instrument mode.
  void showOwnViews(int parameter) override;
  void showPreviews();
  void showActive();
  // One row: the preview over the four sliders of the given parameters.
  void layoutRow(float s, float x, float width, float rowTop, float rowHeight, float previewHeight,
                 const std::array<int, 4>& parameters, visage::Frame* preview);

  Panel* panel_;
  FilterEnvelopePreview* vcaPreview_;
  FilterEnvelopePreview* filterPreview_;
  Knob* depth_;
  Knob* noteOffset_;
  Knob* glide_;
};
}  // namespace TessaloomUI
