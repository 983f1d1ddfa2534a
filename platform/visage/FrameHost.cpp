// Routing of mouse, keyboard and file-drag input through a frame tree, and collection of redraw damage.
#include "platform/visage/FrameHost.h"

#include <cmath>
#include <filesystem>
// GCC 12 reports false maybe-uninitialized warnings inside <regex> under the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace visage
{
namespace
{
// The deepest frame that takes a press at p (p in the parent's coordinates of f).
Frame* hitTest(Frame* f, Point p)
{
  // Children are reached through this test, so the parts of a child that stick out of its parent
  // can't be hit.
  if (!f->isVisible() || f->bounds().isEmpty() || !f->bounds().contains(p))
    return nullptr;
  if (f->ignoresMouseEvents() && !f->passesMouseToChildren())
    return nullptr;
  const Point local{p.x - f->x(), p.y - f->y()};
  const std::vector<Frame*> order = f->childrenInDrawOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (Frame* hit = hitTest(*it, local))
      return hit;
  // An ignoring frame that passes to its children lets a miss fall through to whatever lies
  // beneath it.
  return f->ignoresMouseEvents() ? nullptr : f;
}

bool involves(Frame& gone, Frame* candidate)
{
  return candidate && (candidate == &gone || gone.isAncestorOf(candidate));
}

bool acceptsFiles(Frame& f, const std::vector<std::string>& paths)
{
  if (!f.receivesDragDropFiles() || paths.empty())
    return false;
  if (paths.size() > 1 && !f.receivesMultipleDragDropFiles())
    return false;
  try
  {
    const std::regex pattern(f.dragDropFileExtensionRegex());
    // The pattern is searched for, not matched whole: "wav" also accepts wavelet.txt. One name
    // without a match refuses the whole drag.
    for (const std::string& path : paths)
      if (!std::regex_search(std::filesystem::path(path).filename().string(), pattern))
        return false;
  }
  catch (const std::regex_error&)
  {
    return false;
  }
  return true;
}
}  // namespace

FrameHost::FrameHost(Frame& root) : root_(root) { root_.host_ = this; }

FrameHost::~FrameHost()
{
  // Another host may have taken the root since; its pointer is left alone.
  if (root_.host_ == this)
    root_.host_ = nullptr;
}

void FrameHost::setDpiScale(float scale)
{
  scale = scale > 0.0f ? scale : 1.0f;
  if (scale == dpiScale_)
    return;
  dpiScale_ = scale;
  invalidateAll();
}

// hitTest() subtracts the root's offset, so it is added first: with the root at (100, 50),
// position (10, 10) is passed as (110, 60) and reaches the children as (10, 10).
Frame* FrameHost::frameAt(Point position)
{
  Frame* f = &root_;
  if (!f->isVisible() || !f->localBounds().contains(position))
    return nullptr;
  // The root is hit in its own coordinates, whatever its position.
  return hitTest(f, position + Point{f->x(), f->y()});
}

MouseEvent FrameHost::makeEvent(Frame* frame, Point windowPosition, int button, int modifiers) const
{
  MouseEvent e;
  e.frame = frame;
  e.windowPosition = windowPosition;
  e.position = frame ? frame->toLocal(windowPosition) : windowPosition;
  e.button = button;
  // mouseDown() and mouseUp() update buttonState_ first, so a press includes its own button and a
  // release doesn't.
  e.buttonState = buttonState_;
  e.modifiers = modifiers;
  e.repeatClickCount = std::max(clickCount_, 1);
  return e;
}

void FrameHost::setHovered(Frame* frame, Point position, int modifiers)
{
  if (frame == hovered_)
    return;
  Frame* old = hovered_;
  // Stored before the handlers run, so a nested call sees the new state. If mouseExit() leads
  // forgetFrame() to drop the frame, the test below skips mouseEnter().
  hovered_ = frame;
  if (old)
    old->mouseExit(makeEvent(old, position, kMouseButtonNone, modifiers));
  if (frame && hovered_ == frame)
    frame->mouseEnter(makeEvent(frame, position, kMouseButtonNone, modifiers));
}

void FrameHost::mouseMove(Point position, int modifiers)
{
  // Moves don't update the hovered frame during a press; mouseUp() catches up afterwards.
  if (pressed_)
    pressed_->mouseDrag(makeEvent(pressed_, position, kMouseButtonNone, modifiers));
  else
  {
    setHovered(frameAt(position), position, modifiers);
    if (hovered_)
      hovered_->mouseMove(makeEvent(hovered_, position, kMouseButtonNone, modifiers));
  }
  runPosted();
}

void FrameHost::mouseDown(Point position, int button, int modifiers, double timeMs)
{
  // Compared with the previous press, not the first, so a steady series counts on: 1, 2, 3, 4.
  const bool repeat = button == lastClickButton_ && timeMs - lastClickTime_ <= kDoubleClickMs &&
                      std::fabs(position.x - lastClickPosition_.x) <= kDoubleClickDistance &&
                      std::fabs(position.y - lastClickPosition_.y) <= kDoubleClickDistance;
  clickCount_ = repeat ? clickCount_ + 1 : 1;
  lastClickButton_ = button;
  lastClickTime_ = timeMs;
  lastClickPosition_ = position;
  buttonState_ |= button;

  // Another button pressed during a press goes to the same frame, with no new hit test or focus
  // change.
  if (!pressed_)
  {
    // Handlers may hide or destroy frames; forgetFrame() clears these pointers, so each step re-reads them.
    pressed_ = frameAt(position);
    setHovered(pressed_, position, modifiers);
    // The nearest frame at or above the pressed one that accepts keystrokes takes the focus; if
    // none does, the focus is cleared.
    Frame* focusable = pressed_;
    while (focusable && !focusable->acceptsKeystrokes())
      focusable = focusable->parent();
    requestKeyboardFocus(focusable);
  }
  if (pressed_)
    pressed_->mouseDown(makeEvent(pressed_, position, button, modifiers));
  runPosted();
}

void FrameHost::mouseUp(Point position, int button, int modifiers)
{
  buttonState_ &= ~button;
  Frame* target = pressed_;
  // With left and right held the state is 5; releasing left leaves 4 and the press goes on. The
  // last release clears pressed_ before the handler runs, so transferPress() does nothing from
  // there.
  if (buttonState_ == 0)
    pressed_ = nullptr;
  if (target)
    target->mouseUp(makeEvent(target, position, button, modifiers));
  if (!pressed_)
    setHovered(frameAt(position), position, modifiers);
  runPosted();
}

void FrameHost::mouseWheel(Point position, float deltaX, float deltaY, int modifiers)
{
  for (Frame* f = frameAt(position); f; f = f->parent())
  {
    MouseEvent e = makeEvent(f, position, kMouseButtonNone, modifiers);
    e.wheelDeltaX = deltaX;
    e.wheelDeltaY = deltaY;
    const int before = forgotten_;
    // A handler that removed frames ends the bubbling: the parent chain may be gone.
    if (f->mouseWheel(e) || forgotten_ != before)
      break;
  }
  runPosted();
}

void FrameHost::mouseLeftWindow()
{
  if (!pressed_)
    setHovered(nullptr, {}, 0);
  runPosted();
}

bool FrameHost::keyPress(const KeyEvent& e)
{
  bool handled = false;
  for (Frame* f = focused_; f && !handled; f = f->parent())
  {
    const int before = forgotten_;
    handled = f->keyPress(e) || forgotten_ != before;
  }
  runPosted();
  return handled;
}

bool FrameHost::keyRelease(const KeyEvent& e)
{
  bool handled = false;
  for (Frame* f = focused_; f && !handled; f = f->parent())
  {
    const int before = forgotten_;
    handled = f->keyRelease(e) || forgotten_ != before;
  }
  runPosted();
  return handled;
}

bool FrameHost::textInput(const std::string& utf8)
{
  bool taken = false;
  // Text goes to the focused frame alone; unlike keys, it doesn't climb to the parents.
  if (focused_ && focused_->receivesTextInput())
  {
    focused_->textInput(utf8);
    taken = true;
  }
  runPosted();
  return taken;
}

Frame* FrameHost::dropTargetAt(Point position, const std::vector<std::string>& paths)
{
  for (Frame* f = frameAt(position); f; f = f->parent())
    if (acceptsFiles(*f, paths))
      return f;
  return nullptr;
}

bool FrameHost::dragFilesEnter(Point position, const std::vector<std::string>& paths)
{
  // Ends an unfinished drag first. The paths are then kept because later moves carry just a
  // position.
  dragFilesExit();
  dragPaths_ = paths;
  return dragFilesMove(position);
}

bool FrameHost::dragFilesMove(Point position)
{
  Frame* target = dropTargetAt(position, dragPaths_);
  if (target != dragTarget_)
  {
    if (dragTarget_)
      dragTarget_->dragFilesExit();
    dragTarget_ = target;
    if (target)
      target->dragFilesEnter(dragPaths_);
  }
  // Read again, since dragFilesEnter() may have removed the frame and so cleared the pointer.
  if (dragTarget_)
    dragTarget_->dragFilesMove(dragTarget_->toLocal(position));
  runPosted();
  return dragTarget_ != nullptr;
}

void FrameHost::dragFilesExit()
{
  if (dragTarget_)
    dragTarget_->dragFilesExit();
  dragTarget_ = nullptr;
  dragPaths_.clear();
  runPosted();
}

bool FrameHost::dropFiles(Point position, const std::vector<std::string>& paths)
{
  // The target is found afresh from the dropped paths. If it is the current drag target, it gets
  // dropFiles() without dragFilesExit(); a different earlier target is told to exit.
  Frame* target = dropTargetAt(position, paths);
  if (dragTarget_ && dragTarget_ != target)
    dragTarget_->dragFilesExit();
  dragTarget_ = nullptr;
  dragPaths_.clear();
  if (target)
    target->dropFiles(paths);
  runPosted();
  return target != nullptr;
}

void FrameHost::requestKeyboardFocus(Frame* frame)
{
  if (frame == focused_)
    return;
  Frame* old = focused_;
  // Set before the callbacks, which may move the focus again; the check below then skips a frame
  // that has lost it.
  focused_ = frame;
  if (old)
    old->focusChanged(false);
  if (frame && focused_ == frame)
  {
    frame->focusChanged(true);
    if (onKeyboardFocusRequest)
      onKeyboardFocusRequest(frame);
  }
}

void FrameHost::transferPress(Frame* frame)
{
  // Has an effect during a press only. The new frame gets the later drags and the release, but
  // isn't sent a mouseDown() here.
  if (pressed_ && frame)
    pressed_ = frame;
}

void FrameHost::setCursorStyle(MouseCursor cursor)
{
  if (cursor == cursor_)
    return;
  cursor_ = cursor;
  if (onCursorChange)
    onCursorChange(cursor);
}

void FrameHost::invalidate(const Bounds& windowArea)
{
  const Bounds area = windowArea.intersection(root_.localBounds());
  if (area.isEmpty())
    return;
  // The first area after takeDamage() asks for a redraw; later ones join the same batch.
  const bool first = damage_.empty();
  damage_.push_back(area);
  if (first && onRedrawRequest)
    onRedrawRequest();
}

void FrameHost::invalidateAll()
{
  root_.needsOwnDraw_ = true;
  invalidate(root_.localBounds());
}

namespace
{
double area(const Bounds& b) { return static_cast<double>(b.width) * static_cast<double>(b.height); }
}  // namespace

// Merges areas whose union costs little extra. Two 100 by 100 areas at x 0 and 200 have a union of
// 30000 against a limit of 1.5 * 20000 + 2048 = 32048, so they merge; at x 250 the union is 35000
// and they stay apart.
std::vector<Bounds> coalesceDamage(const std::vector<Bounds>& requests)
{
  // A union may add up to half the two areas again (plus a little, for small neighbours) before painting the
  // two apart is cheaper; past a handful of rectangles the traversals cost more than the pixels saved.
  constexpr double kSlack = 1.5, kSmallArea = 2048.0;
  constexpr std::size_t kMostRectangles = 16;
  std::vector<Bounds> out;
  for (Bounds next : requests)
  {
    if (next.isEmpty())
      continue;
    for (std::size_t i = 0; i < out.size();)
    {
      const Bounds u = next.united(out[i]);
      if (area(u) <= kSlack * (area(next) + area(out[i])) + kSmallArea)
      {
        next = u;  // grown: earlier rectangles may now fit it too
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
        i = 0;
      }
      else
        ++i;
    }
    out.push_back(next);
  }
  // From 17 rectangles on, one rectangle around them replaces the list.
  if (out.size() > kMostRectangles)
  {
    Bounds all;
    for (const Bounds& b : out)
      all = all.united(b);
    out.assign(1, all);
  }
  return out;
}

std::vector<Bounds> FrameHost::takeDamage()
{
  std::vector<Bounds> taken = coalesceDamage(damage_);
  damage_.clear();
  for (const Bounds& b : taken)
    damagedArea_ += area(b);
  return taken;
}

// Runs nothing itself: tasks wait until an input method calls runPosted() after its handlers, so a
// handler can put off work that would remove the frame it is running in.
void FrameHost::post(std::function<void()> task) { posted_.push_back(std::move(task)); }

void FrameHost::runPosted()
{
  while (!posted_.empty())
  {
    // Swapping the batch out lets tasks post more while it is walked; those run in the next round,
    // before the input call returns.
    std::vector<std::function<void()>> tasks;
    tasks.swap(posted_);
    for (auto& task : tasks)
      task();
  }
}

void FrameHost::forgetFrame(Frame& frame, bool destroying)
{
  // Counted even when no pointer below matches, so that mouseWheel() notices removals made by a
  // handler.
  ++forgotten_;
  if (involves(frame, hovered_))
    hovered_ = nullptr;
  if (involves(frame, pressed_))
  {
    pressed_ = nullptr;
    // The held buttons are forgotten with the press, so later events don't report them as still
    // down.
    buttonState_ = 0;
  }
  if (involves(frame, dragTarget_))
    dragTarget_ = nullptr;
  if (involves(frame, focused_))
  {
    Frame* old = focused_;
    // Cleared before the call, so the handler sees no focus and may set a new one. A focused
    // descendant of a destroyed frame is still told, as it is whole at this point.
    focused_ = nullptr;
    // A frame being destroyed is past its own handlers.
    if (!(destroying && old == &frame))
      old->focusChanged(false);
  }
}
}  // namespace visage
