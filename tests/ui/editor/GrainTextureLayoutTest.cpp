// The GRAIN and TEXTURE page layouts: golden rectangles at the default and the minimum size, the collapse pass,
// the page switch, the popups anchored to the grain cards and the shape-morph dimming.
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/EditorFixture.h"
#include "tests/ui/editor/PopupOpeners.h"

#include "params/EParams.h"
#include "platform/visage/FrameRenderer.h"
#include "platform/visage/Image.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MorphBarGraph.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/ShapePreview.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/EditorFrames.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/TextureCard.h"
#include "ui/panels/HeadsPopup.h"
#include "ui/panels/MorphSettingsPopup.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PitchModePopup.h"

#include <cmath>
#include <map>
#include <string>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::LayerCard;
using TessaloomUI::TessaloomEditor;
using TessaloomUI::TextureCard;

// Whole-pixel rectangle compared field by field with no tolerance, so a golden row fails if any
// edge or size is off by one pixel. The coordinates have already been truncated by the time a
// value gets here.
struct Rect
{
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};
// GoogleTest picks this up by argument-dependent lookup, so it must stay in the same namespace as
// Rect. Without it a failed comparison would print raw bytes instead of the four numbers.
std::ostream& operator<<(std::ostream& os, const Rect& r)
{
  return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}
// In the editor's coordinates, wherever in its tree the frame lies.
Rect rectOf(const visage::Frame* f)
{
  // Climbs the parent chain to the topmost frame, which serves as the origin. f must not be null;
  // a frame without a parent is its own root.
  const visage::Frame* root = f;
  while (root->parent() != nullptr)
    root = root->parent();
  const visage::Bounds b = boundsIn(*root, *f);
  // The casts truncate toward zero, and position and size are cut separately. Neighbouring cells
  // can therefore show a one-pixel gap in the tables: l0.pitch ends at 282 + 120 = 402, while
  // l0.speed starts at 403.
  return {static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.width), static_cast<int>(b.height)};
}

// One expected rectangle. The name is also a lookup key: expectGolden reads the layer digit at
// index 1 and the frame part from index 3 on, so the layer number has to stay a single digit.
struct Golden
{
  const char* name;  // "l<layer>.<frame>"
  Rect rect;
};

// Worked out from the layout rules in double precision, each value truncated toward zero.
const std::vector<Golden> kGrain1280 = {
  {"l0.panel", {30, 255, 510, 482}},        {"l0.heads", {407, 267, 104, 20}},
  {"l0.engine", {294, 267, 104, 20}},       {"l0.size", {42, 293, 120, 129}},
  {"l0.density", {162, 293, 120, 129}},     {"l0.pitch", {282, 293, 120, 129}},
  {"l0.speed", {403, 293, 120, 129}},       {"l0.morph", {42, 453, 85, 130}},
  {"l0.bars", {130, 453, 232, 112}},        {"l0.edit", {316, 457, 42, 18}},
  {"l0.jitter", {375, 453, 73, 130}},       {"l0.spread", {448, 453, 73, 130}},
  {"l0.lfoHeader", {50, 589, 77, 21}},      {"l0.shape", {127, 589, 125, 21}},
  {"l0.sync", {259, 589, 66, 21}},          {"l0.rateLabel", {325, 589, 45, 21}},
  {"l0.rate", {373, 589, 140, 21}},         {"l0.filterHeader", {42, 621, 211, 18}},
  {"l0.filterModel", {47, 656, 110, 27}},   {"l0.cutoff", {162, 640, 90, 83}},
  {"l0.resonance", {252, 640, 90, 83}},     {"l0.drive", {342, 640, 90, 83}},
  {"l0.level", {433, 640, 90, 83}},         {"l1.panel", {554, 255, 510, 482}},
  {"l1.heads", {931, 267, 104, 20}},        {"l1.engine", {819, 267, 104, 20}},
  {"l1.size", {566, 293, 120, 129}},        {"l1.density", {687, 293, 120, 129}},
  {"l1.pitch", {807, 293, 120, 129}},       {"l1.speed", {927, 293, 120, 129}},
  {"l1.morph", {566, 453, 85, 130}},        {"l1.bars", {654, 453, 232, 112}},
  {"l1.edit", {840, 457, 42, 18}},          {"l1.jitter", {900, 453, 73, 130}},
  {"l1.spread", {973, 453, 73, 130}},       {"l1.lfoHeader", {574, 589, 77, 21}},
  {"l1.shape", {651, 589, 125, 21}},        {"l1.sync", {784, 589, 66, 21}},
  {"l1.rateLabel", {850, 589, 45, 21}},     {"l1.rate", {898, 589, 140, 21}},
  {"l1.filterHeader", {566, 621, 211, 18}}, {"l1.filterModel", {571, 656, 110, 27}},
  {"l1.cutoff", {687, 640, 90, 83}},        {"l1.resonance", {777, 640, 90, 83}},
  {"l1.drive", {867, 640, 90, 83}},         {"l1.level", {957, 640, 90, 83}},
};
// Not a scaled copy of the 1280 table. The cards get narrower (510 to 264) but taller (482 to
// 514), so header rows shrink from 18 to 9 pixels while the size, density, pitch and speed knobs
// grow from 129 to 151 in height.
const std::vector<Golden> kGrain680 = {
  {"l0.panel", {23, 137, 264, 514}},       {"l0.heads", {202, 144, 67, 10}},
  {"l0.engine", {132, 144, 66, 10}},       {"l0.size", {30, 158, 61, 151}},
  {"l0.density", {91, 158, 61, 151}},      {"l0.pitch", {153, 158, 61, 151}},
  {"l0.speed", {215, 158, 61, 151}},       {"l0.morph", {30, 325, 43, 182}},
  {"l0.bars", {75, 325, 118, 172}},        {"l0.edit", {163, 327, 28, 9}},
  {"l0.jitter", {200, 325, 37, 182}},      {"l0.spread", {238, 325, 37, 182}},
  {"l0.lfoHeader", {34, 511, 41, 11}},     {"l0.shape", {75, 511, 64, 11}},
  {"l0.sync", {143, 511, 46, 11}},         {"l0.rateLabel", {189, 511, 24, 11}},
  {"l0.rate", {215, 511, 56, 11}},         {"l0.filterHeader", {30, 528, 108, 9}},
  {"l0.filterModel", {32, 547, 68, 14}},   {"l0.cutoff", {103, 538, 43, 105}},
  {"l0.resonance", {146, 538, 43, 105}},   {"l0.drive", {190, 538, 43, 105}},
  {"l0.level", {233, 538, 43, 105}},       {"l1.panel", {295, 137, 264, 514}},
  {"l1.heads", {474, 144, 67, 10}},        {"l1.engine", {404, 144, 66, 10}},
  {"l1.size", {302, 158, 61, 151}},        {"l1.density", {363, 158, 61, 151}},
  {"l1.pitch", {425, 158, 61, 151}},       {"l1.speed", {487, 158, 61, 151}},
  {"l1.morph", {302, 325, 43, 182}},       {"l1.bars", {347, 325, 118, 172}},
  {"l1.edit", {435, 327, 28, 9}},          {"l1.jitter", {473, 325, 37, 182}},
  {"l1.spread", {510, 325, 37, 182}},      {"l1.lfoHeader", {306, 511, 41, 11}},
  {"l1.shape", {348, 511, 64, 11}},        {"l1.sync", {415, 511, 46, 11}},
  {"l1.rateLabel", {461, 511, 24, 11}},    {"l1.rate", {487, 511, 56, 11}},
  {"l1.filterHeader", {302, 528, 108, 9}}, {"l1.filterModel", {304, 547, 68, 14}},
  {"l1.cutoff", {375, 538, 43, 105}},      {"l1.resonance", {418, 538, 43, 105}},
  {"l1.drive", {462, 538, 43, 105}},       {"l1.level", {505, 538, 43, 105}},
};
// Layer 1 repeats layer 0 shifted right by 617 pixels, except that direction and its caption come
// out 616 apart (1006 - 390) because each x is truncated by itself. Don't derive one half from the
// other by adding a constant. The cards share the grain cards' y and height but are 602 wide
// instead of 510.
const std::vector<Golden> kTexture1280 = {
  {"l0.panel", {30, 255, 602, 482}},
  {"l0.shapeHeader", {42, 297, 578, 16}},
  {"l0.windowA", {42, 319, 318, 22}},
  {"l0.preview", {42, 347, 318, 67}},
  {"l0.tilt", {370, 324, 83, 86}},
  {"l0.curve", {453, 324, 83, 86}},
  {"l0.sides", {537, 324, 83, 86}},
  {"l0.morphBg", {42, 422, 578, 86}},
  {"l0.morphOn", {52, 463, 58, 22}},
  {"l0.arrow", {116, 463, 18, 22}},
  {"l0.windowB", {140, 463, 130, 22}},
  {"l0.amount", {442, 426, 84, 78}},
  {"l0.morphRate", {526, 426, 84, 78}},
  {"l0.variationHeader", {42, 515, 578, 16}},
  {"l0.probability", {42, 535, 84, 75}},
  {"l0.mode", {134, 571, 117, 22}},
  {"l0.modeCaption", {136, 554, 117, 14}},
  {"l0.scale", {257, 571, 126, 22}},
  {"l0.scaleCaption", {259, 554, 126, 14}},
  {"l0.direction", {390, 571, 112, 22}},
  {"l0.directionCaption", {392, 554, 112, 14}},
  {"l0.range", {508, 571, 112, 22}},
  {"l0.rangeCaption", {510, 554, 112, 14}},
  {"l0.scanRate", {46, 643, 84, 78}},
  {"l0.scanDepth", {130, 643, 84, 78}},
  {"l0.dynProb", {241, 643, 84, 78}},
  {"l0.dynRange", {325, 643, 84, 78}},
  {"l0.revProb", {485, 643, 84, 78}},
  {"l1.panel", {647, 255, 602, 482}},
  {"l1.shapeHeader", {659, 297, 578, 16}},
  {"l1.windowA", {659, 319, 318, 22}},
  {"l1.preview", {659, 347, 318, 67}},
  {"l1.tilt", {987, 324, 83, 86}},
  {"l1.curve", {1070, 324, 83, 86}},
  {"l1.sides", {1154, 324, 83, 86}},
  {"l1.morphBg", {659, 422, 578, 86}},
  {"l1.morphOn", {669, 463, 58, 22}},
  {"l1.arrow", {733, 463, 18, 22}},
  {"l1.windowB", {757, 463, 130, 22}},
  {"l1.amount", {1059, 426, 84, 78}},
  {"l1.morphRate", {1143, 426, 84, 78}},
  {"l1.variationHeader", {659, 515, 578, 16}},
  {"l1.probability", {659, 535, 84, 75}},
  {"l1.mode", {751, 571, 117, 22}},
  {"l1.modeCaption", {753, 554, 117, 14}},
  {"l1.scale", {874, 571, 126, 22}},
  {"l1.scaleCaption", {876, 554, 126, 14}},
  {"l1.direction", {1006, 571, 112, 22}},
  {"l1.directionCaption", {1008, 554, 112, 14}},
  {"l1.range", {1125, 571, 112, 22}},
  {"l1.rangeCaption", {1127, 554, 112, 14}},
  {"l1.scanRate", {663, 643, 84, 78}},
  {"l1.scanDepth", {747, 643, 84, 78}},
  {"l1.dynProb", {858, 643, 84, 78}},
  {"l1.dynRange", {942, 643, 84, 78}},
  {"l1.revProb", {1102, 643, 84, 78}},
};
// The layers lie 320 pixels apart here, or 321 where truncation falls the other way, as for
// morphRate (599 - 278). The preview grows to 104 in height while the knobs beside it drop to 43 x
// 51.
const std::vector<Golden> kTexture680 = {
  {"l0.panel", {23, 137, 312, 514}},
  {"l0.shapeHeader", {30, 160, 299, 8}},
  {"l0.windowA", {30, 172, 164, 11}},
  {"l0.preview", {30, 187, 164, 104}},
  {"l0.tilt", {200, 206, 43, 51}},
  {"l0.curve", {243, 206, 43, 51}},
  {"l0.sides", {286, 206, 43, 51}},
  {"l0.morphBg", {30, 296, 299, 97}},
  {"l0.morphOn", {35, 343, 33, 11}},
  {"l0.arrow", {71, 343, 9, 11}},
  {"l0.windowB", {84, 343, 70, 11}},
  {"l0.amount", {233, 321, 45, 46}},
  {"l0.morphRate", {278, 321, 45, 46}},
  {"l0.variationHeader", {30, 397, 299, 8}},
  {"l0.probability", {30, 433, 45, 46}},
  {"l0.mode", {79, 455, 60, 11}},
  {"l0.modeCaption", {80, 446, 60, 7}},
  {"l0.scale", {143, 455, 64, 11}},
  {"l0.scaleCaption", {144, 446, 64, 7}},
  {"l0.direction", {211, 455, 57, 11}},
  {"l0.directionCaption", {212, 446, 57, 7}},
  {"l0.range", {272, 455, 57, 11}},
  {"l0.rangeCaption", {273, 446, 57, 7}},
  {"l0.scanRate", {32, 559, 45, 46}},
  {"l0.scanDepth", {77, 559, 45, 46}},
  {"l0.dynProb", {133, 559, 45, 46}},
  {"l0.dynRange", {178, 559, 45, 46}},
  {"l0.revProb", {258, 559, 45, 46}},
  {"l1.panel", {343, 137, 312, 514}},
  {"l1.shapeHeader", {350, 160, 299, 8}},
  {"l1.windowA", {350, 172, 164, 11}},
  {"l1.preview", {350, 187, 164, 104}},
  {"l1.tilt", {520, 206, 43, 51}},
  {"l1.curve", {563, 206, 43, 51}},
  {"l1.sides", {606, 206, 43, 51}},
  {"l1.morphBg", {350, 296, 299, 97}},
  {"l1.morphOn", {355, 343, 33, 11}},
  {"l1.arrow", {391, 343, 9, 11}},
  {"l1.windowB", {404, 343, 70, 11}},
  {"l1.amount", {553, 321, 45, 46}},
  {"l1.morphRate", {599, 321, 45, 46}},
  {"l1.variationHeader", {350, 397, 299, 8}},
  {"l1.probability", {350, 433, 45, 46}},
  {"l1.mode", {399, 455, 60, 11}},
  {"l1.modeCaption", {401, 446, 60, 7}},
  {"l1.scale", {463, 455, 64, 11}},
  {"l1.scaleCaption", {464, 446, 64, 7}},
  {"l1.direction", {531, 455, 57, 11}},
  {"l1.directionCaption", {532, 446, 57, 7}},
  {"l1.range", {592, 455, 57, 11}},
  {"l1.rangeCaption", {593, 446, 57, 7}},
  {"l1.scanRate", {352, 559, 45, 46}},
  {"l1.scanDepth", {397, 559, 45, 46}},
  {"l1.dynProb", {453, 559, 45, 46}},
  {"l1.dynRange", {499, 559, 45, 46}},
  {"l1.revProb", {578, 559, 45, 46}},
};

// Every frame the golden tables name, by the table's name.
std::map<std::string, visage::Frame*> framesByName(TessaloomEditor& e)
{
  // The pointers refer to frames in the editor's cards and own nothing, so the map must not
  // outlive the editor. Panels are left out because both pages have one per layer and "l0.panel"
  // would be ambiguous; the callers fetch them by page.
  std::map<std::string, visage::Frame*> m;
  for (int l = 0; l < 2; ++l)
  {
    // Always three characters for layers 0 and 1, which is what the substr(3) calls elsewhere rely
    // on.
    const std::string p = "l" + std::to_string(l) + ".";
    LayerCard& grain = layerCardOf<LayerCard>(e, l);
    TextureCard& t = layerCardOf<TextureCard>(e, l);
    // Added to a first-layer parameter id to get the second layer's: 0 for layer 0,
    // kLayer2ParamOffset for layer 1. This lets one list of kV1 ids serve both layers.
    const int lp = l * kLayer2ParamOffset;
    // The position in this array is cast to LayerCard::GrainKnob below, so the order must follow
    // that enum. A swapped pair would attach a golden name to the wrong knob.
    const char* knobNames[] = {"size", "density", "pitch", "speed", "morph", "jitter", "spread", "level"};
    for (int i = 0; i < 8; ++i)
      m[p + knobNames[i]] = &grain.knob(static_cast<LayerCard::GrainKnob>(i));
    m[p + "cutoff"] = &grain.filterKnob(LayerCard::kCutoff);
    m[p + "resonance"] = &grain.filterKnob(LayerCard::kResonance);
    m[p + "drive"] = &grain.filterKnob(LayerCard::kDrive);
    m[p + "heads"] = &grain.headsButton();
    m[p + "engine"] = &grain.engineSwitch();
    m[p + "bars"] = &grain.morphBarGraph();
    m[p + "edit"] = &grain.morphTargetsButton();
    m[p + "lfoHeader"] = &grain.morphLfoHeader();
    m[p + "shape"] = &grain.morphShapeSwitch();
    m[p + "sync"] = &grain.morphLfoSyncToggle();
    m[p + "rateLabel"] = &grain.morphLfoRateLabel();
    m[p + "rate"] = &grain.morphLfoRateSlider();
    m[p + "filterHeader"] = &grain.filterHeader();
    m[p + "filterModel"] = &grain.filterModel();
    m[p + "shapeHeader"] = &t.shapeHeader();
    m[p + "preview"] = &t.preview();
    m[p + "morphBg"] = &t.morphBackground();
    m[p + "morphOn"] = &t.morphToggle();
    m[p + "arrow"] = &t.morphArrow();
    m[p + "variationHeader"] = &t.variationHeader();
    // Listed in the order of TextureCard's caption index, 0 to 3; the loop below pairs them by
    // position.
    const char* captions[] = {"modeCaption", "scaleCaption", "directionCaption", "rangeCaption"};
    for (int i = 0; i < 4; ++i)
      m[p + captions[i]] = &t.caption(i);
    // These texture controls are found by the parameter they edit rather than through an accessor
    // on the card. The ids are those of the first layer, and lp moves them to the layer being
    // collected.
    const std::pair<const char*, int> controls[] = {{"windowA", kV1Window},      {"tilt", kV1Tilt},
                                                    {"curve", kV1Curve},         {"sides", kV1Sides},
                                                    {"windowB", kV1WindowB},     {"amount", kV1MorphAmount},
                                                    {"morphRate", kV1MorphRate}, {"probability", kV1PitchRandom},
                                                    {"mode", kV1VarMode},        {"scale", kV1VarScale},
                                                    {"direction", kV1VarDir},    {"range", kV1VarRange},
                                                    {"scanRate", kV1ScanRate},   {"scanDepth", kV1ScanDepth},
                                                    {"dynProb", kV1DynProb},     {"dynRange", kV1DynRange},
                                                    {"revProb", kV1ReverseProb}};
    // The result is stored unchecked; expectGolden asserts that a frame is not null before it
    // measures it.
    for (const auto& [name, parameter] : controls)
      m[p + name] = cardControlOf(e, parameter + lp);
  }
  return m;
}

// The frames of one page's cards; the panels are told apart by page.
std::vector<visage::Frame*> cardFrames(TessaloomEditor& e, int page)
{
  // For the grain page this collects 22 named frames per layer plus two panels, 46 in all; for the
  // texture page 27 per layer plus two panels, 56 in all.
  std::vector<visage::Frame*> out;
  for (const auto& [name, frame] : framesByName(e))
  {
    // Drops the "l0." or "l1." prefix so that both layers are sorted by the same test.
    const std::string key = name.substr(3);
    // Names the texture frames; whatever is not listed counts as a grain frame. A new texture
    // entry in framesByName must be added here too, or it will be expected on the wrong page. The
    // names are mostly compared whole because several overlap: "shape", "morph" and "rate" belong
    // to the grain card, "shapeHeader", "morphOn" and "morphRate" to the texture card.
    const bool texture =
      key == "shapeHeader" || key == "windowA" || key == "preview" || key == "tilt" || key == "curve" ||
      key == "sides" || key.rfind("morphBg", 0) == 0 || key == "morphOn" || key == "arrow" || key == "windowB" ||
      key == "amount" || key == "morphRate" || key == "variationHeader" || key == "probability" || key == "mode" ||
      key == "scale" || key == "direction" || key == "range" || key.find("Caption") != std::string::npos ||
      key == "scanRate" || key == "scanDepth" || key == "dynProb" || key == "dynRange" || key == "revProb";
    // Keeps a frame when both sides agree: texture names for the texture page, the remaining names
    // for any other page value. The callers pass just the grain and texture pages.
    if (texture == (page == TessaloomEditor::kPageTexture))
      out.push_back(frame);
  }
  // Adds the panels that framesByName leaves out, picked from the card type that belongs to the
  // page.
  for (int l = 0; l < 2; ++l)
    out.push_back(page == TessaloomEditor::kPageTexture
                    ? static_cast<visage::Frame*>(&layerCardOf<TextureCard>(e, l).panel())
                    : static_cast<visage::Frame*>(&layerCardOf<LayerCard>(e, l).panel()));
  return out;
}

// Fixture whose constructor opens the editor, so each test body starts with a live one. A test
// calls layout() before reading rectangles, and again after a click or parameter change whose
// effect on the layout it wants to see.
class PageLayout : public EditorFixture
{
protected:
  PageLayout() { open(); }

  // The window at the size and the page the user picks in the header: the top-level layout's collapse pass, then
  // the page in the area under the waveform display.
  void layout(int page, float w, float h)
  {
    // The size is set before the page is shown, so the page is laid out for the new window and not
    // for the previous one.
    editor->setBounds(0, 0, w, h);
    showPage(page);
  }

  void expectGolden(const std::vector<Golden>& table, int page, float w, float h)
  {
    // One pass serves the whole table; the rows are then read without touching the layout again.
    layout(page, w, h);
    const auto frames = framesByName(*editor);
    for (const Golden& row : table)
    {
      const std::string name = row.name;
      visage::Frame* frame = nullptr;
      // Panels are missing from the map, so they are resolved here from the page and the layer
      // digit: "l1.panel" has '1' at index 1 and gives layer 1. Other names go through at(), which
      // throws on a name framesByName doesn't know, so a misspelt row fails the test instead of
      // being skipped.
      if (name.substr(3) == "panel")
      {
        const int l = name[1] == '0' ? 0 : 1;
        frame = page == TessaloomEditor::kPageTexture
                  ? static_cast<visage::Frame*>(&layerCardOf<TextureCard>(*editor, l).panel())
                  : static_cast<visage::Frame*>(&layerCardOf<LayerCard>(*editor, l).panel());
      }
      else
        frame = frames.at(name);
      // A null frame ends this helper but not the calling test, which goes on to its next table.
      // The rectangle check below is an EXPECT, so one run reports all the rows that differ.
      ASSERT_NE(frame, nullptr) << name;
      EXPECT_EQ(rectOf(frame), row.rect) << name << " at " << w << " x " << h;
    }
  }
};

// Both sizes run on the same editor, so the second table also checks that shrinking from 1280 x
// 752 to 680 x 660 recomputes the rectangles instead of keeping some from the larger window.
TEST_F(PageLayout, GrainPageGoldenRectangles)
{
  expectGolden(kGrain1280, TessaloomEditor::kPageGrain, 1280, 752);
  expectGolden(kGrain680, TessaloomEditor::kPageGrain, 680, 660);
}

// Same sequence as the grain test, on the texture cards: the larger window first, then the smaller
// one in the same editor.
TEST_F(PageLayout, TexturePageGoldenRectangles)
{
  expectGolden(kTexture1280, TessaloomEditor::kPageTexture, 1280, 752);
  expectGolden(kTexture680, TessaloomEditor::kPageTexture, 680, 660);
}

TEST_F(PageLayout, EachPageLeavesTheOtherPagesCardsEmpty)
{
  struct Case
  {
    int page;
    std::vector<int> emptyCards;  // pages whose card frames must all be empty
  };
  // The grain and texture pages each have to empty the other's cards, while the synth and mod
  // pages have to empty both.
  for (const Case& c : {Case{TessaloomEditor::kPageGrain, {TessaloomEditor::kPageTexture}},
                        Case{TessaloomEditor::kPageTexture, {TessaloomEditor::kPageGrain}},
                        Case{TessaloomEditor::kPageSynth, {TessaloomEditor::kPageGrain, TessaloomEditor::kPageTexture}},
                        Case{TessaloomEditor::kPageMod, {TessaloomEditor::kPageGrain, TessaloomEditor::kPageTexture}}})
  {
    // Both pages are laid out first so that their cards have held real rectangles. Otherwise the
    // emptiness checks would also pass for frames that had simply not been placed yet. For the
    // grain case the order is grain, texture, grain, so the texture cards have to be cleared
    // again.
    layout(TessaloomEditor::kPageGrain, 1280, 752);
    layout(TessaloomEditor::kPageTexture, 1280, 752);
    layout(c.page, 1280, 752);
    for (int page : c.emptyCards)
      for (visage::Frame* frame : cardFrames(*editor, page))
        EXPECT_TRUE(frame->bounds().isEmpty()) << "page " << c.page << ": " << rectOf(frame);
  }
  // The grain page gives its cards places; the global Morph and LFO Speed knobs and the texture scan labels stay
  // empty on every page.
  layout(TessaloomEditor::kPageGrain, 1280, 752);
  // at(0) throws when no knob carries the label, so a renamed knob fails here rather than passing
  // unnoticed.
  EXPECT_TRUE(knobsLabelled(*editor, "Morph").at(0)->bounds().isEmpty());
  EXPECT_TRUE(knobsLabelled(*editor, "LFO Speed").at(0)->bounds().isEmpty());
  layout(TessaloomEditor::kPageTexture, 1280, 752);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(layerCardOf<TextureCard>(*editor, 0).groupLabel(i).bounds().isEmpty());
  EXPECT_TRUE(knobsLabelled(*editor, "Morph").at(0)->bounds().isEmpty());
}

// Checks the styling and drawing data that the layout pass leaves on the cards, which the golden
// rectangles don't cover: knob style, group and row labels, dividers and the heads button.
TEST_F(PageLayout, GrainCardKnobsAndDecorations)
{
  layout(TessaloomEditor::kPageGrain, 1280, 752);
  for (int i = 0; i < 8; ++i)
  {
    // Uses layer 1's card while the panel checks below use layer 0's, so both layers get some
    // coverage.
    const TessaloomUI::Knob& knob = layerCardOf<LayerCard>(*editor, 1).knob(static_cast<LayerCard::GrainKnob>(i));
    EXPECT_TRUE(knob.sectionStyle);
    EXPECT_FLOAT_EQ(knob.ringRadiusFactor, 0.41f);
  }
  TessaloomUI::Panel* panel = &layerCardOf<LayerCard>(*editor, 0).panel();
  // The size is asserted before indexing, because reading groups[0] from an empty vector would be
  // undefined behaviour instead of a test failure.
  ASSERT_EQ(panel->groups.size(), 1u);
  EXPECT_EQ(panel->groups[0].label, "MODULATION");
  ASSERT_EQ(panel->rowLabels.size(), 1u);
  EXPECT_EQ(panel->rowLabels[0].text, "VARIATION");
  EXPECT_TRUE(panel->mutedRowLabels);
  EXPECT_EQ(panel->dividers.size(), 4u);
  // No head count has been set in this test, so the label shows the state of a newly opened
  // editor: one active head.
  EXPECT_EQ(layerCardOf<LayerCard>(*editor, 1).headsButton().label, "Heads: 1 active");
  EXPECT_EQ(layerCardOf<LayerCard>(*editor, 1).headsButton().accent(), 0xFF527F65u);

  layout(TessaloomEditor::kPageTexture, 1280, 752);
  TessaloomUI::Panel* texture = &layerCardOf<TextureCard>(*editor, 1).panel();
  // Asserted because index 2 is read next. The texture panel has three groups and one divider,
  // against one group and four dividers on the grain panel.
  ASSERT_EQ(texture->groups.size(), 3u);
  EXPECT_EQ(texture->groups[2].label, "REVERSE");
  EXPECT_EQ(texture->dividers.size(), 1u);
}

TEST_F(PageLayout, ShortCardsKeepTheirRowsAndRunPastTheBottom)
{
  // A card below 52 s + 210 keeps the rows of T = 210; a card of height 0 is empty.
  editor->setBounds(0, 0, 1280, 752);
  LayerCard& grain = layerCardOf<LayerCard>(*editor, 0);
  // Calls the card's layout directly to get a height the page would not give it here. With s = 1
  // the limit is 52 + 210 = 262, so a height of 100 is far below it, and the filter row has to run
  // past y = 100 instead of being squeezed in.
  grain.layoutIn(1.0f, 0, 0, 500, 100);
  const Rect cutoff = rectOf(&grain.filterKnob(LayerCard::kCutoff));
  EXPECT_GT(cutoff.y + cutoff.h, 100);
  // The SYNTH page's pass empties the grain and texture cards and lays out none of them.
  showPage(TessaloomEditor::kPageSynth);
  // Position and width are not zero, so the height alone must be what makes the panel and its
  // knobs empty.
  grain.layoutIn(1.0f, 10, 10, 500, 0);
  EXPECT_TRUE(grain.panel().bounds().isEmpty());
  EXPECT_TRUE(grain.knob(LayerCard::kSize).bounds().isEmpty());

  // The same rule on the texture card: at s = 1 its rows keep T = 300 in a card 120 high, so the
  // reverse knob in the bottom band starts below y = 120.
  layerCardOf<TextureCard>(*editor, 1).layoutIn(1.0f, 0, 0, 600, 120);
  const Rect reverse = rectOf(cardControlOf(*editor, kV2ReverseProb));
  EXPECT_GT(reverse.y, 120) << "T stays at 300 s, so the bottom band lies below the card";
}

TEST_F(PageLayout, HeadsAndPitchModePopupsSitInTheirLayersCard)
{
  // Three heads make the popup 270 x 506; Y + 36 s would push it below the editor, so it ends 8 pixels above.
  setPlain(kV2HeadCount, 3);
  // The click opens the popup and the layout call after it places it. The card's top is 255, so
  // the usual place is 255 + 36 = 291, but 291 + 506 = 797 exceeds the window's 752. The popup
  // moves up to 752 - 8 - 506 = 238.
  clickHeadsButton(*editor, 1);
  layout(TessaloomEditor::kPageGrain, 1280, 752);
  EXPECT_EQ(rectOf(&frameOf<TessaloomUI::HeadsPopup>(*editor)), (Rect{777, 238, 270, 506}));

  // The popup's top, 423, lies just under the pitch knob, whose golden rectangle ends at 293 + 129
  // = 422. Its right edge, 298 + 224 = 522, matches that of the heads popup when it opens on this
  // layer (252 + 270).
  clickPitchModeTag(*editor, 0);
  layout(TessaloomEditor::kPageGrain, 1280, 752);
  EXPECT_EQ(rectOf(&frameOf<TessaloomUI::PitchModePopup>(*editor)), (Rect{298, 423, 224, 182}));
  EXPECT_EQ(rectOf(&frameOf<TessaloomUI::HeadsPopup>(*editor)), (Rect{777, 238, 270, 506}))
    << "a popup of the other layer keeps its place";

  // The heads popup now moves from layer 1's card to layer 0's. With one head it is 222 high and
  // ends at 291 + 222 = 513, well inside the window, so it keeps its usual place at 255 + 36 =
  // 291.
  setPlain(kV1HeadCount, 1);
  clickHeadsButton(*editor, 0);
  layout(TessaloomEditor::kPageGrain, 1280, 752);
  EXPECT_EQ(rectOf(&frameOf<TessaloomUI::HeadsPopup>(*editor)), (Rect{252, 291, 270, 222}))
    << "one head: under the card's header row";
}

TEST_F(PageLayout, MorphSettingsPopupHangsUnderItsEditButton)
{
  layout(TessaloomEditor::kPageGrain, 1280, 752);
  EXPECT_TRUE(frameOf<TessaloomUI::MorphSettingsPopup>(*editor).bounds().isEmpty()) << "hidden: empty";

  // The top is the bottom of the edit button, 457 + 18 = 475, and the right edges agree within a
  // pixel: 137 + 220 = 357 against 316 + 42 = 358 on layer 0, and 881 against 882 on layer 1.
  const Rect expected[2] = {{137, 475, 220, 260}, {661, 475, 220, 260}};
  for (int layer : {0, 1})
  {
    clickMorphTargetsButton(*editor, layer);
    layout(TessaloomEditor::kPageGrain, 1280, 752);
    EXPECT_EQ(rectOf(&frameOf<TessaloomUI::MorphSettingsPopup>(*editor)), expected[layer]) << layer;
    // A second click on the same button closes the popup, and the pass that follows must empty its
    // bounds. Layer 1 therefore starts from a closed popup, as layer 0 did.
    clickMorphTargetsButton(*editor, layer);
    layout(TessaloomEditor::kPageGrain, 1280, 752);
    EXPECT_TRUE(frameOf<TessaloomUI::MorphSettingsPopup>(*editor).bounds().isEmpty());
  }
}

TEST_F(PageLayout, ShapeMorphSwitchDimsItsControlsOnTheNextPass)
{
  TextureCard& t = layerCardOf<TextureCard>(*editor, 0);
  visage::Frame* windowB = cardControlOf(*editor, kV1WindowB);
  // Shape morph is off at this point, so this pass has to dim the arrow and the second window
  // control to 0.55.
  layout(TessaloomEditor::kPageTexture, 1280, 752);
  for (visage::Frame* f : {static_cast<visage::Frame*>(&t.morphArrow()), windowB})
    EXPECT_FLOAT_EQ(f->alphaTransparency(), 0.55f);
  // Calls the toggle's handler directly with a default event, so neither mouse position nor hit
  // testing plays a part.
  t.morphToggle().mouseDown(visage::MouseEvent{});
  // Confirms that the click reached the card's state. If it had not, the opacity checks below
  // would fail without showing why.
  ASSERT_TRUE(t.shapeMorph());
  // The new opacity is applied by the layout pass, so the frames are read after another one.
  layout(TessaloomEditor::kPageTexture, 1280, 752);
  for (visage::Frame* f : {static_cast<visage::Frame*>(&t.morphArrow()), windowB})
    EXPECT_FLOAT_EQ(f->alphaTransparency(), 1.0f);
  EXPECT_FLOAT_EQ(layerCardOf<TextureCard>(*editor, 1).morphArrow().alphaTransparency(), 0.55f) << "per layer";
}
TEST_F(PageLayout, PagesRenderTheirCardsOffscreen)
{
  for (int page : {TessaloomEditor::kPageGrain, TessaloomEditor::kPageTexture})
  {
    layout(page, 1280, 752);
    // At scale 1 one image pixel is one editor unit, so positions from the golden tables can be
    // used as pixel coordinates. The width assertion guards this.
    const visage::Image image = visage::renderFrameToImage(*editor, 1.0f);
    ASSERT_EQ(image.width(), 1280);
    // Inside layer 1's card, left of its controls: the card face, not the editor's background.
    EXPECT_NE(image.straightPixel(34, 600), TessaloomEditor::kBackgroundColour) << page;
    // On both pages the left card starts at x = 30 and its leftmost controls at 42. So x = 34
    // falls in the card's margin and x = 5 outside the card, and y = 600 is within its span of 255
    // to 737.
    EXPECT_EQ(image.straightPixel(5, 600), TessaloomEditor::kBackgroundColour) << page;
  }
}
}  // namespace
}  // namespace TessaloomTest
