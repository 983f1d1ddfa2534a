// Heads popup: head count rules, loading without callbacks, what each control reports, inactive heads, layout.
#include "ui/panels/HeadsPopup.h"
#include "tests/ui/controls/ControlDriver.h"
#include "tests/ui/panels/PopupTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using namespace TessaloomUI;
using Field = HeadsPopup::Field;

// Checks how the heads popup turns a head count and raw values into visible controls, and how
// clicks on those controls come back as reports. The fixture collects four kinds of report in
// separate lists, so a test can also show that loading adds to none of them. Clicks use fixed
// positions from the popup's layout, in which each head after the first adds a block of 122
// pixels. The count therefore decides where everything below the heads is found.
struct HeadValueReport
{
  int layer, head;
  Field field;
  float value;
};

class HeadsPopupFixture : public testing::Test
{
protected:
  HeadsPopupFixture()
  {
    popup.onHeadCountChange = [this](int l, int c) { counts.push_back({l, c}); };
    popup.onHeadValueChange = [this](int l, int h, Field f, float v) { values.push_back({l, h, f, v}); };
    popup.onStaggerChange = [this](int l, float v) { staggers.push_back({l, v}); };
    popup.onPresetChoose = [this](int l, int p) { presets.push_back({l, p}); };
    // Sized for three heads, the tallest layout, so that the same driver reaches the controls at
    // any count.
    driver = std::make_unique<TessaloomTest::ControlDriver>(popup, 0, 0, 270, HeadsPopup::popupHeightForHeadCount(3));
  }
  void load(int count, bool inactive)
  {
    // The arrays cover heads 2 and 3, in that order; head 1 has just a level, which is passed
    // separately.
    const float padX[2] = {0.2f, 0.3f}, padY[2] = {0.4f, 0.5f}, speed[2] = {1, -1}, pitch[2] = {7, -12},
                level[2] = {0.5f, 0.25f};
    popup.setValues(count, 0.8f, padX, padY, speed, pitch, level, 0.1f, inactive);
  }
  bool nothingReported() const { return counts.empty() && values.empty() && staggers.empty() && presets.empty(); }

  HeadsPopup popup;
  std::unique_ptr<TessaloomTest::ControlDriver> driver;
  std::vector<std::pair<int, int>> counts;
  std::vector<HeadValueReport> values;
  std::vector<std::pair<int, float>> staggers;
  std::vector<std::pair<int, int>> presets;
};

TEST(HeadsPopupModel, HeightClampsTheCount)
{
  // Counts are held to 1..3. One head takes 124 and each further one adds 122, giving 246 and 368;
  // 7 is treated as 3 and -5 as 1.
  const std::pair<int, float> cases[] = {{0, 124}, {1, 124}, {2, 246}, {3, 368}, {7, 368}, {-5, 124}};
  for (auto [count, height] : cases)
    EXPECT_EQ(HeadsPopup::heightForHeadCount(count), height) << count;
  // The rest of the popup adds 98 for one head: 124 + 98 = 222. From two heads on there is also a
  // 40 pixel stagger row, so three give 368 + 40 + 98 = 506.
  EXPECT_EQ(HeadsPopup::popupHeightForHeadCount(1), 222);
  EXPECT_EQ(HeadsPopup::popupHeightForHeadCount(3), 506);
}

TEST(HeadsPopupModel, PitchReportRoundsHalvesAwayFromZero)
{
  // The halves show the direction: 2.5 goes to 3 and -2.5 to -3, while -0.4 is nearer to 0.
  const std::pair<float, float> cases[] = {{2.5f, 3}, {-2.5f, -3}, {2.49f, 2}, {-0.4f, 0}, {23.6f, 24}};
  for (auto [in, out] : cases)
    EXPECT_EQ(HeadsPopup::semitonesFromSlider(in), out) << in;
}

TEST_F(HeadsPopupFixture, LoadingClampsCountAndFiresNothing)
{
  struct Case
  {
    int given, stored;
    bool head2, head3, stagger;
  };
  const Case cases[] = {{0, 1, false, false, false},
                        {1, 1, false, false, false},
                        {2, 2, true, false, true},
                        {3, 3, true, true, true},
                        {9, 3, true, true, true}};
  // One popup is loaded again and again, so the controls must follow each new count and not just
  // the first.
  for (const Case& c : cases)
  {
    load(c.given, false);
    EXPECT_EQ(popup.headCount(), c.stored);
    // The segments count from 0 and the heads from 1.
    EXPECT_EQ(popup.headCountControl().selectedIndex, c.stored - 1);
    EXPECT_EQ(popup.pad(0).isVisible(), c.head2) << c.given;
    EXPECT_EQ(popup.levelSlider(0).isVisible(), c.head2) << c.given;
    EXPECT_EQ(popup.pad(1).isVisible(), c.head3) << c.given;
    EXPECT_EQ(popup.staggerSlider().isVisible(), c.stagger) << c.given;
    EXPECT_TRUE(popup.head1LevelSlider().isVisible());
  }
  EXPECT_FLOAT_EQ(popup.head1LevelSlider().value, 0.8f);
  EXPECT_FLOAT_EQ(popup.pad(1).xValue(), 0.3f);
  EXPECT_FLOAT_EQ(popup.pitchSlider(1).value, -12);
  EXPECT_TRUE(nothingReported());
}

TEST_F(HeadsPopupFixture, LoadingClampsValuesToTheControlsRanges)
{
  // Values lie outside on both sides: speed is held to 2 at the top, pitch to -24 at the bottom,
  // and pads and levels to 0..1.
  const float padX[2] = {-1, 3}, padY[2] = {2, -2}, speed[2] = {5, -5}, pitch[2] = {30, -30}, level[2] = {2, -1};
  popup.setValues(3, 4, padX, padY, speed, pitch, level, -3, false);
  EXPECT_FLOAT_EQ(popup.head1LevelSlider().value, 1);
  EXPECT_FLOAT_EQ(popup.pad(0).xValue(), 0);
  EXPECT_FLOAT_EQ(popup.pad(1).xValue(), 1);
  EXPECT_FLOAT_EQ(popup.speedSlider(0).value, 2);
  EXPECT_FLOAT_EQ(popup.pitchSlider(1).value, -24);
  EXPECT_FLOAT_EQ(popup.levelSlider(1).value, 0);
  EXPECT_FLOAT_EQ(popup.staggerSlider().value, 0);
  EXPECT_TRUE(nothingReported());
}

TEST_F(HeadsPopupFixture, SegmentsReportTheCountEvenWhenUnchanged)
{
  popup.layer = 1;
  load(2, false);
  // Three equal segments share a width of 238 that starts at x 10, so 1.5 and 2.5 segment widths
  // hit the middle of the second and third.
  const float segment = 238.0f / 3;
  driver->click(10 + segment * 1.5f, 57);
  driver->click(10 + segment * 2.5f, 57);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0], (std::pair{1, 2})) << "the selected segment again still reports";
  EXPECT_EQ(counts[1], (std::pair{1, 3}));
  EXPECT_EQ(popup.headCount(), 3);
  EXPECT_TRUE(popup.pad(1).isVisible());
  // The accent and puck colours belong to the layer, which was set to 1 before loading.
  EXPECT_EQ(popup.headCountControl().accent, 0xFF527F65u);
  EXPECT_EQ(popup.pad(0).puckColour, 0xFF83C089u);
  EXPECT_EQ(popup.pad(1).puckColour, 0xFFC4E2BFu);
}

TEST_F(HeadsPopupFixture, PadReportsSizeThenSpread)
{
  load(3, false);
  driver->click(10 + 29, 270 + 29);  // head 3's pad, centre
  // One click sets both values of the pad, so it gives two reports, size before spread.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].head, 3);
  EXPECT_EQ(values[0].field, Field::Size);
  // The pad's 0..1 is stretched to 0.001..1.5 for the size, so the centre gives 0.7505 and the
  // size never reaches zero. Spread is passed on as it is.
  EXPECT_NEAR(values[0].value, 0.5f * 1.499f + 0.001f, 1e-4);
  EXPECT_EQ(values[1].field, Field::Spread);
  EXPECT_NEAR(values[1].value, 0.5f, 1e-4);
}

TEST_F(HeadsPopupFixture, SlidersAndButtonsReportTheirHeadAndField)
{
  load(3, false);
  driver->click(10 + 119, 94 + 15);  // head 1 level
  // Head 2's block starts at 148 and head 3's at 270. In a block, speed is at the top, pitch 34
  // lower and level 68 lower; the extra 15 aims inside the slider.
  driver->click(76 + 86, 148 + 15);  // head 2 speed
  driver->click(76 + 86, 270 + 34 + 15);  // head 3 pitch
  driver->click(76 + 86, 148 + 68 + 15);  // head 2 level
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ((std::pair{values[0].head, values[0].field}), (std::pair{1, Field::Level}));
  EXPECT_EQ((std::pair{values[1].head, values[1].field}), (std::pair{2, Field::Speed}));
  EXPECT_EQ((std::pair{values[2].head, values[2].field}), (std::pair{3, Field::Pitch}));
  EXPECT_EQ(values[2].value, static_cast<float>(static_cast<int>(values[2].value))) << "whole semitones";
  EXPECT_EQ((std::pair{values[3].head, values[3].field}), (std::pair{2, Field::Level}));
  driver->click(10 + 119, 368 + 10 + 15);
  ASSERT_EQ(staggers.size(), 1u);
  const float base = 368 + 40;
  // Presets lie three to a row. Below the 40 pixel stagger row come 26 to the first row and 28
  // more to the second, where button 4 is the middle one.
  driver->click(popup.presetButton(4).x() + 5, base + 28 + 26 + 5);
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0], (std::pair{0, 4}));
}

TEST_F(HeadsPopupFixture, InactiveHeadsLockPadsSpeedAndStagger)
{
  load(3, true);
  for (int i = 0; i < 2; ++i)
  {
    // The dimming marks the locked controls; pitch and level keep full opacity because they still
    // work.
    EXPECT_FLOAT_EQ(popup.pad(i).alphaTransparency(), 0.4f);
    EXPECT_FLOAT_EQ(popup.speedSlider(i).alphaTransparency(), 0.4f);
    EXPECT_FLOAT_EQ(popup.pitchSlider(i).alphaTransparency(), 1.0f);
    EXPECT_FLOAT_EQ(popup.levelSlider(i).alphaTransparency(), 1.0f);
  }
  EXPECT_FLOAT_EQ(popup.staggerSlider().alphaTransparency(), 0.4f);
  // These clicks hit head 2's pad, its speed and the stagger slider, which must stay silent as
  // well as look dimmed.
  driver->click(10 + 29, 148 + 29);
  driver->click(76 + 86, 148 + 15);
  driver->click(10 + 119, 368 + 10 + 15);
  EXPECT_TRUE(nothingReported());
  driver->click(76 + 86, 148 + 34 + 15);
  driver->click(10 + 119, 94 + 15);
  EXPECT_EQ(values.size(), 2u) << "pitch and head 1 level stay live";
  // The lock is not permanent: the next load with active heads restores both the look and the
  // input.
  load(3, false);
  EXPECT_FLOAT_EQ(popup.pad(0).alphaTransparency(), 1.0f);
  EXPECT_TRUE(popup.pad(0).enabled);
}

TEST_F(HeadsPopupFixture, OneHeadMovesPresetsUp)
{
  load(1, false);
  // With one head there is no stagger row, so the presets start right after the head block: 124 +
  // 26 = 150.
  EXPECT_EQ(popup.presetButton(0).y(), 150);
  EXPECT_EQ(popup.presetButton(3).y(), 178);
  // Three buttons share 238 less two gaps of 6, which is 75.33 each. The second would start at
  // 91.33 and is cut to the whole pixel 91.
  EXPECT_EQ(popup.presetButton(1).x(), static_cast<float>(static_cast<int>((238.0f - 12) / 3 + 6 + 10)));
  load(2, false);
  EXPECT_EQ(popup.presetButton(0).y(), 246 + 40 + 26);
  EXPECT_EQ(popup.staggerSlider().y(), 256);
}

TEST_F(HeadsPopupFixture, DrawsHeadLabelsForTheCountInTheLayerAccent)
{
  popup.layer = 1;
  load(2, false);
  auto rec = popuptest::drawOwn(popup);
  EXPECT_TRUE(rec->hasText("HEADS"));
  EXPECT_TRUE(rec->hasText("HEAD 2"));
  EXPECT_FALSE(rec->hasText("HEAD 3"));
  EXPECT_EQ(rec->textCall("HEAD 1")->brush.colour(), 0xFF527F65u);
  const auto* divider = rec->callsIn("rectangle", 0xFFC9BB9E).at(0);
  // The second argument is the rectangle's y: the divider sits 6 below the stagger row, at 292,
  // and the presets follow 20 further down.
  EXPECT_FLOAT_EQ(divider->args[1], 246 + 40 + 6);
}

TEST_F(HeadsPopupFixture, RenderedCardAndShadowStrip)
{
  load(1, false);
  // The fixture's bounds are for three heads, so they are reduced to the 222 that one head needs
  // before rendering.
  popup.setBounds(0, 0, 270, HeadsPopup::popupHeightForHeadCount(1));
  const visage::Image image = visage::renderFrameToImage(popup, 1.0f);
  EXPECT_LE(popuptest::channelDistance(image.straightPixel(5, 140), 0xFFE5D9BF), 3);
  // The top byte of the pixel is its alpha, so zero means nothing was painted there.
  EXPECT_EQ(image.straightPixel(268, 5) >> 24, 0u) << "the shadow strip's top right stays clear";
}
}  // namespace
