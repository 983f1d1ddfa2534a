// Live recording on the audio thread never touches the heap: starting takes and loops, recording, loop length and
// feedback requests, stop requests and voices off.
#include "core/MakePlug.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"

#include "tests/HeapCalls.h"
#include "tests/core/TessaloomV2Probe.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A stereo instance at 48 kHz in blocks of 512.
class LiveRecordingRealtime : public ::testing::Test
{
protected:
  LiveRecordingRealtime()
  {
    host.SetChannelConnections(2, 2);
    host.Reset(48000., 512);
  }

  iplug::TestHost host{[](const iplug::InstanceInfo& info) { return MakePlug(info); }};
  TessaloomV2& plug = host.PlugAs<TessaloomV2>();
};
}  // namespace

TEST_F(LiveRecordingRealtime, RecordingNeverTouchesTheHeap)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocation counting needs a build without sanitizers";
#else
  std::vector<float> left(512, 0.25f), right(512, -0.25f);
  const auto setPlain = [&](int param, double value)
  {
    plug.GetParam(param)->Set(value);
    TessaloomV2Probe::Live(plug).OnLiveRecordingParamChange(param);
  };

  setPlain(kInputMode, 2.);  // the start request; the parameter side runs off the audio thread
  StartCountingHeapCalls();
  for (int block = 0; block < 200; ++block)
  {
    TessaloomV2Probe::Live(plug).TakeRecordStopRequests();
    TessaloomV2Probe::Live(plug).RecordLiveInput(left.data(), right.data(), 512);
  }
  long calls = StopCountingHeapCalls();
  EXPECT_EQ(calls, 0);

  setPlain(kV1LiveLenMode, 2.);
  setPlain(kV1LiveLen, 0.7);
  setPlain(kV1LiveFB, 0.9);
  StartCountingHeapCalls();
  for (int block = 0; block < 100; ++block)
    TessaloomV2Probe::Live(plug).RecordLiveInput(left.data(), right.data(), 512);
  TessaloomV2Probe::Live(plug).EndRecordingsForVoicesOff();
  TessaloomV2Probe::Live(plug).RecordLiveInput(left.data(), right.data(), 512);
  calls = StopCountingHeapCalls();
  EXPECT_EQ(calls, 0);

  TessaloomV2Probe::ToggleLiveRecording(plug, 0);
  setPlain(kInputMode, 1.);
  StartCountingHeapCalls();
  TessaloomV2Probe::Live(plug).TakeRecordStopRequests();
  for (int block = 0; block < 100; ++block)
    TessaloomV2Probe::Live(plug).RecordLiveInput(left.data(), right.data(), 512);
  calls = StopCountingHeapCalls();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(plug.Engine().EditedLayer() == 0);
#endif
}

TEST_F(LiveRecordingRealtime, ALiveInputSetOnTheAudioThreadNeverTouchesTheHeap)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocation counting needs a build without sanitizers";
#else
  // A host that automates Input from its render thread: the settings a take needs (layer 2's own buffer, the loop
  // region, Play, the Layer voice mode) are made there and then, and the take starts in the same block.
  std::vector<double> inL(512, 0.25), inR(512, -0.25), outL(512), outR(512);
  double* inputs[] = {inL.data(), inR.data()};
  double* outputs[] = {outL.data(), outR.data()};
  const auto normalized = [&](int param, double plain) { return plug.GetParam(param)->ToNormalized(plain); };
  for (int mode : {1, 2})
  {
    host.SetParamFromHost(kInputMode, 0.);
    host.SetParamFromHost(kVoiceSel, normalized(kVoiceSel, 1.));
    host.SetParamFromHost(kV2Buffer, 0.);
    host.SetParamFromHost(kGlobalPlay, 0.);
    host.SetParamFromHost(kVoiceMode, 0.);
    plug.ProcessBlock(inputs, outputs, 512);
    host.ClearRecords();
    StartCountingHeapCalls();
    host.SetParamFromHost(kInputMode, normalized(kInputMode, double(mode)));
    plug.ProcessBlock(inputs, outputs, 512);
    EXPECT_EQ(StopCountingHeapCalls(), 0) << mode;
    const SampleBuffer* own = plug.Engine().Layer2OwnBuffer();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(plug.Engine().EffectiveBuffer(1), own) << mode;
    EXPECT_TRUE(own->recording.load()) << mode;
    EXPECT_EQ(plug.GetParam(kGlobalPlay)->Value(), 1.) << mode;
    EXPECT_EQ(plug.GetParam(kVoiceMode)->Value(), mode == 2 ? 1. : 0.) << mode;
  }
#endif
}
