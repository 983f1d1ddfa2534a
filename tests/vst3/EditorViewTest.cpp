// The VST3 editor view under a private Xvfb server, opened the way a Linux host opens it: attached to a host
// window, driven by the host's run loop, resized, clicked with XTest, removed. Skipped when no Xvfb is installed.
// GoogleTest and the SDK come before the X headers, whose macros (None, Bool, Status) would break them.
#include <gtest/gtest.h>

#include "platform/iplug/vst3/IPlugVST3.h"
#include "platform/iplug/vst3/VST3Ids.h"
#include "tests/vst3/HostObjects.h"
#include "tests/vst3/ProbePlug.h"
#include "tests/vst3/TestRunLoop.h"

#include "pluginterfaces/gui/iplugview.h"

#include "tests/vst3/HostWindowTest.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace std::chrono_literals;
using vst3test::ProbePlug;
using vst3test::RecordingHandler;
using vst3test::TestPlugFrame;
using vst3test::TestRunLoop;

namespace
{
// The host's context for initialize: offers a run loop when given one.
class HostContext final : public FUnknown
{
public:
  explicit HostContext(TestRunLoop* loop) : mLoop(loop) {}
  tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override
  {
    if (mLoop && iplug::SameId(queried, Linux::IRunLoop::iid))
      return mLoop->queryInterface(queried, obj);
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

private:
  TestRunLoop* mLoop;
};

// One probe instance as a host holds it, with a component handler that records the edits.
class Instance : public vst3test::ProbeInstance
{
public:
  explicit Instance(iplug::EEdition edition = iplug::EEdition::Instrument, FUnknown* context = nullptr)
    : ProbeInstance(edition, context)
  {
    controller->setComponentHandler(&handler);
  }
  ~Instance() { Release(); }
  // What a host does when it closes the plug-in: lets the handler go, then the instance.
  void Release()
  {
    if (component)
      controller->setComponentHandler(nullptr);
    ProbeInstance::Release();
  }

  RecordingHandler handler;
};

class VST3EditorView : public vst3test::HostWindowTest<VST3EditorView>
{
public:
  static constexpr const char* kScreen = "800x600x24";
  static constexpr int kParentWidth = 700;
  static constexpr int kParentHeight = 500;

protected:
  std::vector<::Window> ChildrenOfParent()
  {
    ::Window root = 0, of = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, parent, &root, &of, &children, &count);
    std::vector<::Window> list(children, children + count);
    if (children)
      XFree(children);
    return list;
  }

  XWindowAttributes Attributes(::Window window)
  {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return attributes;
  }

  // A click on the probe editor's button, as the user would make it.
  void ClickButton(::Window child)
  {
    int rootX = 0, rootY = 0;
    ::Window unused = 0;
    XTranslateCoordinates(display, child, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &unused);
    const visage::Bounds button = ProbePlug::kButtonBounds;
    XTestFakeMotionEvent(display, -1, rootX + static_cast<int>(button.x + button.width / 2),
                         rootY + static_cast<int>(button.y + button.height / 2), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
  }
};

TEST_F(VST3EditorView, OpensInTheHostWindowRunsOnItsLoopResizesAndReportsAClickedEdit)
{
  Instance instance;
  ProbePlug& probe = instance.Probe();
  TestRunLoop loop;
  TestPlugFrame frame(&loop);
  IPlugView* view = instance.controller->createView(ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view->setFrame(&frame), kResultOk);
  ViewRect size;
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.getWidth(), 300);  // no Xft.dpi on a bare server: scale 1
  EXPECT_EQ(size.getHeight(), 200);
  EXPECT_EQ(view->canResize(), kResultTrue);

  ASSERT_EQ(view->attached(ParentId(), kPlatformTypeX11EmbedWindowID), kResultOk);
  EXPECT_EQ(probe.uiOpens, 1);
  EXPECT_NE(probe.GetApplicationEditor(), nullptr);
  EXPECT_EQ(loop.EventHandlers(), 1u);
  EXPECT_EQ(loop.Timers(), 1u);
  const std::vector<::Window> children = ChildrenOfParent();
  ASSERT_EQ(children.size(), 1u);
  const ::Window child = children[0];
  EXPECT_EQ(Attributes(child).width, 300);
  // Hosts that embed through XEMBED read its info property: version 0, mapped.
  const Atom xembedInfo = XInternAtom(display, "_XEMBED_INFO", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(
    XGetWindowProperty(display, child, xembedInfo, 0, 2, False, xembedInfo, &type, &format, &count, &after, &data),
    Success);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(reinterpret_cast<long*>(data)[1] & 1, 1);
  XFree(data);

  // The idle tick and the painting run on the host's loop.
  ASSERT_TRUE(loop.RunUntil([&] { return Attributes(child).map_state == IsViewable && probe.idleTicks >= 3; }, 3s));

  // The host resizes within the limits; asked beyond them, the constraint answers the nearest size.
  ViewRect wanted(0, 0, 1000, 100);
  EXPECT_EQ(view->checkSizeConstraint(&wanted), kResultTrue);
  EXPECT_EQ(wanted.getWidth(), 600);
  EXPECT_EQ(wanted.getHeight(), 150);
  ViewRect larger(0, 0, 420, 310);
  ASSERT_EQ(view->onSize(&larger), kResultOk);
  XSync(display, False);
  EXPECT_EQ(Attributes(child).width, 420);
  EXPECT_EQ(Attributes(child).height, 310);
  EXPECT_EQ(probe.GetEditorWidth(), 420);
  EXPECT_EQ(probe.GetEditorHeight(), 310);
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.getWidth(), 420);
  ViewRect huge(0, 0, 5000, 5000);
  ASSERT_EQ(view->onSize(&huge), kResultOk);
  EXPECT_EQ(probe.GetEditorWidth(), 600);
  EXPECT_EQ(probe.GetEditorHeight(), 400);

  // A click on the editor's button reaches the host as one edit gesture, on the host's UI thread.
  ASSERT_TRUE(loop.RunUntil([&] { return probe.idleTicks >= 5; }, 2s));
  instance.handler.calls.clear();
  ClickButton(child);
  ASSERT_TRUE(loop.RunUntil([&] { return instance.handler.calls.size() >= 3; }, 3s));
  const auto& calls = instance.handler.calls;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, 'b');
  EXPECT_EQ(calls[1].kind, 'p');
  EXPECT_EQ(calls[1].value, 1.);
  EXPECT_EQ(calls[2].kind, 'e');
  for (const auto& call : calls)
  {
    EXPECT_EQ(call.id, static_cast<ParamID>(ProbePlug::kSwitch));
    EXPECT_EQ(call.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(instance.controller->getParamNormalized(ProbePlug::kSwitch), 1.);

  // Removed: the plug-in closed its editor, the window is gone, the loop holds nothing of ours.
  ASSERT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(probe.uiCloses, 1);
  EXPECT_EQ(probe.GetApplicationEditor(), nullptr);
  EXPECT_EQ(loop.EventHandlers(), 0u);
  EXPECT_EQ(loop.Timers(), 0u);
  EXPECT_EQ(loop.references, 0);
  XSync(display, False);
  EXPECT_TRUE(ChildrenOfParent().empty());
  EXPECT_EQ(view->removed(), kResultFalse);

  // The same view opens again, at the size the host last gave it.
  ASSERT_EQ(view->attached(ParentId(), kPlatformTypeX11EmbedWindowID), kResultOk);
  EXPECT_EQ(probe.uiOpens, 2);
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.getWidth(), 600);
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(view->release(), 0u);
}

TEST_F(VST3EditorView, RefusesAttachmentsItCannotServe)
{
  struct Case
  {
    const char* what;
    bool frame;  // the view has a frame
    bool frameLoop;  // the frame offers a run loop
    bool contextLoop;  // the initialise context offers one
    bool refuseLoop;  // the run loop takes no handlers
    bool badParent;  // the parent id names no window
    const char* type;
    tresult expected;
  };
  const Case cases[] = {
    {"another platform type", true, true, false, false, false, kPlatformTypeHWND, kInvalidArgument},
    {"no frame and no run loop", false, false, false, false, false, kPlatformTypeX11EmbedWindowID, kResultFalse},
    {"a frame without a run loop", true, false, false, false, false, kPlatformTypeX11EmbedWindowID, kResultFalse},
    {"a run loop that takes no handler", true, true, false, true, false, kPlatformTypeX11EmbedWindowID, kResultFalse},
    {"a parent that is no window", true, true, false, false, true, kPlatformTypeX11EmbedWindowID, kResultFalse},
    {"the context's run loop only", true, false, true, false, false, kPlatformTypeX11EmbedWindowID, kResultOk},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    TestRunLoop loop;
    loop.refuse = c.refuseLoop;
    HostContext context(c.contextLoop ? &loop : nullptr);
    {
      Instance instance(iplug::EEdition::Effect, &context);
      TestPlugFrame frame(c.frameLoop ? &loop : nullptr);
      IPlugView* view = instance.controller->createView(ViewType::kEditor);
      ASSERT_NE(view, nullptr);
      if (c.frame)
        view->setFrame(&frame);
      void* parentId = c.badParent ? reinterpret_cast<void*>(uintptr_t{0x7FFFFF0}) : ParentId();
      EXPECT_EQ(view->attached(parentId, c.type), c.expected);
      XSync(display, False);
      const bool opened = c.expected == kResultOk;
      EXPECT_EQ(instance.Probe().uiOpens, opened ? 1 : 0);
      EXPECT_EQ(ChildrenOfParent().size(), opened ? 1u : 0u);
      if (opened)
      {
        EXPECT_EQ(view->removed(), kResultOk);
      }
      EXPECT_EQ(view->release(), 0u);
      EXPECT_EQ(instance.Probe().uiOpens, instance.Probe().uiCloses);
    }
    EXPECT_EQ(loop.references, 0);
    EXPECT_EQ(loop.EventHandlers() + loop.Timers(), 0u);
  }
  Instance instance;
  IPlugView* view = instance.controller->createView(ViewType::kEditor);
  EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kInvalidArgument);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
  view->release();
  EXPECT_EQ(instance.controller->createView("parameters"), nullptr);
  EXPECT_EQ(instance.controller->createView(nullptr), nullptr);
}

TEST_F(VST3EditorView, WhileAViewIsOpenItsTimerAloneWakesThePlugIn)
{
  TestRunLoop loop;
  HostContext context(&loop);
  {
    Instance instance(iplug::EEdition::Instrument, &context);
    ProbePlug& probe = instance.Probe();
    ASSERT_EQ(loop.Timers(), 1u) << "the instance's idle timer";
    TestPlugFrame frame(&loop);
    IPlugView* view = instance.controller->createView(ViewType::kEditor);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(ParentId(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(loop.Timers(), 1u) << "the view's timer replaces the instance's";
    int ticks = probe.idleTicks;
    EXPECT_TRUE(loop.RunUntil([&] { return probe.idleTicks >= ticks + 3; }, 2s));

    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(loop.Timers(), 1u) << "the instance's timer is back";
    ticks = probe.idleTicks;
    EXPECT_TRUE(loop.RunUntil([&] { return probe.idleTicks >= ticks + 3; }, 2s)) << "idle ticks go on while closed";
    EXPECT_EQ(view->release(), 0u);
  }
  EXPECT_EQ(loop.EventHandlers() + loop.Timers(), 0u);
  EXPECT_EQ(loop.references, 0);
}

TEST_F(VST3EditorView, OneEditorAtATimeAndAViewDroppedWhileAttachedClosesIt)
{
  auto instance = std::make_unique<Instance>();
  ProbePlug& probe = instance->Probe();
  TestRunLoop loop;
  TestPlugFrame frame(&loop);
  IPlugView* first = instance->controller->createView(ViewType::kEditor);
  IPlugView* second = instance->controller->createView(ViewType::kEditor);
  first->setFrame(&frame);
  second->setFrame(&frame);
  ASSERT_EQ(first->attached(ParentId(), kPlatformTypeX11EmbedWindowID), kResultOk);
  EXPECT_EQ(first->attached(ParentId(), kPlatformTypeX11EmbedWindowID), kResultFalse);
  EXPECT_EQ(second->attached(ParentId(), kPlatformTypeX11EmbedWindowID), kResultFalse);
  EXPECT_EQ(probe.uiOpens, 1);
  EXPECT_EQ(second->release(), 0u);
  loop.RunUntil([&] { return probe.idleTicks >= 2; }, 2s);

  // The host lets go of the plug-in first, then of the attached view: the view kept the instance alive, and
  // dropping it closes the editor and leaves the loop clean.
  const std::shared_ptr<int> closes = probe.closesSeen;
  instance->Release();
  EXPECT_EQ(*closes, 0);
  loop.RunUntil([&] { return probe.idleTicks >= 4; }, 2s);
  EXPECT_EQ(first->release(), 0u);
  EXPECT_EQ(*closes, 1);
  EXPECT_EQ(loop.EventHandlers() + loop.Timers(), 0u);
  EXPECT_EQ(loop.references, 0);
  XSync(display, False);
  EXPECT_TRUE(ChildrenOfParent().empty());
}

TEST_F(VST3EditorView, HostRemovingTheViewWhileAnsweringAnEditFromItClosesTheEditorAfterwards)
{
  Instance instance;
  ProbePlug& probe = instance.Probe();
  TestRunLoop loop;
  TestPlugFrame frame(&loop);
  IPlugView* view = instance.controller->createView(ViewType::kEditor);
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(ParentId(), kPlatformTypeX11EmbedWindowID), kResultOk);
  const std::vector<::Window> children = ChildrenOfParent();
  ASSERT_EQ(children.size(), 1u);
  ASSERT_TRUE(loop.RunUntil([&] { return Attributes(children[0]).map_state == IsViewable; }, 3s));
  int closesAtRemoval = -1;
  instance.handler.onEndEdit = [&]
  {
    EXPECT_EQ(view->removed(), kResultOk);
    closesAtRemoval = probe.uiCloses;
  };
  ClickButton(children[0]);
  ASSERT_TRUE(loop.RunUntil([&] { return probe.uiCloses == 1; }, 3s));
  EXPECT_EQ(closesAtRemoval, 0);  // the window was still handling the click
  EXPECT_EQ(probe.GetApplicationEditor(), nullptr);
  EXPECT_EQ(loop.EventHandlers() + loop.Timers(), 0u);
  XSync(display, False);
  EXPECT_TRUE(ChildrenOfParent().empty());
  EXPECT_EQ(view->release(), 0u);
}
}  // namespace
