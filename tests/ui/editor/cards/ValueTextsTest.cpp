// The value texts of knobs and sliders: units chosen for musicians, the dash for values without a number, the
// pitch knob's text and tag by its layer's pitch mode, and knobs with a formatter of their own.
#include "tests/ui/editor/cards/FakeLink.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Slider.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/editor/attachments/ParamAttachment.h"
#include "ui/panels/ValueFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace TessaloomTest
{
namespace
{
// Checks the text that showKnobValueText and showSliderValueText put on a control for a parameter
// and a value. The two helpers build a fresh control, pass it through the call and hand back its
// valueText, so a table row needs only a parameter, a value and the expected string. The link is
// shared within a test: the pitch test sets modes and current values there first, because the call
// reads them from it. A knob with its own formatter keeps the text it already has.
class ValueText : public ::testing::Test
{
protected:
  std::string knobText(int p, float v)
  {
    TessaloomUI::Knob knob;
    TessaloomUI::showKnobValueText(link, knob, p, v);
    return knob.valueText;
  }
  std::string sliderText(int p, float v)
  {
    TessaloomUI::Slider slider;
    TessaloomUI::showSliderValueText(link, slider, p, v);
    return slider.valueText;
  }
  FakeLink link;
};

TEST_F(ValueText, KnobsShowMusiciansUnits)
{
  struct Case
  {
    int param;
    float value;
    const char* text;
  };
  // Size is held in seconds and shown in milliseconds, so 0.0045 gives "4.5 ms" and 1.5 gives
  // "1500 ms". The cutoff's unit follows the unrounded value: 999.6 stays in Hz and reads "1000
  // Hz", while 1000 reads "1.00 kHz". The layer balance drops digits instead of rounding, so 0.256
  // gives "+0.25" and its negative "-0.25".
  const std::vector<Case> cases = {
    {kV1Size, 0.0045f, "4.5 ms"},
    {kV1Size, 0.05f, "50 ms"},
    {kV1Size, 1.5f, "1500 ms"},
    {kV1Size + kLayer2ParamOffset, 0.05f, "50 ms"},
    {kV1FilterCutoff, 999.6f, "1000 Hz"},
    {kV1FilterCutoff, 1000.f, "1.00 kHz"},
    {kMasterFilterCutoff, 12345.f, "12.35 kHz"},
    {kV1Speed, 1.5f, "1.50x"},
    {kV1ResNote, 60.f, "C4"},
    {kV1Spread, 0.5f, "50%"},
    {kDelayMix, 0.333f, "33%"},
    {kV1SpecFocus, 0.25f, "+25%"},
    {kVIDuck, -0.4f, "-40%"},
    {kReverbTone, 10.f, "+10%"},
    {kV1SubLevel, 0.f, "-inf dB"},
    {kV1SubLevel, 1.f, "0.0 dB"},
    {kCompThreshold, 0.5f, "-30.0 dB"},
    {kCompRatio, 0.f, "1.0:1"},
    {kCompAttack, 0.f, "0.1 ms"},
    {kCompAttack, 1.f, "100 ms"},
    {kCompRelease, 0.5f, "100 ms"},
    {kCompRelease, 1.f, "1.00 s"},
    {kCompMakeup, 0.25f, "+10.0 dB"},
    {kVIFollowLag, 120.4f, "120 ms"},
    {kV1PitchRandom, 33.4f, "33 %"},
    {kLayerBalance, 0.256f, "+0.25"},
    {kLayerBalance, -0.256f, "-0.25"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(knobText(c.param, c.value), c.text) << c.param << " at " << c.value;
}

// NaN stands for the current value, but an infinite one never reads "inf": it shows the dash.
TEST_F(ValueText, InfiniteValuesShowADash)
{
  for (const float v : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
  {
    // The sub level matters most here: a level of 0 reads "-inf dB", yet an infinite level must
    // show the dash.
    for (const int p : {kV1Size, kV1FilterCutoff, kV1Speed, kV1ResNote, kV1Spread, kV1SpecFocus, kV1SubLevel,
                        kCompAttack, kCompRelease, kV1Pitch, kV1PitchRandom, kDryWet, kBPM})
      EXPECT_EQ(knobText(p, v), TessaloomUI::kNoValueText) << p << " at " << v;
    for (const int p : {kV1FiltAtk, kV1FiltSus, kDryWet})
      EXPECT_EQ(sliderText(p, v), TessaloomUI::kNoValueText) << p << " at " << v;
  }
}

TEST_F(ValueText, PitchFollowsItsLayersPitchMode)
{
  // One knob serves all the calls, so each has to replace the text and tag left by the one before.
  TessaloomUI::Knob knob;
  link.set(kV1PitchMode, 0.);
  TessaloomUI::showKnobValueText(link, knob, kV1Pitch, 0.f);
  EXPECT_EQ(knob.valueText, "0 st");
  EXPECT_EQ(knob.tagText, "OCTAVES");
  TessaloomUI::showKnobValueText(link, knob, kV1Pitch, 12.f);
  EXPECT_EQ(knob.valueText, "+12 st");
  link.set(kV2PitchMode, 3.);
  // Layer 1's mode is still 0 here, so the "FREE" tag shows that the mode is looked up for the
  // layer of the pitch parameter.
  TessaloomUI::showKnobValueText(link, knob, kV1Pitch + kLayer2ParamOffset, 0.4f);
  EXPECT_EQ(knob.valueText, "+0.4 st");
  EXPECT_EQ(knob.tagText, "FREE");
  // NaN stands for the parameter's current value.
  link.set(kV1Pitch, -7.);
  TessaloomUI::showKnobValueText(link, knob, kV1Pitch, std::nanf(""));
  EXPECT_EQ(knob.valueText, "-7 st");
}

TEST_F(ValueText, SlidersAndFormattedKnobs)
{
  // Slider times have no space before the unit and turn to seconds for long values: 0.5 gives
  // "500ms", 2 gives "2.0s".
  EXPECT_EQ(sliderText(kV1FiltAtk, 0.0068f), "6.8ms");
  EXPECT_EQ(sliderText(kV1FiltAtk, 0.5f), "500ms");
  EXPECT_EQ(sliderText(kV1FiltAtk, 2.f), "2.0s");
  EXPECT_EQ(sliderText(kV1FiltSus, 0.5f), "50%");
  EXPECT_EQ(sliderText(kV1AmpSus + kLayer2ParamOffset, 0.25f), "25%");

  TessaloomUI::Knob formatted;
  formatted.setValueFormatter(TessaloomUI::FormatPercent);
  // Without a formatter, a size of 0.5 would replace this text with "500 ms".
  formatted.valueText = "own";
  TessaloomUI::showKnobValueText(link, formatted, kV1Size, 0.5f);
  EXPECT_EQ(formatted.valueText, "own");

  // Twelve notes make an octave and note 0 is C-1, so 127 = 10 * 12 + 7 is G9. Numbers outside 0
  // to 127 take the nearest end.
  EXPECT_EQ(TessaloomUI::FormatMidiNoteName(0), "C-1");
  EXPECT_EQ(TessaloomUI::FormatMidiNoteName(127), "G9");
  EXPECT_EQ(TessaloomUI::FormatMidiNoteName(300), "G9");
  EXPECT_EQ(TessaloomUI::FormatMidiNoteName(-4), "C-1");
}
}  // namespace
}  // namespace TessaloomTest
