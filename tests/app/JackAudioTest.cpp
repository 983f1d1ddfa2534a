// The program playing for real: a private JACK server with the dummy driver, a test client that feeds a tone
// and MIDI notes into the program and records what comes back. Skips where jackd is missing or cannot start.
#include <gtest/gtest.h>

#ifdef TESSALOOM_TEST_JACK

#include "platform/iplug/app/AppSettings.h"
#include "tests/PrivateXServer.h"
#include "tests/app/ProgramRunner.h"

#include <X11/Xlib.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string FindOnPath(const char* name)
{
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();)
  {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

// The test's JACK client: a 440 Hz tone and a note every quarter second out, the program's audio and MIDI in.
struct TestClient
{
  jack_client_t* client = nullptr;
  jack_port_t* tone = nullptr;
  jack_port_t* notes = nullptr;
  jack_port_t* record[2] = {};
  jack_port_t* midiBack = nullptr;
  double phase = 0.;
  unsigned framesToNote = 0;
  bool noteOn = true;
  std::atomic<float> peak[2] = {0.f, 0.f};
  std::atomic<int> midiReceived{0};

  static int Process(jack_nframes_t n, void* arg) { return static_cast<TestClient*>(arg)->Run(n); }
  int Run(jack_nframes_t n)
  {
    auto* out = static_cast<jack_default_audio_sample_t*>(jack_port_get_buffer(tone, n));
    const double step = 2. * M_PI * 440. / jack_get_sample_rate(client);
    for (jack_nframes_t i = 0; i < n; ++i, phase += step)
      out[i] = static_cast<float>(0.5 * std::sin(phase));
    void* midiOut = jack_port_get_buffer(notes, n);
    jack_midi_clear_buffer(midiOut);
    if (framesToNote < n)
    {
      const jack_midi_data_t message[3] = {static_cast<jack_midi_data_t>(noteOn ? 0x90 : 0x80), 60, 100};
      jack_midi_event_write(midiOut, framesToNote, message, 3);
      noteOn = !noteOn;
      framesToNote += jack_get_sample_rate(client) / 4;
    }
    framesToNote -= n;
    for (int c = 0; c < 2; ++c)
    {
      const auto* in = static_cast<const jack_default_audio_sample_t*>(jack_port_get_buffer(record[c], n));
      float p = peak[c].load(std::memory_order_relaxed);
      for (jack_nframes_t i = 0; i < n; ++i)
        p = std::max(p, std::fabs(in[i]));
      peak[c].store(p, std::memory_order_relaxed);
    }
    midiReceived.fetch_add(static_cast<int>(jack_midi_get_event_count(jack_port_get_buffer(midiBack, n))));
    return 0;
  }
};

class JackAudio : public testing::Test
{
protected:
  void SetUp() override
  {
    const std::string jackd = FindOnPath("jackd");
    if (jackd.empty())
      GTEST_SKIP() << "no jackd: install jackd2 (or jackd1) to check real audio";
    if (PrivateXServer::findXvfb().empty())
      GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(xserver.start("1920x1200x24"));
    keepAlive = XOpenDisplay(xserver.display().c_str());
    serverName = "tsl" + std::to_string(getpid());
    jackServer = StartProgram(jackd, {"-n", serverName, "-r", "-d", "dummy", "-r", "48000", "-p", "256"},
                              {{"JACK_DEFAULT_SERVER", serverName}});
    ASSERT_GT(jackServer.pid, 0);
    for (int i = 0; i < 100 && !test.client; ++i)
    {
      jack_status_t status{};
      test.client = jack_client_open("tsltest", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                     &status, serverName.c_str());
      if (!test.client)
        std::this_thread::sleep_for(50ms);
    }
    if (!test.client)
      GTEST_SKIP() << "JACK could not start on this machine: " << ReadFile(jackServer.stderrFile);
    test.tone = jack_port_register(test.client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    test.notes = jack_port_register(test.client, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    test.record[0] = jack_port_register(test.client, "rec_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    test.record[1] = jack_port_register(test.client, "rec_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    test.midiBack = jack_port_register(test.client, "midi_back", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(test.client, TestClient::Process, &test);
    ASSERT_EQ(jack_activate(test.client), 0);
  }
  void TearDown() override
  {
    if (program.pid > 0)
      StopProgram(program.pid);
    if (test.client)
      jack_client_close(test.client);
    if (jackServer.pid > 0)
      StopProgram(jackServer.pid);
    if (keepAlive)
      XCloseDisplay(keepAlive);
    xserver.stop();
  }
  // Names of the program's ports of one kind and direction.
  std::vector<std::string> ProgramPorts(const char* type, unsigned long flags)
  {
    std::vector<std::string> names;
    if (const char** ports = jack_get_ports(test.client, "^Tessaloom", type, flags))
    {
      for (const char** p = ports; *p; ++p)
        names.emplace_back(*p);
      jack_free(ports);
    }
    return names;
  }

  PrivateXServer xserver;
  Display* keepAlive = nullptr;
  std::string serverName;
  ChildProgram jackServer;
  ChildProgram program;
  TestClient test;
};

TEST_F(JackAudio, ProgramPlaysThroughJackAndTakesMidiFromIt)
{
  const fs::path home = fs::path(std::getenv("TMPDIR")) / "jack-home";
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  iplug::AppSettings settings;
  settings.audioApi = "jack";
  settings.midiInput = "tsltest:notes";
  settings.midiOutput = "tsltest:midi_back";
  ASSERT_TRUE(iplug::SaveAppSettings(home / "config" / "Kelvaro" / "Tessaloom" / "settings.json", settings));
  program = StartProgram(TESSALOOM_PROGRAM, {},
                         {{"DISPLAY", xserver.display()},
                          {"JACK_DEFAULT_SERVER", serverName},
                          {"XDG_CONFIG_HOME", (home / "config").string()},
                          {"XDG_RUNTIME_DIR", (home / "runtime").string()}});
  ASSERT_GT(program.pid, 0);
  std::vector<std::string> inputs, outputs;
  for (int i = 0; i < 200 && (inputs.empty() || outputs.size() < 2); ++i)
  {
    std::this_thread::sleep_for(50ms);
    inputs = ProgramPorts(JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    outputs = ProgramPorts(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
  }
  ASSERT_FALSE(inputs.empty()) << ReadFile(program.stderrFile);
  ASSERT_GE(outputs.size(), 2u) << ReadFile(program.stderrFile);
  for (const std::string& in : inputs)
    EXPECT_EQ(jack_connect(test.client, "tsltest:tone", in.c_str()), 0);
  EXPECT_EQ(jack_connect(test.client, outputs[0].c_str(), "tsltest:rec_1"), 0);
  EXPECT_EQ(jack_connect(test.client, outputs[1].c_str(), "tsltest:rec_2"), 0);
  for (int i = 0; i < 100 && (test.peak[0] < 0.1f || test.peak[1] < 0.1f || test.midiReceived < 2); ++i)
    std::this_thread::sleep_for(50ms);
  const std::string log = ReadFile(program.stderrFile);
  EXPECT_GT(test.peak[0].load(), 0.1f) << log;
  EXPECT_GT(test.peak[1].load(), 0.1f) << log;
  EXPECT_LE(test.peak[0].load(), 1.f);
  // The notes went through the program's MIDI input, its audio thread and its MIDI output.
  EXPECT_GE(test.midiReceived.load(), 2) << log;
  EXPECT_NE(log.find("audio through Jack"), std::string::npos) << log;
  EXPECT_EQ(StopProgram(program.pid), 0);
  program.pid = -1;
}
}  // namespace

#endif
