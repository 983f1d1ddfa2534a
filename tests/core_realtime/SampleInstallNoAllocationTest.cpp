// The audio block that installs a loaded sample (and hands the old one back) makes no heap call.
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "tests/HeapCalls.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/storage/AudioFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// A plug-in at 44.1 kHz and a tone file to load into it.
class SampleInstall : public ::testing::Test
{
protected:
  SampleInstall()
  {
    host.SetChannelConnections(2, 2);
    host.Reset(44100., 512);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = 0.5f * float(std::sin(double(i) * 0.06));
  }
  std::filesystem::path WriteTone(const char* name) const
  {
    const auto file = std::filesystem::temp_directory_path() / name;
    fixtures::WriteBytes(file, fixtures::Wav16(samples, 1, 44100));
    return file;
  }
  // Loads the file into the edited layer and waits for the loader to finish.
  bool Load(const std::filesystem::path& file, int layer)
  {
    if (!plug.LoadAudioFile(file.string(), true))
      return false;
    for (int i = 0; i < 2000 && TessaloomV2Probe::Samples(plug).AudioMailbox().pending[size_t(layer)].load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return TessaloomV2Probe::Samples(plug).AudioMailbox().slots[size_t(layer)].ready;
  }
  void Block() { plug.ProcessBlock(ins, outs, 256); }

  iplug::TestHost host{MakeTestPlug};
  TessaloomV2& plug = host.PlugAs<TessaloomV2>();
  std::vector<float> samples = std::vector<float>(30000);
  std::vector<double> inL = std::vector<double>(256), inR = inL, outL = inL, outR = inL;
  double* ins[2] = {inL.data(), inR.data()};
  double* outs[2] = {outL.data(), outR.data()};
};
}  // namespace

TEST_F(SampleInstall, TheAudioBlockSwapsWithoutTouchingTheHeap)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "the sanitizers own the allocator";
#else
  const_cast<LayerEngine&>(plug.Engine()).SetEditedLayer(1);
  const auto file = WriteTone("long-file-name-beyond-the-short-string-buffer.wav");
  for (int round = 0; round < 2; ++round)  // the second round hands back a buffer that holds audio and an analysis
  {
    ASSERT_TRUE(Load(file, 1));
    TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
    StartCountingHeapCalls();
    Block();
    EXPECT_EQ(StopCountingHeapCalls(), 0) << "round " << round;
    EXPECT_EQ(plug.Engine().Layer2OwnBuffer()->length, samples.size());
    EXPECT_EQ(TessaloomV2Probe::Samples(plug).Names().Path(1), file.string());
    TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
  }
#endif
}

TEST_F(SampleInstall, TheAudioBlockInstallsAClearWithoutTouchingTheHeap)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "the sanitizers own the allocator";
#else
  ASSERT_TRUE(Load(WriteTone("cleared.wav"), 0));
  TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
  Block();
  TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
  ASSERT_EQ(plug.Engine().Layer1Buffer().length, samples.size());

  TessaloomV2Probe::Samples(plug).ClearAllSamples();  // a block just ran: the clear waits for the next one
  ASSERT_TRUE(TessaloomV2Probe::Samples(plug).Replacements().Pending(0));
  StartCountingHeapCalls();
  Block();
  EXPECT_EQ(StopCountingHeapCalls(), 0);
  EXPECT_EQ(plug.Engine().Layer1Buffer().length, 0u);
  EXPECT_FALSE(TessaloomV2Probe::Samples(plug).Replacements().Pending(0));
  TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
#endif
}
