// What the idle tick shows in an open editor: loaded audio in the waveform display, the output and gain-reduction
// meters, the spectrum, and the controllers panel and preset menu the editor opening wires up.
#include "core/MakePlug.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/PopupMenu.h"
#include "tests/storage/AudioFixtures.h"
#include "ui/controls/GRMeter.h"
#include "ui/controls/SpectrumDisplay.h"
#include "ui/controls/VUMeter.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/TessaloomEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace
{
class EditorFeeds : public ::testing::Test
{
protected:
  explicit EditorFeeds(iplug::EEdition edition = iplug::EEdition::Instrument)
    : host([](const iplug::InstanceInfo& info) { return std::unique_ptr<iplug::IPlug>(MakePlug(info)); }, edition),
      plug(host.PlugAs<TessaloomV2>())
  {
    visage::PopupMenu::setHeadless(true);
    host.Reset(48000., 512);
    app.setBounds(0, 0, 1200, 750);
  }
  ~EditorFeeds() override
  {
    plug.OnUIClose();
    plug.SetApplicationEditor(nullptr);
    visage::PopupMenu::takeShownMenus();
    visage::PopupMenu::setHeadless(false);
  }

  TessaloomUI::TessaloomEditor& open()
  {
    plug.SetApplicationEditor(&app);
    plug.OnUIOpen();
    return *plug.Editor();
  }

  bool idleUntil(const std::function<bool()>& done)
  {
    for (int i = 0; i < 1000; ++i)
    {
      host.Idle();
      host.Process(64);
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  const TessaloomUI::WaveformDisplay::Lane& lane(int layer) const { return plug.Editor()->waveform->lane(layer); }

  fs::path writeWav(const std::string& name, size_t frames)
  {
    const fs::path file = fs::temp_directory_path() / name;
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i)
      samples[i] = i % 2 == 0 ? 0.5f : -0.5f;
    fixtures::WriteBytes(file, fixtures::Wav16(samples, 1, 48000));
    return file;
  }

  iplug::TestHost host;
  TessaloomV2& plug;
  visage::ApplicationEditor app;
};

TEST_F(EditorFeeds, ALoadedFileShowsInTheWaveformAndAgainInTheNextEditor)
{
  open();
  ASSERT_NE(plug.Editor()->waveform, nullptr);
  EXPECT_EQ(lane(0).cache.sampleCount, 0u);
  const fs::path file = writeWav("feeds shown.wav", 4800);
  ASSERT_TRUE(plug.LoadAudioFile(file.string(), true));
  ASSERT_TRUE(idleUntil([&] { return lane(0).cache.sampleCount == 4800; }));
  EXPECT_FLOAT_EQ(lane(0).cache.samples[0], 0.5f);
  EXPECT_TRUE(plug.Editor()->waveform->hasAudio(0));
  EXPECT_EQ(plug.Editor()->waveform->fileName.find("feeds shown"), 0u) << plug.Editor()->waveform->fileName;

  // A new editor starts empty and gets the audio on its first tick, without a new load.
  plug.OnUIClose();
  open();
  EXPECT_EQ(lane(0).cache.sampleCount, 0u);
  host.Idle();
  EXPECT_EQ(lane(0).cache.sampleCount, 4800u);
  fs::remove(file);
}

TEST_F(EditorFeeds, PlayPositionAndTransportFollowTheEngine)
{
  open();
  const fs::path file = writeWav("feeds play.wav", 48000);
  ASSERT_TRUE(plug.LoadAudioFile(file.string(), true));
  ASSERT_TRUE(idleUntil([&] { return lane(0).cache.sampleCount == 48000; }));
  plug.SetParameterValue(kV1Speed, plug.GetParam(kV1Speed)->ToNormalized(1.));
  host.SetParamFromHost(kGlobalPlay, 1.);
  for (int i = 0; i < 40; ++i)
    host.Process(512);
  host.Idle();
  EXPECT_TRUE(lane(0).play.playing);
  EXPECT_GT(lane(0).play.playhead, 0.f) << "the play position moved through the file";
  fs::remove(file);
}

TEST_F(EditorFeeds, APlayingLayerShowsItsSpectrumAndTheCompressorsReduction)
{
  TessaloomUI::TessaloomEditor& editor = open();
  ASSERT_NE(editor.layerFrames[0].spectrum, nullptr);
  const fs::path file = writeWav("feeds spectrum.wav", 48000);
  ASSERT_TRUE(plug.LoadAudioFile(file.string(), true));
  ASSERT_TRUE(idleUntil([&] { return lane(0).cache.sampleCount == 48000; }));
  ASSERT_NE(editor.grMeter, nullptr);
  host.SetParamFromHost(kV1SpecOn, 1.);
  host.SetParamFromHost(kCompEnabled, 1.);
  host.SetParamFromHost(kCompThreshold, 0.);
  host.SetParamFromHost(kGlobalPlay, 1.);
  auto loudest = [&] {
    const auto& bands = editor.layerFrames[0].spectrum->liveBands;
    return *std::max_element(bands.begin(), bands.end());
  };
  EXPECT_TRUE(idleUntil([&] { return loudest() > 0.f; }));
  EXPECT_TRUE(idleUntil([&] { return editor.grMeter->shownReduction() > 1.f; }))
    << "engine reduction " << plug.Comp().GainReductionDb();
  fs::remove(file);
}

class EditorMeterFeeds : public EditorFeeds
{
protected:
  EditorMeterFeeds() : EditorFeeds(iplug::EEdition::Effect) {}
};

TEST_F(EditorMeterFeeds, OutputMetersMoveWithSignal)
{
  TessaloomUI::TessaloomEditor& editor = open();
  ASSERT_NE(editor.levelMeters[0], nullptr);
  ASSERT_NE(editor.grMeter, nullptr);
  host.Idle();
  const float quiet = editor.levelMeters[0]->shownLevel();
  host.SetChannelConnections(2, 2);
  auto setPlain = [&](int p, double v) { host.SetParamFromHost(p, plug.GetParam(p)->ToNormalized(v)); };
  setPlain(kDryWet, 0.);
  for (int i = 0; i < 20; ++i)
  {
    host.Input(0).assign(512, 0.5);
    host.Input(1).assign(512, 0.5);
    host.Process(512);
    host.Idle();
  }
  EXPECT_GT(editor.levelMeters[0]->shownLevel(), quiet + 20.f);
  EXPECT_GT(editor.levelMeters[1]->shownLevel(), quiet + 20.f);
}
} // namespace
