// What a knob draws, on the recording canvas: layout of face, label, value row and tag; faces by style; the
// image face's entries; the modulation ring; and the vector fallback when the face images are missing or bad.
#include "platform/visage/RecordingCanvas.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Knob.h"
#include "ui/controls/KnobFaceImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace
{
using namespace TessaloomUI;
using visage::RecordingCanvas;
namespace fs = std::filesystem;

// The leading space belongs to the mark, so a test can append it straight to the text it expects,
// as in "0.50" + kDropMark.
const std::string kDropMark = " \xE2\x96\xBE";

// Records which decoded image each image call drew, so a test can tell the entries apart.
class ImageRecordingCanvas : public RecordingCanvas
{
public:
  using RecordingCanvas::image;
  // Keeps the image's address, then passes the call on to the base class, so that
  // callsNamed("image") still finds it. Addresses are enough to tell entries apart, because the
  // tests compare them with what KnobFaceImages::image() returns.
  void image(const visage::Image& image, float x, float y, float w, float h) override
  {
    drawn.push_back(&image);
    RecordingCanvas::image(image, x, y, w, h);
  }
  // Grows across draws. The inherited clear() knows nothing of this list, so a test that draws
  // twice on one canvas must empty it as well.
  std::vector<const visage::Image*> drawn;
};

// Loads the repository's images on first use and keeps them until the program ends. Knobs are
// handed a plain pointer to this object, so it has to outlive them; the function-local static sees
// to that.
const KnobFaceImages& sourceImages()
{
  static const auto images = KnobFaceImages::load(TESSALOOM_SOURCE_RESOURCES);
  return *images;
}

std::vector<const RecordingCanvas::Call*> textCalls(const RecordingCanvas& canvas) { return canvas.callsNamed("text"); }

// Input and expected geometry of one layout. The numbers stack from the top: the label starts 3
// below the face and is 14 high, so the value row sits at diameter + 17, and the tag box 16 below
// that. With a diameter of 59 this gives 76 and 92.
struct LayoutCase
{
  // Becomes the suffix of the generated test's name, so it must be unique in its table and made of
  // characters that GoogleTest accepts in a name.
  const char* name;
  float w, h;
  int style;
  bool section, sync, tagCallback, showValue;
  float diameter;
  float valueRowY;  // -1: no value row
  float tagBoxY;  // -1: no tag box
  float tagBoxWidth;
};

class KnobLayout : public testing::TestWithParam<LayoutCase>
{
};

// Relies on the order in which the knob draws its texts: label, value row, tag. The -1 entries of
// the case end the test early, once it has shown that no further text was drawn.
TEST_P(KnobLayout, FaceTextsAndClickBand)
{
  const LayoutCase& c = GetParam();
  Knob knob;
  knob.setBounds(0, 0, c.w, c.h);
  knob.style = c.style;
  knob.sectionStyle = c.section;
  knob.syncEnabled = c.sync;
  knob.showValue = c.showValue;
  knob.label = "Size";
  knob.valueText = "12 ms";
  knob.setFaceImages(&sourceImages());
  if (c.tagCallback)
    knob.setOnTagClick([](const visage::MouseEvent&) {});
  // Read before drawing on purpose: the diameter follows from bounds and settings alone, while the
  // click band further down has a height only after a draw.
  EXPECT_FLOAT_EQ(knob.faceDiameter(), c.diameter);

  RecordingCanvas canvas;
  knob.draw(canvas);
  const auto texts = textCalls(canvas);
  ASSERT_GE(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text, "Size");
  EXPECT_EQ(texts[0]->args, (std::vector<float>{0, c.diameter + 3, c.w, 14}));
  if (c.valueRowY < 0)
  {
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(knob.tagBandHeight(), 0.0f) << "no band until a value row is drawn";
    return;
  }
  ASSERT_GE(texts.size(), 2u);
  // The value row is inset by 2 on both sides, hence the width of c.w - 4.
  EXPECT_EQ(texts[1]->args, (std::vector<float>{2, c.valueRowY, c.w - 4, 14}));
  // Without a tag box the value row itself is the click band, so the band takes the row's top and
  // its height of 14.
  if (c.tagBoxY < 0)
  {
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(knob.tagBandTop(), c.valueRowY);
    EXPECT_EQ(knob.tagBandHeight(), 14.0f);
    return;
  }
  ASSERT_EQ(texts.size(), 3u);
  // With a tag callback the tag carries a fixed caption. Otherwise it names the sync mode, which
  // is still Free here because the test never calls setSyncState.
  EXPECT_EQ(texts[2]->text, c.tagCallback ? "PITCH MODE" : "FREE");
  EXPECT_EQ(texts[2]->fontName, visage::fonts::JetBrainsMono_Regular_ttf.name);
  EXPECT_EQ(texts[2]->fontSize, 8.0f);
  // The tag box is centred: for a 60 wide knob with a 48 wide box, x is (60 - 48) / 2 = 6.
  const float x = (c.w - c.tagBoxWidth) / 2;
  EXPECT_EQ(texts[2]->args, (std::vector<float>{x, c.tagBoxY, c.tagBoxWidth, 16}));
  // The tag's bevel face sits in the same box.
  bool foundBevel = false;
  // A knob may draw other rounded rectangles, so one match is enough. Comparing floats exactly
  // works because the expected values, such as 6, 92 and 48, are whole numbers that a float holds
  // without rounding.
  for (const auto* call : canvas.callsNamed("roundedRectangle"))
    foundBevel |= call->brush.kind() == visage::Brush::Kind::Vertical && call->brush.from() == 0xFFDDD2BD &&
                  call->args[0] == x && call->args[1] == c.tagBoxY && call->args[2] == c.tagBoxWidth;
  EXPECT_TRUE(foundBevel);
  // With a tag box present the band moves from the value row to the tag, and its height changes
  // from 14 to 16.
  EXPECT_EQ(knob.tagBandTop(), c.tagBoxY);
  EXPECT_EQ(knob.tagBandHeight(), 16.0f);
}

// Label and value row take 31 below the face, a tag 20 more, and the width limits the rest: 60 x
// 90 gives min(90 - 31, 60) = 59, and 60 x 110 with a tag gives min(110 - 51, 60) = 59. At 40 x 30
// nothing would be left, so the face takes the frame's smaller side, 30. A 40 wide knob narrows
// its tag box to 40 - 6 = 34.
INSTANTIATE_TEST_SUITE_P(
  Cases, KnobLayout,
  testing::Values(LayoutCase{"plain", 60, 90, 0, false, false, false, true, 59, 76, -1, 0},
                  LayoutCase{"sectionDomeWithSync", 60, 110, 2, true, true, false, true, 59, 76, 92, 48},
                  LayoutCase{"sectionDomeWithTagCallback", 100, 110, 3, true, false, true, true, 59, 76, 92, 78},
                  LayoutCase{"tagNarrowedToTheFrame", 40, 110, 2, true, true, false, true, 40, 57, 73, 34},
                  LayoutCase{"syncWithoutSectionHasNoTag", 60, 90, 2, false, true, false, true, 59, 76, -1, 0},
                  LayoutCase{"tooSmallFaceTakesTheFrame", 40, 30, 0, false, false, false, true, 30, 47, -1, 0},
                  LayoutCase{"noValueRow", 60, 90, 1, false, false, false, false, 60, -1, -1, 0}),
  [](const auto& test) { return std::string(test.param.name); });

TEST(KnobTexts, FontsColoursAndTheDivisionLabel)
{
  Knob knob;
  knob.setBounds(0, 0, 60, 90);
  knob.valueColour = 0xFF527F65;
  knob.valueText = "0.50";
  knob.defaultValue = 0.5f;
  // Equal to defaultValue, so the value row is expected in the plain text colour although
  // valueColour is set.
  knob.setValue(0.5f, false);
  RecordingCanvas canvas;
  knob.draw(canvas);  // plain, at default, no label
  auto texts = textCalls(canvas);
  // An empty label records no text call at all, which makes the value row the first text here.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text, "0.50");
  EXPECT_EQ(texts[0]->fontName, visage::fonts::Lato_Regular_ttf.name);
  EXPECT_EQ(texts[0]->fontSize, 10.0f);
  EXPECT_EQ(texts[0]->brush.colour(), kColourText);

  knob.label = "Mix";
  knob.style = 3;
  knob.syncEnabled = true;  // a clickable row without a tag box shows the drop mark
  // Moves the knob off its default, which brings valueColour into the row. The text stays "0.50"
  // because no formatter is set to rewrite it.
  knob.setValue(0.7f, false);
  canvas.clear();
  knob.draw(canvas);
  texts = textCalls(canvas);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->fontName, visage::fonts::Lato_Regular_ttf.name);
  EXPECT_EQ(texts[0]->fontSize, 10.0f);
  EXPECT_EQ(texts[0]->brush.colour(), kColourText);
  EXPECT_EQ(texts[1]->text, "0.50" + kDropMark);
  EXPECT_EQ(texts[1]->fontName, visage::fonts::JetBrainsMono_Regular_ttf.name);
  EXPECT_EQ(texts[1]->fontSize, 9.5f);
  EXPECT_EQ(texts[1]->brush.colour(), 0xFF527F65u);

  // In Sync mode the row shows the division even without a value text.
  knob.valueText.clear();
  knob.syncEnabled = false;
  // These two fields have to be set before setSyncState, which clamps the index against them at
  // the time of the call. Without bipolarSync the -11 would end up as 0.
  knob.bipolarSync = true;
  knob.maxSyncIndex = 13;
  knob.setSyncState(Knob::SyncMode::Sync, -11, 2);
  canvas.clear();
  knob.draw(canvas);
  texts = textCalls(canvas);
  ASSERT_EQ(texts.size(), 2u);
  // The literal is split after the minus sign because a hex escape takes in as many hex digits as
  // follow it: joined together, the 3 of "3/2" would become part of the escape.
  EXPECT_EQ(texts[1]->text, "\xE2\x88\x92"
                            "3/2 D" +
                              kDropMark);
  // The same knob now uses the rate labels, so index 10 of kind 1 reads as a multiple with a
  // triplet suffix instead of a signed ratio.
  knob.rateSync = true;
  knob.bipolarSync = false;
  knob.setSyncState(Knob::SyncMode::Sync, 10, 1);
  canvas.clear();
  knob.draw(canvas);
  EXPECT_EQ(textCalls(canvas).back()->text, "x16 T" + kDropMark);

  // Plain labels are smaller; with neither a value text nor sync there is no value row.
  knob.style = 0;
  knob.rateSync = false;
  // Leaving Sync mode removes the division text. The value text was cleared earlier, so only the
  // label remains to be drawn.
  knob.setSyncState(Knob::SyncMode::Free, 0, 0);
  canvas.clear();
  knob.draw(canvas);
  texts = textCalls(canvas);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->fontSize, 8.5f);
}

TEST(KnobFaces, PlainAndArcColoursFollowTheDefaultAndTheValueColour)
{
  Knob knob;
  knob.setBounds(0, 0, 60, 90);  // e = 59
  knob.defaultValue = 0.0f;
  RecordingCanvas canvas;
  knob.draw(canvas);
  const auto circles = canvas.callsNamed("circle");
  ASSERT_EQ(circles.size(), 5u);
  // The body radius is 0.45 of the face diameter, 26.55 here. The circle sizes and the pointer's
  // start below are given relative to it.
  const float r = 0.45f * 59;
  EXPECT_EQ(circles[0]->args, (std::vector<float>{30, 29.5f + 4, r + 2}));
  EXPECT_EQ(circles[2]->brush.colour(), 0xFFCCC8C1u);
  EXPECT_FLOAT_EQ(circles[3]->args[2], r - 2);
  EXPECT_FLOAT_EQ(circles[4]->args[2], r - 3);
  auto pointer = canvas.callsNamed("segment");
  ASSERT_EQ(pointer.size(), 1u);
  EXPECT_EQ(pointer[0]->brush.colour(), kColourIdle);
  // 2.356 radians is 135 degrees, where the sweep begins. With y pointing down that is the lower
  // left, so the pointer's inner end has x = 30 - 0.707 * 0.35 * 26.55, about 23.43.
  EXPECT_NEAR(pointer[0]->args[0], 30 + std::cos(2.356f) * 0.35f * r, 1e-4);
  EXPECT_EQ(pointer[0]->args[4], 2.0f);

  // Off the default and without a value colour the pointer changes from the idle to the text
  // colour. Setting valueColour afterwards overrides that.
  knob.setValue(0.5f, false);
  canvas.clear();
  knob.draw(canvas);
  EXPECT_EQ(canvas.callsNamed("segment")[0]->brush.colour(), kColourText);
  knob.valueColour = 0xFF112233;
  canvas.clear();
  knob.draw(canvas);
  EXPECT_EQ(canvas.callsNamed("segment")[0]->brush.colour(), 0xFF112233u);

  knob.setBounds(0, 0, 20, 40);  // r < 9: thinner bevel and pointer
  canvas.clear();
  knob.draw(canvas);
  EXPECT_EQ(canvas.callsNamed("segment")[0]->args[4], 1.5f);

  knob.setBounds(0, 0, 60, 90);
  knob.style = 1;
  knob.valueColour = 0;
  canvas.clear();
  knob.draw(canvas);
  const auto arc = canvas.callsNamed("segment");
  // The track is drawn first with 64 segments, then the value part over it. At position 0.5 the
  // value needs half as many, 32, so index 64 is the first segment of the value part.
  ASSERT_EQ(arc.size(), 64u + 32u);
  EXPECT_EQ(arc[64]->brush.colour(), kColourAccent);
  EXPECT_FLOAT_EQ(arc[0]->args[4], 6.0f);
}

// One row of the pointer's colour rule on a dome. At the default the value colour is ignored and
// the face decides; away from it a value colour wins, and 0 stands for having none.
struct DomePointerCase
{
  bool light;
  bool atDefault;
  uint32_t valueColour;
  uint32_t expected;
};

class KnobDomePointer : public testing::TestWithParam<DomePointerCase>
{
};

TEST_P(KnobDomePointer, Colour)
{
  const DomePointerCase& c = GetParam();
  Knob knob;
  knob.setBounds(0, 0, 60, 90);
  knob.style = 2;
  knob.lightFace = c.light;
  knob.valueColour = c.valueColour;
  // Counts on a new knob having a defaultValue of 0, so that 0.0 is "at default" and 0.5 is not.
  knob.setValue(c.atDefault ? 0.0f : 0.5f, false);
  RecordingCanvas canvas;
  knob.draw(canvas);
  const auto segments = canvas.callsNamed("segment");
  ASSERT_EQ(segments.size(), 2u);  // the pointer's shadow, then the pointer
  EXPECT_EQ(segments[0]->brush.colour(), 0x40000000u);
  EXPECT_EQ(segments[0]->args[0], segments[1]->args[0] + 1.5f);
  EXPECT_EQ(segments[1]->brush.colour(), c.expected);
  EXPECT_EQ(segments[1]->args[4], 2.5f);
  // This knob has neither section style nor face images, so the dome must be drawn from vector
  // shapes. The ring count that follows serves as the mark of that face in the fallback test too.
  EXPECT_TRUE(canvas.callsNamed("image").empty());
  // Six turned rings plus the rim.
  EXPECT_EQ(canvas.callsNamed("ring").size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Cases, KnobDomePointer,
                         testing::Values(DomePointerCase{true, true, 0xFF123456, kColourText},
                                         DomePointerCase{false, true, 0xFF123456, kColourIdle},
                                         DomePointerCase{true, false, 0, kColourText},
                                         DomePointerCase{false, false, 0, 0xFFFFFFFF},
                                         DomePointerCase{false, false, 0xFF123456, 0xFF123456}));

// Entry 0 is the body without a pointer; the entries from 1 to 65 hold the pointer positions from
// 0 to 1.
struct EntryCase
{
  float position;
  int entry;
};

class KnobImageFace : public testing::TestWithParam<EntryCase>
{
};

TEST_P(KnobImageFace, DrawsTheBodyThenThePointerEntryOfThePosition)
{
  // An incomplete set would make the knob draw its vector face, so stop here with the loader's
  // error instead of failing later on image counts.
  ASSERT_TRUE(sourceImages().isComplete(true)) << sourceImages().error();
  ASSERT_TRUE(sourceImages().isComplete(false)) << sourceImages().error();
  for (const bool light : {true, false})
  {
    Knob knob;
    knob.setBounds(0, 0, 80, 110);
    knob.style = 2;
    knob.sectionStyle = true;
    knob.lightFace = light;
    knob.setFaceImages(&sourceImages());
    knob.setValue(GetParam().position, false);
    ImageRecordingCanvas canvas;
    knob.draw(canvas);
    ASSERT_EQ(canvas.drawn.size(), 2u);
    EXPECT_EQ(canvas.drawn[0], sourceImages().image(light, 0));
    EXPECT_EQ(canvas.drawn[1], sourceImages().image(light, GetParam().entry));
    const auto images = canvas.callsNamed("image");
    // The 79 wide face is centred in the 80 wide knob, which leaves 0.5 on the left. The last two
    // numbers are the size of the source image.
    EXPECT_EQ(images[0]->args, (std::vector<float>{0.5f, 0, 79, 79, 192, 192}));  // e = min(110 - 31, 80)
    EXPECT_EQ(images[0]->brush.colour(), 0xFFFFFFFFu);
    const auto ticks = canvas.callsNamed("segment");
    // Nine ticks span 270 degrees, from -225 to 45, and reach from 0.43 to 0.46 of the diameter.
    // The exact count also shows that no vector pointer is drawn over the image.
    ASSERT_EQ(ticks.size(), 9u);
    EXPECT_EQ(ticks[0]->brush.colour(), 0x8C6B5E48u);
    EXPECT_NEAR(ticks[0]->args[0], 40 + std::cos(-225 * 3.1415927f / 180) * 0.43f * 79, 1e-3);
    EXPECT_NEAR(ticks[8]->args[3], 39.5f + std::sin(45 * 3.1415927f / 180) * 0.46f * 79, 1e-3);
  }
}

// The entry is the position times 64, rounded, plus 1. 0.992 gives 63.49, rounds to 63 and picks
// entry 64; 0.993 gives 63.55, rounds to 64 and picks the last entry, 65.
INSTANTIATE_TEST_SUITE_P(Positions, KnobImageFace,
                         testing::Values(EntryCase{0.0f, 1}, EntryCase{0.5f, 33}, EntryCase{0.992f, 64},
                                         EntryCase{0.993f, 65}, EntryCase{1.0f, 65}));

struct RingCase
{
  const char* name;
  int style;
  bool section;
  float mod1, mod2, position, radiusFactor;
  float from, to;  // positions covered; from == to: no ring
  int segments;
};

class KnobModulationRing : public testing::TestWithParam<RingCase>
{
};

TEST_P(KnobModulationRing, CoversTheModulatedPositions)
{
  const RingCase& c = GetParam();
  Knob knob;
  knob.setBounds(0, 0, 60, 90);  // e = 59
  knob.style = c.style;
  knob.sectionStyle = c.section;
  knob.setFaceImages(&sourceImages());
  knob.setValue(c.position, false);
  knob.modAmount = c.mod1;
  knob.modAmount2 = c.mod2;
  knob.ringRadiusFactor = c.radiusFactor;
  RecordingCanvas canvas;
  knob.draw(canvas);
  const float width = c.section ? 1.7f : 3.25f;
  std::vector<const RecordingCanvas::Call*> ring;
  // The ring is picked out by its line width, which differs from that of the pointers (2 and 2.5)
  // and of the arc (6). Another segment drawn with the same width would be counted as part of the
  // ring.
  for (const auto* s : canvas.callsNamed("segment"))
    if (s->args[4] == width)
      ring.push_back(s);
  ASSERT_EQ(static_cast<int>(ring.size()), c.segments);
  // Nothing more to compare, and front() and back() must not be called on an empty vector.
  if (c.segments == 0)
    return;
  // A factor of 0 leaves the choice to the style: 0.47 of the diameter for the dome, 0.48 for the
  // others. A positive factor replaces both, so 0.3 gives 0.3 * 59 = 17.7.
  const float radius = c.radiusFactor > 0 ? c.radiusFactor * 59 : (c.style == 2 ? 0.47f : 0.48f) * 59;
  // Turns positions into angles: the sweep starts at 135 degrees and covers 270, so position 0.5
  // gives 4.712 radians, straight up.
  const float a0 = c.from * 4.712f + 2.356f, a1 = c.to * 4.712f + 2.356f;
  EXPECT_NEAR(ring.front()->args[0], 30 + std::cos(a0) * radius, 1e-3);
  EXPECT_NEAR(ring.front()->args[1], 29.5f + std::sin(a0) * radius, 1e-3);
  EXPECT_NEAR(ring.back()->args[2], 30 + std::cos(a1) * radius, 1e-3);
  EXPECT_NEAR(ring.back()->args[3], 29.5f + std::sin(a1) * radius, 1e-3);
  EXPECT_EQ(ring.front()->brush.colour(), c.section ? kColourAccent : 0xE0E89845u);
  EXPECT_EQ(ring.front()->args[5], c.section ? 1.0f : 0.0f) << "round ends on section knobs";
}

// The ring runs from the lower to the higher position, also for negative amounts: 0.5 - 0.7 is
// held at 0 and the ring covers 0 to 0.5. A full sweep takes 32 segments, or 96 in section style,
// so a quarter there has 24; a very short ring still gets 4.
INSTANTIATE_TEST_SUITE_P(Cases, KnobModulationRing,
                         testing::Values(RingCase{"sumClampedToOne", 0, false, 0.3f, 0.9f, 0.5f, 0, 0.5f, 1.0f, 16},
                                         RingCase{"downwards", 0, false, -0.7f, 0, 0.5f, 0, 0.0f, 0.5f, 16},
                                         RingCase{"shortSweepGetsFourSegments", 0, false, 0.0106f, 0, 0.5f, 0, 0.5f,
                                                  0.5106f, 4},
                                         RingCase{"tooSmallToDraw", 0, false, 0.0005f, 0.0004f, 0.5f, 0, 0, 0, 0},
                                         RingCase{"sweepBelowMinimum", 0, false, 0.002f, 0, 0.5f, 0, 0, 0, 0},
                                         RingCase{"atTheEndNothingToCover", 0, false, 0.5f, 0, 1.0f, 0, 0, 0, 0},
                                         RingCase{"sectionStyleFiner", 1, true, 0.25f, 0, 0.25f, 0, 0.25f, 0.5f, 24},
                                         RingCase{"domeRadius", 2, false, 0.25f, 0.25f, 0.0f, 0, 0.0f, 0.5f, 16},
                                         RingCase{"ownRadius", 0, false, 1.0f, 0, 0.0f, 0.3f, 0.0f, 1.0f, 32}),
                         [](const auto& test) { return std::string(test.param.name); });

// A copy of the source images in a scratch folder, which a test then damages.
class DamagedFaces : public testing::Test
{
protected:
  // Clears the folder first because a test also calls this itself to get an undamaged copy back.
  // The subfolder keeps its name, so that entryPath() resolves below the copy as it does below the
  // source.
  void SetUp() override
  {
    folder = fs::path(std::getenv("TMPDIR")) / "faces";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(fs::path(TESSALOOM_SOURCE_RESOURCES) / "knob_faces", folder / "knob_faces", fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path entry(bool light, int i) const { return folder / KnobFaceImages::entryPath(light, i); }

  fs::path folder;
};

TEST_F(DamagedFaces, AnyBadFileLeavesItsSetToTheVectorFace)
{
  {
    // Shows that the untouched copy loads, so a failure further down comes from the damage and not
    // from the copying.
    const auto images = KnobFaceImages::load(folder.string());
    EXPECT_TRUE(images->isComplete(true) && images->isComplete(false)) << images->error();
  }
  using Damage = std::function<void(const fs::path&)>;
  // Pairs a fragment of the expected error with the damage that causes it. The oversized file is
  // just one byte above the limit, and the directory takes the place of the removed file.
  const std::pair<const char*, Damage> damages[] = {
    {"No such file", [](const fs::path& p) { fs::remove(p); }},
    {"not a 192 x 192 PNG", [](const fs::path& p) { fs::resize_file(p, 20); }},
    {"not a 192 x 192 PNG", [](const fs::path& p) { visage::Image(10, 10, 0xFF000000).writePng(p.string()); }},
    {"not a 192 x 192 PNG", [](const fs::path& p) { std::ofstream(p) << "GIF89a, not a PNG at all, long enough"; }},
    {"size", [](const fs::path& p) { fs::resize_file(p, KnobFaceImages::kMaxFileBytes + 1); }},
    {"not a regular file", [](const fs::path& p) { fs::remove(p), fs::create_directory(p); }},
  };
  for (const auto& [expected, damage] : damages)
  {
    // Each kind of damage starts from a fresh copy; otherwise an earlier one would still be there
    // and could be the error that gets reported.
    SetUp();
    damage(entry(false, 7));
    const auto images = KnobFaceImages::load(folder.string());
    // The two sets are judged apart: a bad file in the dark set leaves the light one usable.
    EXPECT_TRUE(images->isComplete(true));
    EXPECT_FALSE(images->isComplete(false));
    EXPECT_NE(images->error().find("face_07.png"), std::string::npos) << images->error();
    EXPECT_NE(images->error().find(expected), std::string::npos) << images->error();
    // Entry 0 itself is intact, but an incomplete set hands out no image at all.
    EXPECT_EQ(images->image(false, 0), nullptr);

    // lightFace is left at its default, which selects the dark, damaged set.
    Knob knob;
    knob.setBounds(0, 0, 60, 110);
    knob.style = 2;
    knob.sectionStyle = true;
    knob.setFaceImages(images.get());
    ImageRecordingCanvas canvas;
    knob.draw(canvas);
    EXPECT_TRUE(canvas.drawn.empty());
    EXPECT_EQ(canvas.callsNamed("roundedRectangleShadow").size(), 1u) << "the vector dome's shadow";
  }
}

TEST_F(DamagedFaces, AnEntryThatFailsToDecodeFallsBackForThatDraw)
{
  // A valid header over broken pixel data passes the read checks; the knob still draws a face.
  std::vector<char> bytes(fs::file_size(entry(true, 33)));
  std::ifstream(entry(true, 33), std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A PNG's signature and header chunk fill the first 33 bytes, so keeping 40 preserves the image
  // size while the pixel data is ruined.
  std::fill(bytes.begin() + 40, bytes.end(), '\x55');
  std::ofstream(entry(true, 33), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto images = KnobFaceImages::load(folder.string());
  // Completeness does not depend on the pixel data, so the damage shows up only when entry 33 is
  // asked for, and its neighbour still decodes.
  ASSERT_TRUE(images->isComplete(true));
  EXPECT_EQ(images->image(true, 33), nullptr);
  EXPECT_NE(images->image(true, 32), nullptr);

  Knob knob;
  knob.setBounds(0, 0, 60, 90);
  knob.style = 2;
  knob.sectionStyle = true;
  knob.lightFace = true;
  knob.setFaceImages(images.get());
  knob.setValue(0.5f, false);
  ImageRecordingCanvas canvas;
  knob.draw(canvas);
  // The body image could be decoded, yet it is not drawn either: without its pointer entry the
  // knob switches to the vector dome as a whole.
  EXPECT_TRUE(canvas.drawn.empty());
  EXPECT_EQ(canvas.callsNamed("ring").size(), 7u);
  knob.setValue(0.49f, false);  // entry 32 is fine
  canvas.clear();
  canvas.drawn.clear();
  knob.draw(canvas);
  EXPECT_EQ(canvas.drawn.size(), 2u);
}

TEST(KnobFaceImagesFolder, MissingFolderIsTwoIncompleteSets)
{
  for (const std::string& folder : {std::string(), std::string("/nonexistent/resources")})
  {
    // Loading never fails outright here: it returns an object that reports both sets as
    // incomplete, carries an error text and gives null for an entry.
    const auto images = KnobFaceImages::load(folder);
    EXPECT_FALSE(images->isComplete(true));
    EXPECT_FALSE(images->isComplete(false));
    EXPECT_FALSE(images->error().empty());
    EXPECT_EQ(images->image(true, 1), nullptr);
  }
}
}  // namespace
