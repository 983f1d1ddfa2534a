// The instance's editor view for Linux hosts: the plug-in's editor window embedded into the host's X11 window
// (platform type "X11EmbedWindowID"), sized within the plug-in's limits and driven by the host's run loop.
//
// Threads: the host's UI thread only. The X connection's events and the window's timers (the idle tick among
// them) run from the host's IRunLoop: an event handler on the connection's file descriptor and a timer; the view
// starts no thread. Sizes crossing the interface are device pixels (the editor's logical size times the
// display scale).
#pragma once

#include "platform/iplug/editor/EditorWindow.h"
#include "platform/iplug/vst3/RunLoopTimer.h"

#include "pluginterfaces/gui/iplugview.h"

#include <atomic>
#include <memory>

namespace iplug
{
class IPlugVST3;

class VST3EditorView final : public Steinberg::IPlugView
{
public:
  // Holds a reference to the instance until the view is destroyed. One reference for the caller.
  explicit VST3EditorView(IPlugVST3& instance);
  VST3EditorView(const VST3EditorView&) = delete;
  VST3EditorView& operator=(const VST3EditorView&) = delete;

  // Period of the run-loop timer that pumps the instance (its idle tick), then runs the window's timers and paints:
  // the idle period, so that the host wakes the plug-in once per idle tick while the editor is open.
  static constexpr int kServiceTimerMs = 20;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override;
  Steinberg::uint32 PLUGIN_API release() override;

  Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
  // kInvalidArgument for another platform type or no parent; kResultFalse when already attached, when the
  // plug-in's editor is open in another view, when neither the frame nor the host context offers a run loop,
  // or when the window cannot be created in the parent.
  Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
  Steinberg::tresult PLUGIN_API removed() override;
  Steinberg::tresult PLUGIN_API onWheel(float distance) override;
  Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
  Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                        Steinberg::int16 modifiers) override;
  Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
  Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
  Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
  Steinberg::tresult PLUGIN_API canResize() override;
  Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

  bool IsAttached() const { return mRunLoop != nullptr; }

private:
  ~VST3EditorView();

  void Detach();
  // Reads the X events that have arrived, pumps the instance when asked (the timer), runs due timers and paints.
  void Service(bool pump);
  float Scale();
  // Device pixels limited to the plug-in's editor limits.
  void Constrain(int& width, int& height);

  std::atomic<Steinberg::uint32> mRefCount{1};
  IPlugVST3& mInstance;
  EditorWindow mWindow;
  Steinberg::IPlugFrame* mFrame = nullptr;  // not counted: the host keeps it alive while it is set
  Steinberg::Linux::IRunLoop* mRunLoop = nullptr;  // counted while attached
  RunLoopFdHandler mFdHandler;
  RunLoopTimer mTimer;
  float mScale = 0.0f;  // display scale, looked up once
  bool mServicing = false;
  bool mCloseAfterService = false;
};
}  // namespace iplug
