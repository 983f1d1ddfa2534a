// Everything the plug-in writes into a layer's voice 0 and sample buffers: the per-layer parameter rows, their
// modulation, the macro's pushes, the smoothed density and cutoff, head seeks and the block clock. These targets
// belong to the audio thread, so a change from another thread is recorded and applied at the next block.
#include "core/TessaloomV2.h"
#include "core/ValueHelpers.h"

#include "engine/grain/PitchQuantisation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr int kHeadParamsPerLayer = kV2HeadCount - kV1HeadCount;
constexpr int kTwinParamsPerLayer = kV2SizeSync - kV1SizeSync;

constexpr std::array<bool, kNumParams> MakeVoiceParamTable()
{
  std::array<bool, kNumParams> t{};
  constexpr int rows[] = {kV1Position,
                          kV1Speed,
                          kV1Pitch,
                          kV1Size,
                          kV1Jitter,
                          kV1Spread,
                          kV1Pan,
                          kV1Window,
                          kV1Tilt,
                          kV1Curve,
                          kV1Sides,
                          kV1WindowB,
                          kV1MorphAmount,
                          kV1MorphRate,
                          kV1Decay,
                          kV1PitchRandom,
                          kV1Glide,
                          kV1VarMode,
                          kV1VarRange,
                          kV1VarDir,
                          kV1VarScale,
                          kV1TrigMode,
                          kV1Burst,
                          kV1ESteps,
                          kV1EFills,
                          kV1ERot,
                          kV1GrainLevel,
                          kV1DynProb,
                          kV1DynRange,
                          kV1Loop,
                          kV1LoopIn,
                          kV1LoopOut,
                          kV1Freeze,
                          kV1Ratio,
                          kV1Overlap,
                          kV1FiltModel,
                          kV1FilterResonance,
                          kV1FilterDrive,
                          kV1FilterEnvDepth,
                          kV1FiltAtk,
                          kV1FiltDec,
                          kV1FiltSus,
                          kV1FiltRel,
                          kV1ScanDepth,
                          kV1ScanRate,
                          kV1ReverseProb,
                          kV1AmpAtk,
                          kV1AmpDec,
                          kV1AmpSus,
                          kV1AmpRel,
                          kV1RootNote};
  for (int r : rows)
  {
    t[size_t(r)] = true;
    t[size_t(r + kLayer2ParamOffset)] = true;
  }
  for (int i = kV1SizeSync; i <= kV2SpeedFeel; ++i)
    t[size_t(i)] = true;
  for (int i = kV1HeadCount; i <= kV2Head3Level; ++i)
    t[size_t(i)] = true;
  for (int i : {kV1LiveFB, kV2LiveFB, kV1PitchMode, kV2PitchMode, kV1Key, kV2Key, kV1NoteMode, kV2NoteMode,
                kV1StrictKey, kV2StrictKey, kV1HeadStagger, kV2HeadStagger})
    t[size_t(i)] = true;
  return t;
}
constexpr std::array<bool, kNumParams> kVoiceParams = MakeVoiceParamTable();

// Per-layer modulation destinations re-applied from their parameters when their modulation ends, in the order the
// parameters are passed on (layer 1 indices).
struct Restore
{
  int destination;
  int param;
};
constexpr Restore kLayerRestores[] = {
  {kModSpeed, kV1Speed},
  {kModPitch, kV1Pitch},
  {kModSize, kV1Size},
  {kModDensity, kV1Density},
  {kModTilt, kV1Tilt},
  {kModCurve, kV1Curve},
  {kModMorphAmount, kV1MorphAmount},
  {kModMorphRate, kV1MorphRate},
  {kModCutoff, kV1FilterCutoff},
  {kModResonance, kV1FilterResonance},
  {kModLevel, kV1GrainLevel},
  {kModPan, kV1Pan},
  {kModSpread, kV1Spread},
  {kModTranspose, kV1FormantShift},
  {kModSpectralTilt, kV1SpectralTilt},
  {kModFreezeBlend, kV1FrzBlend},
  {kModClarity, kV1SpecChar},
  {kModFocus, kV1SpecFocus},
  {kModFormantMix, kV1FPBlend},
  {kModPartials, kV1Partials},
  {kModPeakLock, kV1PeakLock},
  {kModCrossModLegacy, kV1XMod},
  {kModScan, kV1Scan},
  {kModFreeze, kV1SpecFreeze},
};

// The glide, envelope and root-note rows of either layer set voice 0 of both layers alike; false for other rows.
bool ApplySharedVoiceParam(LayerEngine& engine, int row, double v)
{
  auto bothLayers = [&](auto&& set)
  {
    set(engine.GetLayer(0).Voice(0));
    set(engine.GetLayer(1).Voice(0));
  };
  const float f = static_cast<float>(v);
  switch (row)
  {
    case kV1Glide: bothLayers([&](GrainVoice& x) { x.glideTime = Clamped(v, 0.f, 2.f); }); break;
    case kV1FilterEnvDepth: bothLayers([&](GrainVoice& x) { x.FilterEnvelope().depth = f; }); break;
    case kV1FiltAtk: bothLayers([&](GrainVoice& x) { x.FilterEnvelope().attack = f; }); break;
    case kV1FiltDec: bothLayers([&](GrainVoice& x) { x.FilterEnvelope().decay = f; }); break;
    case kV1FiltSus: bothLayers([&](GrainVoice& x) { x.FilterEnvelope().sustain = f; }); break;
    case kV1FiltRel: bothLayers([&](GrainVoice& x) { x.FilterEnvelope().release = f; }); break;
    case kV1AmpAtk: bothLayers([&](GrainVoice& x) { x.AmpEnvelope().attack = f; }); break;
    case kV1AmpDec: bothLayers([&](GrainVoice& x) { x.AmpEnvelope().decay = f; }); break;
    case kV1AmpSus: bothLayers([&](GrainVoice& x) { x.AmpEnvelope().sustain = f; }); break;
    case kV1AmpRel: bothLayers([&](GrainVoice& x) { x.AmpEnvelope().release = f; }); break;
    case kV1RootNote: bothLayers([&](GrainVoice& x) { x.SetRootNote(Clamped(v, 0.f, 127.f)); }); break;
    default: return false;
  }
  return true;
}

// The Size, Density and Speed sync rows of a layer: sync, division and feel of each.
void ApplyTimingParam(GrainVoice& voice, int row, double v)
{
  switch (row)
  {
    case 0: voice.sizeSync = v >= 0.5; break;
    case 1: voice.sizeDivision = std::clamp(Truncated(v), 0, 18); break;
    case 2: voice.sizeFeel = std::clamp(Truncated(v), 0, 2); break;
    case 3: voice.densitySync = v >= 0.5; break;
    case 4: voice.densityDivision = std::clamp(Truncated(v), 0, 18); break;
    case 5: voice.densityFeel = std::clamp(Truncated(v), 0, 2); break;
    case 6: voice.speedSync = v >= 0.5; break;
    case 7: voice.speedDivision = std::clamp(Truncated(v), -13, 13); break;
    default: voice.speedFeel = std::clamp(Truncated(v), 0, 2); break;
  }
}

// The read-head rows of a layer: the head count, then level, size, spread, speed and pitch of heads 2 and 3.
void ApplyHeadParam(GrainVoice& voice, int row, double v)
{
  const float f = static_cast<float>(v);
  switch (row)
  {
    case 0: voice.SetHeadCount(std::clamp(Truncated(v), 1, 3)); break;
    case 1: voice.headLevel[0] = Clamped(v, 0.f, 1.f); break;
    case 2: voice.SetHeadSize(1, f); break;
    case 3: voice.headSpread[1] = Clamped(v, 0.f, 1.f); break;
    case 4: voice.SetHeadSpeed(1, f); break;
    case 5: voice.SetHeadPitch(1, f); break;
    case 6: voice.headLevel[1] = Clamped(v, 0.f, 1.f); break;
    case 7: voice.SetHeadSize(2, f); break;
    case 8: voice.headSpread[2] = Clamped(v, 0.f, 1.f); break;
    case 9: voice.SetHeadSpeed(2, f); break;
    case 10: voice.SetHeadPitch(2, f); break;
    default: voice.headLevel[2] = Clamped(v, 0.f, 1.f); break;
  }
}
}  // namespace

bool TessaloomV2::IsVoiceParam(int paramIdx)
{
  return paramIdx >= 0 && paramIdx < kNumParams && kVoiceParams[size_t(paramIdx)];
}

void TessaloomV2::MarkVoiceParam(int paramIdx)
{
  mVoiceParamPending[size_t(paramIdx / 64)].fetch_or(uint64_t(1) << (paramIdx % 64), std::memory_order_release);
}

void TessaloomV2::ApplyPendingVoiceParams()
{
  for (size_t w = 0; w < mVoiceParamPending.size(); ++w)
  {
    uint64_t bits = mVoiceParamPending[w].exchange(0, std::memory_order_acquire);
    while (bits != 0)
    {
      const int bit = __builtin_ctzll(bits);
      bits &= bits - 1;
      const int idx = int(w) * 64 + bit;
      ApplyVoiceParam(idx, GetParam(idx)->Value());
    }
  }
}

void TessaloomV2::ApplyVoiceParam(int paramIdx, double v)
{
  if (paramIdx < 2 * kLayer2ParamOffset)
  {
    const int layer = paramIdx / kLayer2ParamOffset;
    const int row = paramIdx - layer * kLayer2ParamOffset;
    if (!ApplySharedVoiceParam(mEngine, row, v))
      ApplyLayerRowParam(layer, row, v);
    return;
  }
  if (paramIdx >= kV1SizeSync && paramIdx <= kV2SpeedFeel)
  {
    const int layer = (paramIdx - kV1SizeSync) / kTwinParamsPerLayer;
    ApplyTimingParam(mEngine.GetLayer(layer).Voice(0), (paramIdx - kV1SizeSync) % kTwinParamsPerLayer, v);
    return;
  }
  if (paramIdx >= kV1HeadCount && paramIdx <= kV2Head3Level)
  {
    const int layer = (paramIdx - kV1HeadCount) / kHeadParamsPerLayer;
    ApplyHeadParam(mEngine.GetLayer(layer).Voice(0), (paramIdx - kV1HeadCount) % kHeadParamsPerLayer, v);
    return;
  }
  switch (paramIdx)
  {
    case kV1LiveFB:
    case kV2LiveFB:
    {
      SampleBuffer* buffer = paramIdx == kV1LiveFB ? &mEngine.Layer1Buffer() : mEngine.EffectiveBuffer(1);
      if (buffer != nullptr)
        buffer->RequestFeedback(Clamped(v, 0.f, 0.98f));
      break;
    }
    case kV1PitchMode:
    case kV2PitchMode:
    {
      const int layer = paramIdx - kV1PitchMode;
      GrainVoice& voice = mEngine.GetLayer(layer).Voice(0);
      voice.pitchMode = std::clamp(Truncated(v), 0, 4);
      voice.SetPitch(static_cast<float>(GetParam(kV1Pitch + layer * kLayer2ParamOffset)->Value()));
      break;
    }
    case kV1Key:
    case kV2Key: mEngine.GetLayer(paramIdx - kV1Key).Voice(0).key = std::clamp(Truncated(v), 0, 13); break;
    case kV1NoteMode:
    case kV2NoteMode:
    {
      const int32_t n = Truncated(v);
      mEngine.GetLayer(paramIdx - kV1NoteMode).Voice(0).noteMode = n <= 0 ? 0 : (n == 1 ? 1 : 2);
      break;
    }
    case kV1StrictKey:
    case kV2StrictKey: mEngine.GetLayer(paramIdx - kV1StrictKey).Voice(0).strictKey = v >= 0.5; break;
    case kV1HeadStagger:
    case kV2HeadStagger: mEngine.GetLayer(paramIdx - kV1HeadStagger).Voice(0).headStagger = Clamped(v, 0.f, 1.f); break;
    default: break;
  }
}

void TessaloomV2::ApplyLayerRowParam(int layer, int row, double v)
{
  GrainVoice& voice = mEngine.GetLayer(layer).Voice(0);
  const float f = static_cast<float>(v);
  const int offset = layer * kLayer2ParamOffset;
  switch (row)
  {
    case kV1Position: MoveLayerPosition(layer, f); break;
    case kV1Speed: voice.speed = Clamped(v, -2.f, 2.f); break;
    case kV1Pitch: voice.SetPitch(f); break;
    case kV1Size: voice.size = Clamped(v, 0.001f, 3.f); break;
    case kV1Jitter: voice.jitter = Clamped(v, 0.f, 0.5f); break;
    case kV1Spread: voice.spread = Clamped(v, 0.f, 1.f); break;
    case kV1Pan: voice.pan = Clamped(v, -1.f, 1.f); break;
    case kV1Window:
    {
      const int32_t w = Truncated(v);
      voice.windowA = w >= 0 && w <= 7 ? w : 0;
      break;
    }
    case kV1Tilt: voice.tilt = Clamped(v, 0.f, 1.f); break;
    case kV1Curve: voice.curve = Clamped(v, 0.f, 1.f); break;
    case kV1Sides: voice.sides = Clamped(v, 0.f, 1.f); break;
    case kV1WindowB: voice.windowB = std::clamp(Truncated(v), 0, 7); break;
    case kV1MorphAmount: voice.SetMorph(f); break;
    case kV1MorphRate: voice.SetMorphRate(f); break;
    case kV1Decay: voice.decay = Clamped(v, 0.1f, 15.f); break;
    case kV1PitchRandom: voice.pitchProbability = std::clamp(f / 100.f, 0.f, 1.f); break;
    case kV1VarMode: voice.varMode = std::clamp(Truncated(v), 0, 4); break;
    case kV1VarRange: voice.varRange = std::clamp(Truncated(v) + 1, 1, 3); break;
    case kV1VarDir: voice.varDirection = std::clamp(Truncated(v), 0, 2); break;
    case kV1VarScale:
      voice.varScale = std::clamp(Truncated(v), 0, 11);
      voice.SetPitch(static_cast<float>(GetParam(kV1Pitch + offset)->Value()));
      break;
    case kV1TrigMode: voice.triggerMode = Truncated(v); break;
    case kV1Burst: voice.burst = std::clamp(Truncated(v), 1, 16); break;
    case kV1ESteps:
      voice.euclidSteps = std::clamp(Truncated(v), 1, kMaxEuclidSteps);
      voice.UpdateEuclidPattern();
      break;
    case kV1EFills:
      voice.euclidFills = std::max(std::min(Truncated(v), voice.euclidSteps.Load()), 0);
      voice.UpdateEuclidPattern();
      break;
    case kV1ERot:
      voice.euclidRotation = std::max(std::min(Truncated(v), voice.euclidSteps - 1), 0);
      voice.UpdateEuclidPattern();
      break;
    case kV1GrainLevel: voice.grainLevel = std::clamp(DecibelsToGain(v), 0.f, 1.f); break;
    case kV1DynProb: voice.dynamicProbability = std::clamp(f / 100.f, 0.f, 1.f); break;
    case kV1DynRange: voice.dynamicRange = Clamped(v, 0.f, 1.f); break;
    case kV1Loop: voice.SetLoopEnabled(v > 0.5); break;
    case kV1LoopIn: voice.SetLoopIn(f); break;
    case kV1LoopOut: voice.SetLoopOut(f); break;
    case kV1Freeze: voice.freeze = v > 0.5; break;
    case kV1Ratio: voice.ratioMode = Truncated(v); break;
    case kV1Overlap: voice.overlap = Clamped(v, 1.f, 8.f); break;
    case kV1FiltModel:
      voice.filterModel = std::clamp(Truncated(v), 0, 9);
      voice.RebuildFilter();
      break;
    case kV1FilterResonance: voice.SetFilterResonance(f); break;
    case kV1FilterDrive:
      voice.drive = Clamped(v, 0.f, 1.f);
      voice.UpdateFilter();
      break;
    case kV1ScanDepth: voice.scanDepth = Clamped(v, 0.f, 0.5f); break;
    case kV1ScanRate: voice.scanRate = Clamped(v, 0.f, 5.f); break;
    case kV1ReverseProb: voice.reverseProbability = std::clamp(f * 0.01f, 0.f, 1.f); break;
    default: break;
  }
}

void TessaloomV2::MoveLayerPosition(int layer, float position)
{
  Layer& l = mEngine.GetLayer(layer);
  GrainVoice& voice = l.Voice(0);
  const float p = std::clamp(position + mLastPositionMod[size_t(layer)].load(std::memory_order_relaxed), 0.f, 1.f);
  if (mPlayMode.load(std::memory_order_relaxed) != 1)
  {
    voice.MovePosition(p - voice.Position());
    if (l.Engine() == Layer::kStretch)
      l.SetStretchPosition(p);
  }
  else
    l.SetPosition(p);
}

void TessaloomV2::ModulateLayer(int layer)
{
  std::array<float, kModDestinationCount> m{};
  for (int d = 0; d < kModDestinationCount; ++d)
  {
    m[size_t(d)] = mModulation.GetModulation(d, layer);
    mModIndicators[size_t(layer)][size_t(d)].store(m[size_t(d)], std::memory_order_relaxed);
  }
  const uint64_t released = mModActive[size_t(layer)].Update(m.data(), ModScope::Layer);
  const uint64_t active = mModActive[size_t(layer)].Active();

  ApplyHeadSeeks(layer);
  MoveByPositionModulation(layer, m[kModPosition]);
  ApplyVoiceModulation(layer, m, active);
  ApplySpectralModulation(layer, m, active);

  const int offset = layer * kLayer2ParamOffset;
  for (const Restore& r : kLayerRestores)
    if ((released >> r.destination) & 1u)
      RouteParamChange(r.param + offset, EngineAccess::Owner);

  PublishHeadDisplay(layer);
}

void TessaloomV2::ApplyHeadSeeks(int layer)
{
  GrainVoice& voice = mEngine.GetLayer(layer).Voice(0);
  HeadSeek& seek = mHeadSeek[size_t(layer)];
  const uint32_t seekMask = seek.mask.exchange(0, std::memory_order_acq_rel);
  for (int h = 0; h < 3; ++h)
    if ((seekMask >> h) & 1u)
    {
      const float pos =
        voice.WrapToLoop(std::clamp(seek.position[size_t(h)].load(std::memory_order_relaxed), 0.f, 1.f));
      voice.SeekHead(h, pos);
    }
}

void TessaloomV2::MoveByPositionModulation(int layer, float modulation)
{
  // Only the change since the last block moves the playhead.
  Layer& l = mEngine.GetLayer(layer);
  const float posMod = ModActivity::IsActive(modulation) ? modulation : 0.f;
  const float delta = posMod - mLastPositionMod[size_t(layer)].load(std::memory_order_relaxed);
  if (std::fabs(delta) > ModActivity::kThreshold)
  {
    if (!l.InstrumentMode())
      l.Voice(0).MovePosition(delta);
    else
      for (int i = 0; i < Layer::kVoices; ++i)
      {
        GrainVoice& v = l.Voice(i);
        if (l.Slot(i).note >= 0 && v.IsSounding())
          v.SetPosition(std::clamp(v.Position() + delta, 0.f, 1.f));
      }
  }
  mLastPositionMod[size_t(layer)].store(posMod, std::memory_order_relaxed);
}

void TessaloomV2::ApplyVoiceModulation(int layer, const std::array<float, kModDestinationCount>& m, uint64_t active)
{
  GrainVoice& voice = mEngine.GetLayer(layer).Voice(0);
  const int offset = layer * kLayer2ParamOffset;
  auto isActive = [&](int d) { return (active >> d) & 1u; };
  auto value = [&](int d, int param)
  { return ModulatedValue(d, static_cast<float>(GetParam(param + offset)->Value()), m[size_t(d)]); };
  if (isActive(kModSpeed))
    voice.speed = value(kModSpeed, kV1Speed);
  if (isActive(kModPitch))
  {
    // The last pitch bend rides on the modulated pitch; a plain Pitch change sets the pitch without it.
    const float st = value(kModPitch, kV1Pitch) + mPitchBendSemitones.load(std::memory_order_relaxed);
    const float q = QuantizePitchToScale(st, voice.pitchMode, voice.varScale);
    voice.SetPitchRatio(std::exp2(q / 12.f), voice.glideTime <= 0.001f);
  }
  if (isActive(kModSize))
    voice.size = value(kModSize, kV1Size);
  if (isActive(kModDensity))
    mDensityTarget[size_t(layer)].store(value(kModDensity, kV1Density), std::memory_order_relaxed);
  if (isActive(kModTilt))
    voice.tilt = value(kModTilt, kV1Tilt);
  if (isActive(kModCurve))
    voice.curve = value(kModCurve, kV1Curve);
  if (isActive(kModMorphAmount))
  {
    voice.morphAmount = value(kModMorphAmount, kV1MorphAmount);
    if (voice.morphRate <= 1e-4f)
      voice.SetCurrentMorph(voice.morphAmount);
  }
  if (isActive(kModMorphRate))
  {
    voice.morphRate = value(kModMorphRate, kV1MorphRate);
    if (voice.morphRate <= 1e-4f)
      voice.SetCurrentMorph(voice.morphAmount);
  }
  if (isActive(kModCutoff))
    mCutoffTarget[size_t(layer)].store(value(kModCutoff, kV1FilterCutoff), std::memory_order_relaxed);
  if (isActive(kModResonance))
  {
    voice.resonance = value(kModResonance, kV1FilterResonance);
    voice.UpdateFilter();
  }
  if (isActive(kModLevel))
    voice.voiceLevel = value(kModLevel, kV1GrainLevel);
  if (isActive(kModPan))
    voice.pan = value(kModPan, kV1Pan);
  if (isActive(kModSpread))
    voice.spread = value(kModSpread, kV1Spread);
}

void TessaloomV2::ApplySpectralModulation(int layer, const std::array<float, kModDestinationCount>& m, uint64_t active)
{
  SpectralProcessor& spectral = mEngine.GetLayer(layer).Spectral();
  const int offset = layer * kLayer2ParamOffset;
  auto isActive = [&](int d) { return (active >> d) & 1u; };
  auto value = [&](int d, int param)
  { return ModulatedValue(d, static_cast<float>(GetParam(param + offset)->Value()), m[size_t(d)]); };
  if (isActive(kModTranspose))
    spectral.SetFormantShift(value(kModTranspose, kV1FormantShift));
  if (isActive(kModSpectralTilt))
    spectral.SetTilt(value(kModSpectralTilt, kV1SpectralTilt));
  if (isActive(kModFreezeBlend))
    spectral.SetFreezeBlend(value(kModFreezeBlend, kV1FrzBlend));
  if (isActive(kModClarity))
    spectral.SetCharacter(value(kModClarity, kV1SpecChar));
  if (isActive(kModFocus))
    spectral.SetFocus(value(kModFocus, kV1SpecFocus));
  if (isActive(kModFreeze))
    spectral.RequestFreeze(value(kModFreeze, kV1SpecFreeze) > 0.5f);
  if (isActive(kModFormantMix))
    spectral.SetFormantPitchBlend(value(kModFormantMix, kV1FPBlend));
  if (isActive(kModPartials))
    spectral.SetPartials(value(kModPartials, kV1Partials));
  if (isActive(kModPeakLock))
    spectral.SetPeakLock(value(kModPeakLock, kV1PeakLock));
  if (isActive(kModScan))
    spectral.SetScan(value(kModScan, kV1Scan));
}

void TessaloomV2::PublishHeadDisplay(int layer)
{
  Layer& l = mEngine.GetLayer(layer);
  GrainVoice& voice = l.Voice(0);
  HeadDisplay& display = mHeadDisplay[size_t(layer)];
  display.count.store(voice.headCount, std::memory_order_relaxed);
  const bool stretch = !l.InstrumentMode() && l.Engine() == Layer::kStretch;
  for (size_t h = 0; h < 3; ++h)
  {
    float pos = h == 0 ? voice.Position() : voice.HeadPosition(int32_t(h));
    float speed = h == 0 || stretch ? 0.f : voice.headSpeed[h].Load();
    if (stretch)
      pos = l.Stretch().engine.CurrentPosition();
    display.position[h].store(pos, std::memory_order_relaxed);
    display.speed[h].store(speed, std::memory_order_relaxed);
  }
}

void TessaloomV2::ApplyDensityAndCutoff(int layer, int frames)
{
  GrainVoice& voice = mEngine.GetLayer(layer).Voice(0);
  LevelSmoother& density = mDensitySmoother[size_t(layer)];
  LevelSmoother& cutoff = mCutoffSmoother[size_t(layer)];
  density.target = mDensityTarget[size_t(layer)].load(std::memory_order_relaxed);
  cutoff.target = mCutoffTarget[size_t(layer)].load(std::memory_order_relaxed);
  density.Advance(frames);
  cutoff.Advance(frames);
  const float d = std::clamp(static_cast<float>(density.current), 0.1f, 512.f);
  voice.density = d;
  voice.cutoff = std::clamp(static_cast<float>(cutoff.current), 20.f, 20000.f);
  voice.UpdateFilter();
}

void TessaloomV2::ApplyLayerMacro(int layer, int frames, double beats)
{
  GrainVoice& voice = mEngine.GetLayer(layer).Voice(0);
  const int offset = layer * kLayer2ParamOffset;
  auto p = [&](int layer1Param) { return static_cast<float>(GetParam(layer1Param + offset)->Value()); };
  const std::array<float, kMacroDestinationCount> base{
    p(kV1Jitter),          p(kV1Spread),    p(kV1PitchRandom) / 100.f,
    p(kV1DynProb) / 100.f, p(kV1DynRange),  p(kV1ReverseProb) * 0.01f,
    p(kV1ScanRate),        p(kV1ScanDepth), p(kV1Density)};
  MacroOutput out;
  mMacros[size_t(layer)].Apply(frames, beats, base, out);
  RequestedValue<float>* fields[] = {&voice.jitter,           &voice.spread,
                                     &voice.pitchProbability, &voice.dynamicProbability,
                                     &voice.dynamicRange,     &voice.reverseProbability,
                                     &voice.scanRate,         &voice.scanDepth};
  for (size_t d = 0; d < std::size(fields); ++d)
    if (out.write[d])
      *fields[d] = out.value[d];
  if (out.write[kMacroDensity])
    mDensityTarget[size_t(layer)].store(out.value[kMacroDensity], std::memory_order_relaxed);
}

void TessaloomV2::SetBlockClock(double beat, double beatsPerSample)
{
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
  {
    GrainVoice& voice = mEngine.GetLayer(layer).Voice(0);
    voice.SetBlockClock(beat, beatsPerSample);
  }
}

void TessaloomV2::SetVoiceTempo(float tempo)
{
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
    mEngine.GetLayer(layer).Voice(0).tempo = std::clamp(tempo, 20.f, 300.f);
}

void TessaloomV2::SilenceVoice(int layer)
{
  Layer& l = mEngine.GetLayer(layer);
  GrainVoice& voice = l.Voice(0);
  if (!l.InstrumentMode())
    voice.SetGate(false);
  l.ReleaseVoices();
  voice.SetPosition(0.f);
}
