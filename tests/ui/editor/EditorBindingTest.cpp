// The editor on a real plug-in: opening, the cards' controls after the full refresh, a knob's drag as host
// gestures, and frames made for the editor in its tree.
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/EditorFixture.h"
#include "tests/ui/editor/PopupOpeners.h"

#include "params/ParamTable.h"
#include "platform/visage/FrameHost.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/attachments/ParamAttachment.h"
#include "ui/editor/cards/LayerCard.h"

#include <cmath>
#include <string>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::TessaloomEditor;

TEST_F(EditorFixture, OpeningLeavesLayerVoiceModeAsOneGestureAndHiddenBanners)
{
  setPlain(kVoiceMode, 0.0);
  host.ClearRecords();
  open();
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kVoiceMode, 1.0}}));
  EXPECT_EQ(value(kVoiceMode), 1.0);
  // The header shows layer 1 and the GRAIN page chosen.
  EXPECT_EQ(header().layerSelector().selectedIndex, 0);
  EXPECT_EQ(header().pageSelector().selectedIndex, TessaloomEditor::kPageGrain);
  ASSERT_NE(TessaloomTest::statusBanner(*editor, 0), nullptr);
  ASSERT_NE(TessaloomTest::statusBanner(*editor, 1), nullptr);
  for (visage::Frame* banner : {static_cast<visage::Frame*>(TessaloomTest::statusBanner(*editor, 0)),
                                static_cast<visage::Frame*>(TessaloomTest::statusBanner(*editor, 1))})
  {
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(banner->isOnTop());
    EXPECT_EQ(banner->parent(), editor.get());
  }
  // Both film strips loaded whole: the silver one on the Morph knob, the puck one on a card's parameter knob.
  EXPECT_EQ(knobsLabelled(*editor, "Morph").at(0)->filmstripImages().size(), 31u);
  auto* delayTime = dynamic_cast<TessaloomUI::Knob*>(cardControlOf(*editor, kDelayTimeL));
  ASSERT_NE(delayTime, nullptr);
  EXPECT_EQ(delayTime->filmstripImages().size(), 128u);
}

// Parameters of both layers and of every page's cards, shown by a card's control of every kind: knobs (the
// sub note's in whole steps), sliders, drop-downs, toggles and segmented controls.
constexpr int kShownParams[] = {kV1Pitch,  kDelayTimeL, kV2Size,   kV1Density,   kV1SubNote, kV2LayerTrim, kV1AmpAtk,
                                kV1Window, kV2WindowB,  kV2SpecOn, kDelayLinkLR, kDelayMode, kVIDirection};

TEST_F(EditorFixture, EveryCardControlShowsItsParameterAfterTheFullRefresh)
{
  open();
  for (const double share : {0.73, 0.21})
  {
    for (int p : kShownParams)
      host.SetParamFromHost(p, share);
    host.ClearRecords();
    editor->showDisplay(kDisplayAllValues);
    EXPECT_TRUE(host.ParamEvents().empty()) << "a refresh sends nothing";
    for (int p : kShownParams)
    {
      SCOPED_TRACE(p);
      visage::Frame* control = cardControlOf(*editor, p);
      ASSERT_NE(control, nullptr);
      const double v = value(p);
      if (auto* knob = dynamic_cast<TessaloomUI::Knob*>(control))
      {
        // A knob that moves in whole steps shows the nearest one.
        EXPECT_NEAR(knob->value(), knob->step > 0.0f ? std::round(v) : v, 1e-3 * (1.0 + std::abs(v)));
        // The text is the rule's text of the shown value, not a stale one.
        const std::string shown = knob->valueText;
        TessaloomUI::showKnobValueText(link, *knob, p, static_cast<float>(v));
        EXPECT_EQ(knob->valueText, shown);
      }
      else if (auto* slider = dynamic_cast<TessaloomUI::Slider*>(control))
      {
        EXPECT_NEAR(slider->value, v, 1e-3 * (1.0 + std::abs(v)));
        const std::string shown = slider->valueText;
        TessaloomUI::showSliderValueText(link, *slider, p, static_cast<float>(v));
        EXPECT_EQ(slider->valueText, shown);
      }
      else if (auto* toggle = dynamic_cast<TessaloomUI::Toggle*>(control))
        EXPECT_EQ(toggle->on, v > 0.5);
      else if (auto* dropdown = dynamic_cast<TessaloomUI::Dropdown*>(control))
        EXPECT_EQ(dropdown->selectedIndex, static_cast<int>(v));
      else
        EXPECT_EQ(dynamic_cast<TessaloomUI::SegmentedControl&>(*control).selectedIndex, static_cast<int>(v));
    }
  }
}

TEST_F(EditorFixture, GrainCardKnobDragReachesParameterAndHostAsGestures)
{
  open();
  // Layer 2's GRAIN card's Size knob, dragged upwards where the editor shows it.
  auto* knob = dynamic_cast<TessaloomUI::Knob*>(cardControlOf(*editor, kV2Size));
  ASSERT_NE(knob, nullptr);
  ASSERT_EQ(knob, &layerCardOf<TessaloomUI::LayerCard>(*editor, 1).knob(TessaloomUI::LayerCard::kSize));
  const visage::Bounds at = boundsIn(*editor, *knob);
  ASSERT_GT(at.width, 0.0f);
  const float x = at.x + at.width / 2;
  const float y = at.y + at.height / 2;
  {
    visage::FrameHost window(*editor);
    host.ClearRecords();
    window.mouseDown({x, y}, visage::kMouseButtonLeft, 0, 0.0);
    window.mouseMove({x, y - 20}, 0);
    window.mouseMove({x, y - 40}, 0);
    window.mouseUp({x, y - 40}, visage::kMouseButtonLeft, 0);
  }
  const auto sent = gestures();
  ASSERT_FALSE(sent.empty());
  for (const auto& [p, n] : sent)
    EXPECT_EQ(p, kV2Size);
  EXPECT_GT(knob->value(), 0.05f);
  EXPECT_NEAR(value(kV2Size), knob->value(), 0.0011);
  EXPECT_NEAR(sent.back().second, param(kV2Size).ToNormalized(knob->value()), 1e-6);
  EXPECT_EQ(value(kV1Size), GetParamInfo(kV1Size).defaultValue) << "layer 1 untouched";
  const std::string shown = knob->valueText;
  TessaloomUI::showKnobValueText(link, *knob, kV2Size, knob->value());
  EXPECT_EQ(knob->valueText, shown);
  EXPECT_EQ(shown, std::to_string(std::lround(knob->value() * 1000.0f)) + " ms");
}

TEST_F(EditorFixture, FramesMadeForTheEditorBelongToItsTree)
{
  open();
  EXPECT_EQ(buttonsLabelled(*editor, "Controllers").at(0)->parent(), editor.get());
  // Destroying the editor frees them all (the sanitizer build reports a leak or a double free).
  editor.reset();
}
}  // namespace
}  // namespace TessaloomTest
