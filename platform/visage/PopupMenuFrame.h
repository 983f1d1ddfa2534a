// The frame that shows an open popup menu: a full-window on-top frame holding the menu card and the cards of
// open sub-menus; a click outside every card or Escape dismisses it.
#pragma once

#include "platform/visage/Frame.h"
#include "platform/visage/PopupMenu.h"

#include <functional>
#include <vector>

namespace visage
{
class PopupMenuFrame : public Frame
{
public:
  static constexpr float kItemHeight = 22.0f;
  static constexpr float kSeparatorHeight = 9.0f;
  static constexpr float kPadding = 4.0f;
  static constexpr float kTextInset = 12.0f;
  static constexpr float kFontSize = 12.0f;

  PopupMenuFrame(std::vector<PopupMenu::Item> items, std::function<void(int)> onSelection,
                 std::function<void()> onCancel, const Frame* source = nullptr);

  ~PopupMenuFrame() override;

  // The frame the menu was opened from (null when none was given).
  const Frame* source() const { return source_; }
  // Closes the menu as a click outside it would: the cancel callback runs, the selection callback never will.
  void dismiss() { finish(nullptr); }
  // Dismisses every open menu opened from this frame, wherever the frame is (even already out of its tree).
  static void dismissMenusFrom(const Frame* source);

  // Where the rows of a card go: one column while the items fit in maxHeight, more columns side by side when
  // they do not, so that a long list stays reachable in a small window. Positions relative to the card.
  struct Layout
  {
    Bounds card;
    std::vector<Bounds> rows;
  };
  static Layout layout(const std::vector<PopupMenu::Item>& items, float maxHeight = 1.0e6f);
  static Bounds measure(const std::vector<PopupMenu::Item>& items, float maxHeight = 1.0e6f)
  {
    return layout(items, maxHeight).card;
  }

  // Places the main card with its top-left corner at `anchor` (root coordinates); `avoidTop` is the y the card
  // may flip above when it does not fit below (the source frame's top, or the anchor for a point).
  void place(Point anchor, float avoidTop);

  void draw(Canvas& canvas) override;
  void mouseMove(const MouseEvent& e) override;
  void mouseDrag(const MouseEvent& e) override { mouseMove(e); }
  void mouseDown(const MouseEvent& e) override;
  void mouseUp(const MouseEvent& e) override;
  void mouseExit(const MouseEvent& e) override;
  bool keyPress(const KeyEvent& e) override;

private:
  struct Level
  {
    const std::vector<PopupMenu::Item>* items;
    Bounds card;
    std::vector<Bounds> rows;  // root coordinates
    int hovered = -1;
  };
  Level makeLevel(const std::vector<PopupMenu::Item>& items, Point topLeft) const;
  // The level and item index under a point, or {-1, -1}.
  std::pair<int, int> itemAt(Point p) const;
  void hover(int level, int index);
  void finish(const PopupMenu::Item* chosen);

  std::vector<PopupMenu::Item> items_;
  std::function<void(int)> onSelection_;
  std::function<void()> onCancel_;
  const Frame* source_ = nullptr;
  std::vector<Level> levels_;
  bool finished_ = false;
};
}  // namespace visage
