// Finds the editor's cards and other frames in its frame tree, and the control a card binds to a parameter, as a
// test sees them from outside the root.
#pragma once

#include "platform/visage/PopupMenu.h"
#include "ui/controls/Dropdown.h"
#include "ui/editor/cards/EditorCard.h"

#include <stdexcept>
#include <vector>

namespace TessaloomTest
{
// The first frame of type F under root (depth first); null when none.
template <class F> F* findFrame(visage::Frame& root)
{
  for (visage::Frame* child : root.children())
  {
    if (auto* frame = dynamic_cast<F*>(child))
      return frame;
    if (F* deeper = findFrame<F>(*child))
      return deeper;
  }
  return nullptr;
}

template <class F> F& frameOf(visage::Frame& root)
{
  F* frame = findFrame<F>(root);
  if (frame == nullptr)
    throw std::logic_error("the editor has no such frame");
  return *frame;
}

// A layer's card of a per-layer card class S (one with layer()) under root; null when none.
template <class S> S* findLayerCard(visage::Frame& root, int layer)
{
  for (visage::Frame* child : root.children())
  {
    if (auto* card = dynamic_cast<S*>(child); card != nullptr && card->layer() == layer)
      return card;
    if (S* deeper = findLayerCard<S>(*child, layer))
      return deeper;
  }
  return nullptr;
}

template <class S> S& layerCardOf(visage::Frame& root, int layer)
{
  S* card = findLayerCard<S>(root, layer);
  if (card == nullptr)
    throw std::logic_error("the editor has no such card for the layer");
  return *card;
}

// The first control a card of the tree binds to the parameter now; null when none.
inline visage::Frame* cardControlOf(visage::Frame& root, int parameter)
{
  for (visage::Frame* child : root.children())
  {
    if (auto* card = dynamic_cast<TessaloomUI::EditorCard*>(child))
    {
      visage::Frame* found = nullptr;
      card->forEachAttachment(
        [&found, parameter](TessaloomUI::ParamAttachment& attachment)
        {
          if (found == nullptr && attachment.parameter() == parameter)
            found = &attachment.control();
        });
      if (found != nullptr)
        return found;
    }
    else if (visage::Frame* deeper = cardControlOf(*child, parameter))
      return deeper;
  }
  return nullptr;
}

// Whether the frame shows: it and every frame above it up to the root are visible.
inline bool shownIn(const visage::Frame& root, const visage::Frame& frame)
{
  for (const visage::Frame* f = &frame; f != nullptr && f != &root; f = f->parent())
    if (!f->isVisible())
      return false;
  return root.isVisible();
}

// A frame's bounds in the coordinates of the root it lies under.
inline visage::Bounds boundsIn(const visage::Frame& root, const visage::Frame& frame)
{
  const visage::Point at = frame.positionInWindow() - root.positionInWindow();
  return {at.x, at.y, frame.width(), frame.height()};
}

// Every frame of type F under root (depth first) that accepts(frame) takes.
template <class F, class Accepts> std::vector<F*> framesWhere(const visage::Frame& root, Accepts accepts)
{
  std::vector<F*> found;
  for (visage::Frame* child : root.children())
  {
    if (auto* frame = dynamic_cast<F*>(child); frame != nullptr && accepts(*frame))
      found.push_back(frame);
    for (F* deeper : framesWhere<F>(*child, accepts))
      found.push_back(deeper);
  }
  return found;
}

// A left-button press at a point in the frame's own coordinates, handed to the frame as the window hands it.
inline void pressAt(visage::Frame& frame, float x, float y)
{
  visage::MouseEvent e;
  e.position = {x, y};
  e.button = visage::kMouseButtonLeft;
  e.buttonState = visage::kMouseButtonLeft;
  e.frame = &frame;
  frame.mouseDown(e);
}
// Opens the drop-down's menu and chooses its last item, as the user does: the item's index, or -1 when no single
// menu showed or the choice was refused.
inline int chooseLastItem(TessaloomUI::Dropdown& dropdown)
{
  dropdown.showMenu();
  auto shown = visage::PopupMenu::takeShownMenus();
  const int last = static_cast<int>(dropdown.items().size()) - 1;
  return shown.size() == 1 && shown[0].choose(last) ? last : -1;
}
}  // namespace TessaloomTest
