// What a plug-in object learns about its host at construction: the hosting API, the edition, and the interface
// through which it tells the host about parameter gestures, MIDI output, latency and restarts.
#pragma once

#include "platform/iplug/IMidiMsg.h"
#include "platform/iplug/IPlugConstants.h"

namespace iplug
{
// Implemented by each wrapper (standalone, VST3) and by the test host.
class IHostCallbacks
{
public:
  virtual ~IHostCallbacks() = default;

  // UI thread (editor edits and the idle tick); also from SetParameterValue on whatever thread calls it.
  virtual void BeginInformHostOfParamChange(int paramIdx) = 0;
  virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) = 0;
  virtual void EndInformHostOfParamChange(int paramIdx) = 0;
  // Audio thread, during ProcessBlock or ProcessMidiMsg: the plug-in set a parameter itself from what it played (a
  // setting another change forces); the host learns the value the parameter took at sampleOffset, counted from the
  // start of the block the plug-in is processing. Must neither block nor allocate.
  virtual void InformHostOfParamChangeFromProcessor(int paramIdx, double normalizedValue, int sampleOffset) = 0;
  // The same once moves of the plug-in's own settled (a controller turned it): the host learns the value the
  // parameter ends at, which a glide reaches over later blocks without further notice. By default told as a change.
  virtual void InformHostOfParamTargetFromProcessor(int paramIdx, double normalizedValue, int sampleOffset)
  {
    InformHostOfParamChangeFromProcessor(paramIdx, normalizedValue, sampleOffset);
  }
  // Every parameter may have changed (a preset was restored): the host should re-read all values.
  virtual void InformHostOfAllParamsChanged() = 0;
  // Audio thread, during ProcessBlock or ProcessMidiMsg: must neither block nor allocate.
  virtual bool SendMidiMsg(const IMidiMsg& msg) = 0;
  // The thread that runs OnReset: the plug-in's processing latency in samples changed.
  virtual void SetLatency(int samples) = 0;
};

struct InstanceInfo
{
  EAPI api = kAPITest;
  EEdition edition = EEdition::Instrument;
  IHostCallbacks* host = nullptr;  // not owned; outlives the plug-in; may be null (nothing is reported)
  // The standalone program's --no-io: the plug-in opens no MIDI port and no controller device of its own.
  bool devicesOff = false;
};
}  // namespace iplug
