// Atomic whole-file writes on POSIX: O_EXCL temporaries, fsync, rename, fsync of the folder.
#include "platform/os/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace os
{
namespace
{
constexpr int kCreateAttempts = 32;
constexpr const char* kTemporaryMarker = ".tmp-";

std::atomic<uint64_t> gTemporaryNumber{0};

void SyncFolderOf(const std::filesystem::path& target)
{
  std::filesystem::path folder = target.parent_path();
  if (folder.empty())
    folder = ".";
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  // Some file systems refuse fsync on a folder; the rename has happened and stays the result.
  fsync(fd);
  close(fd);
}

// Moves temp to target without replacing an existing target: a no-replace rename, or a hard link where the file
// system does not offer one.
AtomicWriteResult MoveNoReplace(const std::string& temp, const std::string& target)
{
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return AtomicWriteResult::Written;
  if (errno == EEXIST)
    return AtomicWriteResult::Exists;
  if (errno != EINVAL && errno != ENOSYS)
    return AtomicWriteResult::Failed;
  if (link(temp.c_str(), target.c_str()) != 0)
    return errno == EEXIST ? AtomicWriteResult::Exists : AtomicWriteResult::Failed;
  unlink(temp.c_str());
  return AtomicWriteResult::Written;
}
}  // namespace

bool WriteAll(int fd, const void* data, size_t size)
{
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0)
  {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0)
    {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (written == 0)
      return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

uint64_t PeekTemporaryNumber() { return gTemporaryNumber.load(); }

bool IsAtomicTemporaryName(const std::string& name)
{
  const size_t marker = name.rfind(kTemporaryMarker);
  if (marker == std::string::npos || marker == 0)
    return false;
  // Two runs of digits joined by one '-': the process id and the number.
  const std::string tail = name.substr(marker + std::strlen(kTemporaryMarker));
  const size_t dash = tail.find('-');
  const auto digits = [](const std::string& s)
  {
    return !s.empty() && s.size() <= 20 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return dash != std::string::npos && digits(tail.substr(0, dash)) && digits(tail.substr(dash + 1));
}

int RemoveStaleTemporaries(const std::filesystem::path& folder, std::chrono::seconds minAge)
{
  int removed = 0;
  try
  {
    // Every step below goes through this descriptor: a name swapped for a link between the check and the
    // removal cannot send the removal elsewhere.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
      return 0;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(dirFd), closedir);
    if (!dir)
    {
      close(dirFd);
      return 0;
    }
    const time_t cutoff = time(nullptr) - static_cast<time_t>(minAge.count());
    while (const dirent* entry = readdir(dir.get()))
    {
      const std::string name = entry->d_name;
      if (!IsAtomicTemporaryName(name))
        continue;
      struct stat info
      {
      };
      if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
          info.st_mtime > cutoff)
        continue;
      if (unlinkat(dirFd, name.c_str(), 0) == 0)
        ++removed;
    }
  }
  catch (...)
  {
    // Only the name copies allocate; what was removed so far stays removed.
  }
  return removed;
}

AtomicWriteResult WriteFileAtomically(const std::filesystem::path& target, AtomicWriteMode mode,
                                      const std::function<bool(int fd)>& fill)
{
  try
  {
    if (target.empty())
      return AtomicWriteResult::Failed;
    const std::string targetName = target.string();
    const std::string prefix = targetName + kTemporaryMarker + std::to_string(getpid()) + "-";
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kCreateAttempts && fd < 0; ++attempt)
    {
      temp = prefix + std::to_string(gTemporaryNumber.fetch_add(1));
      fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0)
      return AtomicWriteResult::Failed;

    bool good = false;
    try
    {
      good = fill(fd);
    }
    catch (...)
    {
      good = false;
    }
    good = good && fsync(fd) == 0;
    good = close(fd) == 0 && good;

    AtomicWriteResult result = AtomicWriteResult::Failed;
    if (good)
    {
      if (mode == AtomicWriteMode::Replace)
        result = rename(temp.c_str(), targetName.c_str()) == 0 ? AtomicWriteResult::Written : AtomicWriteResult::Failed;
      else
        result = MoveNoReplace(temp, targetName);
    }
    if (result == AtomicWriteResult::Written)
      SyncFolderOf(target);
    else
      unlink(temp.c_str());
    return result;
  }
  catch (...)
  {
    // Only the name building allocates; nothing was created when it throws.
    return AtomicWriteResult::Failed;
  }
}
}  // namespace os
