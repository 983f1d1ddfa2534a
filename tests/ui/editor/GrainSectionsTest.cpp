// The GRAIN and TEXTURE cards of both layers in the editor: every control edits its own layer's parameter and
// shows the parameter again after a full refresh, the engine switch with the editor's engine rule, and a click on
// either of a layer's cards selects the layer.
#include "tests/ui/editor/EditorFixture.h"
#include "tests/ui/editor/SectionsInTree.h"

#include "params/EParams.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/sections/LayerSection.h"
#include "ui/editor/sections/TextureSection.h"
#include "ui/panels/Panel.h"

#include <cmath>
#include <functional>
#include <string>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::Dropdown;
using TessaloomUI::Knob;
using TessaloomUI::LayerSection;
using TessaloomUI::SegmentedControl;
using TessaloomUI::Slider;
using TessaloomUI::TessaloomEditor;
using TessaloomUI::Toggle;

struct ControlCase
{
  std::string name;
  int layer;
  // Looks the control up when the case runs, in the editor of that test, so the table can be built
  // without an editor.
  std::function<visage::Frame*(TessaloomEditor&, int layer)> control;
  int parameter;  // of layer 1; layer 2 adds the stride unless noted
  bool interleaved = false;  // the layer-2 twin sits right after the layer-1 parameter
};

LayerSection& card(TessaloomEditor& e, int layer) { return layerSectionOf<LayerSection>(e, layer); }

int parameterOf(const ControlCase& c)
{
  // Most layer 2 parameters lie a fixed offset after layer 1's. The interleaved ones, the engine
  // and the morph LFO shape, come in pairs, so their layer 2 twin is simply the next id.
  if (c.layer == 0)
    return c.parameter;
  return c.interleaved ? c.parameter + 1 : c.parameter + kLayer2ParamOffset;
}

std::vector<ControlCase> controlCases()
{
  using E = TessaloomEditor;
  auto grainKnob = [](LayerSection::GrainKnob i)
  {
    // The index is captured by value because the returned function outlives this call.
    return [i](E& e, int l) -> visage::Frame* { return &card(e, l).knob(i); };
  };
  auto filterKnob = [](LayerSection::FilterKnob i)
  {
    return [i](E& e, int l) -> visage::Frame* { return &card(e, l).filterKnob(i); };
  };
  // The sections' controls, found by the parameter they edit.
  auto sectionControl = [](int role)
  {
    // Always adds the full layer offset, so it suits only parameters that are not interleaved. The
    // interleaved rows of the table fetch their control from the card instead.
    return [role](E& e, int l) -> visage::Frame* { return sectionControlOf(e, role + l * kLayer2ParamOffset); };
  };
  // Written for layer 1 only; the layer here is a placeholder that the loop below overwrites. A
  // new row needs the layer 1 parameter, and the interleaved flag if its twin is the next id.
  std::vector<ControlCase> base = {
    {"Size", 0, grainKnob(LayerSection::kSize), kV1Size},
    {"Density", 0, grainKnob(LayerSection::kDensity), kV1Density},
    {"Pitch", 0, grainKnob(LayerSection::kPitch), kV1Pitch},
    {"Speed", 0, grainKnob(LayerSection::kSpeed), kV1Speed},
    {"Morph", 0, grainKnob(LayerSection::kMorph), kV1Macro},
    {"Jitter", 0, grainKnob(LayerSection::kJitter), kV1Jitter},
    {"Spread", 0, grainKnob(LayerSection::kSpread), kV1Spread},
    {"Grain level", 0, grainKnob(LayerSection::kGrainLevel), kV1GrainLevel},
    {"Cutoff", 0, filterKnob(LayerSection::kCutoff), kV1FilterCutoff},
    {"Resonance", 0, filterKnob(LayerSection::kResonance), kV1FilterResonance},
    {"Drive", 0, filterKnob(LayerSection::kDrive), kV1FilterDrive},
    {"Filter model", 0, [](E& e, int l) -> visage::Frame* { return &card(e, l).filterModel(); }, kV1FiltModel},
    {"Engine", 0, [](E& e, int l) -> visage::Frame* { return &card(e, l).engineSwitch(); }, kV1PlaybackEngine, true},
    {"Morph LFO shape", 0, [](E& e, int l) -> visage::Frame* { return &card(e, l).morphShapeSwitch(); }, kV1MorphShape,
     true},
    {"Morph LFO rate", 0, [](E& e, int l) -> visage::Frame* { return &card(e, l).morphLfoRateSlider(); },
     kV1MorphLfoRate},
    {"Window A", 0, sectionControl(kV1Window), kV1Window},
    {"Tilt", 0, sectionControl(kV1Tilt), kV1Tilt},
    {"Curve", 0, sectionControl(kV1Curve), kV1Curve},
    {"Sides", 0, sectionControl(kV1Sides), kV1Sides},
    {"Window B", 0, sectionControl(kV1WindowB), kV1WindowB},
    {"Morph amount", 0, sectionControl(kV1MorphAmount), kV1MorphAmount},
    {"Morph rate", 0, sectionControl(kV1MorphRate), kV1MorphRate},
    {"Pitch probability", 0, sectionControl(kV1PitchRandom), kV1PitchRandom},
    {"Variation mode", 0, sectionControl(kV1VarMode), kV1VarMode},
    {"Variation scale", 0, sectionControl(kV1VarScale), kV1VarScale},
    {"Variation direction", 0, sectionControl(kV1VarDir), kV1VarDir},
    {"Variation range", 0, sectionControl(kV1VarRange), kV1VarRange},
    {"Scan rate", 0, sectionControl(kV1ScanRate), kV1ScanRate},
    {"Scan depth", 0, sectionControl(kV1ScanDepth), kV1ScanDepth},
    {"Dynamics probability", 0, sectionControl(kV1DynProb), kV1DynProb},
    {"Dynamics range", 0, sectionControl(kV1DynRange), kV1DynRange},
    {"Reverse probability", 0, sectionControl(kV1ReverseProb), kV1ReverseProb},
  };
  std::vector<ControlCase> all;
  // Each row is copied before it is changed, so the second pass starts again from the plain names
  // and does not append to those of layer 1.
  for (int layer = 0; layer < 2; ++layer)
    for (ControlCase c : base)
    {
      c.layer = layer;
      c.name += layer == 0 ? " (layer 1)" : " (layer 2)";
      all.push_back(c);
    }
  return all;
}

class GrainSections : public EditorFixture
{
protected:
  GrainSections()
  {
    open();
    editor->setBounds(0, 0, 1280, 752);
  }

  // A user edit of the control towards a share of its range (a choice index for the choice controls); returns
  // the plain value the parameter should take.
  double edit(visage::Frame* control, double share)
  {
    if (auto* knob = dynamic_cast<Knob*>(control))
    {
      // A bipolar square knob runs from -maxValue, whatever its minValue is. With a maximum of 1,
      // a share of 0.62 gives -1 + 0.62 * 2 = 0.24.
      const float lo = knob->bipolarSquare ? -knob->maxValue : knob->minValue;
      const float v = lo + static_cast<float>(share) * (knob->maxValue - lo);
      knob->setValue(v, true);
      // Returns what the knob holds after the edit, not what was asked for, as the two may differ.
      return knob->value();
    }
    if (auto* slider = dynamic_cast<Slider*>(control))
    {
      // Fixed bounds give the track a known place, and the mouse position is then computed along
      // the track, not along the whole width.
      slider->setBounds(0, 0, 200, 20);
      slider->setFromMouse(slider->horizontalTrackStart() + static_cast<float>(share) * slider->horizontalTrackLength(),
                           10.0f);
      return slider->value;
    }
    if (auto* dropdown = dynamic_cast<Dropdown*>(control))
    {
      // Rounds to the nearest choice: with five items, 0.62 * 4 = 2.48 picks index 2.
      const int index = static_cast<int>(std::lround(share * static_cast<double>(dropdown->items().size() - 1)));
      dropdown->showMenu();
      auto shown = visage::PopupMenu::takeShownMenus();
      EXPECT_EQ(shown.size(), 1u);
      // ASSERT macros need a function returning void, so a missing menu is reported by the EXPECT
      // and the access is guarded by hand.
      if (!shown.empty())
      {
        EXPECT_TRUE(shown[0].choose(index));
      }
      return index;
    }
    auto* segmented = dynamic_cast<SegmentedControl*>(control);
    EXPECT_NE(segmented, nullptr);
    const int count = static_cast<int>(segmented->segments.size());
    const int index = static_cast<int>(std::lround(share * static_cast<double>(count - 1)));
    segmented->setBounds(0, 0, 300, 20);
    visage::MouseEvent press;
    // The middle of the chosen segment: for the second of two, 300 * 1.5 / 2 = 225.
    press.position = {300.0f * (static_cast<float>(index) + 0.5f) / static_cast<float>(count), 10.0f};
    segmented->mouseDown(press);
    return index;
  }

  // What the control shows.
  static double shown(visage::Frame* control)
  {
    if (auto* knob = dynamic_cast<Knob*>(control))
      return knob->value();
    if (auto* slider = dynamic_cast<Slider*>(control))
      return slider->value;
    if (auto* dropdown = dynamic_cast<Dropdown*>(control))
      return dropdown->selectedIndex;
    return dynamic_cast<SegmentedControl*>(control)->selectedIndex;
  }
};

TEST_F(GrainSections, EveryControlEditsItsOwnLayersParameterAndShowsItAfterAFullRefresh)
{
  for (const ControlCase& c : controlCases())
  {
    SCOPED_TRACE(c.name);
    visage::Frame* control = c.control(*editor, c.layer);
    ASSERT_NE(control, nullptr);
    const int p = parameterOf(c);
    // The same control's parameter on the other layer. A layer 1 case is recomputed as layer 2; in
    // a layer 2 case c.parameter already is the layer 1 id.
    const int twin = c.layer == 0 ? parameterOf({c.name, 1, c.control, c.parameter, c.interleaved}) : c.parameter;
    const double twinBefore = value(twin);
    const double range = param(p).GetMax() - param(p).GetMin();

    // Drops what earlier cases recorded, so the gestures read below come from this edit alone.
    host.ClearRecords();
    const double expected = edit(control, 0.62);
    const auto sent = gestures();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().first, p);
    // The tolerance is a share of the parameter's range, so wide and narrow ranges are held to the
    // same precision.
    EXPECT_NEAR(value(p), expected, 0.002 * range);
    EXPECT_EQ(value(twin), twinBefore) << "the other layer is untouched";

    // As a preset recall: the parameter moves behind the editor's back; the refresh shows it.
    setPlain(p, param(p).GetMin() + 0.25 * range);
    const double recalled = value(p);
    editor->showDisplay(kDisplayAllValues);
    // Choice controls show whole indices, so a recalled 1.25 is expected as 1; knobs and sliders
    // must show the value itself.
    EXPECT_NEAR(shown(control),
                dynamic_cast<Knob*>(control) != nullptr || dynamic_cast<Slider*>(control) != nullptr
                  ? recalled
                  : std::trunc(recalled),
                0.002 * range);
  }
}

TEST_F(GrainSections, EngineSwitchSnapsBackInInstrumentMode)
{
  SegmentedControl* engine = &card(*editor, 1).engineSwitch();
  setPlain(kPlayMode, 1);
  host.ClearRecords();
  // The press still reaches the switch in Instrument mode, but it must leave no trace: no gesture
  // is sent, the parameter stays at 0 and the switch shows the first segment again.
  edit(engine, 1.0);
  EXPECT_TRUE(gestures().empty());
  EXPECT_EQ(value(kV2PlaybackEngine), 0.0);
  EXPECT_EQ(engine->selectedIndex, 0);

  // The same press in the other play mode does take effect, which shows that it was the mode that
  // refused it before.
  setPlain(kPlayMode, 0);
  edit(engine, 1.0);
  EXPECT_EQ(value(kV2PlaybackEngine), 1.0);
  EXPECT_FALSE(card(*editor, 1).knob(LayerSection::kDensity).isActive()) << "the stretch engine greys the Density knob";
  EXPECT_TRUE(card(*editor, 1).knob(LayerSection::kSize).isActive());
  EXPECT_TRUE(card(*editor, 0).knob(LayerSection::kDensity).isActive()) << "layer 1 keeps the grain engine";
  EXPECT_FALSE(dynamic_cast<Knob*>(sectionControlOf(*editor, kV2Tilt))->isActive()) << "and the texture card's";
  EXPECT_TRUE(dynamic_cast<Knob*>(sectionControlOf(*editor, kV1Tilt))->isActive());
}

TEST_F(GrainSections, PanelClickSelectsItsLayerOnce)
{
  // Calls the panel's click handler directly. The click is on the texture card, yet the layer card
  // must light up as well, since the selection belongs to the layer and not to one card.
  layerSectionOf<TessaloomUI::TextureSection>(*editor, 1).panel().onClick();
  EXPECT_EQ(header().layerSelector().selectedIndex, 1) << "the header shows the selected layer";
  EXPECT_TRUE(card(*editor, 1).panel().selected);
  EXPECT_FALSE(card(*editor, 0).panel().selected);
  EXPECT_TRUE(layerSectionOf<TessaloomUI::TextureSection>(*editor, 1).panel().selected);
  EXPECT_FALSE(layerSectionOf<TessaloomUI::TextureSection>(*editor, 0).panel().selected);
  // Cleared so that only the second click counts: choosing the layer that is already selected must
  // send no parameter event.
  host.ClearRecords();
  card(*editor, 1).panel().onClick();
  EXPECT_EQ(header().layerSelector().selectedIndex, 1);
  EXPECT_TRUE(host.ParamEvents().empty());
}
}  // namespace
}  // namespace TessaloomTest
