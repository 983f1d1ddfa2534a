// Processing side of the plug-in: audio blocks, MIDI in and out, reset, sample rate, latency, channels, time.
#pragma once

#include "platform/iplug/Config.h"
#include "platform/iplug/IMidiMsg.h"
#include "platform/iplug/IPlugConstants.h"
#include "platform/iplug/ITimeInfo.h"
#include "platform/iplug/InstanceInfo.h"

#include <atomic>

namespace iplug
{
class IPlugProcessor
{
public:
  IPlugProcessor(const InstanceInfo& info, const Config& config);
  virtual ~IPlugProcessor() = default;

  // Audio thread. inputs and outputs hold MaxNChannels() channel pointers each; inputs that are not connected
  // hold silence. The default writes silence.
  virtual void ProcessBlock(sample** inputs, sample** outputs, int nFrames);
  // Audio thread, before the block that contains the message; only when the plug-in takes MIDI input.
  virtual void ProcessMidiMsg(const IMidiMsg& msg) {}
  // Processing (re)starts, or the sample rate or block size changed. The wrapper's thread, never concurrent with
  // ProcessBlock. ProcessingActive() is already true.
  virtual void OnReset() {}
  // The host stopped processing: no block comes until the next OnReset. The wrapper's thread.
  virtual void OnDeactivate() {}

  double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  // The host has started processing at GetSampleRate() (ResetProcessing) and not stopped it since. Otherwise the
  // rate is only a default or a set-up that the host may replace before it starts: audio will not play at it.
  bool ProcessingActive() const { return mProcessingActive.load(std::memory_order_acquire); }
  // The host renders offline (set up for it before processing starts): blocks come as fast as it makes them, and
  // no block has a deadline, so the audio block may do what takes time rather than fall behind.
  bool RenderingOffline() const { return mRenderingOffline.load(std::memory_order_relaxed); }
  int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
  int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
  // Reports the latency to the host when it changes.
  void SetLatency(int samples);
  // Audio thread: hands a message to the host's MIDI output; false without MIDI output or when the host refused.
  bool SendMidiMsg(const IMidiMsg& msg);

  int MaxNChannels(ERoute direction) const;
  int NChannelsConnected(ERoute direction) const;
  int NInChansConnected() const { return NChannelsConnected(kInput); }

  // Audio thread: the host's transport for the current block.
  const ITimeInfo& GetTimeInfo() const { return mTimeInfo; }
  double GetTempo() const { return mTimeInfo.mTempo; }
  double GetPPQPos() const { return mTimeInfo.mPPQPos; }
  bool GetTransportIsRunning() const { return mTimeInfo.mTransportIsRunning; }

  // Wrapper side. Rates and sizes that are not positive and finite are ignored; channel counts are limited to
  // the channel I/O string.
  void SetSampleRate(double sampleRate);
  void SetBlockSize(int blockSize);
  void SetRenderingOffline(bool offline) { mRenderingOffline.store(offline, std::memory_order_relaxed); }
  void SetChannelConnections(int nInputs, int nOutputs);
  void SetTimeInfo(const ITimeInfo& timeInfo) { mTimeInfo = timeInfo; }

  // Entry points for wrappers; exceptions from the plug-in are caught (a failed block is silence).
  void ProcessBuffers(sample** inputs, sample** outputs, int nFrames);
  void ReceiveMidiMsg(const IMidiMsg& msg);
  // Marks processing active, then runs OnReset.
  void ResetProcessing();
  // Marks processing stopped, then runs OnDeactivate (VST3 setActive(false)).
  void StopProcessing();

private:
  IHostCallbacks* mHost;
  ChannelLimits mChannelLimits;
  bool mDoesMidiIn;
  bool mDoesMidiOut;
  std::atomic<double> mSampleRate{44100.};
  std::atomic<bool> mProcessingActive{false};
  std::atomic<int> mBlockSize{512};
  std::atomic<bool> mRenderingOffline{false};
  std::atomic<int> mLatency{0};
  std::atomic<int> mInputsConnected{0};
  std::atomic<int> mOutputsConnected{0};
  ITimeInfo mTimeInfo;
};
}  // namespace iplug
