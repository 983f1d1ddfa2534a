// The drop-down's menus, tree search and look.
#include "ui/controls/Dropdown.h"

#include "platform/visage/PopupMenu.h"
#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Shows the current choice in a closed box and opens a popup menu to change it, from either a flat
// list or a tree of items. useItemTree decides which: the flat list works with selectedIndex and
// onChange_, the tree with selectedId_, selectedLabel_ and onItemSelected. A click builds a fresh
// menu from the current entries, and its answer comes back through a weak reference to self_ into
// chooseIndex() or chooseId(). Those store the choice first, then report it and redraw.
constexpr uint32_t kFace = 0xFFDDD4C4;
constexpr uint32_t kRaisedFace = 0xFFE5D9C1;
const char* const kCaret = "\xE2\x96\xBE";  // U+25BE

// Only the first two characters count, so a flat entry such as "--- Bass" is a line too and its
// text is not shown.
bool isSeparator(const std::string& entry) { return entry.size() >= 2 && entry[0] == '-' && entry[1] == '-'; }

// The caption box leaves this much of the width to the margin and the caret.
constexpr float kCaptionInset = 24.0f;
}  // namespace

Dropdown::Dropdown() : Frame("Dropdown"), self_(std::make_shared<Dropdown*>(this)) {}

Dropdown::~Dropdown()
{
  *self_ = nullptr;
  // Comes after the pointer is cleared, so an answer given while the menus close finds nothing to
  // call.
  visage::PopupMenu::dismissMenusFrom(this);
}

void Dropdown::setItems(std::vector<std::string> items)
{
  // selectedIndex is left alone; if it now lies past the end, draw() shows no caption.
  items_ = std::move(items);
  redraw();
}

bool Dropdown::findItemLabel(const std::vector<DropdownItem>& items, int id, std::string& label)
{
  for (const DropdownItem& item : items)
  {
    // An entry with children is never matched itself, even when its id fits; only its descendants
    // are tried. Without a match, label keeps its old content.
    if (!item.children.empty())
    {
      if (findItemLabel(item.children, id, label))
        return true;
    }
    else if (item.id == id)
    {
      label = item.label;
      return true;
    }
  }
  return false;
}

void Dropdown::setSelectedId(int id)
{
  selectedId_ = id;
  // Tested before the search because -1 is also the default id, so a separator in the tree would
  // match and its "--" would become the caption.
  if (id == -1)
    selectedLabel_ = "None";
  else if (std::string found; findItemLabel(itemTree, id, found))
    selectedLabel_ = std::move(found);
  else
    selectedLabel_.clear();
  redraw();
}

float Dropdown::widthForItems(float textScale) const
{
  const float size = raisedLook ? 10.0f : 9.0f;
  const visage::Font font(std::min(scaledTextSize(textScale, size), kReadableTextSize),
                          raisedLook ? visage::fonts::Lato_Regular_ttf : visage::fonts::JetBrainsMono_Regular_ttf);
  // Each width is rounded up before comparing: a widest item of 40.2 gives 41 + 24 = 65, which
  // leaves draw() a room of 41. An empty list gives the bare inset of 24.
  float widest = 0.0f;
  for (const std::string& item : items_)
    if (!isSeparator(item))
      widest = std::max(widest, std::ceil(font.stringWidth(item)));
  return widest + kCaptionInset;
}

void Dropdown::chooseIndex(int index)
{
  selectedIndex = index;
  if (onChange_)
    onChange_(index);
  redraw();
}

void Dropdown::chooseId(int id)
{
  // The label is in place before the report, so the owner's callback can replace it through
  // setSelectedLabel().
  if (std::string found; findItemLabel(itemTree, id, found))
    selectedLabel_ = std::move(found);
  selectedId_ = id;
  if (onItemSelected)
    onItemSelected(id);
  redraw();
}

void Dropdown::showMenu()
{
  if (items_.empty())
    return;
  visage::PopupMenu menu;
  for (int i = 0; i < static_cast<int>(items_.size()); ++i)
  {
    // The option id is the entry's position in items_, and separators use up a position as well:
    // in "Sine", "--", "Saw" choosing the last reports 2, which indexes items_ directly.
    if (isSeparator(items_[i]))
      menu.addSeparator();
    else
      menu.addOption(i, items_[i]);
  }
  menu.setOnSelection(
    [weak = std::weak_ptr<Dropdown*>(self_)](int id)
    {
      if (auto self = weak.lock(); self && *self)
        (*self)->chooseIndex(id);
    });
  menu.show(this);
}

void Dropdown::showItemTree()
{
  // Three levels are shown; an entry at the third level is offered as an option even when it has children. A
  // separator entry is a line; any other entry labelled "--" (one that has an id) is an option like the rest.
  const auto addLeaf = [](visage::PopupMenu& menu, const DropdownItem& item)
  {
    // The id is tested as well as the label, since a flat "--" prefix test would swallow real
    // choices.
    if (item.label == kSeparatorLabel && item.id == -1)
      menu.addSeparator();
    else
      menu.addOption(item.id, item.label);
  };
  visage::PopupMenu menu;
  for (const DropdownItem& top : itemTree)
  {
    if (top.children.empty())
    {
      addLeaf(menu, top);
      continue;
    }
    visage::PopupMenu sub(top.label);
    for (const DropdownItem& child : top.children)
    {
      if (child.children.empty())
      {
        addLeaf(sub, child);
        continue;
      }
      visage::PopupMenu subSub(child.label);
      for (const DropdownItem& grandchild : child.children)
        addLeaf(subSub, grandchild);
      sub.addSubMenu(subSub);
    }
    menu.addSubMenu(sub);
  }
  menu.setOnSelection(
    [weak = std::weak_ptr<Dropdown*>(self_)](int id)
    {
      if (auto self = weak.lock(); self && *self)
        (*self)->chooseId(id);
    });
  menu.show(this);
}

void Dropdown::mouseDown(const visage::MouseEvent&)
{
  if (useItemTree)
    showItemTree();
  else
    showMenu();
}

void Dropdown::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  canvas.setColour(kFace);
  canvas.roundedRectangle(0, 0, w, h, 4);
  canvas.setColour(0x08000000);
  canvas.roundedRectangle(-1, 1, w + 2, h + 1, 5);
  canvas.setColour(0x18FFFFFF);
  canvas.rectangle(1.5f, 1, std::max(w - 3, 0.0f), 1);
  if (raisedLook)
    drawBevelBox(canvas, 0, 0, w, h, kRaisedFace, false);

  // The caption box runs from 6 to w - 18, and the caret's box starts at w - 14, so the two never
  // overlap.
  const float room = w - kCaptionInset;
  const auto captionFont = [&](const std::string& caption)
  { return raisedLook ? fittedLabelFont(canvas, 10, caption, room) : fittedNumberFont(canvas, 9, caption, room); };
  canvas.setColour(dimmed ? 0x666B5E48u : kColourInk);
  if (!useItemTree)
  {
    // Guards against an index that setItems() or the owner left outside the list.
    if (selectedIndex >= 0 && selectedIndex < static_cast<int>(items_.size()))
      canvas.text(items_[selectedIndex], captionFont(items_[selectedIndex]), visage::Justification::Centre, 6, 0, room,
                  h);
  }
  else if (!selectedLabel_.empty())
  {
    canvas.text(selectedLabel_, captionFont(selectedLabel_), visage::Justification::Centre, 6, 0, room, h);
    if (!badgeText.empty())
    {
      // Dimming scales the badge's own alpha to 40 %: 255 becomes 102, or 0x66, the alpha of the
      // dimmed caption.
      const uint32_t alpha = visage::colour::alpha(badgeColour);
      canvas.setColour(dimmed ? visage::colour::withAlpha(badgeColour, alpha * 40 / 100) : badgeColour);
      // Covers the last 24 of the caption box, from w - 42 to w - 18, and is drawn after the
      // caption, so it lies on top of a long one.
      canvas.text(badgeText, numberFont(canvas, 9), visage::Justification::Left, w - 42, 0, 24, h);
    }
  }
  // The caret fades by the same share as the badge, from 0xA0 (160) to 0x40 (64).
  canvas.setColour(dimmed ? 0x406B5E48u : 0xA06B5E48u);
  canvas.text(kCaret, labelFont(canvas, 8), visage::Justification::Centre, w - 14, 0, 12, h);
}
}  // namespace TessaloomUI
