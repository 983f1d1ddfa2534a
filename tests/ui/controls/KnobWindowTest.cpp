// A knob in a real X11 window under a private Xvfb server: an XTest drag turns it, and the new value is read
// back. Skipped when no Xvfb binary is installed.
// GoogleTest comes before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "platform/visage/ApplicationEditor.h"
#include "ui/controls/Knob.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// One private Xvfb; -displayfd lets it choose a free display number and tell us which.
class PrivateXServer
{
public:
  ~PrivateXServer() { stop(); }
  bool start()
  {
    const std::string binary = findInPath("Xvfb");
    int fds[2];
    if (binary.empty() || pipe(fds) != 0)
      return false;
    pid_ = fork();
    if (pid_ == 0)
    {
      if (fds[0] != 3)
        close(fds[0]);
      dup2(fds[1], 3);
      if (fds[1] != 3)
        close(fds[1]);
      const int devnull = ::open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      execl(binary.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buffer[32] = {};
    std::size_t got = 0;
    while (got < sizeof(buffer) - 1 && !std::memchr(buffer, '\n', got))
    {
      pollfd readable{fds[0], POLLIN, 0};
      if (poll(&readable, 1, 10000) <= 0)
        break;
      const ssize_t n = read(fds[0], buffer + got, sizeof(buffer) - 1 - got);
      if (n <= 0)
        break;
      got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    if (!std::memchr(buffer, '\n', got))
    {
      stop();
      return false;
    }
    setenv("DISPLAY", (":" + std::string(buffer, std::strcspn(buffer, "\n"))).c_str(), 1);
    return true;
  }
  void stop()
  {
    if (pid_ > 0)
    {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

private:
  static std::string findInPath(const char* name)
  {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();)
    {
      const std::size_t end = std::min(dirs.find(':', start), dirs.size());
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0)
        return candidate;
      start = end + 1;
    }
    return {};
  }
  pid_t pid_ = -1;
};

TEST(KnobWindow, XTestDragTurnsTheKnob)
{
  PrivateXServer server;
  if (!server.start())
    GTEST_SKIP() << "no Xvfb binary: the window test needs a private X server";
  Display* probe = XOpenDisplay(nullptr);
  ASSERT_NE(probe, nullptr);

  visage::ApplicationEditor editor;
  TessaloomUI::Knob knob;
  knob.label = "Size";
  knob.style = 1;
  std::vector<float> reported;
  int dragEnds = 0;
  knob.setOnValueChange([&](float v) { reported.push_back(v); });
  knob.setOnDragEnd([&] { ++dragEnds; });
  editor.addChild(&knob);
  knob.setBounds(40, 30, 60, 90);
  std::string error;
  ASSERT_TRUE(editor.show(200, 160, "knob test", &error)) << error;

  auto pumpUntil = [&](auto condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline)
    {
      editor.window()->processPendingEvents();
      editor.window()->tick();
      if (condition())
        return true;
      usleep(2000);
    }
    return false;
  };
  ASSERT_TRUE(pumpUntil([&] {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(probe, editor.window()->nativeWindow(), &attributes) &&
           attributes.map_state == IsViewable;
  }));

  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(probe, editor.window()->nativeWindow(), DefaultRootWindow(probe), 0, 0, &rx, &ry, &child);
  XTestFakeMotionEvent(probe, -1, rx + 70, ry + 70, CurrentTime);
  XTestFakeButtonEvent(probe, 1, True, CurrentTime);
  XTestFakeMotionEvent(probe, -1, rx + 75, ry + 20, CurrentTime); // 50 pixels up: a quarter of the range
  XTestFakeButtonEvent(probe, 1, False, CurrentTime);
  XFlush(probe);
  ASSERT_TRUE(pumpUntil([&] { return dragEnds == 1; }));
  EXPECT_FLOAT_EQ(knob.value(), 0.25f);
  ASSERT_FALSE(reported.empty());
  EXPECT_FLOAT_EQ(reported.back(), 0.25f);

  editor.close();
  XCloseDisplay(probe);
}
} // namespace
