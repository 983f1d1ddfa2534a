// Headless test host.
#include "platform/iplug/TestHost.h"

#include <cassert>
#include <limits>

namespace iplug
{
TestHost::TestHost(const Factory& factory, EEdition edition, EAPI api)
{
  // Room for what many blocks send, so that recording MIDI output and parameter notifications on the audio thread
  // does not allocate (the no-heap tests run whole blocks under this host), written once so that it does not fault
  // a page either, as a real host's event lists do not (the page-fault tests count the audio thread's).
  mMidiOut.resize(kMidiOutCapacity);
  mMidiOut.clear();
  mParamEvents.resize(kParamEventCapacity);
  mParamEvents.clear();
  mProcessorParamChanges.resize(kMidiOutCapacity);
  mProcessorParamChanges.clear();
  InstanceInfo info;
  info.api = api;
  info.edition = edition;
  info.host = this;
  mPlug = factory(info);
  assert(mPlug);
  mInputs.resize(static_cast<size_t>(mPlug->MaxNChannels(kInput)));
  mOutputs.resize(static_cast<size_t>(mPlug->MaxNChannels(kOutput)));
}

TestHost::~TestHost()
{
  // The plug-in may still call back while it is destroyed; the records must outlive it.
  mPlug.reset();
}

void TestHost::Reset(double sampleRate, int blockSize)
{
  mPlug->SetSampleRate(sampleRate);
  mPlug->SetBlockSize(blockSize);
  mPlug->ResetProcessing();
}

void TestHost::Deactivate() { mPlug->StopProcessing(); }

void TestHost::SetChannelConnections(int nInputs, int nOutputs) { mPlug->SetChannelConnections(nInputs, nOutputs); }

void TestHost::Process(int nFrames)
{
  std::vector<sample*> in, out;
  for (size_t c = 0; c < mInputs.size(); ++c)
  {
    // Unconnected inputs carry silence, as a wrapper delivers them.
    if (static_cast<int>(c) >= mPlug->NInChansConnected())
      mInputs[c].assign(static_cast<size_t>(nFrames), 0.);
    else
      mInputs[c].resize(static_cast<size_t>(nFrames), 0.);
    in.push_back(mInputs[c].data());
  }
  for (auto& channel : mOutputs)
  {
    channel.assign(static_cast<size_t>(nFrames), std::numeric_limits<sample>::quiet_NaN());
    out.push_back(channel.data());
  }
  mPlug->SetTimeInfo(mTimeInfo);
  mPlug->ProcessBuffers(in.data(), out.data(), nFrames);
  if (mTimeInfo.mTransportIsRunning && mPlug->GetSampleRate() > 0.)
  {
    const double seconds = nFrames / mPlug->GetSampleRate();
    mTimeInfo.mSamplePos += nFrames;
    mTimeInfo.mPPQPos += seconds * mTimeInfo.mTempo / 60.;
  }
}

void TestHost::SetParamFromHost(int paramIdx, double normalizedValue, int sampleOffset)
{
  mPlug->SetParameterFromHost(paramIdx, normalizedValue, sampleOffset);
}

void TestHost::SendMidi(const IMidiMsg& msg) { mPlug->ReceiveMidiMsg(msg); }

void TestHost::Idle(int ticks)
{
  for (int i = 0; i < ticks; ++i)
    mPlug->IdleTick();
}

void TestHost::ClearRecords()
{
  {
    std::lock_guard lock(mParamEventsMutex);
    mParamEvents.clear();
  }
  mMidiOut.clear();
  mProcessorParamChanges.clear();
  mLatencyReports.clear();
  mAllParamsChanged = 0;
}

void TestHost::BeginInformHostOfParamChange(int paramIdx)
{
  std::lock_guard lock(mParamEventsMutex);
  mParamEvents.push_back({ParamEvent::Kind::Begin, paramIdx, 0.});
}

void TestHost::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  std::lock_guard lock(mParamEventsMutex);
  mParamEvents.push_back({ParamEvent::Kind::Value, paramIdx, normalizedValue});
}

void TestHost::EndInformHostOfParamChange(int paramIdx)
{
  std::lock_guard lock(mParamEventsMutex);
  mParamEvents.push_back({ParamEvent::Kind::End, paramIdx, 0.});
}

void TestHost::InformHostOfParamChangeFromProcessor(int paramIdx, double normalizedValue, int sampleOffset)
{
  mProcessorParamChanges.push_back({paramIdx, normalizedValue, sampleOffset});
}

void TestHost::InformHostOfAllParamsChanged() { ++mAllParamsChanged; }

bool TestHost::SendMidiMsg(const IMidiMsg& msg)
{
  mMidiOut.push_back(msg);
  return true;
}

void TestHost::SetLatency(int samples) { mLatencyReports.push_back(samples); }
}  // namespace iplug
