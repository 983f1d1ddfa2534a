// Plug-in base as the hosting API sees it: host notification of parameter changes, editor gestures, messages
// from the editor and the idle tick.
#pragma once

#include "platform/iplug/IEditorDelegate.h"
#include "platform/iplug/IPluginBase.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace iplug
{
class IPlugAPIBase : public IPluginBase, public IEditorDelegate
{
public:
  IPlugAPIBase(const InstanceInfo& info, const Config& config);

  // Sets a parameter from the plug-in's own logic as one host gesture (begin, value, end) and calls OnParamChange
  // with the UI source. UI thread; an invalid index does nothing.
  void SetParameterValue(int paramIdx, double normalizedValue);

  // The editor's gesture triple. SendParameterValueFromUI sets the parameter (constrained), informs the host of
  // the value it took, and calls OnParamChange with the UI source. Hosts take gestures on their UI thread only, so
  // from any other thread (controllers, MIDI ports) the value is set and OnParamChange runs at once, while the
  // host hears the whole gesture, with the value the parameter then holds, at the next idle tick.
  void BeginInformHostOfParamChangeFromUI(int paramIdx);
  void SendParameterValueFromUI(int paramIdx, double normalizedValue);
  void EndInformHostOfParamChangeFromUI(int paramIdx);

  // Editor -> plug-in message (UI thread); reaches OnMessage. False when OnMessage failed or threw.
  bool SendArbitraryMsgFromUI(int msgTag, int ctrlTag = -1, int dataSize = 0, const void* pData = nullptr);
  virtual bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData) { return false; }

  // The 20 ms idle tick (UI thread). Driven by whoever hosts the plug-in: the VST3 wrapper from the host's run
  // loop timer, the standalone wrapper from its main loop, the test host by explicit calls; all through IdleTick.
  virtual void OnIdle() {}

  // Entry points for wrappers; exceptions from the plug-in are caught here.
  void IdleTick();
  // Host automation (host thread or audio thread): sets the parameter (constrained) and calls OnParamChange with
  // the host source. An invalid index does nothing.
  void SetParameterFromHost(int paramIdx, double normalizedValue, int sampleOffset);

private:
  void InformHostOfParamChange(int paramIdx);
  bool OnUIThread() const { return std::this_thread::get_id() == mUIThread.load(std::memory_order_relaxed); }
  void ReportDeferredGestures();

  // The thread that built the plug-in until the first idle tick names the one that runs it.
  std::atomic<std::thread::id> mUIThread{std::this_thread::get_id()};
  // One flag per parameter whose gesture waits for the idle tick; set by any thread, cleared by the idle tick.
  std::unique_ptr<std::atomic<uint8_t>[]> mDeferredGestures;
  std::atomic<bool> mAnyDeferredGesture{false};
};
} // namespace iplug
