// The TEXTURE page card of one layer: grain window shape and shape morph, per-grain pitch variation, and the
// scan, dynamics and reverse probabilities.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/ShapePreview.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/sections/LayerSlots.h"
#include "ui/panels/Panel.h"

#include <algorithm>

namespace TessaloomUI
{
namespace
{
// Builds one layer's card on the texture page. buildTextureSection creates the panel, lets three
// group builders fill that layer's TextureSectionFrames, adds the scan, dynamics and reverse
// knobs, and then enters the collected pointers in the page list and the grain-only lists. Those
// lists copy pointers, so each control must exist before they are gathered. Most controls are tied
// to parameters through the makeParam helpers; the range switch makes its own binding, and the
// shape morph switch works on editor state alone.
const std::vector<std::string>& windowShapes()
{
  // The list is built once and then shared by the window A and window B dropdowns of both layers.
  // Position is meaning here: Hanning is index 0 and ExpDecay is 7, so an entry inserted in the
  // middle would shift the ones after it.
  static const std::vector<std::string> items = {"Hanning", "Gaussian", "Trapezoid", "Triangle",
                                                 "Tukey",   "Pluck",    "PluckSoft", "ExpDecay"};
  return items;
}
}  // namespace

StaticLabel* TessaloomEditor::makeSectionLabel(const std::string& caption)
{
  auto label = std::make_unique<StaticLabel>();
  label->text = caption;
  label->colour = 0xFF6B5E48;
  label->fontSize = 8.0f;
  // Ownership moves here and leaves the local pointer empty, so the fields have to be set before
  // this step.
  return adopt(std::move(label));
}

// Section captions of the layer and texture cards: dark text, no letter spacing.
SectionHeader* TessaloomEditor::makeCardHeader(const std::string& caption, bool accentBar)
{
  auto header = std::make_unique<SectionHeader>();
  header->accentBarShown = accentBar;
  header->accentBarColour = 0xFF6B5E48;
  header->textColour = 0xFF30281F;
  header->fontSize = 11.0f;
  header->letterSpacing = 0.0f;
  header->setTitle(caption);
  return adopt(std::move(header));
}

void TessaloomEditor::buildTextureSection(int layer)
{
  // The clamped index is used for the arrays and also for the parameter offset, so the two cannot
  // point at different layers.
  const std::size_t l = static_cast<std::size_t>(std::clamp(layer, 0, 1));
  const int p = static_cast<int>(l) * kLayer2ParamOffset;
  const uint32_t colour = kLayerColours[l];
  LayerFrames& frames = layerFrames[l];
  TextureSectionFrames& texture = textureFrames[l];

  auto panel = std::make_unique<Panel>(l == 0 ? "LAYER 1" : "LAYER 2", "TEXTURE");
  panel->setAccentColor(colour);
  panel->setRaised(true);
  panel->setSelectable(true);
  panel->setOnClick([this, layer] { selectLayerFromSection(layer); });
  frames.texturePanel = adopt(std::move(panel));

  // These three calls fill the pointers that the knob and frame lists below read. If they came
  // after the lists, the lists would collect pointers not yet set.
  buildGrainShapeGroup(l);
  buildShapeMorphGroup(l);
  buildPitchVariationGroup(l);

  texture.scanRate = makeParamKnob("Rate", kV1ScanRate, p, 0.0f, 5.0f, colour);
  texture.scanDepth = makeParamKnob("Depth", kV1ScanDepth, p, 0.0f, 0.5f, colour);
  texture.groupLabels = {makeSectionLabel("SCAN"), makeSectionLabel("DYNAMICS"), makeSectionLabel("REVERSE")};
  texture.dynamicsProbability = makeParamKnob("Probability", kV1DynProb, p, 0.0f, 100.0f, colour);
  texture.dynamicsRange = makeParamKnob("Range", kV1DynRange, p, 0.0f, 1.0f, colour);
  texture.reverseProbability = makeParamKnob("Probability", kV1ReverseProb, p, 0.0f, 100.0f, colour);

  // All eleven knobs of the card get the section look and are also recorded as grain-only, so a
  // knob added to the card needs an entry here to be treated the same way.
  const std::initializer_list<Knob*> knobs = {
    texture.shapeKnobs[0],       texture.shapeKnobs[1],    texture.shapeKnobs[2],     texture.morphAmount,
    texture.morphRate,           texture.pitchProbability, texture.scanRate,          texture.scanDepth,
    texture.dynamicsProbability, texture.dynamicsRange,    texture.reverseProbability};
  for (Knob* knob : knobs)
  {
    knob->sectionStyle = true;
    frames.grainOnlyKnobs.push_back(knob);
  }

  std::vector<visage::Frame*>& page = pageFrames[kPageTexture];
  // Naming the list type lets the different frame pointers convert to visage::Frame* without
  // casts.
  for (visage::Frame* frame : std::initializer_list<visage::Frame*>{
         frames.texturePanel, texture.shapeHeader, frames.shapePreview, texture.morphBackground, texture.morphToggle,
         texture.morphArrow, texture.variationHeader, texture.captions[0], texture.captions[1], texture.captions[2],
         texture.captions[3], texture.groupLabels[0], texture.groupLabels[1], texture.groupLabels[2]})
    page.push_back(frame);
  // This list overlaps with the page list but is not the same: the panel and the four captions are
  // left out, while the dropdowns and the range switch are included.
  for (visage::Frame* frame : std::initializer_list<visage::Frame*>{
         texture.windowA, texture.shapeHeader, texture.variationHeader, texture.morphBackground, texture.morphToggle,
         texture.morphArrow, texture.windowB, texture.variationMode, texture.variationDirection, texture.rangeSwitch,
         texture.variationScale, texture.groupLabels[0], texture.groupLabels[1], texture.groupLabels[2],
         frames.shapePreview})
    frames.grainOnlyFrames.push_back(frame);
}

// The grain window's shape: window A, the shape preview and the Tilt, Curve and Sides knobs.
void TessaloomEditor::buildGrainShapeGroup(std::size_t l)
{
  const int p = static_cast<int>(l) * kLayer2ParamOffset;
  const uint32_t colour = kLayerColours[l];
  TextureSectionFrames& texture = textureFrames[l];
  // The escapes are the UTF-8 bytes of a middle dot. The space after them also ends the hex
  // escape, which would otherwise take in a following hex digit.
  texture.shapeHeader = makeCardHeader("Shape \xC2\xB7 per-grain envelope", false);
  texture.windowA = makeParamDropdown(kV1Window, p, windowShapes());
  texture.windowA->raisedLook = true;

  auto preview = std::make_unique<ShapePreview>();
  preview->colour = colour;
  // The preview is kept with the layer's general frames and not with the texture frames, which is
  // why buildTextureSection reads it from frames.
  layerFrames[l].shapePreview = adopt(std::move(preview));

  // A braced list is evaluated from left to right, so the knobs are created in this order and
  // indices 0, 1 and 2 are Tilt, Curve and Sides.
  texture.shapeKnobs = {makeParamKnob("Tilt", kV1Tilt, p, 0.0f, 1.0f, colour),
                        makeParamKnob("Curve", kV1Curve, p, 0.0f, 1.0f, colour),
                        makeParamKnob("Sides", kV1Sides, p, 0.0f, 1.0f, colour)};
}

void TessaloomEditor::buildShapeMorphGroup(std::size_t l)
{
  const int p = static_cast<int>(l) * kLayer2ParamOffset;
  const uint32_t colour = kLayerColours[l];
  TextureSectionFrames& texture = textureFrames[l];
  texture.morphBackground = adopt(std::make_unique<MorphSubPanelBg>());

  // The shape morph is the editor's own switch: it shows or hides the morph in the preview and sends nothing.
  auto morphToggle = std::make_unique<Toggle>();
  morphToggle->setLabel("On");
  morphToggle->lookVariant = Toggle::kIndicatorLight;
  morphToggle->onColour = colour;
  // The switch starts from the same flag that its callback writes, so building the card shows the
  // current choice.
  morphToggle->on = shapeMorph[l];
  morphToggle->setOnToggle(
    [this, l](bool on)
    {
      // The flag is stored before the sync and the new layout run, so both find the new state.
      shapeMorph[l] = on;
      syncLayerControls(static_cast<int>(l));
      resized();
    });
  texture.morphToggle = adopt(std::move(morphToggle));

  auto arrow = std::make_unique<StaticLabel>();
  // These are the UTF-8 bytes of a right arrow, placed as the sign between the two windows of the
  // morph.
  arrow->text = "\xE2\x86\x92";
  arrow->colour = 0xFF6B5E48;
  arrow->fontSize = 11.0f;
  texture.morphArrow = adopt(std::move(arrow));

  // Both windows use the same list, so an index names the same shape in each.
  texture.windowB = makeParamDropdown(kV1WindowB, p, windowShapes());
  texture.windowB->raisedLook = true;
  texture.morphAmount = makeParamKnob("Amount", kV1MorphAmount, p, 0.0f, 1.0f, colour);
  texture.morphAmount->lightFace = true;
  texture.morphRate = makeParamKnob("Rate", kV1MorphRate, p, 0.0f, 3.0f, colour);
}

// Per-grain pitch variation: probability, mode, scale, direction and the range switch, with their captions.
void TessaloomEditor::buildPitchVariationGroup(std::size_t l)
{
  const int p = static_cast<int>(l) * kLayer2ParamOffset;
  const uint32_t colour = kLayerColours[l];
  TextureSectionFrames& texture = textureFrames[l];
  texture.variationHeader = makeCardHeader("Pitch variation \xC2\xB7 per-grain", false);
  texture.pitchProbability = makeParamKnob("Probability", kV1PitchRandom, p, 0.0f, 100.0f, colour);
  texture.variationMode = makeParamDropdown(kV1VarMode, p, {"Octaves", "Oct+5ths", "Scale", "Free", "Chromatic"});
  texture.variationScale =
    makeParamDropdown(kV1VarScale, p,
                      {"Major", "Minor", "Pent Maj", "Pent Min", "Dorian", "Mixolydian", "Harm Minor", "Phrygian",
                       "Lydian", "Locrian", "Whole Tone", "Chromatic"});
  texture.variationDirection = makeParamDropdown(kV1VarDir, p, {"Both", "Up", "Down"});
  for (Dropdown* dropdown : {texture.variationMode, texture.variationScale, texture.variationDirection})
    dropdown->raisedLook = true;

  static constexpr const char* kCaptions[4] = {"Mode", "Scale", "Direction", "Range"};
  // The loop runs over the captions array but reads kCaptions, so the two must keep the same
  // length. The order is Mode, Scale, Direction, Range, and buildTextureSection adds these four by
  // fixed index.
  for (std::size_t i = 0; i < texture.captions.size(); ++i)
  {
    auto caption = std::make_unique<StaticLabel>();
    caption->text = kCaptions[i];
    caption->colour = 0xFF30281F;
    caption->fontSize = 10.0f;
    caption->justification = 1;
    texture.captions[i] = adopt(std::move(caption));
  }

  const int rangeParam = kV1VarRange + p;
  auto range = std::make_unique<SegmentedControl>();
  // The captions count from 1 but the parameter holds the index from 0: choosing "2" stores 1, and
  // a stored 2 selects "3".
  range->segments = {"1", "2", "3"};
  range->style = SegmentedControl::kPillTrack;
  range->bevelLook = true;
  range->accent = colour;
  range->selectedIndex = static_cast<int32_t>(param(rangeParam));
  range->setOnChange([this, rangeParam](int index) { setParameterFromUI(rangeParam, static_cast<double>(index)); });
  // This control is not made by a makeParam helper, so its binding is written by hand, with the
  // absolute index first and the layer-relative one second.
  ParamBinding rangeRecord{rangeParam, kV1VarRange, 0.0f, 1.0f};
  // The raw pointer must be taken before the move below, which leaves range empty. The object
  // keeps its address when ownership moves, so the pointer in the binding stays valid.
  rangeRecord.segmented = range.get();
  paramBindings.push_back(rangeRecord);
  texture.rangeSwitch = adopt(std::move(range));
}
}  // namespace TessaloomUI
