// Drawing cost of the waveform display at editor size (1280 x 752): 10 s of stereo audio at 48 kHz (the display
// draws the left channel's overview) on both lanes, 128 live grains and three heads per lane. One animated frame
// redraws the overlay over the cached lane bodies; a full frame also rebuilds the peak columns and repaints the
// bodies, as while recording.
#include "platform/visage/FrameRenderer.h"
#include "platform/visage/RasterCanvas.h"
#include "storage/WaveformOverview.h"
#include "ui/controls/WaveformDisplay.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using TessaloomUI::GrainMarker;
using TessaloomUI::WaveformDisplay;

constexpr float kWidth = 1280, kHeight = 752;
constexpr int kFrames = 480000;

struct Fixture
{
  Fixture()
  {
    left.resize(kFrames);
    for (int i = 0; i < kFrames; ++i)
      left[static_cast<std::size_t>(i)] =
        0.6f * std::sin(static_cast<float>(i) * 0.0314f) * std::sin(static_cast<float>(i) * 0.00005f);
    overview->Build(left.data(), left.size());
    display.setBounds(0, 0, kWidth, kHeight);
    const float positions[] = {0.1f, 0.4f, 0.7f};
    const float speeds[] = {1.0f, 0.5f, -0.75f};
    std::vector<GrainMarker> grains(128);
    for (std::size_t g = 0; g < grains.size(); ++g)
      grains[g] = {static_cast<float>(g) / 128.0f, static_cast<float>(g % 16) / 16.0f, 0.5f,
                   std::sin(static_cast<float>(g)), static_cast<int32_t>(g % 3)};
    for (int lane = 0; lane < 2; ++lane)
    {
      display.setLayerWaveform(lane, overview, left.size());
      display.setLayerRegion(lane, 0.1f, 0.05f, 0.95f, 1.0f, true, false, true);
      display.setLayerHeads(lane, positions, 3, speeds);
      display.setGrainMarkers(lane, grains.data(), 128);
      display.setGrainSizeFraction(lane, 0.3f);
    }
    display.fileName = "ten seconds.wav";
  }
  std::vector<float> left;
  std::shared_ptr<WaveformOverview> overview = std::make_shared<WaveformOverview>(kFrames);
  WaveformDisplay display;
};

void BM_WaveformAnimatedFrame(benchmark::State& state)
{
  const float scale = static_cast<float>(state.range(0));
  Fixture f;
  visage::RasterCanvas canvas(static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale), scale);
  visage::FrameRenderer::render(f.display, canvas, f.display.localBounds());  // fills the cached bodies
  double time = 0.0;
  for (auto _ : state)
  {
    canvas.setTime(time += 1.0 / 60.0);
    visage::FrameRenderer::render(f.display, canvas, f.display.localBounds());
    benchmark::DoNotOptimize(canvas.target().pixels().data());
  }
}
BENCHMARK(BM_WaveformAnimatedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_WaveformFullFrame(benchmark::State& state)
{
  const float scale = static_cast<float>(state.range(0));
  Fixture f;
  visage::RasterCanvas canvas(static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale), scale);
  double time = 0.0;
  for (auto _ : state)
  {
    // A recording hands over its overview every tick; the column rebuild is part of the frame.
    for (int lane = 0; lane < 2; ++lane)
      f.display.setLayerWaveform(lane, f.overview, f.left.size());
    f.display.buildPeakColumns(0, static_cast<int>(kWidth), 0.0f, 1.0f);
    f.display.buildPeakColumns(1, static_cast<int>(kWidth), 0.0f, 1.0f);
    canvas.setTime(time += 1.0 / 60.0);
    canvas.clear();
    f.display.draw(canvas);
    f.display.overlay().draw(canvas);
    benchmark::DoNotOptimize(canvas.target().pixels().data());
  }
}
BENCHMARK(BM_WaveformFullFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}  // namespace
