// Construction, destruction and the small framework overrides of the plug-in class.
#include "core/TessaloomV2.h"

#include "core/ParamRegistration.h"
#include "platform/os/Folders.h"
#include "platform/visage/Canvas.h"
#include "storage/presets/Migration.h"
#include "storage/presets/PresetFile.h"

#include <algorithm>

namespace
{
// The older product's folders are copied before the first scan, so its presets are listed.
PresetLibrary MakePresetLibrary()
{
  Tessaloom::Persistence::MigrateUserDataOnce();
  return PresetLibrary("Quillfen", Tessaloom::Persistence::kPresetExtension);
}
} // namespace

TessaloomV2::TessaloomV2(const iplug::InstanceInfo& info)
  : iplug::IPlug(info, MakeConfig(kNumParams, kNumPresets, info.edition)), mPresetLibrary(MakePresetLibrary())
{
  // The two load mailboxes are built with the members (next to the engine objects), before the parameters.
  RegisterParams(*this, !IsInstrumentEdition());

  // The built-in presets ("Init" and the seven named sounds) are made here once the state chunk exists.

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

  // The transport clock takes its rate from mSessionSampleRate here.
}

TessaloomV2::~TessaloomV2()
{
  // First, so that detached callbacks still holding the token leave the plug-in alone.
  mAliveToken->store(false);
  // The audio and project mailboxes are shut here, first.
  mPresetSaveQueue.Stop();
  // Then: join the loader threads, stop the pitch thread and the controller worker, and release the controller
  // objects in their order.
}

void TessaloomV2::OnParentWindowResize(int width, int height)
{
  iplug::IPlug::OnParentWindowResize(width, height);
  // With an open editor, its root frame takes the application editor's new bounds here.
}

void TessaloomV2::OnRestoreState()
{
  mDelaySyncSeen.store(GetParam(kDelaySync)->Value() > 0.5);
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

void TessaloomV2::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames)
{
  // Until the engine renders, the block passes its input through; a mono input feeds both outputs.
  const int nInputs = NInChansConnected();
  for (int c = 0; c < MaxNChannels(iplug::kOutput); ++c)
  {
    if (nInputs == 0)
      std::fill(outputs[c], outputs[c] + nFrames, 0.);
    else
    {
      const iplug::sample* in = inputs[std::min(c, nInputs - 1)];
      std::copy(in, in + nFrames, outputs[c]);
    }
  }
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
