// The per-user instance lock.
#include "platform/os/SingleInstance.h"

#include "platform/os/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os
{
std::optional<std::filesystem::path> SingleInstance::lockFolder(std::string_view product)
{
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
  {
    std::filesystem::path folder(runtime);
    // The runtime folder must be the user's own (the XDG rules make it 0700); anything else is not trusted.
    struct stat info
    {
    };
    // The mask 077 picks out the group and other bits: 0700 passes, while 0750 leaves 050 and
    // falls through to the state folder.
    if (folder.is_absolute() && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
        (info.st_mode & 077) == 0)
      return folder;
  }
  if (auto state = StateFolder())
    return ProductFolder(*state, product);
  return std::nullopt;
}

SingleInstance::SingleInstance(std::string_view product)
{
  const auto folder = lockFolder(product);
  if (!folder)
    return;
  std::error_code ignored;
  // The error can be ignored because a folder that is still missing makes the open below fail.
  std::filesystem::create_directories(*folder, ignored);
  mPath = *folder / (std::string(product) + ".lock");
  // Opened without O_TRUNC: a second start gets here before it knows about the lock, and
  // truncating would wipe the id the holder published.
  mFd = ::open(mPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (mFd < 0)
    return;
  struct stat info
  {
  };
  if (fstat(mFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid())
  {
    ::close(mFd);
    mFd = -1;
    return;
  }
  int result;
  do
    result = flock(mFd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result == 0)
  {
    mStatus = Status::First;
    return;
  }
  // mFd stays open when another process holds the lock, so that publishedWindow can read the
  // holder's id through it.
  mStatus = errno == EWOULDBLOCK ? Status::AlreadyRunning : Status::Unavailable;
}

SingleInstance::~SingleInstance()
{
  if (mFd >= 0)
    ::close(mFd);
}

bool SingleInstance::publishWindow(unsigned long windowId)
{
  if (mStatus != Status::First)
    return false;
  const std::string text = std::to_string(windowId) + "\n";
  // Emptied first so that no digits of a longer earlier id remain; a reader coming in between gets
  // no bytes and reports no window.
  return ftruncate(mFd, 0) == 0 && pwrite(mFd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

std::optional<unsigned long> SingleInstance::publishedWindow() const
{
  if (mFd < 0)
    return std::nullopt;
  char buffer[32] = {};
  // Reads one byte less than the zeroed buffer holds, which keeps a terminating NUL for strtoul.
  const ssize_t n = pread(mFd, buffer, sizeof(buffer) - 1, 0);
  // strtoul would skip leading spaces and take a sign, turning "-1" into a huge id, so the first
  // character must be a digit.
  if (n <= 0 || buffer[0] < '0' || buffer[0] > '9')
    return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long id = std::strtoul(buffer, &end, 10);
  // "123\n" gives 123; "12x", a number too large for unsigned long and 0 are refused.
  if (errno != 0 || end == buffer || (*end != '\n' && *end != '\0') || id == 0)
    return std::nullopt;
  return id;
}
}  // namespace os
