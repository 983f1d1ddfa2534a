// The private server of the JACK suites and their view of the program's windows.
#ifdef TESSALOOM_TEST_JACK

#include "tests/app/JackTestServer.h"

#include "tests/PrivateXServer.h"
#include "tests/PrivateXServerSuite.h"
#include "tests/WaitUntil.h"
#include "tests/app/HostXServer.h"

#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace
{
// The hosts the JACK suites run in the test process close JACK clients whose server went away; libjack keeps some
// of their port records to the end of the process, and PipeWire's libjack its connection's. Under the leak checker
// they are theirs, not ours (the program's runs are given the same suppressions).
constexpr const char* kJackLeaks = "leak:libjack.so\nleak:libpipewire-0.3.so\n";
}  // namespace

extern "C" const char* __lsan_default_suppressions() { return kJackLeaks; }

ClientsOnThisServer::ClientsOnThisServer(const std::string& serverName)
{
  setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
  struct sigaction ignore
  {
  };
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &mPrevious);
}

ClientsOnThisServer::~ClientsOnThisServer()
{
  sigaction(SIGPIPE, &mPrevious, nullptr);
  unsetenv("JACK_DEFAULT_SERVER");
}

jack_client_t* OpenClientOf(const std::string& serverName, const char* name, std::chrono::milliseconds limit)
{
  jack_client_t* client = nullptr;
  WaitUntil(
    [&]
    {
      jack_status_t status{};
      client = jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                serverName.c_str());
      return client != nullptr;
    },
    limit);
  return client;
}

std::vector<std::string> PortNames(jack_client_t* client, const char* pattern, const char* type, unsigned long flags)
{
  std::vector<std::string> names;
  if (const char** ports = jack_get_ports(client, pattern, type, flags))
  {
    for (const char** p = ports; *p; ++p)
      names.emplace_back(*p);
    jack_free(ports);
  }
  return names;
}

JackServerTest::JackServerTest(std::string namePrefix, std::string jackdHint)
  : mNamePrefix(std::move(namePrefix)), mJackdHint(std::move(jackdHint))
{
}

void JackServerTest::SetUpTestSuite()
{
  // libjack of the test process says so tens of thousands of times over when a server is killed under its
  // clients; a failure prints the server's own log instead.
  jack_set_error_function([](const char*) {});
  if (!HostXServer().running())
    return;
  probe = XOpenDisplay(HostXServer().display().c_str());
  // The program makes and drops windows while it starts, so one listed may be gone when the test asks about it:
  // Xlib's default handler would end the test process for that, under the JACK client's running thread.
  previousXErrors = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

void JackServerTest::TearDownTestSuite()
{
  if (probe)
    XCloseDisplay(probe);
  probe = nullptr;
  XSetErrorHandler(previousXErrors);
}

void JackServerTest::SetUp()
{
  const char* wanted = std::getenv("TESSALOOM_JACK_SERVER");
  onPipeWire = JackIsPipeWire();
  if (wanted && std::string(wanted) == "pipewire" && !onPipeWire)
    GTEST_SKIP() << "PipeWire's libjack is not on the library path: install pipewire-jack";
  server = PrivateXServer::findOnPath(onPipeWire ? "pipewire" : "jackd");
  if (server.empty())
    GTEST_SKIP() << (onPipeWire ? "no pipewire: install pipewire and pipewire-bin" : "no jackd: " + mJackdHint);
  REQUIRE_PRIVATE_X_SERVER(HostXServer());
  ASSERT_NE(probe, nullptr) << "no connection to the private X server";
  serverName = mNamePrefix + std::to_string(getpid());
  if (onPipeWire)
  {
    pipewireFolder.emplace();
    ASSERT_FALSE(pipewireFolder->Path().empty()) << "no folder of its own under /tmp for the PipeWire daemon";
  }
}

ChildProgram JackServerTest::StartDaemon(const std::string& rate, bool realtime, const std::string& nodes)
{
  if (onPipeWire)
    return StartPipeWire(*pipewireFolder, server, serverName, rate, 256, nodes);
  // JACK2 leaves the semaphores of a killed server's clients behind, named after the server and the client. A server
  // of the same name (a test process with a reused pid) would open them with their old counts, and its clients would
  // run cycles nobody signalled.
  const std::string stale = "jack_sem." + std::to_string(getuid()) + "_" + serverName + "_";
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/dev/shm", ignored))
    if (entry.path().filename().string().rfind(stale, 0) == 0)
      fs::remove(entry.path(), ignored);
  std::vector<std::string> args = {"-n", serverName, "-d", "dummy", "-r", rate, "-p", "256"};
  if (!realtime)
    args.insert(args.begin() + 2, "-r");
  return StartProgram(server, args, {{"JACK_DEFAULT_SERVER", serverName}});
}

ChildProgram JackServerTest::StartProgramOnServer(const fs::path& home)
{
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path suppressions = home / "lsan-jack.supp";
  std::ofstream(suppressions) << kJackLeaks;
  return StartProgram(TESSALOOM_PROGRAM, {},
                      {{"DISPLAY", HostXServer().display()},
                       {"JACK_DEFAULT_SERVER", serverName},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                       {"LSAN_OPTIONS", "suppressions=" + suppressions.string()}});
}

std::string JackServerTest::ProgramTitle()
{
  std::string title;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(probe, DefaultRootWindow(probe), &root, &parent, &children, &count))
    return title;
  for (unsigned i = 0; i < count && title.empty(); ++i)
  {
    XClassHint hint{};
    if (!XGetClassHint(probe, children[i], &hint))
      continue;
    if (hint.res_class && std::string(hint.res_class) == "Tessaloom")
      title = TitleOf(children[i]);
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  XFree(children);
  return title;
}

std::string JackServerTest::TitleOf(unsigned long window)
{
  std::string title;
  char* name = nullptr;
  if (XFetchName(probe, window, &name) && name)
  {
    title = name;
    XFree(name);
  }
  return title;
}

#endif
