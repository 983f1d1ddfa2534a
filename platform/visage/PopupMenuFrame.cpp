// Drawing and mouse handling of an open popup menu.
#include "platform/visage/PopupMenuFrame.h"

#include "platform/visage/FrameHost.h"

#include <algorithm>
#include <cmath>

namespace visage
{
namespace
{
constexpr uint32_t kFace = 0xFFE5D9BFu;
constexpr uint32_t kOutline = 0x55908672u;
constexpr uint32_t kShadow = 0x40000000u;
constexpr uint32_t kText = 0xFF30281Fu;
constexpr uint32_t kDisabledText = 0x7030281Fu;
constexpr uint32_t kHighlight = 0xFFB65E45u;
constexpr uint32_t kHighlightText = 0xFFFFFFFFu;
constexpr uint32_t kSeparator = 0x50908672u;
constexpr float kSubMenuArrowSpace = 18.0f;
constexpr float kMinWidth = 80.0f;

Font menuFont() { return Font(PopupMenuFrame::kFontSize, fonts::Lato_Regular_ttf); }
} // namespace

PopupMenuFrame::PopupMenuFrame(std::vector<PopupMenu::Item> items, std::function<void(int)> onSelection,
                               std::function<void()> onCancel)
    : Frame("popupMenu"), items_(std::move(items)), onSelection_(std::move(onSelection)), onCancel_(std::move(onCancel))
{
  setAcceptsKeystrokes(true);
}

Bounds PopupMenuFrame::measure(const std::vector<PopupMenu::Item>& items)
{
  const Font font = menuFont();
  float width = kMinWidth, height = 2 * kPadding;
  for (const PopupMenu::Item& item : items)
  {
    if (item.kind == PopupMenu::Item::Kind::Separator)
    {
      height += kSeparatorHeight;
      continue;
    }
    height += kItemHeight;
    const float extra = item.kind == PopupMenu::Item::Kind::SubMenu ? kSubMenuArrowSpace : 0.0f;
    width = std::max(width, font.stringWidth(item.text) + 2 * kTextInset + extra);
  }
  if (items.empty())
    height += kItemHeight / 2;
  return {0, 0, std::ceil(width), height};
}

void PopupMenuFrame::place(Point anchor, float avoidTop)
{
  Bounds card = measure(items_);
  card.x = anchor.x;
  card.y = anchor.y;
  if (card.bottom() > height() && avoidTop - card.height >= 0)
    card.y = avoidTop - card.height;
  card.x = std::clamp(card.x, 0.0f, std::max(0.0f, width() - card.width));
  card.y = std::clamp(card.y, 0.0f, std::max(0.0f, height() - card.height));
  levels_.assign(1, Level{&items_, card, -1});
  redraw();
}

Bounds PopupMenuFrame::itemBounds(const Level& level, int index) const
{
  float y = level.card.y + kPadding;
  for (int i = 0; i < index; ++i)
    y += (*level.items)[i].kind == PopupMenu::Item::Kind::Separator ? kSeparatorHeight : kItemHeight;
  const bool separator = (*level.items)[index].kind == PopupMenu::Item::Kind::Separator;
  return {level.card.x, y, level.card.width, separator ? kSeparatorHeight : kItemHeight};
}

std::pair<int, int> PopupMenuFrame::itemAt(Point p) const
{
  for (int l = static_cast<int>(levels_.size()) - 1; l >= 0; --l)
  {
    const Level& level = levels_[l];
    if (!level.card.contains(p))
      continue;
    for (int i = 0; i < static_cast<int>(level.items->size()); ++i)
      if (itemBounds(level, i).contains(p))
        return {l, i};
    return {l, -1};
  }
  return {-1, -1};
}

void PopupMenuFrame::hover(int levelIndex, int index)
{
  if (levelIndex < 0)
    return;
  Level& level = levels_[levelIndex];
  if (index >= 0 && (*level.items)[index].kind == PopupMenu::Item::Kind::Separator)
    index = -1;
  // The same item again: its sub-menu, if any, is already open.
  if (level.hovered == index)
    return;
  level.hovered = index;
  levels_.resize(levelIndex + 1);
  if (index >= 0 && (*level.items)[index].kind == PopupMenu::Item::Kind::SubMenu)
  {
    const Bounds row = itemBounds(level, index);
    Bounds card = measure((*level.items)[index].children);
    card.x = level.card.right() - 2;
    if (card.right() > width())
      card.x = std::max(0.0f, level.card.x - card.width + 2);
    card.y = std::clamp(row.y - kPadding, 0.0f, std::max(0.0f, height() - card.height));
    levels_.push_back(Level{&(*level.items)[index].children, card, -1});
  }
  redraw();
}

void PopupMenuFrame::draw(Canvas& canvas)
{
  const Font font = menuFont();
  for (const Level& level : levels_)
  {
    const Bounds& c = level.card;
    canvas.setColour(kShadow);
    canvas.roundedRectangleShadow(c.x, c.y + 2, c.width, c.height, 6, 8);
    canvas.setColour(kFace);
    canvas.roundedRectangle(c.x, c.y, c.width, c.height, 6);
    canvas.setColour(kOutline);
    canvas.roundedRectangleBorder(c.x, c.y, c.width, c.height, 6, 1);
    for (int i = 0; i < static_cast<int>(level.items->size()); ++i)
    {
      const PopupMenu::Item& item = (*level.items)[i];
      const Bounds row = itemBounds(level, i);
      if (item.kind == PopupMenu::Item::Kind::Separator)
      {
        canvas.setColour(kSeparator);
        canvas.rectangle(row.x + 8, row.y + row.height / 2, row.width - 16, 1);
        continue;
      }
      const bool lit = i == level.hovered && item.enabled;
      if (lit)
      {
        canvas.setColour(kHighlight);
        canvas.roundedRectangle(row.x + 3, row.y, row.width - 6, row.height, 4);
      }
      canvas.setColour(lit ? kHighlightText : item.enabled ? kText : kDisabledText);
      canvas.text(item.text, font, Justification::Left, row.x + kTextInset, row.y, row.width - 2 * kTextInset,
                  row.height);
      if (item.kind == PopupMenu::Item::Kind::SubMenu)
      {
        const float ax = row.right() - kTextInset, ay = row.y + row.height / 2;
        canvas.triangle(ax - 4, ay - 4, ax, ay, ax - 4, ay + 4);
      }
    }
  }
}

void PopupMenuFrame::mouseMove(const MouseEvent& e)
{
  const auto [level, index] = itemAt(e.position);
  if (level >= 0)
    hover(level, index);
}

void PopupMenuFrame::mouseExit(const MouseEvent& e)
{
  if (!levels_.empty() && levels_.back().hovered >= 0)
  {
    levels_.back().hovered = -1;
    redraw();
  }
}

void PopupMenuFrame::mouseDown(const MouseEvent& e)
{
  const auto [level, index] = itemAt(e.position);
  if (level < 0)
    finish(nullptr);
  else
    hover(level, index);
}

void PopupMenuFrame::mouseUp(const MouseEvent& e)
{
  const auto [level, index] = itemAt(e.position);
  if (level < 0 || index < 0)
    return;
  const PopupMenu::Item& item = (*levels_[level].items)[index];
  if (item.kind == PopupMenu::Item::Kind::Option && item.enabled)
    finish(&item);
}

bool PopupMenuFrame::keyPress(const KeyEvent& e)
{
  if (e.code != KeyCode::Escape)
    return false;
  finish(nullptr);
  return true;
}

void PopupMenuFrame::finish(const PopupMenu::Item* chosen)
{
  if (finished_)
    return;
  finished_ = true;
  const int id = chosen ? chosen->id : -1;
  auto onSelection = std::move(onSelection_);
  auto onCancel = std::move(onCancel_);
  setVisible(false);
  // The frame leaves the tree after the event that closed it has been delivered.
  if (FrameHost* h = host())
  {
    Frame* parentFrame = parent();
    h->post([parentFrame, this] {
      if (parentFrame)
        parentFrame->removeChild(this);
    });
  }
  if (chosen && onSelection)
    onSelection(id);
  else if (!chosen && onCancel)
    onCancel();
}
} // namespace visage
