// MIDI input on the audio thread: notes, pitch bend, performance controllers, the foot pedal and the echo.
#include "core/TessaloomV2.h"

#include <algorithm>
#include <cmath>
#include <optional>

void TessaloomV2::ProcessMidiMsg(const iplug::IMidiMsg& msg)
{
  // The audio thread, between slices: it takes the block's gate, as a block does, so the parameter changes
  // controllers make here reach the engine at once. While another thread stands in for the block, the message
  // waits for the next time the gate is held.
  const AudioSide::Hold block(mAudioSide, AudioSide::Hold::Kind::BetweenSlices);
  if (!block.Held())
  {
    mHeldBackMidi.Keep(msg);
    return;
  }
  PlayHeldBackMidi();
  PlayMidiMsg(msg);
}

void TessaloomV2::PlayHeldBackMidi()
{
  mHeldBackMidi.PlayAll([this](const iplug::IMidiMsg& msg) { PlayMidiMsg(msg); });
}

void TessaloomV2::PlayMidiMsg(const iplug::IMidiMsg& msg)
{
  const int channel = msg.Channel();
  // The copies of the OXI E16's own controls that reach this input as well are neither played nor echoed.
  if (mHost.IsOxiCopy(msg))
    return;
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
      if (!ApplyController(channel, msg.ControlChangeIdx(), msg.mData2, msg.mOffset))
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
  mRouter.State().pitchBendSemitones.store(bend, std::memory_order_relaxed);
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
  const bool instrument = mRouter.State().PlayMode() == 1;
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
    mRouter.State().subNote.store(float(GetParam(kV1SubNote)->Value() + (double(note) - root)),
                                  std::memory_order_relaxed);
    mRouter.UpdateSubOscillatorFrequency();
  }
}

void TessaloomV2::NoteOff(int note)
{
  const bool instrument = mRouter.State().PlayMode() == 1;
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
      voice0.voiceLevel = kRestingVoiceLevel;  // not the grain level: the grains carry it already
    if (LayerEnabled(layer) && target.Spectral().NoteFollow())
      target.Spectral().NoteOff(note);
  }
  mModulation.NoteOff(note);
  if (note == mLastNote)
  {
    mLastNote = -1;
    if (!instrument)
    {
      mRouter.State().subNote.store(float(GetParam(kV1SubNote)->Value()), std::memory_order_relaxed);
      mRouter.UpdateSubOscillatorFrequency();
    }
  }
}

bool TessaloomV2::ApplyController(int channel, int controller, int data, int offset)
{
  ParamChange asked;
  const ControllerHost::ControlChange route =
    mHost.RouteControlChange(channel, controller, data, mEngine.EditedLayer(), asked);
  if (const std::optional<ParamChange> change = mHost.Resolve(asked))
    SetFromController(change->param, change->value, offset);
  switch (route)
  {
    case ControllerHost::ControlChange::Dropped: return false;
    case ControllerHost::ControlChange::Echoed: return true;
    case ControllerHost::ControlChange::Played: break;
  }
  const float u = float(data) / 127.f;
  const bool oxiChannel = ControllerHost::IsOxiChannel(channel);
  if (!oxiChannel && (controller == 1 || controller == 74))
  {
    const double cutoff = double(200.f * std::pow(100.f, u));
    for (int layer : NoteLayers())
      if (layer >= 0)
      {
        const int param = kV1FilterCutoff + layer * kLayer2ParamOffset;
        SetFromController(param, GetParam(param)->ToNormalized(cutoff), offset);
      }
  }
  else if (!oxiChannel && controller == 11)
  {
    for (int layer : NoteLayers())
      if (layer >= 0)
      {
        const int param = kV1Position + layer * kLayer2ParamOffset;
        SetFromController(param, GetParam(param)->ToNormalized(double(u)), offset);
      }
  }
  if (data > 0 && (!oxiChannel || controller >= 64))
  {
    // Each press toggles what the press before it left, however close they come: the parameter is already set.
    const auto toggle = [&](int param)
    { SetFromController(param, GetParam(param)->GetNormalized() > 0.5 ? 0. : 1., offset); };
    if (controller == 111)
      toggle(kV1Play);
    else if (controller == 112)
      toggle(kV1Freeze);
    else if (controller == 113)
      SetFromController(kInputMode, GetParam(kInputMode)->Value() < 0.5 ? GetParam(kInputMode)->ToNormalized(1.) : 0.,
                        offset);
  }
  return true;
}

void TessaloomV2::SetFromController(int paramIdx, double normalizedValue, int offset)
{
  // The editor shows it at its next tick, as every value that moved; the host hears where the moves end.
  MoveParameterValue(paramIdx, normalizedValue, iplug::kHost, offset, true);
}
