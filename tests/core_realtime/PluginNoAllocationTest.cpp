// The plug-in's audio block never touches the heap: the densest patch, host automation delivered on the audio
// thread, MIDI controllers that set parameters, modulation restores, voices off, preset-style re-application and a
// host block longer than the work buffers.
#include "bench/DensestPatch.h"
#include "core/MakePlug.h"
#include "platform/iplug/TestHost.h"

#include "tests/HeapCalls.h"
#include "tests/core/TessaloomV2Probe.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

TEST(PluginRealtime, ProcessBlockNeverTouchesTheHeap)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocation counting needs a build without sanitizers";
#else
  iplug::TestHost host([](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug> { return MakePlug(info); });
  host.Reset(48000., 256);
  auto& plug = host.PlugAs<TessaloomV2>();
  SetUpDensestPatch(plug, 48000.f);

  constexpr int kFrames = 20000;
  std::vector<double> inL(kFrames, 0.1), inR(kFrames, -0.1), outL(kFrames), outR(kFrames);
  double* inputs[] = {inL.data(), inR.data()};
  double* outputs[] = {outL.data(), outR.data()};
  auto block = [&](int frames) { plug.ProcessBlock(inputs, outputs, frames); };
  auto automate = [&](int idx, double normalized) { plug.SetParameterFromHost(idx, normalized, 0); };
  for (int b = 0; b < 8; ++b)
    block(256);

  StartCountingHeapCalls();
  for (int b = 0; b < 40; ++b)
  {
    automate(kV1Position, 0.01 * b);
    automate(kV2Pitch, 0.02 * b);
    block(256);
  }
  // Controllers set their parameters and tell the host from the audio thread: the mod wheel, expression, a Freeze
  // press and release, the pedal's expression.
  for (const auto& [status, controller, value] :
       {std::tuple{0xB0, 1, 0}, std::tuple{0xB0, 11, 90}, std::tuple{0xB0, 112, 127}, std::tuple{0xB0, 112, 0},
        std::tuple{0xBF, 11, 64}})
  {
    host.SendMidi(iplug::IMidiMsg(0, uint8_t(status), uint8_t(controller), uint8_t(value)));
    block(64);
  }
  automate(kV1FiltModel, 0.7);
  automate(kMasterFilterModel, 0.3);
  automate(kV2SpecOn, 0.);
  automate(kLane0Enabled, 0.);  // its restore runs inside the block
  automate(kPlayMode, 1.);
  automate(kV1HeadCount, 0.);
  automate(kInputMode, 1.);  // the live-input rule: loop region, Play, host notifications
  automate(kV1MorphLfoRate, 0.9);
  block(256);
  TessaloomV2Probe::Block(plug).RequestVoicesOff();
  TessaloomV2Probe::Block(plug).RequestTransportResync();
  block(kFrames);  // longer than the work buffers
  automate(kPlayMode, 0.);
  for (int b = 0; b < 10; ++b)
    block(512);
  EXPECT_EQ(StopCountingHeapCalls(), 0);
  for (double s : outL)
    ASSERT_TRUE(std::isfinite(s));
#endif
}
