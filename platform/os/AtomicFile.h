// Whole-file writes that readers never see half done: a private temporary beside the target, flushed to disk,
// then moved into place in one step.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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
// Temporary names are target + ".tmp-<pid>-<n>", created O_EXCL with mode 0600, up to 32 attempts with fresh
// numbers, so a leftover or planted name is skipped rather than reused. After fill: fsync, close, the move
// (rename, or a no-replace rename for KeepExisting), then an fsync of the folder so the move itself is durable.
// On any failure the temporary is removed and the target is untouched. Any thread; never throws.
AtomicWriteResult WriteFileAtomically(const std::filesystem::path& target, AtomicWriteMode mode,
                                      const std::function<bool(int fd)>& fill);

// Writes all bytes, retrying short writes and interrupted calls.
bool WriteAll(int fd, const void* data, size_t size);

// The number the next temporary name will carry: process-wide, starting at 0, never reused.
uint64_t PeekTemporaryNumber();

// True for a name WriteFileAtomically gives its temporaries: "<target name>.tmp-<digits>-<digits>".
bool IsAtomicTemporaryName(const std::string& name);
// A temporary untouched for this long belongs to no write in progress (each write keeps its file's time fresh
// until the move), in this process or another: it was left by a crash.
inline constexpr std::chrono::seconds kStaleTemporaryAge{60};
// Removes, directly in folder (not below it), the regular files whose names IsAtomicTemporaryName accepts and
// that were last written more than minAge ago: what a write cut short by a crash left behind. Symbolic links and
// anything that is not a regular file stay; a folder that is itself a link is not entered. Returns the count
// removed. Any thread; never throws.
int RemoveStaleTemporaries(const std::filesystem::path& folder, std::chrono::seconds minAge = kStaleTemporaryAge);
}  // namespace os
