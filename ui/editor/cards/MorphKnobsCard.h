// The global Morph and LFO Speed knobs. They edit one parameter each for both layers (the plug-in applies it to the
// selected layer), yet remember the value the user last set while each layer was selected and show it again when
// that layer is selected. No page gives them room: each layer's GRAIN card shows that layer's own Morph knob and
// morph LFO rate, so the GRAIN page lays this card out empty and the other pages hide it. The knobs still follow
// what the host or a controller sets, and keep their memory per layer.
#pragma once

#include "ui/editor/cards/EditorCard.h"

#include <array>

namespace TessaloomUI
{
class Knob;
struct FrameStrip;

class MorphKnobsCard final : public EditorCard
{
public:
  MorphKnobsCard(const CardContext& context, const FrameStrip& silverFrames);

  // The layer was selected: each knob shows what the user last set on it for that layer; nothing is sent.
  void recall(int layer);

  Knob& morphKnob() { return *morph_; }
  Knob& lfoSpeedKnob() { return *lfoSpeed_; }

private:
  void layout(float s, float x, float y, float w, float h) override;

  Knob* morph_;
  Knob* lfoSpeed_;
  std::array<float, 2> morphMemory_{};
  std::array<float, 2> lfoSpeedMemory_{};
};
}  // namespace TessaloomUI
