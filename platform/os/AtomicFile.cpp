// Atomic whole-file writes on POSIX: O_EXCL temporaries, fsync, rename, fsync of the folder.
#include "platform/os/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace os
{
namespace
{
constexpr int kCreateAttempts = 32;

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
} // namespace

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

AtomicWriteResult WriteFileAtomically(const std::filesystem::path& target, AtomicWriteMode mode,
                                      const std::function<bool(int fd)>& fill)
{
  try
  {
    if (target.empty())
      return AtomicWriteResult::Failed;
    const std::string targetName = target.string();
    const std::string prefix = targetName + ".tmp-" + std::to_string(getpid()) + "-";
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
} // namespace os
