// First-run migration of the user's data folders, with error codes throughout.
#include "storage/presets/Migration.h"

#include "platform/os/AtomicFile.h"
#include "platform/os/Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Tessaloom::Persistence
{
namespace
{
void LogFailure(const char* what, const fs::path& path, const std::error_code& error)
{
  std::fprintf(stderr, "[Migration] %s failed: %s (%s)\n", what, path.c_str(), error.message().c_str());
}

// The copy goes through a temporary and a no-replace move, so a crash never leaves a torn file that a later run
// would then keep because it exists.
bool CopyFileWhole(const fs::path& source, const fs::path& target)
{
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0)
  {
    LogFailure("open", source, std::error_code(errno, std::generic_category()));
    return false;
  }
  const auto result = os::WriteFileAtomically(target, os::AtomicWriteMode::KeepExisting,
                                              [in](int out)
                                              {
                                                char buffer[65536];
                                                for (;;)
                                                {
                                                  const ssize_t got = read(in, buffer, sizeof buffer);
                                                  if (got < 0 && errno == EINTR)
                                                    continue;
                                                  if (got < 0)
                                                    return false;
                                                  if (got == 0)
                                                    return true;
                                                  if (!os::WriteAll(out, buffer, static_cast<size_t>(got)))
                                                    return false;
                                                }
                                              });
  close(in);
  if (result == os::AtomicWriteResult::Failed)
  {
    std::fprintf(stderr, "[Migration] copy failed: %s\n", source.c_str());
    return false;
  }
  return true;
}
}  // namespace

std::vector<std::string> MakerDataFolders()
{
  std::vector<std::string> folders;
  for (const auto& base : {os::StateFolder(), os::UserDataFolder()})
  {
    if (!base)
      continue;
    const std::string folder = (*base / os::kMakerFolder).string();
    if (folders.empty() || folders.front() != folder)
      folders.push_back(folder);
  }
  return folders;
}

bool CopyDirectoryTree(const std::string& source, const std::string& destination)
{
  std::error_code error;
  fs::create_directories(destination, error);
  if (error)
  {
    LogFailure("create folder", destination, error);
    return false;
  }
  // A tree that cannot be listed fails rather than counting as empty: the marker would end the migration for
  // good while the data is still only in the old folder.
  fs::recursive_directory_iterator it(source, error);
  if (error)
  {
    LogFailure("list", source, error);
    return false;
  }
  for (const fs::recursive_directory_iterator end; it != end; it.increment(error))
  {
    const fs::path target = fs::path(destination) / it->path().lexically_relative(source);
    const fs::file_status status = it->status(error);
    if (error)
    {
      LogFailure("status", it->path(), error);
      return false;
    }
    if (fs::is_directory(status))
    {
      fs::create_directories(target, error);
      if (error)
      {
        LogFailure("create folder", target, error);
        return false;
      }
    }
    else if (fs::is_regular_file(status))
    {
      if (fs::exists(fs::symlink_status(target, error)))
        continue;
      if (!CopyFileWhole(it->path(), target))
        return false;
    }
  }
  if (error)
  {
    LogFailure("list", source, error);
    return false;
  }
  return true;
}

bool MigrateUserData(const std::string& oldName, const std::string& newName)
{
  bool result = true;
  for (const std::string& base : MakerDataFolders())
  {
    const fs::path oldFolder = fs::path(base) / oldName;
    const fs::path newFolder = fs::path(base) / newName;
    const fs::path marker = newFolder / "migration-complete";
    std::error_code error;
    if (fs::is_regular_file(marker, error))
      continue;
    if (!fs::is_directory(oldFolder, error))
      continue;
    if (!CopyDirectoryTree(oldFolder.string(), newFolder.string()))
    {
      result = false;
      continue;
    }
    const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
      close(fd);
    else
      LogFailure("marker", marker, std::error_code(errno, std::generic_category()));
  }
  return result;
}

void MigrateUserDataOnce()
{
  static std::once_flag once;
  try
  {
    std::call_once(once,
                   []
                   {
                     if (!MigrateUserData("Tessaloom", "Quillfen"))
                       std::fprintf(stderr, "[Migration] incomplete; it is tried again at the next start\n");
                   });
  }
  catch (...)
  {
    std::fprintf(stderr, "[Migration] stopped by an error; it is tried again at the next start\n");
  }
}
}  // namespace Tessaloom::Persistence
