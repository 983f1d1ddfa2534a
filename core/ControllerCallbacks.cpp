// The controller side's ways into the plug-in: the MIDI port listener and its roles, the arc observer, the binding
// engine's callbacks, and the pedal's presses carried out on the UI thread.
#include "controllers/PluginControllers.h"
#include "controllers/RelativeMoves.h"
#include "core/ParamRegistration.h"
#include "params/ParamTable.h"
#include "core/SteadyNow.h"
#include "core/TessaloomV2.h"

namespace
{
using kelvaro::MIDIPortMessage;

constexpr int64_t kOxiQuietNs = 500'000'000;

bool IsNote(const MIDIPortMessage& m)
{
  return m.kind == MIDIPortMessage::kNoteOn || m.kind == MIDIPortMessage::kNoteOff;
}

std::atomic<uint8_t>* PresenceFlag(TessaloomV2::ControllerPresence& presence, MidiPortRole role)
{
  switch (role)
  {
  case MidiPortRole::Pedal: return &presence.pedal;
  case MidiPortRole::OxiE16: return &presence.oxi;
  case MidiPortRole::Twister: return &presence.twister;
  case MidiPortRole::Faderfox: return &presence.faderfox;
  case MidiPortRole::Generic: break;
  }
  return nullptr;
}
} // namespace

void TessaloomV2::PedalMIDIListener::portAdded(const kelvaro::MIDIPortInfo& port)
{
  const MidiPortRole role = ClassifyMidiPort(port.name);
  mRoles[port.id] = role;
  if (plug == nullptr)
    return;
  if (std::atomic<uint8_t>* flag = PresenceFlag(plug->mPresence, role))
    flag->store(1, std::memory_order_release);
  if (role != MidiPortRole::OxiE16)
    return;
  plug->mOxiQuietUntil.store(SteadyNowNs() + kOxiQuietNs, std::memory_order_release);
  OxiE16& oxi = plug->mControllers->oxi();
  if (!oxi.portId().empty())
    return;
  oxi.setPortId(port.id);
  oxi.sendSetup(plug->mControllers->sysExRemote.load(std::memory_order_acquire));
}

void TessaloomV2::PedalMIDIListener::portRemoved(const kelvaro::MIDIPortInfo& port)
{
  const auto found = mRoles.find(port.id);
  if (found == mRoles.end())
    return;
  const MidiPortRole role = found->second;
  mRoles.erase(found);
  if (plug == nullptr)
    return;
  for (const auto& [id, other] : mRoles)
    if (other == role)
      return;
  if (std::atomic<uint8_t>* flag = PresenceFlag(plug->mPresence, role))
    flag->store(0, std::memory_order_release);
  if (role == MidiPortRole::OxiE16)
  {
    OxiE16& oxi = plug->mControllers->oxi();
    oxi.replySeen.store(0, std::memory_order_release);
    oxi.setPortId({});
  }
}

void TessaloomV2::PedalMIDIListener::messageReceived(const kelvaro::MIDIPortInfo& port,
                                                    const MIDIPortMessage& message)
{
  const auto found = mRoles.find(port.id);
  if (found == mRoles.end() || plug == nullptr)
    return;
  ControllerBindingEngine* engine = plug->mControllers->engine();
  const bool cc = message.kind == MIDIPortMessage::kControlChange;
  switch (found->second)
  {
  case MidiPortRole::Generic:
    if (cc && engine != nullptr)
      engine->dispatchMidi(message.channel, message.number, message.value, "generic-midi");
    break;
  case MidiPortRole::Pedal: pedalMessage(message); break;
  case MidiPortRole::OxiE16: oxiMessage(message); break;
  case MidiPortRole::Twister: break; // the runtime's Twister driver has it
  case MidiPortRole::Faderfox:
    if (cc && engine != nullptr)
      engine->dispatchMidi(message.channel, message.number, message.value, "faderfox-uc4");
    break;
  }
}

void TessaloomV2::PedalMIDIListener::pedalMessage(const MIDIPortMessage& message)
{
  if (message.kind != MIDIPortMessage::kControlChange || message.channel != 16)
    return;
  if (message.number >= 80 && message.number <= 82)
    plug->mPedalButtons.OnButton(message.number - 80, message.value >= 64, SteadyNowNs());
  else if (message.number == 11)
  {
    // The expression pedal sweeps the edited layer's Density (its division while synced), as a log position.
    const int density = GetTempoSyncedParam(kV1Density + plug->mParamBridge.currentLayer() * kLayer2ParamOffset, *plug);
    plug->mParamRing.Push(density, static_cast<double>(message.value) / 127.);
  }
}

void TessaloomV2::PedalMIDIListener::oxiMessage(const MIDIPortMessage& message)
{
  OxiE16& oxi = plug->mControllers->oxi();
  if (message.kind == MIDIPortMessage::kSysEx)
  {
    if (IsOxiReply(message.sysex))
      oxi.replySeen.store(1, std::memory_order_release);
    return;
  }
  if (message.channel == 1 && IsNote(message))
  {
    const bool pressed = message.kind == MIDIPortMessage::kNoteOn && message.value > 0;
    if (message.number >= 0 && message.number <= 15)
      oxi.encoderPush(message.number, pressed, SteadyNowNs());
    else if (message.number == 16)
      oxi.pageButton(pressed);
    return;
  }
  if (message.kind != MIDIPortMessage::kControlChange)
    return;
  if (message.channel == 1)
  {
    if (message.number >= 1 && message.number <= 16)
      if (const int delta = oxi.relativeDelta(message.number - 1, message.value); delta != 0)
        oxi.encoderTurn(message.number - 1, delta);
    return;
  }
  if (plug->mControllers->oxiCCMode.load(std::memory_order_acquire) == 2)
    if (ControllerBindingEngine* engine = plug->mControllers->engine())
      engine->dispatchMidi(message.channel, message.number, message.value, "oxi-e16");
}

void TessaloomV2::ArcDetectionObserver::arcConnected(const kelvaro::SerialOSCDevice&)
{
  if (plug != nullptr)
    plug->mPresence.arc.store(1, std::memory_order_release);
}

void TessaloomV2::ArcDetectionObserver::arcRemoved(const kelvaro::SerialOSCDevice&)
{
  if (plug != nullptr)
    plug->mPresence.arc.store(0, std::memory_order_release);
}

void TessaloomV2::UsePedalScanner(std::unique_ptr<kelvaro::MIDIPortScanner> scanner)
{
  if (mPedalScanner)
    mPedalScanner->setListener(nullptr);
  mPedalScanner = std::move(scanner);
  if (!mPedalScanner)
    return;
  mPedalListener.plug = this;
  mPedalScanner->setListener(&mPedalListener);
  mPedalScanner->scan();
}

bool TessaloomV2::OxiDetected() const
{
  return mControllers != nullptr && mControllers->oxi().replySeen.load(std::memory_order_acquire) != 0;
}

void TessaloomV2::ResetParamFromController(const std::string& id)
{
  if (mControllers == nullptr || mControllers->adapter() == nullptr)
    return;
  ResetParamToDefault(TessaloomControllerAdapter::ParamIndexFromId(id));
}

void TessaloomV2::ResetParamToDefault(int index)
{
  if (index < 0 || index >= kNumParams)
    return;
  const int target = GetTempoSyncedParam(index, *this);
  mParamRing.Push(target, RingValueFor(target, GetParam(target)->GetDefaultNormalized()));
}

void TessaloomV2::OnControllerToggle(const std::string& id, bool on)
{
  if (mControllers == nullptr || mControllers->adapter() == nullptr)
    return;
  const int index = TessaloomControllerAdapter::ParamIndexFromId(id);
  if (index >= 0)
    mParamRing.Push(index, on ? 1. : 0.);
}

void TessaloomV2::OnControllerAction(const std::string& action)
{
  if (action == "sync-reset")
    RequestSyncReset();
}

void TessaloomV2::ServePedalEvents()
{
  PedalEvent event;
  while (mPedalButtons.Pop(event))
  {
    switch (event.kind)
    {
    case PedalEvent::kButton1Short:
      SendParameterValueFromUI(kGlobalPlay, GetParam(kGlobalPlay)->Value() > 0.5 ? 0. : 1.);
      break;
    case PedalEvent::kButton1Long:
      SendParameterValueFromUI(kGlobalPlay, 0.);
      for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
        for (int v = 0; v < Layer::kVoices; ++v)
          mEngine.GetLayer(layer).Voice(v).RequestClear();
      mTransportResetRequest.store(true, std::memory_order_release);
      break;
    case PedalEvent::kOtherShort:
      if (event.argument == 0 || event.argument == 1)
        ToggleLiveRecording(event.argument);
      break;
    case PedalEvent::kOtherLong:
      if (event.argument == 0 || event.argument == 1)
      {
        SampleSwapLock::SharedHold hold(mSampleLock);
        const auto layer = size_t(event.argument);
        mAnalysisGeneration[layer].fetch_add(1);
        mPitchRequest[layer].store(false);
        mClearLayerRequest[layer].store(true, std::memory_order_release);
      }
      break;
    default: break;
    }
  }
}
