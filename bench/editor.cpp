// Drawing cost of the whole editor at its default size (1280 x 752) on a real plug-in, in CPU time (the CPU
// column; Time is the wall clock): a full redraw of every frame the window shows, on each page at scale 1 and 2
// (the aims are under 8 ms at scale 1 and under 25 ms at scale 2), as an expose or a page switch paints it with
// the canvas's kept shadows and scaled knob faces; and a resize, after which every frame, cached ones included,
// paints itself again.
#include "core/MakePlug.h"
#include "engine/modulation/ModulationEngine.h"
#include "platform/iplug/TestHost.h"
#include "platform/visage/FrameRenderer.h"
#include "platform/visage/RasterCanvas.h"
#include "tests/ui/editor/CardsInTree.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/editor/cards/HeaderCard.h"
#include "ui/editor/host/EditorPluginLink.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
constexpr const char* kPageNames[] = {"GRAIN", "TEXTURE", "SYNTH", "FX", "MOD"};

struct OpenEditor
{
  explicit OpenEditor(int page)
  {
    editor.setBounds(0, 0, 1280, 752);
    editor.showDisplay(kDisplayAllValues);
    // As the user picks the page: a press in its segment.
    TessaloomUI::SegmentedControl& pages = TessaloomTest::frameOf<TessaloomUI::HeaderCard>(editor).pageSelector();
    visage::MouseEvent press;
    press.position = {pages.width() / 5.0f * (static_cast<float>(page) + 0.5f), 4.0f};
    press.button = visage::kMouseButtonLeft;
    pages.mouseDown(press);
  }
  iplug::TestHost host{[](const iplug::InstanceInfo& info) { return std::unique_ptr<iplug::IPlug>(MakePlug(info)); }};
  EditorPluginLink link{host.PlugAs<TessaloomV2>()};
  TessaloomUI::TessaloomEditor editor{&link, &ApplyModCurve};
};

void EditorFullRedraw(benchmark::State& state)
{
  const float scale = static_cast<float>(state.range(0));
  const int page = static_cast<int>(state.range(1));
  OpenEditor open(page);
  visage::RasterCanvas canvas(static_cast<int>(1280 * scale), static_cast<int>(752 * scale), scale);
  for (auto _ : state)
  {
    visage::FrameRenderer::render(open.editor, canvas, open.editor.localBounds());
    benchmark::DoNotOptimize(canvas.target().pixels().data());
  }
  state.SetLabel(std::string(kPageNames[page]) + ", scale " + std::to_string(static_cast<int>(scale)));
}
BENCHMARK(EditorFullRedraw)->ArgsProduct({{1, 2}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond);

// One pixel narrower and back: the whole layout runs and every frame paints anew.
void EditorRedrawAfterResize(benchmark::State& state)
{
  const float scale = static_cast<float>(state.range(0));
  OpenEditor open(0);
  visage::RasterCanvas canvas(static_cast<int>(1280 * scale), static_cast<int>(752 * scale), scale);
  float width = 1280;
  for (auto _ : state)
  {
    width = width == 1280 ? 1279 : 1280;
    open.editor.setBounds(0, 0, width, 752);
    visage::FrameRenderer::render(open.editor, canvas, open.editor.localBounds());
    benchmark::DoNotOptimize(canvas.target().pixels().data());
  }
  state.SetLabel("GRAIN, scale " + std::to_string(static_cast<int>(scale)));
}
BENCHMARK(EditorRedrawAfterResize)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}  // namespace
