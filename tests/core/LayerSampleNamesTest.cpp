// The layers' sample paths and shown file name: what each writer changes, and whole names while clears, restores,
// saves and the audio block's swaps of loaded files race on their own threads.
#include "core/LayerSampleNames.h"
#include "tests/WaitUntil.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/storage/AudioFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{
TEST(LayerSampleNames, LoadsClearsAndRestoresChangeTheirLayersNamesOnly)
{
  // Declared before the names that use it, so it is destroyed after them.
  SampleSwapLock lock;
  LayerSampleNames names(lock);
  std::string path = "/a/one.wav";
  std::string file = "one.wav";
  // The strings are exchanged, not copied: the new names go in and the previous ones, empty here,
  // come out for the caller to dispose of.
  names.SwapInLoaded(1, path, file);
  EXPECT_TRUE(path.empty()) << "the previous names leave in the arguments";
  EXPECT_EQ(names.Path(1), "/a/one.wav");
  EXPECT_EQ(names.Shown(), "one.wav");

  std::string shown;
  // Reports a change once: the first call copies the name and returns true, and the next returns
  // false because nothing has changed since.
  EXPECT_TRUE(names.CopyShownIfChanged(shown));
  EXPECT_EQ(shown, "one.wav");
  EXPECT_FALSE(names.CopyShownIfChanged(shown));

  names.SetPath(0, "/b/two.wav");
  EXPECT_EQ(names.Shown(), "one.wav") << "a restored path does not name the waveform";
  // The second argument decides whether the shown name is cleared along with the path. With false,
  // the path of layer 2 goes but "one.wav" stays.
  names.Clear(1, false);
  EXPECT_EQ(names.Paths(), (std::array<std::string, 2>{"/b/two.wav", ""}));
  EXPECT_EQ(names.Shown(), "one.wav");
  names.Clear(0, true);
  EXPECT_EQ(names.Path(0), "");
  EXPECT_EQ(names.Shown(), "");
}

fs::path WriteTone(const std::string& name, size_t frames)
{
  const fs::path folder = fs::temp_directory_path() / "sample-names";
  fs::create_directories(folder);
  // The two callers ask for 600 and 700 frames, short files that load quickly and can be swapped
  // often.
  std::vector<float> samples(frames);
  for (size_t i = 0; i < frames; ++i)
    samples[i] = 0.5f * float(std::sin(double(i) * 0.05));
  fixtures::WriteBytes(folder / name, fixtures::Wav16(samples, 1, 48000));
  return folder / name;
}

// The UI thread clears and loads, the host's thread saves and restores, and the audio block installs loads: each
// writes the names holding only the shared side of the swap lock, or the audio block its exclusive side.
TEST(LayerSampleNamesConcurrent, ClearsRestoresSavesAndAudioSwapsKeepWholeNames)
{
  PlugUnderTest p;
  const fs::path first = WriteTone("first-of-two-names.wav", 600);
  const fs::path second = WriteTone("second-of-two-names.wav", 700);
  // The empty string belongs in both sets, because a clear may come just before a read.
  const std::set<std::string> paths = {"", first.string(), second.string()};
  const std::set<std::string> shown = {"", first.filename().string(), second.filename().string()};
  ASSERT_TRUE(p.plug.LoadAudioFile(first.string(), false));
  // The result of the wait is not checked; if the load does not finish, the path check below
  // fails.
  WaitUntil([&] { return !TessaloomV2Probe::Samples(p.plug).AudioMailbox().pending[0].load(); }, kHangLimit);
  TessaloomV2Probe::Samples(p.plug).ApplyFinishedLoads();
  p.host.Process(64);
  TessaloomV2Probe::Samples(p.plug).ApplyFinishedLoads();
  ASSERT_EQ(TessaloomV2Probe::Samples(p.plug).Names().Path(0), first.string());
  iplug::IByteChunk saved;
  // This chunk names the first file and serves each restore below, so restores keep bringing that
  // path back while the other thread loads and clears.
  ASSERT_TRUE(p.plug.SerializeState(saved));

  // Each thread counts itself out when it finishes, and blocks render until both have.
  std::atomic<int> running{2};
  // Atomic because both threads may write it; it only goes from true to false.
  std::atomic<bool> whole{true};
  std::thread ui(
    [&]
    {
      for (int i = 0; i < 40; ++i)
      {
        // Even rounds load the second file and odd rounds the first, and every third round also
        // clears the layer, so a read may meet either name or none.
        p.plug.LoadAudioFile((i % 2 == 0 ? second : first).string(), false);
        TessaloomV2Probe::Samples(p.plug).ApplyFinishedLoads();
        if (i % 3 == 0)
          TessaloomV2Probe::Samples(p.plug).ClearLayerSample(0);
        // Either file's name or an empty one is right at this point, since the other threads
        // decide which. Anything else would be a name read while half written.
        if (!shown.contains(p.plug.DisplayedFileName()) ||
            !paths.contains(TessaloomV2Probe::Samples(p.plug).Names().Path(0)))
          whole = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      --running;
    });
  std::thread hostThread(
    [&]
    {
      for (int i = 0; i < 20; ++i)
      {
        iplug::IByteChunk chunk;
        if (!p.plug.SerializeState(chunk))
          whole = false;
        // A negative position means the chunk could not be restored.
        if (p.plug.UnserializeState(saved, 0) < 0)
          whole = false;
      }
      --running;
    });
  // The test's own thread plays the audio block, so swaps of loaded files happen while the other
  // two write and read the names.
  while (running.load() > 0)
    p.host.Process(64);
  ui.join();
  hostThread.join();
  // Loads may still be under way after the joins. Up to 2000 rounds of applying and rendering let
  // them settle before the last checks.
  for (int i = 0; i < 2000 && (TessaloomV2Probe::Samples(p.plug).LayerLoading(0) ||
                               TessaloomV2Probe::Samples(p.plug).Replacements().Pending(0));
       ++i)
  {
    TessaloomV2Probe::Samples(p.plug).ApplyFinishedLoads();
    p.host.Process(64);
  }
  EXPECT_TRUE(whole.load());
  EXPECT_TRUE(paths.contains(TessaloomV2Probe::Samples(p.plug).Names().Path(0)));
  EXPECT_TRUE(shown.contains(p.plug.DisplayedFileName()));
}
}  // namespace
