// Canvas primitives checked on the pixels of small offscreen renders, and the recording canvas's log.
#include "platform/visage/FrameRenderer.h"
#include "platform/visage/RasterCanvas.h"
#include "platform/visage/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace
{
using visage::Image;
using visage::RasterCanvas;

// Pixels are 0xAARRGGBB, so the shift leaves alpha in the range 0 to 255.
uint32_t alphaAt(const Image& image, int x, int y) { return image.pixel(x, y) >> 24; }

// A frame that draws with a given function, for renders of whole trees.
class DrawingFrame : public visage::Frame
{
public:
  // The paint function is kept for the frame's lifetime, so anything a test's lambda captures by
  // reference must still exist whenever the frame is drawn.
  explicit DrawingFrame(std::function<void(visage::Canvas&)> paint) : paint_(std::move(paint)) {}
  void draw(visage::Canvas& canvas) override { paint_(canvas); }

private:
  std::function<void(visage::Canvas&)> paint_;
};

// Bounding box of the pixels with any coverage.
struct InkBox
{
  // The start values are inverted so that the first matching pixel replaces all four. With no
  // match, right and bottom stay -1, which is how tests recognise an empty image.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
// The edges are inclusive device pixels, so a width is right - left + 1. Raising minAlpha to 128
// ignores pixels less than half covered, such as antialiased fringes.
InkBox inkBox(const Image& image, uint32_t minAlpha = 1)
{
  InkBox box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (alphaAt(image, x, y) >= minAlpha)
      {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
  return box;
}

TEST(RasterCanvas, RoundedRectangleLeavesItsCornersOpen)
{
  for (float scale : {1.0f, 2.0f})
  {
    // The target is sized in device pixels while drawing calls stay in logical ones: at scale 2 a
    // 40 x 30 drawing needs 80 x 60 pixels.
    RasterCanvas canvas(static_cast<int>(40 * scale), static_cast<int>(30 * scale), scale);
    canvas.setColour(0xFFB65E45);
    canvas.roundedRectangle(0, 0, 40, 30, 8);
    const Image& img = canvas.target();
    const int w = img.width(), h = img.height();
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
      EXPECT_EQ(alphaAt(img, x, y), 0u) << "corner " << x << "," << y << " at scale " << scale;
    EXPECT_EQ(img.straightPixel(w / 2, h / 2), 0xFFB65E45u);
    EXPECT_EQ(img.straightPixel(w / 2, 0), 0xFFB65E45u);  // straight edges reach the bounds
    EXPECT_EQ(img.straightPixel(0, h / 2), 0xFFB65E45u);
    // Just inside the corner's arc the fill is solid again: 8 logical px in, along the diagonal.
    const int inset = static_cast<int>(8 * scale * 0.5f);
    // The inset comes to pixel 4 at scale 1 and pixel 8 at scale 2. At scale 1 that pixel's centre
    // is about 4.9 from the arc's centre at (8, 8), well within the radius of 8.
    EXPECT_EQ(alphaAt(img, inset, inset), 255u);
  }
}

TEST(RasterCanvas, VerticalGradientRunsFromTopToBottomOfTheShape)
{
  RasterCanvas canvas(20, 100, 1.0f);
  canvas.setBrush(visage::Brush::vertical(0xFFFF0000, 0xFF0000FF));
  canvas.rectangle(0, 0, 20, 100);
  // This is a reference to the canvas's own image, so the reads after the second rectangle see the
  // new pixels without fetching the target again.
  const Image& img = canvas.target();
  const uint32_t top = img.straightPixel(10, 0), bottom = img.straightPixel(10, 99), middle = img.straightPixel(10, 50);
  EXPECT_GE(visage::colour::red(top), 250u);
  EXPECT_LE(visage::colour::blue(top), 5u);
  EXPECT_GE(visage::colour::blue(bottom), 250u);
  EXPECT_LE(visage::colour::red(bottom), 5u);
  // Row 50 has its centre at 50.5 of 100, where red has fallen to about 126, inside the allowed
  // 127 ± 6.
  EXPECT_NEAR(static_cast<int>(visage::colour::red(middle)), 127, 6);

  // The gradient follows the filled shape, not the canvas.
  canvas.clear();
  // No brush is set again, so this also relies on clear() leaving the current brush in place.
  canvas.rectangle(0, 50, 20, 50);
  // Row 50 is the top of the second shape and must be nearly pure red; a gradient fixed to the
  // canvas would be about half red here.
  EXPECT_GE(visage::colour::red(img.straightPixel(10, 50)), 245u);
  EXPECT_GE(visage::colour::blue(img.straightPixel(10, 99)), 245u);
}

TEST(RasterCanvas, RadialGradientFadesFromItsCentre)
{
  RasterCanvas canvas(40, 40, 1.0f);
  canvas.setBrush(visage::Brush::radial(20, 20, 20, 0xFFFFFFFF, 0x00FFFFFF));
  canvas.rectangle(0, 0, 40, 40);
  EXPECT_GE(alphaAt(canvas.target(), 20, 20), 245u);
  // The pixel's centre lies 10.5 of the 20 px radius away, so alpha is about 0.475 * 255 = 121.
  // Both stops are white, so alpha alone changes.
  EXPECT_NEAR(static_cast<int>(alphaAt(canvas.target(), 30, 20)), 127, 10);
  // The canvas corner is about 27.6 from the centre, past the radius, where the transparent outer
  // colour must continue.
  EXPECT_EQ(alphaAt(canvas.target(), 0, 0), 0u);
}

TEST(RasterCanvas, OneLogicalPixelLineCoversTwoDevicePixelsAtScaleTwo)
{
  RasterCanvas canvas(40, 40, 2.0f);
  canvas.setColour(0xFF000000);
  canvas.rectangle(5, 10, 10, 1);  // a 1 px horizontal line on whole logical pixels
  // At scale 2 the rectangle spans x from 10 to 30 and y from 20 to 22 in device pixels. The far
  // edges are exclusive, so the last column is 29 and the last row 21.
  const InkBox box = inkBox(canvas.target());
  EXPECT_EQ(box.top, 20);
  EXPECT_EQ(box.bottom, 21);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.right, 29);
  EXPECT_EQ(alphaAt(canvas.target(), 15, 20), 255u);
  EXPECT_EQ(alphaAt(canvas.target(), 15, 21), 255u);

  canvas.clear();
  // A width of 1 centred on 5.5 covers logical y from 5 to 6, which is device rows 10 and 11.
  canvas.segment(2, 5.5f, 18, 5.5f, 1.0f, false);  // a stroked segment centred on a pixel row
  const InkBox line = inkBox(canvas.target(), 128);
  EXPECT_EQ(line.bottom - line.top + 1, 2);
}

TEST(RasterCanvas, TextLandsInsideItsBoxWithEachJustification)
{
  const visage::Font font(12, visage::fonts::Lato_Regular_ttf);
  const float width = font.stringWidth("Grain");
  ASSERT_GT(width, 20.0f);
  EXPECT_LT(width, 40.0f);
  EXPECT_GT(font.stringWidth("Grains"), width);

  // The text box spans x from 10 to 90. For a text 30 wide the expected starts would be 10 for
  // left, 10 + (80 - 30) / 2 = 35 for centre and 90 - 30 = 60 for right.
  struct Case
  {
    visage::Justification justification;
    float expectedLeft;  // logical x where the text starts
  };
  for (float scale : {1.0f, 2.0f})
    for (const Case& k :
         {Case{visage::Justification::Left, 10.0f}, Case{visage::Justification::Centre, 10 + (80 - width) / 2},
          Case{visage::Justification::Right, 90 - width}})
    {
      RasterCanvas canvas(static_cast<int>(100 * scale), static_cast<int>(40 * scale), scale);
      canvas.setColour(0xFF30281F);
      canvas.text("Grain", font, k.justification, 10, 10, 80, 20);
      const InkBox box = inkBox(canvas.target(), 64);
      // An empty box has a right edge of -1; stopping here keeps its huge left value from
      // producing misleading failures below.
      ASSERT_GE(box.right, 0);
      // The ink may start up to 1 px before or 2 px after the computed position, because a glyph's
      // outline need not begin exactly at its origin.
      EXPECT_GE(box.left, static_cast<int>((k.expectedLeft - 1) * scale));
      EXPECT_LE(box.left, static_cast<int>((k.expectedLeft + 2) * scale));
      EXPECT_LE(box.right, static_cast<int>((k.expectedLeft + width + 1) * scale));
      EXPECT_GE(box.top, static_cast<int>(10 * scale));
      EXPECT_LE(box.bottom, static_cast<int>(30 * scale));
      // Vertically centred: the ink's middle lies near the box's middle.
      EXPECT_NEAR((box.top + box.bottom) / 2.0 / static_cast<double>(scale), 20.0, 2.5);
    }
}

// The malformed string is joined from two pieces because a hex escape takes in as many hex digits
// as follow: written as one literal, the b would become part of \xC3.
TEST(RasterCanvas, GlyphsMissingFromLatoComeFromTheOtherFont)
{
  const visage::Font lato(10, visage::fonts::Lato_Regular_ttf);
  EXPECT_GT(lato.stringWidth("\u25BE"), 2.0f);  // the drop-down caret
  EXPECT_GT(lato.stringWidth("\u2713"), 2.0f);  // the menu check mark
  RasterCanvas canvas(20, 20, 1.0f);
  canvas.setColour(0xFF000000);
  canvas.text("\u25BE", lato, visage::Justification::Centre, 0, 0, 20, 20);
  EXPECT_GE(inkBox(canvas.target(), 128).right, 0);
  // Malformed UTF-8 still lays out.
  EXPECT_GT(lato.stringWidth(std::string("a\xFF\xC3") + "b"), lato.stringWidth("ab"));
}

TEST(RasterCanvas, ShapesArcsAndPaths)
{
  RasterCanvas canvas(100, 100, 1.0f);
  canvas.setColour(0xFF000000);
  canvas.ring(50, 50, 40, 4);
  EXPECT_EQ(alphaAt(canvas.target(), 50, 50), 0u);
  // Pixel 90 begins exactly at radius 40 from the centre, so full coverage there means the ring's
  // thickness reaches outside the radius.
  EXPECT_EQ(alphaAt(canvas.target(), 90, 50), 255u);

  // An arc centred straight down covers the bottom of its circle only.
  canvas.clear();
  // With y pointing down, an angle of π/2 points to the bottom. The second π/2 is the whole sweep,
  // from 45 to 135 degrees; taken as the sweep to either side, it would reach 0 degrees and mark
  // (90, 50).
  canvas.arc(50, 50, 40, 4, 3.14159265f / 2, 3.14159265f / 2, false);
  EXPECT_EQ(alphaAt(canvas.target(), 50, 90), 255u);
  EXPECT_EQ(alphaAt(canvas.target(), 50, 10), 0u);
  EXPECT_EQ(alphaAt(canvas.target(), 90, 50), 0u);

  // Elliptic arc: without the sweep flag the half circle from (10,50) to (90,50) turns anticlockwise on screen,
  // so it bulges downwards.
  canvas.clear();
  visage::Path path;
  path.moveTo(10, 50);
  // The radius of 40 is half the 80 px chord, so the arc is exactly a half circle around (50, 50),
  // and the large-arc flag makes no difference.
  path.arcTo(40, 40, 0, false, false, 90, 50);
  path.close();
  canvas.fill(path);
  EXPECT_EQ(alphaAt(canvas.target(), 50, 80), 255u);
  EXPECT_EQ(alphaAt(canvas.target(), 50, 20), 0u);
  // Both end points have y = 50, so a bottom of 50 + 40 = 90 shows that the bounds follow the
  // curve and not just the points.
  EXPECT_NEAR(path.bounds().bottom(), 90.0f, 0.01f);
  EXPECT_NEAR(path.bounds().y, 50.0f, 0.01f);

  // Dashes leave gaps.
  canvas.clear();
  visage::Path line;
  line.moveTo(0, 5);
  line.lineTo(100, 5);
  visage::StrokeStyle dashed;
  dashed.width = 2;
  // Ten on and ten off from x = 0 puts ink on 0 to 10 and a gap on 10 to 20, so columns 5 and 15
  // sample the middle of each.
  dashed.dashes = {10, 10};
  canvas.stroke(line, dashed);
  EXPECT_EQ(alphaAt(canvas.target(), 5, 5), 255u);
  EXPECT_EQ(alphaAt(canvas.target(), 15, 5), 0u);

  // Square ends reach half the thickness past the end points; round ends leave the corners open.
  for (bool round : {false, true})
  {
    canvas.clear();
    // Half the thickness is 4, so the stroke spans x from 6 to 34 and y from 46 to 54. Both end
    // styles give the same bounding box and differ in its corners.
    canvas.segment(10, 50, 30, 50, 8, round);
    const InkBox box = inkBox(canvas.target(), 128);
    EXPECT_EQ(box.left, 6);
    EXPECT_EQ(box.right, 33);
    EXPECT_EQ(box.top, 46);
    EXPECT_EQ(box.bottom, 53);
    // The corner pixel's nearest point to the end at (10, 50) is (7, 47), about 4.24 away and
    // beyond the round end's radius of 4, so no coverage at all is left.
    EXPECT_EQ(alphaAt(canvas.target(), 6, 46), round ? 0u : 255u);
    EXPECT_EQ(alphaAt(canvas.target(), 20, 50), 255u);
  }

  // A soft shadow fades across its edge.
  canvas.clear();
  canvas.roundedRectangleShadow(30, 30, 40, 40, 4, 10);
  EXPECT_EQ(alphaAt(canvas.target(), 50, 50), 255u);
  // On the edge itself a blur is half way through its fade, hence about 128; 8 px further out, at
  // x = 22, nothing may remain.
  EXPECT_NEAR(static_cast<int>(alphaAt(canvas.target(), 30, 50)), 128, 20);
  EXPECT_EQ(alphaAt(canvas.target(), 22, 50), 0u);
}

TEST(RasterCanvas, ClipAndRestore)
{
  RasterCanvas canvas(40, 40, 1.0f);
  canvas.setColour(0xFF000000);
  canvas.save();
  canvas.translate(10, 10);
  // The clip is given in the translated coordinates, so it covers canvas pixels 10 to 19. The
  // rectangle below maps to 0 to 30 and would overrun it on every side.
  canvas.setClip(0, 0, 10, 10);
  canvas.rectangle(-10, -10, 40, 40);
  canvas.restore();
  EXPECT_EQ(inkBox(canvas.target()).left, 10);
  EXPECT_EQ(inkBox(canvas.target()).right, 19);
  canvas.rectangle(0, 30, 40, 10);  // unclipped again after restore
  EXPECT_EQ(alphaAt(canvas.target(), 0, 35), 255u);
}

// Scaled images and shadows are kept between repaints: a repaint from what was kept gives the pixels of a canvas
// that draws them for the first time, and an image whose pixels were written is scaled anew.
TEST(RasterCanvas, KeptImagesAndShadowsRepaintTheSamePixels)
{
  // One Image object is used throughout and captured by reference, so the lambda draws whatever
  // its pixels hold at the time of the call.
  Image face;
  auto paint = [&face](RasterCanvas& canvas)
  {
    canvas.clear(0xFF202020);
    canvas.setColour(0x80000000);
    // The fractional positions and sizes make the result depend on subpixel placement, so reusing
    // a kept shadow at the wrong offset would change pixels.
    canvas.roundedRectangleShadow(3.3f, 4.6f, 40.2f, 30.7f, 5.0f, 6.0f);
    canvas.setColour(0xFFFFFFFF);
    canvas.image(face, 10.25f, 7.6f, 29.3f, 29.3f);
    canvas.setColour(0x99FFFFFF);
    // The same source is drawn at a second size and opacity, so a kept copy must not be mistaken
    // for the one scaled to 29.3.
    canvas.image(face, 20.5f, 20.1f, 17.0f, 17.0f);
  };
  for (float scale : {1.0f, 2.0f})
  {
    SCOPED_TRACE(scale);
    face = Image(48, 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x)
      {
        const uint32_t a = static_cast<uint32_t>((x * 5 + y * 3) % 256);
        // The pixels are premultiplied, so colour must not exceed alpha: x and y stay below 48,
        // which keeps a * x / 48 and a * y / 48 at or below a.
        face.pixels()[static_cast<std::size_t>(y * 48 + x)] = (a << 24) | ((a * x / 48) << 16) | ((a * y / 48) << 8);
      }
    RasterCanvas kept(120, 120, scale);
    paint(kept);
    paint(kept);  // from what the first paint kept
    RasterCanvas fresh(120, 120, scale);
    paint(fresh);
    EXPECT_EQ(kept.target().pixels(), fresh.target().pixels());

    // The pixels are overwritten in place, leaving the object and its size as they were, so kept
    // copies cannot be matched by those alone.
    std::fill(face.pixels().begin(), face.pixels().end(), 0xFF0000FFu);
    paint(kept);
    RasterCanvas repainted(120, 120, scale);
    paint(repainted);
    EXPECT_EQ(kept.target().pixels(), repainted.target().pixels());
    // Shows that the new pixels really alter the picture; without it the comparison above could
    // pass even if the image never appeared.
    EXPECT_NE(kept.target().pixels(), fresh.target().pixels());
  }
}

TEST(Image, PngRoundTripAndRefusals)
{
  Image image(3, 2, 0);
  image.pixels()[0] = 0xFFFF0000;
  // Index 5 is x = 2, y = 1 in a 3 px wide image. Its red of 0x40 under an alpha of 0x80 becomes
  // about 0x80 when unpremultiplied, and the tolerance of 2 absorbs the rounding.
  image.pixels()[5] = 0x80400000;  // half-transparent, premultiplied
  const std::string path = std::string(std::getenv("TMPDIR")) + "/roundtrip.png";
  ASSERT_TRUE(image.writePng(path));
  std::string error;
  const auto back = Image::loadPngFile(path, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->width(), 3);
  EXPECT_EQ(back->straightPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(back->straightPixel(2, 1) >> 24, 0x80u);
  EXPECT_NEAR(static_cast<int>(visage::colour::red(back->straightPixel(2, 1))), 0x80, 2);

  const unsigned char garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_FALSE(Image::decodePng(garbage, sizeof(garbage), &error));
  // A PNG header claiming 100000 x 100000 pixels is refused before decoding.
  unsigned char huge[] = {0x89, 'P',  'N',  'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
                          1,    0x86, 0xA0, 0,   1,    0x86, 0xA0, 8,    6, 0, 0, 0,  0,   0,   0,   0};
  // At four bytes a pixel such an image would need about 40 GB.
  EXPECT_FALSE(Image::decodePng(huge, sizeof(huge), &error));
  // A truncated file fails cleanly.
  std::vector<unsigned char> bytes(std::filesystem::file_size(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  EXPECT_FALSE(Image::decodePng(bytes.data(), bytes.size() / 2, &error));

  RasterCanvas canvas(6, 4, 1.0f);
  canvas.setColour(0xFFFFFFFF);
  canvas.image(bytes.data(), bytes.size(), 0, 0, 6, 4);  // scaled 2x from memory
  // The sample point for this pixel is 0.25 of a source pixel in, nearer the border than the first
  // pixel's centre, so pure red means nothing from outside the image was blended in.
  EXPECT_EQ(canvas.target().straightPixel(0, 0), 0xFFFF0000u);
}

TEST(FrameRenderer, OpacityCachingAndChildClipping)
{
  DrawingFrame root([](visage::Canvas& c) {});
  root.setBounds(0, 0, 40, 20);
  int parentDraws = 0;
  DrawingFrame parent(
    [&](visage::Canvas& c)
    {
      ++parentDraws;
      c.setColour(0xFF000000);
      c.rectangle(0, 0, 20, 20);
    });
  DrawingFrame child(
    [](visage::Canvas& c)
    {
      c.setColour(0xFFFF0000);
      c.rectangle(-50, -50, 200, 200);  // clipped to the child's bounds
    });
  root.addChild(&parent);
  parent.setBounds(0, 0, 20, 20);
  parent.addChild(&child);
  child.setBounds(5, 5, 5, 5);
  // Opacity applies to the parent and child as one group.
  parent.setAlphaTransparency(0.5f);
  parent.setCached(true);

  Image img = visage::renderFrameToImage(root, 1.0f);
  EXPECT_NEAR(static_cast<int>(alphaAt(img, 1, 1)), 128, 2);
  // The child's red hides the black beneath it before the group is faded. Fading the two
  // separately would let black show through and darken the red.
  EXPECT_EQ(img.straightPixel(6, 6) & 0x00FFFFFF, 0x00FF0000u);
  EXPECT_EQ(alphaAt(img, 11, 11), alphaAt(img, 1, 1));  // the child stops at its own bounds
  EXPECT_EQ(alphaAt(img, 30, 10), 0u);
  // The count is taken before the second render, so the next check can tell reuse from drawing
  // again.
  EXPECT_EQ(parentDraws, 1);
  img = visage::renderFrameToImage(root, 1.0f);
  EXPECT_EQ(parentDraws, 1);  // cached: drawn again only on its own request
  parent.redraw();
  visage::renderFrameToImage(root, 1.0f);
  EXPECT_EQ(parentDraws, 2);

  // A cached frame that asks for its next frame while drawing (an animation) is drawn again next time.
  int animatedDraws = 0;
  DrawingFrame animated(
    [&](visage::Canvas& c)
    {
      ++animatedDraws;
      // The request arrives during the draw that serves the previous one. If the renderer marked
      // the frame as up to date after drawing, it would be lost and the count would stay at 1.
      animated.redraw();
    });
  root.addChild(&animated);
  animated.setBounds(20, 0, 10, 10);
  animated.setCached(true);
  visage::renderFrameToImage(root, 1.0f);
  visage::renderFrameToImage(root, 1.0f);
  EXPECT_EQ(animatedDraws, 2);
}

TEST(FrameRenderer, UnbalancedDrawsDoNotSpoilTheirSiblings)
{
  DrawingFrame root([](visage::Canvas& c) {});
  root.setBounds(0, 0, 30, 10);
  DrawingFrame leavesStateOpen(
    [](visage::Canvas& c)
    {
      c.save();
      c.translate(100, 100);
      // If this state leaked, the siblings would be moved by 100 px, faded to a tenth and clipped
      // to one pixel.
      c.beginLayer(0.1f);
      c.save();
      c.setClip(0, 0, 1, 1);
    });
  DrawingFrame restoresTooOften(
    [](visage::Canvas& c)
    {
      // These calls have no matching save or layer in this frame. They must not undo the
      // renderer's own state, or the rectangle would lose its offset of 10.
      c.restore();
      c.restore();
      c.endLayer();
      c.setColour(0xFF0000FF);
      c.rectangle(0, 0, 10, 10);
    });
  DrawingFrame last(
    [](visage::Canvas& c)
    {
      c.setColour(0xFF00FF00);
      c.rectangle(0, 0, 10, 10);
    });
  // Children are added in this order so that both unbalanced frames are drawn before `last`, which
  // would show any damage they leave.
  for (DrawingFrame* f : {&leavesStateOpen, &restoresTooOften, &last})
    root.addChild(f);
  leavesStateOpen.setBounds(0, 0, 10, 10);
  restoresTooOften.setBounds(10, 0, 10, 10);
  last.setBounds(20, 0, 10, 10);
  const Image img = visage::renderFrameToImage(root, 1.0f);
  EXPECT_EQ(img.straightPixel(15, 5), 0xFF0000FFu);
  EXPECT_EQ(img.straightPixel(25, 5), 0xFF00FF00u);
  EXPECT_EQ(img.straightPixel(5, 5), 0u);
}

TEST(RecordingCanvas, LogsCallsInLogicalFrameCoordinates)
{
  DrawingFrame root([](visage::Canvas& c) {});
  root.setBounds(0, 0, 100, 100);
  DrawingFrame knob(
    [](visage::Canvas& c)
    {
      c.setColour(0xFFB65E45);
      c.segment(1, 2, 3, 4, 6, false);
      c.text("Size", visage::Font(10, visage::fonts::Lato_Regular_ttf), visage::Justification::Centre, 0, 62, 60, 14);
    });
  root.addChild(&knob);
  knob.setBounds(20, 30, 60, 90);
  knob.setAlphaTransparency(0.4f);

  visage::RecordingCanvas canvas;
  // A scale other than 1 shows that the log stays in logical units: the origin below is (20, 30),
  // not (40, 60).
  canvas.setDpiScale(2.0f);
  visage::FrameRenderer::drawTree(root, canvas);
  // The four are beginLayer, segment, text and endLayer, the layer coming from the frame's
  // opacity. Setting the colour adds no entry and shows up as the brush of later calls.
  ASSERT_EQ(canvas.calls().size(), 4u);
  EXPECT_EQ(canvas.calls()[0].op, "beginLayer");
  EXPECT_FLOAT_EQ(canvas.calls()[0].args[0], 0.4f);
  const auto segments = canvas.callsNamed("segment");
  ASSERT_EQ(segments.size(), 1u);
  // Arguments are relative to the frame, whose position is recorded separately as the origin; the
  // false flag is logged as 0.
  EXPECT_EQ(segments[0]->args, (std::vector<float>{1, 2, 3, 4, 6, 0}));
  EXPECT_EQ(segments[0]->origin, (visage::Point{20, 30}));
  EXPECT_EQ(segments[0]->brush, visage::Brush::solid(0xFFB65E45));
  const auto texts = canvas.callsNamed("text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text, "Size");
  EXPECT_EQ(texts[0]->fontName, "Lato-Regular.ttf");
  EXPECT_FLOAT_EQ(texts[0]->fontSize, 10.0f);
  EXPECT_EQ(canvas.calls()[3].op, "endLayer");
}
}  // namespace
