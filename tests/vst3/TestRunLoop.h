// The run loop a Linux VST3 host offers a plug-in, pumped by hand by tests and benchmarks, and the host's frame
// around a view that hands it out.
#pragma once

#include "pluginterfaces/gui/iplugview.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <poll.h>
#include <vector>

namespace vst3test
{
// It sleeps in poll until a registered descriptor is readable or the next timer is due (rounded up to whole
// milliseconds, so it never spins in between), then calls the handlers. References are counted so a test can see
// that every one taken was given back. A pass allocates nothing once the loop has seen its handlers, so its own
// cost stays out of what a benchmark measures; a handler may run the loop again from inside a pass.
class TestRunLoop final : public Steinberg::Linux::IRunLoop
{
public:
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return static_cast<Steinberg::uint32>(++references); }
  Steinberg::uint32 PLUGIN_API release() override { return static_cast<Steinberg::uint32>(--references); }
  Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                     Steinberg::Linux::FileDescriptor fd) override;
  Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
  Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                              Steinberg::Linux::TimerInterval milliseconds) override;
  Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

  // One pass that waits at most until `latest`.
  void RunOnce(std::chrono::steady_clock::time_point latest);
  // One pass that waits at most 5 ms, so the caller looks at its own state often.
  void RunOnce() { RunOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(5)); }
  // Runs until the condition holds (true) or the time is up (false).
  bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  // Runs for that long, each timer at its own period: the host's loop while nothing else happens.
  void RunFor(std::chrono::milliseconds duration);
  // Calls the handlers of due timers only, without waiting.
  void FireDueTimers();
  // Calls every timer's handler now, due or not, as a host whose timers come early.
  void FireAllTimers();

  size_t EventHandlers() const { return mHandlers.size(); }
  size_t Timers() const { return mTimers.size(); }
  // The period the timer of that index asked for.
  std::chrono::milliseconds TimerPeriod(size_t index) const { return mTimers.at(index).period; }
  int references = 0;  // taken and not given back
  bool refuse = false;  // registrations fail, as a host whose loop cannot take more would

private:
  struct Watch
  {
    Steinberg::Linux::IEventHandler* handler;
    int fd;
  };
  struct Timer
  {
    Steinberg::Linux::ITimerHandler* handler;
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point due;
  };
  // Calls the handlers of the due timers (or of all), each only while it is still registered: a handler may
  // unregister itself or others.
  void FireTimers(bool dueOnly);

  std::vector<Watch> mHandlers;
  std::vector<Timer> mTimers;
  std::vector<pollfd> mFds;
  std::vector<Steinberg::Linux::ITimerHandler*> mFiring;
};

// The host's frame around a view: it offers the run loop when it has one, grants the sizes the view asks for and
// counts those requests.
class TestPlugFrame final : public Steinberg::IPlugFrame
{
public:
  explicit TestPlugFrame(TestRunLoop* loop) : runLoop(loop) {}
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  // Owned by the test, outliving every view that holds it.
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }
  Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
  TestRunLoop* runLoop;
  int resizeRequests = 0;
};
}  // namespace vst3test
