// Preset loads while the editor is open: the file is read on a loader thread and applied by a later idle tick,
// the newest request wins, and a load that fails keeps the patch and says so on the banner.
#include "storage/presets/PresetFile.h"
#include "tests/ui/editor/PlugEditorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
class ConcurrentPresetLoad : public TessaloomTest::PlugEditorFixture
{
protected:
  ConcurrentPresetLoad()
  {
    plug.PresetFiles().Library().EnsureFolders();
    folder = plug.PresetFiles().Library().UserBankFolder();
  }
  // The user folder is shared by every test of this program.
  ~ConcurrentPresetLoad() override
  {
    for (const fs::path& file : written)
      fs::remove(file);
    plug.PresetFiles().Library().Rescan();
  }

  double dryWet() { return plug.GetParam(kDryWet)->Value(); }

  // Writes the current state with Dry/Wet at value as name.tv2p; with large, layer 1 holds a minute of audio
  // (about 23 MB). The patch is left as it was.
  std::string writePreset(const std::string& name, double value, bool large = false)
  {
    const double before = dryWet();
    plug.GetParam(kDryWet)->Set(value);
    SampleBuffer& buffer = plug.Engine().Layer1Buffer();
    const uint64_t length = buffer.length;
    if (large)
    {
      buffer.length = std::min<uint64_t>(buffer.capacity, 48000 * 60);
      for (size_t i = 0; i < buffer.length; ++i)
        buffer.left[i] = buffer.right[i] = float(i % 613) / 613.f - 0.5f;
    }
    iplug::IByteChunk chunk;
    EXPECT_TRUE(plug.SerializeState(chunk));
    buffer.length = length;
    plug.GetParam(kDryWet)->Set(before);
    const std::string path = (folder / (name + ".tv2p")).string();
    EXPECT_TRUE(Tessaloom::Persistence::WritePresetFileAtomic(path, chunk.GetData(), chunk.Size()));
    written.push_back(path);
    plug.PresetFiles().Library().Rescan();
    return path;
  }

  bool bannerShown()
  {
    const auto* editor = shownEditor();
    return editor != nullptr && EditorProbe::loadStatusBanner(*editor) != nullptr &&
           EditorProbe::loadStatusBanner(*editor)->isVisible();
  }

  fs::path folder;
  std::vector<fs::path> written;
};

TEST_F(ConcurrentPresetLoad, TheCallerReturnsAtOnceAndALaterTickAppliesTheLoad)
{
  ASSERT_FALSE(folder.empty());
  const std::string big = writePreset("Big", 0.25, true);
  ASSERT_GT(fs::file_size(big), 20'000'000u);
  openEditor();
  EditorProbe::clockMs(*shownEditor()) = [] { return int64_t{1000}; };
  plug.GetParam(kDryWet)->Set(0.75);

  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(big));
  // Nothing is read or applied on the caller's thread: only an idle tick applies a finished load.
  EXPECT_EQ(dryWet(), 0.75);
  EXPECT_EQ(plug.Engine().Layer1Buffer().length, 0u);
  ASSERT_TRUE(idleUntil([&] { return dryWet() == 0.25; }));
  EXPECT_TRUE(idleUntil([&] { return plug.Engine().Layer1Buffer().length == 48000u * 60u; }));
  EXPECT_EQ(plug.PresetFiles().Library().CurrentPresetName(), "Big");
  EXPECT_FALSE(plug.PresetFiles().Library().IsModified());
  EXPECT_FALSE(bannerShown());
}

TEST_F(ConcurrentPresetLoad, TheNewestRequestWinsWhicheverFileIsReadFirst)
{
  ASSERT_FALSE(folder.empty());
  // The older request reads the larger file, so its result usually arrives last and must be dropped.
  const std::string older = writePreset("Older", 0.2, true);
  const std::string newer = writePreset("Newer", 0.6);
  openEditor();
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(older));
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(newer));
  ASSERT_TRUE(idleUntil([&] { return dryWet() == 0.6; }));
  for (int i = 0; i < 60; ++i)
  {
    host.Idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(dryWet(), 0.6);
  EXPECT_EQ(plug.Engine().Layer1Buffer().length, 0u);
  EXPECT_EQ(plug.PresetFiles().Library().CurrentPresetName(), "Newer");

  // A load in flight is dropped as well by a later load with the editor closed, which is applied at once.
  const std::string last = writePreset("Last", 0.9);
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(older));
  plug.OnUIClose();
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(last));
  EXPECT_EQ(dryWet(), 0.9);
  for (int i = 0; i < 60; ++i)
  {
    host.Idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(dryWet(), 0.9);
}

TEST_F(ConcurrentPresetLoad, AFailedLoadKeepsThePatchAndShowsItsFile)
{
  ASSERT_FALSE(folder.empty());
  written = {folder / "Garbage.tv2p", folder / "Foreign.tv2p"};
  std::ofstream(written[0]) << "not a preset";
  // A readable container whose chunk the state rejects.
  std::ofstream(written[1], std::ios::binary).write("TV2P\x03\x00\x00\x00xyz", 11);
  const std::string good = writePreset("Good", 0.3);
  openEditor();
  EditorProbe::clockMs(*shownEditor()) = [] { return int64_t{1000}; };
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(good));
  ASSERT_TRUE(idleUntil([&] { return dryWet() == 0.3; }));
  plug.GetParam(kDryWet)->Set(0.45);

  for (const std::string name : {"Garbage", "Foreign", "Missing"})
  {
    SCOPED_TRACE(name);
    EditorProbe::bannerMessage(*shownEditor()).clear();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(plug.PresetFiles().LoadPresetFile((folder / (name + ".tv2p")).string()));
    EXPECT_TRUE(idleUntil([&] { return bannerShown() && !EditorProbe::bannerMessage(*shownEditor()).empty(); }));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Preset] "), std::string::npos);
    EXPECT_EQ(EditorProbe::bannerPrefix(*shownEditor()), "Couldn't load: ");
    EXPECT_EQ(EditorProbe::bannerMessage(*shownEditor()), name);
    EXPECT_EQ(dryWet(), 0.45);
    EXPECT_EQ(plug.PresetFiles().Library().CurrentPresetName(), "Good");
  }
}
}  // namespace
