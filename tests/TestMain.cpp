// Test entry point: every test binary runs with HOME, the XDG folders and TMPDIR in a fresh temporary folder,
// so no test ever reads or writes the real home folder, with a serialosc daemon port of its own, so no plug-in
// built by a test (or a program it starts) asks the machine's real daemon about its devices, and without DISPLAY,
// so a window opens only on a private X server a test started (tests/PrivateXServer.h). A test binary that crashes
// outside the sanitizers prints the stack of the crashing thread first, so a crash on a CI machine says where.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <execinfo.h>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
std::string MakeScratchRoot()
{
  std::string base = std::filesystem::temp_directory_path().string() + "/tessaloom-test-XXXXXX";
  if (mkdtemp(base.data()) == nullptr)
    std::abort();
  return base;
}

void PointEnvironmentAt(const std::string& root)
{
  const std::pair<const char*, const char*> folders[] = {
    {"HOME", "/home"},
    {"XDG_DATA_HOME", "/home/.local/share"},
    {"XDG_CONFIG_HOME", "/home/.config"},
    {"XDG_STATE_HOME", "/home/.local/state"},
    {"XDG_CACHE_HOME", "/home/.cache"},
    {"XDG_RUNTIME_DIR", "/runtime"},
    {"XDG_DATA_DIRS", "/shared"},
    {"TMPDIR", "/tmp"},
  };
  for (const auto& [name, sub] : folders)
  {
    const std::string path = root + sub;
    std::filesystem::create_directories(path);
    setenv(name, path.c_str(), 1);
  }
  std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
}

// A loopback UDP port held open (and never read) for the whole run: nobody else can listen there, and what the
// plug-in sends to its "daemon" goes nowhere.
void PointSerialOSCAtAPortOfOurOwn()
{
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  setenv("TESSALOOM_SERIALOSC_PORT", std::to_string(ntohs(address.sin_port)).c_str(), 1);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Frames are printed as module and offset: addr2line on the same build names the lines.
void PrintStackAndDie(int signal)
{
  static const char header[] = "\n*** the test process crashed; the crashing thread's stack:\n";
  static_cast<void>(write(STDERR_FILENO, header, sizeof(header) - 1));
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  raise(signal);
}

void PrintTheStackOfACrash()
{
  // backtrace loads its unwinder at its first call, which a signal handler may not do.
  void* frame = nullptr;
  backtrace(&frame, 1);
  struct sigaction action = {};
  action.sa_handler = PrintStackAndDie;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    sigaction(signal, &action, nullptr);
}
#endif
}  // namespace

int main(int argc, char** argv)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  PrintTheStackOfACrash();
#endif
  const std::string root = MakeScratchRoot();
  PointEnvironmentAt(root);
  PointSerialOSCAtAPortOfOurOwn();
  unsetenv("DISPLAY");
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
