// Whole-file writes that readers never see half done: a private temporary beside the target, flushed to disk,
// then moved into place in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace os
{
enum class AtomicWriteMode
{
  Replace,      // the target is replaced whether or not it exists
  KeepExisting, // an existing target is left alone and the write reports Exists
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
} // namespace os
