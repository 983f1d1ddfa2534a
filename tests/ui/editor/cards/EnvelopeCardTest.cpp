// The ENVELOPES card alone: the previews follow the envelopes, the sustains move linearly and the times
// logarithmically, the envelopes turn inactive while both layers stretch outside Instrument mode, and only the note
// offset follows the focused layer.
#include "tests/ui/editor/cards/CardFixture.h"

#include "ui/controls/ControlLook.h"
#include "ui/controls/FilterEnvelopePreview.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Slider.h"
#include "ui/editor/cards/EnvelopeCard.h"
#include "ui/panels/Panel.h"

#include <utility>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::EnvelopeCard;
using TessaloomUI::Slider;

// Drives one ENVELOPES card over the fake link and checks what its previews, sliders and knobs
// show and send. A test calls makeCard() first, because slider() and the attachment loops search
// the card the fixture holds. Writing a value into the link tells the card nothing, so each change
// is followed by showParam() or showEdited(), the calls the editor's root would make. The focus
// test also moves the focused layer and compares each attachment's fixed role with the parameter
// it is bound to now.
class EnvelopeCardTest : public CardFixture
{
protected:
  EnvelopeCard& makeCard() { return make<EnvelopeCard>(256, 482, 1.0f); }
  Slider& slider(int parameter)
  {
    Slider* found = nullptr;
    card().forEachAttachment(
      [&](TessaloomUI::ParamAttachment& a)
      {
        // Matches the parameter bound now, not the role, so a control that follows the focus is
        // found under its current layer's parameter.
        if (a.parameter() == parameter)
          found = dynamic_cast<Slider*>(&a.control());
      });
    EXPECT_NE(found, nullptr) << parameter;
    return *found;
  }
};

TEST_F(EnvelopeCardTest, ThePreviewsFollowTheEnvelopesHoweverTheyMove)
{
  EnvelopeCard& envelopes = makeCard();
  EXPECT_EQ(envelopes.vcaPreview().sustain, 1.0f);
  EXPECT_EQ(envelopes.vcaPreview().colour, TessaloomUI::kColourAccent);
  EXPECT_EQ(envelopes.filterPreview().colour, 0xFFB65E45u);
  EXPECT_EQ(envelopes.panel().accentColor, 0xFF8A735Eu);

  // Moved by the host.
  link.set(kV1AmpAtk, 0.5);
  link.set(kV1FiltRel, 2.0);
  link.set(kV1FilterEnvDepth, -0.25);
  for (int p : {kV1AmpAtk, kV1FiltRel, kV1FilterEnvDepth})
    envelopes.showParam(p);
  EXPECT_FLOAT_EQ(envelopes.vcaPreview().attack, 0.5f);
  EXPECT_FLOAT_EQ(envelopes.filterPreview().release, 2.0f);
  EXPECT_FLOAT_EQ(envelopes.filterPreview().depth, -0.25f);
  // Edited by the user: the card follows the edit as the root lets it.
  slider(kV1AmpSus).setFromMouse(0, Slider::kVerticalTrackInset +
                                      0.75f * (slider(kV1AmpSus).height() - 2 * Slider::kVerticalTrackInset));
  // One mouse edit must be reported once. ASSERT stops the test here, as the checks below mean
  // nothing if the edit never arrived.
  ASSERT_EQ(edited, std::vector<int>{kV1AmpSus});
  envelopes.showEdited(kV1AmpSus);
  EXPECT_NEAR(envelopes.vcaPreview().sustain, link.paramValue(kV1AmpSus), 1e-6);
  // The mouse was put three quarters of the way down the usable track, so a value below half shows
  // that the slider rises from bottom to top.
  EXPECT_LT(envelopes.vcaPreview().sustain, 0.5f);
}

TEST_F(EnvelopeCardTest, TheSustainsMoveLinearlyAndTheTimesLogarithmically)
{
  makeCard();
  for (int p : {kV1AmpAtk, kV1AmpDec, kV1AmpSus, kV1AmpRel, kV1FiltAtk, kV1FiltDec, kV1FiltSus, kV1FiltRel})
    EXPECT_EQ(slider(p).logScale, p != kV1AmpSus && p != kV1FiltSus) << p;
}

TEST_F(EnvelopeCardTest, EnvelopesDepthAndGlideTurnInactiveWhileBothLayersStretchOutsideInstrumentMode)
{
  EnvelopeCard& envelopes = makeCard();
  struct Case
  {
    int engine1, engine2, playMode;
    bool active;
  };
  // Only 1, 1, 0 is inactive. The rows with a single engine at 1 catch a card that looks at one
  // layer alone, and 1, 1, 1 differs from the inactive row just in the play mode.
  const Case cases[] = {{0, 0, 0, true}, {1, 0, 0, true}, {1, 1, 0, false}, {1, 1, 1, true}, {0, 1, 0, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.engine1 << c.engine2 << c.playMode);
    link.set(kV1PlaybackEngine, c.engine1);
    link.set(kV2PlaybackEngine, c.engine2);
    link.set(kPlayMode, c.playMode);
    // The card hears of the play mode only, yet from the second row to the third just layer 2's
    // engine changes. This one call must therefore read both engines again.
    envelopes.showParam(kPlayMode);
    for (int p : {kV1AmpAtk, kV1AmpRel, kV1FiltAtk, kV1FiltSus})
    {
      EXPECT_EQ(slider(p).active, c.active) << p;
      EXPECT_EQ(slider(p).alphaTransparency(), c.active ? 1.0f : 0.4f) << p;
    }
    EXPECT_EQ(envelopes.depthKnob().isActive(), c.active);
    EXPECT_EQ(envelopes.glideKnob().isActive(), c.active);
    EXPECT_TRUE(envelopes.noteOffsetKnob().isActive()) << "the note offset plays in every mode";
  }
}

TEST_F(EnvelopeCardTest, OnlyTheNoteOffsetFollowsTheFocusedLayer)
{
  EnvelopeCard& envelopes = makeCard();
  focusLayer(1);
  // The role stays the layer 1 parameter the control was made for, while parameter() gives its
  // present target.
  card().forEachAttachment([](TessaloomUI::ParamAttachment& a)
                           { EXPECT_EQ(a.parameter(), a.role() == kV1RootNote ? kV2RootNote : a.role()) << a.role(); });
  // The user's edits land there too: one gesture each.
  card().forEachAttachment(
    [this](TessaloomUI::ParamAttachment& a)
    {
      if (a.role() != kV1AmpAtk && a.role() != kV1Glide && a.role() != kV1FilterEnvDepth && a.role() != kV1RootNote)
        return;
      SCOPED_TRACE(a.role());
      link.gestures.clear();
      if (TessaloomUI::Knob* knob = a.knob())
        knob->setValue(knob->maxValue, true);
      else
        dynamic_cast<Slider&>(a.control()).setFromMouse(0, 0);
      // Begin, value and end make three steps, so index 1 below is the value step.
      ASSERT_EQ(link.gestures.size(), 3u);
      EXPECT_EQ(link.gestures[1].parameter, a.role() == kV1RootNote ? kV2RootNote : a.role());
    });
  link.set(kV2RootNote, 72.0);
  envelopes.showParam(kV2RootNote);
  EXPECT_EQ(envelopes.noteOffsetKnob().valueText, "+12");
  // The loop above sent its note edit to layer 2, so layer 1 still holds its default of 60 and
  // reads 0.
  focusLayer(0);
  EXPECT_EQ(envelopes.noteOffsetKnob().valueText, "0");
  // The note offset shows its distance from 60.
  const std::pair<float, const char*> texts[] = {{60.0f, "0"}, {72.0f, "+12"}, {48.0f, "-12"}};
  for (const auto& [note, text] : texts)
  {
    envelopes.noteOffsetKnob().setValue(note, false);
    EXPECT_EQ(envelopes.noteOffsetKnob().valueText, text);
  }
  // A rectangle without height must empty each child, or frames from the first layout would stay
  // on screen.
  envelopes.layoutIn(1.0f, 0, 0, 256, 0);
  for (const visage::Frame* frame : envelopes.children())
    EXPECT_EQ(frame->bounds().height, 0.0f);
}
}  // namespace
}  // namespace TessaloomTest
