// The instance as the plug-in's host: notifications to the host's component handler, delivered on the UI
// thread, and the UI-thread pump that also drives the plug-in's idle tick.
#include "platform/iplug/vst3/IPlugVST3.h"

#include "platform/iplug/vst3/RunLoopTimer.h"
#include "platform/iplug/vst3/VST3Guard.h"

#include <utility>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace iplug
{
namespace
{
constexpr int32 kIdleTimerMs = 20;
// Idle ticks come at least this far apart: less than the timer's period, so that a host timer firing a little
// early still ticks, while entry points that pump on a loop-less host tick at most this often.
constexpr auto kIdleSpacing = std::chrono::milliseconds(15);

// Marks the UI thread as pumping for the enclosing scope.
class PumpingScope
{
public:
  explicit PumpingScope(bool& pumping) : mPumping(pumping) { mPumping = true; }
  ~PumpingScope() { mPumping = false; }
  PumpingScope(const PumpingScope&) = delete;
  PumpingScope& operator=(const PumpingScope&) = delete;

private:
  bool& mPumping;
};
}  // namespace

void IPlugVST3::AttachRunLoop(FUnknown* source)
{
  if (mRunLoop || source == nullptr)
    return;
  Linux::IRunLoop* runLoop = nullptr;
  if (source->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&runLoop)) != kResultOk || !runLoop)
    return;
  auto timer = std::make_unique<RunLoopTimer>([this] { PumpUIThread(); });
  // An open view already pumps: the timer joins the loop when the view goes.
  if (!mViewAttached && runLoop->registerTimer(timer.get(), kIdleTimerMs) != kResultOk)
  {
    runLoop->release();
    return;
  }
  mRunLoop = runLoop;
  mTimer = std::move(timer);
}

void IPlugVST3::DetachRunLoop()
{
  if (mRunLoop)
  {
    if (!mViewAttached)
      mRunLoop->unregisterTimer(mTimer.get());
    mRunLoop->release();
  }
  mRunLoop = nullptr;
  mTimer.reset();
}

void IPlugVST3::EditorViewAttached(bool attached)
{
  if (attached == mViewAttached)
    return;
  mViewAttached = attached;
  if (!mRunLoop)
    return;
  if (attached)
    mRunLoop->unregisterTimer(mTimer.get());
  else if (mRunLoop->registerTimer(mTimer.get(), kIdleTimerMs) != kResultOk)
  {
    // Without its timer the instance pumps from its entry points, as without a run loop.
    mRunLoop->release();
    mRunLoop = nullptr;
    mTimer.reset();
  }
}

void IPlugVST3::BeginInformHostOfParamChange(int paramIdx) { Deliver({HostRequest::Kind::BeginEdit, paramIdx, 0.}); }

void IPlugVST3::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  Deliver({HostRequest::Kind::PerformEdit, paramIdx, normalizedValue});
}

void IPlugVST3::EndInformHostOfParamChange(int paramIdx) { Deliver({HostRequest::Kind::EndEdit, paramIdx, 0.}); }

void IPlugVST3::InformHostOfAllParamsChanged() { Deliver({HostRequest::Kind::AllParamsChanged, -1, 0.}); }

void IPlugVST3::SetLatency(int samples) { Deliver({HostRequest::Kind::LatencyChanged, -1, 0.}); }

void IPlugVST3::Deliver(const HostRequest& request)
{
  if (OnUIThread() && !InProcessOnCaller())
    Dispatch(request);
  else if (!mRequests.Push(request))
    mRequestsOverflowed = true;  // the next pump asks the host to re-read every value instead
}

void IPlugVST3::Dispatch(const HostRequest& request)
{
  IComponentHandler* handler = mComponentHandler;
  if (handler == nullptr)
    return;
  switch (request.kind)
  {
    case HostRequest::Kind::BeginEdit: handler->beginEdit(static_cast<ParamID>(request.paramIdx)); break;
    case HostRequest::Kind::PerformEdit:
      handler->performEdit(static_cast<ParamID>(request.paramIdx), request.value);
      break;
    case HostRequest::Kind::EndEdit: handler->endEdit(static_cast<ParamID>(request.paramIdx)); break;
    case HostRequest::Kind::AllParamsChanged: handler->restartComponent(kParamValuesChanged); break;
    case HostRequest::Kind::LatencyChanged: handler->restartComponent(kLatencyChanged); break;
  }
}

void IPlugVST3::DispatchProcessorEdits()
{
  mEditPumps.fetch_add(1, std::memory_order_acq_rel);
  TellProcessorEdits();
}

void IPlugVST3::TellProcessorEdits()
{
  // The host hears what it holds of each parameter now: where it goes, or, while a controller's moves have not
  // settled, what it was told before them.
  mProcessorEdits->TakeEach(
    [&](int paramIdx)
    {
      Dispatch({HostRequest::Kind::BeginEdit, paramIdx, 0.});
      Dispatch({HostRequest::Kind::PerformEdit, paramIdx, mPlug->HostView(paramIdx)});
      Dispatch({HostRequest::Kind::EndEdit, paramIdx, 0.});
    });
}

bool IPlugVST3::TellEditsNoPumpTook()
{
  // The UI thread is the host's place for edits: only what waited a whole turn while it never came by is told from
  // here, which is all a host that renders elsewhere and calls nothing once it played a move ever hears of its end.
  const uint64_t pumps = mEditPumps.load(std::memory_order_acquire);
  bool waiting = mEditsWaitForThePump.load(std::memory_order_relaxed) && mProcessorEdits->AnyRaised();
  if (waiting && mNoticeEditsWaited && pumps == mNoticePumps)
  {
    TellProcessorEdits();
    waiting = false;
  }
  mNoticeEditsWaited = waiting;
  mNoticePumps = pumps;
  return waiting;
}

void IPlugVST3::UpdateNoticeThread()
{
  if (!mActive || mRunLoop != nullptr || mComponentHandler == nullptr)
    StopNoticeThread();
  else if (!mNoticeThread.running())
  {
    mNoticeEditsWaited = false;
    mNoticeThread.start([this] { return TellEditsNoPumpTook(); }, kIdleTimerMs, kIdleTimerMs);
  }
}

void IPlugVST3::TellProcessorEditsAfterBlock()
{
  // Only a host that renders on its UI thread may be told here; a pump under way (the host processing from inside a
  // notification) tells them itself.
  if (!OnUIThread() || mPumping || InProcessOnCaller())
    return;
  // Marked as pumping, so that a host answering an edit by calling us back starts no pump, and no idle tick, inside
  // its process call.
  const PumpingScope pumping(mPumping);
  DispatchProcessorEdits();
}

void IPlugVST3::PumpUIThread()
{
  // A host that answers a notification by calling us back must not start a second pump inside the first, and a host
  // that renders on this thread gets no notification and no idle tick inside its process call.
  if (!OnUIThread() || mPumping || InProcessOnCaller())
    return;
  const PumpingScope pumping(mPumping);
  HostRequest request;
  while (mRequests.Pop(request))
    Dispatch(request);
  DispatchProcessorEdits();
  if (mRequestsOverflowed.exchange(false))
    Dispatch({HostRequest::Kind::AllParamsChanged, -1, 0.});
  const auto now = std::chrono::steady_clock::now();
  if (now - mLastIdle >= kIdleSpacing)
  {
    mLastIdle = now;
    mPlug->IdleTick();
  }
}

void IPlugVST3::PumpIfNoRunLoop()
{
  if (!mRunLoop)
    PumpUIThread();
}

tresult PLUGIN_API IPlugVST3::setComponentHandler(IComponentHandler* handler)
{
  return Guarded(kInternalError,
                 [&]
                 {
                   if (handler == mComponentHandler)
                     return kResultOk;
                   // Nothing reaches a handler once the host lets it go.
                   StopNoticeThread();
                   if (handler)
                     handler->addRef();
                   if (mComponentHandler)
                     mComponentHandler->release();
                   mComponentHandler = handler;
                   mUIThread = std::this_thread::get_id();
                   AttachRunLoop(handler);
                   UpdateNoticeThread();
                   PumpIfNoRunLoop();
                   return kResultOk;
                 });
}
}  // namespace iplug
