// The editor on a real plug-in: opening, bound controls after the full refresh, edits as host gestures, and
// controls whose parameter is missing.
#include "tests/ui/editor/EditorFixture.h"

#include "params/ParamTable.h"
#include "platform/visage/FrameHost.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"

#include <cmath>
#include <string>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::ParamBinding;
using TessaloomUI::TessaloomEditor;

TEST_F(EditorFixture, OpeningLeavesLayerVoiceModeAsOneGestureAndHiddenBanners)
{
  setPlain(kVoiceMode, 0.0);
  host.ClearRecords();
  open();
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kVoiceMode, 1.0}}));
  EXPECT_EQ(value(kVoiceMode), 1.0);
  EXPECT_EQ(EditorProbe::selectedLayer(*editor), 0);
  EXPECT_EQ(EditorProbe::pageIndex(*editor), TessaloomEditor::kPageGrain);
  ASSERT_NE(EditorProbe::loadStatusBanner(*editor), nullptr);
  ASSERT_NE(EditorProbe::liveCautionBanner(*editor), nullptr);
  for (visage::Frame* banner : {static_cast<visage::Frame*>(EditorProbe::loadStatusBanner(*editor)),
                                static_cast<visage::Frame*>(EditorProbe::liveCautionBanner(*editor))})
  {
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(banner->isOnTop());
    EXPECT_EQ(banner->parent(), editor.get());
  }
  EXPECT_EQ(EditorProbe::silverFrames(*editor).frames.size(), 31u);
  EXPECT_EQ(EditorProbe::puckFrames(*editor).frames.size(), 128u);
}

enum class Maker
{
  LayerKnob,
  ParamKnob,
  LayerDropdown,
  ParamDropdown,
  LayerToggle,
  ParamToggle,
  LayerSegmented,
};

struct MakerCase
{
  Maker maker;
  int rel;
  int offset;  // layer offset for the Param makers
};

// One control of every maker, on parameters of both layers and of every kind.
constexpr MakerCase kMakerCases[] = {
  {Maker::LayerKnob, kV1Pitch, 0},         {Maker::LayerKnob, kV1Position, 0}, {Maker::LayerKnob, kDelayTimeL, 0},
  {Maker::ParamKnob, kV1Size, 86},         {Maker::ParamKnob, kV1Density, 0},  {Maker::LayerDropdown, kV1Window, 0},
  {Maker::ParamDropdown, kV1WindowB, 86},  {Maker::LayerToggle, kV1Loop, 0},   {Maker::ParamToggle, kV1SpecOn, 86},
  {Maker::LayerSegmented, kV1TrigMode, 0},
};

std::vector<std::string> itemsFor(int parameter)
{
  const ParamInfo& info = GetParamInfo(parameter);
  return std::vector<std::string>(static_cast<std::size_t>(info.maxValue - info.minValue) + 1, "item");
}

class EditorBindings : public EditorFixture
{
protected:
  // The value text the editor's own rule gives a fresh control of the parameter at v.
  std::string knobRuleText(int p, double v)
  {
    TessaloomUI::Knob scratch;
    EditorProbe::updateKnobValueText(*editor, &scratch, p, static_cast<float>(v));
    return scratch.valueText;
  }
  std::string sliderRuleText(int p, double v)
  {
    TessaloomUI::Slider scratch;
    EditorProbe::updateSliderValueText(*editor, &scratch, p, static_cast<float>(v));
    return scratch.valueText;
  }
  // Makes every control of the table; returns the parameter each one is bound to.
  std::vector<int> makeAll()
  {
    std::vector<int> bound;
    for (const MakerCase& c : kMakerCases)
    {
      const int p = c.rel + c.offset;
      const auto min = static_cast<float>(GetParamInfo(p).minValue);
      const auto max = static_cast<float>(GetParamInfo(p).maxValue);
      switch (c.maker)
      {
        case Maker::LayerKnob: EditorProbe::makeLayerKnob(*editor, "k", c.rel, min, max, 0); break;
        case Maker::ParamKnob: EditorProbe::makeParamKnob(*editor, "k", c.rel, c.offset, min, max, 0); break;
        case Maker::LayerDropdown: EditorProbe::makeLayerDropdown(*editor, c.rel, itemsFor(p)); break;
        case Maker::ParamDropdown: EditorProbe::makeParamDropdown(*editor, c.rel, c.offset, itemsFor(p)); break;
        case Maker::LayerToggle: EditorProbe::makeLayerToggle(*editor, "t", c.rel); break;
        case Maker::ParamToggle: EditorProbe::makeParamToggle(*editor, "t", c.rel, c.offset); break;
        case Maker::LayerSegmented: EditorProbe::makeLayerSegmented(*editor, c.rel, itemsFor(p)); break;
      }
      bound.push_back(p);
    }
    return bound;
  }
};

TEST_F(EditorBindings, EveryBoundControlShowsItsParameterAfterRefreshAll)
{
  openBare();
  const std::vector<int> bound = makeAll();
  ASSERT_EQ(EditorProbe::paramBindings(*editor).size(), bound.size());
  for (const double share : {0.73, 0.21})
  {
    for (int p : bound)
      host.SetParamFromHost(p, share);
    host.ClearRecords();
    EditorProbe::refreshAll(*editor);
    EXPECT_TRUE(host.ParamEvents().empty()) << "a refresh sends nothing";

    auto expectKnob = [&](TessaloomUI::Knob* knob, int p)
    {
      const double v = value(p);
      // A knob that moves in whole steps shows the nearest one.
      const double shown = knob->step > 0.0f ? std::round(v) : v;
      EXPECT_NEAR(knob->value(), shown, 1e-3 * (1.0 + std::abs(v))) << p;
      EXPECT_EQ(knob->valueText, knobRuleText(p, v)) << p;
    };
    auto expectSlider = [&](TessaloomUI::Slider* slider, int p)
    {
      const double v = value(p);
      EXPECT_NEAR(slider->value, v, 1e-3 * (1.0 + std::abs(v))) << p;
      EXPECT_EQ(slider->valueText, sliderRuleText(p, v)) << p;
    };
    for (const ParamBinding& b : EditorProbe::paramBindings(*editor))
    {
      const double v = value(b.param);
      if (b.knob != nullptr)
        expectKnob(b.knob, b.param);
      else if (b.slider != nullptr)
        expectSlider(b.slider, b.param);
      else if (b.toggle != nullptr)
      {
        EXPECT_EQ(b.toggle->on, v > 0.5) << b.param;
      }
      else if (b.dropdown != nullptr)
      {
        EXPECT_EQ(b.dropdown->selectedIndex, static_cast<int>(v)) << b.param;
      }
      else
      {
        ASSERT_NE(b.segmented, nullptr);
        EXPECT_EQ(b.segmented->selectedIndex, static_cast<int>(v)) << b.param;
      }
    }
  }
}

TEST_F(EditorBindings, RoutedMakersBindTheSelectedLayer)
{
  openBare();
  EditorProbe::selectedLayer(*editor) = 1;
  EditorProbe::makeLayerKnob(*editor, "Pan", kV1Pan, -1, 1, 0);
  EditorProbe::makeLayerKnob(*editor, "Size", kV1Size, 0.001f, 1.5f, 0);
  EditorProbe::selectedLayer(*editor) = 0;
  EditorProbe::makeLayerKnob(*editor, "Pan", kV1Pan, -1, 1, 0);
  std::vector<std::pair<int, int>> records;
  for (const ParamBinding& b : EditorProbe::paramBindings(*editor))
    records.emplace_back(b.param, b.rel);
  EXPECT_EQ(records, (std::vector<std::pair<int, int>>{{kV2Pan, kV1Pan}, {kV1Size, kV1Size}, {kV1Pan, kV1Pan}}));
}

TEST_F(EditorBindings, KnobDragReachesParameterAndHostAsGestures)
{
  open();
  TessaloomUI::Knob* knob = EditorProbe::makeParamKnob(*editor, "Size", kV1Size, 86, 0.001f, 1.5f, 0);
  knob->setBounds(100, 100, 60, 80);
  {
    visage::FrameHost window(*editor);
    host.ClearRecords();
    window.mouseDown({130, 130}, visage::kMouseButtonLeft, 0, 0.0);
    window.mouseMove({130, 110}, 0);
    window.mouseMove({130, 90}, 0);
    window.mouseUp({130, 90}, visage::kMouseButtonLeft, 0);
  }
  const auto sent = gestures();
  ASSERT_FALSE(sent.empty());
  for (const auto& [p, n] : sent)
    EXPECT_EQ(p, kV2Size);
  EXPECT_GT(knob->value(), 0.05f);
  EXPECT_NEAR(value(kV2Size), knob->value(), 0.0011);
  EXPECT_NEAR(sent.back().second, param(kV2Size).ToNormalized(knob->value()), 1e-6);
  EXPECT_EQ(value(kV1Size), GetParamInfo(kV1Size).defaultValue) << "layer 1 untouched";
  EXPECT_EQ(knob->valueText, knobRuleText(kV2Size, knob->value()));
  EXPECT_EQ(knob->valueText, std::to_string(std::lround(knob->value() * 1000.0f)) + " ms");
}

TEST_F(EditorBindings, ToggleDropdownAndSegmentedSendNormalisedChoices)
{
  open();
  TessaloomUI::Toggle* toggle = EditorProbe::makeParamToggle(*editor, "Loop", kV1Loop, 86);
  toggle->setBounds(10, 10, 40, 20);
  TessaloomUI::Dropdown* four = EditorProbe::makeParamDropdown(*editor, kDelayMode, 0, {"a", "b", "c", "d"});
  TessaloomUI::Dropdown* one = EditorProbe::makeParamDropdown(*editor, kV1Window, 0, {"only"});
  TessaloomUI::SegmentedControl* segmented =
    EditorProbe::makeLayerSegmented(*editor, kV1TrigMode, itemsFor(kV1TrigMode));
  segmented->setBounds(10, 100, 300, 20);
  visage::FrameHost window(*editor);
  host.ClearRecords();
  window.mouseDown({20, 20}, visage::kMouseButtonLeft, 0, 0.0);
  window.mouseUp({20, 20}, visage::kMouseButtonLeft, 0);
  ASSERT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kV1Loop + 86, 1.0}}));

  auto choose = [&](TessaloomUI::Dropdown* dropdown, int index)
  {
    host.ClearRecords();
    dropdown->showMenu();
    auto shown = visage::PopupMenu::takeShownMenus();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].choose(index));
  };
  choose(four, 3);
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kDelayMode, 1.0}}));
  choose(four, 1);
  ASSERT_EQ(gestures().size(), 1u);
  EXPECT_NEAR(gestures()[0].second, 1.0 / 3.0, 1e-12);
  choose(one, 0);
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kV1Window, 0.0}}));

  // A segmented control sends its index as a plain value.
  host.ClearRecords();
  const int segments = static_cast<int>(segmented->segments.size());
  const float x = 300.0f * (static_cast<float>(segments) - 0.5f) / static_cast<float>(segments);
  window.mouseDown({10 + x, 110}, visage::kMouseButtonLeft, 0, 1000.0);
  window.mouseUp({10 + x, 110}, visage::kMouseButtonLeft, 0);
  ASSERT_EQ(gestures().size(), 1u);
  EXPECT_EQ(value(kV1TrigMode), segments - 1);
}

TEST_F(EditorBindings, OutOfRangeValuesAreClampedAndMissingParametersEditNothing)
{
  open();
  // A knob whose own range is wider than its parameter's sends a value clamped to 0..1.
  TessaloomUI::Knob* wide = EditorProbe::makeLayerKnob(*editor, "Pan", kV1Pan, -4, 4, 0);
  host.ClearRecords();
  wide->setValue(3.0f, true);
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kV1Pan, 1.0}}));

  TessaloomUI::Knob* orphan = EditorProbe::makeLayerKnob(*editor, "none", kNumParams + 5, 0, 1, 0);
  TessaloomUI::Toggle* orphanToggle = EditorProbe::makeParamToggle(*editor, "none", kNumParams, 86);
  host.ClearRecords();
  orphan->setValue(0.5f, true);
  orphanToggle->on = true;
  EditorProbe::refreshAll(*editor);
  EditorProbe::syncWidgetsForParam(*editor, kNumParams + 5);
  EditorProbe::setParameterFromUI(*editor, kNumParams + 1, 1.0);
  EditorProbe::setEitherParameterFromUI(*editor, 1, 0, -7, 0.5);
  EXPECT_TRUE(host.ParamEvents().empty());
  EXPECT_TRUE(orphan->valueText.empty());
}

TEST_F(EditorBindings, SingleValueHelpersNormaliseThroughTheParameter)
{
  open();
  host.ClearRecords();
  EditorProbe::setParameterFromUI(*editor, kDelayTimeL, 2730.0);
  EditorProbe::setNormalizedParameterFromUI(*editor, kDryWet, 0.25);
  EditorProbe::setEitherParameterFromUI(*editor, 1, kV1Pitch, kV2Pitch, 48.0);
  EditorProbe::setEitherParameterFromUI(*editor, 0, kV1Pitch, kV2Pitch, -24.0);
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{
                          {kDelayTimeL, 1.0}, {kDryWet, 0.25}, {kV2Pitch, 1.0}, {kV1Pitch, 0.0}}));
}

TEST_F(EditorBindings, EveryMadeFrameIsOwnedByTheTree)
{
  open();
  const std::size_t before = editor->children().size();
  makeAll();
  EditorProbe::makeButton(*editor, "b", [] {});
  TessaloomUI::Knob* labeled = TessaloomUI::makeLabeledKnob(editor.get(), "x");
  TessaloomUI::Toggle* plain = TessaloomUI::makeToggle(editor.get(), "y", [](bool) {});
  EXPECT_EQ(TessaloomUI::makeLabeledKnob(nullptr, "x"), nullptr);
  EXPECT_EQ(TessaloomUI::makeToggle(nullptr, "y", {}), nullptr);
  EXPECT_EQ(editor->children().size(), before + std::size(kMakerCases) + 3);
  EXPECT_EQ(labeled->parent(), editor.get());
  EXPECT_EQ(plain->parent(), editor.get());
  EXPECT_EQ(plain->onColour, 0xFF5A9A6Au);
  // Destroying the editor frees them all (the sanitizer build reports a leak or a double free).
  editor.reset();
}
}  // namespace
}  // namespace TessaloomTest
