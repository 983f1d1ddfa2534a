// The GRAIN and TEXTURE cards of both layers: every control edits its own layer's parameter and shows the
// parameter again after a full refresh, the behaviours of the engine switch, tempo sync, the morph LFO row and the
// pitch snap, and a click on either of a layer's cards selects the layer.
#include "tests/ui/editor/EditorFixture.h"
#include "tests/ui/editor/SectionsInTree.h"

#include "params/EParams.h"
#include "platform/visage/FrameHost.h"
#include "platform/visage/RecordingCanvas.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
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
using TessaloomUI::SegmentedControl;
using TessaloomUI::Slider;
using TessaloomUI::StaticLabel;
using TessaloomUI::TessaloomEditor;
using TessaloomUI::Toggle;

struct ControlCase
{
  std::string name;
  int layer;
  std::function<visage::Frame*(TessaloomEditor&, int layer)> control;
  int parameter;  // of layer 1; layer 2 adds the stride unless noted
  bool interleaved = false;  // the layer-2 twin sits right after the layer-1 parameter
};

int parameterOf(const ControlCase& c)
{
  if (c.layer == 0)
    return c.parameter;
  return c.interleaved ? c.parameter + 1 : c.parameter + kLayer2ParamOffset;
}

std::vector<ControlCase> controlCases()
{
  using E = TessaloomEditor;
  auto grainKnob = [](std::size_t i)
  {
    return
      [i](E& e, int l) -> visage::Frame* { return EditorProbe::grainFrames(e)[static_cast<std::size_t>(l)].knobs[i]; };
  };
  auto filterKnob = [](std::size_t i)
  {
    return [i](E& e, int l) -> visage::Frame*
    { return EditorProbe::grainFrames(e)[static_cast<std::size_t>(l)].filterKnobs[i]; };
  };
  // The sections' controls, found by the parameter they edit.
  auto sectionControl = [](int role)
  {
    return [role](E& e, int l) -> visage::Frame* { return sectionControlOf(e, role + l * kLayer2ParamOffset); };
  };
  std::vector<ControlCase> base = {
    {"Size", 0, grainKnob(0), kV1Size},
    {"Density", 0, grainKnob(1), kV1Density},
    {"Pitch", 0, grainKnob(2), kV1Pitch},
    {"Speed", 0, grainKnob(3), kV1Speed},
    {"Morph", 0, grainKnob(4), kV1Macro},
    {"Jitter", 0, grainKnob(5), kV1Jitter},
    {"Spread", 0, grainKnob(6), kV1Spread},
    {"Grain level", 0, grainKnob(7), kV1GrainLevel},
    {"Cutoff", 0, filterKnob(0), kV1FilterCutoff},
    {"Resonance", 0, filterKnob(1), kV1FilterResonance},
    {"Drive", 0, filterKnob(2), kV1FilterDrive},
    {"Filter model", 0,
     [](E& e, int l) -> visage::Frame* { return EditorProbe::grainFrames(e)[static_cast<std::size_t>(l)].filterModel; },
     kV1FiltModel},
    {"Engine", 0,
     [](E& e, int l) -> visage::Frame*
     { return EditorProbe::layerFrames(e)[static_cast<std::size_t>(l)].engineSwitch; },
     kV1PlaybackEngine, true},
    {"Morph LFO shape", 0,
     [](E& e, int l) -> visage::Frame*
     { return EditorProbe::grainFrames(e)[static_cast<std::size_t>(l)].morphShapeSwitch; },
     kV1MorphShape, true},
    {"Morph LFO rate", 0,
     [](E& e, int l) -> visage::Frame*
     { return EditorProbe::layerFrames(e)[static_cast<std::size_t>(l)].morphLfoRateSlider; },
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
      const float lo = knob->bipolarSquare ? -knob->maxValue : knob->minValue;
      const float v = lo + static_cast<float>(share) * (knob->maxValue - lo);
      knob->setValue(v, true);
      return knob->value();
    }
    if (auto* slider = dynamic_cast<Slider*>(control))
    {
      slider->setBounds(0, 0, 200, 20);
      slider->setFromMouse(slider->horizontalTrackStart() + static_cast<float>(share) * slider->horizontalTrackLength(),
                           10.0f);
      return slider->value;
    }
    if (auto* dropdown = dynamic_cast<Dropdown*>(control))
    {
      const int index = static_cast<int>(std::lround(share * static_cast<double>(dropdown->items().size() - 1)));
      dropdown->showMenu();
      auto shown = visage::PopupMenu::takeShownMenus();
      EXPECT_EQ(shown.size(), 1u);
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

TEST_F(GrainSections, EveryControlEditsItsOwnLayersParameterAndShowsItAfterRefreshAll)
{
  for (const ControlCase& c : controlCases())
  {
    SCOPED_TRACE(c.name);
    visage::Frame* control = c.control(*editor, c.layer);
    ASSERT_NE(control, nullptr);
    const int p = parameterOf(c);
    const int twin = c.layer == 0 ? parameterOf({c.name, 1, c.control, c.parameter, c.interleaved}) : c.parameter;
    const double twinBefore = value(twin);
    const double range = param(p).GetMax() - param(p).GetMin();

    host.ClearRecords();
    const double expected = edit(control, 0.62);
    const auto sent = gestures();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().first, p);
    EXPECT_NEAR(value(p), expected, 0.002 * range);
    EXPECT_EQ(value(twin), twinBefore) << "the other layer is untouched";

    // As a preset recall: the parameter moves behind the editor's back; the refresh shows it.
    setPlain(p, param(p).GetMin() + 0.25 * range);
    const double recalled = value(p);
    EditorProbe::refreshAll(*editor);
    EXPECT_NEAR(shown(control),
                dynamic_cast<Knob*>(control) != nullptr || dynamic_cast<Slider*>(control) != nullptr
                  ? recalled
                  : std::trunc(recalled),
                0.002 * range);
  }
}

TEST_F(GrainSections, EngineSwitchSnapsBackInInstrumentMode)
{
  SegmentedControl* engine = EditorProbe::layerFrames(*editor)[1].engineSwitch;
  ASSERT_NE(engine, nullptr);
  setPlain(kPlayMode, 1);
  host.ClearRecords();
  edit(engine, 1.0);
  EXPECT_TRUE(gestures().empty());
  EXPECT_EQ(value(kV2PlaybackEngine), 0.0);
  EXPECT_EQ(engine->selectedIndex, 0);

  setPlain(kPlayMode, 0);
  edit(engine, 1.0);
  EXPECT_EQ(value(kV2PlaybackEngine), 1.0);
  EXPECT_FALSE(EditorProbe::grainFrames(*editor)[1].knobs[1]->isActive())
    << "the stretch engine greys the Density knob";
  EXPECT_TRUE(EditorProbe::grainFrames(*editor)[1].knobs[0]->isActive());
  EXPECT_TRUE(EditorProbe::grainFrames(*editor)[0].knobs[1]->isActive()) << "layer 1 keeps the grain engine";
  EXPECT_FALSE(dynamic_cast<Knob*>(sectionControlOf(*editor, kV2Tilt))->isActive()) << "and the texture card's";
  EXPECT_TRUE(dynamic_cast<Knob*>(sectionControlOf(*editor, kV1Tilt))->isActive());
}

TEST_F(GrainSections, SizeSyncWritesTheTwinsAndFreeRestoresThePlainValue)
{
  Knob* size = EditorProbe::grainFrames(*editor)[1].knobs[0];
  ASSERT_TRUE(size->syncEnabled);
  EXPECT_EQ(size->maxSyncIndex, 13);
  EXPECT_TRUE(EditorProbe::grainFrames(*editor)[1].knobs[1]->rateSync);
  EXPECT_TRUE(EditorProbe::grainFrames(*editor)[1].knobs[3]->bipolarSync);
  EXPECT_EQ(EditorProbe::grainFrames(*editor)[1].knobs[3]->maxSyncIndex, 13);
  setPlain(kV2Size, 0.4);
  EditorProbe::refreshAll(*editor);

  size->setBounds(0, 0, 120, 160);
  visage::RecordingCanvas canvas;
  size->draw(canvas);
  ASSERT_GT(size->tagBandHeight(), 0.0f);
  auto clickTag = [&]
  {
    visage::MouseEvent e;
    e.position = {60.0f, size->tagBandTop() + size->tagBandHeight() / 2.0f};
    size->mouseDown(e);
    size->mouseUp(e);
  };
  host.ClearRecords();
  clickTag();
  ASSERT_EQ(size->syncMode(), Knob::SyncMode::Sync);
  EXPECT_EQ(value(kV2SizeSync), 1.0);
  EXPECT_EQ(value(kV2SizeDivision), size->syncIndex());
  EXPECT_EQ(value(kV2SizeFeel), size->syncKind());
  EXPECT_EQ(value(kV1SizeSync), 0.0) << "layer 1's twins are untouched";

  size->setValue(1.2f, false);
  host.ClearRecords();
  clickTag();
  EXPECT_EQ(size->syncMode(), Knob::SyncMode::Free);
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kV2SizeSync, 0.0}})) << "free sends only the mode";
  EXPECT_NEAR(size->value(), 0.4f, 1e-5) << "the knob shows its parameter again";
}

TEST_F(GrainSections, MorphLfoSyncShowsDivisionsAndOffWithoutWritingTheDivision)
{
  Toggle* sync = EditorProbe::layerFrames(*editor)[0].morphLfoSyncToggle;
  Slider* rate = EditorProbe::layerFrames(*editor)[0].morphLfoRateSlider;
  ASSERT_NE(sync, nullptr);
  ASSERT_NE(rate, nullptr);
  StaticLabel* readout = EditorProbe::grainFrames(*editor)[0].morphLfoRateLabel;

  EditorProbe::onMorphLfoSyncToggled(*editor, 0, true);
  EXPECT_EQ(value(kV1MorphLfoSync), 1.0);
  EXPECT_EQ(sync->label(), "SYNC");

  struct RateCase
  {
    float rate;
    std::string text;
    bool writesDivision;
  };
  for (const RateCase& r : {RateCase{0.5f, "1/64", true}, RateCase{0.001f, "OFF", false}, RateCase{0.0f, "OFF", false}})
  {
    setPlain(kV1MorphLfoDiv, 7);
    host.ClearRecords();
    EditorProbe::onMorphLfoRateChanged(*editor, 0, r.rate);
    EXPECT_EQ(readout->text, r.text) << r.rate;
    bool division = false;
    for (const auto& [p, n] : gestures())
      division = division || p == kV1MorphLfoDiv;
    EXPECT_EQ(division, r.writesDivision) << r.rate;
  }
  EXPECT_EQ(value(kV1MorphLfoDiv), 7.0);

  EditorProbe::onMorphLfoSyncToggled(*editor, 0, false);
  EditorProbe::onMorphLfoRateChanged(*editor, 0, 0.25f);
  EXPECT_EQ(readout->text, "0.25 Hz");
  EXPECT_EQ(sync->label(), "FREE");
  EXPECT_EQ(value(kV1MorphLfoSync), 0.0);

  // The refresh decides by the parameter and brings the slider and the flag along.
  setPlain(kV1MorphLfoSync, 1);
  setPlain(kV1MorphLfoRate, 0.5);
  EditorProbe::refreshAll(*editor);
  EXPECT_TRUE(EditorProbe::morphLfoSync(*editor)[0]);
  EXPECT_FLOAT_EQ(rate->value, 0.5f);
  EXPECT_EQ(readout->text, "1/64");
}

TEST_F(GrainSections, PitchLetGoBetweenScaleNotesSnapsOntoTheScale)
{
  Knob* pitch = EditorProbe::grainFrames(*editor)[0].knobs[2];
  setPlain(kV1PitchMode, 0);
  setPlain(kV1VarScale, 0);  // Major
  const float onScale = link.quantizePitchToScale(5.0f, 0, 0);
  const float offScale = link.quantizePitchToScale(6.0f, 0, 0);
  ASSERT_NE(offScale, 6.0f) << "6 semitones is not in the major scale";

  pitch->setBounds(100, 100, 100, 160);
  for (const float start : {6.0f, onScale})
  {
    SCOPED_TRACE(start);
    pitch->setValue(start, true);
    host.ClearRecords();
    visage::FrameHost window(*editor);
    window.mouseDown({150, 140}, visage::kMouseButtonLeft, 0, 0.0);
    window.mouseUp({150, 140}, visage::kMouseButtonLeft, 0);
    EXPECT_FLOAT_EQ(pitch->value(), link.quantizePitchToScale(start, 0, 0));
    EXPECT_NEAR(value(kV1Pitch), pitch->value(), 1e-4);
    EXPECT_EQ(gestures().empty(), start == onScale) << "a note already on the scale is left alone";
  }
}

TEST_F(GrainSections, PanelClickSelectsItsLayerOnce)
{
  layerSectionOf<TessaloomUI::TextureSection>(*editor, 1).panel().onClick();
  EXPECT_EQ(EditorProbe::selectedLayer(*editor), 1);
  EXPECT_TRUE(EditorProbe::layerFrames(*editor)[1].grainPanel->selected);
  EXPECT_FALSE(EditorProbe::layerFrames(*editor)[0].grainPanel->selected);
  EXPECT_TRUE(layerSectionOf<TessaloomUI::TextureSection>(*editor, 1).panel().selected);
  EXPECT_FALSE(layerSectionOf<TessaloomUI::TextureSection>(*editor, 0).panel().selected);
  host.ClearRecords();
  EditorProbe::layerFrames(*editor)[1].grainPanel->onClick();
  EXPECT_EQ(EditorProbe::selectedLayer(*editor), 1);
  EXPECT_TRUE(host.ParamEvents().empty());
}

TEST_F(GrainSections, HeadersAndCaptionsAsDrawn)
{
  EXPECT_TRUE(EditorProbe::grainFrames(*editor)[0].filterHeader->accentBarShown);
  EXPECT_FALSE(EditorProbe::grainFrames(*editor)[0].morphLfoHeader->accentBarShown);
  EXPECT_EQ(EditorProbe::layerFrames(*editor)[1].grainPanel->title, "LAYER 2");
}
}  // namespace
}  // namespace TessaloomTest
