// Headless host for tests: creates a plug-in that reports to it, drives reset, audio blocks, host automation,
// MIDI, time info and idle ticks, and records what the plug-in tells the host.
#pragma once

#include "platform/iplug/IPlug.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace iplug
{
class TestHost final : public IHostCallbacks
{
public:
  using Factory = std::function<std::unique_ptr<IPlug>(const InstanceInfo&)>;

  struct ParamEvent
  {
    enum class Kind
    {
      Begin,
      Value,
      End,
    };
    Kind kind;
    int paramIdx;
    double normalizedValue;  // Value events only
    bool operator==(const ParamEvent&) const = default;
  };

  // A parameter the plug-in set from its own processing, as the host's audio-thread channel receives it.
  struct ProcessorParamChange
  {
    int paramIdx;
    double normalizedValue;
    int sampleOffset;
    bool operator==(const ProcessorParamChange&) const = default;
  };

  explicit TestHost(const Factory& factory, EEdition edition = EEdition::Instrument, EAPI api = kAPITest);
  ~TestHost() override;
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  IPlug& Plug() { return *mPlug; }
  template <class T> T& PlugAs() { return dynamic_cast<T&>(*mPlug); }

  // Sets rate and block size, then starts processing (OnReset).
  void Reset(double sampleRate = 48000., int blockSize = 512);
  // Stops processing, as a host's deactivation does (OnDeactivate); Reset starts it again.
  void Deactivate();
  void SetChannelConnections(int nInputs, int nOutputs);
  // Input channel c for the next block; shorter inputs are padded with silence.
  std::vector<sample>& Input(int channel) { return mInputs[static_cast<size_t>(channel)]; }
  const std::vector<sample>& Output(int channel) const { return mOutputs[static_cast<size_t>(channel)]; }
  // One block of nFrames. Outputs start as NaN, so samples the plug-in leaves unwritten show up.
  void Process(int nFrames);
  void SetTimeInfo(const ITimeInfo& timeInfo) { mTimeInfo = timeInfo; }
  void SetParamFromHost(int paramIdx, double normalizedValue, int sampleOffset = 0);
  void SendMidi(const IMidiMsg& msg);
  void Idle(int ticks = 1);

  // Read once the threads that inform the host have stopped.
  const std::vector<ParamEvent>& ParamEvents() const { return mParamEvents; }
  const std::vector<IMidiMsg>& MidiOut() const { return mMidiOut; }
  const std::vector<ProcessorParamChange>& ProcessorParamChanges() const { return mProcessorParamChanges; }
  const std::vector<int>& LatencyReports() const { return mLatencyReports; }
  int AllParamsChangedCount() const { return mAllParamsChanged; }
  void ClearRecords();

  // IHostCallbacks
  void BeginInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChangeFromProcessor(int paramIdx, double normalizedValue, int sampleOffset) override;
  void InformHostOfAllParamsChanged() override;
  bool SendMidiMsg(const IMidiMsg& msg) override;
  void SetLatency(int samples) override;

private:
  std::unique_ptr<IPlug> mPlug;
  std::vector<std::vector<sample>> mInputs;
  std::vector<std::vector<sample>> mOutputs;
  ITimeInfo mTimeInfo;
  static constexpr size_t kParamEventCapacity = 1 << 12;
  // The plug-in may inform its host from any thread (a change routed on the thread that set it).
  std::mutex mParamEventsMutex;
  std::vector<ParamEvent> mParamEvents;
  static constexpr size_t kMidiOutCapacity = 1 << 14;
  std::vector<IMidiMsg> mMidiOut;
  std::vector<ProcessorParamChange> mProcessorParamChanges;
  std::vector<int> mLatencyReports;
  int mAllParamsChanged = 0;
};
}  // namespace iplug
