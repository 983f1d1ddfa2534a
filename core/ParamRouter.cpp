// Parameter routing: one parameter value into the engine, the edit bookkeeping, the modulation lanes, and the
// settings a live Input forces.
#include "core/ParamRouter.h"

#include "core/LiveRecorder.h"
#include "core/ParamWriter.h"
#include "core/PresetService.h"
#include "core/SampleSlots.h"
#include "core/ValueHelpers.h"

#include <algorithm>
#include <cmath>

namespace
{
bool On(double v) { return v > 0.5; }

bool IsLiveLengthParam(int paramIdx)
{
  switch (paramIdx)
  {
    case kV1LiveLenMode:
    case kV2LiveLenMode:
    case kV1LiveLenDiv:
    case kV2LiveLenDiv:
    case kV1LiveLen:
    case kV2LiveLen: return true;
    default: return false;
  }
}

// The delay's and reverb's own settings and their mixes; false for any other parameter.
bool RouteEffectParam(StereoDelay& delay, ReverbSection& reverb, OutputChain& chain, int paramIdx, double v)
{
  switch (paramIdx)
  {
    case kDelayFeedback: delay.SetFeedback(v); break;
    case kDelayModMode: delay.SetTimeChangeMode(v); break;
    case kDelayMode: delay.SetMode(v); break;
    case kDelayTone: delay.SetTone(v); break;
    case kDelaySat: delay.SetSaturation(v); break;
    case kDelayInfiniteLoop: delay.SetInfiniteLoop(On(v)); break;
    case kDelayMix: chain.SetDelayMix(v); break;
    case kReverbSize: reverb.SetSize(v); break;
    case kReverbDamping: reverb.SetDamping(v); break;
    case kReverbWidth: reverb.SetWidth(v); break;
    case kReverbMod: reverb.SetModulation(v); break;
    case kReverbTone: reverb.SetTone(v); break;
    case kReverbMix: chain.SetReverbMix(v); break;
    case kReverbFreeze: reverb.SetFreeze(v); break;
    case kReverbMode: reverb.SetMode(v); break;
    case kReverbShimmer: reverb.SetShimmer(v); break;
    default: return false;
  }
  return true;
}

// The voice interaction's settings; false for any other parameter.
bool RouteInteractionParam(VoiceInteraction& interaction, int paramIdx, double v)
{
  switch (paramIdx)
  {
    case kVIFollow: interaction.SetFollow(static_cast<float>(v)); break;
    case kVocodeAmount: interaction.SetVocodeAmount(static_cast<float>(v)); break;
    case kVIDuck: interaction.SetDuck(static_cast<float>(v)); break;
    case kVIDirection: interaction.SetDirection(Truncated(v)); break;
    case kVIEnabled: interaction.SetEnabled(On(v)); break;
    case kVIFollowLag: interaction.SetFollowLagMs(static_cast<float>(v)); break;
    case kVIFollowSpan: interaction.SetFollowSpanMs(static_cast<float>(v)); break;
    case kVIVocodeDetail: interaction.SetVocodeDetail(static_cast<float>(v)); break;
    case kVIVocodeSmooth: interaction.SetVocodeSmooth(static_cast<float>(v)); break;
    case kVIVocodeRelease: interaction.SetVocodeRelease(static_cast<float>(v)); break;
    case kVIVocodeIdentity: interaction.SetVocodeIdentity(static_cast<float>(v)); break;
    case kVIVocodeTone: interaction.SetVocodeTone(static_cast<float>(v)); break;
    case kVIVocodeMode: interaction.SetVocodeMode(Truncated(v)); break;
    default: return false;
  }
  return true;
}

// The output compressor's settings; false for any other parameter.
bool RouteCompressorParam(Compressor& compressor, int paramIdx, double v)
{
  switch (paramIdx)
  {
    case kCompThreshold: compressor.SetThreshold(Clamped(v, 0.f, 1.f)); break;
    case kCompRatio: compressor.SetRatio(Clamped(v, 0.f, 1.f)); break;
    case kCompAttack: compressor.SetAttack(static_cast<float>(v)); break;
    case kCompRelease: compressor.SetRelease(static_cast<float>(v)); break;
    case kCompMakeup: compressor.SetMakeup(Clamped(v, 0.f, 1.f)); break;
    case kCompMix: compressor.SetMix(Clamped(v, 0.f, 1.f)); break;
    case kCompLimiter: compressor.SetLimiter(On(v)); break;
    case kCompEnabled: compressor.SetEnabled(On(v)); break;
    default: return false;
  }
  return true;
}

// Play Mode 1 (instrument) makes every layer polyphonic and lets spectral layers on SAO follow the notes; any other
// mode stops the spectral voices.
void ApplyPlayMode(LayerEngine& engine, int mode)
{
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
    engine.GetLayer(layer).SetPolyMode(mode == 1);
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
  {
    SpectralProcessor& spectral = engine.GetLayer(layer).Spectral();
    spectral.SetNoteFollow(spectral.SaoState() && mode == 1);
    if (mode != 1)
      spectral.RequestStopVoices();
  }
}
}  // namespace

void ParamRouter::Route(int paramIdx, EngineAccess access)
{
  if (paramIdx < 0 || paramIdx >= kNumParams)
    return;
  SampleSwapLock::SharedHold hold(mTargets.samples.Lock());
  const double v = mTargets.plug.GetParam(paramIdx)->Value();
  if (IsVoiceParam(paramIdx))
  {
    if (access == EngineAccess::Owner)
      ApplyVoiceParam(paramIdx, v);
    else
      MarkVoiceParam(paramIdx);
  }
  RouteParam(paramIdx, v);
  if (paramIdx == kInputMode)
    RouteInputMode(Truncated(v), access);
  else if (IsLiveLengthParam(paramIdx) && mTargets.live.OnLiveRecordingParamChange(paramIdx))
    mTargets.samples.CommitForRecording(access == EngineAccess::Owner);
}

void ParamRouter::RouteInputMode(int mode, EngineAccess access)
{
  // A change to a live mode: the next block starts the take and the settings it needs are in place before it,
  // whether or not an idle tick ever runs (an offline render on a worker thread has none).
  if (mTargets.live.NoteInputMode(mode))
  {
    ApplyInputRule(mode, access);
    // The start request follows the value at once: a block that sees Live without it for long sets Input back to
    // File. A loop that starts before the commit here is done takes its length once it is.
    mTargets.live.RequestStart();
    mTargets.samples.CommitForRecording(access == EngineAccess::Owner);
  }
}

void ParamRouter::NoteEdit(int paramIdx, iplug::EParamSource source)
{
  const bool edit = source == iplug::kHost || source == iplug::kUI;
  if (!edit)
    return;

  // Morph LFO rate knob read as a division while that layer's sync is on.
  int layer = -1;
  if (paramIdx == kV1MorphLfoRate)
    layer = 0;
  else if (paramIdx == kV2MorphLfoRate)
    layer = 1;
  else if (paramIdx == kMorphLfoRate)
    layer = Truncated(mTargets.plug.GetParam(kVoiceSel)->Value()) == 1 ? 1 : 0;
  if (layer >= 0)
  {
    const int syncParam = layer == 0 ? kV1MorphLfoSync : kV2MorphLfoSync;
    const int divParam = layer == 0 ? kV1MorphLfoDiv : kV2MorphLfoDiv;
    if (mTargets.plug.GetParam(syncParam)->Value() >= 0.5)
    {
      const int32_t d = NormalizedToSyncDivision(static_cast<float>(mTargets.plug.GetParam(paramIdx)->Value()));
      if (d >= 0)
      {
        // Stored without telling the host, which may be calling us on its audio thread.
        mTargets.plug.GetParam(divParam)->Set(d);
        mTargets.macros[size_t(layer)].SetMorphDivision(d);
      }
    }
  }

  if (!mTargets.presets.Restoring() && paramIdx != kGlobalPlay)
    mTargets.presets.NoteEdit();
}

void ParamRouter::RouteParam(int paramIdx, double v)
{
  if (paramIdx < 2 * kLayer2ParamOffset)
  {
    const int layer = paramIdx / kLayer2ParamOffset;
    RouteLayerParam(layer, paramIdx - layer * kLayer2ParamOffset, paramIdx, v);
    return;
  }
  if (paramIdx >= kLane0Source && paramIdx <= kLane4Enabled)
  {
    ApplyModLane((paramIdx - kLane0Source) / kLaneParamStride);
    return;
  }
  if (paramIdx >= kLane0Sync && paramIdx <= kLane4Reserved)
  {
    ApplyModLane((paramIdx - kLane0Sync) / kLaneExtStride);
    return;
  }
  RouteGlobalParam(paramIdx, v);
}

void ParamRouter::RouteLayerParam(int layer, int i, int paramIdx, double v)
{
  Layer& l = mTargets.engine.GetLayer(layer);
  SpectralProcessor& spectral = l.Spectral();
  switch (i)
  {
    case kV1Density: mState.densityTarget[size_t(layer)].store(v, std::memory_order_relaxed); break;
    case kV1FilterCutoff: mState.cutoffTarget[size_t(layer)].store(v, std::memory_order_relaxed); break;
    case kV1SpecOn: spectral.RequestOn(On(v)); break;
    case kV1SpecFreeze: spectral.RequestFreeze(On(v)); break;
    case kV1FormantShift: spectral.SetFormantShift(Clamped(v, -24.f, 24.f)); break;
    case kV1SpectralTilt: spectral.SetTilt(Clamped(v, -1.f, 1.f)); break;
    case kV1FrzBlend: spectral.SetFreezeBlend(Clamped(v, 0.f, 1.f)); break;
    case kV1SpecChar: spectral.SetCharacter(Clamped(v, 0.f, 1.f)); break;
    case kV1SpecFocus: spectral.SetFocus(Clamped(v, -1.f, 1.f)); break;
    case kV1FPBlend: spectral.SetFormantPitchBlend(Clamped(v, 0.f, 1.f)); break;
    case kV1Partials: spectral.SetPartials(Clamped(v, -1.f, 1.f)); break;
    case kV1Fund: spectral.SetFundamental(Clamped(v, 20.f, 2000.f)); break;
    case kV1PeakLock: spectral.SetPeakLock(Clamped(v, 0.f, 1.f)); break;
    case kV1Scan: spectral.SetScan(Clamped(v, 0.f, 1.f)); break;
    case kV1FundMan: spectral.SetManualFundamental(On(v)); break;
    case kV1Capture:
      if (On(v))
        spectral.RequestCapture();
      break;
    case kV1Clear:
      if (On(v))
        spectral.RequestClear();
      break;
    case kV1SAO:
    {
      const bool sao = On(v);
      spectral.RequestSao(sao);
      const bool follow = sao && mState.PlayMode() == 1;
      spectral.SetNoteFollow(follow);
      if (!sao)
        spectral.RequestStopVoices();
      break;
    }
    case kV1Macro: mTargets.macros[size_t(layer)].SetMacro(static_cast<float>(v)); break;
    case kV1MorphLfoRate: mTargets.macros[size_t(layer)].SetMorphRate(static_cast<float>(v)); break;
    default: break;
  }

  // The sub oscillator rows of layer 1 drive the plug-in's oscillator and every voice's; layer 2's do nothing.
  if (paramIdx >= kV1SubLevel && paramIdx <= kV1SubNote)
  {
    auto forAllSubs = [&](auto&& f)
    {
      f(mTargets.sub);
      for (int ly = 0; ly < LayerEngine::kLayers; ++ly)
        for (int s = 0; s < Layer::kVoices; ++s)
          f(mTargets.engine.GetLayer(ly).Sub(s));
    };
    switch (paramIdx)
    {
      case kV1SubLevel: forAllSubs([&](SubOscillator& o) { o.SetLevel(Clamped(v, 0.f, 1.f)); }); break;
      case kV1SubWave: forAllSubs([&](SubOscillator& o) { o.SetWave(std::clamp(Truncated(v), 0, 3)); }); break;
      case kV1SubOct: forAllSubs([&](SubOscillator& o) { o.SetOctave(std::clamp(Truncated(v) - 2, -2, 0)); }); break;
      case kV1SubNote:
        mState.subNote.store(static_cast<float>(v), std::memory_order_relaxed);
        UpdateSubOscillatorFrequency();
        break;
      default: break;
    }
  }
}

void ParamRouter::RouteGlobalParam(int paramIdx, double v)
{
  if (RouteEffectParam(mTargets.delay, mTargets.reverb, mTargets.output, paramIdx, v) ||
      RouteInteractionParam(mTargets.interaction, paramIdx, v) ||
      RouteCompressorParam(mTargets.compressor, paramIdx, v))
    return;
  switch (paramIdx)
  {
    case kDelayTimeL:
    case kDelayTimeR: UpdateDelayTimes(); break;
    case kDelayLinkLR: mState.delayLinkLR.store(On(v), std::memory_order_relaxed); break;
    case kDelaySync:
      mState.delaySync.store(On(v), std::memory_order_relaxed);
      UpdateDelayTimes();
      break;
    case kVoiceMode: mTargets.engine.SetVoiceMode(Truncated(v)); break;
    case kVoiceSel: mTargets.engine.SetEditedLayer(Truncated(v)); break;
    case kOutputGain: mTargets.output.SetOutputGainDb(v); break;
    case kDryWet: mTargets.output.SetDryWet(v); break;
    case kV1Mute:
    case kV2Mute: mTargets.engine.SetMuted(paramIdx - kV1Mute, On(v)); break;
    case kV1Solo:
    case kV2Solo: mTargets.engine.SetSoloed(paramIdx - kV1Solo, On(v)); break;
    case kMasterFilterModel: mTargets.masterFilter.RequestModel(Truncated(v)); break;
    case kMasterFilterCutoff: mTargets.masterFilter.SetCutoff(static_cast<float>(v)); break;
    case kMasterFilterResonance: mTargets.masterFilter.SetResonance(static_cast<float>(v)); break;
    case kMasterFilterDrive: mTargets.masterFilter.SetDrive(static_cast<float>(v)); break;
    case kMacroKnob:
    case kMorphLfoRate:
    {
      LayerMacro& macro = mTargets.macros[Truncated(mTargets.plug.GetParam(kVoiceSel)->Value()) == 1 ? 1 : 0];
      if (paramIdx == kMacroKnob)
        macro.SetMacro(static_cast<float>(v));
      else
        macro.SetMorphRate(static_cast<float>(v));
      break;
    }
    case kV2Buffer:
      mTargets.engine.SetLayer2OwnBuffer(Truncated(v) == 1);
      // With Shared, the idle tick's record of layer 2's drawn waveform is cleared here so the lane is drawn again.
      break;
    case kGlobalPlay: mState.playing.store(On(v), std::memory_order_relaxed); break;
    case kPlayMode:
      mState.playMode.store(Truncated(v), std::memory_order_relaxed);
      ApplyPlayMode(mTargets.engine, Truncated(v));
      break;
    case kHostSync: mState.hostSync.store(On(v), std::memory_order_relaxed); break;
    case kV1Enable:
    case kV2Enable:
    {
      const int layer = paramIdx - kV1Enable;
      const bool enabled = On(v);
      mState.layerEnabled[size_t(layer)].store(enabled, std::memory_order_relaxed);
      if (!enabled)
      {
        mTargets.engine.GetLayer(layer).ReleaseVoices();
        mTargets.engine.GetLayer(layer).Spectral().RequestStopVoices();
      }
      break;
    }
    case kV1MorphShape:
    case kV2MorphShape: mTargets.macros[size_t(paramIdx - kV1MorphShape)].SetMorphShape(Truncated(v)); break;
    case kV1MorphLfoSync: mTargets.macros[0].SetMorphSync(v >= 0.5); break;
    case kV2MorphLfoSync: mTargets.macros[1].SetMorphSync(v >= 0.5); break;
    case kV1MorphLfoDiv: mTargets.macros[0].SetMorphDivision(Truncated(v)); break;
    case kV2MorphLfoDiv: mTargets.macros[1].SetMorphDivision(Truncated(v)); break;
    case kV1LayerTrim:
    case kV2LayerTrim: mTargets.engine.GetLayer(paramIdx - kV1LayerTrim).SetTrim(static_cast<float>(v)); break;
    case kLayerBalance: mTargets.engine.SetBalance(Clamped(v, -1.f, 1.f)); break;
    case kV1PlaybackEngine:
    case kV2PlaybackEngine: mTargets.engine.GetLayer(paramIdx - kV1PlaybackEngine).SetEngine(Truncated(v)); break;
    default: break;
  }
}

void ParamRouter::ReapplyAll(bool includeInputMode, EngineAccess access)
{
  for (auto& mod : mState.lastPositionMod)
    mod.store(0.f, std::memory_order_relaxed);
  for (size_t layer = 0; layer < 2; ++layer)
  {
    const int offset = int(layer) * kLayer2ParamOffset;
    mState.densityTarget[layer].store(mTargets.plug.GetParam(kV1Density + offset)->Value(), std::memory_order_relaxed);
    mState.cutoffTarget[layer].store(mTargets.plug.GetParam(kV1FilterCutoff + offset)->Value(),
                                     std::memory_order_relaxed);
  }
  // The smoothers' current values belong to the audio thread: set here only while this thread owns the engine,
  // otherwise at the start of the next block.
  if (access == EngineAccess::Owner)
    for (size_t layer = 0; layer < 2; ++layer)
    {
      mState.densitySmoother[layer].current = mState.densitySmoother[layer].target = mState.densityTarget[layer].load();
      mState.cutoffSmoother[layer].current = mState.cutoffSmoother[layer].target = mState.cutoffTarget[layer].load();
    }
  else
    mState.snapSmoothersRequest.store(true, std::memory_order_release);

  mTargets.plug.GetParam(kVoiceMode)->Set(LayerEngine::kLayer);
  for (int i = 0; i < kNumParams; ++i)
    if (includeInputMode || i != kInputMode)
      Route(i, access);
  // Macro and Morph LFO rate once more, now that everything they act on is set.
  for (int i : {kV1Macro, kV1MorphLfoRate, kV2Macro, kV2MorphLfoRate})
    Route(i, access);
}

void ParamRouter::UpdateDelayTimes()
{
  float msL = static_cast<float>(mTargets.plug.GetParam(kDelayTimeL)->Value());
  float msR = static_cast<float>(mTargets.plug.GetParam(kDelayTimeR)->Value());
  if (mState.DelaySync())
  {
    const float tempo = mState.Tempo();
    msL = StereoDelay::SyncedTimeMs(msL, tempo);
    msR = StereoDelay::SyncedTimeMs(msR, tempo);
  }
  // The link takes effect here only, so switching Link L/R waits for the next time update.
  mTargets.delay.SetDelayTimesMs(msL, mState.DelayLinkLR() ? msL : msR);
}

void ParamRouter::ApplyModLane(int lane)
{
  if (lane < 0 || lane >= kNumModLanes)
    return;
  const int main = kLane0Source + lane * kLaneParamStride;
  const int ext = kLane0Sync + lane * kLaneExtStride;
  auto p = [&](int idx) { return mTargets.plug.GetParam(idx)->Value(); };
  ModLaneConfig c;
  c.source = Truncated(p(main + 0));
  c.destination = Truncated(p(main + 1));
  c.amount = static_cast<float>(p(main + 2));
  c.curve = Truncated(p(main + 3));
  c.lfoRate = static_cast<float>(p(main + 4));
  c.lfoShape = Truncated(p(main + 5));
  c.lfoDepth = static_cast<float>(p(main + 6));
  c.lfoRetrigger = On(p(main + 7));
  c.envAttack = static_cast<float>(p(main + 8));
  c.envDecay = static_cast<float>(p(main + 9));
  c.envSustain = static_cast<float>(p(main + 10));
  c.envRelease = static_cast<float>(p(main + 11));
  c.voiceTarget = Truncated(p(main + 12));
  c.enabled = On(p(main + 13));
  c.sync = On(p(ext + 0));
  c.syncDivision = Truncated(p(ext + 1));
  c.freeRate = static_cast<float>(p(ext + 2));
  c.euclidHits = Truncated(p(ext + 3));
  c.euclidSteps = Truncated(p(ext + 4));
  c.euclidRotation = Truncated(p(ext + 5));
  c.euclidShape = static_cast<float>(p(ext + 6));
  for (int s = 0; s < kLaneNumSteps; ++s)
    c.steps[size_t(s)] = static_cast<float>(p(ext + 7 + s));
  c.sequenceLength = Truncated(p(ext + 15));
  c.glide = static_cast<float>(p(ext + 16));
  mTargets.modulation.SetLane(lane, c);
}

void ParamRouter::UpdateSubOscillatorFrequency()
{
  const float note = mState.SubNote();
  const float hz = 440.f * std::exp2((note - 69.f) / 12.f);
  mTargets.sub.SetFrequency(std::isfinite(hz) ? std::clamp(hz, 1.f, 20000.f) : 440.f);
}

void ParamRouter::ApplyInputRule(int mode, EngineAccess access)
{
  // Inside the audio block the host hears of each forced setting through the output of the process call that set
  // Input, as of its first frame (a host that renders on a worker thread runs nothing else that would tell it); a
  // thread standing in for the block keeps them for the idle tick to tell; elsewhere each is a UI edit, a gesture
  // the host is informed of. The editor shows them at its next tick.
  GestureParamWriter gesture(mTargets.plug);
  ProcessorParamWriter processor(mTargets.plug);
  ParamWriter& writer = access == EngineAccess::Owner ? static_cast<ParamWriter&>(processor) : gesture;
  auto force = [&](int idx, double normalized) { writer.Set(idx, normalized); };
  const int sel = mTargets.engine.EditedLayer();
  mTargets.samples.ResetLoopRegion(sel, writer);
  if (sel == 1 && (!mTargets.engine.Layer2Independent() || mTargets.engine.Layer2OwnBuffer() == nullptr))
  {
    // Layer 2 records into a buffer of its own. The sample-rate preparation makes it before any block, so this
    // thread only switches to it; allocating it is left to the idle tick, never done on an audio thread.
    if (mTargets.engine.Layer2OwnBuffer() != nullptr)
    {
      mTargets.engine.SetLayer2OwnBuffer(true);
      force(kV2Buffer, 1.0);
    }
    else
      mLayer2BufferRequest.store(true, std::memory_order_release);
  }
  if (mTargets.plug.GetParam(kGlobalPlay)->Value() < 0.5)
    force(kGlobalPlay, 1.0);
  if (mode == 2 && Truncated(mTargets.plug.GetParam(kVoiceMode)->Value()) != 1)
    force(kVoiceMode, 1.0);
}

void ParamRouter::ServeIdleRequests()
{
  if (!mLayer2BufferRequest.exchange(false, std::memory_order_acq_rel))
    return;
  mTargets.engine.EnsureLayer2Buffer();
  mTargets.engine.SetLayer2OwnBuffer(true);
  mTargets.plug.SetParameterValue(kV2Buffer, 1.0);
}
