// Asynchronous file dialogs: a helper program (zenity, else kdialog) run on a thread of its own per dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace os
{
// The chosen file's path in UTF-8, or null when nothing was chosen (cancelled, helper failed or missing). Runs on
// the dialog's own thread, exactly once per started dialog; an empty callback drops the result.
using FileDialogCallback = std::function<void(const char*)>;

// One filter: display name and patterns separated by ';' ("*.wav;*.mp3"; "*.*" stands for every file).
struct FileDialogFilter
{
  std::string name;
  std::string patterns;
};

enum class FileDialogKind
{
  Open,
  Save,
};

// The helper and its argument vector (argv[0] first) for one dialog; program is empty when neither zenity nor
// kdialog is on PATH. Every text goes in as one argument of its own, never through a shell.
struct FileDialogCommand
{
  std::string program;
  std::vector<std::string> arguments;
};
FileDialogCommand MakeFileDialogCommand(FileDialogKind kind, const std::string& title,
                                        const std::vector<FileDialogFilter>& filters, const std::string& defaultName,
                                        const std::string& folder);

// Caller's thread: whether a dialog helper is installed; without one every dialog calls back with null at once.
bool FileDialogHelperAvailable();

// Caller's thread: copy their arguments, resolve the helper and start a detached thread that runs it and calls
// the callback; return at once. A thread that cannot start throws std::system_error with no callback made.
void startOpenFileDialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                         FileDialogCallback callback);
void startSaveFileDialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                         const std::string& defaultName, FileDialogCallback callback, const std::string& folder);

// The system's four dialogs.
void openAudioFileDialog(FileDialogCallback callback);
void exportWavFileDialog(FileDialogCallback callback);
void openPresetFileDialog(FileDialogCallback callback);
// Opens in folder (UTF-8) when it is an existing folder, else in the helper's default place.
void savePresetFileDialog(FileDialogCallback callback, const std::string& folder);

// Dialog thread (exposed for tests): runs the command, waits for it and returns its answer; false when it was
// cancelled, failed or gave no path.
bool RunFileDialogCommand(const FileDialogCommand& command, std::string& path);
}  // namespace os
