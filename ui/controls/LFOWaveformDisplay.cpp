// LFO waveform display: the shapes, their seeded random steps, and the drawing.
#include "ui/controls/LFOWaveformDisplay.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Evaluates one LFO cycle as a pure function of the owner-written fields and plots it with its
// range and playhead. draw() takes the wave points and the playhead dot from displayedValue(),
// which calls evaluateLfoShape(), which in turn uses randomStep() for the two random shapes.
// Nothing is stored between draws, so equal fields give an equal picture. The 129 points make 128
// intervals, 16 for each of the eight random steps.
constexpr int kWavePoints = 129;
constexpr float kTwoPi = 6.28318530718f;
}  // namespace

LFOWaveformDisplay::LFOWaveformDisplay(ModCurveFunction modCurve) : modCurve_(modCurve)
{
  assert(modCurve_ != nullptr);
}

LFOWaveformDisplay::~LFOWaveformDisplay() = default;

float LFOWaveformDisplay::randomStep(int32_t seedValue, int32_t k)
{
  // Unsigned arithmetic makes the products wrap in a defined way, negative seeds included.
  uint32_t h = (static_cast<uint32_t>(seedValue) * 0x9E3779B1u) ^ (static_cast<uint32_t>(k) * 0x9E3779B1u);
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  // The low 16 bits are scaled so that 0 gives -1 and 65535 gives 1.
  return static_cast<float>(h & 0xFFFFu) / 32767.5f - 1.0f;
}

float LFOWaveformDisplay::evaluateLfoShape(float x) const
{
  switch (shape)
  {
    case 0: return std::sin(kTwoPi * x);
    case 1: return x < 0.5f ? 4.0f * x - 1.0f : 3.0f - 4.0f * x;
    case 2: return 2.0f * x - 1.0f;
    case 3: return x < 0.5f ? 1.0f : -1.0f;
    case 4:
    {
      // The cycle has eight steps joined by straight lines: x = 0.3 gives 2.4, so k = 2 and f =
      // 0.4 of the way to step 3. At x = 1 this reads step 8.
      const int32_t k = static_cast<int32_t>(8.0f * x);
      const float f = 8.0f * x - static_cast<float>(k);
      const float a = randomStep(seed, k);
      return a + (randomStep(seed, k + 1) - a) * f;
    }
    // The cap at 7 makes x = 1 hold the last step instead of opening a ninth.
    case 5: return randomStep(seed, std::min(static_cast<int32_t>(8.0f * x), 7));
    default: return 0.0f;
  }
}

float LFOWaveformDisplay::displayedValue(float x) const
{
  // Depth scales the curve's input and amount its output; the two cannot be swapped unless the
  // curve is linear. A negative amount flips the wave.
  return modCurve_(evaluateLfoShape(x) * depth, curve, seed) * amount;
}

void LFOWaveformDisplay::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  if (w <= 0.0f || h <= 0.0f)
    return;
  const float cy = h / 2.0f;
  const float plotW = w - 8.0f;
  const float half = h / 2.0f - 4.0f;

  canvas.setColour(kColourDisplay);
  canvas.roundedRectangle(0, 0, w, h, 4.0f);
  canvas.setColour(0x30FFFFFF);
  canvas.segment(4.0f, cy, w - 4.0f, cy, 0.5f, false);

  // The distance of the dashed limits from the centre line; at one pixel or less they would merge
  // with it and are left out.
  const float range = std::fabs(amount) * half * depth;
  if (range > 1.0f)
  {
    visage::StrokeStyle dashed;
    dashed.width = 0.75f;
    dashed.dashes = {3.0f, 4.0f};
    canvas.setColour(0x60F1EADB);
    for (const float y : {cy - range, cy + range})
    {
      visage::Path line;
      line.moveTo(4.0f, y);
      line.lineTo(w - 4.0f, y);
      canvas.stroke(line, dashed);
    }
  }

  visage::Path area, line;
  // The filled shape starts and ends on the centre line, while the stroked line stays a separate
  // open path so that no closing edges are drawn.
  area.moveTo(4.0f, cy);
  for (int i = 0; i < kWavePoints; ++i)
  {
    const float x = static_cast<float>(i) / (kWavePoints - 1);
    const float px = x * plotW + 4.0f, py = cy - displayedValue(x) * half;
    area.lineTo(px, py);
    if (i == 0)
      line.moveTo(px, py);
    else
      line.lineTo(px, py);
  }
  area.lineTo(w - 4.0f, cy);
  area.close();
  canvas.setColour(0x40D98265);
  canvas.fill(area);
  visage::StrokeStyle wave;
  wave.width = 1.75f;
  canvas.setColour(0xFFD98265);
  canvas.stroke(line, wave);

  const float px = plotW * phase + 4.0f;
  visage::StrokeStyle dashed;
  dashed.width = 0.75f;
  dashed.dashes = {2.0f, 3.0f};
  visage::Path head;
  head.moveTo(px, 4.0f);
  head.lineTo(px, h - 4.0f);
  canvas.setColour(0x60F1EADB);
  canvas.stroke(head, dashed);
  canvas.setColour(kColourPaper);
  canvas.circle(px, cy - displayedValue(phase) * half, 3.0f);
}
}  // namespace TessaloomUI
