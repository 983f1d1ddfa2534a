// The modulation panel's geometry: one layout shared by the control placement, the drawing and row selection.
#include "ui/panels/ModulationPanel.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace TessaloomUI
{
namespace
{
struct Rect
{
  float x, y, w, h;
};

// Position and size are each cut to whole pixels, and a negative size becomes zero, so the callers
// may pass the result of a subtraction that went below zero. A null control is skipped.
void place(visage::Frame* f, Rect r)
{
  if (f == nullptr)
    return;
  f->setBounds(std::trunc(r.x), std::trunc(r.y), std::max(0.0f, std::trunc(r.w)), std::max(0.0f, std::trunc(r.h)));
}

// Hides a control by giving it no area; drawKnobValue reads that zero width as not shown.
void clear(visage::Frame* f)
{
  if (f != nullptr)
    f->setBounds(0, 0, 0, 0);
}
}  // namespace

ModulationPanelLayout ModulationPanel::computeLayout() const
{
  const float w = width(), h = height();
  ModulationPanelLayout l{};
  l.listWidth = std::floor((w - 12) * 0.68f);
  const ColumnNeeds& needs = columnNeeds();
  // Below the default size the shares can leave the columns too narrow for what they show; the list then takes
  // from the lane editor what that can spare beside its widest row of controls.
  const float needed = kFixedRowWidth + needs.total();
  // With w = 1000 the share is 671 px, enough for columns needing 397. If they need 420, the list
  // grows to 254 + 420 + 20 = 694; the ceiling is 1000 - 12 - 188 = 800. The outer max stops a
  // narrow panel from shrinking the list below its share.
  if (needed > l.listWidth - 20)
    l.listWidth = std::max(l.listWidth, std::floor(std::min(needed + 20, w - 12 - kLaneEditorMinWidth)));
  l.editorX = l.listWidth + 12;
  l.editorWidth = w - l.editorX;
  l.listTop = 82;
  // Takes 82 px above and 40 px below the rows, splits the rest by five and removes the gap: h =
  // 400 gives 278 / 5 - 6 = 49.6.
  l.rowHeight = std::clamp((h - 82 - 40) / 5 - 6, 36.0f, 64.0f);
  l.rowGap = 6;
  l.slotNumberX = 22;
  l.checkboxX = 44;
  l.iconX = 76;
  l.rowInnerRight = l.listWidth - 20;
  // What is still missing narrows the source icon, the pill and the gaps between the columns, down to the text
  // scale.
  const float fit =
    std::clamp((l.rowInnerRight - kFixedRowWidth + kShrinkableRowWidth - needs.total()) / kShrinkableRowWidth,
               std::min(textScale(), 1.0f), 1.0f);
  // fit is the part of the 166 shrinkable pixels left after the fixed 88 and the columns' needs.
  // With an inner edge at 780 and needs of 560 it is 132 / 166, so the icon is about 48 px, if the
  // text scale allows it. At a text scale of 1 or more both bounds are 1 and nothing narrows.
  l.iconWidth = 60 * fit;
  l.sourceX = l.iconX + l.iconWidth + 10 * fit;
  l.arrowWidth = 18 * fit;
  const float curveGap = 10 * fit, amountGap = 16 * fit;
  l.pillWidth = 52 * fit;
  const float span = l.rowInnerRight - l.sourceX;
  l.sourceWidth = span * 0.18f;
  l.destinationWidth = span * 0.24f;
  l.curveWidth = span * 0.17f;
  l.pillX = l.rowInnerRight - (l.pillWidth + 4);
  // The amount column has no share: it takes what remains before the pill. Holding l by reference
  // lets this run again once the widths change.
  const auto placeColumns = [&l, curveGap, amountGap]
  {
    l.destinationX = l.sourceX + l.sourceWidth + l.arrowWidth;
    l.curveX = l.destinationX + l.destinationWidth + curveGap;
    l.amountX = l.curveX + l.curveWidth + amountGap;
    l.amountWidth = l.pillX - 8 - l.amountX;
  };
  placeColumns();
  // Where the shares leave a column narrower than it needs, the other columns give it what it lacks, each in
  // proportion to its room beyond its own need.
  std::array<float*, 4> widths{&l.sourceWidth, &l.destinationWidth, &l.curveWidth, &l.amountWidth};
  float lack = 0, room = 0;
  for (std::size_t i = 0; i < widths.size(); ++i)
  {
    lack += std::max(needs.widths[i] - *widths[i], 0.0f);
    room += std::max(*widths[i] - needs.widths[i], 0.0f);
  }
  // Also keeps the divisions below from dividing by zero.
  if (lack > 0 && room > 0)
  {
    const float given = std::min(lack, room);
    // For widths 90, 120, 85, 100 and needs 100, 100, 80, 90, lack is 10 and room 35: the source
    // rises to 100 and the others fall to about 114.3, 83.6 and 97.1. When room is smaller than
    // lack, each short column gets the same fraction of what it misses.
    const float raisedShare = given / lack;
    for (std::size_t i = 0; i < widths.size(); ++i)
    {
      const float beyond = *widths[i] - needs.widths[i];
      *widths[i] -= beyond > 0 ? given * beyond / room : beyond * raisedShare;
    }
    // Moves the columns to their new widths. The total has not changed, so the amount width worked
    // out here agrees with the one just assigned.
    placeColumns();
  }
  l.editorContentX = l.editorX + 18;
  l.previewTop = 62;
  l.editorContentWidth = l.editorWidth - 36;
  l.previewHeight = std::clamp(h * 0.26f, 70.0f, 140.0f);
  l.controlsTop = l.previewHeight + 62 + 16;
  return l;
}

const ModulationPanel::ColumnNeeds& ModulationPanel::columnNeeds() const
{
  const float scale = textScale();
  const Row& r = rows_[0];
  // The cache is keyed on the text scale alone, so a change to the picker items at the same scale
  // would not be measured again.
  if (scale == columnNeedsScale_ && r.source != nullptr)
    return columnNeeds_;
  // Before the pickers exist the stored scale stays at -1, so the first call after they are built
  // measures again.
  columnNeedsScale_ = r.source != nullptr ? scale : -1.0f;
  ColumnNeeds& needs = columnNeeds_;
  const float source = r.source != nullptr ? r.source->widthForItems(scale) : 0.0f;
  const float curve = r.curve != nullptr ? r.curve->widthForItems(scale) : 0.0f;
  // The amount scale's ends sit 4 px inside the column and its 0 in the middle, each a few pixels clear of the next.
  const visage::Font numbers(scaledTextSize(std::min(scale, 1.0f), kAmountScaleTextSize),
                             visage::fonts::JetBrainsMono_Regular_ttf);
  const float ends = std::ceil(std::max(numbers.stringWidth("-100"), numbers.stringWidth("+100")));
  // Each half holds an end number with 4 px on both sides, and the zero sits between: ends of 20
  // px and a 5 px zero need 2 * 28 + 5 = 61.
  const float amount = 2 * (4 + ends + 4) + std::ceil(numbers.stringWidth("0"));
  // The destination column is measured by its heading alone, not by its items.
  needs.widths = {std::max(source, headingWidth("SOURCE")), headingWidth("DESTINATION"),
                  std::max(curve, headingWidth("CURVE")), std::max(amount, headingWidth("AMOUNT"))};
  return needs;
}

float ModulationPanel::headingWidth(const char* heading) const
{
  return std::ceil(visage::Font(scaledTextSize(textScale(), kHeadingTextSize), visage::fonts::JetBrainsMono_Regular_ttf)
                     .stringWidth(heading));
}

void ModulationPanel::layoutRows()
{
  const ModulationPanelLayout l = computeLayout();
  const float h = height();
  for (int lane = 0; lane < kModLaneCount; ++lane)
  {
    const Row& r = rows_[static_cast<std::size_t>(lane)];
    const float y = l.rowY(lane);
    const float yc = y + (l.rowHeight - 28) / 2;
    const int32_t source = laneSource(lane);
    // Placed even when the lane is off, since this picker is how the lane gets a source.
    place(r.source, {l.sourceX, yc, l.sourceWidth, 28});
    if (source != kSourceOff)
    {
      place(r.enable, {l.checkboxX, y + (l.rowHeight - 22) / 2, 26, 22});
      place(r.destination, {l.destinationX, yc, l.destinationWidth, 28});
      place(r.curve, {l.curveX, yc, l.curveWidth, 28});
      place(r.amount, {l.amountX, y + 4, l.amountWidth, l.rowHeight / 2 + 6});
    }
    else
      for (visage::Frame* f : std::initializer_list<visage::Frame*>{r.enable, r.destination, r.curve, r.amount})
        clear(f);

    // Every lane's editor controls are collapsed before the selected lane's are placed, so none
    // from the previous selection or source stay on screen.
    for (visage::Frame* f : std::initializer_list<visage::Frame*>{
           r.rate, r.shape, r.depth, r.retrig, r.lfoDisplay, r.attack, r.decay, r.sustain, r.release, r.envelopeDisplay,
           r.sync, r.hits, r.steps, r.rotate, r.euclidShape, r.length, r.glide})
      clear(f);
    for (Knob* k : r.stepKnobs)
      clear(k);
    if (lane != selectedLane_ || source == kSourceOff)
      continue;

    const float x0 = l.editorContentX, w = l.editorContentWidth, b = l.controlsTop, bottom = h - 40;
    float row = b;
    if (source == kSourceLFO)
    {
      place(r.lfoDisplay, {x0, l.previewTop, w, l.previewHeight});
      place(r.shape, {x0, b, std::min(w / 2, 150.0f), 28});
      row = b + 40;
      place(r.sync, {x0, row, 64, 22});
      place(r.retrig, {x0 + w - 80, row, 80, 22});
      row += 30;
    }
    else if (source == kSourceEnvelope)
    {
      place(r.envelopeDisplay, {x0, l.previewTop, w, l.previewHeight});
      row = b;
    }
    else
    {
      place(r.sync, {x0, b, 64, 22});
      row = b + 30;
    }
    const float free = bottom - row;
    const float room = std::max(free, 60.0f);
    // 31 px of each cell are kept beyond the knob itself. The 60 px floor on room gives a 34 px
    // knob and a 65 px cell, which the LFO case cuts back to 60.
    const float knob = std::clamp(room - 31, 34.0f, 64.0f);
    const float cell = knob + 31;
    if (source == kSourceLFO)
    {
      const float c = std::min(cell, room);
      place(r.rate, {x0, row + (room - c) / 2, w / 2, c});
      place(r.depth, {x0 + w / 2, row + (room - c) / 2, w / 2, c});
    }
    else if (source == kSourceEnvelope)
    {
      const float c = std::min(cell, bottom - b);
      const std::array<Knob*, 4> knobs{r.attack, r.decay, r.sustain, r.release};
      for (int k = 0; k < 4; ++k)
        place(knobs[static_cast<std::size_t>(k)],
              {x0 + static_cast<float>(k) * w / 4, b + (bottom - b - c) / 2, w / 4, c});
    }
    else if (source == kSourceEuclid)
    {
      // The knobs share the upper half and the shape picker is centred in the lower one. At h =
      // 600, free is 312, each half 156 and the knob cells 79.
      const float half = free / 2;
      const float c = std::min(std::min(knob, 48.0f) + 31, half);
      const std::array<Knob*, 4> knobs{r.rate, r.hits, r.steps, r.rotate};
      for (int k = 0; k < 4; ++k)
        place(knobs[static_cast<std::size_t>(k)], {x0 + static_cast<float>(k) * w / 4, row + (half - c) / 2, w / 4, c});
      place(r.euclidShape, {x0, row + half + (half - 28) / 2, std::min(w / 2, 140.0f), 28});
    }
    else if (source == kSourceStepSeq)
    {
      // Three equal bands: steps 0 to 3, steps 4 to 7, then rate, length and glide. At h = 600
      // each band is 104 px with 71 px cells, centred by o = 16.5.
      const float third = free / 3;
      const float c = std::min(std::min(knob, 40.0f) + 31, third);
      const float o = (third - c) / 2;
      for (int k = 0; k < 4; ++k)
      {
        const float kx = x0 + static_cast<float>(k) * w / 4;
        place(r.stepKnobs[static_cast<std::size_t>(k)], {kx, row + o, w / 4, c});
        place(r.stepKnobs[static_cast<std::size_t>(k + 4)], {kx, row + third + o, w / 4, c});
      }
      const std::array<Knob*, 3> knobs{r.rate, r.length, r.glide};
      for (int k = 0; k < 3; ++k)
        place(knobs[static_cast<std::size_t>(k)], {x0 + static_cast<float>(k) * w / 3, row + 2 * third + o, w / 3, c});
    }
  }
}

void ModulationPanel::mouseDown(const visage::MouseEvent& e)
{
  const ModulationPanelLayout l = computeLayout();
  if (e.x() > l.listWidth)
    return;
  for (int i = 0; i < kModLaneCount; ++i)
  {
    const float y = l.rowY(i);
    // The lower edge is excluded, and a click in the gap between two rows matches neither and
    // keeps the selection.
    if (e.y() >= y && e.y() < y + l.rowHeight)
    {
      // The selection has to change first: layoutRows places editor controls only for the selected
      // lane, and draw takes its title and preview from it.
      selectedLane_ = i;
      updateAllRows();
      layoutRows();
      redraw();
      return;
    }
  }
}
}  // namespace TessaloomUI
