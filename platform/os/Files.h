// Reading whole regular files and appending to private log files, safely against odd paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace os
{
enum class ReadStatus
{
  kOk,
  kCannotOpen,  // missing, unreadable, or a link loop
  kNotRegular,  // a folder, FIFO, socket or device: never read, so a reader never blocks on it
  kTooLarge,  // larger than the caller's limit
  kEmpty,
  kShortRead,  // the file shrank or failed while it was read
};

// A few words for a log line ("not a regular file").
const char* Describe(ReadStatus status);

// Any thread. Reads the whole file when it is a regular file of 1 .. maxBytes bytes. The file is opened without
// blocking (a FIFO path cannot stall the caller) and checked on the open descriptor, so a swap of the path between
// check and read cannot slip another kind of file in.
ReadStatus ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& out);

// Any thread. A regular file opened with ReadRegularFile's checks and read at offsets, so that a reader can look at
// its header and refuse it before reading the rest.
class RegularFile
{
public:
  RegularFile() = default;
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  ReadStatus Open(const std::string& path);
  // The size when opened.
  uint64_t Size() const { return mSize; }
  // Fills all `count` bytes from `offset`; false when the file is not open, ends early or fails.
  bool ReadAt(uint64_t offset, uint8_t* data, size_t count) const;

private:
  int mFd = -1;
  uint64_t mSize = 0;
};

// Any thread. Appends the text to the file, creating it (mode 0600) and its folders when missing. A
// symbolic link in the file's place is refused. False when anything fails; nothing else is reported.
bool AppendToPrivateFile(const std::filesystem::path& file, std::string_view text);
}  // namespace os
