// Puts one file on the desktop clipboard (the X11 CLIPBOARD selection) and serves paste requests for it from a
// thread of its own until another program takes the clipboard.
#pragma once

#include "platform/os/TemporaryFiles.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace os
{
// "file://" and the absolute path with every byte outside the unreserved set and '/' percent-encoded.
std::string FileUri(const std::filesystem::path& absolutePath);

class FileClipboard
{
public:
  // The process's clipboard: one owner per process, whatever number of plug-in instances or windows there are.
  static FileClipboard& Shared();

  FileClipboard();
  ~FileClipboard();
  FileClipboard(const FileClipboard&) = delete;
  FileClipboard& operator=(const FileClipboard&) = delete;

  // Any thread. Offers file (an absolute path) as text/uri-list, x-special/gnome-copied-files and UTF8_STRING.
  // The clipboard takes the held file over: it removes the file once it is no longer offered (another owner took
  // the clipboard, a newer offer replaced it, or the process ends). On failure (no display, ownership refused)
  // it removes the file too and returns false with a message.
  bool OfferFile(HeldTemporaryFile file, std::string& error);

  // The file this process offers right now, if any.
  std::optional<std::filesystem::path> OfferedFile() const;

  // Gives up the clipboard (removing the offered file) and ends the thread; a later offer starts it again.
  void Stop();

private:
  struct Connection;
  // The serving thread: takes offers, answers paste requests and sleeps on the display and the wake-up pipe.
  void Serve();
  void TakeOwnership(HeldTemporaryFile file);
  void AnswerPendingEvents();
  void EndServing();
  // Stop without the offer lock, for an offer that replaces a dead connection.
  void StopServing();

  // Serialises whole offers, so each caller gets the reply to its own file.
  std::mutex mOfferMutex;
  mutable std::mutex mMutex;
  std::condition_variable mReplied;
  std::unique_ptr<Connection> mConnection;
  std::thread mThread;
};
}  // namespace os
