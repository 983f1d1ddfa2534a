// Child processes and PNG reading for the program tests.
#include "tests/app/ProgramRunner.h"

#include <png.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs programs as child processes, with standard output discarded and stderr captured in a
// temporary file, and decodes PNG files to RGBA. RunProgram chains the whole path: start, poll for
// the exit, stop on a timeout, then read and remove the stderr file. A caller of StartProgram does
// the waiting or stopping itself, and the stderr file stays on disk. The wait that reports a
// status also reaps the child, so its pid must not be used afterwards.
extern char** environ;

ChildProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env)
{
  ChildProgram child;
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp ? tmp : "/tmp") + "/program-stderr-XXXXXX";
  // mkstemp fills in the X's in place, so templ holds the real file name from here on.
  const int errFd = mkstemp(templ.data());
  if (errFd < 0)
    return child;
  child.stderrFile = templ;
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  // These pointers lead into argvStrings, which must not change or grow until the fork.
  std::vector<char*> argv;
  for (std::string& a : argvStrings)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // Built before fork: the child of a threaded process may only make async-signal-safe calls.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e)
  {
    const std::string entry(*e);
    const std::string key = entry.substr(0, entry.find('='));
    // An inherited entry that env names is dropped, so the child gets one value: with DISPLAY=:0
    // inherited and :5 in env, only DISPLAY=:5 is passed.
    bool replaced = false;
    for (const auto& [name, value] : env)
      replaced = replaced || name == key;
    if (!replaced)
      envStrings.push_back(entry);
  }
  for (const auto& [name, value] : env)
    envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : envStrings)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  child.pid = fork();
  if (child.pid == 0)
  {
    // A test that crashes takes its children with it: a JACK server left running holds one of the few places a
    // machine has for servers.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(errFd, 2);
    dup2(devnull, 0);
    dup2(devnull, 1);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. The caller still holds a valid pid and sees exit status 127;
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  if (devnull >= 0)
    close(devnull);
  close(errFd);
  return child;
}

std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;)
  {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // Exit code 3 gives 3, death by SIGKILL gives -9.
    if (done == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (done < 0 && errno != EINTR)
      return -1;
    // Checked after waitpid, so even a zero timeout polls once.
    if (std::chrono::steady_clock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int StopProgram(pid_t pid, std::chrono::milliseconds grace)
{
  // kill would take 0 or a negative pid as a group of processes.
  if (pid <= 0)
    return -1;
  kill(pid, SIGTERM);
  if (const auto status = WaitForExit(pid, grace))
    return *status;
  kill(pid, SIGKILL);
  return WaitForExit(pid, std::chrono::seconds(5)).value_or(-1);
}

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env, std::chrono::milliseconds timeout,
               std::string* errors)
{
  const ChildProgram child = StartProgram(program, args, env);
  if (child.pid < 0)
    return -1;
  const auto status = WaitForExit(child.pid, timeout);
  // status stays empty, so a timeout yields -1000 however the child then ends.
  if (!status)
    StopProgram(child.pid, std::chrono::milliseconds(100));
  if (errors)
    *errors = ReadFile(child.stderrFile);
  std::remove(child.stderrFile.c_str());
  return status.value_or(-1000);
}

std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<DecodedPng> DecodePngFile(const std::string& path)
{
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return std::nullopt;
  // Must precede PNG_IMAGE_SIZE, which depends on the format: 1280 x 752 at 4 bytes a pixel is
  // 3850240 bytes.
  image.format = PNG_FORMAT_RGBA;
  DecodedPng png;
  png.width = static_cast<int>(image.width);
  png.height = static_cast<int>(image.height);
  png.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr))
  {
    png_image_free(&image);
    return std::nullopt;
  }
  return png;
}
