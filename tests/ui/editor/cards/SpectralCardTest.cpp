// The spectral strip alone: the clarity knob over two parameters, the transpose modes, the capture and clear
// pulses, the "more" popover, the live views, the dimming rules, and the spectral-layer scope.
#include "tests/ui/editor/cards/CardFixture.h"

#include "ui/controls/Button.h"
#include "ui/controls/HoldButton.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/PitchReadout.h"
#include "ui/controls/SlotIndicator.h"
#include "ui/controls/SpectrumDisplay.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/TransposeModeSwitch.h"
#include "ui/editor/cards/SpectralCard.h"
#include "ui/panels/Panel.h"
#include "ui/panels/Popovers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::SpectralCard;
using TessaloomUI::TransposeModeSwitch;

// The tests build a strip for one layer and follow values both ways: from the link through
// showParam, showParams or publish into the controls, and from the controls back as gestures.
// Parameters are named by their layer 1 index, and P2 added to such an index gives layer 2's
// parameter. The live views and the capture state come from the link's snapshot, so a test fills
// that in and then publishes it. Dimming depends on both sources, parameters and snapshot, which
// is why several tests change one and hold the other.
constexpr int P2 = kLayer2ParamOffset;

class SpectralCardTest : public CardFixture
{
protected:
  SpectralCard& strip(int layer) { return make<SpectralCard>(302, 482, 1.0f, layer); }
  // The values the strip sent, in order, as (parameter, normalised value).
  std::vector<std::pair<int, double>> sent() const
  {
    // Values are taken from the gestures themselves, so a pulse appears as 1 and then 0; reading
    // the link afterwards would give 0 for both.
    std::vector<std::pair<int, double>> values;
    for (const FakeLink::Gesture& g : link.gestures)
      if (g.step == 'v')
        values.emplace_back(g.parameter, g.value);
    return values;
  }
  // The strip's control of a layer-1 index for its layer.
  visage::Frame& control(SpectralCard& s, int role)
  {
    // The attachments are searched by role, which is the layer 1 index even on layer 2's strip.
    // The role has to be one the strip attaches, since the pointer found is dereferenced directly.
    visage::Frame* found = nullptr;
    s.forEachAttachment(
      [&](TessaloomUI::ParamAttachment& a)
      {
        if (a.role() == role)
          found = &a.control();
      });
    return *found;
  }
};

TEST_F(SpectralCardTest, ClarityKnobDrivesCharacterAndPeakLock)
{
  // With a peak lock above zero the knob stands in its upper half, at 0.5 plus half the lock: 0.6
  // gives 0.8.
  link.set(kV2PeakLock, 0.6);
  SpectralCard& s = strip(1);
  TessaloomUI::Knob& clarity = s.clarityKnob();
  EXPECT_EQ(clarity.label, "Clarity (cap)");
  EXPECT_NEAR(clarity.value(), 0.8f, 1e-6);
  struct Case
  {
    float position;
    double character, lock;
  };
  // The lower half of the knob runs the character from 0 to 1 with the lock at 0; the upper half
  // holds the character at 1 and runs the lock. So 0.25 gives 0.5 and 0, and 0.75 gives 1 and 0.5.
  for (const Case& c : {Case{0.25f, 0.5, 0.0}, Case{0.75f, 1.0, 0.5}})
  {
    link.gestures.clear();
    clarity.setValue(c.position, true);
    EXPECT_EQ(sent(), (std::vector<std::pair<int, double>>{{kV2SpecChar, c.character}, {kV2PeakLock, c.lock}}))
      << "character first";
    // Two parameters with three recorded steps each make six.
    EXPECT_EQ(link.gestures.size(), 6u) << "one gesture each";
    EXPECT_NEAR(clarity.value(), c.position, 1e-6);
  }
  // Showing the parameters puts it where both stand, as it was made; the lock moving alone moves it too.
  link.set(kV2PeakLock, 0.0);
  // With the lock at 0 the character alone places the knob, at half its value: 0.4 gives 0.2.
  link.set(kV2SpecChar, 0.4);
  s.showParams();
  EXPECT_NEAR(clarity.value(), 0.2f, 1e-3);
  // The character is still 0.4 here, yet the knob goes to 0.75: a lock above zero decides the
  // position by itself.
  link.set(kV2PeakLock, 0.5);
  s.showParam(kV2PeakLock);
  EXPECT_NEAR(clarity.value(), 0.75f, 1e-3);
  // The last clear was before the second knob move, so the six records are that move's, and the
  // showings added none.
  EXPECT_TRUE(link.gestures.size() == 6u) << "showing sends nothing";
}

TEST_F(SpectralCardTest, TransposeModesMapTheBlendBothWays)
{
  // Blends within a hair of either end count as the pure mode, so 0.9995 is already Formant and
  // 0.0005 already Pitch.
  const std::pair<double, TransposeModeSwitch::Mode> shown[] = {{0.9995, TransposeModeSwitch::Mode::Formant},
                                                                {0.0005, TransposeModeSwitch::Mode::Pitch},
                                                                {0.3, TransposeModeSwitch::Mode::Both}};
  for (const auto& [blend, mode] : shown)
  {
    link.set(kV1FPBlend, blend);
    // The strip is made after the blend is set, which tests the mode it starts with; the 0.5 that
    // follows tests a later showing.
    SpectralCard& made = strip(0);
    EXPECT_EQ(made.transposeSwitch().mode, mode) << blend;
    link.set(kV1FPBlend, 0.5);
    made.showParams();
    EXPECT_EQ(made.transposeSwitch().mode, TransposeModeSwitch::Mode::Both) << "the full showing follows";
  }
  // Layer 2 uses one strip for all three blends, so the mode has to change with every showing and
  // not just at the start.
  SpectralCard& s = strip(1);
  for (const auto& [blend, mode] : shown)
  {
    link.set(P2 + kV1FPBlend, blend);
    s.showParams();
    EXPECT_EQ(s.transposeSwitch().mode, mode) << "layer 2's blend " << blend;
  }
  const std::pair<TransposeModeSwitch::Mode, double> writes[] = {{TransposeModeSwitch::Mode::Both, 0.5},
                                                                 {TransposeModeSwitch::Mode::Formant, 1.0},
                                                                 {TransposeModeSwitch::Mode::Pitch, 0.0}};
  for (const auto& [mode, value] : writes)
  {
    link.gestures.clear();
    s.transposeSwitch().onChange(mode);
    EXPECT_EQ(sent(), (std::vector<std::pair<int, double>>{{P2 + kV1FPBlend, value}}));
  }
}

TEST_F(SpectralCardTest, CaptureAndClearPulseTheirLayersParameter)
{
  for (int layer = 0; layer < 2; ++layer)
  {
    // The offset is 0 for the first layer and P2 for the second, so the same checks run on either
    // layer's parameters.
    const int p = layer * P2;
    link.set(p + kV1SpecOn, 0.0);
    SpectralCard& s = strip(layer);
    EXPECT_TRUE(s.captureButton().disabled) << "the capture button answers only while the stage is on";
    link.set(p + kV1SpecOn, 1.0);
    s.showParam(p + kV1SpecOn);
    EXPECT_FALSE(s.captureButton().disabled);
    link.gestures.clear();
    click(s.captureButton());
    // The parameter goes up and straight back down within one click, so it rests at 0 and the next
    // click can raise it again.
    EXPECT_EQ(sent(), (std::vector<std::pair<int, double>>{{p + kV1Capture, 1.0}, {p + kV1Capture, 0.0}}));
    EXPECT_EQ(link.paramValue(p + kV1Capture), 0.0);
    link.gestures.clear();
    // The callback is called directly, so the time the button must be held plays no part here.
    s.clearButton().onHold();
    EXPECT_EQ(sent(), (std::vector<std::pair<int, double>>{{p + kV1Clear, 1.0}, {p + kV1Clear, 0.0}}));
    EXPECT_EQ(link.paramValue(p + kV1Clear), 0.0);
  }
}

TEST_F(SpectralCardTest, MorePopoverOpensBesideItsButtonAndReloadsOnEachOpening)
{
  SpectralCard& s = strip(0);
  EXPECT_EQ(s.morePopover(), nullptr) << "made on first use";
  click(s.moreButton());
  ASSERT_NE(s.morePopover(), nullptr);
  EXPECT_TRUE(s.moreOpen());
  click(s.moreButton());
  EXPECT_FALSE(s.moreOpen()) << "a second click closes it";
  struct Case
  {
    visage::Bounds anchor;
    visage::Bounds expected;
  };
  // The popover is 200 by 100 with a gap of 4 to the button. Above: x is 400 + 70 - 200 = 270 and
  // y is 300 - 100 - 4 = 196. At y 50 that would be -54, so it goes below, at 50 + 22 + 4 = 76. At
  // x 20 the left edge would be -110 and is held at 0.
  const Case cases[] = {
    {{400, 300, 70, 22}, {270, 196, 200, 100}},  // above, right edges meeting
    {{400, 50, 70, 22}, {270, 76, 200, 100}},  // too near the top: below
    {{20, 300, 70, 22}, {0, 196, 200, 100}},  // too near the left: at 0
  };
  for (const Case& c : cases)
  {
    s.moreButton().setBounds(c.anchor);
    s.toggleMore();
    TessaloomUI::SpectralMorePopover* popover = s.morePopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->bounds(), c.expected);
    EXPECT_TRUE(popover->openFlag);
    EXPECT_TRUE(popover->isOnTop());
    s.toggleMore();
    EXPECT_FALSE(popover->openFlag);
    EXPECT_EQ(popover->bounds().width, 0.0f);
  }
  // The popover was opened four times by now, yet it is made once and hosted once; later openings
  // reuse it.
  EXPECT_EQ(popups.hosted, (std::vector<visage::Frame*>{s.morePopover()})) << "handed to the top layer once";

  // A preset loaded while it was closed shows on the next opening; its controls edit the strip's layer.
  link.set(kV1FrzBlend, 0.25);
  link.set(kV1FundMan, 1.0);
  // No showing call comes between the new values and this opening, so the popover has to load them
  // as it opens.
  s.toggleMore();
  TessaloomUI::SpectralMorePopover& popover = *s.morePopover();
  EXPECT_NEAR(popover.blendKnob().value(), 0.25f, 1e-6);
  EXPECT_TRUE(popover.pinToggle().on);
  link.gestures.clear();
  popover.blendKnob().setValue(0.75f, true);
  popover.fundamentalKnob().setValue(220.0f, true);
  EXPECT_EQ(link.gestures.size(), 6u);
  EXPECT_NEAR(link.paramValue(kV1FrzBlend), 0.75, 1e-6);
  EXPECT_NEAR(link.paramValue(kV1Fund), 220.0, 1e-3);

  // An open popover follows its button through a layout; leaving the page closes it; a collapse empties it.
  card().layoutIn(1.0f, 10, 20, 302, 482);
  // The button's bounds are relative to the card while the popover's include the card's position,
  // hence the added 10 and 20. The 104 is the popover's height plus the gap.
  const visage::Bounds more = s.moreButton().bounds();
  EXPECT_EQ(popover.bounds().x, std::max(0.0f, 10 + more.x + more.width - 200));
  EXPECT_EQ(popover.bounds().y, 20 + more.y - 104);
  s.collapseMore();
  EXPECT_EQ(popover.bounds(), (visage::Bounds{0, 0, 0, 0}));
  EXPECT_TRUE(s.moreOpen()) << "a collapse only empties it";
  // Unlike the collapse, closing clears the open state and takes the popover off the top.
  s.closeMore();
  EXPECT_FALSE(s.moreOpen());
  EXPECT_FALSE(popover.isOnTop());
}

TEST_F(SpectralCardTest, TheLiveViewsFollowOnlyTheLivePart)
{
  SpectralCard& s = strip(1);
  DisplaySnapshot::Spectrum& live = link.snapshot.spectra[1];
  live.live.fill(0.5f);
  live.filled[3] = true;
  live.firstFree = 4;
  live.scanSlot = 3;
  live.detected = 220.0f;
  live.held = true;
  publish(kDisplayStatus);
  // The readout still shows 110, not the 220 waiting in the snapshot, so the status part has not
  // touched it.
  EXPECT_EQ(s.pitchReadout().frequency, 110.0f);
  EXPECT_FALSE(s.slotIndicator().filled[3]);
  publish(kDisplayLive);
  EXPECT_EQ(s.pitchReadout().frequency, 220.0f);
  EXPECT_TRUE(s.pitchReadout().held);
  EXPECT_TRUE(s.slotIndicator().filled[3]);
  EXPECT_EQ(s.slotIndicator().writeSlot, 4);
  EXPECT_EQ(s.slotIndicator().scanSlot, 3);
  // Only a rise in some band is checked, not how the snapshot's bands are spread over the display.
  EXPECT_GT(*std::max_element(s.spectrum().liveBands.begin(), s.spectrum().liveBands.end()), 0.0f);
  EXPECT_FALSE(s.clearButton().disabled) << "something is captured";
}

TEST_F(SpectralCardTest, TheStripDimsWhileOffAndHoldsClarityPartialsAndScanWhileFrozen)
{
  struct Case
  {
    const char* name;
    bool on, sao, freeze, captured;
    double partials;
    float tilt, freezeToggle, clarity, scan, slots, more;
    bool pitchDimmed;
  };
  // Freeze or SAO counts as holding, even with the stage off: clarity, partials and the slots are
  // then fully lit, and otherwise at 0.55. Scan needs a capture as well, or it falls to 0.35. SAO
  // dims the freeze toggle to 0.4, while tilt and the more button follow the stage switch.
  const Case cases[] = {
    {"off, frozen, captured", false, false, true, true, 0.0, 0.35f, 1.0f, 1.0f, 1.0f, 1.0f, 0.35f, true},
    {"off, frozen, nothing captured", false, false, true, false, 0.0, 0.35f, 1.0f, 1.0f, 0.35f, 1.0f, 0.35f, true},
    {"on, not held", true, false, false, true, 0.5, 1.0f, 1.0f, 0.55f, 0.55f, 0.55f, 1.0f, false},
    {"on, SAO holds", true, true, false, true, 0.5, 1.0f, 0.4f, 1.0f, 1.0f, 1.0f, 1.0f, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    link.set(kV1SpecOn, c.on);
    link.set(kV1SAO, c.sao);
    link.set(kV1SpecFreeze, c.freeze);
    link.set(kV1Partials, c.partials);
    SpectralCard& s = strip(0);
    // The snapshot is shared by the cases, so the slots are emptied before this case's capture is
    // put in.
    link.snapshot.spectra[0].filled = {};
    link.snapshot.spectra[0].filled[2] = c.captured;
    publish(kDisplayLive);
    EXPECT_FLOAT_EQ(control(s, kV1SpectralTilt).alphaTransparency(), c.tilt);
    EXPECT_FLOAT_EQ(control(s, kV1SpecFreeze).alphaTransparency(), c.freezeToggle);
    EXPECT_FLOAT_EQ(control(s, kV1SpecChar).alphaTransparency(), c.clarity);
    EXPECT_FLOAT_EQ(control(s, kV1Partials).alphaTransparency(), c.clarity);
    EXPECT_FLOAT_EQ(control(s, kV1Scan).alphaTransparency(), c.scan);
    EXPECT_FLOAT_EQ(s.slotIndicator().alphaTransparency(), c.slots);
    EXPECT_FLOAT_EQ(s.moreButton().alphaTransparency(), c.more);
    EXPECT_FLOAT_EQ(control(s, kV1SpecOn).alphaTransparency(), 1.0f) << "the switch stays usable";
    EXPECT_FLOAT_EQ(s.panel().alphaTransparency(), 1.0f);
    EXPECT_EQ(s.pitchReadout().dimmed, c.pitchDimmed);
    EXPECT_EQ(s.captureButton().disabled, !c.on);
    EXPECT_EQ(s.clearButton().disabled, !c.captured);
  }
}

TEST_F(SpectralCardTest, SwitchesAndCapturesChangedElsewhereDimTheStripAtTheNextShowing)
{
  link.set(kV1SpecOn, 1);
  link.set(kV1SpecFreeze, 1);
  SpectralCard& s = strip(0);
  link.snapshot.spectra[0].filled[2] = true;
  publish(kDisplayLive);
  EXPECT_FLOAT_EQ(control(s, kV1SpectralTilt).alphaTransparency(), 1.0f);
  EXPECT_FLOAT_EQ(control(s, kV1Scan).alphaTransparency(), 1.0f);
  // The host switches the stage off: the next feed dims the strip.
  link.set(kV1SpecOn, 0);
  // No showParam call reports the switch; the live feed alone must make the strip read the
  // parameter again.
  publish(kDisplayLive);
  EXPECT_FLOAT_EQ(control(s, kV1SpectralTilt).alphaTransparency(), 0.35f);
  // Switched on again and reported: the strip lights at once.
  link.set(kV1SpecOn, 1);
  s.showParam(kV1SpecOn);
  EXPECT_FLOAT_EQ(control(s, kV1SpectralTilt).alphaTransparency(), 1.0f);
  // Freeze is still on, so the loss of the only captured slot is what dims the scan knob.
  link.snapshot.spectra[0].filled[2] = false;
  publish(kDisplayLive);
  EXPECT_FLOAT_EQ(control(s, kV1Scan).alphaTransparency(), 0.35f) << "the capture was cleared: nothing to scan";
  // The popover made later takes the strip's dimming.
  link.set(kV1SpecOn, 0);
  s.showEdited(kV1SpecOn);
  // The popover does not exist until this call, so it cannot have received the dimming when the
  // stage was switched off and must take it on being made.
  s.toggleMore();
  EXPECT_FLOAT_EQ(s.morePopover()->alphaTransparency(), 0.35f);
}

TEST_F(SpectralCardTest, EachStripEditsItsOwnLayerWhateverTheFocus)
{
  SpectralCard& s = strip(1);
  // The focus is put on the other layer on purpose: a control that followed it would point at
  // layer 1's parameter and fail the check on the offset.
  focusLayer(0);
  s.forEachAttachment(
    [](TessaloomUI::ParamAttachment& a)
    {
      EXPECT_EQ(a.scope(), TessaloomUI::ParamScope::kFixed);
      EXPECT_EQ(a.parameter(), a.role() + P2);
    });
}
}  // namespace
}  // namespace TessaloomTest
