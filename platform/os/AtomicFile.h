// Whole-file writes that readers never see half done: a private temporary beside the target, flushed to disk,
// then moved into place in one step.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace os
{
enum class AtomicWriteMode
{
  Replace,  // the target is replaced whether or not it exists
  KeepExisting,  // an existing target is left alone and the write reports Exists
};

enum class AtomicWriteResult
{
  Written,
  Exists,
  Failed,
};

// fill receives the temporary file's descriptor and returns true when it wrote everything (WriteAll helps).
// Temporaries are named by AtomicTemporaryPath, created O_EXCL with mode 0600, up to 32 attempts with fresh
// numbers, so a leftover or planted name is skipped rather than reused. After fill: a file it replaces lends the
// temporary its permission bits (a new file stays 0600), fsync, close, the move (rename, or a no-replace rename
// for KeepExisting), then an fsync of the folder so the move itself is durable. On any failure the temporary is
// removed, the target is untouched and errno tells why the first step failed (EFBIG past the file-size limit,
// ENOSPC on a full disk). Any thread; never throws.
AtomicWriteResult WriteFileAtomically(const std::filesystem::path& target, AtomicWriteMode mode,
                                      const std::function<bool(int fd)>& fill);

// Copies from to a new file to through WriteFileAtomically, so the copy is whole under its name or absent: a full
// disk or a crash leaves no partial copy that a later run would take for a kept one. A new copy has from's
// permission bits. Failed when from cannot be opened or read, or the copy not written; errno then tells why. Any
// thread; never throws.
AtomicWriteResult CopyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to,
                                     AtomicWriteMode mode);

// Where path's chain of symbolic links ends (path itself when it is no link), whether or not a file is there: a
// write through a link goes to that name, in that folder, and the link stays. Nothing for a loop, a chain of more
// than 40 links, or a link that cannot be read. Any thread; never throws.
std::optional<std::filesystem::path> FollowSymbolicLinks(const std::filesystem::path& path);

// A whole-file replace of a file its user may keep behind a symbolic link (a dotfiles setup): where the chain of
// links ends (FollowSymbolicLinks) is replaced through WriteFileAtomically, in that target's own folder, so the link
// stays a link; a file that is no link gets its missing folders made first. A loop, a FIFO, a device or a folder in
// the target's place is never written. False, with why in error (when given: the target and the system's words),
// when nothing was written. Any thread; never throws.
bool ReplaceThroughSymbolicLinks(const std::filesystem::path& file, const std::function<bool(int fd)>& fill,
                                 std::string* error = nullptr);

// A file that could not be read whole is copied beside itself before its owner writes over it: to file + ".bad",
// or, when an earlier copy (the user's too) holds that name, to file + ".bad.1" .. ".bad.99".
inline constexpr int kMaxUnreadableCopies = 100;
std::filesystem::path UnreadableCopyPath(const std::filesystem::path& file, int n);
// Whether name is the file name of a copy KeepUnreadableCopy makes of a file named fileName.
bool IsUnreadableCopyName(const std::string& name, const std::string& fileName);
// Copies file to the first free UnreadableCopyPath through CopyFileAtomically, so a copy is whole under its name
// or absent (a partial one would pass for a kept copy later). The copy's path; nothing when none could be kept,
// with why in error (when given). Any thread; never throws.
std::optional<std::filesystem::path> KeepUnreadableCopy(const std::filesystem::path& file,
                                                        std::string* error = nullptr);

// Writes all bytes, retrying short writes and interrupted calls.
bool WriteAll(int fd, const void* data, size_t size);

// The number the next temporary name will carry: process-wide, starting at 0, never reused.
uint64_t PeekTemporaryNumber();

// Temporaries sit beside their target, so the move is one rename within the folder, under a name no user picks:
// "." + target name + kAtomicTemporaryMarker + "<pid>-<n>" (hidden, and plainly ours).
inline constexpr const char* kAtomicTemporaryMarker = ".tessaloom-save-";
std::filesystem::path AtomicTemporaryPath(const std::filesystem::path& target, long pid, uint64_t number);

// The name of the file a temporary was made for, when name is one: the form above, or the one earlier versions
// of the writer used, target name + ".tmp-<pid>-<n>". Nothing otherwise.
std::optional<std::string> AtomicTemporaryTarget(const std::string& name);

// A temporary untouched for this long belongs to no write in progress (each write keeps its file's time fresh
// until the move), in this process or another: it was left by a crash.
inline constexpr std::chrono::seconds kStaleTemporaryAge{60};
// Removes what writes cut short by a crash left behind: the regular files in folder, and in its subfolders down to
// depth levels, that AtomicTemporaryTarget reads as temporaries of a file ours accepts, that were last written
// more than minAge ago and whose writing process (the id in the name) no longer runs. A name is a user's unless
// it is the temporary of one of our files, so ours names those exactly. Nothing is reached through a symbolic
// link: not the folder itself, a subfolder or a file. Returns the count removed. Any thread; never throws.
int RemoveStaleTemporaries(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& ours,
                           int depth = 0, std::chrono::seconds minAge = kStaleTemporaryAge);
}  // namespace os
