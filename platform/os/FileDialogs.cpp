// File dialogs through zenity or kdialog, each started with an argument vector by posix_spawn on a detached thread.
#include "platform/os/FileDialogs.h"

#include "platform/os/ProgramPath.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The environment handed to posix_spawn, so the helper sees the same display and session settings
// as this process.
extern char** environ;

namespace os
{
namespace
{
// A path is a line of text; anything longer than this is not an answer we trust.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

// Cuts at each ';' and drops empty pieces, so "*.wav;;*.mp3;" gives two patterns. "*.*" becomes
// "*" because as a glob it would hide names without a dot.
std::vector<std::string> splitPatterns(const std::string& patterns)
{
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= patterns.size())
  {
    std::size_t end = patterns.find(';', start);
    if (end == std::string::npos)
      end = patterns.size();
    std::string one = patterns.substr(start, end - start);
    if (one == "*.*")
      one = "*";
    if (!one.empty())
      out.push_back(std::move(one));
    start = end + 1;
  }
  return out;
}

std::string joinPatterns(const std::string& patterns)
{
  std::string joined;
  for (const std::string& one : splitPatterns(patterns))
    joined += (joined.empty() ? "" : " ") + one;
  return joined;
}

// Folder "/tmp" with name "a.wav" gives "/tmp/a.wav"; a folder alone keeps a trailing slash, which
// marks it as a place to open rather than a name to select. Both empty gives an empty string.
std::string startPath(const std::string& defaultName, const std::string& folder)
{
  if (folder.empty())
    return defaultName;
  if (defaultName.empty())
    return folder + "/";
  return folder + "/" + defaultName;
}

// Runs on the dialog's own thread and blocks until the helper exits. A callback that is set gets
// called once, on this thread, with null for a cancel or any failure. The text it receives belongs
// to this function, so it must copy what it keeps.
void runDialog(const FileDialogCommand& command, const FileDialogCallback& callback)
{
  std::string path;
  bool chosen = false;
  try
  {
    chosen = RunFileDialogCommand(command, path);
  }
  catch (...)
  {
    chosen = false;
  }
  if (!callback)
    return;
  try
  {
    callback(chosen ? path.c_str() : nullptr);
  }
  catch (...)
  {
    // A callback that throws must not end the process from a detached thread.
  }
}

void startDialog(FileDialogCommand command, FileDialogCallback callback)
{
  // The command and callback move into the thread, because the caller's copies may be gone long
  // before the user answers.
  std::thread thread([command = std::move(command), callback = std::move(callback)] { runDialog(command, callback); });
  thread.detach();
}

const std::vector<FileDialogFilter>& audioOpenFilters()
{
  static const std::vector<FileDialogFilter> filters = {{"Audio Files", "*.wav;*.mp3;*.flac;*.aif;*.aiff;*.ogg"},
                                                        {"All Files", "*.*"}};
  return filters;
}
}  // namespace

// Prefers zenity and falls back to kdialog. With neither on the path the command stays empty,
// which RunFileDialogCommand turns into false and the callback sees as null.
FileDialogCommand MakeFileDialogCommand(FileDialogKind kind, const std::string& title,
                                        const std::vector<FileDialogFilter>& filters, const std::string& defaultName,
                                        const std::string& folder)
{
  FileDialogCommand command;
  if (std::string zenity = FindProgramOnPath("zenity"); !zenity.empty())
  {
    command.program = std::move(zenity);
    // The first argument is the program's own name, as argv[0]; the title and other texts pass
    // through no shell, so they need no quoting.
    command.arguments = {"zenity", "--file-selection", "--title=" + title};
    if (kind == FileDialogKind::Save)
      command.arguments.emplace_back("--save");
    for (const FileDialogFilter& filter : filters)
      command.arguments.push_back("--file-filter=" + filter.name + " | " + joinPatterns(filter.patterns));
    if (const std::string start = startPath(defaultName, folder); !start.empty())
      command.arguments.push_back("--filename=" + start);
    return command;
  }
  if (std::string kdialog = FindProgramOnPath("kdialog"); !kdialog.empty())
  {
    command.program = std::move(kdialog);
    command.arguments = {"kdialog", "--title", title,
                         kind == FileDialogKind::Save ? "--getsavefilename" : "--getopenfilename"};
    std::string start = startPath(defaultName, folder);
    // A relative start is put under the base: with HOME as "/home/u", "Untitled.tessapreset"
    // becomes "/home/u/Untitled.tessapreset". An unset or relative HOME falls back to the root.
    if (start.empty() || start.front() != '/')
    {
      // kdialog takes a bare name relative to its working folder; the home folder is the usual place.
      const char* home = std::getenv("HOME");
      const std::string base = home != nullptr && *home == '/' ? home : "/";
      start = start.empty() ? base : base + "/" + start;
    }
    // Arguments are positional here: the start path must come before the filter, so it is added
    // even when no name or folder was given.
    command.arguments.push_back(start);
    std::string filterText;
    // The order is the reverse of zenity's: patterns, a bar, then the name, with one filter per
    // line.
    for (const FileDialogFilter& filter : filters)
      filterText += (filterText.empty() ? "" : "\n") + joinPatterns(filter.patterns) + "|" + filter.name;
    if (!filterText.empty())
      command.arguments.push_back(filterText);
  }
  return command;
}

bool FileDialogHelperAvailable()
{
  return !FindProgramOnPath("zenity").empty() || !FindProgramOnPath("kdialog").empty();
}

// Starts the helper with its output on a pipe, reads to the end, then waits for its exit status.
// True only for a clean exit with exactly one non-empty line; path stays empty otherwise.
bool RunFileDialogCommand(const FileDialogCommand& command, std::string& path)
{
  path.clear();
  if (command.program.empty() || command.arguments.empty())
    return false;
  // posix_spawn takes pointers to non-const text, so the strings are copied; argv points into this
  // copy, which must not change until the spawn is done.
  std::vector<std::string> arguments = command.arguments;
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  int answer[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile; one holding the write
  // end would delay the end of the answer. The duplicate made on standard output does not carry
  // the flag, so the helper keeps it.
  if (pipe2(answer, O_CLOEXEC) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, answer[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, command.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before reading, or read would wait for an end of file that
  // cannot come.
  close(answer[1]);
  if (spawned != 0)
  {
    close(answer[0]);
    return false;
  }

  std::string output;
  bool tooLong = false;
  char buffer[4096];
  for (;;)
  {
    const ssize_t got = read(answer[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    // An overlong answer is still read to its end, so the helper does not block on a full pipe and
    // can exit; the result is refused below.
    if (output.size() + size_t(got) > kMaxAnswerBytes)
      tooLong = true;
    else
      output.append(buffer, size_t(got));
  }
  close(answer[0]);
  int status = 0;
  // Collecting the child keeps it from staying behind as a zombie; a signal only restarts the
  // wait.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR)
  {
  }
  if (tooLong || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  // Just the one newline the helper adds is removed; a further one means several lines or a name
  // with a newline, which the next check refuses.
  if (!output.empty() && output.back() == '\n')
    output.pop_back();
  if (output.empty() || output.find('\0') != std::string::npos || output.find('\n') != std::string::npos)
    return false;
  path = std::move(output);
  return true;
}

void startOpenFileDialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                         FileDialogCallback callback)
{
  // The helper is looked up on the caller's thread; only running it moves to the new one.
  startDialog(MakeFileDialogCommand(FileDialogKind::Open, title, filters, {}, {}), std::move(callback));
}

void startSaveFileDialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                         const std::string& defaultName, FileDialogCallback callback, const std::string& folder)
{
  std::error_code error;
  // The error_code form reports an unreadable folder as false instead of throwing, and the dialog
  // then opens without a folder.
  const bool folderUsable = !folder.empty() && std::filesystem::is_directory(folder, error);
  startDialog(MakeFileDialogCommand(FileDialogKind::Save, title, filters, defaultName, folderUsable ? folder : ""),
              std::move(callback));
}

void openAudioFileDialog(FileDialogCallback callback)
{
  startOpenFileDialog("Open Audio File", audioOpenFilters(), std::move(callback));
}

void exportWavFileDialog(FileDialogCallback callback)
{
  startSaveFileDialog("Export WAV", {{"WAV Audio", "*.wav"}}, "tessaloom-export.wav", std::move(callback), {});
}

void openPresetFileDialog(FileDialogCallback callback)
{
  // Both suffixes hold the same container: a preset saved under either is shown by the default filter.
  startOpenFileDialog("Open Preset", {{"Tessaloom Presets", "*.tessapreset;*.tv2p"}, {"All Files", "*.*"}},
                      std::move(callback));
}

void savePresetFileDialog(FileDialogCallback callback, const std::string& folder)
{
  // The suffix is only suggested by the default name and filter; the callback receives the path as
  // the helper printed it, with nothing appended.
  startSaveFileDialog("Save Preset", {{"Tessaloom Presets", "*.tessapreset"}}, "Untitled.tessapreset",
                      std::move(callback), folder);
}
}  // namespace os
