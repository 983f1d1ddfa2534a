// Layout of the GRAIN and TEXTURE pages: the two layer cards of the GRAIN page, the OUTPUT column's place, the
// popups anchored to the grain cards, and where the two TEXTURE cards go.
#include "ui/editor/TessaloomEditor.h"

#include "ui/editor/sections/CompressorSection.h"
#include "ui/editor/sections/MasterStripSection.h"
#include "ui/editor/sections/TextureSection.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MorphBarGraph.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/sections/LayerSlots.h"
#include "ui/panels/HeadsPopup.h"
#include "ui/panels/MorphSettingsPopup.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PitchModePopup.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Thickness of the panel rules.
constexpr float kRule = 0.65f;

// The grain card's measures, which the steps of layoutLayerSection share.
struct GrainCard
{
  float s;  // the layout scale
  float y;  // the card's top
  float m;  // the inner margin
  float ix, iw;  // the inner left edge and width
  float ky;  // the top of the cloud knob row
  float r1, r2, r3;  // the heights of the cloud knob row, the modulation group and the filter row
  float split;  // where the modulation group's variation column starts, from the inner left edge
};

GrainCard measureGrainCard(float s, float x, float y, float w, float h)
{
  GrainCard c{};
  c.s = s;
  c.y = y;
  c.m = 12.0f * s;
  c.ix = x + c.m;
  c.iw = w - 2.0f * c.m - 5.0f;
  // Below this the rows keep their proportions and run past the card's bottom rather than shrink further.
  const float T = std::max(h - 52.0f * s, 210.0f);
  c.r1 = 0.32f * T;
  c.r2 = 0.44f * T;
  c.r3 = T - c.r1 - c.r2;
  c.ky = y + 38.0f * s;
  c.split = 0.68f * c.iw;
  return c;
}

// What the card draws itself: the modulation group, its variation caption and the rules between the rows.
void decorateGrainCard(Panel* panel, const GrainCard& c, float filterRuleX)
{
  if (panel == nullptr)
    return;
  const float s = c.s, iw = c.iw, split = c.split, r1 = c.r1, r2 = c.r2, r3 = c.r3;
  panel->setGroups({{12.0f * s, r1 + 38.0f * s, iw, r2 - 6.0f * s, "MODULATION"}});
  panel->setRowLabels({{"VARIATION", r1 + 38.0f * s + 7.0f * s, split + 12.0f * s + 8.0f * s, iw - split - 12.0f * s}});
  panel->setMutedRowLabels(true);
  panel->setDividers({{12.0f * s, 35.0f * s, iw, kRule},
                      {split + 14.0f * s, r1 + 46.0f * s, kRule, r2 - 48.0f * s},
                      {20.0f * s, r1 + r2 - s, iw - 16.0f * s, kRule},
                      {filterRuleX, r1 + r2 + 61.0f * s, kRule, r3 - 25.0f * s}});
}
}  // namespace

// Steps of a layer's GRAIN card layout; a member of the editor so that it reaches the editor's frames.
struct TessaloomEditor::GrainCardSteps
{
  // The heads button at the top right, widened leftwards where its caption would run into its dots, and the engine
  // switch left of it.
  static void placeEngineRow(const TessaloomEditor& e, TessaloomEditor::LayerFrames& frames, const GrainCard& c)
  {
    const float s = c.s;
    const float hw = e.widthToFit(104.0f * s, Button::widthForHeadCount(e.textScale()));
    const float headsX = c.ix + c.iw - hw - c.m;
    place(frames.headsButton, headsX, c.y + c.m, hw, 20.0f * s);
    const float ew = std::max(104.0f * s, 2.0f * e.widthForText(0.0f, {"GRAIN", "STRETCH"}, 9.0f, false, 2.0f));
    place(frames.engineSwitch, headsX - ew - 8.0f * s, c.y + c.m, ew, 20.0f * s);
  }

  static void styleGrainKnobs(TessaloomEditor::GrainSectionFrames& grain)
  {
    for (Knob* knob : grain.knobs)
      if (knob != nullptr)
      {
        knob->sectionStyle = true;
        knob->ringRadiusFactor = 0.41f;
      }
    for (Knob* knob : grain.filterKnobs)
      if (knob != nullptr)
      {
        knob->sectionStyle = true;
        knob->ringRadiusFactor = 0.41f;
      }
  }

  // Size, Density, Pitch and Speed in four equal cells.
  static void placeCloudKnobs(TessaloomEditor::GrainSectionFrames& grain, const GrainCard& c)
  {
    const float kw = 0.25f * c.iw;
    for (std::size_t i = 0; i < 4; ++i)
      place(grain.knobs[i], c.ix + static_cast<float>(i) * kw, c.ky, std::max(kw, 0.0f),
            std::max(c.r1 - 8.0f * c.s, 0.0f));
  }

  // The morph knob, its bar graph and Edit button, and the variation column's Jitter and Spread knobs.
  static void placeModulationGroup(const TessaloomEditor& e, TessaloomEditor::GrainSectionFrames& grain,
                                   const GrainCard& c)
  {
    const float s = c.s, ix = c.ix, iw = c.iw, split = c.split;
    const float y2 = std::trunc(c.ky + c.r1 + 22.0f * s);
    const float mh = c.r2 - 59.0f * s;
    const float kx = 0.26f * split;
    place(grain.knobs[4], ix, y2, std::max(kx, 0.0f), std::max(mh, 0.0f));
    const float barX = ix + kx + 3.0f * s;
    const float bw = split - kx - 10.0f * s;
    place(grain.morphBarGraph, barX, y2, std::max(bw, 0.0f), std::max(mh - 18.0f * s, 0.0f));
    const float tw = e.widthForText(42.0f * s, {"Edit \xE2\x80\xBA"}, 9.0f, true, 2.0f);
    place(grain.morphTargetsButton, barX + bw - 46.0f * s - (tw - 42.0f * s),
          std::trunc(c.ky + c.r1 + 22.0f * s + 4.0f * s), tw, 18.0f * s);
    const float jw = iw - split - 8.0f * s;
    for (std::size_t j = 0; j < 2; ++j)
      place(grain.knobs[5 + j], ix + split + 6.0f * s + static_cast<float>(j) * jw / 2.0f, y2,
            std::max(jw / 2.0f, 0.0f), std::max(mh, 0.0f));
  }

  // The morph LFO row along the bottom of the modulation group: header, shape switch, FREE/SYNC, rate.
  static void placeMorphLfoRow(const TessaloomEditor& e, TessaloomEditor::LayerFrames& frames,
                               TessaloomEditor::GrainSectionFrames& grain, const GrainCard& c)
  {
    const float s = c.s, ix = c.ix, iw = c.iw;
    const float y3 = c.ky + c.r1 + c.r2 - 31.0f * s;
    const float rowH = 21.0f * s;
    place(grain.morphLfoHeader, ix + 8.0f * s, y3, 77.0f * s, rowH);
    place(grain.morphShapeSwitch, ix + 8.0f * s + 77.0f * s, y3, 0.26f * iw, rowH);
    const float xs = ix + 77.0f * s + 0.26f * iw + 15.0f * s;
    const float sw = e.widthToFit(66.0f * s, frames.morphLfoSyncToggle);
    place(frames.morphLfoSyncToggle, xs, y3, sw, rowH);
    place(grain.morphLfoRateLabel, xs + sw, y3, 45.0f * s, rowH);
    const float sliderX = xs + sw + 45.0f * s + 3.0f * s;
    place(frames.morphLfoRateSlider, sliderX, y3, std::max(ix + iw - sliderX - 9.0f * s, 0.0f), rowH);
  }

  // The filter row: header, model menu, and the Cutoff, Resonance, Drive and Level knobs. Returns where the rule
  // before the Level knob goes, in card coordinates.
  static float placeFilterRow(const TessaloomEditor& e, TessaloomEditor::GrainSectionFrames& grain, const GrainCard& c)
  {
    const float s = c.s, ix = c.ix, iw = c.iw;
    const float p = c.ky + c.r1 + c.r2;
    place(grain.filterHeader, ix, std::trunc(p + s), std::max(0.44f * iw, 0.0f), 18.0f * s);
    // The filter model's column widens, narrowing the knob cells, where its menu's items would not fit.
    const float fw = e.widthToFit(
      0.25f * iw, grain.filterModel != nullptr ? grain.filterModel->widthForItems(e.textScale()) + 10.0f * s : 0.0f);
    place(grain.filterModel, ix + 5.0f * s, std::trunc(p + 36.0f * s), std::max(fw - 10.0f * s, 0.0f), 27.0f * s);
    const float v = (iw - fw) * 0.25f;
    const std::array<Knob*, 4> outputKnobs = {grain.filterKnobs[0], grain.filterKnobs[1], grain.filterKnobs[2],
                                              grain.knobs[7]};
    for (std::size_t k = 0; k < outputKnobs.size(); ++k)
      place(outputKnobs[k], ix + fw + static_cast<float>(k) * v, std::trunc(p + 20.0f * s), std::max(v, 0.0f),
            std::max(c.r3 - 20.0f * s, 0.0f));
    return fw + 12.0f * s + 3.0f * v;
  }

  // The heads and pitch-mode popups, while open for this layer, inside its card.
  static void placeGrainCardPopups(TessaloomEditor& e, int layer, int heads, const GrainCard& c)
  {
    const float s = c.s, ix = c.ix, iw = c.iw;
    if (e.headsPopup != nullptr && e.headsPopup->isVisible() &&
        std::clamp(static_cast<int>(e.headsPopup->layer), 0, 1) == layer)
    {
      const float content = heads <= 1 ? 124.0f : (heads == 2 ? 246.0f : 368.0f);
      const float ph = content + (heads >= 2 ? 40.0f : 0.0f) + 76.0f + 10.0f + 12.0f;
      const float pw = std::min(270.0f * s, iw);
      place(e.headsPopup, ix + iw - pw, std::min(e.height() - ph - 8.0f, c.y + 36.0f * s), std::max(pw, 0.0f),
            std::max(ph, 0.0f));
    }
    if (e.pitchModePopup != nullptr && e.pitchModePopup->isVisible() &&
        std::clamp(static_cast<int>(e.pitchModePopup->layer), 0, 1) == layer)
      place(e.pitchModePopup, ix + iw - 224.0f * s, c.ky + c.r1 - 8.0f * s, 224.0f * s, 182.0f * s);
  }
};

void TessaloomEditor::collapseLayerSection(int layer)
{
  const auto l = static_cast<std::size_t>(std::clamp(layer, 0, 1));
  LayerFrames& frames = layerFrames[l];
  GrainSectionFrames& grain = grainFrames[l];
  collapse(frames.grainPanel);
  for (Knob* knob : grain.knobs)
    collapse(knob);
  for (Knob* knob : grain.filterKnobs)
    collapse(knob);
  for (visage::Frame* frame : std::initializer_list<visage::Frame*>{
         frames.headsButton, frames.engineSwitch, grain.morphLfoHeader, grain.morphShapeSwitch,
         frames.morphLfoSyncToggle, grain.morphBarGraph, frames.morphLfoRateSlider, grain.morphLfoRateLabel,
         grain.morphTargetsButton, grain.filterHeader, grain.filterModel})
    collapse(frame);
}

void TessaloomEditor::layoutGrainTexturePage(float s, float pageTop, float pageWidth, float pageHeight, float g,
                                             float pageLeft)
{
  // Height 0 is the collapse pass, and every page but GRAIN and TEXTURE leaves these cards empty.
  if (pageHeight <= 0.0f || (pageIndex != kPageGrain && pageIndex != kPageTexture))
  {
    for (int layer = 0; layer < 2; ++layer)
      collapseLayerSection(layer);
    for (TextureSection* texture : textureSections_)
      texture->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  if (pageIndex == kPageGrain)
  {
    layoutGrainPage(s, pageTop, pageWidth, pageHeight, g, pageLeft);
    return;
  }

  for (int layer = 0; layer < 2; ++layer)
    collapseLayerSection(layer);
  collapse(filterPanel);
  collapseGlobalParamControls({kMacroKnob});
  collapseParamControls({kV1Decay});

  const float cw = (pageWidth - 2.0f * g - g) / 2.0f;
  const float x0 = pageLeft;
  const float y0 = pageTop;
  textureSections_[0]->layoutIn(s, x0 + g, y0 + g, cw, pageHeight - 2.0f * g);
  textureSections_[1]->layoutIn(s, x0 + g + cw + g, y0 + g, cw, pageHeight - 2.0f * g);
}

void TessaloomEditor::layoutGrainPage(float s, float pageTop, float pageWidth, float pageHeight, float g,
                                      float pageLeft)
{
  const float x0 = pageLeft + g;
  const float y0 = pageTop + g;
  const float c = pageWidth - 2.0f * g;
  const float h = pageHeight - 2.0f * g;
  const float l = c - 0.14f * c - g;
  const float lw = (l - g) / 2.0f;

  layoutLayerSection(0, s, x0, y0, lw, h);
  layoutLayerSection(1, s, x0 + lw + g, y0, lw, h);
  masterStripSection_->layoutIn(s, x0 + l + g, y0, c - l - g, h);

  collapse(filterPanel);
  compressorSection_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  for (int global : {static_cast<int>(kMacroKnob), static_cast<int>(kMorphLfoRate)})
    if (ParamBinding* binding = findBinding(global))
      collapse(binding->knob);

  if (morphSettingsPopup != nullptr)
  {
    if (!morphSettingsPopup->isVisible())
      collapse(morphSettingsPopup);
    else
    {
      const auto* popup = dynamic_cast<const MorphSettingsPopup*>(morphSettingsPopup);
      const int layer = std::clamp(popup != nullptr ? static_cast<int>(popup->layer) : 0, 0, 1);
      const float pw = 220.0f * s;
      const float ph = 260.0f * s;
      float x = x0;
      float y = y0;
      // Under its layer's "Edit" button, kept inside the two layer cards and above the editor's bottom edge.
      if (const Button* anchor = grainFrames[static_cast<std::size_t>(layer)].morphTargetsButton)
      {
        const visage::Bounds a = anchor->bounds();
        const float right = x0 + l - pw;
        const float candidate = a.x + a.width - pw;
        x = right < candidate ? right : std::max(candidate, x0);
        y = std::min(height() - ph - g, a.y + a.height);
      }
      place(morphSettingsPopup, x, y, pw, ph);
    }
  }
}

void TessaloomEditor::layoutLayerSection(int layer, float s, float x, float y, float w, float h)
{
  const auto index = static_cast<std::size_t>(std::clamp(layer, 0, 1));
  LayerFrames& frames = layerFrames[index];
  GrainSectionFrames& grain = grainFrames[index];
  place(frames.grainPanel, x, y, w, h);
  if (h < 1.0f)
    return;

  const GrainCard card = measureGrainCard(s, x, y, w, h);
  const int heads = static_cast<int>(param(index == 0 ? kV1HeadCount : kV2HeadCount));
  GrainCardSteps::placeEngineRow(*this, frames, card);
  setHeadsSummary(frames.headsButton, heads, kLayerColours[index]);
  GrainCardSteps::styleGrainKnobs(grain);
  GrainCardSteps::placeCloudKnobs(grain, card);
  GrainCardSteps::placeModulationGroup(*this, grain, card);
  GrainCardSteps::placeMorphLfoRow(*this, frames, grain, card);
  const float filterRuleX = GrainCardSteps::placeFilterRow(*this, grain, card);
  decorateGrainCard(frames.grainPanel, card, filterRuleX);
  GrainCardSteps::placeGrainCardPopups(*this, layer, heads, card);
}
}  // namespace TessaloomUI
