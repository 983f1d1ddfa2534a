// Plug-in base as the hosting API sees it: host notification of parameter changes, editor gestures, messages
// from the editor and the idle tick.
#pragma once

#include "platform/iplug/IEditorDelegate.h"
#include "platform/iplug/IPluginBase.h"

namespace iplug
{
class IPlugAPIBase : public IPluginBase, public IEditorDelegate
{
public:
  IPlugAPIBase(const InstanceInfo& info, const Config& config);

  // Sets a parameter from the plug-in's own logic as one host gesture (begin, value, end) and calls OnParamChange
  // with the UI source. UI thread; an invalid index does nothing.
  void SetParameterValue(int paramIdx, double normalizedValue);

  // The editor's gesture triple (UI thread). SendParameterValueFromUI sets the parameter (constrained), informs
  // the host of the value it took, and calls OnParamChange with the UI source.
  void BeginInformHostOfParamChangeFromUI(int paramIdx);
  void SendParameterValueFromUI(int paramIdx, double normalizedValue);
  void EndInformHostOfParamChangeFromUI(int paramIdx);

  // Audio thread, during ProcessBlock or ProcessMidiMsg: the plug-in's own processing sets a parameter (a MIDI
  // controller mapped to it). The parameter takes the value (constrained), OnParamChange runs with the host source,
  // as for an automation point, and the host learns the value the parameter took at sampleOffset of the current
  // block, through its audio-thread channel. Never blocks or allocates; an invalid index does nothing.
  void SetParameterValueFromProcessor(int paramIdx, double normalizedValue, int sampleOffset);

  // UI thread: tells the host of the value the parameter holds now, as one gesture (begin, value, end), for a change
  // whose notice the plug-in kept (KeepHostNotice). An invalid index does nothing.
  void InformHostOfParamGesture(int paramIdx);

  // Editor -> plug-in message (UI thread); reaches OnMessage. False when OnMessage failed or threw.
  bool SendArbitraryMsgFromUI(int msgTag, int ctrlTag = -1, int dataSize = 0, const void* pData = nullptr);
  virtual bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData) { return false; }

  // The 20 ms idle tick (UI thread). Driven by whoever hosts the plug-in: the VST3 wrapper from the host's run
  // loop timer, the standalone wrapper from its main loop, the test host by explicit calls; all through IdleTick.
  virtual void OnIdle() {}

  // UI thread: the normalised value to tell the host of a parameter the processor set, when the host hears of it
  // only later, between blocks, and may not hear of it again. A change that goes on over blocks may end after that
  // last chance, so the host hears where the parameter is heading. The default: the value it holds.
  virtual double ValueForHost(int paramIdx) const { return GetParam(paramIdx)->GetNormalized(); }

  // Entry points for wrappers; exceptions from the plug-in are caught here.
  void IdleTick();
  // Host automation (host thread or audio thread): sets the parameter (constrained) and calls OnParamChange with
  // the host source. An invalid index does nothing.
  void SetParameterFromHost(int paramIdx, double normalizedValue, int sampleOffset);
  // Host automation inside the host's process call (audio thread, between the plug-in's blocks, at sampleOffset of
  // the host's block): sets the parameter (constrained) and calls ProcessParamChange. An invalid index does nothing.
  void SetParameterFromHostInProcess(int paramIdx, double normalizedValue, int sampleOffset);

protected:
  // Audio thread, inside the host's process call, like ProcessMidiMsg: a host automation point. The plug-in takes
  // it as part of its audio processing (parameters it sets in turn go through SetParameterValueFromProcessor). The
  // default calls OnParamChange with the host source.
  virtual void ProcessParamChange(int paramIdx, int sampleOffset) { OnParamChange(paramIdx, kHost, sampleOffset); }
  // Any thread, before each call that would tell the host of a parameter change (a gesture's begin, value or end,
  // or a value from the processor): true when the calling thread must not call out to the host right now (it holds
  // what the host's answer could wait for). The host is then told nothing, and the plug-in tells it later through
  // InformHostOfParamGesture. The default keeps nothing.
  virtual bool KeepHostNotice(int paramIdx) { return false; }

private:
  void InformHostOfParamChange(int paramIdx);
  // Sets the parameter and applies the change, which may throw: the host's call never does.
  template <typename Apply> void SetFromHost(int paramIdx, double normalizedValue, Apply apply);
};
}  // namespace iplug
