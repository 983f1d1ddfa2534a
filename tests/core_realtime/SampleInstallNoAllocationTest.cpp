// The audio block that installs a loaded sample (and hands the old one back) makes no heap call.
#include "core/MakePlug.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "tests/HeapCalls.h"
#include "tests/storage/AudioFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
[[maybe_unused]] std::unique_ptr<iplug::IPlug> Make(const iplug::InstanceInfo& info) { return MakePlug(info); }
} // namespace

TEST(SampleInstall, TheAudioBlockSwapsWithoutTouchingTheHeap)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "the sanitizers own the allocator";
#else
  iplug::TestHost host(Make);
  host.SetChannelConnections(2, 2);
  host.Reset(44100., 512);
  auto& plug = host.PlugAs<TessaloomV2>();
  const_cast<LayerEngine&>(plug.Engine()).SetEditedLayer(1);

  std::vector<float> samples(30000);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.5f * float(std::sin(double(i) * 0.06));
  const auto file = std::filesystem::temp_directory_path() / "long-file-name-beyond-the-short-string-buffer.wav";
  fixtures::WriteBytes(file, fixtures::Wav16(samples, 1, 44100));
  for (int round = 0; round < 2; ++round)  // the second round hands back a buffer that holds audio and an analysis
  {
    ASSERT_TRUE(plug.LoadAudioFile(file.string(), true));
    for (int i = 0; i < 2000 && plug.AudioMailbox().pending[1].load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(plug.AudioMailbox().slots[1].ready);
    plug.ApplyFinishedLoads();

    std::vector<double> inL(256), inR(256), outL(256), outR(256);
    double* ins[2] = {inL.data(), inR.data()};
    double* outs[2] = {outL.data(), outR.data()};
    StartCountingHeapCalls();
    plug.ProcessBlock(ins, outs, 256);
    EXPECT_EQ(StopCountingHeapCalls(), 0) << "round " << round;
    EXPECT_EQ(plug.Engine().Layer2OwnBuffer()->length, samples.size());
    EXPECT_EQ(plug.LayerSamplePath(1), file.string());
    plug.ApplyFinishedLoads();
  }
#endif
}

TEST(SampleInstall, TheAudioBlockInstallsAClearWithoutTouchingTheHeap)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "the sanitizers own the allocator";
#else
  iplug::TestHost host(Make);
  host.SetChannelConnections(2, 2);
  host.Reset(44100., 512);
  auto& plug = host.PlugAs<TessaloomV2>();
  std::vector<float> samples(30000);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.5f * float(std::sin(double(i) * 0.06));
  const auto file = std::filesystem::temp_directory_path() / "cleared.wav";
  fixtures::WriteBytes(file, fixtures::Wav16(samples, 1, 44100));
  ASSERT_TRUE(plug.LoadAudioFile(file.string(), true));
  for (int i = 0; i < 2000 && plug.AudioMailbox().pending[0].load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  plug.ApplyFinishedLoads();
  std::vector<double> inL(256), inR(256), outL(256), outR(256);
  double* ins[2] = {inL.data(), inR.data()};
  double* outs[2] = {outL.data(), outR.data()};
  plug.ProcessBlock(ins, outs, 256);
  plug.ApplyFinishedLoads();
  ASSERT_EQ(plug.Engine().Layer1Buffer().length, samples.size());

  plug.ClearAllSamples();  // a block just ran: the clear waits for the next one
  ASSERT_TRUE(plug.SampleReplacePending(0));
  StartCountingHeapCalls();
  plug.ProcessBlock(ins, outs, 256);
  EXPECT_EQ(StopCountingHeapCalls(), 0);
  EXPECT_EQ(plug.Engine().Layer1Buffer().length, 0u);
  EXPECT_FALSE(plug.SampleReplacePending(0));
  plug.ApplyFinishedLoads();
#endif
}
