// Morph bar graph drawing.
#include "ui/controls/MorphBarGraph.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>

namespace TessaloomUI
{
// Sets up nine labelled entries at zero, the last one disabled, and draws them as columns on a
// shared baseline. The owner changes the entries, and draw() works out the whole layout from the
// current size.
MorphBarGraph::MorphBarGraph()
{
  const char* labels[kTargets] = {"Jit", "Spd", "Pit", "Dyn", "Rng", "Rev", "ScR", "ScD", "Den"};
  for (int i = 0; i < kTargets; ++i)
    entries[static_cast<std::size_t>(i)] = {labels[i], 0.0f, i < kTargets - 1};
}

void MorphBarGraph::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  if (!(w > 0.0f) || !(h > 0.0f))
    return;
  canvas.setColour(0xFFDFD3BA);
  canvas.roundedRectangle(0, 0, w, h, 4.0f);
  canvas.setColour(0x14000000);
  canvas.rectangle(3.0f, 0.5f, w - 6.0f, 1.0f);
  canvas.setColour(0x557D705A);
  canvas.roundedRectangleBorder(0, 0, w, h, 4.0f, 0.65f);

  // Height 100 leaves 56 for the bars and puts the baseline at 80, with the captions below it.
  const float area = std::max(h - 14.0f - 24.0f - 6.0f, 1.0f);
  const float base = area + 24.0f;
  const float bw = std::max(w / kTargets * 0.42f, 2.0f);
  // Nine bars share the width with ten gaps: at 200 a bar is 9.33 wide and a gap 11.6.
  const float gap = (w - kTargets * bw) / 10.0f;
  canvas.setColour(0x907D705A);
  canvas.rectangle(gap / 2.0f, base, w - gap, 0.8f);

  const visage::Font font = numberFont(canvas, 8.0f);
  for (int i = 0; i < kTargets; ++i)
  {
    const Entry& entry = entries[static_cast<std::size_t>(i)];
    const float x = static_cast<float>(i) * (gap + bw) + gap;
    if (entry.enabled)
    {
      // A zero value still shows a bar 2 high, and 1 fills the area.
      const float bar = (area - 2.0f) * entry.value + 2.0f;
      // Alpha runs from 144 to 255, so the value must stay within 0..1 to fit a byte.
      canvas.setColour(visage::colour::withAlpha(colour, static_cast<uint32_t>(entry.value * 111.0f + 144.0f)));
      canvas.roundedRectangle(x, base - bar, bw, bar + 1.0f, std::min(0.3f * bw, 2.0f));
    }
    else
    {
      canvas.setColour(0x807D705A);
      for (int k = 0; k < 3; ++k)
        canvas.circle(x + bw / 2.0f - 4.0f + 3.0f * static_cast<float>(k) + 0.7f, base - 3.5f + 0.7f, 0.7f);
    }
    canvas.setColour(entry.enabled ? kColourInk : 0x907D705Au);
    canvas.text(entry.label, font, visage::Justification::Centre, x - gap / 2.0f, base + 3.0f, gap + bw, 14.0f);
  }
}
}  // namespace TessaloomUI
