// Plug-in base as the hosting API sees it: host notification of parameter changes, editor gestures, messages
// from the editor and the idle tick.
#pragma once

#include "platform/iplug/IEditorDelegate.h"
#include "platform/iplug/IPluginBase.h"
#include "platform/iplug/ParamMotions.h"

#include <cstdint>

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

  // Audio thread, during ProcessBlock or ProcessMidiMsg: the plug-in's own processing sets a parameter (a setting
  // another change forces). The parameter takes the value (constrained), OnParamChange runs with the host source,
  // as for an automation point, and the host learns the value the parameter took at sampleOffset of the current
  // block, through its audio-thread channel. Never blocks or allocates; an invalid index does nothing.
  void SetParameterValueFromProcessor(int paramIdx, double normalizedValue, int sampleOffset);

  // A move of the plug-in's own: a controller or MIDI learn turns the parameter. It takes the value (constrained) and
  // OnParamChange runs with the source, and the host is told nothing until the moves settle (SettleOwnMoves), so a host
  // that passes told values back late plays none of a gesture's steps again. An end it was told that comes back after
  // the next end was told is a value of its own, though: steps 0.3 to 0.5 s apart with echoes 0.3 to 1 s late step the
  // parameter back, and a second late it can end at an earlier end. onTimeline: the move comes from the audio block or
  // in MIDI the host plays, whose next moves come only with its next blocks. Any thread; an invalid index does nothing.
  void MoveParameterValue(int paramIdx, double normalizedValue, EParamSource source, int sampleOffset,
                          bool onTimeline = false);
  // A move of the plug-in's own that sets the parameter going without setting it (a glide's new aim), noted before
  // ValueForHost changes. Any thread.
  void NoteOwnMove(int paramIdx, bool onTimeline = false);
  // A step of a motion of the plug-in's own toward ValueForHost (a glide): the parameter takes the value
  // (constrained) and OnParamChange runs with the source; the host is told nothing, and the motion's moves settle as
  // they would without it. The thread that owns the motion (the audio block, or a thread standing in for it); an
  // invalid index does nothing.
  void StepParameterValue(int paramIdx, double normalizedValue, EParamSource source);
  // The thread that owns the audio side (the audio block at its start, or a thread standing in for it), once per
  // call with the frames it goes on to process: hands each parameter whose last move came spanFrames or more
  // processed frames ago to tell(paramIdx), once, for the host to learn where it ends. A thread standing in leaves
  // the moves on the host's timeline to its blocks: a host that stalls mid-gesture is not told a step of it.
  template <class Tell> void SettleOwnMoves(int64_t spanFrames, int64_t frames, bool standingIn, Tell&& tell)
  {
    mOwnMoves.Settle(spanFrames, !standingIn, tell);
    mOwnMoves.Advance(frames);
  }
  // Audio thread, as SetParameterValueFromProcessor: the host learns where the parameter goes (HostView) once
  // moves of the plug-in's own settled.
  void InformHostOfParamTargetFromProcessor(int paramIdx);

  // UI thread: tells the host what it holds of the parameter (HostView), as one gesture (begin, value, end): for
  // moves that settled, or for a change whose notice the plug-in kept (KeepHostNotice). Kept in turn while the
  // calling thread must not call out. An invalid index does nothing.
  void InformHostOfParamGesture(int paramIdx);

  // Editor -> plug-in message (UI thread); reaches OnMessage. False when OnMessage failed or threw.
  bool SendArbitraryMsgFromUI(int msgTag, int ctrlTag = -1, int dataSize = 0, const void* pData = nullptr);
  virtual bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData) { return false; }

  // The 20 ms idle tick (UI thread). Driven by whoever hosts the plug-in: the VST3 wrapper from the host's run
  // loop timer, the standalone wrapper from its main loop, the test host by explicit calls; all through IdleTick.
  virtual void OnIdle() {}

  // Any thread: the normalised value the host is told of a parameter: where it goes. A motion of the plug-in's own
  // that goes on over blocks (a glide) is told where it ends and takes its steps unheard. The default: the value it
  // holds.
  virtual double ValueForHost(int paramIdx) const { return GetParam(paramIdx)->GetNormalized(); }
  // Any thread: the value the host holds of the parameter: while moves of the plug-in's own have not settled, the
  // one it held before them, else ValueForHost. What the host reads of the parameter.
  double HostView(int paramIdx) const;
  // Any thread: whether a value the host sets is the one it holds (HostView): then it changes nothing, however late
  // a host passing back what it was told brings it. Every other value is the host's own. An invalid index holds
  // nothing.
  bool HostHolds(int paramIdx, double normalizedValue) const;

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
  ParamMotions mOwnMoves;
  // Sets the parameter and applies the change, which may throw: the host's call never does.
  template <typename Apply> void SetFromHost(int paramIdx, double normalizedValue, Apply apply);
};
}  // namespace iplug
