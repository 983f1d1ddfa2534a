// Spectrum display and pitch readout: band ranges and levels, the 6 % fall and the capture, bars and the dashed
// capture line, note names and the readout's texts and placement.
#include "ui/controls/SpectrumDisplay.h"
#include "tests/ui/controls/DisplayTestSupport.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/PitchReadout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace TessaloomUI;
using displaytest::PathRecordingCanvas;

// The two out-parameters form a half-open range: first is included and end is not. The bins are 0
// to 1023, so an end of 1024 is the largest a caller can loop up to without leaving the array.
TEST(SpectrumBands, RangesCoverTheBinsInOrder)
{
  int first = 0, end = 0;
  SpectrumDisplay::bandBins(0, first, end);
  // 1024^0 is 1: the lowest band starts above the DC bin.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(end, 2) << "band 0 is bin 1 alone";
  SpectrumDisplay::bandBins(95, first, end);
  EXPECT_EQ(end, 1024) << "the last band ends at bin 1023";
  int previousFirst = -1;
  for (int i = 0; i < SpectrumDisplay::kBands; ++i)
  {
    SpectrumDisplay::bandBins(i, first, end);
    // Equal starts are allowed, because the lowest bands are narrower than one bin and neighbours
    // may share one. What must hold is that the starts do not go back and that no range is empty.
    EXPECT_GE(first, previousFirst) << i;
    EXPECT_GT(end, first) << "every band has at least one bin: " << i;
    EXPECT_LE(end, 1024);
    previousFirst = first;
  }
  SpectrumDisplay::bandBins(5, first, end);
  // Going from 1 to 1024 in 96 bands is a factor of about 1.075 a band. Down here that is far less
  // than one bin, so the range is widened to a single bin.
  EXPECT_EQ(end, first + 1) << "narrow low bands take one bin";
}

// The level is a decibel scale against 0.3: 0 dB there, 0 at -36 dB and 1 at +6 dB, a span of 42
// dB. An input of 0.3 thus gives (0 + 36) / 42, about 0.857.
TEST(SpectrumBands, LevelScale)
{
  EXPECT_NEAR(SpectrumDisplay::bandLevel(0.3f), 36.0f / 42.0f, 1e-5f);
  EXPECT_NEAR(SpectrumDisplay::bandLevel(0.3f * std::pow(10.0f, 6.0f / 20.0f)), 1.0f, 1e-5f);
  // 5.0 is about 24 dB above 0.3, so the result is cut to 1 and a bar cannot grow out of the
  // display.
  EXPECT_FLOAT_EQ(SpectrumDisplay::bandLevel(5.0f), 1.0f);
  EXPECT_NEAR(SpectrumDisplay::bandLevel(0.3f * std::pow(10.0f, -36.0f / 20.0f)), 0.0f, 1e-5f);
  // 1e-6 is about 110 dB below 0.3 and is cut to exactly 0. NaN must end at 0 as well, since a
  // plain clamp could let it through to the bar's height.
  EXPECT_EQ(SpectrumDisplay::bandLevel(1e-6f), 0.0f);
  EXPECT_EQ(SpectrumDisplay::bandLevel(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(SpectrumFeed, LargestBinFallingSixPercentAndCapture)
{
  SpectrumDisplay d;
  std::vector<float> bins(1024, 0.0f), captured(1024, 0.0f);
  int first = 0, end = 0;
  SpectrumDisplay::bandBins(80, first, end);
  // Band 80 spans many bins, so its first and last bin can hold different values. The band must
  // show the larger of them, 0.5, and not a sum or a mean.
  bins[static_cast<std::size_t>(first)] = 0.1f;
  bins[static_cast<std::size_t>(end - 1)] = 0.5f;
  captured[static_cast<std::size_t>(end - 1)] = 0.2f;
  d.setSpectrum(bins.data(), captured.data());
  EXPECT_FLOAT_EQ(d.liveBands[80], 0.5f);
  EXPECT_FLOAT_EQ(d.capturedBands[80], 0.2f);
  EXPECT_TRUE(d.captureShown);

  std::fill(bins.begin(), bins.end(), 0.0f);
  // Each call to setSpectrum is one step of the fall: a band becomes the larger of its new peak
  // and 0.94 times its old value. Silence gives 0.5 × 0.94 = 0.47, and the null capture hides the
  // captured line.
  d.setSpectrum(bins.data(), nullptr);
  EXPECT_FLOAT_EQ(d.liveBands[80], 0.47f);
  EXPECT_FALSE(d.captureShown);
  bins[static_cast<std::size_t>(first)] = 0.4f;
  d.setSpectrum(bins.data(), nullptr);
  // The fall reaches 0.47 × 0.94 = 0.4418, which is still above the new peak of 0.4, so the fall
  // wins.
  EXPECT_FLOAT_EQ(d.liveBands[80], 0.47f * 0.94f) << "a new peak below the fall does not stop it";
  bins[static_cast<std::size_t>(first)] = 0.46f;
  d.setSpectrum(bins.data(), nullptr);
  // The next step would fall to about 0.415. The peak of 0.46 is higher and is taken at once,
  // without a slow rise.
  EXPECT_FLOAT_EQ(d.liveBands[80], 0.46f) << "one above it does";
}

TEST(SpectrumDrawing, BarsAndCaptureLine)
{
  SpectrumDisplay d;
  // 192 over 96 bands gives 2 px a band. The height of 64 leaves 60 for the bars, between a margin
  // of 2 at the top and one at the bottom.
  d.setBounds(0, 0, 192, 64);  // band width 2
  d.colour = 0xFF527F65;
  d.liveBands[10] = 0.3f;
  d.liveBands[20] = 1.0f;
  d.liveBands[30] = 0.001f;  // below -36 dB
  PathRecordingCanvas canvas;
  d.draw(canvas);
  const auto bars = canvas.callsIn("rectangle", 0xFF527F65);
  // Band 30 holds 0.001, about -50 dB against 0.3, so its level is 0. It gets no rectangle at all,
  // like the bands that were left at zero.
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_NEAR(bars[0]->args[3], 60.0f * 36.0f / 42.0f, 1e-4f);
  // Band 10 starts at 10 × 2 = 20 and its bar 1 px further in.
  EXPECT_FLOAT_EQ(bars[0]->args[0], 21.0f);
  EXPECT_FLOAT_EQ(bars[1]->args[3], 60.0f);
  EXPECT_FLOAT_EQ(bars[1]->args[1], 2.0f);
  EXPECT_TRUE(canvas.paths.empty()) << "no capture line while no capture is shown";

  d.captureShown = true;
  d.capturedBands[0] = 1.0f;
  PathRecordingCanvas withCapture;
  d.draw(withCapture);
  ASSERT_EQ(withCapture.paths.size(), 1u);
  const auto points = displaytest::pathPoints(withCapture.paths[0].path);
  // The line has one point for each band, silent ones too, at the middle of the band: x is 1, 3, 5
  // and so on. Level 1 gives y 2 and level 0 gives y 62.
  ASSERT_EQ(points.size(), 96u);
  EXPECT_EQ(points[0], (visage::Point{1.0f, 2.0f}));
  EXPECT_EQ(points[1], (visage::Point{3.0f, 62.0f}));
  EXPECT_EQ(withCapture.paths[0].colour, 0xF5D4A44Au);
  EXPECT_EQ(withCapture.paths[0].style.dashes, (std::vector<float>{3, 3}));
}

// Names come from the nearest semitone with A4 at 440 Hz, and the cut-off is 10 Hz. 10 Hz rounds
// to the third semitone above C-1, hence D#-1, while 8.18 Hz would be C-1 itself but gets the
// dash.
TEST(NoteNames, FromFrequency)
{
  const std::pair<float, const char*> cases[] = {
    {440.0f, "A4"},
    {261.6f, "C4"},
    {110.0f, "A2"},
    {27.5f, "A0"},
    {16.35f, "C0"},
    {10.0f, "D#-1"},
    {9.99f, "\xE2\x80\x94"},
    {8.18f, "\xE2\x80\x94"},
    {0.0f, "\xE2\x80\x94"},
    {466.16f, "A#4"},
    {std::numeric_limits<float>::quiet_NaN(), "\xE2\x80\x94"},
  };
  for (const auto& [hz, name] : cases)
    EXPECT_EQ(noteNameForFrequency(hz), name) << hz;
  // Infinity has no note, so the test asks just for a text that is not empty, whatever it says.
  EXPECT_FALSE(noteNameForFrequency(std::numeric_limits<float>::infinity()).empty());
}

TEST(PitchReadoutDrawing, TextsColoursAndLock)
{
  PitchReadout r;
  r.setBounds(0, 0, 200, 30);
  // The note is chosen from the exact value, which is below 10 Hz and gives the dash, while the
  // number is rounded to one decimal and reads 10.0.
  r.frequency = 9.99f;
  PathRecordingCanvas canvas;
  r.draw(canvas);
  const auto texts = canvas.callsNamed("text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->text, "\xE2\x80\x94");
  EXPECT_EQ(texts[1]->text, "  \xC2\xB7  10.0 Hz");
  EXPECT_FLOAT_EQ(texts[0]->fontSize, 16.0f);
  EXPECT_EQ(texts[0]->brush.colour(), 0xFF30281Fu);
  EXPECT_EQ(texts[1]->brush.colour(), 0xFF6B5E48u);
  // The pair is centred: equal room on both sides.
  const float left = texts[0]->args[0];
  const float right = 200.0f - (texts[1]->args[0] + texts[1]->args[2]);
  EXPECT_NEAR(left, right, 1e-3f);
  // The second text begins where the first one's box ends, so the pair moves as one when the width
  // of the note name changes.
  EXPECT_FLOAT_EQ(texts[1]->args[0], left + texts[0]->args[2]);

  r.held = true;
  r.dimmed = true;
  r.frequency = 110.0f;
  PathRecordingCanvas dim;
  r.draw(dim);
  const auto dimmed = dim.callsNamed("text");
  ASSERT_EQ(dimmed.size(), 2u);
  EXPECT_EQ(dimmed[0]->text, "A2");
  EXPECT_EQ(dimmed[0]->brush.colour(), 0x7A30281Fu);  // 0.48 × 255 = 122
  // The padlock, drawn in the accent at the same alpha, ends at the right of its box (186 + 12).
  const auto body = dim.callsIn("roundedRectangle", 0x7AB65E45u);
  ASSERT_EQ(body.size(), 1u);
  EXPECT_FLOAT_EQ(body[0]->args[0] + body[0]->args[2], 198.0f);
  EXPECT_EQ(dim.callsIn("arc", 0x7AB65E45u).size(), 1u);
  // This looks back at the first recording, made before held was set.
  EXPECT_TRUE(canvas.callsNamed("arc").empty()) << "no lock while not held";
}

TEST(SpectrumPixels, BarInTheLayerColour)
{
  SpectrumDisplay d;
  d.setBounds(0, 0, 384, 40);  // bands 4 wide, bars 2 wide
  d.liveBands[50] = 1.0f;
  const visage::Image image = visage::renderFrameToImage(d, 2.0f);
  // At scale 2, pixel 404 is x 202, the middle of band 50, which covers 200 to 204. Pixel 20 is x
  // 10 in the silent band 2, where the background shows.
  EXPECT_EQ(image.straightPixel(404, 30), 0xFFB65E45u);
  EXPECT_LE(displaytest::channelDistance(image.straightPixel(20, 30), kColourDisplay), 3);
}
}  // namespace
