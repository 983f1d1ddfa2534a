// The editor's value formatters and the delay's division names.
#include "ui/controls/ValueFormatters.h"

#include "ui/controls/FilterEnvelopePreview.h"
#include "ui/controls/PitchReadout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace TessaloomUI
{
namespace
{
// One table row: the formatter to call, its input and the exact text wanted. std::function lets
// plain functions share the table with the lambdas that fix the second argument of
// morphLfoRateText.
struct FormatterCase
{
  const char* name;
  std::function<std::string(float)> format;
  float value;
  const char* expected;
};

TEST(ValueFormattersTest, Table)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Several rows sit on a switch of unit or precision. 9.999 rounds up to "10.00 Hz", so the
  // number of decimals follows the value before rounding; 0.9996 s reads "1000 ms" for the same
  // reason. Note offsets count from 60 and round halves up: 60.5 gives "+1", while 59.5 gives "0".
  const FormatterCase cases[] = {
    {"frequency below 10 keeps two decimals after rounding up", formatFrequency, 9.999f, "10.00 Hz"},
    {"frequency at 10", formatFrequency, 10.0f, "10.0 Hz"},
    {"frequency small", formatFrequency, 0.25f, "0.25 Hz"},
    {"rounded", formatRounded, 119.6f, "120"},
    {"percent of a fraction", formatPercent, 0.126f, "13%"},
    {"time just under a second", formatTime, 0.9996f, "1000 ms"},
    {"time at a second", formatTime, 1.0f, "1.00 s"},
    {"time short", formatTime, 0.01f, "10 ms"},
    {"note offset half up", formatNoteOffset, 60.5f, "+1"},
    {"note offset half down", formatNoteOffset, 59.5f, "0"},
    {"note offset below", formatNoteOffset, 36.0f, "-24"},
    {"note offset NaN", formatNoteOffset, nan, kNoValueText},
    {"note offset infinite", formatNoteOffset, inf, kNoValueText},
    {"note offset huge", formatNoteOffset, 3e9f, "-60"},
    {"reversed division 0", formatReversedDivision, 0.0f, "4/1"},
    {"reversed division 15", formatReversedDivision, 15.0f, "1/64"},
    {"reversed division below", formatReversedDivision, -3.0f, "4/1"},
    {"reversed division above", formatReversedDivision, 20.0f, "1/64"},
    {"reversed division NaN counts as 0", formatReversedDivision, nan, "4/1"},
    {"delay 2730", DelayDivisionLabel, 2730.0f, "4/1"},
    {"delay 5", DelayDivisionLabel, 5.0f, "1/64"},
    {"delay below range", DelayDivisionLabel, -100.0f, "1/64"},
    {"delay above range", DelayDivisionLabel, 9000.0f, "4/1"},
    {"delay 500 ms", DelayDivisionLabel, 500.0f, "1/16"},
    {"delay NaN", DelayDivisionLabel, nan, "1/64"},
    {"morph rate synced fastest", [](float x) { return morphLfoRateText(x, true); }, 0.5f, "1/64"},
    {"morph rate synced", [](float x) { return morphLfoRateText(x, true); }, 0.2f, "3/8"},
    {"morph rate synced off", [](float x) { return morphLfoRateText(x, true); }, 0.0005f, "OFF"},
    {"morph rate free", [](float x) { return morphLfoRateText(x, false); }, 0.2f, "0.20 Hz"},
  };
  // Expected text is compared by content, because one side is a std::string. A failing row prints
  // its name and the loop carries on with the rest.
  for (const FormatterCase& c : cases)
    EXPECT_EQ(c.format(c.value), c.expected) << c.name;
}

// No value text ever reads "nan" or "inf": a value that is not finite shows the dash.
TEST(ValueFormattersTest, NonFiniteValuesShowADash)
{
  // The two division formatters are left out on purpose: by the table above they turn NaN into a
  // division name, not into the dash.
  const std::pair<const char*, std::function<std::string(float)>> formatters[] = {
    {"frequency", formatFrequency},
    {"rounded", formatRounded},
    {"percent", formatPercent},
    {"time", formatTime},
    {"note offset", formatNoteOffset},
    {"morph rate free", [](float x) { return morphLfoRateText(x, false); }},
    {"pitch readout note", noteNameForFrequency},
  };
  for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
  {
    for (const auto& [name, format] : formatters)
      EXPECT_EQ(format(value), kNoValueText) << name << " of " << value;
    // The std::string around "Depth " is needed, since two C strings cannot be joined with +.
    EXPECT_EQ(FilterEnvelopePreview::depthText(value), std::string("Depth ") + kNoValueText) << value;
  }
  // The readout's frequency text stays away while no pitch is known, so the dash stands alone.
  for (const float hz : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, -3.0f})
    EXPECT_EQ(PitchReadout::frequencyText(hz), "") << hz;
  // \xC2\xB7 is the UTF-8 middle dot. The blank after it also ends the hex escape, which would
  // otherwise swallow the digits that follow.
  EXPECT_EQ(PitchReadout::frequencyText(110.0f), "  \xC2\xB7  110.0 Hz");
}

TEST(ValueFormattersTest, DelayDivisionsSitAtEvenSteps)
{
  // Sixteen steps span 5 to 2730, about 181.67 apart, so k = 1 is about 186.67. Float rounding may
  // leave a value a hair below its step, and it must still give k.
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(delayDivisionIndex(5.0f + static_cast<float>(k) * 2725.0f / 15.0f), k);
}
}  // namespace
}  // namespace TessaloomUI
