// The arc ring target popup: choices, layout and drawing.
#include "ui/panels/ArcSettingsPopup.h"

#include "ui/controls/ControlLook.h"

#include <string>
#include <vector>

namespace TessaloomUI
{
namespace
{
// Lets the user choose a target for each of four arc rings, once for normal use and once for hold,
// with eight dropdowns in two groups. kArcRingTargets ties it together: the dropdown captions
// follow its order, so a chosen index leads back to a parameter id, which goes out through
// onRingTarget. resized places the dropdowns and stores the text positions that draw uses, so the
// layout must be set before drawing.
constexpr float kCaptionHeight = 29.0f;
constexpr float kDropdownRowHeight = 26.0f;
constexpr float kRowGap = 6.0f;
constexpr float kMargin = 10.0f;
constexpr float kLabelWidth = 64.0f;
}  // namespace

// Returns the position of the first entry with this id, or -1 when none matches, so the result
// must be checked before it is used as an index.
int arcRingTargetIndex(const std::string& paramId)
{
  for (std::size_t i = 0; i < kArcRingTargets.size(); ++i)
    if (paramId == kArcRingTargets[i].paramId)
      return static_cast<int>(i);
  return -1;
}

ArcSettingsPopup::ArcSettingsPopup()
{
  std::vector<std::string> labels;
  for (const ArcRingTarget& t : kArcRingTargets)
    labels.emplace_back(t.label);
  for (int g = 0; g < 2; ++g)
  {
    std::array<Dropdown, 4>& group = g == 0 ? normal_ : hold_;
    for (int k = 0; k < 4; ++k)
    {
      Dropdown& d = group[static_cast<std::size_t>(k)];
      d.setItems(labels);
      d.selectedIndex = 0;
      // k and g are copied into each callback, so every dropdown reports its own ring, 0 to 3, and
      // whether it is in the hold group.
      d.setOnChange([this, k, g](int index) { onTargetChosen(k, g == 1, index); });
      addChild(&d);
    }
  }
}

// The dropdowns are members added by address, so they are detached before they are destroyed.
ArcSettingsPopup::~ArcSettingsPopup() { removeAllChildren(); }

void ArcSettingsPopup::open()
{
  if (!pinned)
    setOnTop(true);
  setVisible(true);
  open_ = true;
  redraw();
}

void ArcSettingsPopup::close()
{
  open_ = false;
  setVisible(false);
  if (!pinned)
  {
    // An unpinned popup also gives up its bounds. open does not restore them, so the owner has to
    // set bounds again when reopening it.
    setOnTop(false);
    setBounds(0, 0, 0, 0);
  }
}

void ArcSettingsPopup::onTargetChosen(int slot, bool hold, int index)
{
  // An index outside the table or an unset callback ends here, before the table is read.
  if (index < 0 || index >= static_cast<int>(kArcRingTargets.size()) || !onRingTarget)
    return;
  onRingTarget(slot, kArcRingTargets[static_cast<std::size_t>(index)].paramId, hold);
}

float ArcSettingsPopup::placeGroup(std::array<Dropdown, 4>& dropdowns, float top, float& headerY,
                                   std::array<float, 4>& labelY)
{
  headerY = top;
  // The double cast drops the fraction to give whole units: a popup 240 wide leaves 156 for the
  // dropdowns.
  const float w = static_cast<float>(static_cast<int>(width() - kLabelWidth - 2 * kMargin));
  for (int k = 0; k < 4; ++k)
  {
    // Rows are 32 apart: with top at 10 they start at 39, 71, 103 and 135. Labels sit 6 lower, so
    // the value returned is 141.
    const float rowY = top + kCaptionHeight + static_cast<float>(k) * (kDropdownRowHeight + kRowGap);
    labelY[static_cast<std::size_t>(k)] = rowY + 6;
    dropdowns[static_cast<std::size_t>(k)].setBounds(kLabelWidth + kMargin, static_cast<float>(static_cast<int>(rowY)),
                                                     w, kDropdownRowHeight);
  }
  return labelY[3];
}

void ArcSettingsPopup::resized()
{
  const float lastNormalLabel = placeGroup(normal_, kMargin, normalHeaderY_, normalLabelY_);
  // The hold group is placed from the last normal label: 141 + 26 + 10 + 5 puts its header at 182.
  placeGroup(hold_, lastNormalLabel + kDropdownRowHeight + kMargin + 5, holdHeaderY_, holdLabelY_);
}

void ArcSettingsPopup::draw(visage::Canvas& canvas)
{
  if (!open_)
    return;
  const float w = width(), h = height();
  // Only a floating popup gets the two offset shadow shapes; a pinned one is drawn flat.
  if (!pinned)
  {
    canvas.setColour(0x50000000);
    canvas.roundedRectangle(3, 3, w, h, 6);
    canvas.setColour(0x30000000);
    canvas.roundedRectangle(1.5f, 1.5f, w + 1, h + 1, 6);
  }
  canvas.setColour(kColourPanelFace);
  canvas.roundedRectangle(0, 0, w, h, 6);
  canvas.setColour(0x408A735E);
  canvas.roundedRectangleBorder(0, 0, w, h, 6, 0.5f);
  const visage::Font font = numberFont(canvas, 9);
  for (const auto& [y, caption] : {std::pair{normalHeaderY_, "NORMAL"}, std::pair{holdHeaderY_, "HOLD"}})
  {
    canvas.setColour(0xCC95490F);
    canvas.rectangle(10, y + 2, 2.5f, 14);
    canvas.text(caption, font, visage::Justification::Left, 16.5f, y, 160, 18);
  }
  canvas.setColour(kColourText);
  // Rings are numbered from 1 in the captions, so the stored label positions are read at n - 1.
  for (int n = 1; n <= 4; ++n)
  {
    const std::string text = "Ring " + std::to_string(n);
    canvas.text(text, font, visage::Justification::Left, 10, normalLabelY_[static_cast<std::size_t>(n - 1)], 60, 18);
    canvas.text(text, font, visage::Justification::Left, 10, holdLabelY_[static_cast<std::size_t>(n - 1)], 60, 18);
  }
}
}  // namespace TessaloomUI
