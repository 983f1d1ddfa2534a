// Software drawing cost of an editor-sized frame tree: 1280 x 752 logical pixels, 200 small frames of rounded
// rectangles, arcs and text, drawn in full at display scale 1 and 2.
#include "platform/visage/FrameRenderer.h"
#include "platform/visage/RasterCanvas.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Measures how long it takes to paint a dense editor in software, first whole and then through a
// single small area. A tree of 200 knob-like frames over a plain background is built once per
// benchmark, together with a canvas of matching pixel size, so the timed loop holds only
// rendering. Each pass goes from the root frame down to the children through FrameRenderer, and
// the pixels are then handed to DoNotOptimize so that the drawing can't be dropped as unused.
class KnobLikeFrame : public visage::Frame
{
public:
  explicit KnobLikeFrame(int index) : label_("Knob " + std::to_string(index)), value_((index % 10) / 10.0f) {}

  void draw(visage::Canvas& canvas) override
  {
    const float w = width(), h = height();
    canvas.setBrush(visage::Brush::vertical(0xFFE5D9BF, 0xFFD7CCB4));
    canvas.roundedRectangle(0, 0, w, h, 6);
    canvas.setColour(0x55908672);
    canvas.roundedRectangleBorder(0, 0, w, h, 6, 0.6f);
    const float e = std::min(w, h - 31);
    const float cx = w / 2, cy = e / 2, r = 0.45f * e;
    canvas.setColour(0xFF8A735E);
    canvas.arc(cx, cy, r, 4, 4.712f, 4.712f, false);  // the 270-degree sweep, centred straight up
    canvas.setColour(0xFFB65E45);
    // The value arc is placed by its centre, so half the sweep is added to the track's start at
    // 2.356 rad to keep that end fixed. For value 0.5 the sweep is 2.356 and the centre 3.534, so
    // it runs from 2.356 to 4.712, straight up.
    const float sweep = 4.712f * value_;
    canvas.arc(cx, cy, r, 4, 2.356f + sweep / 2, sweep, true);
    canvas.setColour(0xFF6B5E48);
    canvas.circle(cx, cy, 0.12f * r);
    canvas.setColour(0xFF30281F);
    canvas.text(label_, visage::Font(10, visage::fonts::Lato_Regular_ttf), visage::Justification::Centre, 0, e + 3, w,
                14);
    canvas.text("0.50", visage::Font(9.5f, visage::fonts::JetBrainsMono_Regular_ttf), visage::Justification::Centre, 2,
                e + 17, w - 4, 14);
  }

private:
  std::string label_;
  float value_;
};

class Background : public visage::Frame
{
public:
  void draw(visage::Canvas& canvas) override
  {
    canvas.setColour(0xFF302A23);
    canvas.rectangle(0, 0, width(), height());
  }
};

struct EditorTree
{
  EditorTree()
  {
    root.setBounds(0, 0, 1280, 752);
    for (int i = 0; i < 200; ++i)
    {
      auto frame = std::make_unique<KnobLikeFrame>(i);
      const int column = i % 20, row = i / 20;
      // Twenty columns by ten rows fill the root without overlap: the last frame starts at 1216.4,
      // 674 and ends at 1274.4, 744, inside 1280 x 752.
      frame->setBounds(8 + column * 63.6f, 8 + row * 74.0f, 58, 70);
      root.addChild(frame.get());
      // The vector owns the frames while the root was given a bare pointer. Moving the unique_ptr
      // leaves the frame at its address, so that pointer stays good as the vector grows.
      frames.push_back(std::move(frame));
    }
  }
  Background root;
  std::vector<std::unique_ptr<KnobLikeFrame>> frames;
};

void DrawEditorTree(benchmark::State& state)
{
  const float scale = static_cast<float>(state.range(0));
  EditorTree tree;
  visage::RasterCanvas canvas(static_cast<int>(1280 * scale), static_cast<int>(752 * scale), scale);
  for (auto _ : state)
  {
    visage::FrameRenderer::render(tree.root, canvas, tree.root.localBounds());
    benchmark::DoNotOptimize(canvas.target().pixels().data());
  }
  state.SetLabel("scale " + std::to_string(static_cast<int>(scale)));
}
BENCHMARK(DrawEditorTree)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One control redrawn alone: what an animating knob costs once damage limits the repaint.
void DrawOneDamagedFrame(benchmark::State& state)
{
  const float scale = static_cast<float>(state.range(0));
  EditorTree tree;
  visage::RasterCanvas canvas(static_cast<int>(1280 * scale), static_cast<int>(752 * scale), scale);
  // Frame 42 sits in column 2, row 2, with neighbours on all sides.
  const visage::Bounds area = tree.frames[42]->bounds();
  for (auto _ : state)
  {
    visage::FrameRenderer::render(tree.root, canvas, area);
    benchmark::DoNotOptimize(canvas.target().pixels().data());
  }
}
BENCHMARK(DrawOneDamagedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
}  // namespace
