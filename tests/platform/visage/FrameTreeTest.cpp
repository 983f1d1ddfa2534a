// Frame tree semantics: hit order, event routing, hidden frames, press capture, focus, wheel, file drags, damage.
#include "platform/visage/FrameHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using visage::Bounds;
using visage::Frame;
using visage::FrameHost;
using visage::MouseEvent;
using visage::Point;

// Logs every event as "<name>:<event> x,y".
class LoggingFrame : public Frame
{
public:
  LoggingFrame(std::string name, std::vector<std::string>& log) : Frame(std::move(name)), log_(log) {}

  void mouseEnter(const MouseEvent& e) override { add("enter", e); }
  void mouseExit(const MouseEvent& e) override { add("exit", e); }
  void mouseDown(const MouseEvent& e) override
  {
    add("down", e);
    lastClickCount = e.repeatClickCount;
    lastModifiers = e.modifiers;
  }
  void mouseUp(const MouseEvent& e) override { add("up", e); }
  void mouseMove(const MouseEvent& e) override { add("move", e); }
  void mouseDrag(const MouseEvent& e) override { add("drag", e); }
  bool mouseWheel(const MouseEvent& e) override
  {
    add("wheel", e);
    return takesWheel;
  }
  bool keyPress(const visage::KeyEvent& e) override
  {
    log_.push_back(name() + ":key");
    return takesKeys;
  }
  bool receivesTextInput() override { return true; }
  void textInput(const std::string& text) override { log_.push_back(name() + ":text " + text); }
  void focusChanged(bool focused) override { log_.push_back(name() + (focused ? ":focus" : ":blur")); }

  bool receivesDragDropFiles() override { return acceptsFiles; }
  std::string dragDropFileExtensionRegex() override { return "\\.(wav|WAV|flac)$"; }
  bool receivesMultipleDragDropFiles() override { return multipleFiles; }
  void dragFilesEnter(const std::vector<std::string>& paths) override { log_.push_back(name() + ":dragEnter"); }
  void dragFilesMove(const Point& p) override { log_.push_back(name() + ":dragMove " + coords(p)); }
  void dragFilesExit() override { log_.push_back(name() + ":dragExit"); }
  void dropFiles(const std::vector<std::string>& paths) override
  {
    log_.push_back(name() + ":drop " + std::to_string(paths.size()));
  }

  bool takesWheel = false;
  bool takesKeys = false;
  bool acceptsFiles = false;
  bool multipleFiles = false;
  int lastClickCount = 0;
  int lastModifiers = 0;

private:
  static std::string coords(Point p)
  {
    return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
  }
  void add(const char* what, const MouseEvent& e) { log_.push_back(name() + ":" + what + " " + coords(e.position)); }
  std::vector<std::string>& log_;
};

// root 200x200; a at (10,10,100,100); b at (50,50,100,100) added after a; c child of a at (20,20,30,30);
// top at (0,0,60,60) on top but added first.
class FrameTree : public testing::Test
{
protected:
  FrameTree()
  {
    root.setBounds(0, 0, 200, 200);
    root.addChild(&top);
    root.addChild(&a);
    root.addChild(&b);
    a.addChild(&c);
    top.setBounds(0, 0, 60, 60);
    top.setOnTop(true);
    a.setBounds(10, 10, 100, 100);
    b.setBounds(50, 50, 100, 100);
    c.setBounds(20, 20, 30, 30);
  }

  std::string hitName(Point p)
  {
    Frame* f = host.frameAt(p);
    return f ? f->name() : "none";
  }

  std::vector<std::string> log;
  LoggingFrame root{"root", log}, a{"a", log}, b{"b", log}, c{"c", log}, top{"top", log};
  FrameHost host{root};
};

TEST_F(FrameTree, HitTestingFollowsStackingAndVisibility)
{
  struct Case
  {
    Point point;
    const char* expected;
  };
  const Case cases[] = {
    {{5, 5}, "top"},  // the on-top frame wins although added first
    {{55, 55}, "top"},  // on top of b, a and c
    {{65, 65}, "b"},  // b was added after a, so it lies above a
    {{35, 35}, "top"},  // c under top
    {{45, 75}, "a"},  // inside a only
    {{120, 120}, "b"},  // b outside a
    {{160, 20}, "root"},  // nothing but the root
    {{110, 30}, "root"},  // right edge of a is outside (half-open bounds)
    {{200, 10}, "none"},  // outside the root
  };
  for (const Case& k : cases)
    EXPECT_EQ(hitName(k.point), k.expected) << k.point.x << "," << k.point.y;

  top.setVisible(false);
  EXPECT_EQ(hitName({35, 35}), "c");  // a child in a's coordinates: a at 10 + c at 20
  EXPECT_EQ(hitName({55, 55}), "b");
  b.setBounds(50, 50, 0, 100);  // zero width: no input
  EXPECT_EQ(hitName({65, 65}), "a");
  a.setVisible(false);  // a hidden parent hides its child
  EXPECT_EQ(hitName({35, 35}), "root");
  a.setVisible(true);
  a.setIgnoresMouseEvents(true, true);  // a itself transparent, its child still hit
  EXPECT_EQ(hitName({35, 35}), "c");
  EXPECT_EQ(hitName({45, 75}), "root");
  a.setIgnoresMouseEvents(true, false);
  EXPECT_EQ(hitName({35, 35}), "root");
}

TEST_F(FrameTree, PressDragAndReleaseGoToThePressedFrame)
{
  top.setVisible(false);
  host.mouseMove({35, 35}, 0);
  host.mouseDown({35, 35}, visage::kMouseButtonLeft, visage::kModifierShift, 0);
  host.mouseMove({140, 140}, 0);  // over b, but the drag stays with c
  host.mouseUp({140, 140}, visage::kMouseButtonLeft, 0);
  const std::vector<std::string> expected = {"c:enter 5,5",  "c:move 5,5",     "c:down 5,5",   "c:drag 110,110",
                                             "c:up 110,110", "c:exit 110,110", "b:enter 90,90"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(c.lastModifiers, visage::kModifierShift);
}

TEST_F(FrameTree, RepeatedPressesCountClicks)
{
  top.setVisible(false);
  const struct
  {
    double timeMs;
    Point point;
    int expectedCount;
  } presses[] = {{0, {35, 35}, 1}, {200, {36, 36}, 2}, {350, {36, 35}, 3}, {1000, {36, 35}, 1}, {1100, {45, 45}, 1}};
  for (const auto& p : presses)
  {
    host.mouseDown(p.point, visage::kMouseButtonLeft, 0, p.timeMs);
    host.mouseUp(p.point, visage::kMouseButtonLeft, 0);
    EXPECT_EQ(c.lastClickCount, p.expectedCount) << p.timeMs;
  }
}

TEST_F(FrameTree, HidingOrDestroyingThePressedFrameEndsTheCapture)
{
  top.setVisible(false);
  host.mouseDown({35, 35}, visage::kMouseButtonLeft, 0, 0);
  c.setVisible(false);
  log.clear();
  host.mouseMove({45, 75}, 0);
  host.mouseUp({45, 75}, visage::kMouseButtonLeft, 0);
  EXPECT_EQ(log.front(), "a:enter 35,65");

  auto doomed = std::make_unique<LoggingFrame>("doomed", log);
  root.addChild(doomed.get());
  doomed->setBounds(150, 0, 50, 50);
  host.mouseDown({160, 10}, visage::kMouseButtonLeft, 0, 5000);
  doomed->requestKeyboardFocus();
  doomed.reset();
  EXPECT_EQ(host.pressedFrame(), nullptr);
  EXPECT_EQ(host.keyboardFocus(), nullptr);
  EXPECT_EQ(host.hoveredFrame(), nullptr);
  host.mouseMove({170, 10}, 0);  // must not touch the destroyed frame
  host.mouseUp({170, 10}, visage::kMouseButtonLeft, 0);
}

// A frame whose handler removes frames from the tree (a panel closing itself, say).
class SelfRemovingFrame : public Frame
{
public:
  using Frame::Frame;
  void mouseExit(const MouseEvent& e) override { victim.reset(); }
  bool mouseWheel(const MouseEvent& e) override
  {
    victim.reset();
    return false;
  }
  std::unique_ptr<Frame> victim;
};

TEST_F(FrameTree, HandlersThatDestroyFramesDoNotLeaveDanglingTargets)
{
  top.setVisible(false);
  SelfRemovingFrame leaving("leaving");
  root.addChild(&leaving);
  leaving.setBounds(150, 150, 50, 50);
  leaving.victim = std::make_unique<Frame>("victim");
  root.addChild(leaving.victim.get());
  leaving.victim->setBounds(0, 150, 10, 10);
  host.mouseMove({160, 160}, 0);
  // Moving onto the victim makes `leaving` exit, which destroys the frame about to be entered and pressed.
  host.mouseDown({5, 155}, visage::kMouseButtonLeft, 0, 0);
  EXPECT_EQ(host.pressedFrame(), nullptr);
  host.mouseUp({5, 155}, visage::kMouseButtonLeft, 0);

  // A wheel handler that removes its own parent chain ends the bubbling.
  auto parentFrame = std::make_unique<LoggingFrame>("parent", log);
  parentFrame->takesWheel = true;
  root.addChild(parentFrame.get());
  parentFrame->setBounds(150, 0, 50, 50);
  SelfRemovingFrame wheelChild("wheelChild");
  parentFrame->addChild(&wheelChild);
  wheelChild.setBounds(0, 0, 50, 50);
  wheelChild.victim = std::move(parentFrame);
  log.clear();
  host.mouseWheel({160, 10}, 0, 1, 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(FrameTree, WheelBubblesUpUntilHandled)
{
  top.setVisible(false);
  a.takesWheel = true;
  host.mouseWheel({35, 35}, 0, 1, 0);
  const std::vector<std::string> expected = {"c:wheel 5,5", "a:wheel 25,25"};
  EXPECT_EQ(log, expected);
}

TEST_F(FrameTree, KeysGoToTheFocusedFrameAndUpItsParents)
{
  top.setVisible(false);
  a.setAcceptsKeystrokes(true);
  host.mouseDown({35, 35}, visage::kMouseButtonLeft, 0, 0);  // c does not take keys; a does
  host.mouseUp({35, 35}, visage::kMouseButtonLeft, 0);
  EXPECT_EQ(host.keyboardFocus(), &a);
  log.clear();
  visage::KeyEvent key;
  key.code = visage::KeyCode::Escape;
  EXPECT_FALSE(host.keyPress(key));
  root.takesKeys = true;
  EXPECT_TRUE(host.keyPress(key));
  host.textInput("x");
  c.requestKeyboardFocus();
  host.mouseDown({160, 20}, visage::kMouseButtonLeft, 0, 1000);  // a press on a frame without keys clears focus
  const std::vector<std::string> expected = {
    "a:key",          "root:key",          "a:key",  "root:key",        "a:text x", "a:blur", "c:focus",
    "c:exit 130,-10", "root:enter 160,20", "c:blur", "root:down 160,20"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(host.keyboardFocus(), nullptr);
}

TEST_F(FrameTree, FileDragsReachTheFrameThatAcceptsTheirNames)
{
  top.setVisible(false);
  b.acceptsFiles = true;
  const std::vector<std::string> wav = {"/music/loop one.wav"};
  EXPECT_TRUE(host.dragFilesEnter({120, 120}, wav));
  EXPECT_FALSE(host.dragFilesMove({20, 150}));  // over the root only
  EXPECT_TRUE(host.dragFilesMove({140, 140}));
  EXPECT_TRUE(host.dropFiles({140, 140}, wav));
  const std::vector<std::string> expected = {"b:dragEnter", "b:dragMove 70,70", "b:dragExit",
                                             "b:dragEnter", "b:dragMove 90,90", "b:drop 1"};
  EXPECT_EQ(log, expected);

  log.clear();
  EXPECT_FALSE(host.dragFilesEnter({120, 120}, {"/music/notes.txt"}));
  EXPECT_FALSE(host.dragFilesEnter({120, 120}, {"/a.wav", "/b.wav"}));  // several files need the frame's consent
  b.multipleFiles = true;
  EXPECT_TRUE(host.dropFiles({120, 120}, {"/a.wav", "/b.flac"}));
  c.acceptsFiles = true;  // the deepest accepting frame under the pointer wins over its parents
  a.acceptsFiles = true;
  EXPECT_TRUE(host.dropFiles({35, 35}, {"/a.wav"}));
  const std::vector<std::string> expected2 = {"b:drop 2", "c:drop 1"};
  EXPECT_EQ(log, expected2);
}

TEST_F(FrameTree, RedrawRequestsBecomeDamageInWindowCoordinates)
{
  host.takeDamage();
  int requests = 0;
  host.onRedrawRequest = [&] { ++requests; };
  c.redraw();
  b.redraw();
  const std::vector<Bounds> damage = host.takeDamage();
  ASSERT_EQ(damage.size(), 1u);  // near each other: painted as one
  EXPECT_EQ(damage[0], (Bounds{30, 30, 120, 120}));
  EXPECT_EQ(requests, 1);  // one request per frame of the window, however many redraws
  a.setVisible(false);
  host.takeDamage();
  c.redraw();  // hidden frames cost nothing
  EXPECT_FALSE(host.hasDamage());
}

TEST(DamageCoalescing, FarApartRectanglesArePaintedSeparatelyAndRepeatsOnce)
{
  struct Case
  {
    const char* what;
    std::vector<Bounds> requests;
    std::vector<Bounds> painted;
  };
  const Case cases[] = {
    {"a meter and a knob far apart", {{1200, 10, 20, 60}, {40, 600, 90, 90}}, {{1200, 10, 20, 60}, {40, 600, 90, 90}}},
    {"the same frame twice and a part of it",
     {{40, 600, 90, 90}, {40, 600, 90, 90}, {50, 610, 10, 10}},
     {{40, 600, 90, 90}}},
    {"neighbours side by side", {{0, 0, 50, 20}, {50, 0, 50, 20}}, {{0, 0, 100, 20}}},
    {"a chain that grows into an earlier one",
     {{0, 0, 100, 100}, {300, 0, 100, 100}, {100, 0, 200, 100}},
     {{0, 0, 400, 100}}},
    {"nothing", {{5, 5, 0, 10}}, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(visage::coalesceDamage(c.requests), c.painted);
  }

  // Past a handful of scattered rectangles, one union is cheaper than many traversals.
  std::vector<Bounds> scattered;
  for (int i = 0; i < 20; ++i)
    scattered.push_back({static_cast<float>(i % 5) * 200.0f, static_cast<float>(i / 5) * 150.0f, 40, 40});
  EXPECT_EQ(visage::coalesceDamage(scattered), (std::vector<Bounds>{{0, 0, 840, 490}}));
}

TEST_F(FrameTree, TheRepaintedAreaIsCounted)
{
  host.takeDamage();
  const double before = host.damagedArea();
  c.redraw();
  c.redraw();
  host.takeDamage();
  EXPECT_EQ(host.damagedArea() - before, 30.0 * 30.0);
  host.takeDamage();
  EXPECT_EQ(host.damagedArea() - before, 30.0 * 30.0);  // nothing asked, nothing painted
}
}  // namespace
