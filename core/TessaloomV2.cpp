// Construction, destruction and the small framework overrides of the plug-in class.
//
// Seams still open here: construction builds the preset library, save queue, load mailboxes, built-in presets and
// the controller objects; destruction stops and joins their threads; ProcessBlock passes the input through until
// the engine renders; ProcessMidiMsg only echoes until notes, bend, controllers and the pedal reach the engine.
#include "core/TessaloomV2.h"

#include "core/ParamRegistration.h"
#include "platform/os/Folders.h"
#include "platform/visage/Canvas.h"

#include <algorithm>

TessaloomV2::TessaloomV2(const iplug::InstanceInfo& info)
  : iplug::IPlug(info, MakeConfig(kNumParams, kNumPresets, info.edition))
{
  RegisterParams(*this, !IsInstrumentEdition());

  if (const auto configBase = os::ConfigFolder())
    mControllerConfigFolder = os::ProductFolder(*configBase, "Quillfen");

  if (IsStandalone())
  {
    GetParam(kVoiceSel)->Set(0.);
    mEngine.SetEditedLayer(0);
  }
}

TessaloomV2::~TessaloomV2()
{
  // First, so that detached callbacks still holding the token leave the plug-in alone.
  mAliveToken->store(false);
}

void TessaloomV2::OnParentWindowResize(int width, int height)
{
  iplug::IPlug::OnParentWindowResize(width, height);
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

void TessaloomV2::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames)
{
  // A mono input feeds both outputs.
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
