// The delay card: its time knobs name note divisions while the delay follows the tempo and milliseconds after,
// leaving the conversion of the time to the plug-in; the right time knob rests while the times are linked; the
// echo preview draws what the knobs show; the page never gives the preview or the division menu a place.
#include "tests/ui/editor/cards/CardFixture.h"

#include "params/EParams.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/EchoPreview.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/cards/DelayCard.h"

namespace TessaloomTest
{
namespace
{
using TessaloomUI::DelayCard;
using TessaloomUI::Knob;

class DelayCardTest : public CardFixture
{
};

TEST_F(DelayCardTest, TimeKnobsShowDivisionsWhileSyncedAndTheParameterAfter)
{
  link.set(kDelayTimeL, 500.0);
  DelayCard& delay = make<DelayCard>(353, 460, 1.0f);
  Knob& left = delay.timeLeftKnob();
  Knob& right = delay.timeRightKnob();
  publish(kDisplayLive);
  EXPECT_FALSE(left.hasValueFormatter()) << "sync off at opening changes nothing";

  link.set(kDelaySync, 1);
  publish(kDisplayStatus);
  EXPECT_FALSE(left.hasValueFormatter()) << "only the live part turns the knobs";
  publish(kDisplayLive);
  EXPECT_NEAR(left.value(), 5.0f + 3.0f * 2725.0f / 15.0f, 0.01f) << "snapped to the nearest division";
  EXPECT_EQ(left.valueText, "1/16");
  EXPECT_FALSE(left.logScale);
  EXPECT_EQ(link.paramValue(kDelayTimeL), 500.0) << "the parameter keeps its value";
  EXPECT_TRUE(link.gestures.empty());
  publish(kDisplayLive);
  EXPECT_TRUE(link.gestures.empty()) << "an unchanged sync state does nothing";

  // Sync off: the plug-in writes the division's milliseconds into the parameter; the knobs show the result and
  // send nothing themselves.
  link.set(kDelaySync, 0);
  link.set(kDelayTimeL, 5.0 + 3.0 * 2725.0 / 15.0);
  publish(kDisplayLive);
  EXPECT_TRUE(link.gestures.empty());
  EXPECT_FALSE(left.hasValueFormatter());
  EXPECT_TRUE(left.logScale);
  EXPECT_EQ(left.step, 0.0f);
  EXPECT_NEAR(left.value(), link.paramValue(kDelayTimeL), 0.01);
  EXPECT_NEAR(right.value(), link.paramValue(kDelayTimeR), 0.01);
  EXPECT_EQ(left.valueText, link.displayText(kDelayTimeL, left.value()));
}

TEST_F(DelayCardTest, RightTimeRestsWhileLinkedAndTheEchoesFollowTheKnobs)
{
  DelayCard& delay = make<DelayCard>(353, 460, 1.0f);
  for (bool linked : {true, false, true})
  {
    link.set(kDelayLinkLR, linked ? 1.0 : 0.0);
    publish(kDisplayLive);
    EXPECT_EQ(delay.timeRightKnob().isActive(), !linked) << linked;
  }

  link.set(kDelayTimeL, 800.0);
  link.set(kDelayTimeR, 300.0);
  link.set(kDelayFeedback, 1.2);
  link.set(kDelayMix, 0.5);
  link.set(kDelayLinkLR, 0.0);
  card().showParams();
  const TessaloomUI::EchoPreview& echo = delay.echoPreview();
  EXPECT_NEAR(echo.leftTimeMs, 800.0f, 0.01f);
  EXPECT_NEAR(echo.rightTimeMs, 300.0f, 0.01f);
  EXPECT_EQ(echo.feedback, 1.0f) << "the preview's feedback stops at 1";
  EXPECT_NEAR(echo.mix, 0.5f, 1e-6f);
  EXPECT_FALSE(echo.linked);
  // The user's link switch: the root shows the edit to every card.
  click(delay.linkToggle(), 0.75f);
  card().showEdited(kDelayLinkLR);
  EXPECT_TRUE(echo.linked);
}

TEST_F(DelayCardTest, ThePageGivesNeitherThePreviewNorTheDivisionMenuAPlace)
{
  DelayCard& delay = make<DelayCard>(353, 460, 1.0f);
  EXPECT_EQ(delay.echoPreview().width(), 0.0f);
  EXPECT_EQ(delay.divisionMenu().width(), 0.0f);
  EXPECT_GT(delay.syncToggle().width(), 0.0f);
}
}  // namespace
}  // namespace TessaloomTest
