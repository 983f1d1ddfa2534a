// Drawing and mouse handling of an open popup menu.
#include "platform/visage/PopupMenuFrame.h"

#include "platform/visage/FrameHost.h"

#include <algorithm>
#include <cmath>

namespace visage
{
namespace
{
// Shows a popup menu as a stack of cards: levels_ begins with the main card, and each later entry
// is the sub-menu opened from the hovered row of the card before it. place() builds the first
// card; mouse positions go through itemAt() to hover(), which cuts the stack back and may push one
// new card, and draw() paints the stack from the bottom up. Choosing, cancelling and dismissing
// all end in finish(), which acts once and calls at most one of the two callbacks. Levels point
// into the item lists under items_, so that list must stay unchanged while levels exist.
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

// Every menu frame in existence (UI thread only), so that a source frame leaving can find the menus it opened.
std::vector<PopupMenuFrame*>& liveMenus()
{
  static std::vector<PopupMenuFrame*> menus;
  return menus;
}
}  // namespace

PopupMenuFrame::PopupMenuFrame(std::vector<PopupMenu::Item> items, std::function<void(int)> onSelection,
                               std::function<void()> onCancel, const Frame* source)
  : Frame("popupMenu"),
    items_(std::move(items)),
    onSelection_(std::move(onSelection)),
    onCancel_(std::move(onCancel)),
    source_(source)
{
  setAcceptsKeystrokes(true);
  liveMenus().push_back(this);
}

PopupMenuFrame::~PopupMenuFrame()
{
  // A menu leaves the list only here, not when it is closed, so dismissMenusFrom() can still meet
  // one that is already finished; finish() ignores the second call.
  auto& menus = liveMenus();
  menus.erase(std::remove(menus.begin(), menus.end(), this), menus.end());
}

void PopupMenuFrame::dismissMenusFrom(const Frame* source)
{
  // Menus opened without a source hold a null source_, so a null argument would otherwise match
  // all of them.
  if (!source)
    return;
  // A cancel callback may open or close menus; work from a copy and re-check each one.
  const std::vector<PopupMenuFrame*> menus = liveMenus();
  for (PopupMenuFrame* menu : menus)
  {
    // The lookup comes before source_ is read because an earlier dismiss() may have destroyed this
    // menu. Menus opened by a callback during the loop are not in the copy and stay open.
    const auto& live = liveMenus();
    if (std::find(live.begin(), live.end(), menu) != live.end() && menu->source_ == source)
      menu->dismiss();
  }
}

// The first pass finds one width for all columns, the second stacks the rows. With maxHeight 100 a
// column ends at 96: four items fill 4 to 92, a fifth would end at 114, so it starts a second
// column at y = 4.
PopupMenuFrame::Layout PopupMenuFrame::layout(const std::vector<PopupMenu::Item>& items, float maxHeight)
{
  const Font font = menuFont();
  float columnWidth = kMinWidth;
  for (const PopupMenu::Item& item : items)
    if (item.kind != PopupMenu::Item::Kind::Separator)
    {
      const float extra = item.kind == PopupMenu::Item::Kind::SubMenu ? kSubMenuArrowSpace : 0.0f;
      columnWidth = std::max(columnWidth, font.stringWidth(item.text) + 2 * kTextInset + extra);
    }
  columnWidth = std::ceil(columnWidth);
  // Leaves room for at least one item per column, however small maxHeight is.
  const float columnBottom = std::max(maxHeight - kPadding, kPadding + kItemHeight);
  Layout result;
  int column = 0;
  // An empty list still gets a card, 80 wide and 4 + 11 + 4 = 19 high.
  float y = kPadding, lowest = kPadding + (items.empty() ? kItemHeight / 2 : 0.0f);
  for (const PopupMenu::Item& item : items)
  {
    const float h = item.kind == PopupMenu::Item::Kind::Separator ? kSeparatorHeight : kItemHeight;
    if (y + h > columnBottom && y > kPadding)
    {
      ++column;
      y = kPadding;
    }
    // Separators get a row too, so rows[i] belongs to items[i]; draw(), itemAt() and hover() rely
    // on that shared index.
    result.rows.push_back({column * columnWidth, y, columnWidth, h});
    y += h;
    lowest = std::max(lowest, y);
  }
  result.card = {0, 0, (column + 1) * columnWidth, lowest + kPadding};
  return result;
}

// Keeps the address of `items`, not a copy, so the list must outlive the level.
PopupMenuFrame::Level PopupMenuFrame::makeLevel(const std::vector<PopupMenu::Item>& items, Point topLeft) const
{
  const Layout l = layout(items, height());
  Level level{&items, l.card.translated(topLeft), {}, -1};
  for (const Bounds& row : l.rows)
    level.rows.push_back(row.translated(topLeft));
  return level;
}

void PopupMenuFrame::place(Point anchor, float avoidTop)
{
  Bounds card = measure(items_, height());
  card.x = anchor.x;
  card.y = anchor.y;
  // Flips above only if the whole card fits there. In a window 600 high, a card of 100 anchored at
  // 550 with avoidTop 530 moves to 430. Otherwise the clamp below pulls it up, possibly over the
  // source.
  if (card.bottom() > height() && avoidTop - card.height >= 0)
    card.y = avoidTop - card.height;
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow; an
  // oversized card starts at 0.
  card.x = std::clamp(card.x, 0.0f, std::max(0.0f, width() - card.width));
  card.y = std::clamp(card.y, 0.0f, std::max(0.0f, height() - card.height));
  levels_.assign(1, makeLevel(items_, {card.x, card.y}));
  redraw();
}

std::pair<int, int> PopupMenuFrame::itemAt(Point p) const
{
  // Searches from the newest card down, since a sub-menu overlaps its parent and is drawn over it.
  // A hit on a card's padding gives {l, -1}, which callers tell apart from {-1, -1}, outside every
  // card.
  for (int l = static_cast<int>(levels_.size()) - 1; l >= 0; --l)
  {
    const Level& level = levels_[l];
    if (!level.card.contains(p))
      continue;
    for (int i = 0; i < static_cast<int>(level.rows.size()); ++i)
      if (level.rows[i].contains(p))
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
  // Closes all cards above this one, also when the pointer is on padding or a separator. Shrinking
  // keeps the `level` reference valid; the push_back below may not, so `level` is not used after
  // it.
  levels_.resize(levelIndex + 1);
  if (index >= 0 && (*level.items)[index].kind == PopupMenu::Item::Kind::SubMenu)
  {
    const Bounds row = level.rows[index];
    const std::vector<PopupMenu::Item>& children = (*level.items)[index].children;
    Bounds card = measure(children, height());
    // The sub-menu overlaps its row by 2 units on the right, or on the left if the right side
    // lacks room.
    card.x = row.right() - 2;
    if (card.right() > width())
      card.x = std::max(0.0f, row.x - card.width + 2);
    // Raising the card by its padding puts its first row level with the parent row, unless the
    // window edge forces a shift.
    card.y = std::clamp(row.y - kPadding, 0.0f, std::max(0.0f, height() - card.height));
    levels_.push_back(makeLevel(children, {card.x, card.y}));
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
      const Bounds& row = level.rows[i];
      if (item.kind == PopupMenu::Item::Kind::Separator)
      {
        canvas.setColour(kSeparator);
        canvas.rectangle(row.x + 8, row.y + row.height / 2, row.width - 16, 1);
        continue;
      }
      // A disabled row can be hovered but is never highlighted.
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
  // Clears the top card only; the cards below keep the highlight that marks the path to the open
  // sub-menu.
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
  // The choice is made on release. A release outside every card leaves the menu open; only a press
  // there cancels it.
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
  // Set before any callback runs, so a callback that dismisses this menu again finds it finished.
  finished_ = true;
  // The id and both callbacks move into locals because a callback may destroy this frame, and with
  // it items_ and the stored functions. No member is used once a callback has been called.
  const int id = chosen ? chosen->id : -1;
  auto onSelection = std::move(onSelection_);
  auto onCancel = std::move(onCancel_);
  setVisible(false);
  // The frame leaves the tree after the event that closed it has been delivered.
  if (FrameHost* h = host())
  {
    Frame* parentFrame = parent();
    h->post(
      [parentFrame, this]
      {
        if (parentFrame)
          parentFrame->removeChild(this);
      });
  }
  if (chosen && onSelection)
    onSelection(id);
  else if (!chosen && onCancel)
    onCancel();
}
}  // namespace visage
