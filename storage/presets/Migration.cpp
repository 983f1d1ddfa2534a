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
// Carries user data from a folder of an old name into one of a new name, under each maker data
// folder. MigrateUserDataOnce admits one run per process; MigrateUserData visits the folders, and
// CopyDirectoryTree does the copying. A marker file is written only after a complete copy and
// makes later runs skip that folder. A failed copy leaves no marker, so the next run continues and
// keeps what is already there. The old folder is left in place.
void LogFailure(const char* what, const fs::path& path, const std::error_code& error)
{
  std::fprintf(stderr, "[Migration] %s failed: %s (%s)\n", what, path.c_str(), error.message().c_str());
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
    // Comparing with the first entry is enough because there are at most two.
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
    // The path below the source is kept: an entry a/b under the source becomes a/b under the
    // destination.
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
      // The target's own status is taken without following links, so even a dangling link counts
      // as present and is left alone.
      if (fs::exists(fs::symlink_status(target, error)))
        continue;
      // Whole or absent, and never over a file already there: a crash leaves no torn copy that a later run
      // would then keep because it exists.
      if (os::CopyFileAtomically(it->path(), target, os::AtomicWriteMode::KeepExisting) ==
          os::AtomicWriteResult::Failed)
      {
        LogFailure("copy", it->path(), std::error_code(errno, std::generic_category()));
        return false;
      }
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished;
  // only this check tells the two apart.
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
    // No marker is written here, so an old folder that appears later is still migrated.
    if (!fs::is_directory(oldFolder, error))
      continue;
    if (!CopyDirectoryTree(oldFolder.string(), newFolder.string()))
    {
      // One folder's failure does not keep the other from being migrated.
      result = false;
      continue;
    }
    // Only the marker's existence counts, so it stays empty. If it cannot be created the result is
    // still true, and the next run walks the tree again, skipping the files present.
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
    // A normal return uses up the flag even when the migration was incomplete, so the retry waits
    // for a new process; an exception leaves the flag unset.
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
