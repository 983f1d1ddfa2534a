// The master filter card's controls and layout.
#include "ui/editor/cards/MasterFilterCard.h"

#include "params/EParams.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/editor/cards/FxLook.h"
#include "ui/editor/layout/Divider.h"
#include "ui/panels/Panel.h"

#include <algorithm>

namespace TessaloomUI
{
MasterFilterCard::MasterFilterCard(const CardContext& context) : EditorCard(context)
{
  panel_ = styleFxPanel(adopt(std::make_unique<Panel>("MASTER FILTER")), kColourMutedHeader);
  model_ = addDropdown(kMasterFilterModel, ParamScope::kFixed,
                       {"Stilson", "Microtracker", "Krajeski", "Legacy", "Oberheim", "Improved", "RK Simulation",
                        "Hyperion", "Daisy Ladder", "Cytomic SVF"});
  cutoff_ = addKnob("Cutoff", kMasterFilterCutoff, ParamScope::kFixed, 20.0f, 20000.0f);
  cutoff_->logScale = true;
  resonance_ = addKnob("Resonance", kMasterFilterResonance, ParamScope::kFixed, 0.0f, 1.0f);
  drive_ = addKnob("Drive", kMasterFilterDrive, ParamScope::kFixed, 0.0f, 1.0f);
  forEachAttachment(applySectionLook);
}

void MasterFilterCard::layout(float s, float x, float y, float w, float h)
{
  placeAt(panel_, x, y, w, h);
  const float ix = x + 14.0f * s;
  const float iw = w - 28.0f * s;
  panel_->setDividers({divider(14.0f * s, 35.0f * s, iw)});
  placeAt(model_, ix, y + 46.0f * s, std::max(iw, 0.0f), 24.0f * s);

  // The cutoff knob takes the upper band, as large as 120 s but never wider than 0.8 of the inner width, nor
  // smaller than 48 s; resonance and drive share the row below.
  const float a = h - 94.0f * s;
  const float band = 0.58f * a;
  const float hc = std::min(120.0f * s, 0.8f * iw);
  const float kc = band - 31.0f * s > hc ? hc : std::max(band - 31.0f * s, 48.0f * s);
  knobCellAt(cutoff_, s, kc, ix, y + 80.0f * s, iw, band);
  const float k = std::clamp(a - band - 31.0f * s, 36.0f * s, 60.0f * s);
  knobCellAt(resonance_, s, k, ix, y + 80.0f * s + band, iw / 2.0f, a - band);
  knobCellAt(drive_, s, k, ix + iw / 2.0f, y + 80.0f * s + band, iw / 2.0f, a - band);
}
}  // namespace TessaloomUI
