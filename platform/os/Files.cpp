// Whole-file reads over checked descriptors and private append-only files.
#include "platform/os/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace os
{
namespace
{
// Owns one descriptor for the scope.
class Descriptor
{
public:
  // Takes over fd, and a negative number stands for nothing to close, so the result of a failed
  // open can be passed in unchecked.
  explicit Descriptor(int fd) : mFd(fd) {}
  ~Descriptor()
  {
    if (mFd >= 0)
      ::close(mFd);
  }
  // A copy would close the same number twice, the second time perhaps hitting a descriptor opened
  // since.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return mFd; }

private:
  int mFd;
};

// Opens for reading without blocking and confirms a regular file on the descriptor itself.
ReadStatus OpenRegular(const std::string& path, int& fd, uint64_t& size)
{
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before fstat could tell
  // what it is.
  fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return ReadStatus::kCannotOpen;
  struct stat info
  {
  };
  if (::fstat(fd, &info) != 0)
    return ReadStatus::kCannotOpen;
  // The descriptor stays open on this return, so closing it falls to the caller whatever the
  // status.
  if (!S_ISREG(info.st_mode))
    return ReadStatus::kNotRegular;
  size = info.st_size > 0 ? uint64_t(info.st_size) : 0;
  return ReadStatus::kOk;
}

// Repeats a read call until count bytes are in, through interruptions; false on an error or an early end.
template <class ReadCall> bool ReadAll(uint8_t* data, size_t count, ReadCall read)
{
  size_t done = 0;
  while (done < count)
  {
    // The callback also gets done, from which pread works out its file offset. For count 10 with 4
    // bytes read first, the next call asks for 6 bytes at data + 4.
    const ssize_t got = read(data + done, count - done, done);
    if (got < 0 && errno == EINTR)
      continue;
    // Zero means the end of the file came before count bytes, so it counts as a failure too.
    if (got <= 0)
      return false;
    done += size_t(got);
  }
  return true;
}

bool ReadFully(int fd, uint8_t* data, size_t count)
{
  return ReadAll(data, count, [fd](uint8_t* to, size_t n, size_t) { return ::read(fd, to, n); });
}
}  // namespace

const char* Describe(ReadStatus status)
{
  switch (status)
  {
    case ReadStatus::kOk: return "ok";
    case ReadStatus::kCannotOpen: return "cannot open";
    case ReadStatus::kNotRegular: return "not a regular file";
    case ReadStatus::kTooLarge: return "too large";
    case ReadStatus::kEmpty: return "empty";
    case ReadStatus::kShortRead: return "short read";
  }
  return "unknown";
}

ReadStatus ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& out)
{
  out.clear();
  int raw = -1;
  uint64_t size = 0;
  const ReadStatus opened = OpenRegular(path, raw, size);
  // Owns raw before the status is looked at, because a path that is not a regular file comes back
  // with its descriptor open.
  Descriptor fd(raw);
  if (opened != ReadStatus::kOk)
    return opened;
  if (size == 0)
    return ReadStatus::kEmpty;
  // Tested before the resize, so the file's size cannot cause an allocation above maxBytes; a file
  // of exactly maxBytes passes.
  if (size > maxBytes)
    return ReadStatus::kTooLarge;
  out.resize(size_t(size));
  if (!ReadFully(fd.Get(), out.data(), out.size()))
  {
    out.clear();
    return ReadStatus::kShortRead;
  }
  return ReadStatus::kOk;
}

RegularFile::~RegularFile()
{
  if (mFd >= 0)
    ::close(mFd);
}

ReadStatus RegularFile::Open(const std::string& path)
{
  // OpenRegular overwrites mFd, so an earlier file must be closed first or its descriptor would
  // leak.
  if (mFd >= 0)
    ::close(mFd);
  mSize = 0;
  const ReadStatus opened = OpenRegular(path, mFd, mSize);
  if (opened != ReadStatus::kOk)
  {
    if (mFd >= 0)
      ::close(mFd);
    // Keeps mFd negative unless the last Open succeeded; ReadAt and the destructor go by that
    // alone.
    mFd = -1;
    mSize = 0;
  }
  return opened;
}

bool RegularFile::ReadAt(uint64_t offset, uint8_t* data, size_t count) const
{
  if (mFd < 0)
    return false;
  const int fd = mFd;
  // pread leaves the descriptor's own position untouched, so reads may come in any order.
  return ReadAll(data, count,
                 [fd, offset](uint8_t* to, size_t n, size_t done) { return ::pread(fd, to, n, off_t(offset + done)); });
}

bool AppendToPrivateFile(const std::filesystem::path& file, std::string_view text)
{
  std::error_code error;
  const std::filesystem::path folder = file.parent_path();
  // A bare file name has no parent, and then there is no folder to create.
  if (!folder.empty())
  {
    std::filesystem::create_directories(folder, error);
    if (error)
      return false;
  }
  Descriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (fd.Get() < 0)
    return false;
  struct stat info
  {
  };
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  size_t done = 0;
  while (done < text.size())
  {
    // A write may take only part of the text, and the loop goes on from there. A later failure
    // leaves the part already written in the file.
    const ssize_t wrote = ::write(fd.Get(), text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    done += size_t(wrote);
  }
  return true;
}
}  // namespace os
