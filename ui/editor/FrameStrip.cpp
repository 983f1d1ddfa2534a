// Reads the frame strips of the resources folder.
#include "ui/editor/FrameStrip.h"

#include "ui/controls/ResourcesFolder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TessaloomUI
{
bool FrameStrip::complete() const
{
  if (frames.empty())
    return false;
  for (const Knob::FilmstripFrame& f : frames)
    if (f.data == nullptr || f.size <= 0)
      return false;
  return true;
}

std::string getResourcesFolder() { return resourcesFolder(); }

namespace
{
// The whole file, or nothing: not a regular file, empty, too large, or a short read all count as unreadable.
// Size and kind come from the opened file itself, so a file swapped after the check cannot grow the read.
bool readFrameFile(const std::string& path, std::vector<unsigned char>& bytes)
{
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat info
  {
  };
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            static_cast<unsigned long long>(info.st_size) <= kMaxFrameFileBytes;
  std::vector<unsigned char> buffer;
  if (ok)
  {
    buffer.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < buffer.size())
    {
      const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      done += static_cast<std::size_t>(got);
    }
    ok = done == buffer.size();
  }
  ::close(fd);
  if (ok)
    bytes = std::move(buffer);
  return ok;
}
}  // namespace

void loadFrameStrip(const std::string& folder, const std::string& name, int count, FrameStrip& strip)
{
  const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  strip.data.assign(n, {});
  strip.frames.assign(n, {});
  if (folder.empty())
    return;
  for (std::size_t i = 0; i < n; ++i)
  {
    char relative[64];
    std::snprintf(relative, sizeof relative, "%s/frame_%03zu.png", name.c_str(), i);
    std::vector<unsigned char> bytes;
    if (!readFrameFile(folder + "/" + relative, bytes))
      continue;
    strip.data[i] = std::move(bytes);
    strip.frames[i] = {strip.data[i].data(), static_cast<int32_t>(strip.data[i].size())};
  }
}
}  // namespace TessaloomUI
