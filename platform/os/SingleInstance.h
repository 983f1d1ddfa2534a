// One running program per user: an flock on a lock file in the user's runtime folder (else the state folder).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace os
{
class SingleInstance
{
public:
  enum class Status
  {
    First,  // this process holds the lock
    AlreadyRunning,  // another process of the same user holds it
    Unavailable,  // no folder or no lock file: the program runs without the check
  };

  // Takes the lock "<product>.lock" in $XDG_RUNTIME_DIR, else in the product folder below the state folder. Both
  // are the user's own folders, so another user can never hold the lock.
  explicit SingleInstance(std::string_view product);
  // Releases the lock (closing the file does).
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Status status() const { return mStatus; }
  const std::filesystem::path& lockFile() const { return mPath; }

  // The holder publishes its main window's id in the lock file so that a second start can raise that window.
  bool publishWindow(unsigned long windowId);
  // The id a running holder published; nothing when there is none or the file holds no plain number.
  std::optional<unsigned long> publishedWindow() const;

  // The lock file's folder for this environment, when there is one.
  static std::optional<std::filesystem::path> lockFolder(std::string_view product);

private:
  Status mStatus = Status::Unavailable;
  std::filesystem::path mPath;
  int mFd = -1;
};
}  // namespace os
