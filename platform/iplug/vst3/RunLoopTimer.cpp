// The run-loop callbacks' interface plumbing.
#include "platform/iplug/vst3/RunLoopTimer.h"

#include "platform/iplug/vst3/VST3Guard.h"
#include "platform/iplug/vst3/VST3Ids.h"

namespace iplug
{
// Passes the host run loop's timer and descriptor wakes on to the stored callbacks, with Guarded
// around each call. Each queryInterface answers for FUnknown and its one handler interface, and
// leaves the reference count alone because the owner, not the count, decides the lifetime.
Steinberg::tresult PLUGIN_API RunLoopTimer::queryInterface(const Steinberg::TUID queried, void** obj)
{
  if (obj == nullptr)
    return Steinberg::kInvalidArgument;
  if (SameId(queried, Steinberg::FUnknown::iid) || SameId(queried, Steinberg::Linux::ITimerHandler::iid))
  {
    *obj = static_cast<Steinberg::Linux::ITimerHandler*>(this);
    return Steinberg::kResultOk;
  }
  *obj = nullptr;
  return Steinberg::kNoInterface;
}

void PLUGIN_API RunLoopTimer::onTimer()
{
  Guarded(0,
          [&]
          {
            // Calling an empty std::function throws, so an empty callback is skipped.
            if (mTick)
              mTick();
            return 0;
          });
}

Steinberg::tresult PLUGIN_API RunLoopFdHandler::queryInterface(const Steinberg::TUID queried, void** obj)
{
  if (obj == nullptr)
    return Steinberg::kInvalidArgument;
  // Both ids get the same pointer, since IEventHandler derives from FUnknown.
  if (SameId(queried, Steinberg::FUnknown::iid) || SameId(queried, Steinberg::Linux::IEventHandler::iid))
  {
    *obj = static_cast<Steinberg::Linux::IEventHandler*>(this);
    return Steinberg::kResultOk;
  }
  *obj = nullptr;
  return Steinberg::kNoInterface;
}

void PLUGIN_API RunLoopFdHandler::onFDIsSet(Steinberg::Linux::FileDescriptor)
{
  Guarded(0,
          [&]
          {
            if (mReady)
              mReady();
            return 0;
          });
}
}  // namespace iplug
