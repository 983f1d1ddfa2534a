// Processor state, MIDI output, channel bookkeeping and the guarded processing entry points.
#include "platform/iplug/IPlugProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace iplug
{
// The host pointer may be null, so each use tests it. A negative configured latency becomes 0, and
// the host is not notified from here.
IPlugProcessor::IPlugProcessor(const InstanceInfo& info, const Config& config)
  : mHost(info.host),
    mChannelLimits(ParseChannelIO(config.channelIOStr)),
    mDoesMidiIn(config.plugDoesMidiIn),
    mDoesMidiOut(config.plugDoesMidiOut),
    mLatency(std::max(config.latency, 0))
{
  // Every channel the I/O string allows counts as connected until SetChannelConnections says
  // otherwise.
  mInputsConnected = mChannelLimits.maxInputs;
  mOutputsConnected = mChannelLimits.maxOutputs;
}

void IPlugProcessor::ProcessBlock(sample** inputs, sample** outputs, int nFrames)
{
  // All outputs up to the maximum are written, connected or not, so each needs a valid pointer
  // with room for nFrames.
  for (int c = 0; c < MaxNChannels(kOutput); ++c)
    std::fill(outputs[c], outputs[c] + nFrames, 0.);
}

void IPlugProcessor::SetLatency(int samples)
{
  samples = std::max(samples, 0);
  // exchange returns the previous value, so the host hears only of real changes: going from 0 to
  // 256 notifies once, a second 256 does not.
  if (mLatency.exchange(samples) != samples && mHost)
    mHost->SetLatency(samples);
}

bool IPlugProcessor::SendMidiMsg(const IMidiMsg& msg) { return mDoesMidiOut && mHost && mHost->SendMidiMsg(msg); }

int IPlugProcessor::MaxNChannels(ERoute direction) const
{
  return direction == kInput ? mChannelLimits.maxInputs : mChannelLimits.maxOutputs;
}

int IPlugProcessor::NChannelsConnected(ERoute direction) const
{
  return direction == kInput ? mInputsConnected.load(std::memory_order_relaxed)
                             : mOutputsConnected.load(std::memory_order_relaxed);
}

void IPlugProcessor::SetSampleRate(double sampleRate)
{
  // The sign test alone would let +infinity through. A refused rate leaves the previous one in
  // place.
  if (std::isfinite(sampleRate) && sampleRate > 0.)
    mSampleRate = sampleRate;
}

void IPlugProcessor::SetBlockSize(int blockSize)
{
  if (blockSize > 0)
    mBlockSize = blockSize;
}

void IPlugProcessor::SetChannelConnections(int nInputs, int nOutputs)
{
  // With a limit of 2, a request for 6 gives 2 and -1 gives 0.
  mInputsConnected = std::clamp(nInputs, 0, mChannelLimits.maxInputs);
  mOutputsConnected = std::clamp(nOutputs, 0, mChannelLimits.maxOutputs);
}

void IPlugProcessor::ProcessBuffers(sample** inputs, sample** outputs, int nFrames)
{
  if (nFrames <= 0 || outputs == nullptr)
    return;
  try
  {
    // A throw may leave the outputs partly written, so the handler clears every channel over the
    // whole block.
    ProcessBlock(inputs, outputs, nFrames);
  }
  catch (...)
  {
    // Audio thread: no logging; the block becomes silence rather than garbage.
    for (int c = 0; c < MaxNChannels(kOutput); ++c)
      std::fill(outputs[c], outputs[c] + nFrames, 0.);
  }
}

void IPlugProcessor::ReceiveMidiMsg(const IMidiMsg& msg)
{
  if (!mDoesMidiIn)
    return;
  try
  {
    // A message whose handling throws is dropped silently, and later ones are still delivered.
    ProcessMidiMsg(msg);
  }
  catch (...)
  {
  }
}

namespace
{
// Runs one of the plug-in's processing hooks on the wrapper's thread; a failure is logged, never passed to the host.
template <class Hook> void RunHook(const char* name, Hook&& hook)
{
  try
  {
    hook();
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "[iplug] %s failed: %s\n", name, e.what());
  }
  catch (...)
  {
    std::fprintf(stderr, "[iplug] %s failed\n", name);
  }
}
}  // namespace

void IPlugProcessor::ResetProcessing()
{
  // The release store pairs with the acquire load in ProcessingActive(): a thread that sees true
  // also sees a sample rate set before this call.
  mProcessingActive.store(true, std::memory_order_release);
  RunHook("OnReset", [this] { OnReset(); });
}

void IPlugProcessor::StopProcessing()
{
  // The flag is cleared before the hook, so it stays false even if OnDeactivate throws.
  mProcessingActive.store(false, std::memory_order_release);
  RunHook("OnDeactivate", [this] { OnDeactivate(); });
}
}  // namespace iplug
