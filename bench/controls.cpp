// Drawing cost of the editor's controls: an editor-sized panel (1280 x 752 logical pixels) of 50 mixed controls
// (sliders, faders, buttons, toggles, drop-downs, fields, segmented rows, XY pads) drawn in full at scale 1 and 2.
#include "platform/visage/FrameRenderer.h"
#include "platform/visage/RasterCanvas.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/HoldButton.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/StringField.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/controls/TransposeModeSwitch.h"
#include "ui/controls/XYPad.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace TessaloomUI;

// Builds a grid of controls once, then times drawing the whole panel into a raster canvas. Each
// maker function turns a Cell into one configured control, and a table of these functions lets the
// benchmark pick a kind by grid position. The makers set only size and state; the benchmark places
// the controls, adds them to the root and keeps them alive in a vector. Layout is in logical
// pixels throughout, and only the canvas knows the scale.
constexpr float kWidth = 1280, kHeight = 752;
constexpr int kColumns = 5, kRows = 10;

// An opaque fill under the controls; its cost is part of the measured time.
class Background : public visage::Frame
{
public:
  void draw(visage::Canvas& canvas) override
  {
    canvas.setColour(0xFFE5D9BF);
    canvas.rectangle(0, 0, width(), height());
  }
};

// A control's place on the panel: its number, the value it shows (0..0.9 by number) and the room of its cell.
struct Cell
{
  int index;
  float value;
  float width, height;
};

// Takes the control over and hands it back with its size set. The origin is provisional: the
// benchmark moves the control into its cell afterwards.
std::unique_ptr<visage::Frame> sized(std::unique_ptr<visage::Frame> control, float width, float height)
{
  control->setBounds(0, 0, width, height);
  return control;
}

std::unique_ptr<visage::Frame> makeHorizontalSlider(const Cell& c)
{
  auto s = std::make_unique<Slider>();
  s->title = "Mix " + std::to_string(c.index);
  s->leftLabel = "L";
  s->rightLabel = "R";
  s->bipolar = c.index % 2 == 0;
  // Reads the bipolar flag set just above, so the two lines must keep this order.
  s->minValue = s->bipolar ? -1.0f : 0.0f;
  s->value = c.value;
  // The cast cuts the fraction off towards zero: -0.255 shows as "-25%".
  s->setValueFormatter([](float x) { return std::to_string(static_cast<int>(x * 100)) + "%"; });
  return sized(std::move(s), c.width, 40);
}

std::unique_ptr<visage::Frame> makeFader(const Cell& c)
{
  auto s = std::make_unique<Slider>();
  s->orientation = 1;
  s->verticalStyle = c.index % 2;
  s->minValue = -70;
  s->maxValue = 12;
  // The range from -70 to 12 is 82 wide, so a cell value of 0.5 gives -29. The text below is fixed
  // and does not follow it.
  s->value = -70 + 82 * c.value;
  s->title = "OUT";
  s->valueText = "-6.0";
  return sized(std::move(s), 60, c.height);
}

std::unique_ptr<visage::Frame> makeIconButton(const Cell& c)
{
  auto b = std::make_unique<Button>();
  b->transportLook = true;
  b->iconKind = c.index % 2 ? Button::kIconGear : Button::kIconOpen;
  return sized(std::move(b), 36, 36);
}

std::unique_ptr<visage::Frame> makeHeadCountButton(const Cell& c)
{
  auto b = std::make_unique<Button>();
  // The remainder plus one keeps the head count between 1 and 3.
  b->setHeadCount(1 + c.index % 3, 0xFF527F65);
  return sized(std::move(b), 90, 22);
}

std::unique_ptr<visage::Frame> makeToggle(const Cell& c)
{
  auto t = std::make_unique<Toggle>();
  t->lookVariant = c.index % 4;
  t->setLabel("Loop");
  t->on = c.index % 2 == 0;
  t->glow = c.value;
  return sized(std::move(t), 80, 22);
}

std::unique_ptr<visage::Frame> makeDropdown(const Cell& c)
{
  auto d = std::make_unique<Dropdown>();
  d->setItems({"Sine", "Triangle", "Saw", "Square"});
  d->selectedIndex = c.index % 4;
  d->raisedLook = c.index % 2 == 0;
  return sized(std::move(d), 140, 22);
}

std::unique_ptr<visage::Frame> makeNumericField(const Cell& c)
{
  auto f = std::make_unique<NumericField>();
  f->setRange(20, 300, 120);
  f->setLabel("BPM");
  f->style = c.index % 2;
  f->setValue(60 + 20 * static_cast<float>(c.index));
  return sized(std::move(f), 80, 34);
}

std::unique_ptr<visage::Frame> makeSegmentedRow(const Cell& c)
{
  auto s = std::make_unique<SegmentedControl>();
  s->segments = {"GRAIN", "TEXTURE", "SYNTH", "FX", "MOD"};
  s->segmentColours = {0xFFB65E45, 0xFFB58856, 0xFFD4A44A, 0xFF7E9AA7, 0xFF527F65};
  s->style = c.index % 2 ? SegmentedControl::kPillTrack : SegmentedControl::kTabs;
  s->underline = true;
  // The remainder stays within the five segments; as the grid has five columns, it equals the
  // column number.
  s->selectedIndex = c.index % 5;
  return sized(std::move(s), c.width, 28);
}

std::unique_ptr<visage::Frame> makeXYPad(const Cell& c)
{
  auto p = std::make_unique<XYPad>();
  p->xLabel = "SIZE";
  p->yLabel = "SPREAD";
  // The second value mirrors the first, so 0.3 is paired with 0.7.
  p->setValues(c.value, 1 - c.value, false);
  return sized(std::move(p), 100, c.height);
}

// The small switches take turns: a momentary button, the transpose mode switch, a toggle switch.
std::unique_ptr<visage::Frame> makeSwitch(const Cell& c)
{
  // A base pointer lets the three types share the sizing call at the end; each branch sets its
  // fields through the concrete type before moving it in here.
  std::unique_ptr<visage::Frame> control;
  // Control 45 becomes a momentary button, 37 a transpose switch and 41 a toggle switch.
  if (c.index % 3 == 0)
  {
    auto m = std::make_unique<MomentaryButton>();
    m->setLabel("Capture");
    m->bevelLook = true;
    control = std::move(m);
  }
  else if (c.index % 3 == 1)
  {
    auto t = std::make_unique<TransposeModeSwitch>();
    t->mode = TransposeModeSwitch::Mode::Pitch;
    control = std::move(t);
  }
  else
  {
    auto s = std::make_unique<ToggleSwitch>();
    s->setLabel("Retrigger");
    s->on = true;
    control = std::move(s);
  }
  return sized(std::move(control), 120, 22);
}

// One control of each kind per row, in the states a busy editor shows (values set, some lit, pressed or editing).
using ControlMaker = std::unique_ptr<visage::Frame> (*)(const Cell&);
constexpr ControlMaker kMakers[] = {
  makeHorizontalSlider, makeFader,        makeIconButton,   makeHeadCountButton, makeToggle,
  makeDropdown,         makeNumericField, makeSegmentedRow, makeXYPad,           makeSwitch};
// Taken from the table, so the selection below stays in range when a maker is added.
constexpr int kKinds = static_cast<int>(std::size(kMakers));

void BM_DrawControlPanel(benchmark::State& state)
{
  const float scale = static_cast<float>(state.range(0));
  Background root;
  root.setBounds(0, 0, kWidth, kHeight);
  // A cell is 1280 / 5 = 256 wide and 752 / 10 = 75.2 high.
  const float cellWidth = kWidth / kColumns, cellHeight = kHeight / kRows;
  std::vector<std::unique_ptr<visage::Frame>> controls;
  for (int i = 0; i < kColumns * kRows; ++i)
  {
    const int row = i / kColumns, column = i % kColumns;
    // The value repeats every ten controls: number 37 shows 0.7. The room left is 240 by 63.2, and
    // the offsets of 8 and 6 below centre it in the cell.
    const Cell cell{i, static_cast<float>(i % 10) / 10.0f, cellWidth - 16, cellHeight - 12};
    // Each row starts one kind further on, so every column holds each of the ten kinds once. Row
    // 9, column 2 gives 11 % 10 = 1, a fader.
    auto control = kMakers[(row + column) % kKinds](cell);
    // The root gets a plain pointer while the vector keeps ownership. This must come before the
    // move below, which leaves control null.
    root.addChild(control.get());
    control->setTopLeft(static_cast<float>(column) * cellWidth + 8, static_cast<float>(row) * cellHeight + 6);
    controls.push_back(std::move(control));
  }
  // The canvas is sized in device pixels: scale 2 makes it 2560 by 1504, four times the pixels of
  // scale 1.
  visage::RasterCanvas canvas(static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale), scale);
  for (auto _ : state)
  {
    // Passing the full local bounds redraws the whole panel in each iteration.
    visage::FrameRenderer::render(root, canvas, root.localBounds());
    benchmark::DoNotOptimize(canvas.target().pixels().data());
  }
  // Written after the timed loop, so the file does not count towards the result.
  if (const char* png = std::getenv("TESSALOOM_BENCH_PNG"))
    canvas.target().writePng(png);
  // The controls vector was declared after root and is destroyed first; detaching here keeps root
  // from holding pointers to deleted frames.
  root.removeAllChildren();
}
BENCHMARK(BM_DrawControlPanel)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}  // namespace
