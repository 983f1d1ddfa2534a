// Reading and atomic writing of preset files.
#include "storage/presets/PresetFile.h"

#include "platform/os/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessaloom::Persistence
{
namespace
{
// Reads and writes files made of four magic bytes, a four-byte little-endian payload length and
// the payload. ReadPresetFile checks the header against the caller's cap and the real file size
// before it allocates, then reads in pieces. WritePresetFileAtomic builds the same header and
// passes both parts to the atomic writer, so the two functions must change together.
constexpr int kHeaderBytes = 8;
// A newer request can stop a read between two pieces.
constexpr size_t kReadPieceBytes = size_t(4) << 20;

// Reads up to size bytes; the result is how many arrived before the end of the file or an error.
size_t ReadUpTo(int fd, uint8_t* out, size_t size)
{
  size_t done = 0;
  while (done < size)
  {
    // A read may deliver less than asked, so the loop goes on from where it stopped; an
    // interrupted call is repeated, and zero means the end of the file.
    const ssize_t got = read(fd, out + done, size - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// Closes the descriptor on every return path. It is built only after a successful open, and
// copying is disabled because a second owner would close the same descriptor twice.
class FileCloser
{
public:
  explicit FileCloser(int fd) : mFd(fd) {}
  ~FileCloser() { close(mFd); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

private:
  int mFd;
};
}  // namespace

// The caller's chunk stays untouched unless the whole read succeeds. The cap applies to the
// payload without its header.
bool ReadPresetFile(const std::string& path, const char magic[4], std::vector<uint8_t>& chunk, int32_t cap,
                    const std::function<bool()>& stop, std::string* why)
{
  const char* name = path.c_str();
  const auto fail = [why](const char* reason)
  {
    if (why)
      *why = reason;
    return false;
  };
  // Non-blocking, so that a FIFO cannot hold the opening thread; anything but a regular file is refused below.
  const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
  {
    // Taken before the print, which may change errno.
    const bool missing = errno == ENOENT;
    std::fprintf(stderr, "[Preset] open failed: %s\n", name);
    return fail(missing ? "no such file" : "cannot open it");
  }
  FileCloser closer(fd);
  struct stat info
  {
  };
  // Asking the open descriptor rather than the path ensures that the file checked is the file
  // read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
  {
    std::fprintf(stderr, "[Preset] open failed: %s\n", name);
    return fail("not a file");
  }

  // The fifth byte stays zero, so the text remains terminated when printed in the mismatch
  // message.
  char got[5] = {};
  if (ReadUpTo(fd, reinterpret_cast<uint8_t*>(got), 4) < 4 || std::memcmp(got, magic, 4) != 0)
  {
    std::fprintf(stderr, "[Preset] magic mismatch: %s (expected %.4s, got %.4s)\n", name, magic, got);
    return fail("not a preset file");
  }
  uint8_t sizeBytes[4] = {};
  if (ReadUpTo(fd, sizeBytes, 4) < 4)
  {
    std::fprintf(stderr, "[Preset] size header read failed: %s\n", name);
    return fail("the file is cut short");
  }
  // Bytes 0x10 0x27 0 0 give 0x2710, which is 10000. Widening to unsigned first keeps the top
  // byte's shift from overflowing an int; lengths from 2^31 up turn negative and are refused next.
  const int32_t size =
    static_cast<int32_t>(static_cast<uint32_t>(sizeBytes[0]) | static_cast<uint32_t>(sizeBytes[1]) << 8 |
                         static_cast<uint32_t>(sizeBytes[2]) << 16 | static_cast<uint32_t>(sizeBytes[3]) << 24);
  if (size <= 0)
  {
    std::fprintf(stderr, "[Preset] invalid size header (%d): %s\n", size, name);
    return fail("the file is damaged");
  }
  if (size > cap)
  {
    std::fprintf(stderr, "[Preset] size %d exceeds cap %d: %s\n", size, cap, name);
    return fail("larger than a preset can be");
  }
  // The header must not make us allocate more than the file can hold.
  if (static_cast<int64_t>(info.st_size) - kHeaderBytes < size)
  {
    std::fprintf(stderr, "[Preset] truncated read (expected %d bytes): %s\n", size, name);
    return fail("the file is cut short");
  }
  std::vector<uint8_t> payload;
  try
  {
    // Reserving everything here confines running out of memory to this one place: the resizes
    // below stay within the capacity.
    payload.reserve(static_cast<size_t>(size));
  }
  catch (const std::bad_alloc&)
  {
    std::fprintf(stderr, "[Preset] out of memory (%d bytes): %s\n", size, name);
    return fail("out of memory");
  }
  while (payload.size() < static_cast<size_t>(size))
  {
    // A stopped read returns false without setting a reason, unlike the failures.
    if (stop && stop())
      return false;
    const size_t done = payload.size();
    // A payload of 10 MiB is read as 4, 4 and 2 MiB, with a chance to stop before each piece.
    const size_t piece = std::min(kReadPieceBytes, static_cast<size_t>(size) - done);
    payload.resize(done + piece);
    // The file may shrink after its size was taken, so a short read is still possible.
    if (ReadUpTo(fd, payload.data() + done, piece) < piece)
    {
      std::fprintf(stderr, "[Preset] truncated read (expected %d bytes): %s\n", size, name);
      return fail("the file is cut short");
    }
  }
  chunk.swap(payload);
  return true;
}

bool WritePresetFileAtomic(const std::string& target, const uint8_t* payload, int64_t size)
{
  // The 64-bit size is checked against the cap before it is narrowed for the header.
  if (target.empty() || payload == nullptr || size <= 0 || size > kPresetPayloadCap)
    return false;
  const uint32_t length = static_cast<uint32_t>(size);
  // The length is written lowest byte first whatever the machine's byte order, matching how the
  // reader puts it together.
  const uint8_t header[kHeaderBytes] = {
    static_cast<uint8_t>(kPresetMagic[0]), static_cast<uint8_t>(kPresetMagic[1]), static_cast<uint8_t>(kPresetMagic[2]),
    static_cast<uint8_t>(kPresetMagic[3]), static_cast<uint8_t>(length),          static_cast<uint8_t>(length >> 8),
    static_cast<uint8_t>(length >> 16),    static_cast<uint8_t>(length >> 24),
  };
  // The payload is written only when the header went through, and any result other than Written is
  // reported as false.
  const auto result = os::WriteFileAtomically(target, os::AtomicWriteMode::Replace,
                                              [&](int fd) {
                                                return os::WriteAll(fd, header, sizeof header) &&
                                                       os::WriteAll(fd, payload, static_cast<size_t>(size));
                                              });
  return result == os::AtomicWriteResult::Written;
}
}  // namespace Tessaloom::Persistence
