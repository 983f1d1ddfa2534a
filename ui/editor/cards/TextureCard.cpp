// The texture card's controls, shape preview, shape morph switch, engine dimming and layout.
#include "ui/editor/cards/TextureCard.h"

#include "params/EParams.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/ShapePreview.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/EditorFrames.h"
#include "ui/editor/FrameSetters.h"
#include "ui/editor/cards/LayerSlots.h"
#include "ui/editor/layout/Divider.h"
#include "ui/editor/layout/LayoutRules.h"
#include "ui/panels/Panel.h"

#include <algorithm>
#include <initializer_list>

namespace TessaloomUI
{
namespace
{
const std::vector<std::string>& windowShapes()
{
  static const std::vector<std::string> items = {"Hanning", "Gaussian", "Trapezoid", "Triangle",
                                                 "Tukey",   "Pluck",    "PluckSoft", "ExpDecay"};
  return items;
}

std::unique_ptr<StaticLabel> makeGroupLabel(const std::string& caption)
{
  auto label = std::make_unique<StaticLabel>();
  label->text = caption;
  label->colour = 0xFF6B5E48;
  label->fontSize = 8.0f;
  return label;
}
}  // namespace

TextureCard::TextureCard(const CardContext& context, int layer)
  : EditorCard(context), layer_(static_cast<int>(slot(layer)))
{
  const uint32_t colour = kLayerColours[slot(layer_)];
  auto panel = std::make_unique<Panel>(layer_ == 0 ? "LAYER 1" : "LAYER 2", "TEXTURE");
  panel->setAccentColor(colour);
  panel->setRaised(true);
  panel->setSelectable(true);
  panel->setOnClick(
    [this]
    {
      if (this->context().cardChoseLayer)
        this->context().cardChoseLayer(layer_);
    });
  panel_ = adopt(std::move(panel));
  panel_->setSelected(context.focus.layer() == layer_);

  buildGrainShapeGroup(colour);
  buildShapeMorphGroup(colour);
  buildPitchVariationGroup(colour);
  buildScanDynamicsReverse(colour);

  for (Knob* knob : {shapeKnobs_[0], shapeKnobs_[1], shapeKnobs_[2], morphAmount_, morphRate_, pitchProbability_,
                     scanRate_, scanDepth_, dynamicsProbability_, dynamicsRange_, reverseProbability_})
  {
    knob->sectionStyle = true;
    grainOnlyKnobs_.push_back(knob);
  }
  grainOnlyFrames_ = {windowA_,        shapeHeader_,    variationHeader_, morphBackground_,    morphToggle_,
                      morphArrow_,     windowB_,        variationMode_,   variationDirection_, rangeSwitch_,
                      variationScale_, groupLabels_[0], groupLabels_[1],  groupLabels_[2],     preview_};
  showPreview();
}

// The grain window's shape: window A, the shape preview and the Tilt, Curve and Sides knobs.
void TextureCard::buildGrainShapeGroup(uint32_t colour)
{
  shapeHeader_ = adopt(makeCardHeader("Shape \xC2\xB7 per-grain envelope", false));
  windowA_ = addDropdown(kV1Window, ParamScope::kFixed, windowShapes(), layer_);
  windowA_->raisedLook = true;

  auto preview = std::make_unique<ShapePreview>();
  preview->colour = colour;
  preview_ = adopt(std::move(preview));

  shapeKnobs_ = {addKnob("Tilt", kV1Tilt, ParamScope::kFixed, 0.0f, 1.0f, colour, layer_),
                 addKnob("Curve", kV1Curve, ParamScope::kFixed, 0.0f, 1.0f, colour, layer_),
                 addKnob("Sides", kV1Sides, ParamScope::kFixed, 0.0f, 1.0f, colour, layer_)};
}

void TextureCard::buildShapeMorphGroup(uint32_t colour)
{
  morphBackground_ = adopt(std::make_unique<MorphSubPanelBg>());

  // The shape morph is the editor's own switch: it shows or hides the morph in the preview and sends nothing.
  auto morphToggle = std::make_unique<Toggle>();
  morphToggle->setLabel("On");
  morphToggle->lookVariant = Toggle::kIndicatorLight;
  morphToggle->onColour = colour;
  morphToggle->on = shapeMorph_;
  morphToggle->setOnToggle(
    [this](bool on)
    {
      shapeMorph_ = on;
      showPreview();
      // The layout dims the morph controls by the switch; a collapsed card stays collapsed.
      if (!bounds().isEmpty())
        layoutIn(laidOut_[0], laidOut_[1], laidOut_[2], laidOut_[3], laidOut_[4]);
    });
  morphToggle_ = adopt(std::move(morphToggle));

  auto arrow = std::make_unique<StaticLabel>();
  arrow->text = "\xE2\x86\x92";
  arrow->colour = 0xFF6B5E48;
  arrow->fontSize = 11.0f;
  morphArrow_ = adopt(std::move(arrow));

  windowB_ = addDropdown(kV1WindowB, ParamScope::kFixed, windowShapes(), layer_);
  windowB_->raisedLook = true;
  morphAmount_ = addKnob("Amount", kV1MorphAmount, ParamScope::kFixed, 0.0f, 1.0f, colour, layer_);
  morphAmount_->lightFace = true;
  morphRate_ = addKnob("Rate", kV1MorphRate, ParamScope::kFixed, 0.0f, 3.0f, colour, layer_);
}

// Per-grain pitch variation: probability, mode, scale, direction and the range switch, with their captions.
void TextureCard::buildPitchVariationGroup(uint32_t colour)
{
  variationHeader_ = adopt(makeCardHeader("Pitch variation \xC2\xB7 per-grain", false));
  pitchProbability_ = addKnob("Probability", kV1PitchRandom, ParamScope::kFixed, 0.0f, 100.0f, colour, layer_);
  variationMode_ =
    addDropdown(kV1VarMode, ParamScope::kFixed, {"Octaves", "Oct+5ths", "Scale", "Free", "Chromatic"}, layer_);
  variationScale_ = addDropdown(kV1VarScale, ParamScope::kFixed,
                                {"Major", "Minor", "Pent Maj", "Pent Min", "Dorian", "Mixolydian", "Harm Minor",
                                 "Phrygian", "Lydian", "Locrian", "Whole Tone", "Chromatic"},
                                layer_);
  variationDirection_ = addDropdown(kV1VarDir, ParamScope::kFixed, {"Both", "Up", "Down"}, layer_);
  for (Dropdown* dropdown : {variationMode_, variationScale_, variationDirection_})
    dropdown->raisedLook = true;

  static constexpr const char* kCaptions[4] = {"Mode", "Scale", "Direction", "Range"};
  for (std::size_t i = 0; i < captions_.size(); ++i)
  {
    auto caption = std::make_unique<StaticLabel>();
    caption->text = kCaptions[i];
    caption->colour = 0xFF30281F;
    caption->fontSize = 10.0f;
    caption->justification = 1;
    captions_[i] = adopt(std::move(caption));
  }

  rangeSwitch_ = addSegmented(kV1VarRange, ParamScope::kFixed, {"1", "2", "3"}, layer_);
  rangeSwitch_->bevelLook = true;
  rangeSwitch_->accent = colour;
}

void TextureCard::buildScanDynamicsReverse(uint32_t colour)
{
  scanRate_ = addKnob("Rate", kV1ScanRate, ParamScope::kFixed, 0.0f, 5.0f, colour, layer_);
  scanDepth_ = addKnob("Depth", kV1ScanDepth, ParamScope::kFixed, 0.0f, 0.5f, colour, layer_);
  groupLabels_ = {adopt(makeGroupLabel("SCAN")), adopt(makeGroupLabel("DYNAMICS")), adopt(makeGroupLabel("REVERSE"))};
  dynamicsProbability_ = addKnob("Probability", kV1DynProb, ParamScope::kFixed, 0.0f, 100.0f, colour, layer_);
  dynamicsRange_ = addKnob("Range", kV1DynRange, ParamScope::kFixed, 0.0f, 1.0f, colour, layer_);
  reverseProbability_ = addKnob("Probability", kV1ReverseProb, ParamScope::kFixed, 0.0f, 100.0f, colour, layer_);
}

void TextureCard::focusChanged()
{
  EditorCard::focusChanged();
  // setSelected redraws only on a change.
  panel_->setSelected(context().focus.layer() == layer_);
}

void TextureCard::showGrainEngine(bool active)
{
  for (Knob* knob : grainOnlyKnobs_)
    knob->setActive(active);
  for (visage::Frame* frame : grainOnlyFrames_)
    setOpacity(frame, active ? 1.0f : 0.4f);
}

void TextureCard::showOwnViews(int parameter)
{
  const int role = parameter - layer_ * kLayer2ParamOffset;
  if (parameter < 0 || role == kV1Window || role == kV1WindowB || role == kV1Tilt || role == kV1Curve ||
      role == kV1Sides || role == kV1MorphAmount || role == kV1MorphRate)
    showPreview();
}

void TextureCard::showPreview()
{
  const int p = layer_ * kLayer2ParamOffset;
  auto unit = [this, p](int parameter)
  { return std::clamp(static_cast<float>(paramValue(parameter + p)), 0.0f, 1.0f); };
  preview_->window = std::clamp(static_cast<int32_t>(paramValue(kV1Window + p)), 0, 7);
  preview_->windowB = std::clamp(static_cast<int32_t>(paramValue(kV1WindowB + p)), 0, 7);
  preview_->tilt = unit(kV1Tilt);
  preview_->curve = unit(kV1Curve);
  preview_->sides = unit(kV1Sides);
  preview_->morphAmount = unit(kV1MorphAmount);
  preview_->morphRate = std::max(static_cast<float>(paramValue(kV1MorphRate + p)), 0.0f);
  preview_->morphEnabled = shapeMorph_;
  preview_->redraw();
}

void TextureCard::layout(float s, float x, float y, float w, float h)
{
  laidOut_ = {s, x, y, w, h};
  placeAt(panel_, x, y, w, h);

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
  placeAt(shapeHeader_, ix, yA, std::max(iw, 0.0f), 16.0f * s);
  placeAt(windowA_, ix, yA + 16.0f * s + 6.0f * s, std::max(shapeW, 0.0f), 22.0f * s);
  placeAt(preview_, ix, yA + 50.0f * s, std::max(shapeW, 0.0f), std::max(0.27f * T - 50.0f * s, 0.0f));
  const float w3 = (iw - shapeW - 10.0f * s) / 3.0f;
  const float a = 0.27f * T - 22.0f * s;
  const float shapeCell = std::min(8.0f * s + k + 31.0f * s, a);
  for (std::size_t i = 0; i < shapeKnobs_.size(); ++i)
    placeAt(shapeKnobs_[i], ix + shapeW + 10.0f * s + static_cast<float>(i) * w3,
            yA + 22.0f * s + (a - shapeCell) / 2.0f, w3, shapeCell);

  // Shape morph band.
  const float yB = yA + 0.27f * T + 7.0f * s;
  const float morphH = 0.2f * T;
  placeAt(morphBackground_, ix, yB, std::max(iw, 0.0f), std::max(morphH, 0.0f));
  const float yr = yB + 22.0f * s + (morphH - 26.0f * s - 22.0f * s) / 2.0f;
  // A widened On toggle moves the arrow and the second window along.
  const float onW = widthToFit(textScale(), 58.0f * s, morphToggle_);
  const float widened = onW - 58.0f * s;
  placeAt(morphToggle_, ix + 10.0f * s, yr, onW, 22.0f * s);
  placeAt(morphArrow_, ix + 74.0f * s + widened, yr, 18.0f * s, 22.0f * s);
  placeAt(windowB_, ix + 98.0f * s + widened, yr, std::min(0.3f * iw, 130.0f * s), 22.0f * s);
  const float c2 = std::min(k + 31.0f * s, morphH - 8.0f * s);
  const float morphKnobY = yB + 4.0f * s + (morphH - 8.0f * s - c2) / 2.0f;
  placeAt(morphAmount_, ix + iw - 2.0f * kw - 10.0f * s, morphKnobY, kw, c2);
  placeAt(morphRate_, ix + iw - kw - 10.0f * s, morphKnobY, kw, c2);
  const float morphAlpha = shapeMorph_ ? 1.0f : 0.55f;
  for (visage::Frame* frame : std::initializer_list<visage::Frame*>{morphArrow_, windowB_, morphAmount_, morphRate_})
    setOpacity(frame, morphAlpha);

  // Pitch variation band.
  const float yC = yB + morphH + 7.0f * s;
  placeAt(variationHeader_, ix, yC, std::max(iw, 0.0f), 16.0f * s);
  const float rt = yC + 20.0f * s;
  const float rh = 0.22f * T - 20.0f * s;
  const float c3 = std::min(k + 31.0f * s, rh);
  placeAt(pitchProbability_, ix, rt + (rh - c3) / 2.0f, kw, c3);
  const float ax = ix + kw + 8.0f * s;
  const float aw = ix + iw - ax - 3.0f * 6.0f * s;
  const float cy = rt + 14.0f * s + 4.0f * s + (rh - 14.0f * s - 4.0f * s - 22.0f * s) / 2.0f;
  const std::array<float, 4> shares = {0.25f, 0.27f, 0.24f, 0.24f};
  const std::array<visage::Frame*, 4> columns = {variationMode_, variationScale_, variationDirection_, rangeSwitch_};
  float cx = ax;
  for (std::size_t i = 0; i < columns.size(); ++i)
  {
    const float colW = shares[i] * aw;
    placeAt(columns[i], cx, cy, colW, 22.0f * s);
    placeAt(captions_[i], cx + 2.0f * s, cy - 14.0f * s - 3.0f * s, colW, 14.0f * s);
    cx += colW + 6.0f * s;
  }

  // Scan, dynamics and reverse: three equal groups drawn by the panel, which replace the builder's labels.
  const float yD = yC + 0.22f * T + 7.0f * s;
  const float bh = 0.31f * T - 21.0f * s;
  const float gw = (iw - 16.0f * s) / 3.0f;
  const float gy = yD - y;
  panel_->setGroups({{12.0f * s, gy, gw, bh, "SCAN"},
                     {12.0f * s + gw + 8.0f * s, gy, gw, bh, "DYNAMICS"},
                     {12.0f * s + 2.0f * (gw + 8.0f * s), gy, gw, bh, "REVERSE"}});
  panel_->setDividers({divider(12.0f * s, 35.0f * s, iw)});
  for (StaticLabel* label : groupLabels_)
    collapse(label);
  const float kb = std::min(84.0f * s, gw / 2.0f);
  const float c4 = std::max(std::min(k + 31.0f * s, bh - 20.0f * s), 0.0f);
  const float ky = yD + 18.0f * s + (bh - 20.0f * s - c4) / 2.0f;
  placeAt(scanRate_, ix + 4.0f * s, ky, kb, c4);
  placeAt(scanDepth_, ix + 4.0f * s + kb, ky, kb, c4);
  placeAt(dynamicsProbability_, ix + gw + 8.0f * s + 4.0f * s, ky, kb, c4);
  placeAt(dynamicsRange_, ix + gw + 8.0f * s + 4.0f * s + kb, ky, kb, c4);
  placeAt(reverseProbability_, ix + 2.0f * (gw + 8.0f * s) + (gw - kb) / 2.0f, ky, kb, c4);
}
}  // namespace TessaloomUI
