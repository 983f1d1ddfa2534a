// The X11 editor view: attaching into the host's window, run-loop registration, sizing and closing.
#include "platform/iplug/vst3/VST3EditorView.h"

#include "platform/iplug/vst3/IPlugVST3.h"
#include "platform/iplug/vst3/VST3Guard.h"
#include "platform/iplug/vst3/VST3Ids.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using namespace Steinberg;

namespace iplug
{
namespace
{
// Embeds the plug-in's editor in an X11 window the host supplies and drives it from the host's run
// loop. attached() finds a loop, opens the window and registers the descriptor handler and the
// timer; both wake Service(), which handles events and paints. removed() and the destructor go
// through Detach(), which unregisters before closing and puts the close off while Service() is
// running. Sizes are device pixels towards the host and logical units towards the plug-in.
bool IsX11(FIDString type) { return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0; }

// Rounds to the nearest pixel, halves away from zero: 333 logical at scale 1.5 is 499.5 and gives
// 500.
int ToDevice(int logical, float scale) { return static_cast<int>(std::lround(static_cast<float>(logical) * scale)); }
}  // namespace

// Both callbacks end in Service(): a descriptor wake passes false and a timer wake true, so only
// the timer pumps the UI thread.
VST3EditorView::VST3EditorView(IPlugVST3& instance)
  : mInstance(instance),
    mWindow(instance.Plug(), {}),
    mFdHandler([this] { Service(false); }),
    mTimer([this] { Service(true); })
{
  // Held until the destructor, because mInstance is a plain reference and Detach() still calls
  // through it.
  mInstance.addRef();
}

VST3EditorView::~VST3EditorView()
{
  // A host may drop the view without removing it first: the window and the run-loop registrations go anyway.
  Detach();
  mInstance.release();
}

tresult PLUGIN_API VST3EditorView::queryInterface(const TUID queried, void** obj)
{
  if (obj == nullptr)
    return kInvalidArgument;
  if (SameId(queried, FUnknown::iid) || SameId(queried, IPlugView::iid))
  {
    *obj = static_cast<IPlugView*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 PLUGIN_API VST3EditorView::addRef() { return ++mRefCount; }

uint32 PLUGIN_API VST3EditorView::release()
{
  // The count is copied first, as no member may be read after the delete.
  const uint32 count = --mRefCount;
  if (count == 0)
    delete this;
  return count;
}

tresult PLUGIN_API VST3EditorView::isPlatformTypeSupported(FIDString type)
{
  return IsX11(type) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API VST3EditorView::attached(void* parent, FIDString type)
{
  return Guarded(
    kInternalError,
    [&]() -> tresult
    {
      if (!IsX11(type) || parent == nullptr)
        return kInvalidArgument;
      if (IsAttached())
        return kResultFalse;
      if (mInstance.Plug().GetApplicationEditor() != nullptr)
      {
        std::fprintf(stderr, "[iplug] editor view refused: the editor is already open in another view\n");
        return kResultFalse;
      }
      // Linux hosts offer their run loop on the frame; some only on the context they initialised us with.
      Linux::IRunLoop* runLoop = nullptr;
      if (mFrame == nullptr ||
          mFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&runLoop)) != kResultOk)
        runLoop = nullptr;
      if (runLoop == nullptr && mInstance.HostRunLoop() != nullptr)
      {
        runLoop = mInstance.HostRunLoop();
        // queryInterface hands over a counted reference, so the fallback takes one too; later code
        // then releases once, whichever source the loop came from.
        runLoop->addRef();
      }
      if (runLoop == nullptr)
      {
        std::fprintf(stderr, "[iplug] editor view refused: the host offers no run loop (Linux::IRunLoop)\n");
        return kResultFalse;
      }
      // The window id travels in the pointer's own value; it is not an address to read from.
      const unsigned long parentWindow = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent));
      const IPlug& plug = mInstance.Plug();
      // The run loop must take the window's connection and our timer before the plug-in opens its editor.
      auto registerWithLoop = [&](visage::Window& window)
      {
        if (runLoop->registerEventHandler(&mFdHandler, window.connectionFd()) == kResultOk &&
            runLoop->registerTimer(&mTimer, kServiceTimerMs) == kResultOk)
          return true;
        // Reached when either registration failed. The timer comes last, so only the descriptor
        // handler may need taking back.
        runLoop->unregisterEventHandler(&mFdHandler);
        return false;
      };
      std::string error;
      bool opened = false;
      try
      {
        opened = mWindow.OpenEmbedded(parentWindow, static_cast<float>(plug.GetEditorWidth()),
                                      static_cast<float>(plug.GetEditorHeight()), &error, registerWithLoop);
      }
      catch (...)
      {
        // The plug-in failed while opening its editor: nothing of the view may stay behind on the loop.
        mRunLoop = runLoop;
        // With mRunLoop set, Detach() unregisters and releases the loop just as on a normal
        // removal; the exception then goes on to Guarded.
        Detach();
        throw;
      }
      if (!opened)
      {
        std::fprintf(stderr, "[iplug] editor view refused: %s\n",
                     error.empty() ? "the host's run loop took no handler" : error.c_str());
        // mRunLoop is not set on this path, so Detach() would not give this reference back.
        runLoop->release();
        return kResultFalse;
      }
      mRunLoop = runLoop;
      mInstance.EditorViewAttached(true);
      Service(false);
      return kResultOk;
    });
}

tresult PLUGIN_API VST3EditorView::removed()
{
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   if (!IsAttached())
                     return kResultFalse;
                   Detach();
                   return kResultOk;
                 });
}

// Shared by removed(), the destructor and a failed attach. Clearing mRunLoop makes the run-loop
// part happen once per attach, so the destructor can follow removed().
void VST3EditorView::Detach()
{
  if (mRunLoop)
  {
    // No callback may reach the window once it is gone.
    mRunLoop->unregisterTimer(&mTimer);
    mRunLoop->unregisterEventHandler(&mFdHandler);
    mRunLoop->release();
    mRunLoop = nullptr;
    mInstance.EditorViewAttached(false);
  }
  // A host that removes the view while answering an edit from it is still inside the window's event handling:
  // the window goes once that returns.
  if (mServicing)
    mCloseAfterService = true;
  else
    mWindow.Close();
}

// One wake handles events, then pumps if asked, then ticks the window. A nested call, as when the
// host runs its loop while answering an edit, returns at once because mServicing is set.
void VST3EditorView::Service(bool pump)
{
  visage::Window* window = mWindow.Window();
  if (window == nullptr || mServicing)
    return;
  {
    struct Servicing
    {
      bool& flag;
      explicit Servicing(bool& f) : flag(f) { flag = true; }
      // Reset in a destructor so that an exception from the event handling or the editor cannot
      // leave mServicing set, which would make later wakes return early.
      ~Servicing() { flag = false; }
    } servicing(mServicing);
    window->processPendingEvents();
    // The idle tick feeds the editor before the window paints, so what it changed shows in this wake.
    if (pump && !mCloseAfterService)
      mInstance.PumpUIThread();
    // Checked again, since the events or the pump may have led the host to call removed(); a view
    // due to close is not painted.
    if (!mCloseAfterService)
      window->tick();
  }
  if (mCloseAfterService)
  {
    mCloseAfterService = false;
    mWindow.Close();
  }
}

// An open window reports its own scale. Without one the display's default is looked up and kept in
// mScale, where zero or less means not yet known.
float VST3EditorView::Scale()
{
  if (const visage::Window* window = mWindow.Window())
    return window->dpiScale();
  if (mScale <= 0.0f)
    mScale = visage::defaultDisplayScale();
  return mScale;
}

// Works in device pixels. std::clamp needs a lower bound no greater than the upper, so a smaller
// maximum is raised to the minimum: minimum 400 and maximum 300 at scale 2 give the range 800 to
// 800.
void VST3EditorView::Constrain(int& width, int& height)
{
  const IPlug& plug = mInstance.Plug();
  const float scale = Scale();
  width = std::clamp(width, ToDevice(plug.GetMinEditorWidth(), scale),
                     std::max(ToDevice(plug.GetMinEditorWidth(), scale), ToDevice(plug.GetMaxEditorWidth(), scale)));
  height = std::clamp(height, ToDevice(plug.GetMinEditorHeight(), scale),
                      std::max(ToDevice(plug.GetMinEditorHeight(), scale), ToDevice(plug.GetMaxEditorHeight(), scale)));
}

tresult PLUGIN_API VST3EditorView::onWheel(float)
{
  return kResultFalse;  // the window receives the wheel from X itself
}

tresult PLUGIN_API VST3EditorView::onKeyDown(char16, int16, int16)
{
  return kResultFalse;  // keys reach the focused window from X
}

tresult PLUGIN_API VST3EditorView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult PLUGIN_API VST3EditorView::getSize(ViewRect* size)
{
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   if (size == nullptr)
                     return kInvalidArgument;
                   const float scale = Scale();
                   int width = 0, height = 0;
                   // While open, the window's current size counts; otherwise it is the size
                   // attached() would ask for.
                   if (const visage::Window* window = mWindow.Window())
                   {
                     width = static_cast<int>(std::lround(window->logicalWidth() * scale));
                     height = static_cast<int>(std::lround(window->logicalHeight() * scale));
                   }
                   else
                   {
                     width = ToDevice(mInstance.Plug().GetEditorWidth(), scale);
                     height = ToDevice(mInstance.Plug().GetEditorHeight(), scale);
                   }
                   *size = ViewRect(0, 0, width, height);
                   return kResultOk;
                 });
}

tresult PLUGIN_API VST3EditorView::onSize(ViewRect* newSize)
{
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   if (newSize == nullptr)
                     return kInvalidArgument;
                   int width = newSize->getWidth();
                   int height = newSize->getHeight();
                   if (width <= 0 || height <= 0)
                     return kInvalidArgument;
                   // Clamped in device pixels before the division: at scale 1.5 a width of 1200
                   // within the limits becomes 800 logical.
                   Constrain(width, height);
                   const float scale = Scale();
                   if (visage::ApplicationEditor* editor = mWindow.Editor())
                     editor->setWindowSize(static_cast<float>(width) / scale, static_cast<float>(height) / scale);
                   else  // remembered for the next attach
                     mInstance.Plug().SetEditorSize(static_cast<int>(std::lround(static_cast<float>(width) / scale)),
                                                    static_cast<int>(std::lround(static_cast<float>(height) / scale)));
                   return kResultOk;
                 });
}

tresult PLUGIN_API VST3EditorView::onFocus(TBool) { return kResultOk; }

tresult PLUGIN_API VST3EditorView::setFrame(IPlugFrame* frame)
{
  // attached() asks this frame for the run loop, so it must be set before then to serve for that.
  mFrame = frame;
  return kResultOk;
}

tresult PLUGIN_API VST3EditorView::canResize()
{
  const IPlug& plug = mInstance.Plug();
  // Fixed only when neither axis leaves room; one free axis is enough to report the view as
  // resizable.
  const bool fixed =
    plug.GetMinEditorWidth() >= plug.GetMaxEditorWidth() && plug.GetMinEditorHeight() >= plug.GetMaxEditorHeight();
  return fixed ? kResultFalse : kResultTrue;
}

tresult PLUGIN_API VST3EditorView::checkSizeConstraint(ViewRect* rect)
{
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   if (rect == nullptr)
                     return kInvalidArgument;
                   int width = rect->getWidth();
                   int height = rect->getHeight();
                   Constrain(width, height);
                   // The left and top edges stay put and the far edges move: left 10 and right 110
                   // with a minimum width of 200 give right 210.
                   rect->right = rect->left + width;
                   rect->bottom = rect->top + height;
                   return kResultTrue;
                 });
}
}  // namespace iplug
