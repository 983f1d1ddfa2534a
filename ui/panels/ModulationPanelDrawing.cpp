// What the modulation panel paints beneath its controls: cards, titles, lane rows, hints and the euclidean and
// step-sequencer previews.
#include "ui/panels/ModulationPanel.h"

#include "ui/controls/ControlLook.h"
#include "ui/panels/ModDestinationTable.h"

#include "platform/visage/Path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace TessaloomUI
{
namespace
{
using visage::Justification;

// Leaves the canvas colour set to the text's colour, so a caller that fills a shape afterwards has
// to set its own colour again.
void text(visage::Canvas& c, const std::string& s, const visage::Font& font, uint32_t colour, Justification j, float x,
          float y, float w, float h)
{
  c.setColour(colour);
  c.text(s, font, j, x, y, w, h);
}

// Radii below one device pixel are drawn as one device pixel.
float radius(const visage::Canvas& c, float r) { return std::max(r, 1.0f / std::max(c.dpiScale(), 0.01f)); }

// Off and unknown values give an empty string, so the editor title can print the result without a
// check of its own.
const char* laneTitleName(int32_t source)
{
  switch (source)
  {
    case ModulationPanel::kSourceLFO: return "LFO";
    case ModulationPanel::kSourceEnvelope: return "ENVELOPE";
    case ModulationPanel::kSourceEuclid: return "EUCLID LFO";
    case ModulationPanel::kSourceStepSeq: return "STEP SEQ";
    default: return "";
  }
}

// In C++ the remainder keeps the sign of the value, so n is added before the second remainder:
// wrap(-1, 8) goes -1, 7, 7. n must be above zero; both callers make sure of that first.
int wrap(int value, int n) { return ((value % n) + n) % n; }
}  // namespace

// Three layers whose order matters: the translucent shadow sits 2 px lower, the opaque gradient
// covers all of it but the bottom strip, and the border goes on last.
void ModulationPanel::drawCardShadow(visage::Canvas& canvas, float x, float y, float w, float h) const
{
  canvas.setColour(0x40000000);
  canvas.roundedRectangle(x, y + 2, w, h, radius(canvas, 6));
  canvas.setBrush(visage::Brush::vertical(0xFFEDE3CF, 0xFFE5D9BF));
  canvas.roundedRectangle(x, y, w, h, radius(canvas, 6));
  canvas.setColour(0xFFC9BB9E);
  canvas.roundedRectangleBorder(x, y, w, h, radius(canvas, 6), 0.8f);
}

void ModulationPanel::drawSourceIcon(visage::Canvas& canvas, int lane, float x, float y, float w, float h) const
{
  const int32_t source = laneSource(lane);
  if (source == kSourceOff)
  {
    canvas.setColour(0x607D705A);
    canvas.roundedRectangleBorder(x, y, w, h, radius(canvas, 3), 0.8f);
    return;
  }
  canvas.setColour(kColourDisplay);
  canvas.roundedRectangle(x, y, w, h, radius(canvas, 3));
  canvas.setColour(0xE6F1EADB);
  // The glyph keeps 6 px clear at each side and swings 0.28 of the height about the middle. A 60
  // by 52 icon gives d = 48 and a = 14.56.
  const float x1 = x + 6, d = w - 12, mid = y + h / 2, a = 0.28f * h, top = mid - a, bottom = mid + a;
  visage::Path path;
  // Each call starts with a moveTo, so several calls add separate strokes to one path without
  // lines joining them.
  const auto line = [&path](std::initializer_list<visage::Point> points)
  {
    bool first = true;
    for (const visage::Point& p : points)
    {
      if (first)
        path.moveTo(p.x, p.y);
      else
        path.lineTo(p.x, p.y);
      first = false;
    }
  };
  switch (source)
  {
    case kSourceLFO:
      for (int k = 0; k <= 24; ++k)
      {
        const float px = x1 + d * static_cast<float>(k) / 24;
        // The sine is subtracted because y grows downwards; at k = 6 the point is at mid - a, the
        // top of the swing. The 25 points make one full cycle.
        const float py = mid - a * std::sin(2 * std::numbers::pi_v<float> * static_cast<float>(k) / 24);
        if (k == 0)
          path.moveTo(px, py);
        else
          path.lineTo(px, py);
      }
      break;
    case kSourceEnvelope:
      line({{x1, bottom}, {x1 + 0.15f * d, top}, {x1 + 0.4f * d, mid}, {x1 + 0.7f * d, mid}, {x1 + d, bottom}});
      break;
    case kSourceEuclid:
      for (int j = 0; j < 4; ++j)
      {
        // Four equal pulses, each 0.12 of the width; the last runs from 0.79 to 0.91 of it, so the
        // row ends inside the icon.
        const float p = x1 + (0.25f * static_cast<float>(j) + 0.04f) * d;
        line({{p, bottom}, {p, top}, {p + 0.12f * d, top}, {p + 0.12f * d, bottom}});
      }
      break;
    case kSourceStepSeq:
    {
      constexpr float kHeights[5] = {0.2f, -0.4f, 0.6f, -0.1f, 0.9f};
      for (int j = 0; j < 5; ++j)
      {
        // Bars stand on the bottom line rather than the middle, so a height v becomes (1 + v) * a:
        // -0.4 gives 0.6a and 0.9 gives 1.9a.
        const float t = mid - a * kHeights[j];
        canvas.rectangle(x1 + static_cast<float>(j) * d / 5 + 1, std::min(bottom, t), d / 5 - 2, std::fabs(bottom - t));
      }
      // The bars are already filled and the path is empty, so this case leaves before the shared
      // stroke below.
      return;
    }
    default: return;
  }
  visage::StrokeStyle style;
  style.width = 1.3f;
  canvas.stroke(path, style);
}

void ModulationPanel::drawLaneRow(visage::Canvas& canvas, int lane, const ModulationPanelLayout& l) const
{
  const Row& r = rows_[static_cast<std::size_t>(lane)];
  const float y = l.rowY(lane), rowW = l.listWidth - 24, rh = l.rowHeight;
  const bool selected = lane == selectedLane_;
  const int32_t source = laneSource(lane);
  const bool active = source != kSourceOff;
  canvas.setColour(selected ? 0x30FFFFFF : 0x14FFFFFF);
  canvas.roundedRectangle(12, y, rowW, rh, radius(canvas, 5));
  if (selected)
  {
    canvas.setColour(active ? laneColour(lane) : kColourInk);
    canvas.roundedRectangleBorder(12, y, rowW, rh, radius(canvas, 5), 1.4f);
  }
  else
  {
    canvas.setColour(0x407D705A);
    canvas.roundedRectangleBorder(12, y, rowW, rh, radius(canvas, 5), 0.65f);
  }
  // A lane whose checkbox has not been created yet counts as enabled. Enabled affects only the
  // colour of the slot number; whether the row shows its columns depends on the source.
  const bool enabled = r.enable == nullptr || r.enable->on;
  text(canvas, std::to_string(lane + 1), numberFont(canvas, 13), active && enabled ? kColourText : kColourInk,
       Justification::Left, 22, y, 20, rh);
  drawSourceIcon(canvas, lane, l.iconX, y + 6, l.iconWidth, rh - 12);
  if (!active)
  {
    // layoutRows gives the destination, curve and amount controls no size while the source is off,
    // which leaves this span free for the prompt.
    text(canvas, "+  Add modulation", labelFont(canvas, 12), kColourInk, Justification::Left, l.destinationX, y,
         l.rowInnerRight - l.destinationX, rh);
    return;
  }
  text(canvas, "\xE2\x86\x92", labelFont(canvas, 12), 0xA06B5E48, Justification::Centre, l.sourceX + l.sourceWidth, y,
       l.arrowWidth, rh);
  const visage::Font scale = numberFont(canvas, kAmountScaleTextSize);
  // Tied to the slider's bounds in layoutRows, which end at about rowHeight / 2 + 10 below the
  // row's top. Move one and the other has to follow.
  const float scaleY = y + rh / 2 + 8;
  // The 4 px insets of the two end numbers are counted in columnNeeds; a change here needs the
  // same change there.
  text(canvas, "-100", scale, kColourInk, Justification::Left, l.amountX + 4, scaleY, 30, 10);
  text(canvas, "0", scale, kColourInk, Justification::Centre, l.amountX, scaleY, l.amountWidth, 10);
  text(canvas, "+100", scale, kColourInk, Justification::Right, l.amountX, scaleY, l.amountWidth - 4, 10);
  const float pillY = y + (rh - 24) / 2;
  drawBevelBox(canvas, l.pillX, pillY, l.pillWidth, 24, 0xFFF3ECDD, false);
  const float amount = r.amount != nullptr ? r.amount->value : 0.0f;
  char buffer[16];
  // Amounts have a sign, so std::round is used: -0.125 becomes -12.5 and prints as -13%. The +
  // flag also puts a sign on zero, which reads +0%.
  std::snprintf(buffer, sizeof buffer, "%+d%%", static_cast<int>(std::round(static_cast<double>(amount) * 100.0)));
  text(canvas, buffer, numberFont(canvas, 12), kColourText, Justification::Centre, l.pillX, pillY, l.pillWidth, 22.5f);
}

void ModulationPanel::draw(visage::Canvas& canvas)
{
  const float W = width(), H = height();
  if (W <= 0 || H <= 0)
    return;
  // layoutRows and mouseDown call the same function, which keeps the painted columns, the controls
  // and the clickable rows aligned.
  const ModulationPanelLayout l = computeLayout();
  drawCardShadow(canvas, 0, 0, l.listWidth, H);
  canvas.setColour(kColourAccent);
  canvas.rectangle(18, 16, 3, 22);
  text(canvas, "MODULATION", labelFont(canvas, 22), kColourText, Justification::Left, 28, 12, 200, 30);
  int activeLanes = 0;
  // Counts lanes by source alone, so a lane switched off with its checkbox still counts as active.
  for (int lane = 0; lane < kModLaneCount; ++lane)
    activeLanes += laneSource(lane) != kSourceOff ? 1 : 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d of %d slots active", activeLanes, kModLaneCount);
  const visage::Font small = numberFont(canvas, kHeadingTextSize);
  text(canvas, buffer, small, kColourInk, Justification::Left, 226, 16, 220, 28);
  canvas.setColour(0x557D705A);
  canvas.rectangle(16, 48, l.listWidth - 32, 0.65f);
  text(canvas, "SLOT", small, kColourInk, Justification::Left, 22, 56, 60, 14);
  text(canvas, "SOURCE", small, kColourInk, Justification::Left, l.sourceX, 56, l.sourceWidth, 14);
  text(canvas, "DESTINATION", small, kColourInk, Justification::Left, l.destinationX, 56, l.destinationWidth, 14);
  text(canvas, "CURVE", small, kColourInk, Justification::Left, l.curveX, 56, l.curveWidth, 14);
  text(canvas, "AMOUNT", small, kColourInk, Justification::Left, l.amountX, 56, l.amountWidth, 14);
  for (int lane = 0; lane < kModLaneCount; ++lane)
    drawLaneRow(canvas, lane, l);

  drawCardShadow(canvas, l.editorX, 0, l.editorWidth, H);
  const int s = std::clamp(selectedLane_, 0, kModLaneCount - 1);
  const int32_t source = laneSource(s);
  // An off lane takes the ink colour. A lane colour equal to the text colour is swapped for the
  // accent, so the bar stays distinct from the title beside it.
  uint32_t accent = source != kSourceOff ? laneColour(s) : kColourInk;
  if (accent == kColourText)
    accent = kColourAccent;
  canvas.setColour(accent);
  canvas.rectangle(l.editorX + 18, 16, 3, 22);
  // The middle dot is written as its UTF-8 bytes and appears only with a source: slot 2 reads
  // "SLOT 02" when off and "SLOT 02 · LFO" with an LFO.
  std::snprintf(buffer, sizeof buffer, "SLOT %02d%s%s", s + 1, source != kSourceOff ? " \xC2\xB7 " : "",
                laneTitleName(source));
  text(canvas, buffer, labelFont(canvas, 22), kColourText, Justification::Left, l.editorX + 28, 12, l.editorWidth - 40,
       30);
  canvas.setColour(0x557D705A);
  canvas.rectangle(l.editorX + 16, 48, l.editorWidth - 32, 0.65f);

  if (source == kSourceOff)
    text(canvas, "Choose a source for this slot", labelFont(canvas, 12), kColourInk, Justification::Centre, l.editorX,
         H * 0.4f, l.editorWidth, 20);
  else if (source == kSourceEuclid || source == kSourceStepSeq)
  {
    // Only these two sources are painted here. For an LFO or envelope lane, layoutRows puts a
    // display control over the same preview area.
    canvas.setColour(kColourDisplay);
    canvas.roundedRectangle(l.editorContentX, l.previewTop, l.editorContentWidth, l.previewHeight, radius(canvas, 4));
    if (source == kSourceStepSeq)
      drawStepPreview(canvas, s, l);
    else
    {
      drawEuclidPreview(canvas, s, l);
      const visage::Font knobFont = numberFont(canvas, 9);
      const Row& r = rows_[static_cast<std::size_t>(s)];
      for (const Knob* k : {r.hits, r.steps, r.rotate})
        drawKnobValue(canvas, k, knobFont);
    }
  }
  // Shown for every source. It lies within the bottom 40 px that layoutRows keeps free of editor
  // controls.
  text(canvas, "Select a route to edit its source", labelFont(canvas, 12), kColourInk, Justification::Centre, l.editorX,
       H - 30, l.editorWidth, 18);
}

void ModulationPanel::drawEuclidPreview(visage::Canvas& canvas, int lane, const ModulationPanelLayout& l) const
{
  const Row& r = rows_[static_cast<std::size_t>(lane)];
  const float px = l.editorContentX, py = l.previewTop, pw = l.editorContentWidth, ph = l.previewHeight;
  // Adding 0.5 and truncating rounds to the nearest whole number for values from zero up. Missing
  // knobs fall back to 3 hits over 8 steps with no rotation.
  const int hits = r.hits != nullptr ? static_cast<int>(r.hits->value() + 0.5f) : 3;
  const int steps = r.steps != nullptr ? static_cast<int>(r.steps->value() + 0.5f) : 8;
  const int rot = r.rotate != nullptr ? static_cast<int>(r.rotate->value() + 0.5f) : 0;
  // n from 1 to 16 keeps the remainders below away from division by zero and the indices inside
  // the 16-entry pattern; hits are then limited to n.
  const int n = std::clamp(steps, 1, 16);
  const int k = std::clamp(hits, 0, n);
  const int shift = wrap(rot, n);
  std::array<bool, 16> pattern{};
  // Spreads k hits evenly over n steps. For k = 3, n = 8 the remainders are 0 3 6 1 4 7 2 5, and
  // those below 3 fall on steps 0, 3 and 6; a shift of 1 moves them to 1, 4 and 7. With k = 0 no
  // step passes, with k = n each one does.
  for (int i = 0; i < n; ++i)
    if ((i * k) % n < k)
      pattern[static_cast<std::size_t>((shift + i) % n)] = true;
  // The published position may be any integer, negative included, so it is wrapped before it is
  // compared with a step.
  const int cur = wrap(euclidPosition[static_cast<std::size_t>(lane)], n);
  const float x0 = px + 12, cw = (pw - 24) / static_cast<float>(n), mid = py + ph / 2;
  const float ch = std::min(ph * 0.45f, 34.0f);
  for (int i = 0; i < n; ++i)
  {
    const float x = x0 + static_cast<float>(i) * cw;
    // The playhead is painted before the step's own mark, so the mark stays visible on top of it.
    if (i == cur)
    {
      canvas.setColour(0x30F1EADB);
      canvas.roundedRectangle(x, mid - ch / 2 - 4, cw, ch + 8, radius(canvas, 3));
    }
    if (pattern[static_cast<std::size_t>(i)])
    {
      canvas.setColour(0xFF9DB3BC);
      canvas.roundedRectangle(x + 2, mid - ch / 2, cw - 4, ch, radius(canvas, 2));
    }
    else
    {
      canvas.setColour(0x40F1EADB);
      canvas.roundedRectangle(x + 2, mid - 2, cw - 4, 4, radius(canvas, 1));
    }
  }
  char buffer[48];
  // Hits and steps are printed after limiting, the rotation as set: a rotation of 9 over 8 steps
  // would draw like 1 and still read "rot 9".
  if (rot != 0)
    std::snprintf(buffer, sizeof buffer, "E(%d,%d) rot %d", k, n, rot);
  else
    std::snprintf(buffer, sizeof buffer, "E(%d,%d)", k, n);
  text(canvas, buffer, numberFont(canvas, 9), 0xB0F1EADB, Justification::Left, px + 10, py + ph - 16, 160, 12);
}

void ModulationPanel::drawStepPreview(visage::Canvas& canvas, int lane, const ModulationPanelLayout& l) const
{
  const Row& r = rows_[static_cast<std::size_t>(lane)];
  const float px = l.editorContentX, py = l.previewTop, pw = l.editorContentWidth, ph = l.previewHeight;
  const int len = r.length != nullptr ? static_cast<int>(r.length->value() + 0.5f) : 8;
  int cur = stepSeqPosition[static_cast<std::size_t>(lane)];
  // Guards the remainder against a length of zero. In that case no step passes k < len below, so
  // none is highlighted and all are dimmed.
  if (len >= 1)
    cur = wrap(cur, len);
  const float x0 = px + 12, uw = pw - 24, cw = uw / 8, mid = py + ph / 2, a = ph * 0.38f;
  canvas.setColour(0x30F1EADB);
  canvas.rectangle(x0, mid, uw, 0.7f);
  const visage::Font font = numberFont(canvas, 8);
  const int destination = laneDestination_[static_cast<std::size_t>(lane)];
  for (int k = 0; k < 8; ++k)
  {
    const Knob* knob = r.stepKnobs[static_cast<std::size_t>(k)];
    const float v = knob != nullptr ? knob->value() : 0.0f;
    // Positive values rise above the centre line and negative ones hang below it. In a 100 px
    // preview, a is 38 and a value of 0.5 reaches 19 px up.
    const float x = x0 + static_cast<float>(k) * cw, t = mid - v * a;
    const uint32_t c = k < len ? 0xFF9DB57F : 0x40F1EADB;
    if (k == cur && k < len)
    {
      canvas.setColour(0x26F1EADB);
      canvas.roundedRectangle(x, py + 4, cw, ph - 8, radius(canvas, 3));
    }
    canvas.setColour(c);
    // The upper of the two edges is the bar's top whichever way it points, and the 1.5 px minimum
    // keeps a step at zero visible.
    canvas.roundedRectangle(x + 3, std::min(t, mid), cw - 6, std::max(std::fabs(t - mid), 1.5f), radius(canvas, 1.5f));
    // The value is worded for the lane's destination, so the same step can read differently once
    // another destination is chosen. Steps beyond the length keep their text.
    text(canvas, modDestinationValueText(destination, v), font, 0xB0F1EADB, Justification::Centre, x, py + ph - 13, cw,
         10);
  }
}

void ModulationPanel::drawKnobValue(visage::Canvas& canvas, const Knob* knob, const visage::Font& font) const
{
  // layoutRows collapses the knobs it does not show to zero width; without this test their numbers
  // would be painted at the panel's origin.
  if (knob == nullptr || knob->width() <= 0)
    return;
  text(canvas, std::to_string(static_cast<int>(knob->value() + 0.5f)), font, kColourText, Justification::Centre,
       knob->x(), knob->y() + knob->height(), knob->width(), 12);
}
}  // namespace TessaloomUI
