// The window capture behind "--screenshot".
#include "app/WindowCapture.h"

#include "platform/visage/ApplicationEditor.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Renders the window to an image, turns its pixels into opaque RGBA, encodes them as PNG in
// memory, and brings the bytes to the target through a temporary file and a rename. Each failure
// leaves through Fail, which fills the optional error text and returns false, so a check can
// report and leave in one statement.
bool Fail(std::string* error, std::string why)
{
  if (error)
    *error = std::move(why);
  return false;
}

// write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
// repeated, and a result of 0 counts as failure rather than looping forever.
bool WriteAll(int fd, const unsigned char* data, std::size_t size)
{
  std::size_t done = 0;
  while (done < size)
  {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

bool CaptureWindowToPng(visage::ApplicationEditor* window, const char* path, std::string* error)
{
  if (!window || !path || !*path)
    return Fail(error, "no window or no path");
  if (!window->window() || !window->window()->isOpen())
    return Fail(error, "the window is not open");
  const visage::Image image = window->renderToImage();
  const int w = image.width();
  const int h = image.height();
  if (w <= 0 || h <= 0 || image.pixels().size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
    return Fail(error, "the window has no client area to capture");

  // The pixels are premultiplied: over the window's black background that is the colour shown.
  std::vector<unsigned char> rgba(image.pixels().size() * 4);
  for (std::size_t i = 0; i < image.pixels().size(); ++i)
  {
    // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7, and each cast keeps the low byte:
    // 0x80402010 gives 64, 32, 16.
    const uint32_t p = image.pixels()[i];
    rgba[i * 4 + 0] = static_cast<unsigned char>(p >> 16);
    rgba[i * 4 + 1] = static_cast<unsigned char>(p >> 8);
    rgba[i * 4 + 2] = static_cast<unsigned char>(p);
    rgba[i * 4 + 3] = 255;
  }
  int pngSize = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> png(stbi_write_png_to_mem(rgba.data(), w * 4, w, h, 4, &pngSize),
                                                      std::free);
  if (!png || pngSize <= 0)
    return Fail(error, "PNG encoding failed");

  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  // The same folder keeps the rename within one file system; "shots/a.png" gives
  // "shots/.a.png.XXXXXX", whose X's mkostemp replaces.
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return Fail(error, "cannot write into " + folder.string() + ": " + std::strerror(errno));
  // mkostemp makes the file 0600; a screenshot is an ordinary document.
  const bool written =
    fchmod(fd, 0644) == 0 && WriteAll(fd, png.get(), static_cast<std::size_t>(pngSize)) && fsync(fd) == 0;
  // Saved here because close may overwrite errno.
  const int writeErrno = errno;
  // close comes first so that the descriptor is released even after a failed write; the rename is
  // reached only when everything before it succeeded.
  if (::close(fd) != 0 || !written || std::rename(temp.c_str(), path) != 0)
  {
    const int why = written ? errno : writeErrno;
    ::unlink(temp.c_str());
    return Fail(error, std::string("cannot write ") + path + ": " + std::strerror(why));
  }
  return true;
}
