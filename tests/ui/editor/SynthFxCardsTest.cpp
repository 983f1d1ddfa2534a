// The SYNTH page's cards in the editor: their switches take clicks where the page puts them, the advanced
// popover lifts into the editor laid out at once, and a patch off the advanced defaults opens the editor with the
// popover waiting for the SYNTH page.
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/EditorFixture.h"

#include "platform/visage/FrameHost.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/cards/InteractionCard.h"
#include "ui/editor/cards/SpectralCard.h"
#include "ui/editor/cards/SubCard.h"
#include "ui/panels/Popovers.h"

#include <utility>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::SegmentedControl;
using TessaloomUI::SpectralCard;
using TessaloomUI::TessaloomEditor;

class SynthFxCards : public EditorFixture
{
protected:
  void openOnTheSynthPage()
  {
    open();
    editor->setBounds(0, 0, 1280, 752);
    showPage(TessaloomEditor::kPageSynth);
  }
  TessaloomUI::InteractionCard& interaction() { return frameOf<TessaloomUI::InteractionCard>(*editor); }
  // A click through the editor's window at a frame's place (x as a share of its width), half way down.
  void click(visage::Frame& frame, float share = 0.5f)
  {
    const visage::Bounds b = boundsIn(*editor, frame);
    visage::FrameHost window(*editor);
    const visage::Point at{b.x + share * b.width, b.y + b.height / 2.0f};
    window.mouseDown(at, visage::kMouseButtonLeft, 0, 0.0);
    window.mouseUp(at, visage::kMouseButtonLeft, 0);
  }
};

TEST_F(SynthFxCards, SwitchesTakeClicksWhereThePagePutsThem)
{
  openOnTheSynthPage();
  // The capture buttons answer only while their stage is on.
  setPlain(kV1SpecOn, 1.0);
  setPlain(kV2SpecOn, 1.0);
  editor->showDisplay(kDisplayAllValues);
  struct Case
  {
    const char* name;
    visage::Frame& frame;
    int parameter;
    std::vector<double> plains;  // each gesture's plain value, in order
  };
  auto& sub = frameOf<TessaloomUI::SubCard>(*editor);
  auto lastSegment = [](SegmentedControl& s) { return static_cast<double>(s.segments.size() - 1); };
  const Case cases[] = {
    {"sub wave", sub.waveControl(), kV1SubWave, {lastSegment(sub.waveControl())}},
    {"sub octave", sub.octaveControl(), kV1SubOct, {lastSegment(sub.octaveControl())}},
    {"direction", interaction().directionControl(), kVIDirection, {2.0}},
    {"capture 1", layerCardOf<SpectralCard>(*editor, 0).captureButton(), kV1Capture, {1.0, 0.0}},
    {"capture 2", layerCardOf<SpectralCard>(*editor, 1).captureButton(), kV2Capture, {1.0, 0.0}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    float share = 0.5f;
    if (auto* segmented = dynamic_cast<SegmentedControl*>(&c.frame))
    {
      const auto n = static_cast<float>(segmented->segments.size());
      share = (n - 0.5f) / n;  // the last segment
    }
    host.ClearRecords();
    click(c.frame, share);
    std::vector<std::pair<int, double>> expected;
    for (double plain : c.plains)
      expected.emplace_back(c.parameter, param(c.parameter).ToNormalized(plain));
    EXPECT_EQ(gestures(), expected);
  }
}

TEST_F(SynthFxCards, AdvancedToggleLiftsThePopoverIntoTheEditorLaidOutAtOnce)
{
  openOnTheSynthPage();
  setPlain(kVIEnabled, 1.0);
  TessaloomUI::InteractionCard& card = interaction();
  click(card.advancedToggle());
  ASSERT_TRUE(card.advancedPopover().isVisible());
  // Floating in the editor over the neighbouring strips, behind the backdrop's outside click.
  EXPECT_EQ(card.advancedPopover().parent(), editor.get());
  EXPECT_EQ(card.advancedPopover().bounds().width, 200.0f);
  EXPECT_TRUE(frameOf<TessaloomEditor::PopupBackdrop>(*editor).isVisible());
}

TEST_F(SynthFxCards, APatchOffTheAdvancedDefaultsOpensWithThePopoverWaitingForTheSynthPage)
{
  setPlain(kVIFollowLag, 30.0);
  open();
  EXPECT_TRUE(interaction().advanced());
  EXPECT_FALSE(interaction().advancedPopover().isVisible()) << "not on the GRAIN page";
  showPage(TessaloomEditor::kPageSynth);
  EXPECT_TRUE(interaction().advancedPopover().isVisible());
  EXPECT_EQ(interaction().advancedPopover().parent(), editor.get());
}
}  // namespace
}  // namespace TessaloomTest
