// The voice-interaction card alone: dimming while off, the advanced toggle and popover (refused while off, open
// from the start for a patch off its advanced defaults, opened once by a patch that uses it, closed by the page and
// by a click outside), the direction and the bus.
#include "tests/ui/editor/cards/CardFixture.h"

#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/XModBus.h"
#include "ui/editor/cards/InteractionCard.h"
#include "ui/panels/Panel.h"
#include "ui/panels/Popovers.h"

#include <array>
#include <cmath>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::InteractionCard;
using TessaloomUI::PopupHost;

// Runs one interaction card over the fake link and follows two states that must stay apart:
// whether interaction is on, which dims the controls, and whether the advanced popover is wanted,
// chosen by the user and open. A fresh link has interaction off, so tests that open the popover by
// a click switch it on first. Link writes are silent; showParam(), showParams(), showEdited() and
// publish() each refresh their own part of the card. The popups.opened list collects the reports
// about the popover, and a test clears it before it counts afresh.
class InteractionCardTest : public CardFixture
{
protected:
  // The column the default editor gives the card.
  InteractionCard& makeCard() { return make<InteractionCard>(174, 482, 1.0f, noKnobFaces); }
  const RecordingPopups::Opened kAdvancedShown{PopupHost::Popup::kInteractionAdvanced, 0};
};

TEST_F(InteractionCardTest, TheCardDimsWhileInteractionIsOffAndItsSwitchesStayLit)
{
  InteractionCard& interaction = makeCard();
  struct Case
  {
    double enabled;
    float dimmed;
    float advanced;  // the Advanced toggle after a full refresh
  };
  // Off comes twice, before and after on, so that a card which dims or lights only once is caught.
  for (const Case& c : {Case{0.0, 0.38f, 0.4f}, Case{1.0, 1.0f, 1.0f}, Case{0.0, 0.38f, 0.4f}})
  {
    SCOPED_TRACE(c.enabled);
    link.set(kVIEnabled, c.enabled);
    // A moved switch dims the card at once.
    interaction.showParam(kVIEnabled);
    // The casts give the braced list one element type, as the three accessors return different
    // frame classes.
    for (const visage::Frame* frame : {static_cast<const visage::Frame*>(&interaction.bus()),
                                       static_cast<const visage::Frame*>(&interaction.directionControl()),
                                       static_cast<const visage::Frame*>(&interaction.advancedPopover())})
      EXPECT_EQ(frame->alphaTransparency(), c.dimmed);
    for (int p : {kVIFollow, kVocodeAmount, kVIDuck})
    {
      card().forEachAttachment(
        [&](TessaloomUI::ParamAttachment& a)
        {
          if (a.parameter() == p)
          {
            EXPECT_EQ(a.control().alphaTransparency(), c.dimmed) << p;
          }
        });
    }
    EXPECT_EQ(interaction.enableToggle().alphaTransparency(), 1.0f);
    // A single moved parameter leaves the Advanced toggle lit even while interaction is off. Only
    // the full refresh below dims it.
    EXPECT_EQ(interaction.advancedToggle().alphaTransparency(), 1.0f);
    EXPECT_EQ(interaction.enableToggle().on, c.enabled > 0.5);
    // The full refresh shows the Advanced toggle as refused while off.
    interaction.showParams();
    EXPECT_EQ(interaction.advancedToggle().alphaTransparency(), c.advanced);
    // The idle tick's section states light it again.
    publish(kDisplayLive);
    EXPECT_EQ(interaction.advancedToggle().alphaTransparency(), 1.0f);
    EXPECT_EQ(interaction.bus().alphaTransparency(), c.dimmed);
  }

  // The user's switch: one gesture, then the card follows the edit as the root lets it.
  link.gestures.clear();
  // The last row left interaction off, so this click turns it on and one value, 1, is sent.
  click(interaction.enableToggle(), 0.75f);
  EXPECT_EQ(link.sentValues(kVIEnabled), std::vector<double>{1.0});
  interaction.showEdited(kVIEnabled);
  EXPECT_EQ(interaction.bus().alphaTransparency(), 1.0f);
}

TEST_F(InteractionCardTest, AdvancedIsRefusedWhileOffAndOpensThePopoverAtItsPlaceWhileOn)
{
  InteractionCard& interaction = makeCard();
  ASSERT_FALSE(interaction.advanced());
  EXPECT_FALSE(interaction.advancedPopover().isVisible());
  EXPECT_EQ(interaction.advancedPopover().parent(), &interaction) << "until the root lifts it";

  click(interaction.advancedToggle(), 0.5f);
  EXPECT_FALSE(interaction.advancedToggle().on) << "springs back while interaction is off";
  EXPECT_FALSE(interaction.advanced());
  // A refused click does not count as the user's choice, so a patch that uses the advanced
  // settings may still open the popover later.
  EXPECT_FALSE(interaction.advancedChosen());
  EXPECT_TRUE(popups.opened.empty());
  EXPECT_TRUE(link.gestures.empty());

  // The card is not told of this change, so the click below has to read the switch from the link.
  link.set(kVIEnabled, 1.0);
  click(interaction.advancedToggle(), 0.5f);
  EXPECT_TRUE(interaction.advancedToggle().on);
  // Three separate states: the popover is wanted, the user has decided about it, and it is on
  // screen. Hiding the page later changes the last without the first.
  EXPECT_TRUE(interaction.advanced() && interaction.advancedChosen() && interaction.popoverOpen());
  EXPECT_TRUE(interaction.advancedPopover().isVisible());
  EXPECT_TRUE(interaction.advancedPopover().isOnTop());
  EXPECT_TRUE(interaction.advancedPopover().openFlag);
  EXPECT_EQ(popups.opened, std::vector<RecordingPopups::Opened>{kAdvancedShown});
  EXPECT_TRUE(link.gestures.empty()) << "the toggle edits no parameter";

  // Centred on the column, 10 above its bottom; a short column keeps it below the toggles (Y + 43 s).
  struct Case
  {
    float x, y, w, h;
    visage::Bounds expected;
  };
  // In the first case x is 174 / 2 - 100 = -13 and y is 482 - 10 - 270 = 202. In the second, x is
  // 100 + 75 - 100 = 75, and the bottom rule would give y = 200 + 120 - 10 - 270 = 40, which lies
  // above the limit of 200 + 43 = 243, so 243 is used.
  for (const Case& c : {Case{0, 0, 174, 482, {-13, 202, 200, 270}}, Case{100, 200, 150, 120, {75, 243, 200, 270}}})
  {
    interaction.layoutIn(1.0f, c.x, c.y, c.w, c.h);
    const visage::Bounds b = interaction.advancedPopover().bounds();
    // The popover is still a child of the card, so its bounds are relative to the card. Adding the
    // card's origin gives the absolute place that the table holds.
    EXPECT_EQ((std::array<float, 4>{b.x + c.x, b.y + c.y, b.width, b.height}),
              (std::array<float, 4>{c.expected.x, c.expected.y, c.expected.width, c.expected.height}));
  }

  interaction.setAdvanced(false);
  EXPECT_FALSE(interaction.advancedPopover().isVisible());
  EXPECT_FALSE(interaction.advancedPopover().openFlag);
  EXPECT_EQ(interaction.advancedPopover().bounds().width, 0.0f);
  // The two layouts and the closing together add one record to that of the opening.
  EXPECT_EQ(popups.opened.size(), 2u);
}

TEST_F(InteractionCardTest, ThePopoverStartsOpenOnlyForAdvancedSettingsBeyondTheirTolerance)
{
  struct Case
  {
    int parameter;
    double plain;
    bool opens;
  };
  // The pairs close in on the limit from both sides: a lag of 18.0005 keeps the popover shut and
  // 18.01 opens it, while for the vocode identity 0.00005 is ignored and 0.01 counts.
  const Case cases[] = {
    {kVIFollowLag, 18.0005, false},  {kVIFollowLag, 18.01, true},   {kVIVocodeIdentity, 0.00005, false},
    {kVIVocodeIdentity, 0.01, true}, {kVIVocodeRelease, 0.6, true}, {kVIFollowSpan, 180.0, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.parameter << " at " << c.plain);
    // The value must be in the link before the card is made, because this test is about what the
    // constructor decides. Interaction stays off throughout, so starting open does not depend on
    // the switch.
    link.set(c.parameter, c.plain);
    InteractionCard& interaction = makeCard();
    EXPECT_EQ(interaction.advanced(), c.opens);
    EXPECT_EQ(interaction.advancedToggle().on, c.opens);
    EXPECT_EQ(interaction.advancedPopover().isVisible(), c.opens);
    // The rows share one link. Without this reset, an earlier row's value would open the popover
    // in a later row that expects it shut.
    link.set(c.parameter, link.paramDefault(c.parameter));
  }
}

TEST_F(InteractionCardTest, APatchThatUsesTheAdvancedSettingsOpensThePopoverOnceUntilTheUserChooses)
{
  struct Case
  {
    const char* name;
    int parameter;
    double plain;
    bool enabled;
    bool chosenBefore;
    bool opens;
  };
  const Case cases[] = {
    {"lag in use", kVIFollowLag, 30.0, true, false, true},
    {"mode in use", kVIVocodeMode, 2.0, true, false, true},
    {"within the tolerance", kVIFollowSpan, 180.0, true, false, false},
    {"interaction off", kVIVocodeTone, 0.9, false, false, false},
    {"the user chose", kVIVocodeDetail, 0.9, true, true, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    popups.opened.clear();
    InteractionCard& interaction = makeCard();
    if (c.chosenBefore)
    {
      link.set(kVIEnabled, 1.0);
      // Opening and closing again leaves the popover shut but marks the choice as made. The
      // records are then cleared so that the count below covers only the refresh.
      interaction.setAdvanced(true);
      interaction.setAdvanced(false);
      popups.opened.clear();
    }
    // Here the value arrives after the card was built on defaults, so the opening has to come from
    // showParams() and not from the constructor.
    link.set(c.parameter, c.plain);
    link.set(kVIEnabled, c.enabled ? 1.0 : 0.0);
    interaction.showParams();
    EXPECT_EQ(interaction.advanced(), c.opens);
    EXPECT_EQ(interaction.advancedToggle().on, c.opens);
    EXPECT_EQ(popups.opened.size(), c.opens ? 1u : 0u);
    // Both values go back to their starting state, so the next card is again built on defaults
    // with interaction off.
    link.set(c.parameter, link.paramDefault(c.parameter));
    link.set(kVIEnabled, 0.0);
  }
}

TEST_F(InteractionCardTest, ThePageAndTheOutsideClickShowAndCloseThePopover)
{
  InteractionCard& interaction = makeCard();
  // The result says whether there was a wanted popover to show or hide. It is false for both page
  // states here, and true for both once the popover is wanted.
  EXPECT_FALSE(interaction.followPage(true)) << "nothing to show while not wanted";
  EXPECT_FALSE(interaction.followPage(false));
  EXPECT_FALSE(interaction.closeAdvanced());

  link.set(kVIEnabled, 1.0);
  interaction.setAdvanced(true);
  EXPECT_TRUE(interaction.followPage(false));
  EXPECT_FALSE(interaction.advancedPopover().isVisible());
  EXPECT_FALSE(interaction.advancedPopover().isOnTop());
  EXPECT_EQ(interaction.advancedPopover().bounds().width, 0.0f);
  EXPECT_TRUE(interaction.advanced()) << "still wanted when the page comes back";
  EXPECT_TRUE(interaction.followPage(true));
  EXPECT_TRUE(interaction.advancedPopover().isVisible());

  // Unlike leaving the page, closing drops the wish itself, so the page coming back at the end of
  // this test finds nothing to show.
  EXPECT_TRUE(interaction.closeAdvanced());
  EXPECT_FALSE(interaction.advancedPopover().isVisible());
  EXPECT_FALSE(interaction.advanced());
  EXPECT_TRUE(interaction.advancedChosen());
  EXPECT_FALSE(interaction.advancedToggle().on);
  EXPECT_FALSE(interaction.followPage(true));
}

TEST_F(InteractionCardTest, TheDirectionTurnsTheBusAndTheBusFollowsTheLiveLevels)
{
  InteractionCard& interaction = makeCard();
  EXPECT_EQ(interaction.bus().directionMode, 1);
  // With three equal segments, 5/6 of the width is the middle of the last one, index 2. The bus is
  // checked with no show call in between, so the card must turn it as part of the click.
  click(interaction.directionControl(), 5.0f / 6.0f);
  EXPECT_EQ(link.paramValue(kVIDirection), 2.0);
  EXPECT_EQ(interaction.bus().directionMode, 2);
  link.set(kVIDirection, 0.0);
  interaction.showParam(kVIDirection);
  EXPECT_EQ(interaction.directionControl().selectedIndex, 0);
  EXPECT_EQ(interaction.bus().directionMode, 0);

  link.snapshot.spectra[0].live.fill(0.8f);
  // NaN spreads through any sum it enters, so one broken bin could spoil the whole level. With
  // each bin broken, the backward level must come out as exactly 0.
  link.snapshot.spectra[1].live.fill(std::nanf(""));
  // The duck amount is negative on purpose: the bus shows its size without the sign, 0.6, once
  // interaction is on.
  link.set(kVIDuck, -0.6);
  publish(kDisplayLive);
  EXPECT_EQ(interaction.bus().amount, 0.0f) << "no amount while interaction is off";
  EXPECT_FLOAT_EQ(interaction.bus().forwardLevel, 0.2f);
  EXPECT_EQ(interaction.bus().backwardLevel, 0.0f) << "a broken bin counts as silence";
  link.set(kVIEnabled, 1.0);
  // A status publish must leave the amount as it was, even though interaction is on by now. Only
  // the live publish works it out again.
  publish(kDisplayStatus);
  EXPECT_EQ(interaction.bus().amount, 0.0f);
  publish(kDisplayLive);
  EXPECT_FLOAT_EQ(interaction.bus().amount, 0.6f) << "the strongest of follow, vocode and duck";

  // A full showing turns the bus too.
  link.set(kVIDirection, 2.0);
  interaction.showParams();
  EXPECT_EQ(interaction.bus().directionMode, 2);
}

TEST_F(InteractionCardTest, AnEmptyRectangleEmptiesEveryFrameAndThePopoverTakesTheAmberLook)
{
  InteractionCard& interaction = makeCard();
  EXPECT_EQ(interaction.panel().accentColor, 0xFFD4A44Au);
  EXPECT_EQ(interaction.advancedPopover().lag->valueColour, 0xFFD4A44Au);
  // Only the height is zero, yet the widths are checked, so the card has to empty its frames
  // outright and not just flatten them.
  interaction.layoutIn(1.0f, 10, 10, 174, 0);
  for (const visage::Frame* frame : interaction.children())
    EXPECT_EQ(frame->bounds().width, 0.0f);
}
}  // namespace
}  // namespace TessaloomTest
