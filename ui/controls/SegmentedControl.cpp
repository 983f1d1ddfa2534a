// The segmented control's click handling and its five looks.
#include "ui/controls/SegmentedControl.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TessaloomUI
{
namespace
{
// Splits the control's width into equal segments, turns a press into a choice and paints the row.
// A press goes from mouseDown to segmentAt, which maps x to an index; the index is stored in
// selectedIndex, reported, and shown by the next draw. draw hands over to drawBevelled when
// bevelLook is set, paints the pill track in a branch of its own and uses one loop for the
// remaining styles.
constexpr float kTitleHeight = 14.0f;
constexpr uint32_t kSoftFace = 0xFFDDD4C4;
}  // namespace

SegmentedControl::SegmentedControl() : Frame("SegmentedControl") {}

SegmentedControl::~SegmentedControl() = default;

// Needs at least one segment, because with none the clamp's upper bound would be -1; mouseDown
// checks this before calling. At width 300 with three segments, x = 250 gives 2.5 and so index 2,
// while x = 300 gives 3, which the clamp brings back to 2.
int SegmentedControl::segmentAt(float x) const
{
  const int n = static_cast<int>(segments.size());
  const float t = x / (width() / static_cast<float>(n));
  // Outside the int range (or NaN) counts as the most negative int, so the clamp picks the first segment.
  int i = std::numeric_limits<int>::min();
  if (t > static_cast<float>(std::numeric_limits<int>::min()) &&
      t < static_cast<float>(std::numeric_limits<int>::max()))
    i = static_cast<int>(t);
  return std::clamp(i, 0, n - 1);
}

void SegmentedControl::mouseDown(const visage::MouseEvent& e)
{
  if (segments.empty())
    return;
  // Stored before the callback runs, so a listener that reads selectedIndex sees the new choice.
  // Pressing the chosen segment again reports it again.
  selectedIndex = segmentAt(e.x());
  if (onChange_)
    onChange_(selectedIndex);
  redraw();
}

void SegmentedControl::draw(visage::Canvas& canvas)
{
  if (segments.empty())
    return;
  if (bevelLook)
  {
    drawBevelled(canvas);
    return;
  }
  const float w = width();
  const int n = static_cast<int>(segments.size());
  float top = 0.0f, ah = height();
  if (!title.empty())
  {
    canvas.setColour(kColourInk);
    canvas.text(title, fittedLabelFont(canvas, 9, title, w), visage::Justification::Centre, 0, 0, w, kTitleHeight);
    top = kTitleHeight;
    ah = height() - kTitleHeight;
  }
  const bool tabs = style == kTabs || style == kDarkTabs;
  // Tab text follows the height left below the title: 30 px without a title gives 12.6, while 26
  // px under a title gives 9.36, raised to 11.
  const float fontSize = tabs ? std::clamp((title.empty() ? 0.42f : 0.36f) * ah, 11.0f, 14.0f) : 9.0f;
  if (underline)
  {
    canvas.setColour(0x55605C56);
    canvas.rectangle(0, top + ah - 1.5f, w, 1.5f);
  }
  const float s = w / static_cast<float>(n);

  if (style == kPillTrack)
  {
    canvas.setColour(kSoftFace);
    canvas.roundedRectangle(0, top, w, ah, 5);
    canvas.setColour(0x08000000);
    canvas.roundedRectangle(-1, top + 1, w + 2, ah + 1, 6);
    canvas.setColour(0x0A000000);
    for (int i = 1; i < n; ++i)
      canvas.rectangle(static_cast<float>(i) * s, top + 4, 0.5f, ah - 8);
    canvas.setColour(kColourAccent);
    // Painted before the labels, which is why the text has a second loop. The position comes
    // straight from selectedIndex, so the owner must keep it within the row.
    canvas.roundedRectangle(static_cast<float>(selectedIndex) * s + 2, top + 2, s - 4, ah - 4, 4);
    for (int i = 0; i < n; ++i)
    {
      canvas.setColour(i == selectedIndex ? 0xFFFFFFFFu : kColourInk);
      canvas.text(segments[i], fittedNumberFont(canvas, fontSize, segments[i], s), visage::Justification::Centre,
                  static_cast<float>(i) * s, top, s, ah);
    }
    return;
  }

  for (int i = 0; i < n; ++i)
  {
    const float x = static_cast<float>(i) * s;
    const bool chosen = i == selectedIndex;
    uint32_t c = kColourAccent;
    if (tabs && i < static_cast<int>(segmentColours.size()))
      c = segmentColours[i];
    // Runs after the segmentColours lookup and replaces its result, so those colours show in kTabs
    // only.
    if (style == kDarkTabs)
      c = kColourText;

    if (style == kSeparatePills)
    {
      canvas.setColour(kSoftFace);
      canvas.roundedRectangle(x, top, s, ah, 6);
      if (chosen)
      {
        canvas.setColour(kColourAccent);
        canvas.roundedRectangleBorder(x, top, s, ah, 6, 1.5f);
      }
      else
      {
        canvas.setColour(0x08000000);
        canvas.roundedRectangle(x - 1, top + 1, s + 2, ah + 1, 7);
      }
      canvas.setColour(chosen ? kColourAccent : kColourInk);
      canvas.text(segments[i], fittedNumberFont(canvas, fontSize, segments[i], s), visage::Justification::Centre, x,
                  top, s, ah);
      continue;
    }

    if (chosen)
    {
      const float m = std::clamp(s * 0.18f, 8.0f, 18.0f);
      // A segment 100 px wide gets a 64 px mark (margins of 18); one of 20 px would be left with
      // 4, so the minimum of 16 applies.
      const float bw = std::max(s - 2 * m, 16.0f);
      canvas.setColour(c);
      canvas.roundedRectangle(x + (s - bw) / 2, top + ah - 4, bw, 4, 2);
    }
    const float p = std::clamp(s * 0.06f, 4.0f, 10.0f);
    canvas.setColour(chosen ? c : style == kDarkTabs ? kColourMuted : textColour);
    canvas.text(segments[i], fittedNumberFont(canvas, fontSize, segments[i], s - 2 * p), visage::Justification::Centre,
                x + p, top, s - 2 * p, ah - 2);
  }
}

void SegmentedControl::drawBevelled(visage::Canvas& canvas)
{
  const float h = height();
  const int n = static_cast<int>(segments.size());
  const float s = width() / static_cast<float>(n);
  for (int i = 0; i < n; ++i)
  {
    const bool chosen = i == selectedIndex;
    const float x = static_cast<float>(i) * s;
    // The box is one pixel narrower than its segment, which leaves a gap between neighbours.
    drawBevelBox(canvas, x, 0, s - 1, h, chosen ? accent : 0xFFDBD0BAu, false);
    canvas.setColour(chosen ? 0xFFFFF9EDu : kColourText);
    canvas.text(segments[i], fittedLabelFont(canvas, 9, segments[i], s), visage::Justification::Centre, x, 0, s, h - 1);
  }
}
}  // namespace TessaloomUI
