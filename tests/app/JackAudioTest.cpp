// The program playing for real: a private JACK server with the dummy driver, a test client that feeds a tone
// and MIDI notes into the program and records what comes back; and the server stopping under the program and
// coming back. Skips where jackd is missing or cannot start.
#include <gtest/gtest.h>

#ifdef TESSALOOM_TEST_JACK

#include "platform/iplug/app/AppSettings.h"
#include "tests/PrivateXServer.h"
#include "tests/WaitUntil.h"
#include "tests/app/ProgramRunner.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    jackd = FindOnPath("jackd");
    if (jackd.empty())
      GTEST_SKIP() << "no jackd: install jackd2 (or jackd1) to check real audio";
    if (PrivateXServer::findXvfb().empty())
      GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(xserver.start("1920x1200x24"));
    keepAlive = XOpenDisplay(xserver.display().c_str());
    ASSERT_NE(keepAlive, nullptr) << xserver.display();
    // The program makes and drops windows while it starts, so one listed may be gone when the test asks about it:
    // Xlib's default handler would end the test process for that, under the JACK client's running thread.
    previousXErrors = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    serverName = "tsl" + std::to_string(getpid());
    StartServer();
    if (!test.client)
      GTEST_SKIP() << "JACK could not start on this machine: " << ReadFile(jackServer.stderrFile);
  }
  void TearDown() override
  {
    if (program.pid > 0)
      StopProgram(program.pid);
    StopServer();
    if (keepAlive)
    {
      XCloseDisplay(keepAlive);
      XSetErrorHandler(previousXErrors);
    }
    xserver.stop();
  }
  // The private server and the test client on it, ports registered and active; test.client stays null when the
  // server does not come up.
  void StartServer()
  {
    jackServer = StartProgram(jackd, {"-n", serverName, "-r", "-d", "dummy", "-r", "48000", "-p", "256"},
                              {{"JACK_DEFAULT_SERVER", serverName}});
    ASSERT_GT(jackServer.pid, 0);
    const bool up = WaitUntil(
      [&]
      {
        jack_status_t status{};
        test.client = jack_client_open("tsltest", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                       &status, serverName.c_str());
        return test.client != nullptr;
      },
      5s);
    if (!up)
      return;
    test.peak[0] = 0.f;
    test.peak[1] = 0.f;
    test.tone = jack_port_register(test.client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    test.notes = jack_port_register(test.client, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    test.record[0] = jack_port_register(test.client, "rec_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    test.record[1] = jack_port_register(test.client, "rec_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    test.midiBack = jack_port_register(test.client, "midi_back", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(test.client, TestClient::Process, &test);
    ASSERT_EQ(jack_activate(test.client), 0);
  }
  // The test client leaves first, so only the program is left on the server when it goes.
  void StopServer()
  {
    if (test.client)
      jack_client_close(test.client);
    test.client = nullptr;
    if (jackServer.pid > 0)
      StopProgram(jackServer.pid);
    jackServer.pid = -1;
  }
  // Starts the program on the server, its settings asking for JACK and the test client's MIDI ports.
  void StartTessaloom()
  {
    const fs::path home = fs::path(std::getenv("TMPDIR")) / "jack-home";
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    iplug::AppSettings settings;
    settings.audioApi = "jack";
    settings.audioDevice = "system";
    settings.midiInput = "tsltest:notes";
    settings.midiOutput = "tsltest:midi_back";
    ASSERT_TRUE(iplug::SaveAppSettings(home / "config" / "Kelvaro" / "Tessaloom" / "settings.json", settings));
    // libjack keeps per-client buffers to the end of the process; under the leak checker they are its, not ours.
    const fs::path suppressions = home / "lsan-jack.supp";
    std::ofstream(suppressions) << "leak:libjack.so\n";
    program = StartProgram(TESSALOOM_PROGRAM, {},
                           {{"DISPLAY", xserver.display()},
                            {"JACK_DEFAULT_SERVER", serverName},
                            {"XDG_CONFIG_HOME", (home / "config").string()},
                            {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                            {"LSAN_OPTIONS", "suppressions=" + suppressions.string()}});
    ASSERT_GT(program.pid, 0);
  }
  // Waits for the program's audio ports and connects the tone into them and them into the recorder; its ports
  // show before its client is active, and connecting them waits for that too.
  void ConnectProgram()
  {
    const auto connect = [&](const std::string& from, const std::string& to)
    {
      const int result = jack_connect(test.client, from.c_str(), to.c_str());
      return result == 0 || result == EEXIST;
    };
    const bool connected = WaitUntil(
      [&]
      {
        const std::vector<std::string> inputs = ProgramPorts(JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        const std::vector<std::string> outputs = ProgramPorts(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (inputs.empty() || outputs.size() < 2)
          return false;
        bool all = connect(outputs[0], "tsltest:rec_1") && connect(outputs[1], "tsltest:rec_2");
        for (const std::string& in : inputs)
          all = all && connect("tsltest:tone", in);
        return all;
      },
      10s);
    ASSERT_TRUE(connected) << ReadFile(program.stderrFile) << ReadFile(jackServer.stderrFile);
  }
  // The title of the program's main window (class "Tessaloom"), empty while there is none.
  std::string WindowTitle()
  {
    std::string title;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(keepAlive, DefaultRootWindow(keepAlive), &root, &parent, &children, &count))
      return title;
    for (unsigned i = 0; i < count && title.empty(); ++i)
    {
      XClassHint hint{};
      if (!XGetClassHint(keepAlive, children[i], &hint))
        continue;
      char* name = nullptr;
      if (hint.res_class && std::string(hint.res_class) == "Tessaloom" && XFetchName(keepAlive, children[i], &name) &&
          name)
      {
        title = name;
        XFree(name);
      }
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    XFree(children);
    return title;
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
  XErrorHandler previousXErrors = nullptr;
  std::string jackd;
  std::string serverName;
  ChildProgram jackServer;
  ChildProgram program;
  TestClient test;
};

TEST_F(JackAudio, ProgramPlaysThroughJackAndTakesMidiFromIt)
{
  StartTessaloom();
  ConnectProgram();
  WaitUntil([&] { return test.midiReceived >= 2; }, 5s);
  const std::string log = ReadFile(program.stderrFile);
  // What comes back stays within full scale.
  EXPECT_LE(test.peak[0].load(), 1.f);
  EXPECT_LE(test.peak[1].load(), 1.f);
  // The notes went through the program's MIDI input, its audio thread and its MIDI output.
  EXPECT_GE(test.midiReceived.load(), 2) << log;
  EXPECT_NE(log.find("audio through Jack"), std::string::npos) << log;
  EXPECT_EQ(StopProgram(program.pid), 0);
  program.pid = -1;
}

// The server stops while the program plays: the program runs on silent and says so in its title, and once the
// server is back it opens its stream on it again by itself (its ports connect only while its client is active).
TEST_F(JackAudio, ProgramOutlivesItsServerAndPlaysAgainWhenItReturns)
{
  StartTessaloom();
  ConnectProgram();
  const std::string playing = "Quillfen";
  EXPECT_TRUE(WaitUntil([&] { return WindowTitle() == playing; }, 5s)) << WindowTitle();

  StopServer();
  EXPECT_TRUE(WaitUntil([&] { return WindowTitle().find("the audio device stopped") != std::string::npos; }, 10s))
    << WindowTitle() << "\n"
    << ReadFile(program.stderrFile);
  // Six seconds on, the program still runs.
  EXPECT_FALSE(WaitForExit(program.pid, 6s).has_value()) << ReadFile(program.stderrFile);
  EXPECT_NE(ReadFile(program.stderrFile).find("running silent"), std::string::npos);

  StartServer();
  ASSERT_NE(test.client, nullptr) << ReadFile(jackServer.stderrFile);
  ConnectProgram();
  EXPECT_TRUE(WaitUntil([&] { return WindowTitle() == playing; }, 5s)) << WindowTitle();
  EXPECT_EQ(StopProgram(program.pid), 0) << ReadFile(program.stderrFile);
  program.pid = -1;
}
}  // namespace

#endif
