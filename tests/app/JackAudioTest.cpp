// The program playing for real: a private JACK server with the dummy driver, a test client that feeds a tone
// and MIDI notes into the program and records what comes back; the server stopping under the program and coming
// back, and going away while the program quits; and the host keeping the user's device while another plays.
// Where this process's libjack is PipeWire's (CTest runs the suite so too, with pipewire-jack's library first on
// the library path), the server is a private PipeWire daemon instead. Skips where the server is missing or cannot
// start.
#include <gtest/gtest.h>

#ifdef TESSALOOM_TEST_JACK

#include "platform/iplug/app/AppHost.h"
#include "platform/iplug/app/AppMidi.h"
#include "platform/iplug/app/AppSettings.h"
#include "platform/iplug/app/JackClient.h"
#include "platform/iplug/app/JackLane.h"
#include "platform/visage/PopupMenu.h"
#include "platform/visage/Window.h"
#include "tests/WaitUntil.h"
#include "tests/WindowPump.h"
#include "tests/app/JackCycleWatch.h"
#include "tests/app/JackTestServer.h"
#include "tests/app/PipeWireServer.h"
#include "tests/app/ProgramRunner.h"
#include "tests/app/SilentPlug.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sched.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous limits: they only run out when something is wrong, and the machine may be busy.
constexpr auto kProgramLimit = 30s;

// For a host in the test process: its JACK clients find the private server and survive one that went away, and
// the preferences menu is answered by the test.
class HostOnThisServer
{
public:
  explicit HostOnThisServer(const std::string& serverName) : mClients(serverName)
  {
    visage::PopupMenu::setHeadless(true);
    visage::PopupMenu::takeShownMenus();
  }
  ~HostOnThisServer() { visage::PopupMenu::setHeadless(false); }
  HostOnThisServer(const HostOnThisServer&) = delete;
  HostOnThisServer& operator=(const HostOnThisServer&) = delete;

private:
  ClientsOnThisServer mClients;
};

// jackd1 may give a port no buffer in a cycle while the server changes its buffer size: the test's own clients pass
// such a cycle.
bool PortsHaveBuffers(jack_nframes_t n, std::initializer_list<jack_port_t*> ports)
{
  return std::all_of(ports.begin(), ports.end(), [n](jack_port_t* port) { return jack_port_get_buffer(port, n); });
}

// How many ports this one is connected to.
int ConnectionCount(jack_client_t* client, const std::string& port)
{
  int count = 0;
  if (const char** others = jack_port_get_all_connections(client, jack_port_by_name(client, port.c_str())))
  {
    while (others[count])
      ++count;
    jack_free(others);
  }
  return count;
}

// The probes of a way through the program that came back: a source sends one a cycle, its value counting the
// cycles. A value that does not follow the one before shows a cycle lost on the way, as a busy machine loses one:
// PipeWire's library runs a client that missed its wake-ups once for all of them, and reports no xrun.
struct ProbeEchoes
{
  // The source's probe of this cycle, a key pressure of `note` at the cycle's start.
  static void Send(void* midiOut, jack_midi_data_t note, unsigned& sent)
  {
    const jack_midi_data_t pressure[3] = {0xA0, note, static_cast<jack_midi_data_t>(sent++ & 0x7F)};
    jack_midi_event_write(midiOut, 0, pressure, 3);
  }
  // On the process thread of the client that hears them.
  void Heard(jack_midi_data_t value)
  {
    // PipeWire may hand a late cycle's messages twice.
    if (last >= 0 && value != last && value != ((last + 1) & 0x7F))
      gaps.fetch_add(1);
    last = value;
    heard.fetch_add(1);
  }
  int last = -1;
  std::atomic<int> gaps{0};
  std::atomic<int> heard{0};
};

// The test's JACK client: a 440 Hz tone and a note every quarter second out, the program's audio and MIDI in.
struct TestClient
{
  // Set by libjack when the server goes away under the client. Without a handler libjack would close the client
  // from its own thread, and the test's later close would free it again.
  static void ServerGone(void* arg) { static_cast<TestClient*>(arg)->serverGone = true; }

  jack_client_t* client = nullptr;
  std::atomic<bool> serverGone{false};
  std::atomic<bool> playNotes{true};
  // A key pressure probe of note 62 every cycle (see ProbeEchoes).
  std::atomic<bool> probe{false};
  unsigned probesSent = 0;
  // Besides the notes, this many key-pressure messages every cycle, so the program's MIDI input is busy.
  std::atomic<int> pressurePerCycle{0};
  jack_port_t* tone = nullptr;
  jack_port_t* notes = nullptr;
  jack_port_t* record[2] = {};
  jack_port_t* midiBack = nullptr;
  double phase = 0.;
  unsigned framesToNote = 0;
  bool noteOn = true;
  std::atomic<float> peak[2] = {0.f, 0.f};
  std::atomic<int> midiReceived{0};
  // Of note 60, what came back, and of the key pressure probes of note 61 (a source's) and 62 (this client's).
  std::atomic<int> noteOnsBack{0};
  std::atomic<int> noteOffsBack{0};
  ProbeEchoes probes;
  ProbeEchoes ownProbes;

  // The size the server last announced, for which libjack has mapped the port segments.
  std::atomic<jack_nframes_t> announced{0};
  // The size of the last cycle that brought MIDI back.
  std::atomic<jack_nframes_t> backFrames{0};
  // Cycles run.
  std::atomic<unsigned long> cycles{0};

  static int BufferSize(jack_nframes_t n, void* arg)
  {
    static_cast<TestClient*>(arg)->announced = n;
    return 0;
  }
  static int Process(jack_nframes_t n, void* arg) { return static_cast<TestClient*>(arg)->Run(n); }
  int Run(jack_nframes_t n)
  {
    cycles.fetch_add(1);
    // jackd1 publishes a new size before it has the client map the port segments of that size: a cycle of another
    // size than the one announced may find its buffers past the end of the segment mapped.
    if (n != announced.load(std::memory_order_relaxed) ||
        !PortsHaveBuffers(n, {tone, notes, record[0], record[1], midiBack}) || jack_get_buffer_size(client) != n)
      return 0;
    auto* out = static_cast<jack_default_audio_sample_t*>(jack_port_get_buffer(tone, n));
    const double step = 2. * M_PI * 440. / jack_get_sample_rate(client);
    for (jack_nframes_t i = 0; i < n; ++i, phase += step)
      out[i] = static_cast<float>(0.5 * std::sin(phase));
    void* midiOut = jack_port_get_buffer(notes, n);
    jack_midi_clear_buffer(midiOut);
    if (probe)
      ProbeEchoes::Send(midiOut, 62, probesSent);
    if (framesToNote < n && (playNotes || !noteOn))
    {
      const jack_midi_data_t message[3] = {static_cast<jack_midi_data_t>(noteOn ? 0x90 : 0x80), 60, 100};
      jack_midi_event_write(midiOut, framesToNote, message, 3);
      noteOn = !noteOn;
      framesToNote += jack_get_sample_rate(client) / 4;
    }
    framesToNote = framesToNote < n ? 0 : framesToNote - n;
    for (int i = 0, count = pressurePerCycle.load(std::memory_order_relaxed); i < count; ++i)
    {
      const jack_midi_data_t pressure[3] = {0xA0, 1, static_cast<jack_midi_data_t>(i & 0x7F)};
      jack_midi_event_write(midiOut, static_cast<jack_nframes_t>(i) * n / static_cast<jack_nframes_t>(count), pressure,
                            3);
    }
    for (int c = 0; c < 2; ++c)
    {
      const auto* in = static_cast<const jack_default_audio_sample_t*>(jack_port_get_buffer(record[c], n));
      float p = peak[c].load(std::memory_order_relaxed);
      for (jack_nframes_t i = 0; i < n; ++i)
        p = std::max(p, std::fabs(in[i]));
      peak[c].store(p, std::memory_order_relaxed);
    }
    void* back = jack_port_get_buffer(midiBack, n);
    const jack_nframes_t count = jack_midi_get_event_count(back);
    if (count > 0)
      backFrames.store(n, std::memory_order_relaxed);
    midiReceived.fetch_add(static_cast<int>(count));
    for (jack_nframes_t i = 0; i < count; ++i)
    {
      jack_midi_event_t event{};
      if (jack_midi_event_get(&event, back, i) != 0 || event.size < 3)
        continue;
      const jack_midi_data_t kind = event.buffer[0] & 0xF0;
      if (kind == 0xA0 && event.buffer[1] == 61)
        probes.Heard(event.buffer[2]);
      if (kind == 0xA0 && event.buffer[1] == 62)
        ownProbes.Heard(event.buffer[2]);
      if (event.buffer[1] != 60)
        continue;
      if (kind == 0x80 || (kind == 0x90 && event.buffer[2] == 0))
        noteOffsBack.fetch_add(1);
      else if (kind == 0x90)
        noteOnsBack.fetch_add(1);
    }
    return 0;
  }
};

// A MIDI source of the test's own that plays note 60 on when asked, and never ends it. It may probe the way through:
// a key pressure of note 61 every cycle, which the program passes on as it passes the note (see ProbeEchoes).
struct HeldNoteSource
{
  // A test that stops early leaves no client running on the source it drops.
  ~HeldNoteSource()
  {
    if (client)
      jack_client_close(client);
  }
  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  std::atomic<bool> play{false};
  std::atomic<bool> probe{false};
  // Cycles since the note was played, and the server's reports of a cycle it could not run in time.
  std::atomic<int> sincePlayed{0};
  std::atomic<int> xruns{0};
  unsigned probesSent = 0;

  static int Xrun(void* arg)
  {
    static_cast<HeldNoteSource*>(arg)->xruns.fetch_add(1);
    return 0;
  }
  static int Process(jack_nframes_t n, void* arg)
  {
    auto& source = *static_cast<HeldNoteSource*>(arg);
    if (!PortsHaveBuffers(n, {source.port}))
      return 0;
    void* buffer = jack_port_get_buffer(source.port, n);
    jack_midi_clear_buffer(buffer);
    source.sincePlayed.fetch_add(1);
    if (source.probe)
      ProbeEchoes::Send(buffer, 61, source.probesSent);
    if (source.play.exchange(false))
    {
      source.sincePlayed = 0;
      const jack_midi_data_t noteOn[3] = {0x90, 60, 100};
      jack_midi_event_write(buffer, 0, noteOn, 3);
    }
    return 0;
  }
};

// A MIDI source of the test's own that, once asked, plays a note at each of a few frames (note 60 + the frame's
// index): one every few cycles, or all in one cycle. It notes at which frames of a cycle the program passes their
// note-ons back. It may probe the way through with a key pressure every cycle, and counts what comes back.
struct TimedNoteSource
{
  TimedNoteSource(std::vector<jack_nframes_t> at, int apart)
    : frames(std::move(at)), cyclesApart(apart), backAt(frames.size())
  {
    for (auto& frame : backAt)
      frame = -1;
  }
  // A test that stops early leaves no client running on the source it drops.
  ~TimedNoteSource()
  {
    if (client)
      jack_client_close(client);
  }
  const std::vector<jack_nframes_t> frames;
  // Cycles from one note to the next; 0 plays them all in the first cycle.
  const int cyclesApart;
  jack_client_t* client = nullptr;
  jack_port_t* out = nullptr;
  jack_port_t* back = nullptr;
  int cycle = 0;
  std::atomic<std::size_t> sent{0};
  // Asked of the process thread: the notes are played from the first again.
  std::atomic<bool> restart{false};
  // Cycles run since the last note was played, and the server's reports of a cycle it could not run in time.
  std::atomic<int> cyclesSinceDone{0};
  std::atomic<int> xruns{0};
  std::atomic<bool> play{false};
  std::atomic<bool> probe{false};
  unsigned probesSent = 0;
  ProbeEchoes probes;
  std::atomic<int> received{0};
  // For each note, the frame its note-on came back at; -1 until it did.
  std::vector<std::atomic<int>> backAt;

  static int Process(jack_nframes_t n, void* arg) { return static_cast<TimedNoteSource*>(arg)->Run(n); }
  static int Xrun(void* arg)
  {
    static_cast<TimedNoteSource*>(arg)->xruns.fetch_add(1);
    return 0;
  }
  int Run(jack_nframes_t n)
  {
    if (!PortsHaveBuffers(n, {out, back}))
      return 0;
    void* buffer = jack_port_get_buffer(out, n);
    jack_midi_clear_buffer(buffer);
    if (restart.exchange(false))
    {
      cycle = 0;
      sent = 0;
      cyclesSinceDone = 0;
    }
    if (sent == frames.size())
      cyclesSinceDone.fetch_add(1);
    if (probe)
      ProbeEchoes::Send(buffer, 59, probesSent);
    if (play && sent < frames.size() && ++cycle % std::max(cyclesApart, 1) == 0)
      do
      {
        const jack_midi_data_t noteOn[3] = {0x90, static_cast<jack_midi_data_t>(60 + sent), 100};
        if (frames[sent] < n)
          jack_midi_event_write(buffer, frames[sent], noteOn, 3);
      } while (++sent < frames.size() && cyclesApart == 0);
    void* returned = jack_port_get_buffer(back, n);
    const jack_nframes_t count = jack_midi_get_event_count(returned);
    received.fetch_add(static_cast<int>(count));
    for (jack_nframes_t i = 0; i < count; ++i)
    {
      jack_midi_event_t event{};
      if (jack_midi_event_get(&event, returned, i) != 0 || event.size < 3)
        continue;
      if ((event.buffer[0] & 0xF0) == 0xA0 && event.buffer[1] == 59)
        probes.Heard(event.buffer[2]);
      if ((event.buffer[0] & 0xF0) != 0x90 || event.buffer[2] == 0)
        continue;
      const std::size_t note = static_cast<std::size_t>(event.buffer[1]) - 60;
      if (note < backAt.size())
        backAt[note] = static_cast<int>(event.time);
    }
    return 0;
  }
};

// A device of the test's own: two inputs that tell whether every frame of a cycle held the steady level. Its ports
// are registered when it opens, and it is activated later, as a device that takes a while to start is.
struct DeviceClient
{
  static int Process(jack_nframes_t n, void* arg) { return static_cast<DeviceClient*>(arg)->Run(n); }
  int Run(jack_nframes_t n)
  {
    // PipeWire's library may run the device twice in one cycle, and what the second run hears is no cycle of its
    // own.
    const jack_nframes_t cycle = jack_last_frame_time(client);
    if (std::exchange(lastCycle, cycle) == cycle)
      return 0;
    // A cycle the server ran late, or ran the device in before the player had returned from it, is the server's
    // loss as an xrun is: PipeWire's library runs a client that missed its wake-ups once for all of them, runs the
    // device meanwhile without it, and reports no xrun.
    const bool late = jack_frames_since_cycle_start(client) >= n;
    const CycleWatch* watch = player.load(std::memory_order_acquire);
    const bool played = !watch || watch->Finished(cycle);
    bool steady = true;
    for (jack_port_t* port : in)
    {
      const auto* samples = static_cast<const jack_default_audio_sample_t*>(jack_port_get_buffer(port, n));
      if (!samples)
        return 0;
      for (jack_nframes_t i = 0; i < n && steady; ++i)
        steady = std::fabs(samples[i] - kSteadyLevel) < 1e-4f;
    }
    cycleFrames = n;
    // A steady cycle the player had not played is what an earlier cycle left in the buffer: it shows nothing.
    if (steady && played)
      steadyCycles.fetch_add(1);
    else if (!steady)
      (late || !played ? lostCycles : quietCycles).fetch_add(1);
    return 0;
  }
  // Whether the program plays into it.
  bool Connected() const { return client && jack_port_connected(in[0]) > 0; }
  void Close()
  {
    if (client)
      jack_client_close(client);
    client = nullptr;
  }

  jack_client_t* client = nullptr;
  jack_port_t* in[2] = {};
  std::atomic<jack_nframes_t> cycleFrames{0};
  std::atomic<int> steadyCycles{0};
  std::atomic<int> quietCycles{0};
  // The cycles the player finished, where the test watches them, and the quiet cycles that were the server's loss.
  std::atomic<const CycleWatch*> player{nullptr};
  std::optional<jack_nframes_t> lastCycle;
  std::atomic<int> lostCycles{0};
  // The server's reports of a cycle it could not run in time: what such a cycle plays is the server's loss.
  std::atomic<int> xruns{0};
  static int Xrun(void* arg)
  {
    static_cast<DeviceClient*>(arg)->xruns.fetch_add(1);
    return 0;
  }
};

// The cores this process may run on: those of its CPU set (taskset, a container), not all the machine's.
unsigned CoresOfThisProcess()
{
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0)
    return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// Threads that spin until destroyed, so the program's threads and libjack's compete for the cores.
class BusyLoops
{
public:
  explicit BusyLoops(unsigned count)
  {
    for (unsigned i = 0; i < count; ++i)
      mThreads.emplace_back(
        [this]
        {
          while (!mStop.load(std::memory_order_relaxed))
            mSpins.fetch_add(1, std::memory_order_relaxed);
        });
  }
  ~BusyLoops()
  {
    mStop = true;
    for (std::thread& thread : mThreads)
      thread.join();
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

private:
  std::atomic<bool> mStop{false};
  std::atomic<unsigned long> mSpins{0};
  std::vector<std::thread> mThreads;
};

// Connects the two ports, or finds them connected already.
bool JackConnected(jack_client_t* client, const char* from, const char* to)
{
  const int result = jack_connect(client, from, to);
  return result == 0 || result == EEXIST;
}

// A count from the environment, for longer runs by hand; the fallback otherwise.
int CountFromEnvironment(const char* name, int fallback)
{
  const char* value = std::getenv(name);
  const int count = value ? std::atoi(value) : 0;
  return count > 0 ? count : fallback;
}

class JackAudio : public JackServerTest
{
protected:
  JackAudio() : JackServerTest("tsl", "install jackd2 (or jackd1) to check real audio") {}
  void SetUp() override
  {
    JackServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    StartServer();
    // PipeWire's daemon needs no privileges, so one that does not start is a fault of the suite's, never a skip.
    ASSERT_TRUE(test.client || !onPipeWire) << "PipeWire could not start: " << ReadFile(jackServer.stderrFile);
    if (!test.client)
      GTEST_SKIP() << "JACK could not start on this machine: " << ReadFile(jackServer.stderrFile);
  }
  void TearDown() override
  {
    if (program.pid > 0)
      StopProgram(program.pid);
    // jackd1 frees a killed server's slot among the few it allows only when a server of that name starts again.
    if (serverKilled && jackServer.pid <= 0)
      StartServer();
    StopServer();
  }
  // The private server and the test client on it, ports registered and active; test.client stays null when the
  // server does not come up.
  void StartServer()
  {
    LaunchServer();
    OpenTestClient();
  }
  // The private server alone, at serverRate and 256 frames. A PipeWire daemon runs without real-time threads.
  void LaunchServer()
  {
    jackServer = StartDaemon(serverRate, realtime);
    ASSERT_GT(jackServer.pid, 0);
  }
  // The test client on the running server, ports registered and active; test.client stays null when the server
  // does not take it.
  void OpenTestClient()
  {
    test.client = OpenReadyClient("tsltest");
    if (!test.client)
      return;
    test.serverGone = false;
    jack_on_shutdown(test.client, TestClient::ServerGone, &test);
    test.peak[0] = 0.f;
    test.peak[1] = 0.f;
    test.tone = jack_port_register(test.client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    test.notes = jack_port_register(test.client, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    test.record[0] = jack_port_register(test.client, "rec_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    test.record[1] = jack_port_register(test.client, "rec_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    test.midiBack = jack_port_register(test.client, "midi_back", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // The process callback reads every port: it never runs with one missing.
    if (!test.tone || !test.notes || !test.record[0] || !test.record[1] || !test.midiBack)
    {
      ADD_FAILURE() << "the test client's ports could not be registered\n" << ReadFile(jackServer.stderrFile);
      jack_client_close(test.client);
      test.client = nullptr;
      return;
    }
    test.announced = 0;
    jack_set_buffer_size_callback(test.client, TestClient::BufferSize, &test);
    jack_set_process_callback(test.client, TestClient::Process, &test);
    ASSERT_EQ(jack_activate(test.client), 0);
    // PipeWire's libjack announces changes of the size only, not the size at activation.
    jack_nframes_t unannounced = 0;
    test.announced.compare_exchange_strong(unannounced, jack_get_buffer_size(test.client));
  }
  // The held-note source "tslsource:out1", active; false when the server does not take it.
  bool OpenHeldNoteSource(HeldNoteSource& source)
  {
    source.client = OpenReadyClient("tslsource");
    if (!source.client)
      return false;
    source.port = jack_port_register(source.client, "out1", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!source.port)
      return false;
    jack_set_process_callback(source.client, HeldNoteSource::Process, &source);
    jack_set_xrun_callback(source.client, HeldNoteSource::Xrun, &source);
    return jack_activate(source.client) == 0;
  }
  // A client of the private server once the server takes ports, or null. A server accepts clients before its
  // driver has made the port buffers, and a port registered meanwhile fails ("all ... port buffers in use"); the
  // driver registers its own ports ("system:...") only after that.
  jack_client_t* OpenReadyClient(const char* name)
  {
    jack_client_t* client = OpenClientOf(serverName, name, kProgramLimit);
    if (!client)
      return nullptr;
    if (!WaitUntil([&] { return jack_port_by_name(client, "system:playback_1") != nullptr; }, kProgramLimit))
    {
      ADD_FAILURE() << "the JACK server never made its own ports\n" << ReadFile(jackServer.stderrFile);
      jack_client_close(client);
      return nullptr;
    }
    return client;
  }
  // The test client leaves first, so only the program is left on the server when it goes. A client whose server
  // already went away is left alone: closing it would write to the server's closed socket.
  void StopServer()
  {
    if (test.client && !test.serverGone)
      jack_client_close(test.client);
    test.client = nullptr;
    if (jackServer.pid > 0)
      StopProgram(jackServer.pid);
    jackServer.pid = -1;
  }
  // kill -9 of the server. The test client hears it go and is closed then, which ends libjack's thread of it
  // (writing to the killed server's socket on the way: the caller ignores SIGPIPE).
  void KillServer()
  {
    kill(jackServer.pid, SIGKILL);
    WaitForExit(jackServer.pid, kProgramLimit);
    jackServer.pid = -1;
    serverKilled = true;
    if (test.client)
    {
      EXPECT_TRUE(WaitUntil([&] { return test.serverGone.load(); }, kProgramLimit));
      jack_client_close(test.client);
    }
    test.client = nullptr;
  }
  // The settings the program starts with: JACK, and the test client's MIDI ports.
  static iplug::AppSettings JackSettings()
  {
    iplug::AppSettings settings;
    settings.audioApi = "jack";
    settings.audioDevice = "system";
    settings.midiInput = "tsltest:notes";
    settings.midiOutput = "tsltest:midi_back";
    return settings;
  }
  // Starts the program on the server with these settings.
  void StartTessaloom(const iplug::AppSettings& settings = JackSettings())
  {
    const fs::path home = fs::path(std::getenv("TMPDIR")) / "jack-home";
    iplug::AppSettingsFileState fresh;
    ASSERT_TRUE(iplug::SaveAppSettings(home / "config" / "Kelvaro" / "Tessaloom" / "settings.json", settings, fresh));
    program = StartProgramOnServer(home);
    ASSERT_GT(program.pid, 0);
  }
  // The program plays into the test client, its notes come back through it and the title names nothing missing.
  bool FollowsTheTestClient()
  {
    const char** connections = jack_port_get_all_connections(test.client, test.record[0]);
    const bool playsIntoTest = connections && connections[0];
    jack_free(connections);
    return ProgramTitle() == "Quillfen" && playsIntoTest && test.midiReceived >= 2;
  }
  // The program's audio reaches the test client's recorder.
  bool PlaysIntoTheTestClient()
  {
    const char** connections = jack_port_get_all_connections(test.client, test.record[0]);
    const bool connected = connections && connections[0];
    jack_free(connections);
    return connected;
  }
  // Waits for the program's audio ports and connects the tone into them and them into the recorder; its ports
  // show before its client is active, and connecting them waits for that too.
  void ConnectProgram()
  {
    const auto connect = [&](const std::string& from, const std::string& to)
    { return JackConnected(test.client, from.c_str(), to.c_str()); };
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
      kProgramLimit);
    ASSERT_TRUE(connected) << ReadFile(program.stderrFile) << ReadFile(jackServer.stderrFile);
  }
  // Two connections into the program's first input, the tone's and the device's (the program makes that one
  // itself, a moment after its ports show), as libjack mixes them.
  bool ConnectTwoIntoItsFirstInput()
  {
    return WaitUntil(
      [&]
      {
        const std::vector<std::string> inputs = ProgramPorts(JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        if (inputs.empty())
          return false;
        for (const char* source : {"tsltest:tone", "system:capture_1"})
          if (!JackConnected(test.client, source, inputs[0].c_str()))
            return false;
        return ConnectionCount(test.client, inputs[0]) == 2;
      },
      kProgramLimit);
  }
  // Names of the program's ports of one kind and direction.
  std::vector<std::string> ProgramPorts(const char* type, unsigned long flags)
  {
    return PortNames(test.client, "^Tessaloom", type, flags);
  }

  // Another client of the private server, active: with input ports it is a device the program can play
  // through, with a MIDI output port a MIDI source. Null when the server does not take it.
  jack_client_t* OpenOtherClient(const char* name, const char* port, const char* type, unsigned long flags,
                                 int count = 1)
  {
    jack_client_t* client = OpenReadyClient(name);
    if (!client)
      return nullptr;
    jack_on_shutdown(client, TestClient::ServerGone, &test);
    bool all = true;
    for (int i = 1; i <= count; ++i)
      all = all && jack_port_register(client, (port + std::to_string(i)).c_str(), type, flags, 0) != nullptr;
    if (!all || jack_activate(client) != 0)
    {
      ADD_FAILURE() << name << " could not be made\n" << ReadFile(jackServer.stderrFile);
      jack_client_close(client);
      return nullptr;
    }
    return client;
  }
  // The program with the source's MIDI ports chosen: once it plays, and `ready` ran, the source plays its notes,
  // and each comes back at the frame it was played at.
  void ExpectNotesBackAtTheirFrames(
    TimedNoteSource& source, const std::function<void()>& ready = [] {})
  {
    source.client = OpenReadyClient("tsltimed");
    ASSERT_NE(source.client, nullptr);
    source.out = jack_port_register(source.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    source.back = jack_port_register(source.client, "back", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    ASSERT_TRUE(source.out && source.back);
    jack_set_process_callback(source.client, TimedNoteSource::Process, &source);
    jack_set_xrun_callback(source.client, TimedNoteSource::Xrun, &source);
    ASSERT_EQ(jack_activate(source.client), 0);
    iplug::AppSettings settings = JackSettings();
    settings.midiInput = "tsltimed:out";
    settings.midiOutput = "tsltimed:back";
    StartTessaloom(settings);
    ConnectProgram();
    ASSERT_TRUE(WaitUntil([&] { return ProgramTitle() == "Quillfen"; }, kProgramLimit))
      << ProgramTitle() << ReadFile(program.stderrFile);
    // PipeWire carries data through a link some cycles after it shows it: the notes are played once the probes come
    // back. The probes go on beside the notes, and show a cycle lost on the way.
    source.probe = true;
    ASSERT_TRUE(WaitUntil([&] { return source.received >= 1; }, kProgramLimit)) << ReadFile(program.stderrFile);
    ASSERT_NO_FATAL_FAILURE(ready());
    const auto allBack = [&]
    { return std::all_of(source.backAt.begin(), source.backAt.end(), [](const auto& f) { return f >= 0; }); };
    // A server that could not run a cycle in time (a busy machine's) may lose what the cycle carried: the notes of
    // such a round are played again, and one round the server ran in time brings every note back.
    for (int round = 0; round < 50; ++round)
    {
      for (auto& frame : source.backAt)
        frame = -1;
      source.xruns = 0;
      source.probes.gaps = 0;
      source.restart = true;
      source.play = true;
      const auto lostToTheServer = [&]
      {
        return (source.xruns > 0 || source.probes.gaps > 0) && source.sent == source.frames.size() &&
               source.cyclesSinceDone >= 16;
      };
      EXPECT_TRUE(WaitUntil([&] { return allBack() || lostToTheServer(); }, kProgramLimit))
        << ReadFile(program.stderrFile);
      source.play = false;
      if (allBack())
        break;
    }
    source.probe = false;
    for (std::size_t i = 0; i < source.backAt.size(); ++i)
      EXPECT_EQ(source.backAt[i].load(), static_cast<int>(source.frames[i])) << "note " << 60 + i;
    EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
    program.pid = -1;
    jack_client_close(source.client);
    source.client = nullptr;
  }
  // The device, its ports registered and not active yet; false when the server does not take it.
  bool OpenDevice(DeviceClient& device, const char* name)
  {
    device.client = OpenReadyClient(name);
    if (!device.client)
      return false;
    jack_on_shutdown(device.client, TestClient::ServerGone, &test);
    for (int i = 0; i < 2; ++i)
      device.in[i] = jack_port_register(device.client, ("in" + std::to_string(i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsInput, 0);
    if (!device.in[0] || !device.in[1])
    {
      device.Close();
      return false;
    }
    return jack_set_process_callback(device.client, DeviceClient::Process, &device) == 0 &&
           jack_set_xrun_callback(device.client, DeviceClient::Xrun, &device) == 0;
  }

  std::string serverRate = "48000";
  // A server of real-time threads, as jackd starts by default: it waits for a client only as long as a cycle lasts.
  bool realtime = false;
  ChildProgram jackServer;
  bool serverKilled = false;
  ChildProgram program;
  TestClient test;
};

TEST_F(JackAudio, ProgramPlaysThroughJackAndTakesMidiFromIt)
{
  StartTessaloom();
  ConnectProgram();
  // The notes went through the program's MIDI input, its audio thread and its MIDI output; the log says where the
  // audio goes, written a moment before or after on a busy machine.
  EXPECT_TRUE(WaitUntil([&] { return test.midiReceived >= 2; }, kProgramLimit)) << ReadFile(program.stderrFile);
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(program.stderrFile).find("audio through Jack") != std::string::npos; },
                        kProgramLimit))
    << ReadFile(program.stderrFile);
  // What comes back stays within full scale.
  EXPECT_LE(test.peak[0].load(), 1.f);
  EXPECT_LE(test.peak[1].load(), 1.f);
  EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0);
  program.pid = -1;
}

// The server stops while the program plays: the program runs on silent and says so in its title, and once the
// server is back it opens its stream on it again by itself (its ports connect only while its client is active),
// and its MIDI clients too: the notes of the test client go through the program's MIDI input, its audio thread and
// its MIDI output again. (The program's default patch has no sound of its own to hear a note by.)
TEST_F(JackAudio, ProgramOutlivesItsServerAndPlaysAgainWhenItReturns)
{
  StartTessaloom();
  ConnectProgram();
  const std::string playing = "Quillfen";
  EXPECT_TRUE(WaitUntil([&] { return ProgramTitle() == playing; }, kProgramLimit)) << ProgramTitle();
  EXPECT_TRUE(WaitUntil([&] { return test.midiReceived >= 2; }, kProgramLimit));

  StopServer();
  EXPECT_TRUE(
    WaitUntil([&] { return ProgramTitle().find("the audio device stopped") != std::string::npos; }, kProgramLimit))
    << ProgramTitle() << "\n"
    << ReadFile(program.stderrFile);
  // Six seconds on, the program still runs.
  EXPECT_FALSE(WaitForExit(program.pid, 6s).has_value()) << ReadFile(program.stderrFile);
  EXPECT_NE(ReadFile(program.stderrFile).find("running silent"), std::string::npos);

  test.midiReceived = 0;
  StartServer();
  ASSERT_NE(test.client, nullptr) << ReadFile(jackServer.stderrFile);
  ConnectProgram();
  // The title names a chosen MIDI port that is not open, so a clean one says both ports are open again.
  EXPECT_TRUE(WaitUntil([&] { return ProgramTitle() == playing; }, kProgramLimit)) << ProgramTitle();
  EXPECT_TRUE(WaitUntil([&] { return test.midiReceived >= 2; }, kProgramLimit)) << ReadFile(program.stderrFile);
  EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
  program.pid = -1;
}

// Quitting while the server goes away always ends, and the program's lock goes with it, so the next start shows a
// window. The quit comes at several moments around the server's end.
// The chosen device and both chosen MIDI ports belong to the test client, which quits and comes back while the
// server runs on: meanwhile the program plays through the default device and its title names what is missing;
// once the client is back the program plays into it again and the notes go through the program again. The client
// comes back once after the title said so, and once at once.
TEST_F(JackAudio, ProgramFollowsItsChosenPeersWhenTheyQuitAndComeBack)
{
  iplug::AppSettings settings = JackSettings();
  settings.audioDevice = "tsltest";
  StartTessaloom(settings);
  const auto followed = [&] { return FollowsTheTestClient(); };
  ASSERT_TRUE(WaitUntil(followed, kProgramLimit)) << ProgramTitle() << ReadFile(program.stderrFile);

  for (const bool comesBackAtOnce : {false, true})
  {
    SCOPED_TRACE(comesBackAtOnce ? "back at once" : "back after the title said so");
    jack_client_close(test.client);
    test.client = nullptr;
    if (!comesBackAtOnce)
    {
      const std::vector<std::string> missing = {"tsltest is not available; playing through system",
                                                "MIDI input tsltest:notes is not there",
                                                "MIDI output tsltest:midi_back is not there"};
      const auto saysAll = [&]
      {
        const std::string title = ProgramTitle();
        return std::all_of(missing.begin(), missing.end(),
                           [&](const std::string& note) { return title.find(note) != std::string::npos; });
      };
      EXPECT_TRUE(WaitUntil(saysAll, kProgramLimit)) << ProgramTitle() << "\n"
                                                     << ReadFile(program.stderrFile) << ReadFile(jackServer.stderrFile);
    }
    test.midiReceived = 0;
    OpenTestClient();
    ASSERT_NE(test.client, nullptr) << ReadFile(jackServer.stderrFile);
    EXPECT_TRUE(WaitUntil(followed, kProgramLimit)) << ProgramTitle() << "\n" << ReadFile(program.stderrFile);
  }
  EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
  program.pid = -1;
}

// The server is killed while a MIDI source feeds the program's input: the program lives on every time, and once
// the server is back the notes go through it again.
TEST_F(JackAudio, ProgramSurvivesItsServerKilledUnderAPlayingMidiSource)
{
  // The test client's libjack writes to the socket of the killed server.
  HostOnThisServer scope(serverName);
  constexpr int kRounds = 15;
  test.pressurePerCycle = 16;
  StartTessaloom();
  ConnectProgram();
  ASSERT_TRUE(WaitUntil([&] { return test.midiReceived >= 2; }, kProgramLimit)) << ReadFile(program.stderrFile);
  for (int round = 0; round < kRounds; ++round)
  {
    SCOPED_TRACE(round);
    KillServer();
    ASSERT_FALSE(WaitForExit(program.pid, 300ms).has_value()) << ReadFile(program.stderrFile);
    StartServer();
    ASSERT_NE(test.client, nullptr) << ReadFile(jackServer.stderrFile);
    test.midiReceived = 0;
    ConnectProgram();
    ASSERT_TRUE(WaitUntil([&] { return test.midiReceived >= 2; }, 15s)) << ReadFile(program.stderrFile);
  }
  // A server that has just come back may not know its rate yet: the program never says it plays at 0 Hz.
  EXPECT_EQ(ReadFile(program.stderrFile).find(" 0 Hz"), std::string::npos) << ReadFile(program.stderrFile);
  EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
  program.pid = -1;
}

// The server is killed 0 to 300 ms after its buffer size changed to 64 or 128 frames, while a MIDI source feeds
// the program, with two connections into its first input (the device's and the test client's): the program lives on
// every time, and plays again on the server that comes back.
TEST_F(JackAudio, ProgramSurvivesItsServerKilledJustAfterABufferSizeChange)
{
  // The test client's libjack writes to the socket of the killed server.
  HostOnThisServer scope(serverName);
  test.pressurePerCycle = 16;
  StartTessaloom();
  for (const auto after : {0ms, 10ms, 40ms, 100ms, 200ms, 300ms})
    for (const jack_nframes_t frames : {64u, 128u})
    {
      SCOPED_TRACE(std::to_string(after.count()) + " ms after a change to " + std::to_string(frames) + " frames");
      ConnectProgram();
      EXPECT_TRUE(ConnectTwoIntoItsFirstInput());
      test.midiReceived = 0;
      ASSERT_TRUE(WaitUntil([&] { return test.midiReceived >= 2; }, kProgramLimit)) << ReadFile(program.stderrFile);
      ASSERT_EQ(jack_set_buffer_size(test.client, frames), 0);
      std::this_thread::sleep_for(after);
      KillServer();
      ASSERT_FALSE(WaitForExit(program.pid, 300ms).has_value()) << ReadFile(program.stderrFile);
      StartServer();
      ASSERT_NE(test.client, nullptr) << ReadFile(jackServer.stderrFile);
    }
  ConnectProgram();
  test.midiReceived = 0;
  EXPECT_TRUE(WaitUntil([&] { return test.midiReceived >= 2; }, kProgramLimit)) << ReadFile(program.stderrFile);
  EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
  program.pid = -1;
}

// As a real shutdown goes: the chosen peers (audio device and both MIDI ports) quit a moment before the server is
// killed; the server comes back, and the peers with it at once or only once the program plays on it again. While
// the chosen MIDI ports are not connected the title says so; within 15 s of the peers' return the notes make the
// round trip again and the title is clean.
TEST_F(JackAudio, MidiComesBackAfterTheServerAndItsPeersAreKilledAndRestarted)
{
  HostOnThisServer scope(serverName);
  iplug::AppSettings settings = JackSettings();
  settings.audioDevice = "tsltest";
  StartTessaloom(settings);
  const auto followed = [&] { return FollowsTheTestClient(); };
  ASSERT_TRUE(WaitUntil(followed, kProgramLimit)) << ProgramTitle() << ReadFile(program.stderrFile);
  const auto saysMidiMissing = [&]
  {
    const std::string title = ProgramTitle();
    return title.find("MIDI input tsltest:notes is not there") != std::string::npos &&
           title.find("MIDI output tsltest:midi_back is not there") != std::string::npos;
  };

  struct Round
  {
    std::chrono::milliseconds peersAhead;
    bool peersLater;
  };
  for (const Round& round : {Round{0ms, false}, Round{20ms, true}, Round{50ms, false}, Round{100ms, true},
                             Round{30ms, false}, Round{200ms, true}})
  {
    SCOPED_TRACE(std::to_string(round.peersAhead.count()) + (round.peersLater ? " ms, peers later" : " ms"));
    jack_client_close(test.client);
    test.client = nullptr;
    std::this_thread::sleep_for(round.peersAhead);
    KillServer();
    EXPECT_TRUE(WaitUntil(saysMidiMissing, kProgramLimit)) << ProgramTitle();
    ASSERT_NO_FATAL_FAILURE(LaunchServer());
    if (round.peersLater)
    {
      jack_client_t* watcher = OpenReadyClient("tslwatcher");
      ASSERT_NE(watcher, nullptr) << ReadFile(jackServer.stderrFile);
      const auto programPlays = [&]
      {
        const char** ports = jack_get_ports(watcher, "^Tessaloom:", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        const bool there = ports && ports[0];
        jack_free(ports);
        return there;
      };
      EXPECT_TRUE(WaitUntil(programPlays, kProgramLimit)) << ReadFile(program.stderrFile);
      // The program plays again and its MIDI clients are back, but the chosen ports are not there yet.
      EXPECT_TRUE(WaitUntil(saysMidiMissing, kProgramLimit)) << ProgramTitle();
      jack_client_close(watcher);
    }
    test.midiReceived = 0;
    OpenTestClient();
    ASSERT_NE(test.client, nullptr) << ReadFile(jackServer.stderrFile);
    EXPECT_TRUE(WaitUntil(followed, 15s)) << ProgramTitle() << "\n" << ReadFile(program.stderrFile);
  }
  EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
  program.pid = -1;
}

// A MIDI source quits, or its connection to the program is removed by hand while the source stays, while a note it
// started is held: the note ends, also where the source was not chosen but connected by hand. The program passes
// what its plug-in plays on to its MIDI output, so the note-off shows there.
TEST_F(JackAudio, NoteHeldByAMidiSourceEndsWhenTheSourceQuitsOrItsConnectionIsRemoved)
{
  // The test client's own notes stay out of the program: its probes go in beside the source's connection.
  test.playNotes = false;
  struct Case
  {
    const char* what;
    bool chosen;
    bool quits;
  };
  for (const Case& c : {Case{"the chosen source quits", true, true}, Case{"its connection is removed", true, false},
                        Case{"a source connected by hand is disconnected", false, false}})
  {
    SCOPED_TRACE(c.what);
    // A server that could not run a cycle in time may lose the one that carries the note-off back, and the test
    // client's probes beside it show that: the source plays its note anew then.
    bool lost = true;
    for (int attempt = 0; lost && attempt < 20; ++attempt)
    {
      test.noteOnsBack = 0;
      test.noteOffsBack = 0;
      HeldNoteSource source;
      ASSERT_TRUE(OpenHeldNoteSource(source));
      iplug::AppSettings settings = JackSettings();
      settings.midiInput = c.chosen ? "tslsource:out1" : "";
      StartTessaloom(settings);
      ConnectProgram();
      ASSERT_TRUE(WaitUntil([&] { return ProgramTitle() == "Quillfen"; }, kProgramLimit))
        << ProgramTitle() << ReadFile(program.stderrFile);
      const auto byHand = [&] { return JackConnected(source.client, "tslsource:out1", "Tessaloom:MIDI In"); };
      if (!c.chosen)
      {
        ASSERT_TRUE(WaitUntil(byHand, kProgramLimit)) << ReadFile(program.stderrFile);
      }
      // PipeWire shows a link a moment after the program asked for it, and carries data through it some cycles
      // after that: a note played before goes nowhere. The note is played once the probes come back.
      test.midiReceived = 0;
      source.probe = true;
      ASSERT_TRUE(WaitUntil([&] { return test.midiReceived >= 1; }, kProgramLimit)) << ReadFile(program.stderrFile);
      source.xruns = 0;
      test.probes.gaps = 0;
      source.play = true;
      // The note may be lost the same way, and the source's probes show that: it is played again then.
      const auto noteBack = [&]
      {
        if (test.noteOnsBack == 0 && (source.xruns > 0 || test.probes.gaps > 0) && source.sincePlayed >= 64)
        {
          source.xruns = 0;
          test.probes.gaps = 0;
          source.play = true;
        }
        return test.noteOnsBack >= 1;
      };
      ASSERT_TRUE(WaitUntil(noteBack, kProgramLimit)) << ReadFile(program.stderrFile);
      source.probe = false;
      EXPECT_EQ(test.noteOffsBack.load(), 0);
      const auto probeIn = [&] { return JackConnected(test.client, "tsltest:notes", "Tessaloom:MIDI In"); };
      ASSERT_TRUE(WaitUntil(probeIn, kProgramLimit)) << ReadFile(program.stderrFile);
      test.probe = true;
      const int before = test.ownProbes.heard;
      ASSERT_TRUE(WaitUntil([&] { return test.ownProbes.heard > before; }, kProgramLimit))
        << ReadFile(program.stderrFile);
      test.ownProbes.gaps = 0;
      if (c.quits)
      {
        jack_client_close(source.client);
        source.client = nullptr;
      }
      else
        ASSERT_EQ(jack_port_disconnect(source.client, source.port), 0);
      const int atTheEnd = test.ownProbes.heard;
      const auto ended = [&]
      { return test.noteOffsBack >= 1 || (test.ownProbes.gaps > 0 && test.ownProbes.heard >= atTheEnd + 64); };
      EXPECT_TRUE(WaitUntil(ended, kProgramLimit)) << ProgramTitle() << "\n" << ReadFile(program.stderrFile);
      test.probe = false;
      lost = test.noteOffsBack == 0 && test.ownProbes.gaps > 0;
      if (!lost)
      {
        EXPECT_EQ(test.noteOnsBack.load(), 1);
      }
      EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
      program.pid = -1;
    }
    EXPECT_FALSE(lost) << "every note-off was lost on a cycle the server did not run in time";
  }
}

// A settings file whose MIDI ports are named by empty names chooses none: nothing is said missing, also after the
// idle tick's retries of missing ports.
TEST_F(JackAudio, ProgramTakesEmptyMidiPortNamesForNoChoice)
{
  iplug::AppSettings settings = JackSettings();
  settings.midiInput.clear();
  settings.midiOutput.clear();
  StartTessaloom(settings);
  ConnectProgram();
  ASSERT_TRUE(WaitUntil([&] { return ProgramTitle() == "Quillfen"; }, kProgramLimit))
    << ProgramTitle() << ReadFile(program.stderrFile);
  EXPECT_FALSE(WaitUntil([&] { return ProgramTitle() != "Quillfen"; }, 3s)) << ProgramTitle();
  EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
  program.pid = -1;
}

// Notes played at known frames of a cycle reach the plug-in at those frames, and what it plays on leaves the
// program at the same frames: the program's MIDI goes through the cycle that carries its audio.
TEST_F(JackAudio, MidiThroughJackKeepsItsFramesWithinTheCycle)
{
  TimedNoteSource source({0, 1, 37, 128, 200, 255}, 8);
  ExpectNotesBackAtTheirFrames(source);
}

// A server's frame time may stand still while it freewheels (jackd1's does): the program still takes every cycle's
// MIDI then, and plays on in real time afterwards.
TEST_F(JackAudio, MidiGoesThroughWhileTheServerFreewheels)
{
  StartTessaloom();
  ConnectProgram();
  ASSERT_TRUE(WaitUntil([&] { return test.midiReceived >= 2; }, kProgramLimit)) << ReadFile(program.stderrFile);
  // The freewheel begins once the program has connected the device ("system"): JACK2 makes a connection asked for as
  // the freewheel begins, and its freewheel then waits a cycle for the driver it stopped, until the program takes
  // the connection back (see HostClientConnectsTheSoundCardOnlyOutsideAFreewheel).
  const auto connectedToSystem = [&]
  {
    const auto connected = [&](const std::string& port, const std::string& peer)
    {
      jack_port_t* handle = jack_port_by_name(test.client, port.c_str());
      return handle && jack_port_connected_to(handle, peer.c_str());
    };
    const std::vector<std::string> inputs = ProgramPorts(JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    const std::vector<std::string> outputs = ProgramPorts(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    bool all = !inputs.empty() && !outputs.empty();
    for (std::size_t i = 0; i < inputs.size(); ++i)
      all = all && connected(inputs[i], "system:capture_" + std::to_string(i + 1));
    for (std::size_t i = 0; i < outputs.size(); ++i)
      all = all && connected(outputs[i], "system:playback_" + std::to_string(i + 1));
    return all;
  };
  ASSERT_TRUE(WaitUntil(connectedToSystem, kProgramLimit)) << ReadFile(program.stderrFile);
  ASSERT_EQ(jack_set_freewheel(test.client, 1), 0);
  test.midiReceived = 0;
  const unsigned long freewheeling = test.cycles;
  EXPECT_TRUE(WaitUntil([&] { return test.midiReceived >= 2; }, kProgramLimit))
    << test.cycles - freewheeling << " cycles of the test client since the freewheel began\n"
    << ReadFile(program.stderrFile) << "JACK server:\n"
    << ReadFile(jackServer.stderrFile);
  ASSERT_EQ(jack_set_freewheel(test.client, 0), 0);
  std::this_thread::sleep_for(100ms);
  test.midiReceived = 0;
  EXPECT_TRUE(WaitUntil([&] { return test.midiReceived >= 2; }, kProgramLimit)) << ReadFile(program.stderrFile);
  EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
  program.pid = -1;
}

// A fresh program each round plays into the test client, with the test client's MIDI ports chosen in every other
// round and MIDI off in the others, beside busy loops; its server is killed under the playing source and started
// again 2 s later. Within 20 s the program plays into the test client again (and the notes make the round trip
// again where MIDI is chosen), and it ends cleanly on SIGTERM. TESSALOOM_KILL_ROUNDS and TESSALOOM_BUSY_LOOPS set the
// rounds and the loops by hand.
TEST_F(JackAudio, FreshProgramsComeBackAfterTheirServerIsKilledAndRestarted)
{
  // The test client's libjack writes to the socket of the killed server.
  HostOnThisServer scope(serverName);
  const int rounds = CountFromEnvironment("TESSALOOM_KILL_ROUNDS", 4);
  const BusyLoops busy(static_cast<unsigned>(CountFromEnvironment("TESSALOOM_BUSY_LOOPS", 2)));
  test.pressurePerCycle = 16;
  for (int round = 0; round < rounds; ++round)
  {
    const bool midi = round % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round) + (midi ? ", MIDI chosen" : ", MIDI off"));
    iplug::AppSettings settings = JackSettings();
    settings.audioDevice = "tsltest";
    if (!midi)
      settings.midiInput = settings.midiOutput = std::string(iplug::kMidiOffName);
    StartTessaloom(settings);
    const auto connected = [&] { return PlaysIntoTheTestClient() && (!midi || test.midiReceived >= 2); };
    ASSERT_TRUE(WaitUntil(connected, kProgramLimit)) << ProgramTitle() << ReadFile(program.stderrFile);
    KillServer();
    std::this_thread::sleep_for(2s);
    StartServer();
    ASSERT_NE(test.client, nullptr) << ReadFile(jackServer.stderrFile);
    test.midiReceived = 0;
    EXPECT_TRUE(WaitUntil(connected, 20s)) << ProgramTitle() << "\n" << ReadFile(program.stderrFile);
    EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
    program.pid = -1;
  }
}

TEST_F(JackAudio, ProgramQuitsWhileItsServerGoesAway)
{
  for (const auto offset : {0ms, 5ms, 20ms, 60ms, 150ms})
  {
    SCOPED_TRACE(offset.count());
    if (!test.client)
      StartServer();
    ASSERT_NE(test.client, nullptr);
    StartTessaloom();
    ConnectProgram();
    ASSERT_TRUE(WaitUntil([&] { return ProgramTitle() == "Quillfen"; }, kProgramLimit))
      << ProgramTitle() << ReadFile(program.stderrFile);
    jack_client_close(test.client);
    test.client = nullptr;
    kill(jackServer.pid, SIGTERM);
    std::this_thread::sleep_for(offset);
    kill(program.pid, SIGTERM);
    const std::optional<int> status = WaitForExit(program.pid, kProgramLimit);
    EXPECT_EQ(status, std::optional<int>(0)) << ReadFile(program.stderrFile);
    if (!status)
      StopProgram(program.pid, 0ms);
    program.pid = -1;
    StopServer();
  }
}

// What a JACK client of the host's own hands its processor: every cycle's MIDI input, with frames.
struct CountingProcessor final : iplug::JackClient::Processor
{
  void ProcessJack(const iplug::JackBlock& block) override
  {
    if (!block.midiIn)
      return;
    for (jack_nframes_t i = 0, count = jack_midi_get_event_count(block.midiIn); i < count; ++i)
    {
      jack_midi_event_t event{};
      if (jack_midi_event_get(&event, block.midiIn, i) == 0 && event.size == 3 && (event.buffer[0] & 0xF0) == 0x90)
        noteOns.fetch_add(1);
    }
  }
  std::atomic<int> noteOns{0};
};

// The host's own client hears a peer go and come back and tells its connections afresh each time: libjack's handle
// of a port outlives it, and the port that comes back takes another slot while a filler holds the old one. Once
// the server is gone it answers nothing.
TEST_F(JackAudio, PeersHearClientsComeAndGoAndTellTheirConnectionsAfresh)
{
  HostOnThisServer scope(serverName);
  iplug::JackLane lane;
  CountingProcessor processor;
  std::unique_ptr<iplug::JackClient> peers = iplug::JackClient::Open(lane, "tslpeers", processor);
  ASSERT_NE(peers, nullptr);
  const auto connected = [&] { return peers->ConnectedTo("tslsource:out1", "tsltest:"); };
  const auto sourcePorts = [&] { return peers->Ports("tslsource:", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput); };
  const std::vector<std::string> out1 = {"tslsource:out1"};
  // PipeWire shows a client's new port to the others a moment after it registered it.
  const auto connectSource = [&] {
    return WaitUntil([&] { return JackConnected(test.client, "tslsource:out1", "tsltest:midi_back"); }, kProgramLimit);
  };
  jack_client_t* source = OpenOtherClient("tslsource", "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return sourcePorts() == out1; }, kProgramLimit)) << testing::PrintToString(sourcePorts());
  EXPECT_FALSE(connected());
  ASSERT_TRUE(connectSource());
  EXPECT_TRUE(WaitUntil(connected, kProgramLimit));

  // The server lets go of a closed client's ports a moment later.
  jack_client_close(source);
  EXPECT_TRUE(WaitUntil([&] { return sourcePorts().empty(); }, kProgramLimit));
  EXPECT_FALSE(connected());
  jack_client_t* filler = OpenOtherClient("tslfiller", "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  ASSERT_NE(filler, nullptr);
  source = OpenOtherClient("tslsource", "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return sourcePorts() == out1; }, kProgramLimit)) << testing::PrintToString(sourcePorts());
  EXPECT_FALSE(connected());
  ASSERT_TRUE(connectSource());
  EXPECT_TRUE(WaitUntil(connected, kProgramLimit));

  // Its coming, going and coming back were each told, in order, on libjack's thread.
  std::vector<bool> came;
  const auto heardSource = [&]
  {
    for (const iplug::JackClient::ClientChange& change : peers->TakeClientChanges())
      if (change.name == "tslsource")
        came.push_back(change.came);
    return came.size() >= 3;
  };
  EXPECT_TRUE(WaitUntil(heardSource, kProgramLimit)) << testing::PrintToString(came);
  EXPECT_EQ(came, std::vector<bool>({true, false, true}));
  jack_client_close(source);
  jack_client_close(filler);

  EXPECT_FALSE(peers->ServerGone());
  StopServer();
  EXPECT_TRUE(WaitUntil([&] { return peers->ServerGone(); }, kProgramLimit));
  EXPECT_FALSE(connected());
  EXPECT_TRUE(peers->Ports("", nullptr, 0).empty());
}

// JACK2 stops its driver ("system") while it freewheels, and once the freewheel ends gives back the connections the
// graph had when it began. The host's client connects nothing to the sound card meanwhile: a client connected to the
// stopped driver would wait for it every cycle, and the freewheel with it. Its cycles go on through the freewheel,
// and it connects the sound card once the freewheel ended.
TEST_F(JackAudio, HostClientConnectsTheSoundCardOnlyOutsideAFreewheel)
{
  if (onPipeWire)
    GTEST_SKIP() << "PipeWire keeps its drivers and connections while it freewheels";
  HostOnThisServer scope(serverName);
  iplug::JackLane lane;
  CountingProcessor processor;
  std::unique_ptr<iplug::JackClient> client = iplug::JackClient::Open(lane, "tslfree", processor);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->SetAudioPorts(2, 2));
  const auto runs = [&]
  {
    const unsigned long from = client->Cycles();
    return WaitUntil([&] { return client->Cycles() >= from + 16; }, kProgramLimit);
  };
  const auto linked = [&] {
    return client->ConnectedTo("system:playback_1", "tslfree:") && client->ConnectedTo("tslfree:inport 0", "system:");
  };
  ASSERT_EQ(jack_set_freewheel(test.client, 1), 0);
  EXPECT_FALSE(client->ConnectAudio({}));
  EXPECT_TRUE(runs()) << "the client's cycles stopped while the server freewheels\n" << ReadFile(jackServer.stderrFile);
  EXPECT_FALSE(linked());
  ASSERT_EQ(jack_set_freewheel(test.client, 0), 0);
  EXPECT_TRUE(WaitUntil([&] { return client->ConnectAudio({}) && linked(); }, kProgramLimit));
  EXPECT_TRUE(runs()) << ReadFile(jackServer.stderrFile);
}

// A sink of the host's MIDI that counts the releases of held notes.
struct CountingSink final : iplug::MidiSink
{
  void ReceiveMidiBytes(const unsigned char*, std::size_t) override {}
  void ReleaseHeldNotes() override { releases.fetch_add(1); }
  std::atomic<int> releases{0};
};

// The host's JACK client with MIDI ports: the input delivers what its chosen source plays, the output plays what it
// is given into its chosen sink, neither lists the client's own ports; when the server is killed it hears it,
// answers nothing more and closes at once, and the MIDI on it ends the notes held through its input, once.
TEST_F(JackAudio, HostMidiPortsCarryNotesAndHearTheirServerDie)
{
  if (access("/dev/snd/seq", F_OK) == 0)
    GTEST_SKIP() << "MIDI goes through the ALSA sequencer here, not JACK";
  HostOnThisServer scope(serverName);
  iplug::JackLane lane;
  CountingProcessor processor;
  CountingSink sink;
  std::unique_ptr<iplug::JackClient> client = iplug::JackClient::Open(lane, "tslmidi", processor);
  ASSERT_NE(client, nullptr);
  iplug::AppMidi midi("tslmidi", sink);
  std::string why;
  ASSERT_TRUE(midi.Make([&] { return client.get(); }, why)) << why;
  ASSERT_TRUE(midi.ThroughJack());
  using Direction = iplug::AppMidi::Direction;
  const std::vector<std::string> sources = midi.Ports(Direction::kIn);
  EXPECT_NE(std::find(sources.begin(), sources.end(), "tsltest:notes"), sources.end())
    << testing::PrintToString(sources);
  for (const Direction direction : {Direction::kIn, Direction::kOut})
    for (const std::string& port : midi.Ports(direction))
      EXPECT_NE(port.rfind("tslmidi:", 0), 0u) << port;
  // PipeWire links ports a moment after it was asked to: what is sent before goes nowhere.
  const auto linked = [&](Direction direction, const char* peer)
  { return WaitUntil([&] { return client->MidiConnectedTo(direction, peer); }, kProgramLimit); };
  ASSERT_EQ(midi.Open(Direction::kIn, "tsltest:notes"), iplug::AppMidi::Opened::kYes);
  EXPECT_TRUE(linked(Direction::kIn, "tsltest:notes"));
  EXPECT_TRUE(WaitUntil([&] { return processor.noteOns >= 1; }, kProgramLimit));
  ASSERT_EQ(midi.Open(Direction::kOut, "tsltest:midi_back"), iplug::AppMidi::Opened::kYes);
  ASSERT_TRUE(linked(Direction::kOut, "tsltest:midi_back"));
  // PipeWire carries data through a link some cycles after it shows it: the note-off is sent until one comes.
  const unsigned char noteOff[3] = {0x80, 60, 0};
  EXPECT_TRUE(WaitUntil(
    [&]
    {
      midi.Send(noteOff, 3);
      return test.noteOffsBack >= 1;
    },
    kProgramLimit));
  EXPECT_EQ(sink.releases.load(), 0);

  KillServer();
  EXPECT_TRUE(WaitUntil([&] { return client->ServerGone(); }, kProgramLimit));
  midi.ServerLost();
  EXPECT_EQ(sink.releases.load(), 1);
  EXPECT_TRUE(midi.Stale());
  EXPECT_FALSE(midi.IsOpen(Direction::kIn));
  EXPECT_TRUE(client->MidiPeers(Direction::kIn).empty());
  EXPECT_FALSE(client->ConnectMidi(Direction::kIn, "tsltest:notes"));
  EXPECT_FALSE(client->SendMidi(noteOff, 3));
  const auto closing = std::chrono::steady_clock::now();
  client.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 2s);
  midi.Close();
  EXPECT_EQ(sink.releases.load(), 1);
}

// Starts the host as the program does from the settings the user saved: its stream running, its window open.
void StartHost(iplug::AppHost& host, const iplug::AppSettings& settings)
{
  ASSERT_TRUE(host.SettingsFile());
  iplug::AppSettingsFileState fresh;
  ASSERT_TRUE(iplug::SaveAppSettings(*host.SettingsFile(), settings, fresh));
  host.Init();
  ASSERT_TRUE(host.TryToChangeAudio()) << host.AudioProblem();
  ASSERT_TRUE(host.OpenWindow("Jack"));
}

// A plug-in of the test's own that counts the note-ons of note 60 it is given.
class NoteCountingPlug final : public iplug::IPlug
{
public:
  explicit NoteCountingPlug(const iplug::InstanceInfo& info) : IPlug(info, Config()) {}
  void ProcessMidiMsg(const iplug::IMidiMsg& msg) override
  {
    if (msg.StatusMsg() == iplug::IMidiMsg::kNoteOn && msg.mData1 == 60 && msg.mData2 > 0)
      noteOns.fetch_add(1);
  }
  std::atomic<int> noteOns{0};

private:
  static iplug::Config Config()
  {
    iplug::Config config = SilentPlugConfig();
    config.plugDoesMidiIn = true;
    return config;
  }
};

// The host's MIDI input is open on the server before its audio is, as when the server starts after the host: a note
// the source starts then, and holds, sounds once the audio opens.
TEST_F(JackAudio, ANoteHeldBeforeTheAudioOpensSoundsOnceItDoes)
{
  if (access("/dev/snd/seq", F_OK) == 0)
    GTEST_SKIP() << "MIDI goes through the ALSA sequencer here, not JACK";
  HostOnThisServer scope(serverName);
  HeldNoteSource source;
  ASSERT_TRUE(OpenHeldNoteSource(source));
  NoteCountingPlug* plug = nullptr;
  iplug::AppHost host(
    [&](const iplug::InstanceInfo& info)
    {
      auto made = std::make_unique<NoteCountingPlug>(info);
      plug = made.get();
      return made;
    },
    {"TessaloomJack", "TessaloomJack"});
  iplug::AppSettings settings = JackSettings();
  settings.midiInput = "tslsource:out1";
  settings.midiOutput = std::string(iplug::kMidiOffName);
  iplug::AppSettingsFileState fresh;
  ASSERT_TRUE(iplug::SaveAppSettings(*host.SettingsFile(), settings, fresh));
  host.Init();
  ASSERT_NE(plug, nullptr);
  // PipeWire shows the link a moment after the host asked, and carries data through it once the link is active: a
  // note played before goes nowhere. That is told by the daemon's own tool, not by libjack; the source's cycles
  // after it give the host's client time to take the link's buffers.
  ASSERT_TRUE(WaitUntil([&] { return jack_port_connected(source.port) > 0; }, kProgramLimit));
  if (onPipeWire)
  {
    ASSERT_TRUE(WaitUntil([] { return PipeWireLinksActive("tslsource:out1"); }, kProgramLimit));
    const int since = source.sincePlayed;
    ASSERT_TRUE(WaitUntil([&] { return source.sincePlayed - since >= 8; }, kProgramLimit));
  }
  source.play = true;
  // The host's client takes the note in the server's cycle that carries it, a few periods before this goes on.
  EXPECT_TRUE(WaitUntil([&] { return !source.play; }, kProgramLimit));
  const jack_nframes_t played = jack_frame_time(test.client);
  EXPECT_TRUE(WaitUntil([&] { return jack_frame_time(test.client) - played >= 4 * jack_get_buffer_size(test.client); },
                        kProgramLimit));
  ASSERT_TRUE(host.TryToChangeAudio()) << host.AudioProblem();
  EXPECT_TRUE(WaitUntil([&] { return plug->noteOns >= 1; }, kProgramLimit));
  EXPECT_EQ(plug->noteOns.load(), 1);
  host.CloseDevices();
  jack_client_close(source.client);
  source.client = nullptr;
}

// The host itself on the private server: where the chosen MIDI port is missing it says so in its title and opens
// it once it is there; after the server's return its port list is that of the new server, and a MIDI source
// started since is offered.
TEST_F(JackAudio, HostSaysWhatMidiPortIsMissingAndListsTheReturnedServersPorts)
{
  if (access("/dev/snd/seq", F_OK) == 0)
    GTEST_SKIP() << "MIDI goes through the ALSA sequencer here, not JACK";
  HostOnThisServer scope(serverName);
  iplug::AppHost host([](const iplug::InstanceInfo& info) { return std::make_unique<SilentPlug>(info); },
                      {"TessaloomJack", "TessaloomJack"});
  iplug::AppSettings settings = JackSettings();
  settings.midiInput = "tslsource:out1";
  settings.midiOutput = std::string(iplug::kMidiOffName);
  ASSERT_NO_FATAL_FAILURE(StartHost(host, settings));
  const auto title = [&] { return TitleOf(host.Window()->nativeWindow()); };
  const auto pump = [&](const auto& condition) { return PumpWindowUntil(*host.Window(), condition, kProgramLimit); };
  EXPECT_TRUE(pump([&] { return title() == "Jack - MIDI input tslsource:out1 is not there"; })) << title();

  jack_client_t* source = OpenOtherClient("tslsource", "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(pump([&] { return title() == "Jack"; })) << title();
  jack_client_close(source);

  StopServer();
  EXPECT_TRUE(pump([&] { return title().find("the audio device stopped") != std::string::npos; })) << title();
  StartServer();
  ASSERT_NE(test.client, nullptr);
  EXPECT_TRUE(pump([&] { return host.IsAudioRunning(); }));
  source = OpenOtherClient("tslnew", "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  ASSERT_NE(source, nullptr);
  host.ShowPreferences();
  const std::vector<visage::PopupMenu::Shown> menus = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(menus.size(), 1u);
  std::vector<std::string> inputs;
  for (const auto& item : menus[0].items)
    if (item.text == "MIDI input")
      for (const auto& port : item.children)
        inputs.push_back(port.text);
  EXPECT_NE(std::find(inputs.begin(), inputs.end(), "tslnew:out1"), inputs.end()) << testing::PrintToString(inputs);
  EXPECT_EQ(std::find(inputs.begin(), inputs.end(), "tslsource:out1"), inputs.end()) << testing::PrintToString(inputs);
  // The host's own ports are no source of its own: a loop back into itself.
  EXPECT_TRUE(std::none_of(inputs.begin(), inputs.end(),
                           [](const std::string& port) { return port.rfind("TessaloomJack", 0) == 0; }))
    << testing::PrintToString(inputs);
  host.CloseWindow();
  host.CloseDevices();
  jack_client_close(source);
}

// The chosen device is missing when the host reopens its stream: the default device plays meanwhile and the title
// says so, the settings keep the user's device (a save writes it), and once it is back the host plays through it.
TEST_F(JackAudio, HostKeepsTheChosenDeviceWhileAnotherPlaysAndGoesBackToIt)
{
  HostOnThisServer scope(serverName);
  jack_client_t* sink = OpenOtherClient("tslsink", "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 2);
  ASSERT_NE(sink, nullptr);
  iplug::AppHost host([](const iplug::InstanceInfo& info) { return std::make_unique<SilentPlug>(info); },
                      {"TessaloomJack", "TessaloomJack"});
  iplug::AppSettings settings;
  settings.audioApi = "jack";
  settings.audioDevice = "tslsink";
  ASSERT_NO_FATAL_FAILURE(StartHost(host, settings));
  const auto title = [&] { return TitleOf(host.Window()->nativeWindow()); };
  const auto pump = [&](const auto& condition) { return PumpWindowUntil(*host.Window(), condition, kProgramLimit); };
  const auto playsInto = [&](jack_client_t* client, const char* port)
  {
    const char** connections = jack_port_get_all_connections(client, jack_port_by_name(client, port));
    const bool connected = connections && connections[0];
    jack_free(connections);
    return connected;
  };
  EXPECT_TRUE(pump([&] { return title() == "Jack" && playsInto(sink, "tslsink:in1"); })) << title();

  jack_client_close(sink);
  StopServer();
  EXPECT_TRUE(pump([&] { return title().find("the audio device stopped") != std::string::npos; })) << title();
  StartServer();
  ASSERT_NE(test.client, nullptr);
  EXPECT_TRUE(pump([&] { return title() == "Jack - tslsink is not available; playing through system"; })) << title();
  EXPECT_TRUE(host.IsAudioRunning());
  EXPECT_TRUE(pump([&] { return playsInto(test.client, "system:playback_1"); }));
  EXPECT_EQ(host.Settings().audioDevice, "tslsink");
  ASSERT_TRUE(host.SaveSettings());
  EXPECT_EQ(iplug::LoadAppSettings(*host.SettingsFile()).audioDevice, "tslsink");

  sink = OpenOtherClient("tslsink", "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 2);
  ASSERT_NE(sink, nullptr);
  EXPECT_TRUE(pump([&] { return title() == "Jack" && playsInto(sink, "tslsink:in1"); })) << title();
  EXPECT_EQ(host.Settings().audioDevice, "tslsink");
  host.CloseWindow();
  host.CloseDevices();
  jack_client_close(sink);
}

// On a server at 4,000 Hz the Sample rate menu offers the server's rate and a save writes it; on one at 800 Hz,
// a rate the program does not run at, it plays nothing and says why, the menu does not offer the rate and the
// settings keep the rate chosen before. Either way the next start reads the file whole and keeps no copy of it.
TEST_F(JackAudio, ASaveAtTheServersRateIsReadWholeAtTheNextStart)
{
  HostOnThisServer scope(serverName);
  const auto make = []
  {
    return std::make_unique<iplug::AppHost>([](const iplug::InstanceInfo& info)
                                            { return std::make_unique<SilentPlug>(info); },
                                            iplug::AppHost::Identity{"TessaloomJack", "TessaloomJack"});
  };
  for (const auto& [rate, offered] : {std::pair{4000, true}, std::pair{800, false}})
  {
    SCOPED_TRACE(rate);
    StopServer();
    serverRate = std::to_string(rate);
    StartServer();
    if (!test.client)
      GTEST_SKIP() << "this JACK server does not run at " << rate << " Hz: " << ReadFile(jackServer.stderrFile);
    ASSERT_EQ(jack_get_sample_rate(test.client), static_cast<jack_nframes_t>(rate));
    auto host = make();
    iplug::AppSettings settings;
    settings.audioApi = "jack";
    settings.audioDevice = "system";
    if (offered)
      ASSERT_NO_FATAL_FAILURE(StartHost(*host, settings));
    else
    {
      iplug::AppSettingsFileState fresh;
      ASSERT_TRUE(iplug::SaveAppSettings(*host->SettingsFile(), settings, fresh));
      host->Init();
      EXPECT_FALSE(host->TryToChangeAudio());
      EXPECT_NE(host->AudioProblem().find("800 Hz"), std::string::npos) << host->AudioProblem();
      ASSERT_TRUE(host->OpenWindow("Jack"));
      // The title reaches the X server after the window does.
      std::string title;
      WaitUntil([&] { return (title = TitleOf(host->Window()->nativeWindow())) != "Jack"; }, kProgramLimit);
      EXPECT_EQ(title.find("Ctrl+,"), std::string::npos) << "no device chosen in the menu can help: " << title;
      EXPECT_NE(title.find("800 Hz, outside the 1000 to 768000 Hz the program plays at: the server's rate must change"),
                std::string::npos)
        << title;
    }
    const int kept = offered ? rate : settings.sampleRate;
    EXPECT_EQ(host->Settings().sampleRate, kept);
    host->ShowPreferences();
    auto menus = visage::PopupMenu::takeShownMenus();
    ASSERT_EQ(menus.size(), 1u);
    // Only the server's rate is offered and marked; at a rate the program does not take, the menu says that the
    // server's rate must change and marks nothing.
    int rateOption = -1;
    std::vector<std::string> rateItems;
    for (const auto& sub : menus[0].items)
      for (const auto& item : sub.children)
        if (sub.text == "Sample rate")
        {
          rateItems.push_back(item.text);
          if (item.enabled && item.text.find(std::to_string(rate) + " Hz") != std::string::npos)
            rateOption = item.id;
        }
    EXPECT_EQ(rateOption >= 0, offered);
    const std::vector<std::string> expectedRates = {offered ? "* " + std::to_string(rate) + " Hz"
                                                            : "The JACK server runs at 800 Hz: its rate must change"};
    EXPECT_EQ(rateItems, expectedRates);
    if (offered)
      EXPECT_TRUE(menus[0].choose(rateOption));
    else
      EXPECT_TRUE(host->SaveSettings());
    const std::filesystem::path file = *host->SettingsFile();
    EXPECT_EQ(iplug::LoadAppSettings(file).sampleRate, kept);
    host->CloseWindow();
    host->CloseDevices();
    host.reset();

    auto next = make();
    next->Init();
    iplug::AppSettingsFileState state;
    EXPECT_EQ(iplug::LoadAppSettings(file, state).sampleRate, kept);
    EXPECT_EQ(state.kind, iplug::AppSettingsFileState::Kind::Fine) << state.note << " (" << state.details << ")";
    EXPECT_EQ(next->Settings().sampleRate, kept);
    EXPECT_TRUE(next->SaveSettings());
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".bad")) << "no copy is kept of the program's own file";
    next->CloseDevices();
  }
}
// A plug-in of the test's own whose outputs rise a step every frame and start again now and then, so no two cycles
// it plays in a row are alike.
class RampPlug final : public SilentPlug
{
public:
  using SilentPlug::SilentPlug;
  void ProcessBlock(iplug::sample**, iplug::sample** outputs, int nFrames) override
  {
    for (int i = 0; i < nFrames; ++i, mStep = (mStep + 1) % 1000)
      for (int c = 0; c < 2; ++c)
        outputs[c][i] = 0.0005 * (mStep + 1);
  }

private:
  int mStep = 0;
};

// A device of the test's own that counts the cycles it hears with sound, and those that repeat the cycle before.
struct RepeatCounter
{
  static int Process(jack_nframes_t n, void* arg) { return static_cast<RepeatCounter*>(arg)->Run(n); }
  int Run(jack_nframes_t n)
  {
    const auto* samples = static_cast<const jack_default_audio_sample_t*>(jack_port_get_buffer(in, n));
    if (samples[0] != 0.f)
    {
      heard.fetch_add(1);
      if (samples[0] == last && samples[n - 1] == lastEnd)
        repeats.fetch_add(1);
    }
    last = samples[0];
    lastEnd = samples[n - 1];
    cycles.fetch_add(1);
    return 0;
  }
  jack_client_t* client = nullptr;
  jack_port_t* in = nullptr;
  float last = 0.f;
  float lastEnd = 0.f;
  std::atomic<int> cycles{0};
  std::atomic<int> heard{0};
  std::atomic<int> repeats{0};
  // The server's reports of a cycle it could not run in time: a client that missed its cycle leaves its port's last
  // buffer in place, which the device then hears again.
  std::atomic<int> xruns{0};
  static int Xrun(void* arg)
  {
    static_cast<RepeatCounter*>(arg)->xruns.fetch_add(1);
    return 0;
  }
};

// A host plays into a device and closes its audio (as the program does when it quits, or changes device), at
// buffer sizes from 64 to 1,024 frames: the device hears every cycle played once, and silence after the last, never
// a cycle again that it heard before.
TEST_F(JackAudio, ClosingTheAudioRepeatsNoCycle)
{
  HostOnThisServer scope(serverName);
  RepeatCounter device;
  device.client = OpenReadyClient("tslrec");
  ASSERT_NE(device.client, nullptr);
  device.in = jack_port_register(device.client, "in1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  ASSERT_NE(device.in, nullptr);
  jack_set_process_callback(device.client, RepeatCounter::Process, &device);
  jack_set_xrun_callback(device.client, RepeatCounter::Xrun, &device);
  ASSERT_EQ(jack_activate(device.client), 0);
  iplug::AppSettings settings;
  settings.audioApi = "jack";
  settings.audioDevice = "tslrec";
  for (const jack_nframes_t frames : {64u, 256u, 1024u})
  {
    SCOPED_TRACE(frames);
    ASSERT_EQ(jack_set_buffer_size(device.client, frames), 0);
    const auto host =
      std::make_unique<iplug::AppHost>([](const iplug::InstanceInfo& info) { return std::make_unique<RampPlug>(info); },
                                       iplug::AppHost::Identity{"TessaloomJack", "TessaloomJack"});
    ASSERT_NO_FATAL_FAILURE(StartHost(*host, settings));
    device.heard = 0;
    device.repeats = 0;
    device.xruns = 0;
    EXPECT_TRUE(PumpWindowUntil(
      *host->Window(), [&] { return device.heard >= 20; }, kProgramLimit));
    host->CloseWindow();
    host->CloseDevices();
    const int after = device.cycles;
    EXPECT_TRUE(WaitUntil([&] { return device.cycles >= after + 10; }, kProgramLimit));
    EXPECT_TRUE(device.repeats == 0 || device.xruns > 0)
      << device.repeats << " of " << device.heard << " cycles heard again with no late cycle reported";
  }
  jack_client_close(device.client);
}

// A host that plays a steady level, as the program starts it.
std::unique_ptr<iplug::AppHost> MakeSteadyHost()
{
  return std::make_unique<iplug::AppHost>([](const iplug::InstanceInfo& info)
                                          { return std::make_unique<SteadyPlug>(info); },
                                          iplug::AppHost::Identity{"TessaloomJack", "TessaloomJack"});
}

// The chosen device registers its ports 2 s before it activates, and JACK2 refuses connections to it meanwhile
// (PipeWire takes them, and makes them only once it is active): at the host's start, after the device alone restarts
// and after the server restarts. Each time the title names the device while it is not connected, and once it
// activates the host's audio is connected to it and heard, the title plain. A connection removed by hand is said in
// the title, and one made again by hand clears it.
TEST_F(JackAudio, ADeviceThatActivatesLateIsConnectedOnceItDoes)
{
  HostOnThisServer scope(serverName);
  DeviceClient device;
  const auto host = MakeSteadyHost();
  iplug::AppSettings settings;
  settings.audioApi = "jack";
  settings.audioDevice = "tsldev";
  const auto title = [&] { return TitleOf(host->Window()->nativeWindow()); };
  const auto pump = [&](const auto& condition) { return PumpWindowUntil(*host->Window(), condition, kProgramLimit); };
  const std::string waiting = "Jack - waiting for tsldev to take the connection";
  // The device, registered before this is called, activates 2 s after it was and once the title named it.
  const auto activateLate = [&](std::chrono::steady_clock::time_point registered)
  {
    EXPECT_TRUE(pump([&] { return title() == waiting && std::chrono::steady_clock::now() - registered >= 2s; }))
      << title();
    EXPECT_FALSE(device.Connected());
    ASSERT_EQ(jack_activate(device.client), 0);
    device.steadyCycles = 0;
    EXPECT_TRUE(pump([&] { return device.Connected() && device.steadyCycles >= 4 && title() == "Jack"; }))
      << title() << ", " << device.steadyCycles << " cycles heard";
  };

  {
    SCOPED_TRACE("at the start");
    ASSERT_TRUE(OpenDevice(device, "tsldev"));
    const auto registered = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(StartHost(*host, settings));
    activateLate(registered);
  }
  {
    SCOPED_TRACE("after the device restarts alone");
    device.Close();
    EXPECT_TRUE(pump([&] { return title() == "Jack - tsldev is not available; playing through system"; })) << title();
    ASSERT_TRUE(OpenDevice(device, "tsldev"));
    activateLate(std::chrono::steady_clock::now());
  }
  {
    SCOPED_TRACE("after the server restarts");
    device.Close();
    StopServer();
    EXPECT_TRUE(pump([&] { return title().find("the audio device stopped") != std::string::npos; })) << title();
    StartServer();
    ASSERT_NE(test.client, nullptr) << ReadFile(jackServer.stderrFile);
    ASSERT_TRUE(OpenDevice(device, "tsldev"));
    activateLate(std::chrono::steady_clock::now());
  }
  {
    SCOPED_TRACE("a connection removed and made again by hand");
    const std::vector<std::string> outputs = ProgramPorts(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    ASSERT_EQ(outputs.size(), 2u);
    for (std::size_t i = 0; i < outputs.size(); ++i)
      ASSERT_EQ(jack_disconnect(device.client, outputs[i].c_str(), jack_port_name(device.in[i])), 0);
    EXPECT_TRUE(
      pump([&] { return title() == "Jack - the audio output is connected to nothing: Ctrl+, to choose a device"; }))
      << title();
    EXPECT_FALSE(device.Connected()) << "a connection the user removed is not made again behind their back";
    ASSERT_EQ(jack_connect(device.client, outputs[0].c_str(), jack_port_name(device.in[0])), 0);
    EXPECT_TRUE(pump([&] { return title() == "Jack"; })) << title();
  }
  host->CloseWindow();
  host->CloseDevices();
  device.Close();
}

// The program's log, like its title, says that it waits for a chosen device that does not take the connection yet,
// and once the device activates, that the audio is connected to it.
TEST_F(JackAudio, ProgramLogSaysItWaitsForADeviceThatActivatesLate)
{
  if (onPipeWire)
    GTEST_SKIP() << "PipeWire takes a connection to a client that is not active yet: the log says the program waits "
                    "once the connection has not been made for a second, in a line of its own";
  DeviceClient device;
  ASSERT_TRUE(OpenDevice(device, "tsldev"));
  iplug::AppSettings settings = JackSettings();
  settings.audioDevice = "tsldev";
  StartTessaloom(settings);
  const std::string waiting = "waiting for tsldev to take the connection";
  ASSERT_TRUE(WaitUntil([&] { return ProgramTitle().find(waiting) != std::string::npos; }, kProgramLimit))
    << ProgramTitle() << ReadFile(program.stderrFile);
  const auto lastWordOnAudio = [&]
  {
    std::istringstream log(ReadFile(program.stderrFile));
    std::string line, last;
    while (std::getline(log, line))
      if (line.find("audio") != std::string::npos)
        last = line;
    return last;
  };
  EXPECT_EQ(lastWordOnAudio(), "Tessaloom: audio through Jack, tsldev, 48000 Hz, " +
                                 std::to_string(jack_get_buffer_size(test.client)) + " frames; " + waiting);
  ASSERT_EQ(jack_activate(device.client), 0);
  EXPECT_TRUE(WaitUntil([&] { return lastWordOnAudio() == "Tessaloom: audio connected to tsldev"; }, kProgramLimit))
    << ReadFile(program.stderrFile);
  EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
  program.pid = -1;
  device.Close();
}

// No JACK server runs when the host starts with JACK chosen; one starts 5 s later. Within 20 s the host's audio is
// connected to the chosen device and heard, its MIDI input to the chosen source, and its title is plain.
TEST_F(JackAudio, AServerThatStartsAfterTheHostIsPlayed)
{
  HostOnThisServer scope(serverName);
  StopServer();
  const auto host = MakeSteadyHost();
  iplug::AppSettings settings = JackSettings();
  settings.audioDevice = "tsltest";
  settings.midiOutput = std::string(iplug::kMidiOffName);
  if (access("/dev/snd/seq", F_OK) == 0)
    settings.midiInput = std::string(iplug::kMidiOffName);
  iplug::AppSettingsFileState fresh;
  ASSERT_TRUE(iplug::SaveAppSettings(*host->SettingsFile(), settings, fresh));
  host->Init();
  EXPECT_FALSE(host->TryToChangeAudio());
  ASSERT_TRUE(host->OpenWindow("Jack"));
  const auto title = [&] { return TitleOf(host->Window()->nativeWindow()); };
  // The idle tick runs meanwhile, looking for the server.
  static_cast<void>(PumpWindowUntil(
    *host->Window(), [] { return false; }, 5s));
  EXPECT_EQ(title().rfind("Jack - no JACK server: Ctrl+, to choose a device", 0), 0u) << title();

  StartServer();
  ASSERT_NE(test.client, nullptr) << ReadFile(jackServer.stderrFile);
  const auto played = [&] { return PlaysIntoTheTestClient() && test.peak[0] >= kSteadyLevel && title() == "Jack"; };
  EXPECT_TRUE(PumpWindowUntil(*host->Window(), played, 20s)) << title();
  host->CloseWindow();
  host->CloseDevices();
}

// The server's buffer size changes while the host plays, from 64 to 8,192 frames and back: every cycle the device
// takes after the host's JACK client returned from it holds the steady level, and the plug-in's block size follows
// the buffer within the host's slices.
TEST_F(JackAudio, EveryBufferSizeTheServerTakesIsPlayedThroughout)
{
  HostOnThisServer scope(serverName);
  DeviceClient device;
  ASSERT_TRUE(OpenDevice(device, "tsldev"));
  const auto host = MakeSteadyHost();
  ASSERT_EQ(jack_activate(device.client), 0);
  iplug::AppSettings settings;
  settings.audioApi = "jack";
  settings.audioDevice = "tsldev";
  ASSERT_NO_FATAL_FAILURE(StartHost(*host, settings));
  device.player = WatchOfClient("TessaloomJack");
  ASSERT_NE(device.player.load(), nullptr);
  const auto pump = [&](const auto& condition) { return PumpWindowUntil(*host->Window(), condition, kProgramLimit); };
  ASSERT_TRUE(pump([&] { return device.Connected() && device.steadyCycles >= 4; }));
  device.quietCycles = 0;
  device.lostCycles = 0;
  device.xruns = 0;
  for (const jack_nframes_t frames : {64u, 128u, 512u, 2048u, 4096u, 8192u, 1024u, 8192u, 256u})
  {
    SCOPED_TRACE(frames);
    ASSERT_EQ(jack_set_buffer_size(device.client, frames), 0);
    device.steadyCycles = 0;
    // The plug-in hears of the size on the host's first cycle of it.
    const int block = static_cast<int>(std::min(frames, 4096u));
    EXPECT_TRUE(pump(
      [&] { return device.cycleFrames == frames && device.steadyCycles >= 3 && host->Plug().GetBlockSize() == block; }))
      << device.cycleFrames << " frames, " << device.steadyCycles << " steady cycles, blocks of "
      << host->Plug().GetBlockSize();
  }
  // A busy machine may keep the server from running a cycle in time, and the device then hears what was there.
  EXPECT_TRUE(device.quietCycles == 0 || device.xruns > 0)
    << device.quietCycles << " quiet cycles the server ran in time after the host had played them, and it reported "
    << "no xrun (" << device.lostCycles << " quiet cycles it ran late or before the host had played them)";
  EXPECT_EQ(TitleOf(host->Window()->nativeWindow()), "Jack");
  host->CloseWindow();
  host->CloseDevices();
  device.Close();
}

// From their start the program and a host in this process are heard, with no change of the buffer size to set
// them going (PipeWire's libjack tells no size at activation): the program passes the test client's notes back
// through its MIDI output, and the host's steady level reaches its device. The waits are generous; the times they
// took are recorded as the test's properties "program_heard_ms" and "host_heard_ms".
TEST_F(JackAudio, ProgramAndHostAreHeardFromTheirStart)
{
  const auto since = [](std::chrono::steady_clock::time_point start)
  { return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(); };
  {
    SCOPED_TRACE("the program");
    const auto start = std::chrono::steady_clock::now();
    StartTessaloom();
    EXPECT_TRUE(WaitUntil([&] { return test.noteOnsBack >= 1; }, kProgramLimit)) << ProgramTitle() << "\n"
                                                                                 << ReadFile(program.stderrFile);
    RecordProperty("program_heard_ms", std::to_string(since(start)));
    EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
    program.pid = -1;
  }
  {
    SCOPED_TRACE("a host in this process");
    HostOnThisServer scope(serverName);
    DeviceClient device;
    ASSERT_TRUE(OpenDevice(device, "tsldev"));
    ASSERT_EQ(jack_activate(device.client), 0);
    const auto host = MakeSteadyHost();
    iplug::AppSettings settings;
    settings.audioApi = "jack";
    settings.audioDevice = "tsldev";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(StartHost(*host, settings));
    EXPECT_TRUE(PumpWindowUntil(
      *host->Window(), [&] { return device.steadyCycles >= 4; }, kProgramLimit))
      << TitleOf(host->Window()->nativeWindow());
    RecordProperty("host_heard_ms", std::to_string(since(start)));
    host->CloseWindow();
    host->CloseDevices();
    device.Close();
  }
}

// The server's buffer is raised to 8,192 frames while the program runs, and its cycles are processed in pieces:
// notes played at frames on both sides of a piece's end reach the plug-in at their frames, and what it plays on
// leaves the program at the same frames of the cycle.
TEST_F(JackAudio, MidiInACycleLongerThanAPieceKeepsItsFrames)
{
  TimedNoteSource source({0, 4095, 4096, 5000, 8191}, 0);
  ExpectNotesBackAtTheirFrames(
    source,
    [&]
    {
      ASSERT_EQ(jack_set_buffer_size(test.client, 8192), 0);
      // PipeWire changes its quantum a moment after it was asked.
      ASSERT_TRUE(WaitUntil([&] { return jack_get_buffer_size(test.client) == 8192u; }, kProgramLimit));
    });
}

// The real-time server's buffer size changes again and again, 0.4 s apart, between 64 and 8,192 frames, while the
// program takes notes and dense MIDI from the test client and sends MIDI back to it, with two connections into its
// first input (the device's and the test client's, which the library mixes), beside a busy loop per core; in a few
// fresh programs. Each lives through its series, plays at the last size (its MIDI comes back in the test client's cycles
// of that size) and quits cleanly, and a new client of the server still opens. TESSALOOM_BUFFER_SERIES,
// TESSALOOM_BUFFER_CHANGES and TESSALOOM_BUSY_LOOPS set the programs, the changes each and the loops by hand.
TEST_F(JackAudio, ProgramsLiveThroughSeriesOfBufferSizeChanges)
{
  // A real-time server waits for a client no longer than a cycle lasts and drops one that takes longer: a program
  // under a sanitizer is too slow for it, and plays on a server without real-time threads.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  StopServer();
  realtime = true;
  StartServer();
  // Where jackd may not have real-time threads, the series runs on a server without them.
  if (!test.client)
  {
    StopServer();
    realtime = false;
    StartServer();
    ASSERT_NE(test.client, nullptr) << ReadFile(jackServer.stderrFile);
  }
#endif
  const int series = CountFromEnvironment("TESSALOOM_BUFFER_SERIES", 3);
  const int changes = CountFromEnvironment("TESSALOOM_BUFFER_CHANGES", 17);
  constexpr jack_nframes_t kSizes[] = {4096, 64, 8192, 128, 1024, 8192, 256, 4096, 64, 2048, 8192, 512};
  const BusyLoops busy(
    static_cast<unsigned>(CountFromEnvironment("TESSALOOM_BUSY_LOOPS", static_cast<int>(CoresOfThisProcess()))));
  test.pressurePerCycle = 16;
  std::size_t next = 0;
  for (int round = 0; round < series; ++round)
  {
    SCOPED_TRACE("program " + std::to_string(round));
    StartTessaloom();
    ConnectProgram();
    EXPECT_TRUE(ConnectTwoIntoItsFirstInput());
    ASSERT_TRUE(WaitUntil([&] { return test.midiReceived >= 2; }, kProgramLimit)) << ReadFile(program.stderrFile);
    jack_nframes_t frames = 0;
    for (int change = 0; change < changes; ++change, next = (next + 1) % std::size(kSizes))
    {
      frames = kSizes[next];
      ASSERT_EQ(jack_set_buffer_size(test.client, frames), 0) << ReadFile(jackServer.stderrFile);
      std::this_thread::sleep_for(400ms);
      const std::optional<int> ended = WaitForExit(program.pid, 0ms);
      ASSERT_FALSE(ended.has_value()) << "ended with " << *ended << " after " << change + 1 << " changes\n"
                                      << ReadFile(program.stderrFile);
    }
    test.backFrames = 0;
    test.midiReceived = 0;
    EXPECT_TRUE(WaitUntil([&] { return test.midiReceived >= 2 && test.backFrames == frames; }, kProgramLimit))
      << test.midiReceived << " messages back, the last in a cycle of " << test.backFrames << " frames\n"
      << ReadFile(program.stderrFile);
    jack_status_t status{};
    jack_client_t* fresh = jack_client_open("tslfresh", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                            &status, serverName.c_str());
    EXPECT_NE(fresh, nullptr) << "status " << status << "\n" << ReadFile(jackServer.stderrFile);
    if (fresh)
      jack_client_close(fresh);
    EXPECT_EQ(StopProgram(program.pid, kProgramLimit), 0) << ReadFile(program.stderrFile);
    program.pid = -1;
  }
}
}  // namespace

#endif
