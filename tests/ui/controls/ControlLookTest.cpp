// The shared drawing helpers on the recording canvas: arc segment counts and geometry, bevel layers and colours.
#include "ui/controls/ControlLook.h"
#include "platform/visage/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace TessaloomUI;
using visage::RecordingCanvas;

// Checks the shared drawing helpers by replaying them on a recording canvas and comparing the
// calls, with no pixels involved. The arc tests fix how many segments a value produces and where
// the sweep starts and ends. The bevel tests fix the order, colours and geometry of four layers,
// then two size limits. Since calls are compared by index, the order in which the helpers draw is
// part of what is tested.
void expectArgs(const RecordingCanvas::Call& call, std::vector<float> expected)
{
  ASSERT_EQ(call.args.size(), expected.size()) << call.op;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(call.args[i], expected[i], 1e-4) << call.op << " argument " << i;
}

struct ArcCase
{
  float value;
  int valueSegments;
};

class KnobArc : public testing::TestWithParam<ArcCase>
{
};

// The track takes the first 64 segments whatever the value, so value segments start at index 64.
// Index and colour together show that the value is painted over the track.
TEST_P(KnobArc, DrawsTheFullTrackThenTruncatedValueSegmentsThenTheDot)
{
  RecordingCanvas canvas;
  drawKnobArc(canvas, 30, 40, 20, GetParam().value, kColourTrack, kColourAccent, 6);
  const auto segments = canvas.callsNamed("segment");
  ASSERT_EQ(segments.size(), 64u + GetParam().valueSegments);
  for (std::size_t i = 0; i < segments.size(); ++i)
  {
    const bool track = i < 64;
    EXPECT_EQ(segments[i]->brush.colour(), track ? kColourTrack : kColourAccent) << i;
    EXPECT_FLOAT_EQ(segments[i]->args[4], 6.0f);
    EXPECT_EQ(segments[i]->args[5], 0.0f) << "square ends";
  }
  // Both passes start at the lower left of the sweep.
  EXPECT_NEAR(segments[0]->args[0], std::cos(2.356f) * 20 + 30, 1e-4);
  EXPECT_NEAR(segments[0]->args[1], std::sin(2.356f) * 20 + 40, 1e-4);
  // The sweep starts at 2.356 radians and covers 4.712, about 135 and 270 degrees. With centre x
  // 30 and radius 20 it runs from x 15.86 to x 44.14.
  EXPECT_NEAR(segments[63]->args[2], std::cos(2.356f + 4.712f) * 20 + 30, 1e-4);
  // Without value segments there is no index 64 to read.
  if (GetParam().valueSegments > 0)
  {
    EXPECT_EQ(segments[64]->args[0], segments[0]->args[0]);
  }
  const auto& dot = canvas.calls().back();
  EXPECT_EQ(dot.op, "circle");
  EXPECT_EQ(dot.brush.colour(), kColourInk);
  EXPECT_EQ(dot.args, (std::vector<float>{30, 40, 0.12f * 20}));
}

// The count is the value times 64, cut to a whole number: 0.999 gives 63.9 and so 63. A tiny value
// above 0.001 still shows one segment, while 0.001 itself, negative values and NaN show none.
INSTANTIATE_TEST_SUITE_P(Values, KnobArc,
                         testing::Values(ArcCase{0.0f, 0}, ArcCase{0.001f, 0}, ArcCase{-0.5f, 0},
                                         ArcCase{std::numeric_limits<float>::quiet_NaN(), 0},
                                         ArcCase{0.0011f, 1},  // trunc(0.07) raised to one
                                         ArcCase{0.01f, 1}, ArcCase{0.5f, 32}, ArcCase{0.999f, 63}, ArcCase{1.0f, 64},
                                         ArcCase{1.5f, 64}));  // past the range: still ends at the end

struct BevelCase
{
  uint32_t colour;
  bool pressed;
  uint32_t bottom;
  uint32_t topEdge;
};

class BevelBox : public testing::TestWithParam<BevelCase>
{
};

TEST_P(BevelBox, DrawsShadowFaceBorderAndTopEdge)
{
  const BevelCase& c = GetParam();
  RecordingCanvas canvas;
  drawBevelBox(canvas, 10, 20, 48, 16, c.colour, c.pressed);
  const auto& calls = canvas.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].op, "roundedRectangle");
  EXPECT_EQ(calls[0].brush.colour(), 0x20000000u);
  // Shadow and face are both 1.5 shorter than the box: the face ends at 34.5 and the shadow,
  // starting 1.5 lower, at 36.
  expectArgs(calls[0], {10, 21.5f, 48, 14.5f, 3});
  EXPECT_EQ(calls[1].op, "roundedRectangle");
  EXPECT_EQ(calls[1].brush, visage::Brush::vertical(c.colour, c.bottom));
  expectArgs(calls[1], {10, 20, 48, 14.5f, 3});
  EXPECT_EQ(calls[2].op, "roundedRectangleBorder");
  EXPECT_EQ(calls[2].brush.colour(), 0x55908672u);
  // The border is inset by 0.4 on each side of the face, so 48 becomes 47.2 and 14.5 becomes 13.7.
  expectArgs(calls[2], {10.4f, 20.4f, 47.2f, 13.7f, 3, 0.6f});
  EXPECT_EQ(calls[3].op, "rectangle");
  EXPECT_EQ(calls[3].brush.colour(), c.topEdge);
  expectArgs(calls[3], {13, 21, 42, 0.65f});
}

// Unpressed, each colour channel of the bottom is 94 percent of the top in integer arithmetic, so
// 1, 2 and 3 become 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(Colours, BevelBox,
                         testing::Values(BevelCase{0xFFDDD2BD, false, 0xFFCFC5B1, 0x75FFFFFF},
                                         BevelCase{0xFFDDD2BD, true, 0xFFC8BCA6, 0x10000000},
                                         BevelCase{0xFFFFFFFF, false, 0xFFEFEFEF, 0x75FFFFFF},  // 255*94/100 = 239
                                         BevelCase{0x80FFFFFF, false, 0x80EFEFEF, 0x75FFFFFF},  // alpha kept
                                         BevelCase{0xFF010203, false, 0xFF000102, 0x75FFFFFF}));  // rounded down

// The top edge loses 3 on each side, so a width of 5 would give -1 and is held at 0. At a device
// scale of 0.25 one pixel measures 4, which exceeds the usual radius of 3 and replaces it.
TEST(BevelBoxGeometry, NarrowBoxHasAnEmptyTopEdgeAndCornersStayOneDevicePixel)
{
  RecordingCanvas canvas;
  drawBevelBox(canvas, 0, 0, 5, 16, 0xFFDDD2BD, false);
  EXPECT_EQ(canvas.calls()[3].args[2], 0.0f);
  EXPECT_EQ(canvas.calls()[1].args[2], 5.0f);

  canvas.clear();
  canvas.setDpiScale(0.25f);  // one device pixel is four logical pixels
  drawBevelBox(canvas, 0, 0, 40, 16, 0xFFDDD2BD, false);
  EXPECT_EQ(canvas.calls()[0].args[4], 4.0f);
  EXPECT_EQ(canvas.calls()[1].args[4], 4.0f);
}
}  // namespace
