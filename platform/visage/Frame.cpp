// Frame tree bookkeeping: children, bounds, visibility, redraw requests and the services a frame asks its host.
#include "platform/visage/Frame.h"

#include "platform/visage/FrameHost.h"

#include <algorithm>

namespace visage
{
// Keeps the frame tree consistent while frames are added, moved, hidden or destroyed, and reports
// changed areas to the host. The host pointer sits on the top-level frame and host() climbs the
// parents to it, so a frame has to reach its host before it is detached. invalidate() does nothing
// for hidden or hostless frames, which is why callers order it carefully around a state change.
// Children are plain pointers in order of adding, while owned_ separately holds those to destroy.
Frame::Frame() = default;

Frame::Frame(std::string name) : name_(std::move(name)) {}

Frame::~Frame()
{
  // Goes first: the host is reached through the parent, and it finds focused or pressed
  // descendants through links that are cut below.
  if (FrameHost* h = host())
    h->forgetFrame(*this, true);
  detachFromParent();
  // Orphaned children skip detachFromParent() in their own destructors and so don't touch
  // children_ here.
  for (Frame* child : children_)
    child->parent_ = nullptr;
  children_.clear();
  owned_.clear();
}

void Frame::detachFromParent()
{
  if (!parent_)
    return;
  invalidate();
  auto& siblings = parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  parent_ = nullptr;
}

void Frame::addChild(Frame* child, bool makeVisible)
{
  // Refuses null, the frame itself and its ancestors; the last two would make a cycle that the
  // parent walks couldn't leave.
  if (!child || child == this || child->isAncestorOf(this))
    return;
  if (child->parent_)
  {
    if (FrameHost* h = child->host())
      h->forgetFrame(*child);
    Frame* old = child->parent_;
    // Ownership follows the child to its new parent. Erasing before the push_back matters when old
    // is this frame, since both then work on the same vector.
    auto it = std::find_if(old->owned_.begin(), old->owned_.end(), [&](auto& p) { return p.get() == child; });
    if (it != old->owned_.end())
    {
      std::unique_ptr<Frame> moved = std::move(*it);
      old->owned_.erase(it);
      owned_.push_back(std::move(moved));
    }
    child->detachFromParent();
  }
  child->parent_ = this;
  children_.push_back(child);
  child->visible_ = makeVisible;
  child->needsOwnDraw_ = true;
  child->invalidate();
}

void Frame::addChild(std::unique_ptr<Frame> child, bool makeVisible)
{
  if (!child)
    return;
  Frame* raw = child.get();
  owned_.push_back(std::move(child));
  addChild(raw, makeVisible);
}

void Frame::removeChild(Frame* child)
{
  if (!child || child->parent_ != this)
    return;
  if (FrameHost* h = host())
    h->forgetFrame(*child);
  child->detachFromParent();
  // An owned child is destroyed here, so the caller's pointer is dead afterwards. It is detached
  // by now, so its destructor finds no host to tell.
  auto it = std::find_if(owned_.begin(), owned_.end(), [&](auto& p) { return p.get() == child; });
  if (it != owned_.end())
    owned_.erase(it);
}

void Frame::removeAllChildren()
{
  while (!children_.empty())
    removeChild(children_.back());
}

bool Frame::isAncestorOf(const Frame* other) const
{
  for (const Frame* f = other ? other->parent_ : nullptr; f; f = f->parent_)
    if (f == this)
      return true;
  return false;
}

void Frame::setBounds(float x, float y, float width, float height)
{
  const Bounds next{x, y, std::max(width, 0.0f), std::max(height, 0.0f)};
  if (next == bounds_)
    return;
  const bool sizeChanged = next.width != bounds_.width || next.height != bounds_.height;
  // Marks the old area, and the call below marks the new one, so that both the uncovered and the
  // covered place are repainted.
  invalidate();
  bounds_ = next;
  if (sizeChanged)
    needsOwnDraw_ = true;
  invalidate();
  if (sizeChanged)
    resized();
}

Point Frame::positionInWindow() const
{
  Point p;
  // The top-level frame's own offset is left out, as it has no parent. A child at (10, 5) in a
  // frame at (20, 30) under the root is at (30, 35).
  for (const Frame* f = this; f && f->parent_; f = f->parent_)
    p = p + Point{f->bounds_.x, f->bounds_.y};
  return p;
}

void Frame::setVisible(bool visible)
{
  if (visible_ == visible)
    return;
  if (!visible)
  {
    // Must precede the change to visible_, as invalidate() ignores a hidden frame.
    invalidate();
    if (FrameHost* h = host())
      h->forgetFrame(*this);
  }
  visible_ = visible;
  if (visible)
  {
    needsOwnDraw_ = true;
    invalidate();
  }
}

bool Frame::isShowing() const
{
  for (const Frame* f = this; f; f = f->parent_)
    if (!f->visible_)
      return false;
  return true;
}

void Frame::setOnTop(bool onTop)
{
  if (onTop_ == onTop)
    return;
  onTop_ = onTop;
  invalidate();
}

void Frame::setAlphaTransparency(float alpha)
{
  alpha = std::clamp(alpha, 0.0f, 1.0f);
  if (alpha_ == alpha)
    return;
  alpha_ = alpha;
  invalidate();
}

void Frame::setTextScale(float scale)
{
  // Negative values and NaN count as 0, which inherits.
  scale = scale > 0.0f ? scale : 0.0f;
  if (textScale_ == scale)
    return;
  textScale_ = scale;
  invalidate();
}

float Frame::textScale() const
{
  for (const Frame* f = this; f != nullptr; f = f->parent_)
    if (f->textScale_ > 0.0f)
      return f->textScale_;
  return 1.0f;
}

void Frame::redraw()
{
  needsOwnDraw_ = true;
  invalidate();
}

void Frame::setCached(bool cached)
{
  cached_ = cached;
  if (!cached)
    layer_.reset();
  redraw();
}

void Frame::setIgnoresMouseEvents(bool ignore, bool passToChildren)
{
  ignoresMouse_ = ignore;
  passToChildren_ = passToChildren;
}

void Frame::requestKeyboardFocus()
{
  if (FrameHost* h = host())
    h->requestKeyboardFocus(this);
}

bool Frame::hasKeyboardFocus() const
{
  const FrameHost* h = host();
  return h && h->keyboardFocus() == this;
}

void Frame::setCursorStyle(MouseCursor cursor)
{
  if (FrameHost* h = host())
    h->setCursorStyle(cursor);
}

FrameHost* Frame::host() const
{
  const Frame* f = this;
  while (f->parent_)
    f = f->parent_;
  return f->host_;
}

float Frame::dpiScale() const
{
  const FrameHost* h = host();
  return h ? h->dpiScale() : 1.0f;
}

void Frame::invalidate()
{
  if (!isShowing())
    return;
  FrameHost* h = host();
  if (!h)
    return;
  const Point p = positionInWindow();
  h->invalidate(localBounds().translated(p));
}

std::vector<Frame*> Frame::childrenInDrawOrder() const
{
  std::vector<Frame*> ordered;
  ordered.reserve(children_.size());
  for (Frame* c : children_)
    if (!c->onTop_)
      ordered.push_back(c);
  for (Frame* c : children_)
    if (c->onTop_)
      ordered.push_back(c);
  return ordered;
}
}  // namespace visage
