// Waveform display drawing: peak columns, the cached lane bodies and the animated overlay.
#include "ui/controls/WaveformDisplay.h"

#include "ui/controls/ControlLook.h"
#include "ui/controls/LiveBadge.h"
#include "ui/controls/Toggle.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Paints two stacked waveform lanes in two passes. draw() paints the lane bodies and, before that,
// turns sample data into per-column low/high peaks when a lane's cache is dirty. drawOverlay()
// paints what moves on top: selection, record line, play heads, grain markers and edge handles.
// Both passes place things through positionToX(), which maps a 0 to 1 position in the audio
// through the lane's view window. Code that changes a view must set cache.dirty and call redraw(),
// or the body keeps its old peaks. The overlay keeps itself running by asking for another frame
// while wantsAnimation() holds.
constexpr int64_t kPeakRebuildNs = 33'000'000;
constexpr int64_t kSettleNs = 250'000'000;

constexpr uint32_t kLaneColours[2] = {0xFFD98265, 0xFF6FA980};
constexpr uint32_t kHeadColours[2][3] = {{0xFFB85A3D, 0xFFDB7C3C, 0xFFF0C081}, {0xFF4F8A5D, 0xFF63A96A, 0xFFA7D1A2}};
constexpr uint32_t kGrainColours[2][3] = {{0xFFD98265, 0xFFEC9A5E, 0xFFF7D6A6}, {0xFF6FA980, 0xFF83C089, 0xFFC4E2BF}};

float clampUnit(float v) { return std::clamp(v, -1.0f, 1.0f); }
}  // namespace

// Splits the visible part of the audio into equal column ranges and stores a low/high pair for
// each, interleaved as low at 2i and high at 2i+1. With 1000 samples, a window of 0.25 to 0.75 and
// 100 columns, the span is 250 to 750, the step is 5 and column 0 covers samples 250 to 255.
void WaveformDisplay::buildPeakColumns(int index, int columns, float windowStart, float windowEnd)
{
  if (!validLane(index))
    return;
  WaveformLaneCache& c = laneRef(index).cache;
  const uint64_t n = c.sampleCount;
  // Both fields are reset before the early returns, so a lane with nothing to show ends up clean
  // with zero columns instead of keeping stale peaks.
  c.dirty = false;
  c.peakColumnCount = 0;
  if (c.overview == nullptr || n == 0 || columns < 1)
    return;
  // The peaks array has room for kMaxColumns pairs; on a wider display each column is simply drawn
  // wider.
  columns = std::min(columns, WaveformLaneCache::kMaxColumns);
  const auto first = static_cast<uint64_t>(static_cast<double>(n) * static_cast<double>(windowStart));
  const auto last = static_cast<uint64_t>(static_cast<double>(n) * static_cast<double>(windowEnd));
  const uint64_t span = last > first ? last - first : 0;
  if (span == 0)
    return;
  // The step stays fractional so rounding does not build up across the columns. Each boundary is
  // computed afresh from i, and one column ends where the next begins.
  const double step = static_cast<double>(span) / columns;
  for (int i = 0; i < columns; ++i)
  {
    const uint64_t a = first + static_cast<uint64_t>(i * step);
    uint64_t b = std::min(first + static_cast<uint64_t>((i + 1) * step), last);
    // Zoomed in past one sample per column, both boundaries can truncate to the same sample.
    // Widening to one sample makes neighbouring columns repeat a value instead of querying an
    // empty range.
    if (b <= a)
      b = a + 1;
    const WaveformOverview::Peak peak = c.overview->Range(a, std::min(b, n));
    c.peaks[static_cast<std::size_t>(2 * i)] = peak.low;
    c.peaks[static_cast<std::size_t>(2 * i + 1)] = peak.high;
  }
  // Published last, and it is the count drawLaneBody() reads, so it covers only pairs that have
  // been written.
  c.peakColumnCount = columns;
}

// Maps a position to pixels from the left edge of the display. The result is not clamped, so
// positions outside the view land below 0 or beyond width() and callers clip them. An empty or
// inverted view gives 0 instead of dividing by zero.
float WaveformDisplay::positionToX(int index, float position) const
{
  const ViewWindow& v = lane(index).view;
  const float span = v.end - v.start;
  if (span <= 0.0f)
    return 0.0f;
  return (position - v.start) / span * width();
}

void WaveformDisplay::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  if (w <= 0.0f || h <= 0.0f)
    return;
  // A growing recording rebuilds every frame; a buffer of constant length rebuilds at most every 33 ms.
  const int64_t t = now();
  bool rebuilt = false;
  for (int i = 0; i < kLanes; ++i)
  {
    Lane& l = laneRef(i);
    const WaveformLaneCache& c = l.cache;
    // A changed sample count skips the time limit. A lane held back by the limit stays dirty, so a
    // later draw can still pick it up.
    if (c.dirty && c.overview != nullptr && c.sampleCount != 0 &&
        (c.sampleCount != c.builtCount || t - lastPeakBuild_ >= kPeakRebuildNs))
    {
      buildPeakColumns(i, static_cast<int>(w), l.view.start, l.view.end);
      l.cache.builtCount = l.cache.sampleCount;
      rebuilt = true;
    }
  }
  // The timestamp is shared by both lanes and written after the loop; set inside it, lane 0's
  // rebuild would hold back lane 1 in the same frame.
  if (rebuilt)
    lastPeakBuild_ = t;

  const Lane& l0 = lane(0);
  const Lane& l1 = lane(1);
  drawLaneBody(canvas, 0, 0.0f, l0.top, w, l0.height);
  canvas.setColour(0x608A735E);
  canvas.rectangle(0, l0.top + l0.height, w, 2.0f);
  drawLaneBody(canvas, 1, 0.0f, l1.top, w, l1.height);
}

// Paints the background and label, then either a hint for an empty lane or the filled waveform and
// file name. It reads only cached peaks, so draw() has to refresh them first.
void WaveformDisplay::drawLaneBody(visage::Canvas& canvas, int index, float x, float y, float w, float h) const
{
  if (w <= 0.0f || h <= 0.0f)
    return;
  // Shrinks the label's left inset on displays narrower than 600 pixels: at 300 wide the inset is
  // 3 instead of 6.
  const float s = std::min(width() / 600.0f, 1.0f);
  const uint32_t laneColour = kLaneColours[index];
  canvas.setColour(0xFF2A2622);
  canvas.rectangle(x, y, w, h);
  const visage::Font small = numberFont(canvas, 9.0f);
  canvas.setColour(visage::colour::withAlpha(laneColour, 0xCC));
  canvas.text(index == 0 ? "LAYER 1" : "LAYER 2", small, visage::Justification::Left, x + 6.0f * s, y + 6.0f, 80.0f,
              16.0f);

  const bool dragged = interaction_.filesDraggedOver;
  if (!hasAudio(index))
  {
    if (dragged)
    {
      canvas.setColour(visage::colour::withAlpha(laneColour, 0x26));
      canvas.rectangle(x, y, w, h);
    }
    // An ongoing file drag takes priority over the linked text, which only lane 1 can show.
    const char* hint = dragged                        ? "Release to load"
                       : (index == 1 && layer2Linked) ? "Linked to Layer 1"
                                                      : "Drop audio file or click to browse";
    canvas.setColour(dragged ? 0xEEFFFFFFu : 0x99FFFFFFu);
    canvas.text(hint, labelFont(canvas, 11.0f), visage::Justification::Centre, x, y + h / 2.0f - 8.0f, w, 16.0f);
    return;
  }

  const WaveformLaneCache& c = lane(index).cache;
  const int n = c.peakColumnCount;
  if (n > 0)
  {
    const float yc = y + h / 2.0f, half = h / 2.0f;
    visage::Path path;
    visage::Point last{};
    bool started = false;
    // Appends a point to the outline and skips it when it equals the previous one, so flat
    // stretches add no zero-length segments.
    auto add = [&](float px, float py)
    {
      const visage::Point p{px, py};
      if (!started)
        path.moveTo(px, py);
      else if (!(p == last))
        path.lineTo(px, py);
      last = p;
      started = true;
    };
    const float cw = w / static_cast<float>(n);
    // The outline runs left to right along the highs, then back right to left along the lows,
    // giving one closed shape. Points sit at column centres, hence the half-column offset.
    for (int j = 0; j < n; ++j)
      add((static_cast<float>(j) + 0.5f) * cw + x, yc - clampUnit(c.peaks[static_cast<std::size_t>(2 * j + 1)]) * half);
    for (int j = n - 1; j >= 0; --j)
    {
      const float top = yc - clampUnit(c.peaks[static_cast<std::size_t>(2 * j + 1)]) * half;
      const float bottom = yc - clampUnit(c.peaks[static_cast<std::size_t>(2 * j)]) * half;
      // Y grows downwards, so the lower edge is kept at least one pixel below the upper one. In
      // silence both would fall on the centre line and the fill would vanish; this leaves a thin
      // line.
      add((static_cast<float>(j) + 0.5f) * cw + x, std::max(bottom, top + 1.0f));
    }
    path.close();
    canvas.setColour(visage::colour::withAlpha(laneColour, 0xAA));
    canvas.fill(path);
  }
  if (!fileName.empty())
  {
    canvas.setColour(kColourInk);
    // The box is 45% of the lane wide and ends 8 pixels short of the right edge, with the text
    // aligned to that end.
    canvas.text(fileName, small, visage::Justification::Right, x + w - 0.45f * w - 8.0f, y + h - 14.0f - 6.0f,
                0.45f * w, 14.0f);
  }
}

// Decides whether the overlay needs another frame. Recording in either lane is enough, as is an
// unfrozen playing lane with at least one moving head. Otherwise frames continue only for a short
// settling time after the last change.
bool WaveformDisplay::wantsAnimation() const
{
  const int64_t t = now();
  bool grains = false;
  for (int i = 0; i < kLanes; ++i)
  {
    const Lane& l = lane(i);
    if (l.live.recording)
      return true;
    if (l.play.playing && !l.play.frozen)
    {
      if (std::fabs(l.play.rate) >= 0.0001f)
        return true;
      // Starts at 1 because head 0's movement was already judged by play.rate above.
      for (std::size_t h = 1; h < static_cast<std::size_t>(l.heads.count); ++h)
        if (std::fabs(l.heads.speeds[h]) >= 0.0001f)
          return true;
    }
    grains = grains || l.grainCount > 0;
  }
  const int64_t latest = std::max({waveformChanged_, playWindowChanged_, liveRecordChanged_});
  // Grain changes extend the settling time only while some lane still has grains to show.
  return t - latest < kSettleNs || (grains && t - grainsChanged_ < kSettleNs);
}

// Draws two stacked translucent rectangles, the outer one fainter, for a visible toggle that is on
// and has look variant 1. A null toggle is accepted and draws nothing.
void WaveformDisplay::drawToggleGlow(visage::Canvas& canvas, const Toggle* toggle) const
{
  if (toggle == nullptr || !toggle->on || toggle->lookVariant != 1 || !toggle->isVisible())
    return;
  const visage::Bounds& b = toggle->bounds();
  const float minimum = 1.0f / canvas.dpiScale();
  canvas.setColour(visage::colour::withAlpha(toggle->onColour, 0x0A));
  canvas.roundedRectangle(b.x - 8.0f, b.y - 8.0f, b.width + 16.0f, b.height + 16.0f, std::max(10.0f, minimum));
  canvas.setColour(visage::colour::withAlpha(toggle->onColour, 0x14));
  canvas.roundedRectangle(b.x - 4.0f, b.y - 4.0f, b.width + 8.0f, b.height + 8.0f, std::max(8.0f, minimum));
}

void WaveformDisplay::drawOverlay(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  if (w <= 0.0f || h <= 0.0f)
    return;
  // The record head moves on before the lanes are painted, and a negative frame time is treated as
  // zero so it cannot run backwards.
  advanceRecordHead(std::max(canvas.deltaTime(), 0.0));
  for (int i = 0; i < kLanes; ++i)
    drawLaneOverlay(canvas, i, 0.0f, lane(i).top, w, lane(i).height);
  for (int i = 0; i < kLanes; ++i)
  {
    drawToggleGlow(canvas, lane(i).freezeToggle);
    drawToggleGlow(canvas, lane(i).enableToggle);
  }
  canvas.setColour(0x308A735E);
  canvas.roundedRectangleBorder(0, 0, w, h, 6.0f, 0.5f);
  // Each frame requests the next one here. Once wantsAnimation() turns false the chain ends, and
  // some other redraw of the overlay has to start it again.
  if (wantsAnimation())
    overlay_->redraw();
}

// Paints one lane's moving parts from back to front, so the edge lines and handles stay on top of
// the heads and grains. Empty lanes get nothing.
void WaveformDisplay::drawLaneOverlay(visage::Canvas& canvas, int index, float x, float y, float w, float h) const
{
  if (!hasAudio(index))
    return;
  const Lane& l = lane(index);
  const Interaction& in = interaction_;
  const bool edgeDragHere = in.edgeDrag != 0 && in.dragLane == index;
  // The dragged edge is not yet part of the view; mouseUp() commits it. Until then it is placed
  // within the old view, and the part to be cut off is darkened.
  const float ex = x + positionToX(index, in.edgeDragValue);
  if (edgeDragHere)
  {
    canvas.setColour(0x80000000);
    if (in.edgeDrag == 1)
      canvas.rectangle(x, y, ex - x, h);
    else
      canvas.rectangle(ex, y, x + w - ex, h);
  }

  drawSelectionRegion(canvas, index, x, y, w, h);

  if (l.live.recording)
  {
    // Progress is measured against the loop length in loop mode and against the record limit
    // otherwise. A write position of 48000 with a limit of 192000 puts the line a quarter of the
    // way across; a zero span pins it to the left edge.
    const uint64_t span = l.live.loopMode ? l.live.length : l.live.recordLimit;
    const float f =
      span == 0 ? 0.0f
                : std::clamp(static_cast<float>(static_cast<double>(l.live.writePosition) / static_cast<double>(span)),
                             0.0f, 1.0f);
    canvas.setColour(0xE0E05040);
    canvas.rectangle(f * w + x - 1.0f, y, 2.0f, h);
  }

  drawPlayHeads(canvas, index, x, y, w, h);
  drawGrainMarkers(canvas, index, x, y, w, h);

  canvas.setColour(0x60B65E45);
  canvas.rectangle(x, y, 1.0f, h);
  canvas.rectangle(x + w - 1.0f, y, 1.0f, h);

  auto handle = [&](float hx)
  {
    canvas.setColour(kColourAccent);
    canvas.rectangle(hx, y, 6.0f, h);
    canvas.setColour(0xC0D98265);
    canvas.rectangle(hx + 2.5f, y, 1.0f, h);
  };
  // Handles are 6 pixels wide and drawn from their left side, so the end handle is shifted back to
  // stay inside the edge.
  if (edgeDragHere)
    handle(in.edgeDrag == 1 ? ex : ex - 6.0f);
  else
  {
    if (in.edgeHover[static_cast<std::size_t>(index)][0])
      handle(x);
    if (in.edgeHover[static_cast<std::size_t>(index)][1])
      handle(x + w - 6.0f);
  }
}

// The region being dragged out, or else the stored selection while it is shown.
void WaveformDisplay::drawSelectionRegion(visage::Canvas& canvas, int index, float x, float y, float w, float h) const
{
  const Lane& l = lane(index);
  const Interaction& in = interaction_;
  bool region = false;
  float r0 = 0.0f, r1 = 0.0f;
  if (in.dragSelection && in.dragLane == index)
  {
    region = true;
    r0 = std::min(in.selectionAnchor, in.selectionCurrent);
    r1 = std::max(in.selectionAnchor, in.selectionCurrent);
  }
  else if (l.view.selectionShown)
  {
    region = true;
    r0 = l.play.start;
    r1 = l.play.end;
  }
  // Regions narrower than 0.01 are not drawn. mouseUp() uses the same limit to tell a click from a
  // selection, so a press with a little jitter does not flash a sliver.
  if (region && r1 - r0 >= 0.01f)
  {
    const float left = std::clamp(x + positionToX(index, r0), x, x + w);
    const float right = std::clamp(x + positionToX(index, r1), x, x + w);
    // After clamping, a region entirely outside the view has both sides on the same lane edge and
    // is dropped here.
    if (left < right)
    {
      canvas.setColour(0x24B65E45);
      canvas.rectangle(left, y, right - left, h);
      canvas.setColour(0xCCB65E45);
      canvas.rectangle(left, y, 1.5f, h);
      canvas.rectangle(right - 1.5f, y, 1.5f, h);
    }
  }
}

// The grain-size band around the play position, every head's line (numbered tags from two heads up) and the
// frozen marker.
void WaveformDisplay::drawPlayHeads(visage::Canvas& canvas, int index, float x, float y, float w, float h) const
{
  const Lane& l = lane(index);
  const float px = x + positionToX(index, l.displayedPosition);
  if (l.grainSizeFraction > 0.001f)
  {
    // A full grain size spans 15% of the lane: a fraction of 0.2 on a 600 pixel lane gives an 18
    // pixel band centred on the play position.
    const float bw = l.grainSizeFraction * 0.15f * w;
    const float left = px - bw / 2.0f;
    canvas.setColour(0x1A95490F);
    canvas.rectangle(left, y, bw, h);
    canvas.setColour(0x7395490F);
    canvas.rectangle(left, y, 0.5f, h);
    canvas.setColour(0x3895490F);
    canvas.rectangle(left + bw, y, 0.5f, h);
  }

  const int heads = l.heads.count;
  const visage::Font small = numberFont(canvas, 9.0f);
  for (int i = 0; i < heads; ++i)
  {
    const float hx = i == 0 ? px : x + positionToX(index, l.heads.displayed[static_cast<std::size_t>(i)]);
    // With several heads, all but the selected one are faded, and their tags are drawn without a
    // number. A single head is never faded and has no tag.
    const bool dimmed = heads >= 2 && i != l.heads.selected;
    // The accent colour marks the selected head of the current layer only. From the third head on,
    // the others share the last colour of the lane's table.
    const uint32_t base =
      index == currentLayer && i == l.heads.selected ? kColourAccent : kHeadColours[index][std::min(i, 2)];
    const uint32_t colour = visage::colour::withAlpha(base, dimmed ? 0x50 : 0xFF);
    canvas.setColour(colour);
    canvas.rectangle(hx - 0.75f, y, 1.5f, h);
    if (heads >= 2)
    {
      canvas.roundedRectangle(hx - 8.0f, y, 16.0f, 13.0f, 3.0f);
      if (!dimmed)
      {
        canvas.setColour(0xFFFFFFFF);
        canvas.text(std::to_string(i + 1), small, visage::Justification::Centre, hx - 8.0f, y, 16.0f, 13.0f);
      }
    }
  }

  if (l.play.frozen)
  {
    canvas.setColour(index == 0 ? 0xCCB65E45u : 0xCC527F65u);
    canvas.rectangle(px - 5.0f, y, 10.0f, 5.0f);
  }
}

void WaveformDisplay::drawGrainMarkers(visage::Canvas& canvas, int index, float x, float y, float w, float h) const
{
  const Lane& l = lane(index);
  for (int g = 0; g < l.grainCount; ++g)
  {
    const GrainMarker& m = l.grains[static_cast<std::size_t>(g)];
    const float gx = x + positionToX(index, m.position);
    // Written as a negated range test so that a NaN position is skipped too, since its comparisons
    // are false.
    if (!(gx >= x && gx <= x + w))
      continue;
    const float radius = std::max(m.size * 12.0f, 6.0f);
    // Pan sets the height: -1 is the top of the lane, 0 the middle and 1 the bottom.
    const float gy = y + (m.pan + 1.0f) / 2.0f * h;
    // Brightness rises and falls in a triangle over the grain's progress: 0.25 gives 0.5, 0.5
    // gives 1, and both ends are held at 0.1 so the marker never disappears entirely.
    const float brightness = std::clamp(1.0f - std::fabs(2.0f * m.progress - 1.0f), 0.1f, 1.0f);
    const uint32_t colour = kGrainColours[index][std::clamp(m.head, 0, 2)];
    canvas.setColour(visage::colour::withAlpha(colour, static_cast<uint32_t>(brightness * 255.0f)));
    canvas.circle(gx, gy, radius);
  }
}
}  // namespace TessaloomUI
