// Construction, destruction and the small framework overrides of the plug-in class.
#include "core/TessaloomV2.h"

#include "core/ParamRegistration.h"
#include "platform/os/Folders.h"
#include "platform/visage/Canvas.h"

#include <algorithm>

namespace
{
// The plug-in whose engine state the current thread may touch directly right now (audio block, sample-rate
// preparation); null elsewhere.
thread_local const TessaloomV2* tEngineOwner = nullptr;
} // namespace

TessaloomV2::EngineOwnerScope::EngineOwnerScope(const TessaloomV2& plug) : mPrevious(tEngineOwner)
{
  tEngineOwner = &plug;
}

TessaloomV2::EngineOwnerScope::~EngineOwnerScope() { tEngineOwner = mPrevious; }

bool TessaloomV2::OwnsEngine() const { return tEngineOwner == this; }

TessaloomV2::TessaloomV2(const iplug::InstanceInfo& info)
  : iplug::IPlug(info, MakeConfig(kNumParams, kNumPresets, info.edition))
{
  // The preset library, the preset save queue and the two load mailboxes are built with the members (next to
  // the engine objects), before the parameters.
  RegisterParams(*this, !IsInstrumentEdition());

  MakeBuiltInPresets();

  if (const auto configBase = os::ConfigFolder())
    mControllerConfigFolder = os::ProductFolder(*configBase, "Quillfen");
  // The configuration store (only with a folder), the controller adapter and binding engine, the channel-5
  // controller map, the serialosc client, the controller runtime with its worker, the pedal port scanner and the
  // device modes are built here, in that order.

  if (IsStandalone())
  {
    GetParam(kVoiceSel)->Set(0.);
    mEngine.SetEditedLayer(0);
  }

  mTransport.SetSampleRate(mSessionSampleRate);
}

TessaloomV2::~TessaloomV2()
{
  // First, so that detached callbacks still holding the token leave the plug-in alone.
  mAliveToken->store(false);
  // Then: shut the audio and project mailboxes, stop the preset save queue, join the loader threads, stop the
  // pitch thread and the controller worker, and release the controller objects in their order.
}

void TessaloomV2::OnParentWindowResize(int width, int height)
{
  iplug::IPlug::OnParentWindowResize(width, height);
  // With an open editor, its root frame takes the application editor's new bounds here.
}

void TessaloomV2::OnRestoreState()
{
  // Deliberately not the framework's default: a restore does not resend every parameter to the editor.
  if (!mInitialVoiceSelected && IsStandalone())
  {
    GetParam(kVoiceSel)->Set(0.);
    mEngine.SetEditedLayer(0);
  }
  mInitialVoiceSelected = true;
}

void TessaloomV2::DrawEditorBackground(visage::Canvas& canvas)
{
  // Sized generously (device rather than logical units); the canvas clip keeps it inside the window.
  const float scale = canvas.dpiScale();
  canvas.setColour(kEditorBackgroundColor);
  canvas.rectangle(0.f, 0.f, GetEditorWidth() * scale, GetEditorHeight() * scale);
}

void TessaloomV2::ProcessMidiMsg(const iplug::IMidiMsg& msg)
{
  // Notes, bend, controllers and the pedal are handled here with the engine; every message is then echoed.
  SendMidiMsg(msg);
}

void TessaloomV2::UpdateDelayTimes()
{
  float msL = static_cast<float>(GetParam(kDelayTimeL)->Value());
  float msR = static_cast<float>(GetParam(kDelayTimeR)->Value());
  if (mDelaySync.load(std::memory_order_relaxed))
  {
    const float tempo = mTempo.load(std::memory_order_relaxed);
    msL = StereoDelay::SyncedTimeMs(msL, tempo);
    msR = StereoDelay::SyncedTimeMs(msR, tempo);
  }
  // The link takes effect here only, so switching Link L/R waits for the next time update.
  mDelay.SetDelayTimesMs(msL, mDelayLinkLR.load(std::memory_order_relaxed) ? msL : msR);
}
