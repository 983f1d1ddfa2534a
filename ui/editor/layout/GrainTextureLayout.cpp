// Layout of the GRAIN and TEXTURE pages: the two layer cards of each page, the OUTPUT column's place, and the
// popups anchored to the grain cards.
#include "ui/editor/TessaloomEditor.h"

#include "ui/editor/sections/CompressorSection.h"
#include "ui/editor/sections/LayerSection.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/ShapePreview.h"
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
}  // namespace

void TessaloomEditor::collapseTextureSection(int layer)
{
  const auto l = static_cast<std::size_t>(std::clamp(layer, 0, 1));
  LayerFrames& frames = layerFrames[l];
  TextureSectionFrames& t = textureFrames[l];
  collapse(frames.texturePanel);
  collapse(frames.shapePreview);
  for (visage::Frame* frame : std::initializer_list<visage::Frame*>{
         t.shapeHeader,       t.windowA,         t.shapeKnobs[0],       t.shapeKnobs[1],
         t.shapeKnobs[2],     t.morphBackground, t.morphToggle,         t.morphArrow,
         t.windowB,           t.morphAmount,     t.morphRate,           t.variationHeader,
         t.pitchProbability,  t.variationMode,   t.variationScale,      t.variationDirection,
         t.captions[0],       t.captions[1],     t.captions[2],         t.captions[3],
         t.rangeSwitch,       t.scanRate,        t.scanDepth,           t.groupLabels[0],
         t.groupLabels[1],    t.groupLabels[2],  t.dynamicsProbability, t.dynamicsRange,
         t.reverseProbability})
    collapse(frame);
}

void TessaloomEditor::layoutGrainTexturePage(float s, float pageTop, float pageWidth, float pageHeight, float g,
                                             float pageLeft)
{
  // Height 0 is the collapse pass, and every page but GRAIN and TEXTURE leaves these cards empty.
  if (pageHeight <= 0.0f || (pageIndex != kPageGrain && pageIndex != kPageTexture))
  {
    for (LayerSection* section : layerSections_)
      section->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
    for (int layer = 0; layer < 2; ++layer)
      collapseTextureSection(layer);
    return;
  }
  if (pageIndex == kPageGrain)
  {
    layoutGrainPage(s, pageTop, pageWidth, pageHeight, g, pageLeft);
    return;
  }

  for (LayerSection* section : layerSections_)
    section->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  collapse(filterPanel);
  collapseParamControls({kV1FilterEnvDepth, kV1FiltAtk, kV1FiltDec, kV1FiltSus, kV1FiltRel});
  collapseGlobalParamControls({kMacroKnob});
  collapseParamControls({kV1RootNote, kV2RootNote, kV1Glide});
  collapseParamControls({kV1Decay});

  const float cw = (pageWidth - 2.0f * g - g) / 2.0f;
  const float x0 = pageLeft;
  const float y0 = pageTop;
  layoutTextureSection(0, s, x0 + g, y0 + g, cw, pageHeight - 2.0f * g);
  layoutTextureSection(1, s, x0 + g + cw + g, y0 + g, cw, pageHeight - 2.0f * g);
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

  layerSections_[0]->layoutIn(s, x0, y0, lw, h);
  placeGrainCardPopups(0, s);
  layerSections_[1]->layoutIn(s, x0 + lw + g, y0, lw, h);
  placeGrainCardPopups(1, s);
  layoutOutputSection(s, x0 + l + g, y0, c - l - g, h);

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
      if (LayerSection* card = layerSections_[static_cast<std::size_t>(layer)])
      {
        const visage::Bounds b = card->morphTargetsButton().bounds();
        const visage::Bounds a = {card->x() + b.x, card->y() + b.y, b.width, b.height};
        const float right = x0 + l - pw;
        const float candidate = a.x + a.width - pw;
        x = right < candidate ? right : std::max(candidate, x0);
        y = std::min(height() - ph - g, a.y + a.height);
      }
      place(morphSettingsPopup, x, y, pw, ph);
    }
  }

  collapseParamControls({kV1FilterEnvDepth, kV1FiltAtk, kV1FiltDec, kV1FiltSus, kV1FiltRel});
  collapseParamControls({kV1RootNote, kV2RootNote, kV1Glide});
}

void TessaloomEditor::placeGrainCardPopups(int layer, float s)
{
  const LayerSection& card = *layerSections_[slot(layer)];
  if (card.height() < 1.0f)
    return;
  const LayerSection::PopupPlaces places = card.popupPlaces();
  const float ix = places.innerLeft, iw = places.innerWidth;
  if (headsPopup != nullptr && headsPopup->isVisible() &&
      std::clamp(static_cast<int>(headsPopup->layer), 0, 1) == layer)
  {
    const int heads = static_cast<int>(param(layer == 0 ? kV1HeadCount : kV2HeadCount));
    const float content = heads <= 1 ? 124.0f : (heads == 2 ? 246.0f : 368.0f);
    const float ph = content + (heads >= 2 ? 40.0f : 0.0f) + 76.0f + 10.0f + 12.0f;
    const float pw = std::min(270.0f * s, iw);
    place(headsPopup, ix + iw - pw, std::min(height() - ph - 8.0f, places.top + 36.0f * s), std::max(pw, 0.0f),
          std::max(ph, 0.0f));
  }
  if (pitchModePopup != nullptr && pitchModePopup->isVisible() &&
      std::clamp(static_cast<int>(pitchModePopup->layer), 0, 1) == layer)
    place(pitchModePopup, ix + iw - 224.0f * s, places.cloudBottom - 8.0f * s, 224.0f * s, 182.0f * s);
}

void TessaloomEditor::layoutTextureSection(int layer, float s, float x, float y, float w, float h)
{
  const auto index = static_cast<std::size_t>(std::clamp(layer, 0, 1));
  LayerFrames& frames = layerFrames[index];
  TextureSectionFrames& t = textureFrames[index];
  place(frames.texturePanel, x, y, w, h);
  if (h < 1.0f)
    return;

  const float m = 12.0f * s;
  const float ix = x + m;
  const float iw = w - 2.0f * m;
  // Never below 300 s: a short card keeps its band proportions and its lower bands run past its bottom.
  const float T = std::max(h - 48.0f * s, 300.0f * s);
  const float lines = 14.0f * s + 14.0f * s + 3.0f * s;
  const float k = std::clamp(std::min(0.31f * T - 43.0f * s, 0.2f * T - 8.0f * s) - lines, 34.0f * s, 56.0f * s);
  const float kw = std::min(0.16f * iw, 84.0f * s);

  // Shape band.
  const float yA = y + 42.0f * s;
  const float shapeW = 0.55f * iw;
  place(t.shapeHeader, ix, yA, std::max(iw, 0.0f), 16.0f * s);
  place(t.windowA, ix, yA + 16.0f * s + 6.0f * s, std::max(shapeW, 0.0f), 22.0f * s);
  place(frames.shapePreview, ix, yA + 50.0f * s, std::max(shapeW, 0.0f), std::max(0.27f * T - 50.0f * s, 0.0f));
  const float w3 = (iw - shapeW - 10.0f * s) / 3.0f;
  const float a = 0.27f * T - 22.0f * s;
  const float shapeCell = std::min(8.0f * s + k + 31.0f * s, a);
  for (std::size_t i = 0; i < t.shapeKnobs.size(); ++i)
    place(t.shapeKnobs[i], ix + shapeW + 10.0f * s + static_cast<float>(i) * w3,
          yA + 22.0f * s + (a - shapeCell) / 2.0f, w3, shapeCell);

  // Shape morph band.
  const float yB = yA + 0.27f * T + 7.0f * s;
  const float morphH = 0.2f * T;
  place(t.morphBackground, ix, yB, std::max(iw, 0.0f), std::max(morphH, 0.0f));
  const float yr = yB + 22.0f * s + (morphH - 26.0f * s - 22.0f * s) / 2.0f;
  // A widened On toggle moves the arrow and the second window along.
  const float onW = widthToFit(58.0f * s, t.morphToggle);
  const float widened = onW - 58.0f * s;
  place(t.morphToggle, ix + 10.0f * s, yr, onW, 22.0f * s);
  place(t.morphArrow, ix + 74.0f * s + widened, yr, 18.0f * s, 22.0f * s);
  place(t.windowB, ix + 98.0f * s + widened, yr, std::min(0.3f * iw, 130.0f * s), 22.0f * s);
  const float c2 = std::min(k + 31.0f * s, morphH - 8.0f * s);
  const float morphKnobY = yB + 4.0f * s + (morphH - 8.0f * s - c2) / 2.0f;
  place(t.morphAmount, ix + iw - 2.0f * kw - 10.0f * s, morphKnobY, kw, c2);
  place(t.morphRate, ix + iw - kw - 10.0f * s, morphKnobY, kw, c2);
  const float morphAlpha = shapeMorph[index] ? 1.0f : 0.55f;
  for (visage::Frame* frame :
       std::initializer_list<visage::Frame*>{t.morphArrow, t.windowB, t.morphAmount, t.morphRate})
    setOpacity(frame, morphAlpha);

  // Pitch variation band.
  const float yC = yB + morphH + 7.0f * s;
  place(t.variationHeader, ix, yC, std::max(iw, 0.0f), 16.0f * s);
  const float rt = yC + 20.0f * s;
  const float rh = 0.22f * T - 20.0f * s;
  const float c3 = std::min(k + 31.0f * s, rh);
  place(t.pitchProbability, ix, rt + (rh - c3) / 2.0f, kw, c3);
  const float ax = ix + kw + 8.0f * s;
  const float aw = ix + iw - ax - 3.0f * 6.0f * s;
  const float cy = rt + 14.0f * s + 4.0f * s + (rh - 14.0f * s - 4.0f * s - 22.0f * s) / 2.0f;
  const std::array<float, 4> shares = {0.25f, 0.27f, 0.24f, 0.24f};
  const std::array<visage::Frame*, 4> columns = {t.variationMode, t.variationScale, t.variationDirection,
                                                 t.rangeSwitch};
  float cx = ax;
  for (std::size_t i = 0; i < columns.size(); ++i)
  {
    const float colW = shares[i] * aw;
    place(columns[i], cx, cy, colW, 22.0f * s);
    place(t.captions[i], cx + 2.0f * s, cy - 14.0f * s - 3.0f * s, colW, 14.0f * s);
    cx += colW + 6.0f * s;
  }

  // Scan, dynamics and reverse: three equal groups drawn by the panel, which replace the builder's labels.
  const float yD = yC + 0.22f * T + 7.0f * s;
  const float bh = 0.31f * T - 21.0f * s;
  const float gw = (iw - 16.0f * s) / 3.0f;
  if (frames.texturePanel != nullptr)
  {
    const float gy = yD - y;
    frames.texturePanel->setGroups({{12.0f * s, gy, gw, bh, "SCAN"},
                                    {12.0f * s + gw + 8.0f * s, gy, gw, bh, "DYNAMICS"},
                                    {12.0f * s + 2.0f * (gw + 8.0f * s), gy, gw, bh, "REVERSE"}});
    frames.texturePanel->setDividers({{12.0f * s, 35.0f * s, iw, kRule}});
  }
  for (StaticLabel* label : t.groupLabels)
    collapse(label);
  const float kb = std::min(84.0f * s, gw / 2.0f);
  const float c4 = std::max(std::min(k + 31.0f * s, bh - 20.0f * s), 0.0f);
  const float ky = yD + 18.0f * s + (bh - 20.0f * s - c4) / 2.0f;
  place(t.scanRate, ix + 4.0f * s, ky, kb, c4);
  place(t.scanDepth, ix + 4.0f * s + kb, ky, kb, c4);
  place(t.dynamicsProbability, ix + gw + 8.0f * s + 4.0f * s, ky, kb, c4);
  place(t.dynamicsRange, ix + gw + 8.0f * s + 4.0f * s + kb, ky, kb, c4);
  place(t.reverseProbability, ix + 2.0f * (gw + 8.0f * s) + (gw - kb) / 2.0f, ky, kb, c4);
}
}  // namespace TessaloomUI
