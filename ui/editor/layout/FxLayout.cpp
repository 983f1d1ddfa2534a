// The FX page (signal-flow strip over master filter, compressor, delay and reverb), the SYNTH and FX page split,
// and the pass that collapses the frames of both pages.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/EchoPreview.h"
#include "ui/controls/GRMeter.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/SpacePreview.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/layout/Divider.h"
#include "ui/editor/sections/CompressorSection.h"
#include "ui/editor/sections/EnvelopeSection.h"
#include "ui/editor/sections/InteractionSection.h"
#include "ui/editor/sections/MasterStripSection.h"
#include "ui/editor/sections/SpectralSection.h"
#include "ui/editor/sections/SubSection.h"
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
  // the envelope section places them) holds a six-character time such as "10.0ms".
  static float envelopeWidthForTimes(const TessaloomEditor& e, float s)
  {
    return 24.0f * s + 4.0f * e.widthForText(0.0f, {"10.0ms"}, 9.0f, true, 1.0f) / 0.8f;
  }

  // Both spectral strips (with their popovers) and the interaction section (with its popover).
  static void collapseSpectralAndInteraction(TessaloomEditor& e, float s)
  {
    for (SpectralSection* strip : e.spectralSections_)
      if (strip != nullptr)
      {
        strip->layoutIn(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        strip->collapseMore();
      }
    e.interactionSection_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
    collapse(&e.interactionSection_->advancedPopover());
  }
};

void TessaloomEditor::layoutSynthFxPage(float s, float pageTop, float pageWidth, float pageHeight, float g,
                                        float pageLeft)
{
  if (pageIndex != kPageSynth && pageIndex != kPageFx)
    return;
  const float x0 = pageLeft, y0 = pageTop, pw = pageWidth, ph = pageHeight;

  // What belongs to neither column set goes first, so nothing collapsed here undoes a placement below.
  collapse(filterPanel);
  masterStripSection_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  layoutGrainTexturePage(s, 0.0f, pw, 0.0f, g, 0.0f);

  if (pageIndex == kPageSynth)
  {
    for (int rel = kV1FilterDrive; rel <= kV1FiltRel; ++rel)
      for (const ParamBinding& b : paramBindings)
        if (b.rel == rel)
        {
          collapse(b.knob);
          break;
        }
    collapse(delayPanel);
    collapse(masterFilterPanel);
    compressorSection_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
    layoutReverbSection(s, 0.0f, 0.0f, 0.0f, 0.0f);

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
    const float w1 = widthToFit(0.15f * c, interactionSection_->panel().widthForTitle(textScale()));
    const float w4 = widthToFit(0.22f * c, FxLayoutSteps::envelopeWidthForTimes(*this, s));
    const float w0 = 0.26f * c - (w1 - 0.15f * c + w4 - 0.22f * c) / 2.0f, w2 = w0, w3 = 0.11f * c;
    spectralSections_[0]->layoutIn(s, next(w0), y, w0, h);
    interactionSection_->layoutIn(s, next(w1), y, w1, h);
    spectralSections_[1]->layoutIn(s, next(w2), y, w2, h);
    subSection_->layoutIn(s, next(w3), y, w3, h);
    envelopeSection_->layoutIn(s, next(w4), y, w4, h);
    return;
  }

  subSection_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  envelopeSection_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  FxLayoutSteps::collapseSpectralAndInteraction(*this, s);

  const float t = pw - 5.0f * g;
  const float x = x0 + g;
  place(flowStrip, x, y0 + g / 2.0f, std::max(pw - 2.0f * g, 0.0f), std::max(22.0f * s, 0.0f));
  if (flowStrip != nullptr)
  {
    flowStrip->items = {{"Master Filter", 14.0f * s},
                        {"Compressor", 0.18f * t + g + 14.0f * s},
                        {"Delay", 0.22f * t + 0.18f * t + 2.0f * g + 14.0f * s},
                        {"Reverb", 0.22f * t + 0.18f * t + 0.3f * t + 3.0f * g + 14.0f * s}};
    flowStrip->redraw();
  }
  const float y = y0 + g + 22.0f * s;
  const float h = ph - 2.0f * g - 22.0f * s;
  const float w0 = 0.18f * t, w1 = 0.22f * t, w2 = 0.30f * t, w3 = 0.30f * t;
  layoutMasterFilterSection(s, x, y, w0, h);
  compressorSection_->layoutIn(s, x + w0 + g, y, w1, h);
  layoutDelaySection(s, x + w0 + g + w1 + g, y, w2, h);
  layoutReverbSection(s, x + w0 + g + w1 + g + w2 + g, y, w3, h);
}

void TessaloomEditor::layoutAltFxPage(float s, float pageTop, float pageWidth, float, float g, float pageLeft)
{
  // Every frame of the SYNTH and FX pages leaves the layout with empty bounds; the current page places its own
  // afterwards. Controls are collapsed as well as panels, so none is reachable off its page.
  collapse(flowStrip);
  subSection_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  collapse(delayPanel);
  collapse(echoPreview);
  layoutReverbSection(s, 0.0f, 0.0f, 0.0f, 0.0f);
  masterStripSection_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  envelopeSection_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  collapse(masterFilterPanel);
  compressorSection_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  collapse(filterPanel);
  for (int rel = kV1FilterDrive; rel <= kV1FiltRel; ++rel)
    for (const ParamBinding& b : paramBindings)
      if (b.rel == rel)
      {
        collapse(b.knob);
        break;
      }
  collapseGlobalParamControls({kMasterFilterModel, kMasterFilterCutoff, kMasterFilterResonance,
                               kMasterFilterDrive, kDelayTimeL,         kDelayTimeR,
                               kDelayLinkLR,       kDelayFeedback,      kDelayModMode,
                               kDelayMode,         kDelayTone,          kDelaySat,
                               kDelaySync,         kDelayClockDiv,      kDelayInfiniteLoop,
                               kDelayMix,          kReverbSize,         kReverbDamping,
                               kReverbWidth,       kReverbShimmer,      kReverbTone,
                               kReverbMix});

  FxLayoutSteps::collapseSpectralAndInteraction(*this, s);
  layoutGrainTexturePage(s, pageTop, pageWidth, 0.0f, g, pageLeft);
}

void TessaloomEditor::layoutMasterFilterSection(float s, float x, float y, float w, float h)
{
  place(masterFilterPanel, x, y, std::max(w, 0.0f), std::max(h, 0.0f));
  if (h < 1.0f)
    return;
  const float ix = x + 14.0f * s;
  const float iw = w - 28.0f * s;
  if (masterFilterPanel != nullptr)
    masterFilterPanel->setDividers({divider(14.0f * s, 35.0f * s, iw)});
  if (const ParamBinding* model = findGlobalBinding(kMasterFilterModel))
    place(firstControl(*model), ix, y + 46.0f * s, std::max(iw, 0.0f), 24.0f * s);

  const float a = h - 94.0f * s;
  const float band = 0.58f * a;
  const float hc = std::min(120.0f * s, 0.8f * iw);
  const float kc = band - 31.0f * s > hc ? hc : std::max(band - 31.0f * s, 48.0f * s);
  if (const ParamBinding* cutoff = findGlobalBinding(kMasterFilterCutoff))
    layoutKnobCell(firstControl(*cutoff), s, kc, ix, y + 80.0f * s, iw, band);
  layoutParamRow({kMasterFilterResonance, kMasterFilterDrive}, s,
                 std::clamp(a - band - 31.0f * s, 36.0f * s, 60.0f * s), ix, y + 80.0f * s + band, iw, a - band);
}

void TessaloomEditor::layoutDelaySection(float s, float x, float y, float w, float h)
{
  place(delayPanel, x, y, std::max(w, 0.0f), std::max(h, 0.0f));
  // Neither the echo preview nor the division menu has a place on this page.
  collapse(echoPreview);
  if (const ParamBinding* division = findGlobalBinding(kDelayClockDiv))
    collapse(firstControl(*division));
  if (h < 1.0f)
    return;
  const float ix = x + 14.0f * s;
  const float iw = w - 28.0f * s;
  auto control = [this](int parameter) -> visage::Frame*
  {
    const ParamBinding* b = findGlobalBinding(parameter);
    return b != nullptr ? firstControl(*b) : nullptr;
  };

  place(control(kDelayModMode), ix, y + 44.0f * s, std::min(0.38f * iw, 128.0f * s), 22.0f * s);
  place(control(kDelaySync), ix + iw - 92.0f * s, y + 44.0f * s, 92.0f * s, 22.0f * s);
  const ParamBinding* link = findGlobalBinding(kDelayLinkLR);
  const float linkW = widthToFit(70.0f * s, link != nullptr ? link->toggle : nullptr);
  place(control(kDelayLinkLR), ix + iw - 92.0f * s - 8.0f * s - linkW, y + 44.0f * s, linkW, 22.0f * s);

  const float rh = (h - 152.0f * s) / 2.0f;
  const float k = std::clamp(rh - 31.0f * s, 36.0f * s, 64.0f * s);
  const float r1 = y + 74.0f * s;
  layoutParamRow({kDelayTimeL, kDelayTimeR, kDelayFeedback}, s, k, ix, r1, iw, rh);

  const float lw = widthForText(72.0f * s, {"Loop"}, 10.0f, false, 30.0f);
  place(control(kDelayMode), ix, r1 + rh + 28.0f * s, std::max(iw - lw - 10.0f * s, 0.0f), 22.0f * s);
  place(control(kDelayInfiniteLoop), ix + iw - lw, r1 + rh + 28.0f * s, lw, 22.0f * s);
  layoutParamRow({kDelayTone, kDelaySat, kDelayMix}, s, k, ix, r1 + rh + 64.0f * s, iw, rh);

  if (delayPanel != nullptr)
  {
    delayPanel->setRowLabels({{"ROUTING", 80.0f * s + rh, 14.0f * s, iw}});
    delayPanel->setDividers({divider(14.0f * s, 35.0f * s, iw)});
  }
}

void TessaloomEditor::layoutReverbSection(float s, float x, float y, float w, float h)
{
  place(reverbPanel, x, y, w, std::max(h, 0.0f));
  collapse(spacePreview);
  auto control = [this](int parameter) -> visage::Frame*
  {
    const ParamBinding* b = findGlobalBinding(parameter);
    return b != nullptr ? firstControl(*b) : nullptr;
  };
  if (h < 1.0f)
  {
    collapse(control(kReverbMode));
    collapse(control(kReverbFreeze));
    return;
  }
  const float ix = x + 14.0f * s;
  const float iw = w - 28.0f * s;
  if (reverbPanel != nullptr)
  {
    reverbPanel->setRowLabels({{"ALGORITHM", 44.0f * s, 14.0f * s, iw}});
    reverbPanel->setDividers({divider(14.0f * s, 35.0f * s, iw)});
  }
  place(control(kReverbMode), ix, y + 66.0f * s, iw, 24.0f * s);

  const float rh = (h - 146.0f * s) / 2.0f;
  const float k = std::clamp(rh - 31.0f * s, 36.0f * s, 64.0f * s);
  const float r1 = y + 98.0f * s;
  layoutParamRow({kReverbSize, kReverbDamping, kReverbWidth}, s, k, ix, r1, iw, rh);
  layoutParamRow({kReverbShimmer, kReverbTone, kReverbMix}, s, k, ix, r1 + rh, iw, rh);

  const float fw = std::min(120.0f * s, iw);
  place(control(kReverbFreeze), ix + (iw - fw) / 2.0f, y + h - 40.0f * s, fw, 26.0f * s);
}
}  // namespace TessaloomUI
