// Callbacks on the host's run loop (the host's UI thread), the way Linux VST3 hosts offer timers and file
// descriptor watches.
#pragma once

#include "pluginterfaces/gui/iplugview.h"

#include <functional>
#include <utility>

namespace iplug
{
// Owned by whoever registered it; the host holds no counted reference, so the count is fixed.
class RunLoopTimer final : public Steinberg::Linux::ITimerHandler
{
public:
  explicit RunLoopTimer(std::function<void()> tick) : mTick(std::move(tick)) {}

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }
  // Host run loop; exceptions stay here.
  void PLUGIN_API onTimer() override;

private:
  std::function<void()> mTick;
};

// Called when a watched file descriptor is readable; owned like RunLoopTimer.
class RunLoopFdHandler final : public Steinberg::Linux::IEventHandler
{
public:
  explicit RunLoopFdHandler(std::function<void()> ready) : mReady(std::move(ready)) {}

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }
  // Host run loop; exceptions stay here.
  void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;

private:
  std::function<void()> mReady;
};
}  // namespace iplug
