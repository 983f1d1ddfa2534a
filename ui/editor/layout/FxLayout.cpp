// The FX page (signal-flow strip over master filter, compressor, delay and reverb), the SYNTH and FX page split,
// and the pass that collapses the frames of both pages.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/GRMeter.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/cards/CompressorCard.h"
#include "ui/editor/cards/DelayCard.h"
#include "ui/editor/cards/EnvelopeCard.h"
#include "ui/editor/cards/InteractionCard.h"
#include "ui/editor/cards/MasterFilterCard.h"
#include "ui/editor/cards/MasterStripCard.h"
#include "ui/editor/cards/ReverbCard.h"
#include "ui/editor/cards/SpectralCard.h"
#include "ui/editor/cards/SubCard.h"
#include "ui/panels/Panel.h"
#include "ui/panels/Popovers.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
// Steps of the FX and synth layouts; a member of the editor so that it reaches the editor's frames.
struct TessaloomEditor::FxLayoutSteps
{
  // The envelope column's width at which each of its time sliders (0.8 of a quarter of the inner width, as
  // the envelope card places them) holds a six-character time such as "10.0ms".
  static float envelopeWidthForTimes(const TessaloomEditor& e, float s)
  {
    return 24.0f * s + 4.0f * e.widthForText(0.0f, {"10.0ms"}, 9.0f, true, 1.0f) / 0.8f;
  }

  // Both spectral strips (with their popovers) and the interaction card (with its popover).
  static void collapseSpectralAndInteraction(TessaloomEditor& e, float s)
  {
    for (SpectralCard* strip : e.spectralCards_)
      if (strip != nullptr)
      {
        strip->layoutIn(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        strip->collapseMore();
      }
    e.interactionCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
    collapse(&e.interactionCard_->advancedPopover());
  }
};

void TessaloomEditor::layoutSynthFxPage(float s, float pageTop, float pageWidth, float pageHeight, float g,
                                        float pageLeft)
{
  if (pageIndex_ != kPageSynth && pageIndex_ != kPageFx)
    return;
  const float x0 = pageLeft, y0 = pageTop, pw = pageWidth, ph = pageHeight;

  // What belongs to neither column set goes first, so nothing collapsed here undoes a placement below.
  collapse(filterPanel_);
  masterStripCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  layoutGrainTexturePage(s, 0.0f, pw, 0.0f, g, 0.0f);

  if (pageIndex_ == kPageSynth)
  {
    delayCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
    masterFilterCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
    compressorCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
    reverbCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);

    const float c = pw - 6.0f * g;
    const float y = y0 + g;
    const float h = ph - 2.0f * g;
    float x = x0 + g;
    auto next = [&x, g](float w)
    {
      const float at = x;
      x += w + g;
      return at;
    };
    // Below the default size the interaction column keeps the width of its title row and the envelope column
    // the width of its times; the two spectral columns give up what they take.
    const float w1 = widthToFit(0.15f * c, interactionCard_->panel().widthForTitle(textScale()));
    const float w4 = widthToFit(0.22f * c, FxLayoutSteps::envelopeWidthForTimes(*this, s));
    const float w0 = 0.26f * c - (w1 - 0.15f * c + w4 - 0.22f * c) / 2.0f, w2 = w0, w3 = 0.11f * c;
    spectralCards_[0]->layoutIn(s, next(w0), y, w0, h);
    interactionCard_->layoutIn(s, next(w1), y, w1, h);
    spectralCards_[1]->layoutIn(s, next(w2), y, w2, h);
    subCard_->layoutIn(s, next(w3), y, w3, h);
    envelopeCard_->layoutIn(s, next(w4), y, w4, h);
    return;
  }

  subCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  envelopeCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  FxLayoutSteps::collapseSpectralAndInteraction(*this, s);

  const float t = pw - 5.0f * g;
  const float x = x0 + g;
  place(flowStrip_, x, y0 + g / 2.0f, std::max(pw - 2.0f * g, 0.0f), std::max(22.0f * s, 0.0f));
  if (flowStrip_ != nullptr)
  {
    flowStrip_->items = {{"Master Filter", 14.0f * s},
                         {"Compressor", 0.18f * t + g + 14.0f * s},
                         {"Delay", 0.22f * t + 0.18f * t + 2.0f * g + 14.0f * s},
                         {"Reverb", 0.22f * t + 0.18f * t + 0.3f * t + 3.0f * g + 14.0f * s}};
    flowStrip_->redraw();
  }
  const float y = y0 + g + 22.0f * s;
  const float h = ph - 2.0f * g - 22.0f * s;
  const float w0 = 0.18f * t, w1 = 0.22f * t, w2 = 0.30f * t, w3 = 0.30f * t;
  masterFilterCard_->layoutIn(s, x, y, w0, h);
  compressorCard_->layoutIn(s, x + w0 + g, y, w1, h);
  delayCard_->layoutIn(s, x + w0 + g + w1 + g, y, w2, h);
  reverbCard_->layoutIn(s, x + w0 + g + w1 + g + w2 + g, y, w3, h);
}

void TessaloomEditor::layoutAltFxPage(float s, float pageTop, float pageWidth, float, float g, float pageLeft)
{
  // Every frame of the SYNTH and FX pages leaves the layout with empty bounds; the current page places its own
  // afterwards. Controls are collapsed as well as panels, so none is reachable off its page.
  collapse(flowStrip_);
  subCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  delayCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  reverbCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  masterStripCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  envelopeCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  masterFilterCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  compressorCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  collapse(filterPanel_);

  FxLayoutSteps::collapseSpectralAndInteraction(*this, s);
  layoutGrainTexturePage(s, pageTop, pageWidth, 0.0f, g, pageLeft);
}

}  // namespace TessaloomUI
