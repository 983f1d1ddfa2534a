// The waveform display in a real X11 window under a private Xvfb server: a WAV file made by sox is dropped on
// lane 2 through XDND by a small drag source in the test, and reaches the drop callback; a file the decoders do
// not read is refused at the drag. Skipped when Xvfb or sox is missing.
// GoogleTest comes before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "platform/visage/ApplicationEditor.h"
#include "tests/PrivateXServerSuite.h"
#include "tests/WindowPump.h"
#include "ui/controls/WaveformDisplay.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// The source side of XDND, played by a second connection: it offers one file as text/uri-list, answers the
// target's selection request and records the target's status and finish messages.
class XdndSource
{
public:
  XdndSource(Display* display, ::Window target) : display_(display), target_(target)
  {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    XSetSelectionOwner(display_, atom("XdndSelection"), window_, CurrentTime);
  }
  ~XdndSource() { XDestroyWindow(display_, window_); }

  void enter(const std::string& uriList)
  {
    uriList_ = uriList;
    send("XdndEnter", 5L << 24, static_cast<long>(atom("text/uri-list")), 0, 0);
  }
  void position(int rootX, int rootY)
  {
    send("XdndPosition", 0, (static_cast<long>(rootX) << 16) | rootY, CurrentTime,
         static_cast<long>(atom("XdndActionCopy")));
  }
  void drop() { send("XdndDrop", 0, CurrentTime, 0, 0); }
  void leave() { send("XdndLeave", 0, 0, 0, 0); }

  // Handles what the target sent; call while pumping the window.
  void serve()
  {
    while (XPending(display_) > 0)
    {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == SelectionRequest)
      {
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XChangeProperty(display_, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uriList_.data()), static_cast<int>(uriList_.size()));
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.property = r.property;
        reply.xselection.time = r.time;
        XSendEvent(display_, r.requestor, False, NoEventMask, &reply);
        XFlush(display_);
      }
      else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus"))
      {
        ++statuses;
        accepted = (e.xclient.data.l[1] & 1) != 0;
      }
      else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished"))
      {
        finished = true;
        finishedOk = (e.xclient.data.l[1] & 1) != 0;
      }
    }
  }

  // The first status answers before the target has read the offered list; the second after.
  int statuses = 0;
  bool accepted = false, finished = false, finishedOk = false;

private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  void send(const char* type, long l1, long l2, long l3, long l4)
  {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target_;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(window_);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display_, target_, False, NoEventMask, &e);
    XFlush(display_);
  }

  Display* display_;
  ::Window target_;
  ::Window window_ = 0;
  std::string uriList_;
};

class WaveformWindow : public testing::Test
{
protected:
  void SetUp() override
  {
    server.start("800x600x24");
    REQUIRE_PRIVATE_X_SERVER(server);
    probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    editor.addChild(&display);
    display.setBounds(20, 20, 600, 204);  // lane 2 from y = 124 in the window
    display.setOnFilesDropped(
      [this](int lane, const std::vector<std::string>& paths)
      {
        droppedLane = lane;
        dropped = paths;
      });
    std::string error;
    ASSERT_TRUE(editor.show(640, 240, "waveform drop test", &error)) << error;
    ASSERT_TRUE(pumpUntil(
      [&]
      {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(probe, editor.window()->nativeWindow(), &attributes) &&
               attributes.map_state == IsViewable;
      }));
    ::Window child = 0;
    XTranslateCoordinates(probe, editor.window()->nativeWindow(), DefaultRootWindow(probe), 0, 0, &rootX, &rootY,
                          &child);
  }
  void TearDown() override
  {
    editor.close();
    editor.removeChild(&display);
    if (probe)
      XCloseDisplay(probe);
  }

  template <typename Condition> bool pumpUntil(Condition condition)
  {
    return PumpWindowUntil(*editor.window(), condition);
  }

  PrivateXServer server;
  Display* probe = nullptr;
  visage::ApplicationEditor editor;
  TessaloomUI::WaveformDisplay display;
  int rootX = 0, rootY = 0;
  int droppedLane = -1;
  std::vector<std::string> dropped;
};

TEST_F(WaveformWindow, SoxWavDroppedOnLaneTwoReachesTheCallback)
{
  if (std::system("command -v sox > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "no sox binary to make the WAV file";
  const fs::path wav = fs::temp_directory_path() / "drop take.wav";
  const std::string command = "sox -n -r 48000 -c 2 -b 16 '" + wav.string() + "' synth 0.2 sine 440 vol 0.5";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(fs::exists(wav));

  std::string uri = "file://";
  for (const char c : wav.string())
    uri += c == ' ' ? std::string("%20") : std::string(1, c);
  XdndSource source(probe, editor.window()->nativeWindow());
  source.enter(uri + "\r\n");
  source.position(rootX + 320, rootY + 20 + 160);
  ASSERT_TRUE(pumpUntil(
    [&]
    {
      source.serve();
      return source.statuses >= 2;
    }));
  EXPECT_TRUE(source.accepted);
  EXPECT_TRUE(display.interaction().filesDraggedOver);
  source.drop();
  ASSERT_TRUE(pumpUntil(
    [&]
    {
      source.serve();
      return source.finished;
    }));
  EXPECT_TRUE(source.finishedOk);
  EXPECT_EQ(droppedLane, 1);
  EXPECT_EQ(dropped, std::vector<std::string>{wav.string()});
  EXPECT_FALSE(display.interaction().filesDraggedOver);
}

TEST_F(WaveformWindow, UnreadableExtensionIsRefusedAtTheDrag)
{
  const fs::path other = fs::temp_directory_path() / "notes.ogg";
  std::ofstream(other) << "not audio the decoders read";
  XdndSource source(probe, editor.window()->nativeWindow());
  source.enter("file://" + other.string() + "\r\n");
  source.position(rootX + 320, rootY + 20 + 50);
  ASSERT_TRUE(pumpUntil(
    [&]
    {
      source.serve();
      return source.statuses >= 2;
    }));
  EXPECT_FALSE(source.accepted);
  EXPECT_FALSE(display.interaction().filesDraggedOver);
  source.drop();
  ASSERT_TRUE(pumpUntil(
    [&]
    {
      source.serve();
      return source.finished;
    }));
  EXPECT_FALSE(source.finishedOk);
  EXPECT_EQ(droppedLane, -1) << "the display never hears of the file";
}
}  // namespace
