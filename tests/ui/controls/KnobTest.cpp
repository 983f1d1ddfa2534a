// The knob's value model and gestures: mappings, snapping, drags, wheel, double-click reset, tempo-sync
// divisions and their texts, the mode tag, and the MIDI-learn menu through the headless popup.
#include "ui/controls/Knob.h"
#include "platform/visage/FrameHost.h"
#include "platform/visage/PopupMenu.h"
#include "platform/visage/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using TessaloomUI::Knob;
using SyncMode = Knob::SyncMode;

// Settings of one knob range, in the order the brace lists below rely on: {20, 20000, true} is a
// logarithmic range, and a step can only be given after both flags.
struct Range
{
  float min = 0.0f, max = 1.0f;
  bool log = false, bipolar = false;
  float step = 0.0f;
};

// Writes the fields directly and leaves the current value alone. Tests call setValue afterwards,
// so that the value is clamped and snapped against the new range.
void configure(Knob& knob, const Range& r)
{
  knob.minValue = r.min;
  knob.maxValue = r.max;
  knob.logScale = r.log;
  knob.bipolarSquare = r.bipolar;
  knob.step = r.step;
}

struct MappingCase
{
  const char* name;
  Range range;
  float value;
  float position;
};

class KnobMapping : public testing::TestWithParam<MappingCase>
{
};

TEST_P(KnobMapping, ValueToPosition)
{
  Knob knob;
  configure(knob, GetParam().range);
  knob.setValue(GetParam().value, false);
  EXPECT_NEAR(knob.normalizedValue(), GetParam().position, 1e-5);
}

// Logarithmic: 632.456 is the geometric mean of 20 and 20000, so it sits at 0.5. Bipolar: the
// distance from the centre is the square root of the value's share of the maximum, so 1 of 4 gives
// 0.5 + 0.5 * 0.5 = 0.75. Ranges with no usable logarithm are mapped linearly, and the degenerate
// ones still give a finite position.
INSTANTIATE_TEST_SUITE_P(Cases, KnobMapping,
                         testing::Values(MappingCase{"linear", {0, 1}, 0.5f, 0.5f},
                                         MappingCase{"linearOffset", {-10, 30}, 0, 0.25f},
                                         MappingCase{"log", {20, 20000, true}, 632.456f, 0.5f},
                                         MappingCase{"logEnds", {20, 20000, true}, 20000, 1.0f},
                                         MappingCase{"logWithZeroMinIsLinear", {0, 10, true}, 5, 0.5f},
                                         MappingCase{"logWithNegativeMaxIsLinear", {2, -2, true}, 2, 0.0f},
                                         MappingCase{"bipolarPositive", {-4, 4, false, true}, 1, 0.75f},
                                         MappingCase{"bipolarNegative", {-4, 4, false, true}, -1, 0.25f},
                                         MappingCase{"bipolarOverridesLog", {-4, 4, true, true}, 4, 1.0f},
                                         MappingCase{"bipolarWithoutMaxSitsCentred", {-4, 0, false, true}, -2, 0.5f},
                                         MappingCase{"emptyRange", {3, 3}, 3, 0.0f}),
                         [](const auto& test) { return std::string(test.param.name); });

// The reverse of the bipolar mapping: position 0.25 is -0.5 of the way from the centre, its square
// with the sign kept is -0.25, times 4 gives -1. Neither the minimum nor the bipolarSquare flag
// has to be set for it.
TEST(KnobBipolar, PositionToValueUsesTheMaximumAlone)
{
  Knob knob;
  knob.maxValue = 4;
  EXPECT_FLOAT_EQ(knob.valueFromBipolarSquare(0.25f), -1.0f);
  EXPECT_FLOAT_EQ(knob.valueFromBipolarSquare(0.5f), 0.0f);
  EXPECT_FLOAT_EQ(knob.valueFromBipolarSquare(1.0f), 4.0f);
}

TEST(KnobSetValue, SnapsClampsFormatsAndNotifiesEveryCall)
{
  Knob knob;
  knob.step = 0.25f;
  std::vector<float> reported;
  knob.setOnValueChange([&](float v) { reported.push_back(v); });
  knob.setValueFormatter([](float v) { return std::to_string(static_cast<int>(v * 100)) + "%"; });
  // 0.374 / 0.25 is 1.496 and rounds down to one step, while 0.375 / 0.25 is exactly 1.5 and goes
  // up to two.
  knob.setValue(0.374f, true);
  EXPECT_FLOAT_EQ(knob.value(), 0.25f);
  EXPECT_EQ(knob.valueText, "25%");
  knob.setValue(0.375f, true);  // half away from zero
  EXPECT_FLOAT_EQ(knob.value(), 0.5f);
  knob.setValue(0.5f, true);  // the same value still reports
  // The false flag silences only the callback. Clamping and the formatter still run, so the text
  // becomes "100%" while the 7.0 leaves no trace in the reported list.
  knob.setValue(7.0f, false);
  EXPECT_FLOAT_EQ(knob.value(), 1.0f);
  EXPECT_EQ(knob.valueText, "100%");
  EXPECT_EQ(reported, (std::vector<float>{0.25f, 0.5f, 0.5f}));

  knob.setValue(std::numeric_limits<float>::quiet_NaN(), true);  // a broken caller leaves the value as it was
  EXPECT_FLOAT_EQ(knob.value(), 1.0f);

  knob.setValueFormatter({});  // clearing keeps the text until a formatter writes it again
  // With the callback cleared, a notifying setValue has nobody to call and must simply go through.
  knob.setOnValueChange({});
  knob.setValue(0.0f, true);
  EXPECT_EQ(knob.valueText, "100%");

  Knob inverted;  // the minimum wins when the range is upside down
  inverted.minValue = 5;
  inverted.maxValue = 1;
  // The maximum first pulls 3 down to 1, then the minimum lifts it to 5, which is the order that
  // lets the minimum win.
  inverted.setValue(3, false);
  EXPECT_FLOAT_EQ(inverted.value(), 5.0f);
}

// A knob in a frame tree, driven through the tree's input routing as the window would.
class KnobInTree : public testing::Test
{
protected:
  // The knob sits at (20, 30) in the root, so a local y becomes 30 + y in the host's coordinates,
  // and x = 50 is the knob's middle. Headless popups are recorded instead of shown, which lets a
  // test fetch them and choose an item.
  KnobInTree()
  {
    root.setBounds(0, 0, 400, 300);
    root.addChild(&knob);
    knob.setBounds(20, 30, 60, 90);
    knob.setOnValueChange([this](float v) { reported.push_back(v); });
    visage::PopupMenu::setHeadless(true);
  }
  // The popup state is static and would carry over into the next test, so leftover menus are taken
  // out before headless mode is switched off.
  ~KnobInTree() override
  {
    visage::PopupMenu::takeShownMenus();
    visage::PopupMenu::setHeadless(false);
  }
  // A press at knob-local y, a move by dy (positive is downwards on screen), and the release.
  void drag(float y, float dy, int modifiers = 0, int button = visage::kMouseButtonLeft)
  {
    const visage::Point start{50, 30 + y};
    // The clock moves on by 1000 for every press, far enough that two drags in a row are not taken
    // for a double click.
    host.mouseDown(start, button, modifiers, time += 1000);
    host.mouseMove({start.x, start.y + dy}, modifiers);
    host.mouseUp({start.x, start.y + dy}, button, modifiers);
  }
  void doubleClick(float y = 20)
  {
    host.mouseDown({50, 30 + y}, visage::kMouseButtonLeft, 0, time += 1000);
    host.mouseUp({50, 30 + y}, visage::kMouseButtonLeft, 0);
    // Just 100 after the first press, which makes the host treat this one as the second half of a
    // double click.
    host.mouseDown({50, 30 + y}, visage::kMouseButtonLeft, 0, time += 100);
    host.mouseUp({50, 30 + y}, visage::kMouseButtonLeft, 0);
  }
  // The click band exists only after the knob has drawn its value row, so tests that press on it
  // call this first.
  void drawOnce()
  {
    visage::RecordingCanvas canvas;
    knob.draw(canvas);
  }

  // Declaration order matters: the host is built on the root and so has to come after it, and
  // destruction runs the other way round, host first and root last.
  visage::Frame root{"root"};
  Knob knob;
  visage::FrameHost host{root};
  double time = 0;
  std::vector<float> reported;
};

// One drag and the value it should end on. A negative dy moves the pointer up, which raises the
// value.
struct DragCase
{
  const char* name;
  Range range;
  float start;
  float dy;  // screen pixels, downwards positive
  int modifiers;
  float expected;
};

// KnobInTree already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class KnobDrag : public KnobInTree, public testing::WithParamInterface<DragCase>
{
};

TEST_P(KnobDrag, TwoHundredPixelsCoverTheRange)
{
  const DragCase& c = GetParam();
  configure(knob, c.range);
  knob.setValue(c.start, false);
  drag(20, c.dy, c.modifiers);
  // The tolerance grows with the expected value, about 2 at 20000, and the fixed 1e-5 keeps it
  // above zero when the expected value is small.
  EXPECT_NEAR(knob.value(), c.expected, static_cast<double>(std::fabs(c.expected)) * 1e-4 + 1e-5);
  // A drag notifies even where the value cannot move, as in the empty range, and the last report
  // is exactly the stored value.
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), knob.value());
}

// A drag moves the position by 1 / 200 per pixel, and by a tenth of that with Shift. So -50 pixels
// on -24..24 gives 0.25 * 48 = 12, and logFine moves by 0.05, which is 20 * 1000^0.05 = 28.25. The
// stepped case reaches 0.15, which is 0.6 of a step and snaps to 0.25. Bipolar drags move the
// position too: 0.5 + 0.25 = 0.75 is the value 1.
INSTANTIATE_TEST_SUITE_P(
  Cases, KnobDrag,
  testing::Values(DragCase{"linearUp", {0, 1}, 0.5f, -20, 0, 0.6f},
                  DragCase{"linearShiftIsFine", {0, 1}, 0.5f, -20, visage::kModifierShift, 0.51f},
                  DragCase{"linearDown", {0, 1}, 0.5f, 30, 0, 0.35f},
                  DragCase{"linearFullTravel", {0, 1}, 0.0f, -200, 0, 1.0f},
                  DragCase{"linearBeyondTravelStays", {0, 1}, 0.0f, -350, 0, 1.0f},
                  DragCase{"linearWideRange", {-24, 24}, 0.0f, -50, 0, 12.0f},
                  DragCase{"stepped", {0, 1, false, false, 0.25f}, 0.0f, -30, 0, 0.25f},
                  DragCase{"logUp", {20, 20000, true}, 632.456f, -100, 0, 20000.0f},
                  DragCase{"logDown", {20, 20000, true}, 632.456f, 100, 0, 20.0f},
                  DragCase{"logFine", {20, 20000, true}, 20.0f, -100, visage::kModifierShift, 28.2507f},
                  DragCase{"bipolarFromCentre", {-4, 4, false, true}, 0.0f, -50, 0, 1.0f},
                  DragCase{"bipolarDown", {-4, 4, false, true}, 1.0f, 100, 0, -1.0f},
                  DragCase{"bipolarClampsPosition", {-4, 4, false, true}, 0.0f, 400, 0, -4.0f},
                  DragCase{"emptyRangeStays", {3, 3}, 3.0f, -80, 0, 3.0f}),
  [](const auto& test) { return std::string(test.param.name); });

TEST_F(KnobInTree, DragEndIsReportedOnlyAfterADrag)
{
  int ends = 0;
  knob.setOnDragEnd([&] { ++ends; });
  drag(20, -10);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(knob.isDragging());
  // No press precedes this release, so the count must stay at 1.
  host.mouseUp({50, 50}, visage::kMouseButtonLeft, 0);  // a stray release
  EXPECT_EQ(ends, 1);
}

class WheelCatcher : public visage::Frame
{
public:
  // The comma expression counts the event and returns true, which marks it as handled.
  bool mouseWheel(const visage::MouseEvent& e) override { return ++wheels, true; }
  int wheels = 0;
};

TEST_F(KnobInTree, WheelIsLeftToTheParentAndDoesNotMoveTheValue)
{
  WheelCatcher parent;
  // The new parent covers the knob's place from (0, 0), so the knob keeps its position in the
  // window and the point (50, 60) still lies on it.
  root.addChild(&parent);
  parent.setBounds(0, 0, 200, 200);
  parent.addChild(&knob);
  knob.setValue(0.5f, false);
  host.mouseWheel({50, 60}, 0, 3, 0);
  host.mouseWheel({50, 60}, 0, -1, visage::kModifierShift);
  // Both wheel events arrive here although the pointer is over the knob, so the knob must report
  // them as not handled, with Shift as well as without.
  EXPECT_EQ(parent.wheels, 2);
  EXPECT_FLOAT_EQ(knob.value(), 0.5f);
  EXPECT_TRUE(reported.empty());
  root.addChild(&knob);  // back where the fixture's tree expects it, before `parent` goes
}

TEST_F(KnobInTree, DoubleClickResetsToTheDefaultAndNotifies)
{
  knob.defaultValue = 0.3f;
  knob.setValue(0.9f, false);
  doubleClick();
  EXPECT_FLOAT_EQ(knob.value(), 0.3f);
  // Exactly one report: the first click does not move, so it notifies nothing, and the reset
  // itself notifies once.
  EXPECT_EQ(reported, std::vector<float>{0.3f});
  EXPECT_FALSE(knob.isDragging());
  host.mouseMove({50, 10}, 0);  // no drag follows the second press
  EXPECT_FLOAT_EQ(knob.value(), 0.3f);
}

TEST_F(KnobInTree, InactiveKnobIgnoresPressesAndDims)
{
  knob.setValue(0.5f, false);
  knob.setActive(false);
  EXPECT_FLOAT_EQ(knob.alphaTransparency(), 0.4f);
  // Without the inactive state this drag would raise the value by 0.2 and the double click would
  // reset it, so an unchanged 0.5 covers both gestures.
  drag(20, -40);
  doubleClick();
  EXPECT_FLOAT_EQ(knob.value(), 0.5f);
  EXPECT_TRUE(reported.empty());
  knob.setActive(true);
  EXPECT_FLOAT_EQ(knob.alphaTransparency(), 1.0f);
}

TEST_F(KnobInTree, LearnMenuOffersTheTargetOnContextClicks)
{
  std::vector<std::string> learned;
  knob.setOnLearn([&](const std::string& id) { learned.push_back(id); });
  knob.learnTarget = "v1_size";
  knob.setValue(0.5f, false);

  // The casts give both pairs the same type, which the braced list needs in order to be deduced.
  // Ctrl with the left button counts as a context click just like the right button.
  for (const auto& [button, modifiers] : {std::pair{int(visage::kMouseButtonRight), 0},
                                          std::pair{int(visage::kMouseButtonLeft), int(visage::kModifierCtrl)}})
  {
    // The 40 pixels of movement would take the value to 0.7 if the press had started a drag.
    drag(20, -40, modifiers, button);
    EXPECT_FLOAT_EQ(knob.value(), 0.5f) << "a context click never drags";
    // Taking the menus also empties the record, so the next round again expects exactly one.
    auto shown = visage::PopupMenu::takeShownMenus();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].source, &knob);
    EXPECT_FALSE(shown[0].position.has_value()) << "opens under the knob";
    ASSERT_EQ(shown[0].items.size(), 1u);
    EXPECT_EQ(shown[0].items[0].id, 1);
    EXPECT_EQ(shown[0].items[0].text, "Learn MIDI");
    // Choosing the item's id runs the learn callback, which is where the two entries checked after
    // the loop come from.
    EXPECT_TRUE(shown[0].choose(1));
  }
  EXPECT_EQ(learned, (std::vector<std::string>{"v1_size", "v1_size"}));

  // The menu answers even after the knob has been told to forget its target or is gone.
  drag(20, 0, 0, visage::kMouseButtonRight);
  auto shown = visage::PopupMenu::takeShownMenus();
  knob.learnTarget.clear();
  ASSERT_EQ(shown.size(), 1u);
  shown[0].choose(1);
  EXPECT_EQ(learned.back(), "v1_size");
}

// The menu needs both a learn target and a learn callback. With either one missing a right press
// drags as usual: 20 pixels up add 0.1 each time, from 0.5 to 0.6 and then to 0.7.
TEST_F(KnobInTree, ContextClickWithoutLearnTargetDragsLikeALeftClick)
{
  knob.setValue(0.5f, false);
  drag(20, -20, 0, visage::kMouseButtonRight);
  EXPECT_NEAR(knob.value(), 0.6f, 1e-6);
  knob.learnTarget = "v1_size";  // a target without a learn callback is no menu either
  drag(20, -20, 0, visage::kMouseButtonRight);
  EXPECT_NEAR(knob.value(), 0.7f, 1e-6);
  EXPECT_TRUE(visage::PopupMenu::takeShownMenus().empty());
}

TEST_F(KnobInTree, TagBandTogglesTheModeOrCallsTheTagCallback)
{
  std::vector<std::tuple<SyncMode, int, int>> modes;
  knob.syncEnabled = true;
  knob.valueText = "0.50 s";
  knob.setValue(0.5f, false);
  knob.setOnSyncModeChange([&](SyncMode m, int i, int k) { modes.emplace_back(m, i, k); });

  drag(80, 0);  // no draw yet: no band, so the press starts a drag
  EXPECT_TRUE(modes.empty());

  drawOnce();  // 60 x 90 without a tag box: the value row 76..90 is the band
  EXPECT_FLOAT_EQ(knob.tagBandTop(), 76.0f);
  EXPECT_FLOAT_EQ(knob.tagBandHeight(), 14.0f);
  // The 30 pixels of movement show that a press on the band never becomes a drag: only the next
  // line moves the value, from 0.5 to 0.65.
  drag(80, -30);  // a click on the band asks for Sync with the division nearest 0.5 s at 120 BPM
  drag(40, -30);  // above the band: a drag
  ASSERT_EQ(modes.size(), 1u);
  // One beat at 120 BPM lasts 0.5 s, and index 9 is the division of one beat. The kind is passed
  // along as it was.
  EXPECT_EQ(modes[0], std::make_tuple(SyncMode::Sync, 9, 0));
  EXPECT_NEAR(knob.value(), 0.65f, 1e-6);

  // From Sync mode the same click asks for Free and hands back index 4 and kind 1 unchanged, so
  // the division is not lost when the mode changes.
  knob.setSyncState(SyncMode::Sync, 4, 1);
  drag(89.5f, 0);  // the band runs to the knob's lower edge
  EXPECT_EQ(modes.back(), std::make_tuple(SyncMode::Free, 4, 1));

  // With a tag callback set, the click goes there instead of toggling the mode. The band from the
  // earlier draw still applies, so no new draw is needed.
  knob.setOnSyncModeChange({});
  int tagClicks = 0;
  knob.setOnTagClick([&](const visage::MouseEvent& e) { ++tagClicks; });
  drag(80, 0);
  EXPECT_EQ(tagClicks, 1);
}

TEST_F(KnobInTree, SyncModeDragReportsDivisionsInsteadOfValues)
{
  std::vector<std::tuple<SyncMode, int, int>> modes;
  knob.syncEnabled = true;
  knob.maxSyncIndex = 18;
  knob.setValue(0.5f, false);
  knob.setSyncState(SyncMode::Sync, 9, 2);
  // Installed after setSyncState, so that the list holds just what the gestures report.
  knob.setOnSyncModeChange([&](SyncMode m, int i, int k) { modes.emplace_back(m, i, k); });
  // Driven step by step instead of through drag(), because the reports between press and release
  // are the point here.
  host.mouseDown({50, 50}, visage::kMouseButtonLeft, 0, time += 1000);
  host.mouseMove({50, 49}, 0);  // 0.505: still division 9, nothing reported
  host.mouseMove({50, 40}, 0);  // 0.55: division roundf(9.9) = 10
  host.mouseMove({50, 30}, 0);  // 0.6: division roundf(10.8) = 11
  host.mouseUp({50, 30}, visage::kMouseButtonLeft, 0);
  // In Sync mode a drag leaves the value callback silent and goes through the mode callback, and
  // only when the division changes.
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(modes, (std::vector<std::tuple<SyncMode, int, int>>{{SyncMode::Sync, 10, 2}, {SyncMode::Sync, 11, 2}}));
  EXPECT_EQ(knob.syncIndex(), 11);

  // A double click notifies the default value and reports the division of the default position.
  knob.defaultValue = 0.25f;
  // Unlike a drag, the reset uses both callbacks: the value callback gets 0.25 and the mode
  // callback gets the division at that position.
  doubleClick();
  EXPECT_EQ(reported, std::vector<float>{0.25f});
  EXPECT_EQ(modes.back(), std::make_tuple(SyncMode::Sync, 5, 2));  // roundf(4.5) = 5
}

struct SyncIndexCase
{
  const char* name;
  bool bipolar;
  int maxIndex;
  float position;
  int expected;
};

class KnobSyncIndex : public testing::TestWithParam<SyncIndexCase>
{
};

TEST_P(KnobSyncIndex, FromPosition)
{
  Knob knob;
  // Both fields must be in place before syncIndexFromValue() is asked, since they decide the
  // formula and its top index.
  knob.bipolarSync = GetParam().bipolar;
  knob.maxSyncIndex = GetParam().maxIndex;
  knob.setValue(GetParam().position, false);
  EXPECT_EQ(knob.syncIndexFromValue(), GetParam().expected);
}

// Plain: position times the top index, rounded, so 0.5 * 3 = 1.5 gives 2. Bipolar: twice the
// distance from the centre, less a dead zone of 0.05, stretched over the remaining 0.95 and
// signed, so 0.52 gives 0.04 and stays at 0. A negative top index means there are no divisions;
// the 9 expected there is the index a new knob starts with.
INSTANTIATE_TEST_SUITE_P(
  Cases, KnobSyncIndex,
  testing::Values(SyncIndexCase{"bipolarDeadZoneLow", true, 13, 0.48f, 0},
                  SyncIndexCase{"bipolarCentre", true, 13, 0.5f, 0},
                  SyncIndexCase{"bipolarDeadZoneHigh", true, 13, 0.52f, 0},
                  SyncIndexCase{"bipolarTop", true, 13, 1.0f, 13}, SyncIndexCase{"bipolarBottom", true, 13, 0.0f, -13},
                  SyncIndexCase{"bipolarJustOutside", true, 13, 0.53f, 0},  // (0.06-0.05)/0.95*13 = 0.14
                  SyncIndexCase{"bipolarQuarter", true, 13, 0.25f, -6},  // 0.45/0.95*13 = 6.16
                  SyncIndexCase{"plainHalf", false, 18, 0.5f, 9}, SyncIndexCase{"plainTop", false, 18, 1.0f, 18},
                  SyncIndexCase{"plainRoundsHalfUp", false, 3, 0.5f, 2},
                  SyncIndexCase{"noDivisionsKeepsCurrent", false, -1, 0.7f, 9}),
  [](const auto& test) { return std::string(test.param.name); });

struct NearestCase
{
  const char* name;
  bool rate;
  bool bipolar;
  int kind;
  float tempo;
  int maxIndex;
  float value;
  int expected;
};

// Checks the way from a free value to the division closest to it, which the mode click uses when
// it switches to Sync.
class KnobNearestDivision : public testing::TestWithParam<NearestCase>
{
};

TEST_P(KnobNearestDivision, OfTheFreeValue)
{
  const NearestCase& c = GetParam();
  Knob knob;
  // Wide enough that setValue leaves the tested values alone; a range of 0 to 1 would clamp the
  // 10.0 and the -0.5.
  knob.minValue = -100;
  knob.maxValue = 100;
  knob.rateSync = c.rate;
  knob.bipolarSync = c.bipolar;
  knob.tempoBpm = c.tempo;
  knob.maxSyncIndex = c.maxIndex;
  // The kind takes part in the search, since triplets last 2/3 and dotted divisions 3/2 of the
  // plain length. Index 0 is the one kept when there are no divisions.
  knob.setSyncState(SyncMode::Free, 0, c.kind);
  knob.setValue(c.value, false);
  EXPECT_EQ(knob.nearestSyncIndex(), c.expected);
}

// Times are measured against the beat: dotted, 0.75 s is 1.5 * 0.5 s and so index 9. Rates count
// beats per second: at 120 BPM index 4 is x2, 4 Hz, as far from 5 Hz as the 6 Hz above it, and the
// lower index wins. Bipolar values are compared with the ratio itself, so the tempo plays no part.
// With a top index of 4 the search stops there, although 0.5 s belongs to 9.
INSTANTIATE_TEST_SUITE_P(
  Cases, KnobNearestDivision,
  testing::Values(NearestCase{"timeBeat", false, false, 0, 120, 18, 0.5f, 9},
                  NearestCase{"timeBetween", false, false, 0, 120, 18, 0.4f, 8},
                  NearestCase{"timeTriplet", false, false, 1, 120, 18, 0.4f, 10},
                  NearestCase{"timeDotted", false, false, 2, 120, 18, 0.75f, 9},
                  NearestCase{"timeLongClampsToThreeSeconds", false, false, 0, 120, 18, 10.0f, 15},
                  NearestCase{"timeTempoClamped", false, false, 0, 1000, 18, 0.2f, 9},  // 300 BPM: a beat is 0.2 s
                  NearestCase{"rateTieKeepsLowerIndex", true, false, 0, 120, 18, 5.0f, 4},
                  NearestCase{"rateSlowTempoClamped", true, false, 0, 1, 18, 0.3333f, 2},  // 20 BPM: x1 = 1/3 Hz
                  NearestCase{"bipolarZero", false, true, 0, 120, 13, 0.0f, 0},
                  NearestCase{"bipolarNegative", false, true, 0, 120, 13, -0.5f, -6},
                  NearestCase{"bipolarPositiveTriplet", false, true, 1, 120, 13, 1.0f, 11},  // 1.5 * 2/3 = 1
                  NearestCase{"limitedDivisions", false, false, 0, 120, 4, 0.5f, 4},
                  NearestCase{"noDivisionsKeepsCurrent", false, false, 0, 120, -1, 0.5f, 0}),
  [](const auto& test) { return std::string(test.param.name); });

TEST(KnobDivisionText, RateAndRatioLabels)
{
  // Kept apart from the labels so that the digits after it cannot run into the hex escape.
  const std::string minus = "\xE2\x88\x92";
  // Indices outside the table are held at its ends, so 40 reads like the top rate, and a kind
  // outside 0 to 2 adds no suffix. The last argument of ratioDivisionText decides whether a
  // negative index gets a minus sign or just its size. The smallest int has no positive
  // counterpart, so it must be clamped before its sign is dropped.
  const std::pair<std::string, std::string> cases[] = {
    {Knob::rateDivisionText(10, 1), "x16 T"},
    {Knob::rateDivisionText(0, 2), "/2 D"},
    {Knob::rateDivisionText(40, 0), "x256"},
    {Knob::rateDivisionText(-3, 0), "/2"},
    {Knob::rateDivisionText(4, 7), "x2"},
    {Knob::ratioDivisionText(-12, 0, true), minus + "x2"},
    {Knob::ratioDivisionText(-11, 2, true), minus + "3/2 D"},
    {Knob::ratioDivisionText(-12, 0, false), "x2"},
    {Knob::ratioDivisionText(12, 0, true), "x2"},
    {Knob::ratioDivisionText(0, 0, true), "/16"},
    {Knob::ratioDivisionText(7, 1, false), "2/3 T"},
    {Knob::ratioDivisionText(-99, 0, true), minus + "x16"},
    {Knob::ratioDivisionText(std::numeric_limits<int>::min(), 0, true), minus + "x16"},
  };
  for (const auto& [got, want] : cases)
    EXPECT_EQ(got, want);
}

TEST(KnobSyncState, ClampsIndexAndKind)
{
  Knob knob;
  knob.maxSyncIndex = 13;
  // Without bipolarSync the lowest index is 0, so -20 ends there; with it the range reaches down
  // to -13. Kinds are held between 0 and 2, which turns 9 into 2 and -1 into 0.
  knob.setSyncState(SyncMode::Sync, -20, 9);
  EXPECT_EQ(knob.syncIndex(), 0);
  EXPECT_EQ(knob.syncKind(), 2);
  knob.bipolarSync = true;
  knob.setSyncState(SyncMode::Sync, -20, -1);
  EXPECT_EQ(knob.syncIndex(), -13);
  EXPECT_EQ(knob.syncKind(), 0);
  knob.maxSyncIndex = -5;  // no divisions: index 0 rather than an empty clamp range
  knob.setSyncState(SyncMode::Free, 7, 1);
  EXPECT_EQ(knob.syncIndex(), 0);
  EXPECT_EQ(knob.syncMode(), SyncMode::Free);
}

TEST(KnobFilmstrip, IsStoredAndNotDrawn)
{
  static const unsigned char bytes[4] = {1, 2, 3, 4};
  Knob knob;
  knob.setBounds(0, 0, 60, 90);
  // An image is a pointer with a byte count. The second one is null and empty, yet it still counts
  // towards the stored number of two.
  knob.setFilmstrip({{bytes, 4}, {nullptr, 0}}, 128, 128, 0.94f);
  EXPECT_TRUE(knob.hasFilmstrip());
  EXPECT_EQ(knob.filmstripImages().size(), 2u);
  EXPECT_EQ(knob.filmstripWidth(), 128);
  EXPECT_FLOAT_EQ(knob.filmstripScale(), 0.94f);
  visage::RecordingCanvas canvas;
  knob.draw(canvas);
  EXPECT_TRUE(canvas.callsNamed("image").empty());
  // An empty list is the way to remove the filmstrip again.
  knob.setFilmstrip({}, 0, 0, 1.0f);
  EXPECT_FALSE(knob.hasFilmstrip());
}
}  // namespace
