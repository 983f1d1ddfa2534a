// Construction, destruction and the small framework overrides of the plug-in class.
#include "core/TessaloomV2.h"

#include "controllers/kelvaro/ControllerConfigStore.h"
#include "core/ParamRegistration.h"
#include "platform/os/AtomicFile.h"
#include "platform/visage/Canvas.h"

#include <algorithm>

namespace
{
// Saves and copies cut short by a crash leave their temporaries beside the files they were to make: presets in the
// user preset root, its Factory and User folders and their bank folders, and controllers.json and the kept copies
// of unreadable ones in the controller configuration folder. Only temporaries of those files go; no link is
// followed.
void RemoveStaleSaveTemporaries(const PresetLibrary& presets, const std::optional<std::filesystem::path>& config)
{
  const std::string& userPresetRoot = presets.UserRoot();
  const auto isPreset = [&presets](const std::string& name) { return presets.IsPresetFileName(name); };
  if (!userPresetRoot.empty())
    os::RemoveStaleTemporaries(userPresetRoot, isPreset, 2);
  if (config)
    os::RemoveStaleTemporaries(*config, kelvaro::IsControllerConfigFileName);
}
}  // namespace

TessaloomV2::TessaloomV2(const iplug::InstanceInfo& info)
  : iplug::IPlug(info, MakeConfig(kNumParams, kNumPresets, info.edition))
{
  RegisterParams(*this, !IsInstrumentEdition());

  MakeBuiltInPresets();

  SampleSlots::RemoveStaleClipboardFiles();

  RemoveStaleSaveTemporaries(mPresetFiles.Library(), mHost.ConfigFolder());
  mHost.Start(!info.devicesOff);

  if (IsStandalone())
  {
    GetParam(kVoiceSel)->Set(0.);
    mEngine.SetEditedLayer(0);
  }

  mBlock.Transport().SetSampleRate(mSamples.SessionRate());
}

TessaloomV2::~TessaloomV2()
{
  // First: dialog results still on their way are dropped from here on, and nothing queued runs.
  mUiInbox->Close();
  // A window the wrapper did not close yet must not keep a child that is about to go.
  mEditor.reset();
  // Shut mailboxes make every loader's last ticket check fail, so joining them waits for no published work.
  mSamples.Shutdown();
  mPresetFiles.Shutdown();
  mLoaders.JoinAll();
  mSamples.Pitch().Stop();
  mHost.Shutdown();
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

void TessaloomV2::OnParamChange(int paramIdx) { mRouter.Route(paramIdx, CallerAccess()); }

void TessaloomV2::OnParamChange(int paramIdx, iplug::EParamSource source, int sampleOffset)
{
  (void)sampleOffset;
  OnParamChange(paramIdx);
  mRouter.NoteEdit(paramIdx, source);
  mHost.NoteParamSet(paramIdx);
}

void TessaloomV2::ProcessParamChange(int paramIdx, int sampleOffset)
{
  const AudioSide::OwnerScope owner(mAudioSide);
  OnParamChange(paramIdx, iplug::kHost, sampleOffset);
}

void TessaloomV2::ReapplyAllParams(bool includeInputMode) { mRouter.ReapplyAll(includeInputMode, CallerAccess()); }

void TessaloomV2::TogglePedalRecording(int layer, ParamWriter& writer) { mLive.ToggleLiveRecording(layer, writer); }

void TessaloomV2::ClearLayerAtNextBlock(int layer)
{
  SampleSwapLock::SharedHold hold(mSamples.Lock());
  mSamples.Pitch().Drop(layer);
  mBlock.RequestClearLayer(layer);
}

void TessaloomV2::DropGrainsAndResync()
{
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
    for (int v = 0; v < Layer::kVoices; ++v)
      mEngine.GetLayer(layer).Voice(v).RequestClear();
  mBlock.RequestTransportResync();
}

void TessaloomV2::RequestSyncReset() { mBlock.RequestSyncReset(); }
