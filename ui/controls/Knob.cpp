// The knob's value model, mappings, mouse gestures, learn menu and setters.
#include "ui/controls/Knob.h"

#include "platform/visage/PopupMenu.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Holds a knob's value and turns mouse gestures into changes of it. mouseDown() sorts a press into
// learn menu, tag click, drag start or reset, and mouseDrag() maps travel through the active
// mapping into setValue(), which snaps, clamps, formats and notifies. During a drag in sync mode
// the value callback is withheld and the division index is reported instead.
constexpr float kInactiveAlpha = 0.4f;
constexpr float kDefaultTolerance = 0.0001f;
constexpr int kLearnMenuId = 1;
}  // namespace

Knob::Knob() : Frame("Knob") {}

Knob::~Knob() = default;

void Knob::setValue(float v, bool notify)
{
  // A NaN from a broken caller would stick (every comparison fails) and poison the mappings; keep the old value.
  if (std::isnan(v))
    v = value_;
  // Snapping counts from minValue and must precede the clamp: with range 0..1 and step 0.6, 1
  // snaps to 1.2 and is cut back to 1.
  if (step > 0.0f)
    v = std::round((v - minValue) / step) * step + minValue;
  v = std::max(std::min(v, maxValue), minValue);
  value_ = v;
  // The text is refreshed before the callback, so a listener reading valueText sees the new one.
  if (formatter_)
    valueText = formatter_(v);
  if (notify && onValueChange_)
    onValueChange_(v);
  redraw();
}

bool Knob::usesLogMapping() const
{
  // Both ends must be positive for the logarithm; otherwise the knob is linear rather than NaN.
  return !bipolarSquare && logScale && minValue > 0.0f && maxValue > 0.0f && maxValue != minValue;
}

float Knob::normalizedValue() const
{
  if (maxValue == minValue)
    return 0.0f;
  if (bipolarSquare)
    return bipolarSquareToNormalized(value_);
  // Equal ratios take equal travel: in 20..20000, the value 200 sits at 1/3.
  if (usesLogMapping())
    return std::log(value_ / minValue) / std::log(maxValue / minValue);
  return (value_ - minValue) / (maxValue - minValue);
}

float Knob::bipolarSquareToNormalized(float v) const
{
  if (maxValue <= 0.0f)
    return 0.5f;
  const float s = v < 0.0f ? -1.0f : 1.0f;
  // The root gives small values more travel. With maxValue 24, the value 6 maps to 0.75, and
  // valueFromBipolarSquare(0.75) returns 6.
  return 0.5f + 0.5f * s * std::sqrt(std::fabs(v) / maxValue);
}

float Knob::valueFromBipolarSquare(float n) const
{
  const float x = 2.0f * (n - 0.5f);
  // Multiplying by the absolute value squares x but keeps its sign.
  return maxValue * x * std::fabs(x);
}

bool Knob::isAtDefault() const { return std::fabs(value_ - defaultValue) < kDefaultTolerance; }

void Knob::setFilmstrip(const std::vector<FilmstripFrame>& frames, int width, int height, float scale)
{
  filmstripImages_ = frames;
  filmstripWidth_ = width;
  filmstripHeight_ = height;
  filmstripScale_ = scale;
  hasFilmstrip_ = !frames.empty();
  redraw();
}

void Knob::setActive(bool active)
{
  if (active == active_)
    return;
  active_ = active;
  setAlphaTransparency(active ? 1.0f : kInactiveAlpha);
  redraw();
}

void Knob::resized()
{
  if (hasFilmstrip_ && width() > 4.0f && height() > 4.0f)
    redraw();
}

void Knob::report(SyncMode mode, int index, int kind) const
{
  if (onSyncModeChange_)
    onSyncModeChange_(mode, index, kind);
}

void Knob::showLearnMenu()
{
  visage::PopupMenu menu;
  menu.addOption(kLearnMenuId, "Learn MIDI");
  // The menu can outlive this knob (it is answered later, from the window's own event); it keeps copies of what
  // it needs instead of a pointer back here.
  menu.setOnSelection(
    [target = learnTarget, onLearn = onLearn_](int id)
    {
      if (id == kLearnMenuId && onLearn)
        onLearn(target);
    });
  menu.show(this);
}

void Knob::mouseDown(const visage::MouseEvent& e)
{
  if (!active_)
    return;
  // Without a learn target or callback, a context click goes on as an ordinary press.
  if (e.isContextClick() && !learnTarget.empty() && onLearn_)
  {
    showLearnMenu();
    return;
  }
  if (e.repeatClickCount < 2)
  {
    // Only y is tested, against the band the last draw stored; its height is 0 until then, so
    // nothing matches.
    const bool inTagBand = tagBandHeight_ > 0.0f && e.y() >= tagBandTop_ && e.y() <= tagBandTop_ + tagBandHeight_;
    if (onSyncModeChange_ && inTagBand)
    {
      if (syncMode_ == SyncMode::Sync)
        report(SyncMode::Free, syncIndex_, syncKind_);
      else
        report(SyncMode::Sync, nearestSyncIndex(), syncKind_);
      return;
    }
    if (onTagClick_ && inTagBand)
    {
      onTagClick_(e);
      return;
    }
    dragStartY_ = e.y();
    dragStartValue_ = value_;
    dragging_ = true;
    return;
  }
  // The reset press starts no drag, so moving on with the button down leaves the default in place.
  dragging_ = false;
  setValue(defaultValue, true);
  if (syncEnabled && syncMode_ == SyncMode::Sync && onSyncModeChange_)
  {
    syncIndex_ = syncIndexFromValue();
    report(SyncMode::Sync, syncIndex_, syncKind_);
  }
}

void Knob::mouseDrag(const visage::MouseEvent& e)
{
  if (!active_ || !dragging_)
    return;
  // Measured from the press and not from the previous event, so small moves add up instead of
  // being lost to step snapping. Upward travel is positive.
  const float delta = dragStartY_ - e.y();
  const float f = (e.modifiers & visage::kModifierShift) ? kFineDragFactor : 1.0f;
  float v = 0.0f;
  if (bipolarSquare)
  {
    const float n = std::clamp(bipolarSquareToNormalized(dragStartValue_) + f * delta / kDragTravel, 0.0f, 1.0f);
    v = valueFromBipolarSquare(n);
  }
  else if (usesLogMapping())
  {
    const float ratio = maxValue / minValue;
    const float start = std::log(dragStartValue_ / minValue) / std::log(ratio);
    const float n = std::clamp(start + f * delta / kDragTravel, 0.0f, 1.0f);
    // In 20..20000, dragging up 50 pixels from 200 moves 1/3 to about 0.583, which gives about
    // 1125.
    v = minValue * std::pow(ratio, n);
  }
  else
    v = dragStartValue_ + (maxValue - minValue) / kDragTravel * f * delta;

  const bool synced = syncEnabled && syncMode_ == SyncMode::Sync;
  setValue(v, !synced);
  if (synced && onSyncModeChange_)
  {
    const int i = syncIndexFromValue();
    // Reports only when the drag reaches another division, not on every mouse move.
    if (i != syncIndex_)
    {
      report(SyncMode::Sync, i, syncKind_);
      syncIndex_ = i;
      redraw();
    }
  }
}

void Knob::mouseUp(const visage::MouseEvent& e)
{
  const bool wasDragging = dragging_;
  // Cleared first, so isDragging() is already false inside onDragEnd_. A press and release without
  // movement also counts as a drag.
  dragging_ = false;
  if (wasDragging && onDragEnd_)
    onDragEnd_();
}
}  // namespace TessaloomUI
