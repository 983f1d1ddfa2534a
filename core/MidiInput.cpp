// MIDI input on the audio thread: notes, pitch bend, performance controllers, the foot pedal and the echo.
#include "controllers/PluginControllers.h"
#include "controllers/RelativeMoves.h"
#include "core/ParamRegistration.h"
#include "core/SteadyNow.h"
#include "core/TessaloomV2.h"
#include "core/ValueHelpers.h"
#include "params/ParamTable.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kPedalChannel = 15;  // channel 16
constexpr int kOxiChannel = 4;  // channel 5
constexpr int kOxiResetChannel = 5;  // channel 6
}  // namespace

void TessaloomV2::ProcessMidiMsg(const iplug::IMidiMsg& msg)
{
  const int channel = msg.Channel();
  // Once the OXI E16 answered, its channel-1 encoders, pushes and page button arrive through its own port; the
  // copies that reach this input as well are dropped, neither played nor echoed.
  if (channel == 0 && OxiDetected())
  {
    const int kind = msg.StatusMsg();
    if ((kind == iplug::IMidiMsg::kNoteOn || kind == iplug::IMidiMsg::kNoteOff) && msg.mData1 <= 16)
      return;
    if (kind == iplug::IMidiMsg::kControlChange && msg.mData1 >= 1 && msg.mData1 <= 16)
      return;
  }
  switch (msg.StatusMsg())
  {
    case iplug::IMidiMsg::kPitchWheel: ApplyPitchBend(msg); break;
    case iplug::IMidiMsg::kNoteOn:
      // Many devices and files end a note with a note-on of velocity 0.
      if (msg.mData2 == 0)
        NoteOff(msg.mData1 & 0x7f);
      else
        NoteOn(msg.mData1 & 0x7f, float(msg.mData2) / 127.f);
      break;
    case iplug::IMidiMsg::kNoteOff: NoteOff(msg.mData1 & 0x7f); break;
    case iplug::IMidiMsg::kControlChange:
      if (!ApplyController(channel, msg.ControlChangeIdx(), msg.mData2))
        return;
      break;
    default: break;
  }
  SendMidiMsg(msg);
}

void TessaloomV2::ApplyPitchBend(const iplug::IMidiMsg& msg)
{
  const int raw = (int(msg.mData2) - 64) * 128 + int(msg.mData1);
  const float bend = float(double(raw) * 0.0001220703125) * 2.f;
  mPitchBendSemitones.store(bend, std::memory_order_relaxed);
  for (int layer : NoteLayers())
    if (layer >= 0)
      mEngine.GetLayer(layer).Voice(0).SetPitch(float(GetParam(kV1Pitch + layer * kLayer2ParamOffset)->Value()) + bend);
}

std::array<int, 2> TessaloomV2::NoteLayers() const
{
  if (mEngine.VoiceMode() == LayerEngine::kSingle)
    return {mEngine.EditedLayer(), -1};
  return {0, 1};
}

void TessaloomV2::NoteOn(int note, float velocity)
{
  mLastNote = note;
  mModulation.NoteOn(note, velocity);
  const bool instrument = mPlayMode.load(std::memory_order_relaxed) == 1;
  for (int layer : NoteLayers())
  {
    if (layer < 0 || !LayerEnabled(layer))
      continue;
    Layer& target = mEngine.GetLayer(layer);
    GrainVoice& voice0 = target.Voice(0);
    const float root = float(GetParam(kV1RootNote + layer * kLayer2ParamOffset)->Value());
    if (instrument || voice0.Held())
    {
      target.NoteOn(note, velocity, root);
      mLayerHasNotes[size_t(layer)] = target.AnyNoteHeld();
    }
    else
    {
      voice0.voiceLevel = std::clamp(0.3f + 0.7f * velocity, 0.f, 2.f);
      if (voice0.triggerMode != kTriggerFree)
        voice0.QueueTriggers(1);
    }
    SpectralProcessor& spectral = target.Spectral();
    if (spectral.NoteFollow())
      spectral.NoteOn(note, velocity, int(root));
  }
  if (!instrument)
  {
    const double root = GetParam(kV1RootNote)->Value();
    mSubNote.store(float(GetParam(kV1SubNote)->Value() + (double(note) - root)), std::memory_order_relaxed);
    UpdateSubOscillatorFrequency();
  }
}

void TessaloomV2::NoteOff(int note)
{
  const bool instrument = mPlayMode.load(std::memory_order_relaxed) == 1;
  for (int layer : NoteLayers())
  {
    if (layer < 0)
      continue;
    Layer& target = mEngine.GetLayer(layer);
    GrainVoice& voice0 = target.Voice(0);
    if (instrument || voice0.Held())
    {
      target.NoteOff(note);
      mLayerHasNotes[size_t(layer)] = target.AnyNoteHeld();
    }
    else if (note == mLastNote)
    {
      const double db = GetParam(kV1GrainLevel + layer * kLayer2ParamOffset)->Value();
      voice0.voiceLevel = std::clamp(DecibelsToGain(db), 0.f, 2.f);
    }
    if (LayerEnabled(layer) && target.Spectral().NoteFollow())
      target.Spectral().NoteOff(note);
  }
  mModulation.NoteOff(note);
  if (note == mLastNote)
  {
    mLastNote = -1;
    if (!instrument)
    {
      mSubNote.store(float(GetParam(kV1SubNote)->Value()), std::memory_order_relaxed);
      UpdateSubOscillatorFrequency();
    }
  }
}

bool TessaloomV2::ApplyController(int channel, int controller, int data)
{
  const float u = float(data) / 127.f;
  const auto value = [this](int index) { return GetParam(index)->Value(); };
  // While the pedal has its own port, its listener feeds the queue and these would count twice.
  if (channel == kPedalChannel && mPresence.pedal.load(std::memory_order_acquire) == 0)
  {
    if (controller >= 80 && controller <= 82)
    {
      mPedalButtons.OnButton(controller - 80, data >= 64, SteadyNowNs());
      return false;
    }
    if (controller == 11)
    {
      const int density = GetTempoSyncedParam(kV1Density + mEngine.EditedLayer() * kLayer2ParamOffset, *this);
      mParamRing.Push(density, double(u));
      return false;
    }
  }
  // A Twister's encoders and buttons (channels 1..4, below 64) belong to its driver in the controller runtime.
  if (channel <= 3 && controller < 64 && mControllers->runtime() != nullptr &&
      mPresence.twister.load(std::memory_order_acquire) != 0)
    return true;
  const bool oxiChannel = channel == kOxiChannel || channel == kOxiResetChannel;
  if (oxiChannel)
  {
    // An E16 port that just appeared: its first burst on channels 5 and 6 is only echoed.
    const int64_t quietUntil = mPorts.OxiQuietUntil();
    if (quietUntil != 0 && SteadyNowNs() < quietUntil)
      return true;
    if (!OxiDetected() && mControllers->oxiCCMode.load(std::memory_order_relaxed) != 2 && controller < 64)
    {
      if (channel == kOxiChannel)
        mControllers->controllerTable().handleChannel5Controller(controller, data, mParamRing);
      else if (data >= 64)
      {
        // A push on channel 6 resets the parameter that channel 5's controller of that number moves.
        const int param = mControllers->controllerTable().acquire()[size_t(controller)].param;
        if (param >= 0 && param < kNumParams)
        {
          const int target = GetTempoSyncedParam(param, *this);
          mParamRing.Push(target, RingValueFor(target, GetParam(target)->GetDefaultNormalized()));
        }
      }
      return true;
    }
  }
  else if (controller == 1 || controller == 74)
  {
    const float cutoff = 200.f * std::pow(100.f, u);
    for (int layer : NoteLayers())
      if (layer >= 0)
      {
        GrainVoice& voice0 = mEngine.GetLayer(layer).Voice(0);
        voice0.cutoff = std::clamp(cutoff, 20.f, 20000.f);
        voice0.UpdateFilter();
      }
    mPendingCutoffNorm.store(cutoff, std::memory_order_relaxed);
  }
  else if (controller == 11)
  {
    for (int layer : NoteLayers())
      if (layer >= 0)
      {
        GrainVoice& voice0 = mEngine.GetLayer(layer).Voice(0);
        voice0.MovePosition(u - voice0.Position());
      }
    mPendingPositionNorm.store(u, std::memory_order_relaxed);
  }
  if (data > 0 && (!oxiChannel || controller >= 64))
  {
    const auto toggle = [&](int param) { mParamRing.Push(param, GetParam(param)->GetNormalized() > 0.5 ? 0. : 1.); };
    if (controller == 111)
      toggle(kV1Play);
    else if (controller == 112)
      toggle(kV1Freeze);
    else if (controller == 113)
      mParamRing.Push(kInputMode, value(kInputMode) < 0.5 ? GetParam(kInputMode)->ToNormalized(1.) : 0.);
  }
  return true;
}
