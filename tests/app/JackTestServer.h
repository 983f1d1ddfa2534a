// What the JACK suites share: the choice of the private server (jackd, or a PipeWire daemon where this process's
// libjack is PipeWire's), its start, and the test's own X connection that reads the program's window titles.
#pragma once

#include "tests/app/PipeWireServer.h"
#include "tests/app/ProgramRunner.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// For JACK clients in this process: they find the private server, and a write to the socket of a server that went
// away fails instead of ending the process (the program itself ignores SIGPIPE too).
class ClientsOnThisServer
{
public:
  explicit ClientsOnThisServer(const std::string& serverName);
  ~ClientsOnThisServer();
  ClientsOnThisServer(const ClientsOnThisServer&) = delete;
  ClientsOnThisServer& operator=(const ClientsOnThisServer&) = delete;

private:
  struct sigaction mPrevious
  {
  };
};

// A client of server `serverName` once the server takes it, or null after `limit`.
jack_client_t* OpenClientOf(const std::string& serverName, const char* name, std::chrono::milliseconds limit);
// The names of the ports `client` sees that match, as jack_get_ports selects them.
std::vector<std::string> PortNames(jack_client_t* client, const char* pattern, const char* type, unsigned long flags);

class JackServerTest : public testing::Test
{
protected:
  // Server names start with `namePrefix`; `jackdHint` says what to install where jackd is missing.
  JackServerTest(std::string namePrefix, std::string jackdHint);

  // The hosts in the test process and the programs share one X server.
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // Chooses the server and names it, or skips where it or the X server is missing.
  void SetUp() override;

  // Starts the server at `rate` Hz and 256 frames; JACK2 without real-time threads unless `realtime`, PipeWire with
  // `nodes` in place of its system sink and source where given.
  ChildProgram StartDaemon(const std::string& rate, bool realtime = false, const std::string& nodes = {});
  // The built program on the server and the private X server, its configuration and runtime folders in `home`.
  ChildProgram StartProgramOnServer(const std::filesystem::path& home);

  // The title of the program's main window (class "Tessaloom"), empty while there is none.
  std::string ProgramTitle();
  // The title of one window, empty when it has none.
  std::string TitleOf(unsigned long window);

  // The test's own connection, to read the program's windows.
  static inline Display* probe = nullptr;
  static inline XErrorHandler previousXErrors = nullptr;
  // The server is a PipeWire daemon, reached through PipeWire's libjack.
  bool onPipeWire = false;
  // The server's program: jackd, or the PipeWire daemon.
  std::string server;
  std::string serverName;
  // Where the PipeWire daemon keeps its configuration and socket, gone after the daemon.
  std::optional<PipeWireFolder> pipewireFolder;

private:
  const std::string mNamePrefix;
  const std::string mJackdHint;
};
