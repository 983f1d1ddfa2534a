// The standalone host without devices: audio blocks sliced to the prepared size, MIDI bytes checked and queued
// for the audio thread, the I/O guard of --no-io and --screenshot, and the settings the host loads.
#include "platform/iplug/app/AppHost.h"
#include "tests/ExitedProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace
{
iplug::Config ProbeConfig()
{
  iplug::Config config;
  config.channelIOStr = "1-2 2-2";
  config.plugDoesMidiIn = true;
  config.plugDoesMidiOut = true;
  config.plugWidth = 300;
  config.plugHeight = 200;
  config.plugMinWidth = 200;
  config.plugMaxWidth = 600;
  config.plugMinHeight = 100;
  config.plugMaxHeight = 400;
  return config;
}

// Output channel c is input channel min(c, 1) plus c, so routing and silence both show.
class ProbePlug final : public iplug::IPlug
{
public:
  explicit ProbePlug(const iplug::InstanceInfo& info) : IPlug(info, ProbeConfig()) {}
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override
  {
    slices.push_back(nFrames);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < nFrames; ++i)
        outputs[c][i] = inputs[c][i] + c;
  }
  void ProcessMidiMsg(const iplug::IMidiMsg& msg) override { midi.push_back(msg); }
  std::vector<int> slices;
  std::vector<iplug::IMidiMsg> midi;
};

class AppHostTest : public testing::Test
{
protected:
  AppHostTest()
    : host([](const iplug::InstanceInfo& info) { return std::make_unique<ProbePlug>(info); },
           {"TessaloomTest", "TessaloomTest"})
  {
  }
  ProbePlug& plug() { return static_cast<ProbePlug&>(host.Plug()); }
  iplug::AppHost host;
};

TEST_F(AppHostTest, DeviceBlocksLongerThanTheSliceAreProcessedInSlices)
{
  host.PrepareProcessing(48000., 64, 1, 2);
  EXPECT_EQ(plug().GetBlockSize(), 64);
  EXPECT_EQ(plug().NInChansConnected(), 1);
  constexpr unsigned kFrames = 150;
  std::vector<double> in(kFrames), out(2 * kFrames, -7.);
  for (unsigned i = 0; i < kFrames; ++i)
    in[i] = 0.001 * i;
  host.ProcessAudio(out.data(), in.data(), kFrames);
  EXPECT_EQ(plug().slices, (std::vector<int>{64, 64, 22}));
  for (unsigned i = 0; i < kFrames; ++i)
  {
    ASSERT_DOUBLE_EQ(out[i], in[i]) << i;
    // The device's mono input is the plug-in's first input; its second input reads silence.
    ASSERT_DOUBLE_EQ(out[kFrames + i], 1.) << i;
  }
}

TEST_F(AppHostTest, OutputOnlyDeviceWithExtraChannelsGivesSilenceBeyondThePlugIn)
{
  host.PrepareProcessing(44100., 32, 0, 4);
  constexpr unsigned kFrames = 32;
  std::vector<double> out(4 * kFrames, -7.);
  host.ProcessAudio(out.data(), nullptr, kFrames);
  for (unsigned i = 0; i < kFrames; ++i)
  {
    EXPECT_DOUBLE_EQ(out[i], 0.);
    EXPECT_DOUBLE_EQ(out[kFrames + i], 1.);
    EXPECT_DOUBLE_EQ(out[2 * kFrames + i], 0.);
    EXPECT_DOUBLE_EQ(out[3 * kFrames + i], 0.);
  }
}

TEST_F(AppHostTest, UnpreparedHostWritesSilence)
{
  // A stream is open on a device of two outputs, and processing is not prepared for it.
  host.SetDeviceChannels(0, 2);
  constexpr unsigned kFrames = 16;
  std::vector<double> out(2 * kFrames, -7.);
  host.ProcessAudio(out.data(), nullptr, kFrames);
  EXPECT_TRUE(plug().slices.empty());
  EXPECT_EQ(out, std::vector<double>(2 * kFrames, 0.));
}

TEST_F(AppHostTest, MidiBytesReachTheNextBlockOnlyWhenTheyFormAChannelMessage)
{
  struct Case
  {
    std::vector<unsigned char> bytes;
    bool accepted;
  };
  const Case cases[] = {
    {{0x90, 60, 100}, true},  // note on
    {{0xC3, 5}, true},  // program change: two bytes
    {{0xE0, 0, 64, 99}, true},  // trailing bytes are ignored
    {{0x90, 60}, false},  // truncated
    {{0x90, 0x80, 1}, false},  // a status byte where data belongs
    {{0xF0, 1, 2, 0xF7}, false},  // system exclusive
    {{0xF8}, false},  // clock
    {{0x40, 1, 2}, false},  // running status without a status byte
    {{}, false},
  };
  host.PrepareProcessing(48000., 64, 0, 2);
  std::vector<double> out(128);
  for (const Case& c : cases)
  {
    plug().midi.clear();
    host.ReceiveMidiBytes(c.bytes.data(), c.bytes.size());
    host.ProcessAudio(out.data(), nullptr, 64);
    ASSERT_EQ(plug().midi.size(), c.accepted ? 1u : 0u) << static_cast<int>(c.bytes.empty() ? 0 : c.bytes[0]);
    if (c.accepted)
    {
      EXPECT_EQ(plug().midi[0].mStatus, c.bytes[0]);
      EXPECT_EQ(plug().midi[0].mData1, c.bytes[1]);
      EXPECT_EQ(plug().midi[0].mData2, c.bytes.size() > 2 && (c.bytes[0] & 0xF0) != 0xC0 ? c.bytes[2] : 0);
    }
  }
}

// The MIDI source went: the notes it passed on and did not end are ended in the next block, once, after what was
// queued before; notes it ended (by note-off or a note-on of velocity 0) are not.
TEST_F(AppHostTest, NotesHeldWhenTheMidiSourceGoesAreEndedOnce)
{
  host.PrepareProcessing(48000., 64, 0, 2);
  std::vector<double> out(128);
  const std::vector<std::vector<unsigned char>> played = {
    {0x90, 60, 100},  // held
    {0x92, 64, 90},  // held, channel 3
    {0x90, 67, 80},  {0x80, 67, 0},  // ended by a note-off
    {0x91, 72, 70},  {0x91, 72, 0},  // ended by a note-on of velocity 0
    {0x90, 60, 110},  // the same note again: one note-off
    {0xB0, 64, 127},  // a controller holds no note
  };
  for (const auto& bytes : played)
    host.ReceiveMidiBytes(bytes.data(), bytes.size());
  host.ProcessAudio(out.data(), nullptr, 64);
  const unsigned char last[3] = {0x93, 40, 1};
  host.ReceiveMidiBytes(last, 3);
  plug().midi.clear();
  host.ReleaseHeldNotes();
  host.ProcessAudio(out.data(), nullptr, 64);
  std::vector<std::vector<int>> received;
  for (const iplug::IMidiMsg& msg : plug().midi)
    received.push_back({msg.mStatus, msg.mData1, msg.mData2});
  const std::vector<std::vector<int>> expected = {{0x93, 40, 1}, {0x80, 60, 0}, {0x82, 64, 0}, {0x83, 40, 0}};
  EXPECT_EQ(received, expected);
  plug().midi.clear();
  host.ReleaseHeldNotes();
  host.ProcessAudio(out.data(), nullptr, 64);
  EXPECT_TRUE(plug().midi.empty());
}

TEST_F(AppHostTest, ConcurrentMidiInputReachesTheAudioThreadInOrder)
{
  host.PrepareProcessing(48000., 64, 0, 2);
  constexpr int kNotes = 900;  // within the queue, so none may be dropped
  std::thread midiThread(
    [&]
    {
      for (int n = 0; n < kNotes; ++n)
      {
        const unsigned char bytes[3] = {0x90, static_cast<unsigned char>(n % 128),
                                        static_cast<unsigned char>(n / 128 + 1)};
        host.ReceiveMidiBytes(bytes, 3);
      }
    });
  std::vector<double> out(128);
  for (int block = 0; block < 100000 && plug().midi.size() < kNotes; ++block)
  {
    host.ProcessAudio(out.data(), nullptr, 64);
    if (block % 16 == 0)
      std::this_thread::yield();
  }
  midiThread.join();
  ASSERT_EQ(plug().midi.size(), static_cast<std::size_t>(kNotes));
  for (int n = 0; n < kNotes; ++n)
  {
    ASSERT_EQ(plug().midi[static_cast<std::size_t>(n)].mData1, n % 128);
    ASSERT_EQ(plug().midi[static_cast<std::size_t>(n)].mData2, n / 128 + 1);
  }
}

TEST_F(AppHostTest, WithTheIoOffNothingIsOpenedAndPortSelectionsFail)
{
  // A saved MIDI port must not be opened either.
  ASSERT_TRUE(host.SettingsFile());
  iplug::AppSettings saved;
  saved.midiInput = "Some Keyboard";
  saved.midiOutput = "Some Synth";
  iplug::AppSettingsFileState fresh;
  ASSERT_TRUE(iplug::SaveAppSettings(*host.SettingsFile(), saved, fresh));
  for (const bool screenshot : {false, true})
  {
    host.noIO = !screenshot;
    host.screenshotPath = screenshot ? "shot.png" : "";
    EXPECT_TRUE(host.IsIOOff());
    EXPECT_TRUE(host.Init());
    EXPECT_TRUE(host.InitMidi());
    EXPECT_TRUE(host.TryToChangeAudio());
    EXPECT_FALSE(host.IsAudioRunning());
    EXPECT_TRUE(host.AudioProblem().empty());
    EXPECT_TRUE(host.MidiInputPorts().empty());
    EXPECT_EQ(host.Settings(), saved);
    EXPECT_FALSE(iplug::SelectMidiOutputPort("Some Synth"));
    EXPECT_EQ(host.Settings().midiOutput, "Some Synth");
  }
  EXPECT_EQ(iplug::LoadAppSettings(*host.SettingsFile()), saved);
  std::filesystem::remove(*host.SettingsFile());
}

// Start-up removes what a settings save cut short by a crash left beside settings.json, and nothing of the user's.
TEST_F(AppHostTest, InitRemovesStaleSettingsTemporariesOnly)
{
  namespace fs = std::filesystem;
  ASSERT_TRUE(host.SettingsFile());
  const fs::path folder = host.SettingsFile()->parent_path();
  fs::create_directories(folder);
  // Written by a process that has ended, or by this one, which may still be saving.
  const std::string gone = ExitedProcessIdText();
  const std::string running = std::to_string(getpid());
  const std::vector<std::pair<std::string, bool>> names = {
    {".settings.json.tessaloom-save-" + gone + "-1", false},
    {"settings.json.tmp-" + gone + "-2", false},
    {".settings.json.tessaloom-save-" + running + "-1", true},
    {"My settings backup.tmp-2025-01", true},
    {".notes.tessaloom-save-" + gone + "-3", true},
  };
  for (const auto& [name, survives] : names)
  {
    std::ofstream(folder / name) << "x";
    fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  host.noIO = true;
  EXPECT_TRUE(host.Init());
  for (const auto& [name, survives] : names)
  {
    EXPECT_EQ(fs::exists(folder / name), survives) << name;
    fs::remove(folder / name);
  }
}

// A save that fails (a file stands where the settings folder belongs), then one that succeeds: the log says the
// choices are saved again, never an empty line.
TEST_F(AppHostTest, AGoodSaveAfterAFailedOneSaysTheChoicesAreSavedAgain)
{
  namespace fs = std::filesystem;
  ASSERT_TRUE(host.SettingsFile());
  const fs::path folder = host.SettingsFile()->parent_path();
  fs::remove_all(folder);
  fs::create_directories(folder.parent_path());
  std::ofstream(folder) << "not a folder";
  testing::internal::CaptureStderr();
  const bool failed = !host.SaveSettings();
  fs::remove(folder);
  fs::create_directories(folder);
  const bool saved = host.SaveSettings();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(failed);
  EXPECT_TRUE(saved);
  EXPECT_NE(log.find("Tessaloom: settings: the choices are saved again\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("settings: \n"), std::string::npos) << log;
  fs::remove_all(folder);
}

TEST_F(AppHostTest, OneHostAtATime)
{
  EXPECT_EQ(iplug::AppHost::Instance(), &host);
  EXPECT_THROW(iplug::AppHost([](const iplug::InstanceInfo& info) { return std::make_unique<ProbePlug>(info); },
                              {"TessaloomTest", "TessaloomTest"}),
               std::logic_error);
  EXPECT_EQ(iplug::AppHost::Instance(), &host);
}

TEST(AppHostCreation, FailedPlugInCreationThrowsAndLeavesNoHost)
{
  EXPECT_THROW(iplug::AppHost([](const iplug::InstanceInfo&) { return std::unique_ptr<iplug::IPlug>(); },
                              {"TessaloomTest", "TessaloomTest"}),
               std::runtime_error);
  EXPECT_EQ(iplug::AppHost::Instance(), nullptr);
  EXPECT_FALSE(iplug::SelectMidiOutputPort("Any"));
}
}  // namespace
