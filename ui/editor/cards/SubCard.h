// The SUB card: the sub oscillator's level, note, wave and octave.
#pragma once

#include "ui/editor/cards/EditorCard.h"

namespace TessaloomUI
{
class Knob;
class Panel;
class SegmentedControl;

class SubCard final : public EditorCard
{
public:
  explicit SubCard(const CardContext& context);

  Panel& panel() { return *panel_; }
  Knob& levelKnob() { return *level_; }
  Knob& noteKnob() { return *note_; }
  SegmentedControl& waveControl() { return *wave_; }
  SegmentedControl& octaveControl() { return *octave_; }

private:
  void layout(float s, float x, float y, float w, float h) override;

  Panel* panel_;
  Knob* level_;
  Knob* note_;
  SegmentedControl* wave_;
  SegmentedControl* octave_;
};
}  // namespace TessaloomUI
