// The program on JACK as a desktop has it: a sound card among other programs' clients (a media player with outputs
// only, an effect rack with inputs and outputs) that were there before it, and ports connected by hand as a patchbay
// connects them. On JACK2 the dummy driver's system ports are the card; on PipeWire's JACK (CTest runs the suite so
// too) a private daemon with a sink made as PipeWire makes a sound card's: physical playback ports and monitor
// ports, and no capture side. Skips where the server is missing or cannot start.
#include <gtest/gtest.h>

#ifdef TESSALOOM_TEST_JACK

#include "platform/iplug/app/AppHost.h"
#include "platform/iplug/app/AppSettings.h"
#include "tests/PrivateXServer.h"
#include "tests/WaitUntil.h"
#include "tests/WindowPump.h"
#include "tests/app/JackTestServer.h"
#include "tests/app/PipeWireServer.h"
#include "tests/app/ProgramRunner.h"
#include "tests/app/SilentPlug.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only a hang runs out of it.
constexpr auto kLimit = 30s;

// Two inputs that count the cycles in which every frame of both held the steady level: on PipeWire they listen to
// a card's monitor ports, which carry what is played into the card.
struct Ear
{
  static int Process(jack_nframes_t n, void* arg)
  {
    auto& ear = *static_cast<Ear*>(arg);
    bool steady = true;
    for (jack_port_t* port : ear.in)
    {
      const auto* samples = static_cast<const float*>(jack_port_get_buffer(port, n));
      if (!samples)
        return 0;
      for (jack_nframes_t i = 0; i < n && steady; ++i)
        steady = std::fabs(samples[i] - kSteadyLevel) < 1e-3f;
    }
    if (steady)
      ear.steadyCycles.fetch_add(1);
    return 0;
  }
  jack_client_t* client = nullptr;
  jack_port_t* in[2] = {};
  std::atomic<int> steadyCycles{0};
};

// A MIDI source and sink of its own: a note 60 on and off every eighth of a second out, note-ons of 60 counted in.
struct NotePlayer
{
  static int Process(jack_nframes_t n, void* arg)
  {
    auto& player = *static_cast<NotePlayer*>(arg);
    void* out = jack_port_get_buffer(player.out, n);
    void* back = jack_port_get_buffer(player.back, n);
    if (!out || !back)
      return 0;
    jack_midi_clear_buffer(out);
    if (player.framesToNote < n)
    {
      const jack_midi_data_t message[3] = {static_cast<jack_midi_data_t>(player.noteOn ? 0x90 : 0x80), 60, 100};
      jack_midi_event_write(out, player.framesToNote, message, 3);
      player.noteOn = !player.noteOn;
      player.framesToNote += jack_get_sample_rate(player.client) / 8;
    }
    player.framesToNote -= std::min(player.framesToNote, n);
    for (jack_nframes_t i = 0, count = jack_midi_get_event_count(back); i < count; ++i)
    {
      jack_midi_event_t event{};
      if (jack_midi_event_get(&event, back, i) == 0 && event.size == 3 && (event.buffer[0] & 0xF0) == 0x90 &&
          event.buffer[1] == 60 && event.buffer[2] > 0)
        player.noteOnsBack.fetch_add(1);
    }
    return 0;
  }
  jack_client_t* client = nullptr;
  jack_port_t* out = nullptr;
  jack_port_t* back = nullptr;
  jack_nframes_t framesToNote = 0;
  bool noteOn = true;
  std::atomic<int> noteOnsBack{0};
};

class JackDesktop : public JackServerTest
{
protected:
  JackDesktop() : JackServerTest("tsd", "install jackd2") {}
  void SetUp() override
  {
    JackServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    // The hosts in this process find the server.
    clientsHere.emplace(serverName);
  }
  void TearDown() override
  {
    if (program.pid > 0)
      StopProgram(program.pid);
    StopServer();
    clientsHere.reset();
  }
  // The test's clients leave, then the server.
  void StopServer()
  {
    for (jack_client_t* client : clients)
      jack_client_close(client);
    clients.clear();
    if (watcher)
      jack_client_close(watcher);
    watcher = nullptr;
    if (daemon.pid > 0)
      StopProgram(daemon.pid);
    daemon.pid = -1;
  }

  // The server, with a sound card from its start or (PipeWire only) none yet, and the test's watcher on it.
  void StartServer(bool card = true)
  {
    daemon = StartDaemon("48000", false,
                         card ? "{ factory = adapter args = " + SoundCardNode("Card") + " }" : "# no card yet");
    ASSERT_GT(daemon.pid, 0);
    watcher = OpenClient("tsdwatch");
    ASSERT_NE(watcher, nullptr) << ReadFile(daemon.stderrFile);
    if (card)
    {
      ASSERT_TRUE(WaitUntil([&] { return PlaybackPorts().size() == 2; }, kLimit)) << ReadFile(daemon.stderrFile);
    }
  }
  // A client of the server once it takes ports (a server takes clients before its driver made the port buffers).
  jack_client_t* OpenClient(const char* name)
  {
    jack_client_t* client = OpenClientOf(serverName, name, kLimit);
    if (client && !onPipeWire &&
        !WaitUntil([&] { return jack_port_by_name(client, "system:playback_1") != nullptr; }, kLimit))
    {
      jack_client_close(client);
      return nullptr;
    }
    return client;
  }
  // Another program's client, active, its audio ports registered: `outputs` out_N and `inputs` in_N.
  void OpenProgram(const char* name, int inputs, int outputs)
  {
    jack_client_t* client = OpenClient(name);
    ASSERT_NE(client, nullptr);
    clients.push_back(client);
    for (int i = 1; i <= inputs; ++i)
      ASSERT_NE(
        jack_port_register(client, ("in_" + std::to_string(i)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0),
        nullptr);
    for (int i = 1; i <= outputs; ++i)
      ASSERT_NE(
        jack_port_register(client, ("out_" + std::to_string(i)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0),
        nullptr);
    ASSERT_EQ(jack_activate(client), 0);
  }
  // The media player and the effect rack, there before the program.
  void OpenOtherPrograms(bool player = true, bool rack = true)
  {
    if (player)
    {
      ASSERT_NO_FATAL_FAILURE(OpenProgram("tslplayer", 0, 2));
    }
    if (rack)
    {
      ASSERT_NO_FATAL_FAILURE(OpenProgram("tslrack", 2, 2));
    }
  }
  // On PipeWire, the ear on the card's monitor ports, its count from 0.
  void ListenToTheCard(const std::string& card)
  {
    ear.steadyCycles = 0;
    ear.client = OpenClient("tslear");
    ASSERT_NE(ear.client, nullptr);
    clients.push_back(ear.client);
    for (int i = 0; i < 2; ++i)
      ear.in[i] = jack_port_register(ear.client, ("in_" + std::to_string(i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                     JackPortIsInput, 0);
    ASSERT_TRUE(ear.in[0] && ear.in[1]);
    jack_set_process_callback(ear.client, Ear::Process, &ear);
    ASSERT_EQ(jack_activate(ear.client), 0);
    for (const char* side : {"FL", "FR"})
      ASSERT_EQ(jack_connect(ear.client, (card + ":monitor_" + side).c_str(),
                             (std::string("tslear:in_") + (side[1] == 'L' ? "1" : "2")).c_str()),
                0);
  }

  std::vector<std::string> Ports(const char* pattern, const char* type, unsigned long flags)
  {
    return PortNames(watcher, pattern, type, flags);
  }
  std::vector<std::string> PlaybackPorts()
  {
    return Ports(nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
  }
  std::vector<std::string> Connections(const std::string& port)
  {
    std::vector<std::string> names;
    if (const char** others = jack_port_get_all_connections(watcher, jack_port_by_name(watcher, port.c_str())))
    {
      for (const char** p = others; *p; ++p)
        names.emplace_back(*p);
      jack_free(others);
    }
    return names;
  }
  // Each audio port of the client, with what it is connected to.
  std::map<std::string, std::vector<std::string>> AudioLinks(const std::string& client)
  {
    std::map<std::string, std::vector<std::string>> links;
    for (const std::string& port : Ports(("^" + client + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, 0))
      links[port] = Connections(port);
    return links;
  }
  // What the audio ports of a client with two outputs and `inputs` inputs are connected to when it plays at `card`
  // as JACK's convention has it: its outputs into the card's playback ports, its inputs from the card's capture
  // ports where it has them (JACK2's dummy card; the PipeWire card has monitors only, which are no input).
  std::map<std::string, std::vector<std::string>> LinksAtTheCard(const std::string& client, const std::string& card,
                                                                 int inputs)
  {
    std::map<std::string, std::vector<std::string>> links;
    for (int i = 0; i < inputs; ++i)
      links.insert({client + ":inport " + std::to_string(i),
                    onPipeWire ? std::vector<std::string>{}
                               : std::vector<std::string>{card + ":capture_" + std::to_string(i + 1)}});
    for (const char* side : {"L", "R"})
      links.insert({client + ":outport " + (side[0] == 'L' ? "0" : "1"),
                    {card + ":playback_" +
                     (onPipeWire       ? std::string("F") + side
                      : side[0] == 'L' ? "1"
                                       : "2")}});
    return links;
  }
  std::string Card() const { return onPipeWire ? "Card" : "system"; }

  // A host as the program makes it, playing a steady level, started fresh: no settings file, nothing chosen.
  std::unique_ptr<iplug::AppHost> StartFreshHost()
  {
    auto host = std::make_unique<iplug::AppHost>([](const iplug::InstanceInfo& info)
                                                 { return std::make_unique<SteadyPlug>(info); },
                                                 iplug::AppHost::Identity{"TessaloomJack", "TessaloomJack"});
    std::error_code ignored;
    fs::remove(*host->SettingsFile(), ignored);
    host->Init();
    host->TryToChangeAudio();
    EXPECT_TRUE(host->OpenWindow("Jack"));
    return host;
  }
  // The settings a later save writes hold none of what the host took on its own.
  static void ExpectNothingChosen(iplug::AppHost& host)
  {
    ASSERT_TRUE(host.SaveSettings());
    const iplug::AppSettings saved = iplug::LoadAppSettings(*host.SettingsFile());
    EXPECT_EQ(saved.audioApi, "");
    EXPECT_EQ(saved.audioDevice, "");
  }

  std::optional<ClientsOnThisServer> clientsHere;
  ChildProgram daemon;
  ChildProgram program;
  jack_client_t* watcher = nullptr;
  // Closed before the test's clients they serve go.
  std::vector<jack_client_t*> clients;
  Ear ear;
  NotePlayer notes;
};

// A fresh host, with a media player, an effect rack or both running before it, plays at the sound card: its outputs
// into the card's playback ports, and none of the other programs' ports is touched. The card hears it (PipeWire: on
// the card's monitor), the title is plain, and a save keeps none of it as the user's choice.
TEST_F(JackDesktop, AFreshHostPlaysAtTheSoundCardAmongOtherPrograms)
{
  struct Row
  {
    const char* others;
    bool player;
    bool rack;
  };
  for (const Row& row :
       {Row{"a media player", true, false}, Row{"an effect rack", false, true}, Row{"both", true, true}})
  {
    SCOPED_TRACE(row.others);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(OpenOtherPrograms(row.player, row.rack));
    if (onPipeWire)
    {
      ASSERT_NO_FATAL_FAILURE(ListenToTheCard(Card()));
    }
    const auto host = StartFreshHost();
    const auto title = [&] { return TitleOf(host->Window()->nativeWindow()); };
    const auto expected = LinksAtTheCard("TessaloomJack", Card(), 0);
    EXPECT_TRUE(PumpWindowUntil(
      *host->Window(), [&] { return AudioLinks("TessaloomJack") == expected && title() == "Jack"; }, kLimit))
      << testing::PrintToString(AudioLinks("TessaloomJack")) << "\n"
      << title();
    if (onPipeWire)
    {
      EXPECT_TRUE(PumpWindowUntil(
        *host->Window(), [&] { return ear.steadyCycles >= 4; }, kLimit));
    }
    for (const char* other : {"tslplayer", "tslrack"})
      for (const auto& [port, links] : AudioLinks(other))
        EXPECT_TRUE(links.empty()) << port << " " << testing::PrintToString(links);
    ExpectNothingChosen(*host);
    host->CloseWindow();
    host->CloseDevices();
    StopServer();
  }
}

// The program itself among the same programs and a MIDI source and sink of their own, with the card chosen and
// started fresh: it plays at the card as the host does, its inputs from the card's capture ports and from no monitor
// (the PipeWire card has monitors only). MIDI connected by hand into "Tessaloom:MIDI In" and out of
// "Tessaloom:MIDI Out" (nothing chosen in the settings) plays: the notes come back through it.
TEST_F(JackDesktop, AFreshProgramPlaysAtTheSoundCardAndTakesMidiConnectedByHand)
{
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(OpenOtherPrograms());
  notes.client = OpenClient("tslnotes");
  ASSERT_NE(notes.client, nullptr);
  clients.push_back(notes.client);
  notes.out = jack_port_register(notes.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  notes.back = jack_port_register(notes.client, "back", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  ASSERT_TRUE(notes.out && notes.back);
  jack_set_process_callback(notes.client, NotePlayer::Process, &notes);
  ASSERT_EQ(jack_activate(notes.client), 0);

  const fs::path home = fs::path(std::getenv("TMPDIR")) / "desktop-home";
  const fs::path settingsFile = home / "config" / "Kelvaro" / "Tessaloom" / "settings.json";
  for (const bool chosen : {true, false})
  {
    SCOPED_TRACE(chosen ? "the card chosen" : "nothing chosen");
    std::error_code ignored;
    fs::remove(settingsFile, ignored);
    if (chosen)
    {
      iplug::AppSettings settings;
      settings.audioApi = "jack";
      settings.audioDevice = Card();
      iplug::AppSettingsFileState fresh;
      ASSERT_TRUE(iplug::SaveAppSettings(settingsFile, settings, fresh));
    }
    program = StartProgramOnServer(home);
    ASSERT_GT(program.pid, 0);
    // A chosen device's ports are as many as it has; the card the program takes where nothing is chosen may gain a
    // capture side: the program's inputs wait for it.
    const auto expected = LinksAtTheCard("Tessaloom", Card(), chosen && onPipeWire ? 0 : 2);
    EXPECT_TRUE(WaitUntil([&] { return AudioLinks("Tessaloom") == expected && ProgramTitle() == "Quillfen"; }, kLimit))
      << testing::PrintToString(AudioLinks("Tessaloom")) << "\n"
      << ProgramTitle() << "\n"
      << ReadFile(program.stderrFile);
    for (const char* other : {"tslplayer", "tslrack"})
      for (const auto& [port, links] : AudioLinks(other))
        EXPECT_TRUE(links.empty()) << port << " " << testing::PrintToString(links);
    if (chosen)
    {
      EXPECT_EQ(StopProgram(program.pid, kLimit), 0) << ReadFile(program.stderrFile);
      program.pid = -1;
    }
  }

  if (Ports("^Tessaloom:MIDI In$", JACK_DEFAULT_MIDI_TYPE, 0).empty())
    GTEST_SKIP() << "the program's MIDI goes through the ALSA sequencer here, not JACK";
  ASSERT_EQ(jack_connect(watcher, "tslnotes:out", "Tessaloom:MIDI In"), 0);
  ASSERT_EQ(jack_connect(watcher, "Tessaloom:MIDI Out", "tslnotes:back"), 0);
  EXPECT_TRUE(WaitUntil([&] { return notes.noteOnsBack >= 2; }, kLimit)) << ReadFile(program.stderrFile);
  EXPECT_EQ(ProgramTitle(), "Quillfen");
  EXPECT_EQ(StopProgram(program.pid, kLimit), 0) << ReadFile(program.stderrFile);
  program.pid = -1;
}

// PipeWire: no card yet when the host starts fresh, a media player and an effect rack running. The host plays into
// nothing and says it waits for a card; a card that comes then is played at, and when it goes and another comes,
// the other. Nothing of it is kept as the user's choice.
TEST_F(JackDesktop, AFreshHostFollowsTheSoundCardsThatComeAndGo)
{
  if (!onPipeWire)
    GTEST_SKIP() << "JACK2's dummy driver has its card from the server's start";
  const std::string pwCli = PrivateXServer::findOnPath("pw-cli");
  if (pwCli.empty())
    GTEST_SKIP() << "no pw-cli: install pipewire-bin";
  ASSERT_NO_FATAL_FAILURE(StartServer(false));
  ASSERT_NO_FATAL_FAILURE(OpenOtherPrograms());
  const auto host = StartFreshHost();
  const auto title = [&] { return TitleOf(host->Window()->nativeWindow()); };
  const auto pump = [&](const auto& condition) { return PumpWindowUntil(*host->Window(), condition, kLimit); };
  EXPECT_TRUE(pump([&] { return title() == "Jack - no sound card: waiting for one to play through"; })) << title();
  for (const auto& [port, links] : AudioLinks("TessaloomJack"))
    EXPECT_TRUE(links.empty()) << port << " " << testing::PrintToString(links);

  for (const std::string card : {"Later", "Another"})
  {
    SCOPED_TRACE(card);
    std::string errors;
    ASSERT_EQ(RunProgram(pwCli, {"create-node", "adapter", SoundCardNode(card, true)}, {}, kLimit, &errors), 0)
      << errors;
    ASSERT_TRUE(WaitUntil([&] { return PlaybackPorts().size() == 2; }, kLimit));
    ASSERT_NO_FATAL_FAILURE(ListenToTheCard(card));
    const auto expected = LinksAtTheCard("TessaloomJack", card, 0);
    EXPECT_TRUE(pump([&] { return AudioLinks("TessaloomJack") == expected && ear.steadyCycles >= 4; }))
      << testing::PrintToString(AudioLinks("TessaloomJack"));
    EXPECT_TRUE(pump([&] { return title() == "Jack"; })) << title();
    jack_client_close(clients.back());
    clients.pop_back();
    ASSERT_EQ(RunProgram(pwCli, {"destroy", card}, {}, kLimit, &errors), 0) << errors;
    ASSERT_TRUE(WaitUntil([&] { return PlaybackPorts().empty(); }, kLimit));
  }
  ExpectNothingChosen(*host);
  host->CloseWindow();
  host->CloseDevices();
}
}  // namespace

#endif
