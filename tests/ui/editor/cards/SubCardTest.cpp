// The SUB card alone: one sub oscillator for the whole instrument, whole notes, and its look and limits.
#include "tests/ui/editor/cards/CardFixture.h"

#include "ui/controls/ControlLook.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/editor/cards/SubCard.h"
#include "ui/panels/Panel.h"

#include <cmath>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::SubCard;

class SubCardTest : public CardFixture
{
};

TEST_F(SubCardTest, EveryControlKeepsLayerOneWhateverTheFocusAndTheNoteTurnsInWholeNotes)
{
  SubCard& sub = make<SubCard>(128, 482, 1.0f);
  focusLayer(1);
  card().forEachAttachment([](TessaloomUI::ParamAttachment& a) { EXPECT_EQ(a.parameter(), a.role()); });
  link.gestures.clear();
  sub.noteKnob().setValue(61.4f, true);
  EXPECT_EQ(sub.noteKnob().value(), 61.0f);
  EXPECT_EQ(link.paramValue(kV1SubNote), 61.0);
  sub.levelKnob().setValue(1.0f, true);
  EXPECT_EQ(link.sentValues(kV1SubLevel), std::vector<double>{1.0});
}

TEST_F(SubCardTest, TheCardTakesTheMutedLookAndANarrowOneCapsItsKnobs)
{
  SubCard& sub = make<SubCard>(70, 600, 1.0f);
  EXPECT_EQ(sub.panel().accentColor, 0xFF8A735Eu);
  EXPECT_TRUE(sub.levelKnob().sectionStyle && sub.noteKnob().sectionStyle);
  for (const TessaloomUI::SegmentedControl* control : {&sub.waveControl(), &sub.octaveControl()})
  {
    EXPECT_TRUE(control->bevelLook);
    EXPECT_EQ(control->accent, TessaloomUI::kColourAccent);
  }
  // The knobs at most the inner width (46 here), with their label and value lines.
  EXPECT_EQ(sub.levelKnob().bounds().height, std::trunc(14.0f + 46.0f + 14.0f + 3.0f));
  sub.layoutIn(1.0f, 0, 0, 0, 600);
  for (const visage::Frame* frame : sub.children())
    EXPECT_EQ(frame->bounds().width, 0.0f);
}
}  // namespace
}  // namespace TessaloomTest
