// Waveform display: construction, the idle-tick setters, motion of positions and record heads, and layout.
#include "ui/controls/WaveformDisplay.h"

#include "ui/controls/LiveBadge.h"
#include "ui/controls/Toggle.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Feeds, animates and lays out the two lanes of a sample view. The setters store each lane's
// reported state, mostly skip reports that change nothing, and repaint the cached lane bodies, the
// overlay above them, or both. Between reports advanceRecordHead moves the record and play heads
// on by elapsed time, and a later report pulls a drawn head back once it has strayed too far. The
// display owns its child frames while the lanes keep plain pointers to them, so the constructor
// fills those before a setter or the layout uses them.
constexpr float kMinRate = 0.0001f;

// The steady clock does not jump when the system time is set. Its origin is arbitrary, so only
// differences between two readings mean anything.
int64_t steadyNanoseconds()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
    .count();
}

// Distance between two positions on the circle of the sample (0.98 and 0.02 lie 0.04 apart).
float wrapDistance(float a, float b)
{
  const float d = std::fabs(a - b);
  return std::min(d, 1.0f - d);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

WaveformDisplay::OverlayFrame::OverlayFrame(WaveformDisplay& display)
  : visage::Frame("waveform overlay"), display_(display)
{
  setIgnoresMouseEvents(true);
}

// Repainting this frame alone updates the moving parts and leaves the cached lane bodies as they
// are.
void WaveformDisplay::OverlayFrame::draw(visage::Canvas& canvas) { display_.drawOverlay(canvas); }

WaveformDisplay::WaveformDisplay() : visage::Frame("waveform display"), clock_(steadyNanoseconds)
{
  // now() calls clock_, which therefore has to be set in the initialiser list: calling an empty
  // std::function throws.
  waveformChanged_ = playWindowChanged_ = grainsChanged_ = liveRecordChanged_ = now();

  // Every child is owned by the display and goes with it.
  auto overlay = std::make_unique<OverlayFrame>(*this);
  // Taken before the move, which leaves the unique_ptr null; the same order is used for every
  // child below.
  overlay_ = overlay.get();
  addChild(std::move(overlay));
  setCached(true);
  redraw();

  for (int i = 0; i < kLanes; ++i)
  {
    Lane& l = laneRef(i);
    auto freeze = std::make_unique<Toggle>();
    freeze->setLabel("Freeze");
    freeze->lookVariant = 1;
    freeze->onColour = 0xFF5A9A6A;
    l.freezeToggle = freeze.get();
    addChild(std::move(freeze));

    auto enable = std::make_unique<Toggle>();
    enable->iconKind = 2;
    enable->lookVariant = 1;
    enable->on = true;
    enable->onColour = i == 0 ? 0xFFD98265 : 0xFF6FA980;
    l.enableToggle = enable.get();
    addChild(std::move(enable));
  }
  for (int i = 0; i < kLanes; ++i)
  {
    Lane& l = laneRef(i);
    auto a = std::make_unique<LiveBadge>();
    auto b = std::make_unique<LiveBadge>();
    // The callback member is read at click time, so one set after construction still takes effect.
    // The lane number is captured by value because the loop variable is gone by then.
    a->setOnClick(
      [this, i]
      {
        if (onLoopLengthBadgeClick_)
          onLoopLengthBadgeClick_(i);
      });
    b->setOnClick(
      [this, i]
      {
        if (onFeedbackBadgeClick_)
          onFeedbackBadgeClick_(i);
      });
    l.badgeA = a.get();
    l.badgeB = b.get();
    // Added with false to match badgesShown, which starts false; setLiveRecordState switches the
    // two together.
    addChild(std::move(a), false);
    addChild(std::move(b), false);
  }
}

WaveformDisplay::~WaveformDisplay() = default;

void WaveformDisplay::setClock(Clock clock)
{
  clock_ = std::move(clock);
  // Stamps taken from the old clock cannot be compared with readings of a new one that may count
  // from another origin.
  waveformChanged_ = playWindowChanged_ = grainsChanged_ = liveRecordChanged_ = now();
  lastPeakBuild_ = 0;
}

bool WaveformDisplay::hasAudio(int index) const
{
  if (!validLane(index))
    return false;
  const WaveformLaneCache& c = lane(index).cache;
  // A lane counts as filled as soon as it holds an overview with samples, even before its peak
  // columns are built.
  return c.peakColumnCount != 0 || (c.overview != nullptr && c.sampleCount != 0);
}

bool WaveformDisplay::hasCustomWindow(int index) const
{
  const ViewWindow& v = lane(index).view;
  // The 0.001 tolerance lets a window such as 0.0005..1 pass as the whole sample.
  return v.start > 0.001f || v.end < 0.999f;
}

void WaveformDisplay::setOnFreezeToggle(std::function<void(int, int, bool)> f)
{
  onFreezeToggle_ = std::move(f);
  for (int i = 0; i < kLanes; ++i)
    laneRef(i).freezeToggle->setOnToggle(
      [this, i](bool on)
      {
        if (onFreezeToggle_)
          onFreezeToggle_(i, 0, on);
      });
}

void WaveformDisplay::setOnEnableToggle(std::function<void(int, bool)> f)
{
  onEnableToggle_ = std::move(f);
  for (int i = 0; i < kLanes; ++i)
    laneRef(i).enableToggle->setOnToggle(
      [this, i](bool on)
      {
        if (onEnableToggle_)
          onEnableToggle_(i, on);
      });
}

// Sends the view as it stands, so a caller must change it first, as setLayerWaveform does when it
// clears a lane.
void WaveformDisplay::notifyWindow(int index)
{
  const ViewWindow& v = lane(index).view;
  if (onWindowDisplay_)
    onWindowDisplay_(index, v.start, v.end, v.selectionShown);
}

// Head 0 is the lane's main position and goes out without a head number; the others carry their
// index.
void WaveformDisplay::notifyPositionDrag(int index, int head, float position)
{
  if (head == 0)
  {
    if (onPositionDrag_)
      onPositionDrag_(index, position);
  }
  else if (onHeadDrag_)
    onHeadDrag_(index, head, position);
}

void WaveformDisplay::setLayerWaveform(int index, std::shared_ptr<const WaveformOverview> overview, uint64_t count)
{
  if (!validLane(index))
    return;
  Lane& l = laneRef(index);
  WaveformLaneCache& c = l.cache;
  if (overview != nullptr && count > 0)
  {
    c.overview = std::move(overview);
    // The parameter is empty after the move, so the capacity is read through the cache. The limit
    // keeps the lane from counting more frames than the overview covers.
    c.sampleCount = std::min(count, c.overview->Capacity());
    c.dirty = true;
    waveformChanged_ = now();
    redraw();
    return;
  }
  // A lane that is already empty stops here, so repeated empty reports neither reset the view nor
  // notify nor repaint.
  if (c.sampleCount == 0 && c.peakColumnCount == 0)
    return;
  c.overview.reset();
  c.sampleCount = 0;
  c.peakColumnCount = 0;
  c.dirty = false;
  l.view = {};
  notifyWindow(index);
  redraw();
}

void WaveformDisplay::setLiveRecordState(int index, uint64_t length, uint64_t writePosition, uint64_t recordLimit,
                                         float sampleRate, bool recording, bool loopMode)
{
  if (!validLane(index))
    return;
  // Raised before the comparison below, so a repeated 0 matches the held 1 and counts as
  // unchanged.
  recordLimit = std::max<uint64_t>(recordLimit, 1);
  // Written so that a not-a-number rate also becomes 1.
  sampleRate = sampleRate >= 1.0f ? sampleRate : 1.0f;
  LiveRecord& live = laneRef(index).live;
  if (live.length == length && live.writePosition == writePosition && live.recordLimit == recordLimit &&
      live.recording == recording && live.loopMode == loopMode && std::fabs(live.sampleRate - sampleRate) <= 0.5f)
    return;
  live.length = length;
  live.writePosition = writePosition;
  live.recordLimit = recordLimit;
  live.sampleRate = sampleRate;
  live.recording = recording;
  live.loopMode = loopMode;
  liveRecordChanged_ = now();

  // Badges show only while a lane both loops and records. The layout gives room to visible badges
  // only, so it has to run again whenever a lane's badges appear or vanish.
  bool relayout = false;
  for (int i = 0; i < kLanes; ++i)
  {
    Lane& l = laneRef(i);
    const bool shown = l.live.loopMode && l.live.recording;
    relayout = relayout || shown != l.live.badgesShown;
    l.live.badgesShown = shown;
    l.badgeA->setVisible(shown);
    l.badgeB->setVisible(shown);
    l.badgeA->redraw();
    l.badgeB->redraw();
  }
  if (relayout)
    resized();
  redraw();
}

void WaveformDisplay::setLayerRegion(int index, float playhead, float start, float end, float rate, bool loop,
                                     bool frozen, bool playing)
{
  if (!validLane(index))
    return;
  Lane& l = laneRef(index);
  PlayWindow& p = l.play;
  playhead = clamp01(playhead);
  start = clamp01(start);
  end = clamp01(end);
  // An empty or reversed window does not loop; wrapPosition then wraps over the whole sample.
  const bool loopActive = loop && end > start;
  const bool windowMoved = std::fabs(start - p.start) > 0.0005f || std::fabs(end - p.end) > 0.0005f;
  const bool changed = loopActive != p.loopActive || frozen != p.frozen || playing != p.playing || windowMoved ||
                       std::fabs(rate - p.rate) > 0.001f;
  const bool moving = playing && !frozen && std::fabs(rate) >= kMinRate;
  // A moving head may drift a little from the reports (the drawing extrapolates); a still one only moves when
  // the report does.
  const bool resync = !l.displayedPositionValid || (moving ? wrapDistance(l.displayedPosition, playhead) > 0.0001f
                                                           : playhead != p.playhead || l.displayedPosition != playhead);
  if (!changed && !resync)
    return;

  // Replaced only after the comparisons above, which need the previous values. The order follows
  // PlayWindow's fields, and the loop flag stored is the one already checked against the window.
  p = {playhead, start, end, rate, loopActive, frozen, playing};
  if (windowMoved && hasCustomWindow(index))
    l.cache.dirty = true;
  // Writing the field does not run the toggle's callback, so a reported state is not sent back
  // through onFreezeToggle_.
  if (l.freezeToggle->on != frozen)
  {
    l.freezeToggle->on = frozen;
    l.freezeToggle->redraw();
  }
  if (!l.displayedPositionValid)
  {
    l.displayedPosition = playhead;
    l.displayedPositionValid = true;
  }
  else if (resync)
    l.displayedPosition = playhead;
  playWindowChanged_ = now();
  // Heads and flags live in the overlay; the cached bodies are repainted only when the play window
  // itself moved.
  overlay_->redraw();
  if (windowMoved)
    redraw();
}

void WaveformDisplay::setLayerHeads(int index, const float* positions, int count, const float* speeds)
{
  if (!validLane(index))
    return;
  Heads& h = laneRef(index).heads;
  bool changed = false;
  auto update = [&changed](auto& held, auto value)
  {
    changed = changed || held != value;
    held = value;
  };
  update(h.count, std::clamp(count, 1, kMaxHeads));
  // With head 2 selected, a drop from three heads to two moves the selection to head 0.
  if (h.selected >= h.count)
    h.selected = 0;
  // Reads kMaxHeads entries whatever the count says, so a non-null array must hold three values.
  for (int i = 0; i < kMaxHeads; ++i)
  {
    update(h.reported[static_cast<std::size_t>(i)], positions != nullptr ? positions[i] : 0.0f);
    update(h.speeds[static_cast<std::size_t>(i)], speeds != nullptr ? speeds[i] : 0.0f);
  }
  // Small differences are left to the extrapolation; only a jump snaps the drawn head.
  for (std::size_t i = 1; i < kMaxHeads; ++i)
    if (!h.valid[i] || wrapDistance(h.reported[i], h.displayed[i]) > 0.25f)
    {
      // Drawn at 0.95 and reported at 0.05, a head is only 0.1 away around the circle and is left
      // alone; 0.2 against 0.6 is 0.4 away and snaps.
      h.displayed[i] = h.reported[i];
      h.valid[i] = true;
      changed = true;
    }
  if (changed)
    overlay_->redraw();
}

bool WaveformDisplay::setGrainMarkers(int index, const GrainMarker* markers, int count)
{
  if (!validLane(index))
    return false;
  Lane& l = laneRef(index);
  // A null pointer forces the count to 0, which turns the comparison and the copy below into empty
  // ranges.
  count = std::clamp(count, 0, markers != nullptr ? kMaxGrains : 0);
  if (count == l.grainCount && std::equal(markers, markers + count, l.grains.begin()))
    return false;
  std::copy(markers, markers + count, l.grains.begin());
  l.grainCount = count;
  grainsChanged_ = now();
  overlay_->redraw();
  return true;
}

void WaveformDisplay::setSelection(int index, float start, float end, bool shown)
{
  if (!validLane(index))
    return;
  // At most 1 first, so that not-a-number becomes 1; then at least 0.
  auto limit = [](float v) { return std::max(v <= 1.0f ? v : 1.0f, 0.0f); };
  const float s = limit(start), e = limit(end);
  Lane& l = laneRef(index);
  // A reversed pair has a negative width and resets the view too, as does a not-a-number start,
  // which became 1.
  l.view = e - s >= 0.01f ? ViewWindow{s, e, shown} : ViewWindow{};
  l.cache.dirty = true;
  redraw();
}

void WaveformDisplay::setGrainSizeFraction(int index, float fraction)
{
  // Compared after clamping, so 1.5 following 1.0 is no change.
  if (!validLane(index) || laneRef(index).grainSizeFraction == clamp01(fraction))
    return;
  laneRef(index).grainSizeFraction = clamp01(fraction);
  overlay_->redraw();
}

void WaveformDisplay::setBadgeTexts(int index, std::string textA, std::string textB)
{
  if (!validLane(index))
    return;
  Lane& l = laneRef(index);
  if (l.badgeA->text != textA)
  {
    l.badgeA->text = std::move(textA);
    l.badgeA->redraw();
  }
  if (l.badgeB->text != textB)
  {
    l.badgeB->text = std::move(textB);
    l.badgeB->redraw();
  }
}

Toggle* WaveformDisplay::setLinkToggle(std::unique_ptr<Toggle> toggle)
{
  if (linkToggle_ != nullptr)
    removeChild(linkToggle_);  // owned: destroyed here
  // Read before ownership passes to the child list. A null toggle clears the member, so it does
  // not keep pointing at the one just destroyed.
  linkToggle_ = toggle.get();
  if (toggle)
    addChild(std::move(toggle));
  resized();
  return linkToggle_;
}

float WaveformDisplay::laneLengthSeconds(int index) const
{
  const Lane& l = lane(index);
  // The live recording's length wins over the stored sample count. A result of 0 means the length
  // is unknown, and callers then hold the heads still.
  const uint64_t frames = l.live.length != 0 ? l.live.length : l.cache.sampleCount;
  if (frames == 0)
    return 0.0f;
  return static_cast<float>(static_cast<double>(frames) / std::max(static_cast<double>(l.live.sampleRate), 1.0));
}

float WaveformDisplay::wrapPosition(int index, float position) const
{
  const PlayWindow& p = lane(index).play;
  if (!std::isfinite(position))
    return p.playhead;
  // Whole turns at once: the same result as stepping by one span, without a loop as long as the jump.
  if (!p.loopActive)
  {
    // -0.3 gains one turn and becomes 0.7; below, 2.25 loses ceil(1.25) = 2 turns and becomes
    // 0.25. Exactly 1 stays 1.
    if (position < 0.0f)
      position += std::ceil(-position);
    if (position > 1.0f)
      position -= std::ceil(position - 1.0f);
    return clamp01(position);
  }
  const float span = std::max(p.end - p.start, 0.0001f);
  // In a loop of 0.2..0.6, position 1.1 is 0.5 past the end, which is 1.25 spans, so two spans
  // come off and it lands on 0.3.
  if (position < p.start)
    position += span * std::ceil((p.start - position) / span);
  if (position > p.end)
    position -= span * std::ceil((position - p.end) / span);
  // Catches rounding errors; the bounds are in order because loopActive requires end > start.
  return std::clamp(position, p.start, p.end);
}

float WaveformDisplay::extrapolatedPosition(int index, double dt) const
{
  const Lane& l = lane(index);
  const PlayWindow& p = l.play;
  const float base = l.displayedPositionValid ? l.displayedPosition : p.playhead;
  if (!p.playing || p.frozen || std::fabs(p.rate) < kMinRate)
    return p.playhead;
  const float seconds = laneLengthSeconds(index);
  if (!(seconds > 0.0f))
    return base;
  // Rate over length is the fraction of the sample covered per second: rate 1 on a 2 s sample
  // moves 0.05 in 0.1 s.
  return wrapPosition(index, base + static_cast<float>(static_cast<double>(p.rate / seconds) * dt));
}

void WaveformDisplay::advanceRecordHead(double dt)
{
  dt = std::max(dt, 0.0);
  for (int i = 0; i < kLanes; ++i)
  {
    LiveRecord& live = laneRef(i).live;
    if (!live.recording)
      continue;
    const auto n = static_cast<uint64_t>(std::llround(static_cast<double>(live.sampleRate) * dt));
    if (n == 0)
      continue;
    // A first pass grows the length along with the write position up to the limit. Once a loop has
    // a length, the position wraps within it instead; testing for 0 also keeps the modulo from
    // dividing by zero.
    if (!live.loopMode || live.length == 0)
    {
      live.writePosition = std::min(live.writePosition + n, live.recordLimit);
      live.length = std::max(live.length, live.writePosition);
    }
    else
      live.writePosition = (live.writePosition + n) % live.length;
  }
  // Runs after the record heads, so that laneLengthSeconds sees the lengths they have just grown.
  for (int i = 0; i < kLanes; ++i)
  {
    Lane& l = laneRef(i);
    const float position = extrapolatedPosition(i, dt);
    l.displayedPosition = position;
    if (!l.displayedPositionValid)
    {
      l.displayedPositionValid = true;
      continue;
    }
    const PlayWindow& p = l.play;
    const bool moving = p.playing && !p.frozen;
    const float seconds = laneLengthSeconds(i);
    for (std::size_t h = 1; h < static_cast<std::size_t>(l.heads.count); ++h)
    {
      float base = l.heads.valid[h] ? l.heads.displayed[h] : l.heads.reported[h];
      const float speed = l.heads.speeds[h];
      // Each extra head advances at its own speed. While the lane plays, one that is too slow or
      // has no known length holds its place; when the lane is stopped or frozen, it returns to its
      // reported position.
      if (moving && std::fabs(speed) >= kMinRate && seconds > 0.0f)
        base = wrapPosition(i, base + static_cast<float>(static_cast<double>(speed / seconds) * dt));
      else if (!moving)
        base = l.heads.reported[h];
      l.heads.displayed[h] = base;
      l.heads.valid[h] = true;
    }
  }
}

void WaveformDisplay::resized()
{
  const float w = width(), h = height();
  // A width of 300 halves the gaps and buttons; above 600 they stop growing.
  const float s = std::min(w / 600.0f, 1.0f);
  auto trunc = [](float v) { return static_cast<float>(static_cast<int>(v)); };
  Lane& l0 = laneRef(0);
  Lane& l1 = laneRef(1);
  l0.top = 0.0f;
  // With a height of 204 at full scale, each lane is 100 high and the second starts at 104.
  l0.height = l1.height = (h - 4.0f * s) / 2.0f;
  l1.top = 4.0f * s + l0.height;

  for (int i = 0; i < kLanes; ++i)
  {
    Lane& l = laneRef(i);
    const float y = trunc(l.top + 6.0f * s);
    // Moves leftwards from the right edge: at width 600 the enable toggle spans 572..594 and the
    // freeze toggle 516..568.
    float cursor = w - 6.0f * s;
    // The lane's buttons grow no further than the display's own scale, and their text with them.
    auto place = [&](visage::Frame* f, float width)
    {
      f->setBounds(trunc(cursor - width * s), y, trunc(width * s), trunc(22.0f * s));
      f->setTextScale(s);
      cursor -= width * s + 4.0f * s;
    };
    place(l.enableToggle, 22.0f);
    place(l.freezeToggle, 52.0f);
    // A hidden badge takes no room, so whatever is placed after it closes up to the right.
    if (l.badgeA->isVisible())
      place(l.badgeA, 56.0f);
    if (l.badgeB->isVisible())
      place(l.badgeB, 48.0f);
    if (i == 1 && linkToggle_ != nullptr)
      place(linkToggle_, 22.0f);
  }
  // Covers the whole display, so the overlay draws in the same coordinates as the lanes.
  overlay_->setBounds(0, 0, trunc(w), trunc(h));
}
}  // namespace TessaloomUI
