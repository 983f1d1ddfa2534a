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
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace TessaloomUI;

constexpr float kWidth = 1280, kHeight = 752;
constexpr int kColumns = 5, kRows = 10, kKinds = 10;

class Background : public visage::Frame
{
public:
  void draw(visage::Canvas& canvas) override
  {
    canvas.setColour(0xFFE5D9BF);
    canvas.rectangle(0, 0, width(), height());
  }
};

// One control of each kind per row, in the states a busy editor shows (values set, some lit, pressed or editing).
std::unique_ptr<visage::Frame> makeControl(int kind, int index, float cellWidth, float cellHeight)
{
  const float w = cellWidth - 16, h = cellHeight - 12;
  const float v = static_cast<float>(index % 10) / 10.0f;
  std::unique_ptr<visage::Frame> control;
  float cw = w, ch = h;
  switch (kind)
  {
    case 0:
    {
      auto s = std::make_unique<Slider>();
      s->title = "Mix " + std::to_string(index);
      s->leftLabel = "L";
      s->rightLabel = "R";
      s->bipolar = index % 2 == 0;
      s->minValue = s->bipolar ? -1.0f : 0.0f;
      s->value = v;
      s->setValueFormatter([](float x) { return std::to_string(static_cast<int>(x * 100)) + "%"; });
      ch = 40;
      control = std::move(s);
      break;
    }
    case 1:
    {
      auto s = std::make_unique<Slider>();
      s->orientation = 1;
      s->verticalStyle = index % 2;
      s->minValue = -70;
      s->maxValue = 12;
      s->value = -70 + 82 * v;
      s->title = "OUT";
      s->valueText = "-6.0";
      cw = 60;
      control = std::move(s);
      break;
    }
    case 2:
    {
      auto b = std::make_unique<Button>();
      b->transportLook = true;
      b->iconKind = index % 2 ? Button::kIconGear : Button::kIconOpen;
      cw = ch = 36;
      control = std::move(b);
      break;
    }
    case 3:
    {
      auto b = std::make_unique<Button>();
      b->setHeadCount(1 + index % 3, 0xFF527F65);
      cw = 90;
      ch = 22;
      control = std::move(b);
      break;
    }
    case 4:
    {
      auto t = std::make_unique<Toggle>();
      t->lookVariant = index % 4;
      t->setLabel("Loop");
      t->on = index % 2 == 0;
      t->glow = v;
      cw = 80;
      ch = 22;
      control = std::move(t);
      break;
    }
    case 5:
    {
      auto d = std::make_unique<Dropdown>();
      d->setItems({"Sine", "Triangle", "Saw", "Square"});
      d->selectedIndex = index % 4;
      d->raisedLook = index % 2 == 0;
      cw = 140;
      ch = 22;
      control = std::move(d);
      break;
    }
    case 6:
    {
      auto f = std::make_unique<NumericField>();
      f->setRange(20, 300, 120);
      f->setLabel("BPM");
      f->style = index % 2;
      f->setValue(60 + 20 * static_cast<float>(index));
      cw = 80;
      ch = 34;
      control = std::move(f);
      break;
    }
    case 7:
    {
      auto s = std::make_unique<SegmentedControl>();
      s->segments = {"GRAIN", "TEXTURE", "SYNTH", "FX", "MOD"};
      s->segmentColours = {0xFFB65E45, 0xFFB58856, 0xFFD4A44A, 0xFF7E9AA7, 0xFF527F65};
      s->style = index % 2 ? SegmentedControl::kPillTrack : SegmentedControl::kTabs;
      s->underline = true;
      s->selectedIndex = index % 5;
      ch = 28;
      control = std::move(s);
      break;
    }
    case 8:
    {
      auto p = std::make_unique<XYPad>();
      p->xLabel = "SIZE";
      p->yLabel = "SPREAD";
      p->setValues(v, 1 - v, false);
      cw = 100;
      control = std::move(p);
      break;
    }
    default:
    {
      if (index % 3 == 0)
      {
        auto m = std::make_unique<MomentaryButton>();
        m->setLabel("Capture");
        m->bevelLook = true;
        control = std::move(m);
      }
      else if (index % 3 == 1)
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
      cw = 120;
      ch = 22;
      break;
    }
  }
  control->setBounds(0, 0, cw, ch);
  return control;
}

void BM_DrawControlPanel(benchmark::State& state)
{
  const float scale = static_cast<float>(state.range(0));
  Background root;
  root.setBounds(0, 0, kWidth, kHeight);
  const float cellWidth = kWidth / kColumns, cellHeight = kHeight / kRows;
  std::vector<std::unique_ptr<visage::Frame>> controls;
  for (int i = 0; i < kColumns * kRows; ++i)
  {
    const int row = i / kColumns, column = i % kColumns;
    auto control = makeControl((row + column) % kKinds, i, cellWidth, cellHeight);
    root.addChild(control.get());
    control->setTopLeft(static_cast<float>(column) * cellWidth + 8, static_cast<float>(row) * cellHeight + 6);
    controls.push_back(std::move(control));
  }
  visage::RasterCanvas canvas(static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale), scale);
  for (auto _ : state)
  {
    visage::FrameRenderer::render(root, canvas, root.localBounds());
    benchmark::DoNotOptimize(canvas.target().pixels().data());
  }
  if (const char* png = std::getenv("TESSALOOM_BENCH_PNG"))
    canvas.target().writePng(png);
  root.removeAllChildren();
}
BENCHMARK(BM_DrawControlPanel)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}  // namespace
