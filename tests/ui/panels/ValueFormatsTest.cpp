// Value texts of the popups and the shared control builders.
#include "ui/panels/ValueFormats.h"
#include "tests/ui/controls/ControlDriver.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/panels/ControlMakers.h"
#include "ui/panels/ModDestinationTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace
{
using namespace TessaloomUI;

// Pins the exact texts that the value formatters return, then checks the two builders that create
// a knob and a toggle inside a parent frame. The formatters are plain functions from a float to a
// string, so rounding, limits and non-finite input can be tested without any control.
TEST(ValueFormats, Texts)
{
  EXPECT_EQ(FormatPercent(0.375f), "38%");
  EXPECT_EQ(FormatPercent(1.0f), "100%");
  // Halves round away from zero on both sides, and zero gets a plus sign.
  EXPECT_EQ(FormatSemitones(2.5f), "+3 st");
  EXPECT_EQ(FormatSemitones(-2.5f), "-3 st");
  EXPECT_EQ(FormatSemitones(0.0f), "+0 st");
  EXPECT_EQ(FormatSemitones(1e9f), "+1000000 st");
  // The argument is not a time in seconds: 0.6 shows 900 ms and 1.0 shows 1.50 s, both 1.5 times
  // the input. Zero still shows 1 ms.
  EXPECT_EQ(FormatSecondsOrMs(0.0f), "1 ms");
  EXPECT_EQ(FormatSecondsOrMs(0.6f), "900 ms");
  EXPECT_EQ(FormatSecondsOrMs(1.0f), "1.50 s");
  EXPECT_EQ(FormatMultiplier(-1.25f), "-1.25x");
}

// No value text ever reads "nan" or "inf": a value that is not finite shows the dash.
TEST(ValueFormats, NonFiniteValuesShowADash)
{
  const std::pair<const char*, std::string (*)(float)> formats[] = {
    {"percent", FormatPercent},
    {"semitones", FormatSemitones},
    {"seconds or ms", FormatSecondsOrMs},
    {"multiplier", FormatMultiplier},
  };
  for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
  {
    for (const auto& [name, format] : formats)
      EXPECT_EQ(format(value), kNoValueText) << name << " of " << value;
    // Runs up to the table's own count, so a new destination is covered without a change here.
    for (int destination = 0; destination < kModDestinationCount; ++destination)
      EXPECT_EQ(modDestinationValueText(destination, value), kNoValueText) << destination << " of " << value;
  }
}

TEST(ControlMakers, KnobAndToggleJoinTheirParent)
{
  visage::Frame parent;
  Knob* knob = makeLabeledKnob(parent, "Lag");
  EXPECT_EQ(knob->label, "Lag");
  EXPECT_EQ(knob->style, 3);
  EXPECT_EQ(knob->parent(), &parent);
  EXPECT_TRUE(knob->isVisible());

  int clicks = 0;
  Toggle* toggle = makeToggle(parent, "Hold", [&] { ++clicks; });
  EXPECT_EQ(toggle->label(), "Hold");
  EXPECT_EQ(toggle->onColour, 0xFF5A9A6Au);
  // The driver works on the parent, so the clicks reach the toggle only because makeToggle added
  // it as a child and its bounds cover (10, 10).
  TessaloomTest::ControlDriver driver(parent, 0, 0, 200, 100);
  toggle->setBounds(0, 0, 60, 20);
  driver.click(10, 10);
  driver.click(10, 10);
  EXPECT_EQ(clicks, 2) << "every click, on and off";
}
}  // namespace
