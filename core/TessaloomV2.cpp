// Construction, destruction and the small framework overrides of the plug-in class.
#include "core/TessaloomV2.h"

#include "controllers/PluginControllers.h"
#include "controllers/RelativeMoves.h"
#include "core/ParamRegistration.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Folders.h"
#include "platform/visage/Canvas.h"

#include <algorithm>

namespace
{
// Saves cut short by a crash leave their temporaries beside the files they were to replace: in the user preset
// folders with their bank folders (not through links), and in the controller configuration folder.
void RemoveStaleSaveTemporaries(const std::string& userPresetRoot, const std::optional<std::filesystem::path>& config)
{
  namespace fs = std::filesystem;
  std::vector<fs::path> folders;
  if (!userPresetRoot.empty())
  {
    folders.emplace_back(userPresetRoot);
    for (const char* top : {"Factory", "User"})
    {
      const fs::path folder = fs::path(userPresetRoot) / top;
      folders.push_back(folder);
      std::error_code error;
      for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (std::error_code statusError; it->symlink_status(statusError).type() == fs::file_type::directory)
          folders.push_back(it->path());
    }
  }
  if (config)
    folders.push_back(*config);
  for (const fs::path& folder : folders)
    os::RemoveStaleTemporaries(folder);
}

// The plug-in whose engine state the current thread may touch directly right now (audio block, sample-rate
// preparation); null elsewhere.
thread_local const TessaloomV2* tEngineOwner = nullptr;
}  // namespace

TessaloomV2::EngineOwnerScope::EngineOwnerScope(const TessaloomV2& plug) : mPrevious(tEngineOwner)
{
  tEngineOwner = &plug;
}

TessaloomV2::EngineOwnerScope::~EngineOwnerScope() { tEngineOwner = mPrevious; }

bool TessaloomV2::OwnsEngine() const { return tEngineOwner == this; }

TessaloomV2::TessaloomV2(const iplug::InstanceInfo& info)
  : iplug::IPlug(info, MakeConfig(kNumParams, kNumPresets, info.edition))
{
  mFeedbackLastSent.fill(-1);
  RegisterParams(*this, !IsInstrumentEdition());

  MakeBuiltInPresets();

  SampleSlots::RemoveStaleClipboardFiles();

  if (const auto configBase = os::ConfigFolder())
    mControllerConfigFolder = os::ProductFolder(*configBase, "Quillfen");
  RemoveStaleSaveTemporaries(mPresetFiles.Library().UserRoot(), mControllerConfigFolder);
  // The configuration store (only with a folder), the controller adapter and binding engine, the channel-5
  // controller map and the device modes with the stored OXI E16 mode and the Faderfox defaults.
  // The stored OXI E16 mode is in force before any port is found, so its first set-up message is the right one.
  mControllers = std::make_unique<PluginControllers>(mControllerConfigFolder, mParamBridge, mParamRing);
  // Every callback is in place before a controller thread starts.
  ControllerBindingEngine& engine = *mControllers->engine();
  engine.resetCallback = [this](const std::string& id) { OnControllerReset(id); };
  engine.toggleCallback = [this](const std::string& id, bool on) { OnControllerToggle(id, on); };
  engine.actionCallback = [this](const std::string& action) { OnControllerAction(action); };
  OxiE16& oxi = mControllers->oxi();
  oxi.resetParam = [this](int index) { ResetParamToDefault(index); };
  oxi.sendSysEx = [this](const std::vector<uint8_t>& message)
  {
    if (mPorts.Scanner() == nullptr)
      return;
    const std::string port = mControllers->oxi().portId();
    if (port.empty())
      return;
    kelvaro::MIDIPortMessage m;
    m.kind = kelvaro::MIDIPortMessage::kSysEx;
    m.sysex = message;
    mPorts.Send(port, m);
  };
  mPorts.UseControllers(*mControllers);
  if (!info.devicesOff)
  {
    // The plug-in's own port watch for the pedal, the OXI E16, the Faderfox and generic controllers, before the
    // controller worker whose display updates send through it; then the serialosc client, the controller
    // runtime with its session and the 16 ms controller worker.
    mPorts.UseScanner(kelvaro::MakeMIDIPortScanner());
    mControllers->startDevices(kelvaro::MakeUDPSocket(), kelvaro::MakeMIDIPortScanner(), kelvaro::SerialOSCDaemonPort(),
                               &mPorts.ArcObserver());
  }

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
  // The controller worker stops first; the port watch goes next (clearing its listener waits for a callback in
  // flight), so nothing reaches the controller objects while they go.
  mControllers->stopWorker();
  mPorts.UseScanner(nullptr);
  mControllers.reset();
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
}

void TessaloomV2::ReapplyAllParams(bool includeInputMode) { mRouter.ReapplyAll(includeInputMode, CallerAccess()); }

void TessaloomV2::nudgeRelativeImpl(int index, int delta) { NudgeRelativeMove(mParamBridge, mParamRing, index, delta); }

float TessaloomV2::ParamAccessBridge::getNormalized(int index) const
{
  const iplug::IParam* param = mPlug.GetParam(index);
  return param ? static_cast<float>(param->GetNormalized()) : 0.f;
}

void TessaloomV2::ParamAccessBridge::setNormalized(int index, float value)
{
  mPlug.BeginInformHostOfParamChangeFromUI(index);
  mPlug.SendParameterValueFromUI(index, static_cast<double>(value));
  mPlug.EndInformHostOfParamChangeFromUI(index);
  mRefresh.store(1, std::memory_order_release);
}

bool TessaloomV2::ParamAccessBridge::isBipolar(int index) const
{
  const iplug::IParam* param = mPlug.GetParam(index);
  return param && param->GetMin() < 0. && param->GetMax() > 0.;
}

int TessaloomV2::ParamAccessBridge::currentLayer() const
{
  // The parameter itself: every path that changes the edited layer stores it there first.
  return mPlug.GetParam(kVoiceSel)->Value() >= 0.5 ? 1 : 0;
}

void TessaloomV2::ParamAccessBridge::selectLayer(int layer)
{
  mPlug.BeginInformHostOfParamChangeFromUI(kVoiceSel);
  mPlug.SendParameterValueFromUI(kVoiceSel, static_cast<double>(layer));
  mPlug.EndInformHostOfParamChangeFromUI(kVoiceSel);
  mRefresh.store(1, std::memory_order_release);
}

float TessaloomV2::ParamAccessBridge::playheadPosition(int layer) const
{
  // Head 0's position as the audio block last published it: the voice keeps head 0's own position to itself.
  return mPlug.mPublisher.PlayheadPosition(layer == 1 ? 1 : 0);
}

void TessaloomV2::ParamAccessBridge::nudgeRelative(int index, int delta) { mPlug.nudgeRelativeImpl(index, delta); }
