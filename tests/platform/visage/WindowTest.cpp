// The X11 window under a private Xvfb server: XTest clicks and drags reach the frame tree, the tree is painted
// into the window, embedding into a host window, timers, and an XDND file drop from a simulated source.
// GoogleTest comes before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "tests/PrivateXServerSuite.h"
#include "tests/WindowPump.h"

#include "platform/os/ClipboardPaste.h"
#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/XdndReceiver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace
{
// The frame the window tests aim at. It logs the kinds of mouse events in order, keeps press and
// drag positions in its own coordinates, and paints itself solid red so that a screenshot shows
// where it lies.
class RecordingFrame : public visage::Frame
{
public:
  RecordingFrame() : Frame("target") {}
  void draw(visage::Canvas& canvas) override
  {
    canvas.setColour(0xFFFF0000);
    canvas.rectangle(0, 0, width(), height());
  }
  void mouseDown(const visage::MouseEvent& e) override { events.push_back("down"), downAt = e.position; }
  void mouseDrag(const visage::MouseEvent& e) override { events.push_back("drag"), dragAt = e.position; }
  void mouseUp(const visage::MouseEvent& e) override { events.push_back("up"); }
  bool receivesDragDropFiles() override { return true; }
  std::string dragDropFileExtensionRegex() override { return "\\.wav$"; }
  void dropFiles(const std::vector<std::string>& paths) override { dropped = paths; }
  // Returns true for Escape alone; letters are declined here, and the typing test finds them
  // through textInput() instead.
  bool keyPress(const visage::KeyEvent& e) override
  {
    if (e.code == visage::KeyCode::Escape)
      events.push_back("escape");
    return e.code == visage::KeyCode::Escape;
  }
  bool receivesTextInput() override { return true; }
  void textInput(const std::string& text) override { typed += text; }

  std::string typed;
  std::vector<std::string> events;
  std::vector<std::string> dropped;
  visage::Point downAt, dragAt;
};

class X11Window : public PrivateXServerSuite<X11Window>
{
public:
  // Width x height x depth. At depth 24 the low 24 bits of a pixel hold its colour, which is why
  // the tests mask with 0xFFFFFF.
  static constexpr const char* kScreen = "800x600x24";

protected:
  void SetUp() override
  {
    REQUIRE_PRIVATE_X_SERVER(server);
    // This is a second client connection, separate from the editor's. Through it the tests inject
    // input, inspect windows and play the part of other programs.
    probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    editor.addChild(&target);
    target.setBounds(50, 40, 100, 80);
  }
  void TearDown() override
  {
    editor.close();
    if (probe)
      XCloseDisplay(probe);
  }

  // Runs the window's event loop; false when a 10 s safety net had to end it.
  static bool runEventLoopToItsEnd(visage::Window& window)
  {
    bool safetyNetFired = false;
    // runEventLoop() returns in the same way whether the window ended by itself or this timer
    // stopped it; the flag tells the two apart.
    window.startTimer(10000,
                      [&]
                      {
                        safetyNetFired = true;
                        window.quit();
                      });
    window.runEventLoop();
    return !safetyNetFired;
  }

  // Runs the window's side until the condition holds or the time is up.
  template <typename Condition> bool pumpUntil(Condition condition, int milliseconds = 2000)
  {
    return PumpWindowUntil(*editor.window(), condition, std::chrono::milliseconds(milliseconds));
  }

  bool isViewable()
  {
    // Asks the server over the probe connection. Viewable means that the window and its ancestors
    // are mapped, which input under the pointer and XGetImage depend on.
    XWindowAttributes attributes{};
    return XGetWindowAttributes(probe, editor.window()->nativeWindow(), &attributes) &&
           attributes.map_state == IsViewable;
  }

  Display* probe = nullptr;
  visage::ApplicationEditor editor;
  RecordingFrame target;
};

TEST_F(X11Window, ClickAndDragReachTheFrameAndTheTreeIsPainted)
{
  std::string error;
  editor.setMinimumDimensions(200, 150);
  ASSERT_TRUE(editor.show(300, 200, "visage test", &error)) << error;
  EXPECT_FLOAT_EQ(editor.width(), 300.0f);
  EXPECT_FLOAT_EQ(editor.window()->dpiScale(), 1.0f);  // no Xft.dpi resource on a bare server
  ASSERT_TRUE(pumpUntil([&] { return isViewable(); }));

  int rx = 0, ry = 0;
  ::Window child = 0;
  // XTest moves the pointer in screen coordinates, so the window's origin is first translated to
  // the root window. Offset (60, 50) less the frame's origin (50, 40) gives the (10, 10) expected
  // as downAt; (250, 190) gives (200, 150) for the drag.
  XTranslateCoordinates(probe, editor.window()->nativeWindow(), DefaultRootWindow(probe), 0, 0, &rx, &ry, &child);
  XTestFakeMotionEvent(probe, -1, rx + 60, ry + 50, CurrentTime);
  XTestFakeButtonEvent(probe, 1, True, CurrentTime);
  XTestFakeMotionEvent(probe, -1, rx + 250, ry + 190, CurrentTime);  // outside the frame: the drag stays with it
  XTestFakeButtonEvent(probe, 1, False, CurrentTime);
  // Xlib buffers the probe's requests; without the flush they might not be sent while the pump
  // waits for their effect.
  XFlush(probe);
  ASSERT_TRUE(pumpUntil([&] { return !target.events.empty() && target.events.back() == "up"; }));
  EXPECT_EQ(target.events.front(), "down");
  EXPECT_EQ(target.downAt, (visage::Point{10, 10}));
  EXPECT_EQ(target.dragAt, (visage::Point{200, 150}));

  // The frame's red fill is on screen, and the area outside it is the window's black background.
  ASSERT_TRUE(pumpUntil([&] { return !editor.frameHost().hasDamage(); }));
  XImage* shot = XGetImage(probe, editor.window()->nativeWindow(), 0, 0, 300, 200, AllPlanes, ZPixmap);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(XGetPixel(shot, 100, 80) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(XGetPixel(shot, 10, 10) & 0xFFFFFF, 0x000000u);
  XDestroyImage(shot);

  // Resizing clamps to the limits and lays the tree out again.
  float reported = 0;
  editor.onResize = [&](float w, float h) { reported = w; };
  // Both sides are below the 200 x 150 minimum. The width becomes 200, and onResize must have
  // reported it by the time the call returns, without pumping.
  editor.setWindowSize(100, 100);
  EXPECT_FLOAT_EQ(editor.width(), 200.0f);
  EXPECT_FLOAT_EQ(reported, 200.0f);

  // The offscreen render of the same tree matches.
  const visage::Image image = editor.renderToImage();
  EXPECT_EQ(image.straightPixel(100, 80), 0xFFFF0000u);
}

TEST_F(X11Window, XftDpiScalesTheWindowAndItsInput)
{
  const std::string resources = "Xft.dpi:\t192\n";
  // Xlib takes its resource string from this root window property when a connection opens, so it
  // is set and synced before show() is called. 192 over the usual 96 dpi gives scale 2.
  XChangeProperty(probe, DefaultRootWindow(probe), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(probe, False);
  std::string error;
  const bool shown = editor.show(300, 200, "scaled", &error);
  // Removed before the assertion, so that it is gone from the server even when show() failed.
  XDeleteProperty(probe, DefaultRootWindow(probe), XA_RESOURCE_MANAGER);
  XSync(probe, False);
  ASSERT_TRUE(shown) << error;
  EXPECT_FLOAT_EQ(editor.window()->dpiScale(), 2.0f);
  EXPECT_FLOAT_EQ(editor.width(), 300.0f);  // logical size kept; the window has twice the pixels
  ASSERT_TRUE(pumpUntil([&] { return isViewable(); }));
  XWindowAttributes attributes{};
  XGetWindowAttributes(probe, editor.window()->nativeWindow(), &attributes);
  EXPECT_EQ(attributes.width, 600);

  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(probe, editor.window()->nativeWindow(), DefaultRootWindow(probe), 0, 0, &rx, &ry, &child);
  // These offsets are pixels, not logical units: (120, 100) / 2 = (60, 50), less the frame's
  // origin (50, 40), is (10, 10).
  XTestFakeMotionEvent(probe, -1, rx + 120, ry + 100, CurrentTime);
  XTestFakeButtonEvent(probe, 1, True, CurrentTime);
  XTestFakeButtonEvent(probe, 1, False, CurrentTime);
  XFlush(probe);
  ASSERT_TRUE(pumpUntil([&] { return !target.events.empty() && target.events.back() == "up"; }));
  EXPECT_EQ(target.downAt, (visage::Point{10, 10}));
  ASSERT_TRUE(pumpUntil([&] { return !editor.frameHost().hasDamage(); }));
  XImage* shot = XGetImage(probe, editor.window()->nativeWindow(), 0, 0, 600, 400, AllPlanes, ZPixmap);
  ASSERT_NE(shot, nullptr);
  // At scale 2 the frame's corner is pixel (100, 80). The two samples lie just inside and just
  // outside it, so a shifted frame would show.
  EXPECT_EQ(XGetPixel(shot, 101, 81) & 0xFFFFFF, 0xFF0000u);  // the frame starts at logical (50, 40)
  EXPECT_EQ(XGetPixel(shot, 98, 78) & 0xFFFFFF, 0x000000u);
  XDestroyImage(shot);
}

TEST_F(X11Window, TypedKeysReachTheFocusedFrame)
{
  std::string error;
  ASSERT_TRUE(editor.show(300, 200, "keys", &error)) << error;
  ASSERT_TRUE(pumpUntil([&] { return isViewable(); }));
  // Set before the click, because the click is what gives the frame the focus.
  target.setAcceptsKeystrokes(true);
  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(probe, editor.window()->nativeWindow(), DefaultRootWindow(probe), 0, 0, &rx, &ry, &child);
  XTestFakeMotionEvent(probe, -1, rx + 60, ry + 50, CurrentTime);
  XTestFakeButtonEvent(probe, 1, True, CurrentTime);
  XTestFakeButtonEvent(probe, 1, False, CurrentTime);
  XFlush(probe);
  ASSERT_TRUE(pumpUntil([&] { return target.hasKeyboardFocus(); }));
  // Escape goes last as an end marker: the server handles one client's requests in order, so once
  // it arrives, g and r have been through the window too.
  for (KeySym sym : {XK_g, XK_r, XK_Escape})
  {
    const unsigned int code = XKeysymToKeycode(probe, sym);
    XTestFakeKeyEvent(probe, code, True, CurrentTime);
    XTestFakeKeyEvent(probe, code, False, CurrentTime);
  }
  XFlush(probe);
  ASSERT_TRUE(pumpUntil([&] { return target.events.back() == "escape"; }));
  EXPECT_EQ(target.typed, "gr");
}

TEST_F(X11Window, EmbedsIntoAHostWindowAndRunsTimersOnTheHostLoop)
{
  std::string error;
  // A host handing over a window id that is no window gets a refusal, not a dead process.
  EXPECT_FALSE(editor.showEmbedded(0x7FFFFF0, 320, 240, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(editor.window(), nullptr);

  const ::Window parent = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 0, 0, 400, 300, 0, 0, 0);
  XMapWindow(probe, parent);
  // The parent was created over another connection, so the server must know it before the editor
  // names it.
  XSync(probe, False);
  ASSERT_TRUE(editor.showEmbedded(parent, 320, 240, &error)) << error;
  EXPECT_GE(editor.window()->connectionFd(), 0);
  ::Window root = 0, parentOf = 0, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(probe, editor.window()->nativeWindow(), &root, &parentOf, &children, &count);
  if (children)
    XFree(children);
  EXPECT_EQ(parentOf, parent);

  int ticks = 0;
  const int id = editor.window()->startTimer(5, [&] { ++ticks; });
  ASSERT_TRUE(pumpUntil([&] { return ticks >= 3; }));
  editor.window()->stopTimer(id);
  const int stopped = ticks;
  // The condition cannot come true, so this pumps for the full 60 ms, twelve timer periods, in
  // which a timer still running would have ticked.
  pumpUntil([] { return false; }, 60);
  EXPECT_EQ(ticks, stopped);
  // Destroying a window destroys its children too, so the editor closes before its parent goes.
  editor.close();
  XDestroyWindow(probe, parent);
}

TEST_F(X11Window, AWindowDestroyedByAnotherClientEndsTheRunLoop)
{
  // Otherwise the program would run on without a window, holding its single-instance lock.
  std::string error;
  ASSERT_TRUE(editor.show(300, 200, "destroy test", &error)) << error;
  ASSERT_TRUE(pumpUntil([&] { return isViewable(); }));
  visage::Window& window = *editor.window();
  XDestroyWindow(probe, window.nativeWindow());
  XSync(probe, False);
  EXPECT_TRUE(runEventLoopToItsEnd(window)) << "the loop ran on after its window was gone";
  EXPECT_FALSE(window.isOpen());
}

// A stop requested while a large area is painted ends the loop at the next band of rows, not after the whole area.
TEST_F(X11Window, AStopRequestEndsTheLoopBetweenTheBandsOfAPaint)
{
  struct StoppingFrame : visage::Frame
  {
    void draw(visage::Canvas& canvas) override
    {
      ++draws;
      stop = true;
      canvas.setColour(0xFF00FF00);
      canvas.rectangle(0, 0, width(), height());
    }
    int draws = 0;
    bool stop = false;
  } tall;
  editor.addChild(&tall);
  // Three bands high, so a full paint would draw the frame once per band. The first draw sets
  // stop, and the count must remain 1.
  constexpr int kHeight = 3 * visage::Window::kPaintBandRows;
  tall.setBounds(0, 0, 300, kHeight);
  std::string error;
  ASSERT_TRUE(editor.show(300, kHeight, "stop test", &error)) << error;
  visage::Window& window = *editor.window();
  window.quitWhen = [&] { return tall.stop; };
  EXPECT_TRUE(runEventLoopToItsEnd(window));
  EXPECT_EQ(tall.draws, 1) << "bands were drawn after the stop request";
  // The frame is a local while the editor belongs to the fixture, so it is taken out before it is
  // destroyed.
  editor.removeChild(&tall);
}

// A stop requested while a band draws ends the paint before the band's next frame: one band of a window at a high
// scale takes long to draw on a busy machine.
TEST_F(X11Window, AStopRequestEndsTheLoopBetweenTheFramesOfABand)
{
  struct CountingFrame : visage::Frame
  {
    void draw(visage::Canvas& canvas) override
    {
      ++draws;
      // The second frame has no callback, and calling an empty std::function throws.
      if (onDraw)
        onDraw();
      canvas.setColour(0xFF00FF00);
      canvas.rectangle(0, 0, width(), height());
    }
    int draws = 0;
    std::function<void()> onDraw;
  } first, second;
  bool stop = false;
  first.onDraw = [&] { stop = true; };
  // The frame added first is expected to draw first, and its callback raises stop. The other lies
  // beside it on the same rows, so a count of 0 shows that the paint broke off within the band.
  editor.addChild(&first);
  editor.addChild(&second);
  first.setBounds(0, 0, 150, 100);
  second.setBounds(150, 0, 150, 100);
  std::string error;
  ASSERT_TRUE(editor.show(300, 100, "frame stop test", &error)) << error;
  visage::Window& window = *editor.window();
  window.quitWhen = [&] { return stop; };
  EXPECT_TRUE(runEventLoopToItsEnd(window));
  EXPECT_EQ(first.draws, 1);
  EXPECT_EQ(second.draws, 0) << "the band drew on after the stop request";
  editor.removeChild(&second);
  editor.removeChild(&first);
}

TEST_F(X11Window, FilesDroppedThroughXdndReachTheFrameUnderThePointer)
{
  std::string error;
  ASSERT_TRUE(editor.show(300, 200, "drop test", &error)) << error;
  ASSERT_TRUE(pumpUntil([&] { return isViewable(); }));
  const ::Window targetWindow = editor.window()->nativeWindow();

  // The source side of the protocol, played by the probe connection.
  const ::Window source = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 0, 0, 10, 10, 0, 0, 0);
  auto atom = [&](const char* name) { return XInternAtom(probe, name, False); };
  // The owner of this selection gets the SelectionRequest when the target asks for the file list,
  // so ownership is taken before the drag begins.
  XSetSelectionOwner(probe, atom("XdndSelection"), source, CurrentTime);
  // Builds and sends one drag message. The source window goes in the first field, so the target
  // knows whom to answer; Xlib passes format 32 data as longs, whatever their size.
  auto send = [&](const char* type, long l1, long l2, long l3, long l4)
  {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = targetWindow;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(probe, targetWindow, False, NoEventMask, &e);
    XFlush(probe);
  };
  bool accepted = false, finished = false, finishedOk = false;
  // Plays the source's half of the exchange. Both halves run on this thread, so it is called from
  // inside the pump conditions; XPending guards XNextEvent, which would otherwise block.
  auto serveSource = [&]
  {
    while (XPending(probe) > 0)
    {
      XEvent e;
      XNextEvent(probe, &e);
      if (e.type == SelectionRequest)
      {
        const std::string list = "file:///tmp/My%20Loop.wav\r\n";
        // The data goes into the requestor's property before SelectionNotify announces it, because
        // the target reads it on that event.
        XChangeProperty(probe, e.xselectionrequest.requestor, e.xselectionrequest.property, e.xselectionrequest.target,
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>(list.data()),
                        static_cast<int>(list.size()));
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = e.xselectionrequest.requestor;
        reply.xselection.selection = e.xselectionrequest.selection;
        reply.xselection.target = e.xselectionrequest.target;
        reply.xselection.property = e.xselectionrequest.property;
        reply.xselection.time = e.xselectionrequest.time;
        XSendEvent(probe, e.xselectionrequest.requestor, False, NoEventMask, &reply);
        XFlush(probe);
      }
      else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus"))
        accepted = (e.xclient.data.l[1] & 1) != 0;
      else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished"))
      {
        finished = true;
        finishedOk = (e.xclient.data.l[1] & 1) != 0;
      }
    }
  };

  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(probe, targetWindow, DefaultRootWindow(probe), 0, 0, &rx, &ry, &child);
  // The top byte of this field carries protocol version 5, and its clear lowest bit says that the
  // offered types fit in the message; there is one.
  send("XdndEnter", 5L << 24, static_cast<long>(atom("text/uri-list")), 0, 0);
  // The pointer position is packed with x in the high 16 bits and y in the low ones, in root
  // coordinates. Window offset (100, 80) lies inside the target frame.
  send("XdndPosition", 0, ((rx + 100L) << 16) | (ry + 80L), CurrentTime, static_cast<long>(atom("XdndActionCopy")));
  ASSERT_TRUE(pumpUntil(
    [&]
    {
      serveSource();
      return accepted;
    }));
  // Sent after the accepting status has arrived, as a real source would do.
  send("XdndDrop", 0, CurrentTime, 0, 0);
  ASSERT_TRUE(pumpUntil(
    [&]
    {
      serveSource();
      return finished;
    }));
  EXPECT_TRUE(finishedOk);
  EXPECT_EQ(target.dropped, std::vector<std::string>{"/tmp/My Loop.wav"});
  XDestroyWindow(probe, source);
}

TEST(XdndUriList, ParsesLocalFileUrisOnly)
{
  // A drop's list, as the drop target reads it.
  const auto paths = os::PathsOfUriList("# comment\r\n"
                                        "file:///home/me/a%20b.wav\r\n"
                                        "file://localhost/x/%C3%A9.flac\n"
                                        "file://otherhost/remote.wav\r\n"
                                        "http://example.com/c.wav\r\n"
                                        "file:///bad%2.wav\r\n"
                                        "file:///nul%00.wav\r\n"
                                        "file:///last.mp3");
  EXPECT_EQ(paths, (std::vector<std::string>{"/home/me/a b.wav", "/x/\xC3\xA9.flac", "/last.mp3"}));
}

// The wait before a strip of a paint goes out: a descriptor that is not open (the connection's, closed under the
// window) once made the paint ask poll again forever; it gives up at once now, and ends the paint.
TEST(WaitToSend, GivesUpOnADescriptorThatIsNotOpenAndWaitsOnAFullOne)
{
  int asked = 0;
  // Turns true on the 101st call, which bounds a wait that nothing else would end.
  const auto stop = [&asked] { return ++asked > 100; };
  int fds[2];
  // Non-blocking, so the filling loop below ends with a failed write once the pipe is full instead
  // of hanging.
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  EXPECT_EQ(visage::waitToSend(fds[1], 0, stop), visage::SendWait::Ready);
  const std::string block(4096, 'x');
  while (write(fds[1], block.data(), block.size()) > 0)
  {
  }
  EXPECT_EQ(visage::waitToSend(fds[1], 0, stop), visage::SendWait::Stopped);
  // The reader gone: the write that follows reports it.
  asked = 0;
  close(fds[0]);
  EXPECT_EQ(visage::waitToSend(fds[1], 0, stop), visage::SendWait::Ready);
  close(fds[1]);
  asked = 0;
  // The descriptor number is closed now. The count of 0 shows that the failure was noticed without
  // asking stop even once.
  EXPECT_EQ(visage::waitToSend(fds[1], 0, stop), visage::SendWait::Failed);
  EXPECT_EQ(asked, 0);
}

TEST(DisplayScale, ComesFromXftDpiElseIsOne)
{
  // The scale is dpi / 96, so 144 gives 1.5. A null string, a missing entry, text that is no
  // number and an implausibly large value fall back to 1.
  EXPECT_FLOAT_EQ(visage::displayScaleFromResources(nullptr), 1.0f);
  EXPECT_FLOAT_EQ(visage::displayScaleFromResources("Xcursor.size: 24\n"), 1.0f);
  EXPECT_FLOAT_EQ(visage::displayScaleFromResources("Xcursor.size: 24\nXft.dpi:\t192\n"), 2.0f);
  EXPECT_FLOAT_EQ(visage::displayScaleFromResources("Xft.dpi: 144\n"), 1.5f);
  EXPECT_FLOAT_EQ(visage::displayScaleFromResources("Xft.dpi: nonsense\n"), 1.0f);
  EXPECT_FLOAT_EQ(visage::displayScaleFromResources("Xft.dpi: 100000\n"), 1.0f);
}
}  // namespace
