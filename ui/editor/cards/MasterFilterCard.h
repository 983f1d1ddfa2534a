// The FX page's master filter: the filter model menu and the cutoff, resonance and drive knobs.
#pragma once

#include "ui/editor/cards/EditorCard.h"

namespace TessaloomUI
{
class Dropdown;
class Knob;
class Panel;

class MasterFilterCard final : public EditorCard
{
public:
  explicit MasterFilterCard(const CardContext& context);

  Panel& panel() { return *panel_; }
  Dropdown& modelMenu() { return *model_; }
  Knob& cutoffKnob() { return *cutoff_; }

private:
  void layout(float s, float x, float y, float w, float h) override;

  Panel* panel_;
  Dropdown* model_;
  Knob* cutoff_;
  Knob* resonance_;
  Knob* drive_;
};
}  // namespace TessaloomUI
