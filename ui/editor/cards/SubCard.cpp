// The SUB card's controls and layout.
#include "ui/editor/cards/SubCard.h"

#include "params/EParams.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/editor/layout/Divider.h"
#include "ui/editor/layout/LayoutRules.h"
#include "ui/panels/Panel.h"

#include <algorithm>

namespace TessaloomUI
{
SubCard::SubCard(const CardContext& context) : EditorCard(context)
{
  panel_ = adopt(std::make_unique<Panel>("SUB"));
  panel_->setAccentColor(kColourMutedHeader);
  panel_->setRaised(true);

  // None of these follows the focused layer: the sub oscillator is one for the whole instrument.
  level_ = addKnob("Level", kV1SubLevel, ParamScope::kFixed, 0.0f, 1.0f);
  note_ = addKnob("Note", kV1SubNote, ParamScope::kFixed, 0.0f, 127.0f);
  // Whole notes.
  note_->step = 1.0f;
  wave_ = addSegmented(kV1SubWave, ParamScope::kFixed, {"Sine", "Tri", "Saw", "Sqr"});
  octave_ = addSegmented(kV1SubOct, ParamScope::kFixed, {"-2", "-1", "0"});
  level_->sectionStyle = true;
  note_->sectionStyle = true;
  for (SegmentedControl* control : {wave_, octave_})
  {
    control->bevelLook = true;
    control->accent = kColourAccent;
  }
}

void SubCard::layout(float s, float x, float y, float w, float h)
{
  placeAt(panel_, x, y, w, h);
  const float ix = x + 12.0f * s;
  const float iw = w - 24.0f * s;

  placeAt(octave_, ix, y + h - 34.0f * s, iw, 22.0f * s);
  placeAt(wave_, ix, y + h - 84.0f * s, iw, 22.0f * s);

  const float l = (h - 154.0f * s) / 2.0f;
  const float u = iw > 64.0f * s ? 64.0f * s : iw;
  const float k = l - 31.0f * s > u ? u : std::max(l - 31.0f * s, 36.0f * s);
  knobCellAt(level_, s, k, ix, y + 44.0f * s, iw, l);
  knobCellAt(note_, s, k, ix, y + 44.0f * s + l, iw, l);

  panel_->setRowLabels({{"Octave", h - 54.0f * s, 12.0f * s, iw}, {"Wave", h - 104.0f * s, 12.0f * s, iw}});
  panel_->setDividers({divider(12.0f * s, 35.0f * s, iw)});
}
}  // namespace TessaloomUI
