// Atomic whole-file writes on POSIX: O_EXCL temporaries, fsync, rename, fsync of the folder.
#include "platform/os/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os
{
namespace
{
constexpr int kCreateAttempts = 32;
// What earlier versions of the writer put between the target's name and the numbers.
constexpr std::string_view kLegacyMarker = ".tmp-";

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

// "<digits>-<digits>": the process id and the number. The process id when tail is one, else nothing.
std::optional<long long> OwnerOfNumberPair(std::string_view tail)
{
  const size_t dash = tail.find('-');
  const auto digits = [](std::string_view s)
  {
    return !s.empty() && s.size() <= 20 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos || !digits(tail.substr(0, dash)) || !digits(tail.substr(dash + 1)))
    return std::nullopt;
  // Digits beyond any process id read as one no process has.
  long long pid = 0;
  for (const char c : tail.substr(0, dash))
    pid = std::min<long long>(pid * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
  return pid;
}

struct TemporaryName
{
  std::string target;
  long long pid = 0;
};

// The target and the writing process of a temporary's name, in the writer's form or the earlier one.
std::optional<TemporaryName> ParseTemporaryName(const std::string& name)
{
  const std::string_view marker = kAtomicTemporaryMarker;
  if (name.size() > 1 && name[0] == '.')
  {
    const size_t at = name.rfind(marker);
    if (at != std::string::npos && at > 1)
      if (const auto pid = OwnerOfNumberPair(std::string_view(name).substr(at + marker.size())))
        return TemporaryName{name.substr(1, at - 1), *pid};
  }
  const size_t legacy = name.rfind(kLegacyMarker);
  if (legacy != std::string::npos && legacy > 0)
    if (const auto pid = OwnerOfNumberPair(std::string_view(name).substr(legacy + kLegacyMarker.size())))
      return TemporaryName{name.substr(0, legacy), *pid};
  return std::nullopt;
}

// Whether no process of this id runs here. A live one may still be writing its temporary, however old it looks
// (stopped, or stalled on a slow file system). Ids 0 and below name process groups to kill(), never a writer.
bool ProcessIsGone(long long pid)
{
  if (pid <= 0 || pid > INT_MAX)
    return true;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the stale temporaries of our files in the folder dirFd refers to, and below it down to depth levels.
// Takes ownership of dirFd.
int SweepFolder(int dirFd, const std::function<bool(const std::string&)>& ours, int depth, time_t cutoff)
{
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(dirFd), closedir);
  if (!dir)
  {
    close(dirFd);
    return 0;
  }
  int removed = 0;
  std::vector<std::string> subfolders;
  while (const dirent* entry = readdir(dir.get()))
  {
    const std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    // Only our temporaries and folders to enter are looked at more closely; the name and the entry's type rule
    // out the rest (most of a preset folder) without a call per file.
    const std::optional<TemporaryName> temporary = ParseTemporaryName(name);
    const bool candidate = temporary && ours(temporary->target);
    const bool mayBeFolder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
    if (!candidate && !(mayBeFolder && depth > 0))
      continue;
    // Every step goes through the folder's descriptor and never follows a link: a name swapped for a link
    // between the check and the removal cannot send the removal elsewhere.
    struct stat info
    {
    };
    if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (S_ISDIR(info.st_mode))
    {
      if (depth > 0)
        subfolders.push_back(name);
      continue;
    }
    if (!candidate || !S_ISREG(info.st_mode) || info.st_mtime > cutoff || !ProcessIsGone(temporary->pid))
      continue;
    if (unlinkat(dirFd, name.c_str(), 0) == 0)
      ++removed;
  }
  for (const std::string& name : subfolders)
  {
    const int subFd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (subFd >= 0)
      removed += SweepFolder(subFd, ours, depth - 1, cutoff);
  }
  return removed;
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

namespace
{
// Gives the file open on fd the permission bits of mode. A file system without modes refuses; the content is
// what matters then, and the file keeps the writer's 0600.
void TakePermissions(int fd, mode_t mode) { fchmod(fd, mode & (S_IRWXU | S_IRWXG | S_IRWXO)); }

// Copies what is left to read from in into out.
bool CopyRest(int in, int out)
{
  char buffer[64 * 1024];
  for (;;)
  {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return got == 0;
    if (!WriteAll(out, buffer, static_cast<size_t>(got)))
      return false;
  }
}
}  // namespace

AtomicWriteResult CopyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to,
                                     AtomicWriteMode mode)
{
  // O_NONBLOCK: a FIFO in from's place must not stall the open until some writer turns up.
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0)
    return AtomicWriteResult::Failed;
  // A copy is readable by whom the original is; over an existing file, the writer gives it that file's mode.
  const AtomicWriteResult result = WriteFileAtomically(to, mode,
                                                       [in](int out)
                                                       {
                                                         struct stat source
                                                         {
                                                         };
                                                         if (!CopyRest(in, out) || fstat(in, &source) != 0)
                                                           return false;
                                                         TakePermissions(out, source.st_mode);
                                                         return true;
                                                       });
  // The caller's report of a failure reads errno, which close must not overwrite.
  const int error = errno;
  close(in);
  errno = error;
  return result;
}

std::optional<std::filesystem::path> FollowSymbolicLinks(const std::filesystem::path& path)
{
  namespace fs = std::filesystem;
  try
  {
    fs::path at = path;
    for (int hop = 0; hop <= 40; ++hop)
    {
      std::error_code ec;
      const fs::file_status status = fs::symlink_status(at, ec);
      if (status.type() == fs::file_type::not_found)
        return at;
      if (ec)
        return std::nullopt;
      if (status.type() != fs::file_type::symlink)
        return at;
      const fs::path link = fs::read_symlink(at, ec);
      if (ec)
        return std::nullopt;
      at = link.is_absolute() ? link : at.parent_path() / link;
    }
    return std::nullopt;
  }
  catch (...)
  {
    return std::nullopt;
  }
}

bool ReplaceThroughSymbolicLinks(const std::filesystem::path& file, const std::function<bool(int fd)>& fill,
                                 std::string* error)
{
  namespace fs = std::filesystem;
  const auto fail = [error](const std::string& why)
  {
    if (error)
      *error = why;
    return false;
  };
  try
  {
    const std::optional<fs::path> target = FollowSymbolicLinks(file);
    if (!target)
      return fail("cannot follow the links of " + file.string());
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(*target, ec);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular)
      return fail(target->string() + " is not a regular file and is left as it is");
    // A link's target folder is the user's to make: a missing one fails the write below.
    if (*target == file && !file.parent_path().empty())
      fs::create_directories(file.parent_path(), ec);
    if (WriteFileAtomically(*target, AtomicWriteMode::Replace, fill) == AtomicWriteResult::Written)
      return true;
    const int why = errno;
    return fail("cannot write " + target->string() + ": " + std::strerror(why));
  }
  catch (...)
  {
    return fail("out of memory");
  }
}

std::filesystem::path UnreadableCopyPath(const std::filesystem::path& file, int n)
{
  std::filesystem::path copy = file;
  copy += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
  return copy;
}

bool IsUnreadableCopyName(const std::string& name, const std::string& fileName)
{
  for (int n = 0; n < kMaxUnreadableCopies; ++n)
    if (name == UnreadableCopyPath(fileName, n).string())
      return true;
  return false;
}

std::optional<std::filesystem::path> KeepUnreadableCopy(const std::filesystem::path& file, std::string* error)
{
  const auto fail = [error](const std::string& why)
  {
    if (error)
      *error = why;
    return std::nullopt;
  };
  try
  {
    for (int n = 0; n < kMaxUnreadableCopies; ++n)
    {
      const std::filesystem::path copy = UnreadableCopyPath(file, n);
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::symlink_status(copy, ec)))
        continue;
      switch (CopyFileAtomically(file, copy, AtomicWriteMode::KeepExisting))
      {
        case AtomicWriteResult::Written: return copy;
        case AtomicWriteResult::Exists: continue;
        case AtomicWriteResult::Failed: return fail(copy.string() + ": " + std::strerror(errno));
      }
    }
    return fail(std::to_string(kMaxUnreadableCopies) + " copies are kept already");
  }
  catch (...)
  {
    return fail("out of memory");
  }
}

uint64_t PeekTemporaryNumber() { return gTemporaryNumber.load(); }

std::filesystem::path AtomicTemporaryPath(const std::filesystem::path& target, long pid, uint64_t number)
{
  return target.parent_path() / ("." + target.filename().string() + kAtomicTemporaryMarker + std::to_string(pid) + "-" +
                                 std::to_string(number));
}

std::optional<std::string> AtomicTemporaryTarget(const std::string& name)
{
  if (auto temporary = ParseTemporaryName(name))
    return std::move(temporary->target);
  return std::nullopt;
}

int RemoveStaleTemporaries(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& ours,
                           int depth, std::chrono::seconds minAge)
{
  try
  {
    if (!ours)
      return 0;
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
      return 0;
    return SweepFolder(dirFd, ours, depth, time(nullptr) - static_cast<time_t>(minAge.count()));
  }
  catch (...)
  {
    // Only the name copies allocate, and ours may throw; what was removed so far stays removed.
    return 0;
  }
}

AtomicWriteResult WriteFileAtomically(const std::filesystem::path& target, AtomicWriteMode mode,
                                      const std::function<bool(int fd)>& fill)
{
  try
  {
    if (target.empty())
      return AtomicWriteResult::Failed;
    const std::string targetName = target.string();
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kCreateAttempts && fd < 0; ++attempt)
    {
      temp = AtomicTemporaryPath(target, static_cast<long>(getpid()), gTemporaryNumber.fetch_add(1)).string();
      fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0)
      return AtomicWriteResult::Failed;

    // The first failure's errno is what the caller reports (EFBIG past a file-size limit, ENOSPC on a full disk);
    // the clean-up after it must not overwrite it.
    int error = 0;
    const auto failed = [&error](int fallback)
    {
      if (error == 0)
        error = errno != 0 ? errno : fallback;
      return false;
    };
    bool good = false;
    errno = 0;
    try
    {
      good = fill(fd) || failed(EIO);
    }
    catch (...)
    {
      good = failed(EIO);
    }
    if (good && mode == AtomicWriteMode::Replace)
    {
      // A rewritten file keeps the mode its user gave it (a preset shared with another account stays readable
      // there); a new one keeps the temporary's 0600.
      struct stat existing
      {
      };
      if (stat(targetName.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        TakePermissions(fd, existing.st_mode);
    }
    good = good && (fsync(fd) == 0 || failed(EIO));
    good = (close(fd) == 0 || failed(EIO)) && good;

    AtomicWriteResult result = AtomicWriteResult::Failed;
    if (good)
    {
      if (mode == AtomicWriteMode::Replace)
        result = rename(temp.c_str(), targetName.c_str()) == 0 ? AtomicWriteResult::Written : AtomicWriteResult::Failed;
      else
        result = MoveNoReplace(temp, targetName);
      if (result == AtomicWriteResult::Failed)
        failed(EIO);
    }
    if (result == AtomicWriteResult::Written)
    {
      SyncFolderOf(target);
      return result;
    }
    unlink(temp.c_str());
    errno = error;
    return result;
  }
  catch (...)
  {
    // Only the name building allocates; nothing was created when it throws.
    return AtomicWriteResult::Failed;
  }
}
}  // namespace os
