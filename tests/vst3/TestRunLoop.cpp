// A Linux host's run loop and plug frame, pumped by hand.
#include "tests/vst3/TestRunLoop.h"

#include "platform/iplug/vst3/VST3Ids.h"

#include <algorithm>

using namespace Steinberg;

namespace vst3test
{
// Answers to FUnknown and IRunLoop with the same pointer and clears *obj for anything else. The
// reference counted here shows in references until the caller releases it.
tresult PLUGIN_API TestRunLoop::queryInterface(const TUID queried, void** obj)
{
  if (iplug::SameId(queried, FUnknown::iid) || iplug::SameId(queried, Linux::IRunLoop::iid))
  {
    *obj = static_cast<Linux::IRunLoop*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

// Refuses a null handler, a negative descriptor, or anything while refuse is set, and keeps a
// plain pointer without taking a reference. The handler must therefore stay alive until it is
// unregistered.
tresult PLUGIN_API TestRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
  if (refuse || handler == nullptr || fd < 0)
    return kResultFalse;
  mHandlers.push_back({handler, fd});
  return kResultOk;
}

// Drops every watch of the handler, whichever descriptors it was registered for, and succeeds even
// when there was none.
tresult PLUGIN_API TestRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
  std::erase_if(mHandlers, [handler](const Watch& w) { return w.handler == handler; });
  return kResultOk;
}

tresult PLUGIN_API TestRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
  // A zero period is refused because such a timer would be due again as soon as it was re-armed.
  if (refuse || handler == nullptr || milliseconds == 0)
    return kResultFalse;
  const std::chrono::milliseconds period(milliseconds);
  // The first call comes one full period after registration, not at once.
  mTimers.push_back({handler, period, std::chrono::steady_clock::now() + period});
  return kResultOk;
}

tresult PLUGIN_API TestRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
  std::erase_if(mTimers, [handler](const Timer& t) { return t.handler == handler; });
  return kResultOk;
}

void TestRunLoop::RunOnce(std::chrono::steady_clock::time_point latest)
{
  auto next = latest;
  for (const Timer& t : mTimers)
    next = std::min(next, t.due);
  // A due time already past is clamped to zero, since poll takes a negative timeout as a wait
  // without end. With 2.3 ms left the wait is 3 ms; cutting it to 2 would wake the pass before the
  // timer is due.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
    std::max(next - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
  // The member's storage is borrowed for the pass, so a handler that runs the loop again gets a list of its own.
  std::vector<pollfd> fds;
  fds.swap(mFds);
  fds.clear();
  for (const Watch& w : mHandlers)
    fds.push_back({w.fd, POLLIN, 0});
  poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  // Handlers may unregister themselves or others: each is looked up again before it is called.
  for (const pollfd& fd : fds)
  {
    if (!(fd.revents & POLLIN))
      continue;
    const auto it = std::find_if(mHandlers.begin(), mHandlers.end(), [&](const Watch& w) { return w.fd == fd.fd; });
    if (it != mHandlers.end())
      it->handler->onFDIsSet(fd.fd);
  }
  // Hands the grown storage back, so the next pass can fill it without allocating.
  mFds.swap(fds);
  FireDueTimers();
}

bool TestRunLoop::RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline)
  {
    RunOnce();
    if (condition())
      return true;
  }
  // The condition is tested once more after the deadline, so a zero timeout still gives a true
  // answer without running a pass.
  return condition();
}

void TestRunLoop::RunFor(std::chrono::milliseconds duration)
{
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end)
    RunOnce(end);
}

void TestRunLoop::FireDueTimers() { FireTimers(true); }

void TestRunLoop::FireAllTimers() { FireTimers(false); }

// Due handlers are collected before any is called, because onTimer may change mTimers and so
// invalidate an iteration over it.
void TestRunLoop::FireTimers(bool dueOnly)
{
  const auto now = std::chrono::steady_clock::now();
  std::vector<Linux::ITimerHandler*> firing;
  firing.swap(mFiring);
  firing.clear();
  for (Timer& t : mTimers)
    if (!dueOnly || t.due <= now)
    {
      firing.push_back(t.handler);
      // The next due time counts from now, not from the missed one, so a late pass calls a timer
      // once instead of catching up. A 10 ms timer served 35 ms late is next due 10 ms from now.
      t.due = now + t.period;
    }
  for (Linux::ITimerHandler* handler : firing)
    if (std::any_of(mTimers.begin(), mTimers.end(), [handler](const Timer& t) { return t.handler == handler; }))
      handler->onTimer();
  mFiring.swap(firing);
}

tresult PLUGIN_API TestPlugFrame::queryInterface(const TUID queried, void** obj)
{
  // The loop answers for itself, so the reference is counted on the loop and not on the frame.
  // Without a loop the request falls through to kNoInterface.
  if (runLoop && iplug::SameId(queried, Linux::IRunLoop::iid))
    return runLoop->queryInterface(queried, obj);
  if (iplug::SameId(queried, FUnknown::iid) || iplug::SameId(queried, IPlugFrame::iid))
  {
    *obj = static_cast<IPlugFrame*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult PLUGIN_API TestPlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
  // Counted before the arguments are checked, so a request with a null view or size counts too.
  ++resizeRequests;
  return view && newSize ? view->onSize(newSize) : kInvalidArgument;
}
}  // namespace vst3test
