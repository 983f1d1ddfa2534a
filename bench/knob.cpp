// Drawing cost of knobs: one knob of each look, and an editor-sized tree (1280 x 752 logical pixels) of 200
// knobs of mixed looks, drawn in full at display scale 1 and 2.
#include "ui/controls/Knob.h"
#include "platform/visage/FrameRenderer.h"
#include "platform/visage/RasterCanvas.h"
#include "ui/controls/KnobFaceImages.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using TessaloomUI::Knob;
using TessaloomUI::KnobFaceImages;

// The committed images of the source tree, so the image face is measured wherever the program was built.
const KnobFaceImages& faceImages()
{
  // Loaded once, on the first call, and shared by every knob for the rest of the run. Going up
  // twice from bench/knob.cpp reaches the source root that holds resources.
  static const auto images =
    KnobFaceImages::load((std::filesystem::path(__FILE__).parent_path().parent_path() / "resources").string());
  return *images;
}

// The values are also benchmark arguments and indices into the label table, so kLookCount has to
// stay last.
enum Look
{
  kPlain,
  kArc,
  kDome,
  kSectionImage,
  kLookCount,
};

void setUpKnob(Knob& knob, int look, int index)
{
  // Dome and section image share style 2; sectionStyle on the next line tells them apart.
  knob.style = look == kPlain ? 0 : look == kArc ? 1 : 2;
  knob.sectionStyle = look == kSectionImage;
  knob.syncEnabled = look == kSectionImage;
  knob.lightFace = index % 2 == 0;
  knob.label = "Knob " + std::to_string(index);
  knob.setValueFormatter([](float v) { return std::to_string(static_cast<int>(v * 100)) + " %"; });
  knob.modAmount = (index % 3) * 0.1f;
  knob.setFaceImages(&faceImages());
  knob.setValue((index % 10) / 10.0f, false);
}

void BM_DrawOneKnob(benchmark::State& state)
{
  const int look = static_cast<int>(state.range(0));
  const float scale = static_cast<float>(state.range(1));
  Knob knob;
  knob.setBounds(0, 0, 60, 110);
  setUpKnob(knob, look, 1);
  visage::RasterCanvas canvas(static_cast<int>(60 * scale), static_cast<int>(110 * scale), scale);
  for (auto _ : state)
  {
    // Each pass starts from a cleared canvas rather than drawing over the last one, so the clear
    // is part of the measured time.
    canvas.clear();
    knob.draw(canvas);
    benchmark::DoNotOptimize(canvas.target().pixels().data());
  }
  static const char* const names[kLookCount] = {"plain", "arc", "dome", "section image"};
  state.SetLabel(names[look]);
}
BENCHMARK(BM_DrawOneKnob)->ArgsProduct({{kPlain, kArc, kDome, kSectionImage}, {1, 2}})->Unit(benchmark::kMicrosecond);

// The tree's loop never clears the canvas; this fill of the root's whole bounds covers the
// previous pass.
class Background : public visage::Frame
{
public:
  void draw(visage::Canvas& canvas) override
  {
    canvas.setColour(0xFF302A23);
    canvas.rectangle(0, 0, width(), height());
  }
};

void BM_DrawKnobTree(benchmark::State& state)
{
  const float scale = static_cast<float>(state.range(0));
  constexpr float kWidth = 1280, kHeight = 752;
  constexpr int kColumns = 20, kRows = 10;
  Background root;
  root.setBounds(0, 0, kWidth, kHeight);
  std::vector<std::unique_ptr<Knob>> knobs;
  for (int i = 0; i < kColumns * kRows; ++i)
  {
    auto knob = std::make_unique<Knob>();
    // Looks repeat every four knobs, 50 of each. As lightFace follows even indices, plain and dome
    // knobs get it here, arc and section image knobs don't.
    setUpKnob(*knob, i % kLookCount, i);
    root.addChild(knob.get());
    // Cells are 64 x 75.2 with a gap of 4: knob 37 is in column 17, row 1, at (1088, 75.2), sized
    // 60 x 71.2.
    knob->setBounds((i % kColumns) * (kWidth / kColumns), (i / kColumns) * (kHeight / kRows), kWidth / kColumns - 4,
                    kHeight / kRows - 4);
    // The vector owns the knobs; moving the pointer leaves the address given to addChild valid.
    knobs.push_back(std::move(knob));
  }
  visage::RasterCanvas canvas(static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale), scale);
  for (auto _ : state)
  {
    visage::FrameRenderer::render(root, canvas, root.localBounds());
    benchmark::DoNotOptimize(canvas.target().pixels().data());
  }
  // The knobs are destroyed before root, being declared after it, so they are detached while still
  // alive.
  root.removeAllChildren();
}
BENCHMARK(BM_DrawKnobTree)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}  // namespace
