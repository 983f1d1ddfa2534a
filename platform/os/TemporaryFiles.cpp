// Per-user temporary folder, exclusive held files and the sweep of files nobody holds, on POSIX.
#include "platform/os/TemporaryFiles.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os
{
namespace
{
std::optional<std::filesystem::path> AbsoluteVariable(const char* name)
{
  const char* value = std::getenv(name);
  // An empty value fails here too, its first character being the NUL.
  if (value == nullptr || value[0] != '/')
    return std::nullopt;
  return std::filesystem::path(value);
}

bool IsPrivateFolder(const std::filesystem::path& folder)
{
  struct stat st
  {
  };
  // lstat does not follow links, so a symbolic link in the folder's place fails the S_ISDIR test.
  if (lstat(folder.c_str(), &st) != 0)
    return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool HasNameShape(std::string_view name, std::string_view prefix, std::string_view suffix)
{
  // Strictly longer, so prefix and suffix cannot overlap and at least one character lies between
  // them: with "a-" and ".wav", "a-1.wav" fits and "a-.wav" does not.
  return name.size() > prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}
}  // namespace

std::optional<std::filesystem::path> PrivateTemporaryFolder(std::string_view name)
{
  std::filesystem::path folder;
  if (const auto runtime = AbsoluteVariable("XDG_RUNTIME_DIR"))
    folder = *runtime / ("Kelvaro-" + std::string(name));
  else
  {
    const std::filesystem::path base = AbsoluteVariable("TMPDIR").value_or("/tmp");
    // The base may be shared between users, so the user id keeps their folders apart.
    folder = base / ("Kelvaro-" + std::string(name) + "-" + std::to_string(getuid()));
  }
  // An existing folder is fine at this point; the check below decides whether its type, owner and
  // mode will do. Only the last level is created, so a missing base gives no folder.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::nullopt;
  if (!IsPrivateFolder(folder))
    return std::nullopt;
  return folder;
}

HeldTemporaryFile CreateHeldTemporaryFile(const std::filesystem::path& folder, std::string_view prefix,
                                          std::string_view suffix)
{
  HeldTemporaryFile file;
  // A sweep may take a file between its creation and its lock; such a file is unlinked, so try a new name.
  for (int attempt = 0; attempt < 8; ++attempt)
  {
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
    // mkostemps writes the chosen name over the X characters, so it needs a writable,
    // NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0)
      return file;
    struct stat st
    {
    };
    // If a sweep got its exclusive lock first, flock waits until the sweep has unlinked and closed
    // the file. The link count is then 0, and the next attempt takes a new name.
    if (flock(fd, LOCK_SH) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0)
    {
      // mkstemps already creates 0600; this keeps it so under any umask.
      fchmod(fd, 0600);
      // The shared lock lasts as long as this descriptor is open, so it must stay open while the
      // file is in use.
      file.fd = fd;
      file.path = name.data();
      return file;
    }
    close(fd);
  }
  return file;
}

void SweepUnheldFiles(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix)
{
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr)
    return;
  const int dirFd = dirfd(dir);
  while (const dirent* entry = readdir(dir))
  {
    const std::string_view name = entry->d_name;
    if (!HasNameShape(name, prefix, suffix))
      continue;
    // Opened relative to the folder being listed, and with O_NONBLOCK so that a FIFO of a matching
    // name cannot stall the sweep.
    const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
      continue;
    struct stat st
    {
    };
    // The exclusive lock fails at once while a creator holds its shared one. Unlinking happens
    // before the close gives the lock up, which is what lets a waiting creator see the link count
    // drop.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dirFd, entry->d_name, 0);
    close(fd);
  }
  // Closes dirFd as well, which belongs to dir.
  closedir(dir);
}

void RemoveHeldFile(HeldTemporaryFile& file)
{
  // The name goes while the lock is still held, so a sweep does not take this file in between.
  if (!file.path.empty())
    unlink(file.path.c_str());
  if (file.fd >= 0)
    close(file.fd);
  file = {};
}
}  // namespace os
