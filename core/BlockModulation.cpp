// The block's modulation of the layers and the global stages, the head seeks, the smoothed density and cutoff, the
// macro's pushes and the block clock: what the audio block writes into voice 0 of each layer (the clock into every
// voice) and the output stages.
#include "core/EngineBlock.h"

#include "core/DisplayPublisher.h"
#include "core/ParamRouter.h"

#include "engine/grain/PitchQuantisation.h"
#include "params/ModDestinationParams.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Per-layer modulation destinations re-applied from their parameters (ModDestinationLayerParam) when their
// modulation ends, in the order the parameters are passed on. Level is not among them: it moves the voices' levels
// by an amount written every block, which is 0 once the modulation ends.
constexpr int kLayerRestores[] = {
  kModSpeed,       kModPitch,        kModSize,           kModDensity,   kModTilt,   kModCurve,
  kModMorphAmount, kModMorphRate,    kModCutoff,         kModResonance, kModPan,    kModSpread,
  kModTranspose,   kModSpectralTilt, kModFreezeBlend,    kModClarity,   kModFocus,  kModFormantMix,
  kModPartials,    kModPeakLock,     kModCrossModLegacy, kModScan,      kModFreeze,
};

// Global destinations re-applied from their parameters (ModDestinationGlobalParam) when their modulation ends, in
// the order they are passed on.
constexpr int kGlobalRestores[] = {
  kModMasterCutoff, kModMasterResonance, kModCompThreshold, kModCompRatio, kModCompAttack, kModCompRelease,
  kModCompMakeup,   kModCompMix,         kModDelayMix,      kModReverbMix, kModReverbSize, kModReverbFreeze,
};
constexpr bool EachRestoreHasItsParameter()
{
  for (const int destination : kLayerRestores)
    if (ModDestinationLayerParam(destination) < 0)
      return false;
  for (const int destination : kGlobalRestores)
    if (ModDestinationGlobalParam(destination) < 0)
      return false;
  return true;
}
static_assert(EachRestoreHasItsParameter(), "a restored destination names the parameter of its scope");
}  // namespace

void EngineBlock::ModulateLayer(int layer)
{
  std::array<float, kModDestinationCount> m{};
  for (int d = 0; d < kModDestinationCount; ++d)
    m[size_t(d)] = mParts.modulation.GetModulation(d, layer);
  mParts.publisher.PublishModulation(layer, m);
  const uint64_t released = mModActive[size_t(layer)].Update(m.data(), ModScope::Layer);
  const uint64_t active = mModActive[size_t(layer)].Active();

  ApplyHeadSeeks(layer);
  MoveByPositionModulation(layer, m[kModPosition]);
  ApplyVoiceModulation(layer, m, active);
  ApplySpectralModulation(layer, m, active);

  RestoreReleased(layer, released);

  mParts.publisher.PublishHeads(layer);
}

void EngineBlock::RestoreReleased(int layer, uint64_t released)
{
  const int offset = layer * kLayer2ParamOffset;
  for (const int destination : kLayerRestores)
    if ((released >> destination) & 1u)
      mParts.router.Route(ModDestinationLayerParam(destination) + offset, ParamRouter::EngineAccess::Owner);

  // What the parameters' routing leaves as the modulation set it: the pitch bend rides on the pitch again as it did
  // before the modulation, and a window morph that does not move is the morph amount again.
  GrainVoice& voice = mParts.engine.GetLayer(layer).Voice(0);
  if ((released >> kModPitch) & 1u)
    voice.SetPitch(static_cast<float>(mParts.plug.GetParam(kV1Pitch + offset)->Value()) +
                   mParts.router.State().PitchBendSemitones());
  if (((released >> kModMorphAmount) & 1u) || ((released >> kModMorphRate) & 1u))
    if (voice.morphRate <= 1e-4f)
      voice.SetCurrentMorph(voice.morphAmount);
}

void EngineBlock::ApplyHeadSeeks(int layer)
{
  GrainVoice& voice = mParts.engine.GetLayer(layer).Voice(0);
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

void EngineBlock::MoveByPositionModulation(int layer, float modulation)
{
  // Only the change since the last block moves the playheads, wrapping as playing does, so the modulation's end
  // moves them back by all it moved them. In Instrument mode every sounding note moves, and voice 0 always: a new
  // note starts where voice 0 stands. A Position change recorded for the layer lands first, so this block's change
  // of the modulation moves the playheads from there.
  Layer& l = mParts.engine.GetLayer(layer);
  l.ServeRequests();
  const float posMod = ModActivity::IsActive(modulation) ? modulation : 0.f;
  const float delta = posMod - mParts.router.State().lastPositionMod[size_t(layer)].load(std::memory_order_relaxed);
  if (std::fabs(delta) > ModActivity::kThreshold)
    for (int i = 0; i < (l.InstrumentMode() ? Layer::kVoices : 1); ++i)
      if (i == 0 || (l.Slot(i).note >= 0 && l.Voice(i).IsSounding()))
        l.Voice(i).ShiftPosition(delta);
  mParts.router.State().lastPositionMod[size_t(layer)].store(posMod, std::memory_order_relaxed);
}

void EngineBlock::ApplyVoiceModulation(int layer, const std::array<float, kModDestinationCount>& m, uint64_t active)
{
  GrainVoice& voice = mParts.engine.GetLayer(layer).Voice(0);
  const int offset = layer * kLayer2ParamOffset;
  auto isActive = [&](int d) { return (active >> d) & 1u; };
  auto value = [&](int d, int param)
  { return ModulatedValue(d, static_cast<float>(mParts.plug.GetParam(param + offset)->Value()), m[size_t(d)]); };
  if (isActive(kModSpeed))
    voice.speed = value(kModSpeed, kV1Speed);
  if (isActive(kModPitch))
  {
    // The last pitch bend rides on the modulated pitch; a plain Pitch change sets the pitch without it.
    const float st = value(kModPitch, kV1Pitch) + mParts.router.State().PitchBendSemitones();
    const float q = QuantizePitchToScale(st, voice.pitchMode, voice.varScale);
    voice.SetPitchRatio(std::exp2(q / 12.f), voice.glideTime <= 0.001f);
  }
  if (isActive(kModSize))
    voice.size = value(kModSize, kV1Size);
  if (isActive(kModDensity))
    mParts.router.State().densityTarget[size_t(layer)].store(value(kModDensity, kV1Density), std::memory_order_relaxed);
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
    mParts.router.State().cutoffTarget[size_t(layer)].store(value(kModCutoff, kV1FilterCutoff),
                                                            std::memory_order_relaxed);
  if (isActive(kModResonance))
  {
    voice.resonance = value(kModResonance, kV1FilterResonance);
    voice.UpdateFilter();
  }
  // Written every block, so each voice's own level (its note's) comes back as soon as the modulation falls to zero
  // or ends; the note voices of Instrument mode take it from voice 0 with its other settings.
  voice.levelModulation = isActive(kModLevel) ? m[kModLevel] : 0.f;
  if (isActive(kModPan))
    voice.pan = value(kModPan, kV1Pan);
  if (isActive(kModSpread))
    voice.spread = value(kModSpread, kV1Spread);
}

void EngineBlock::ApplySpectralModulation(int layer, const std::array<float, kModDestinationCount>& m, uint64_t active)
{
  SpectralProcessor& spectral = mParts.engine.GetLayer(layer).Spectral();
  const int offset = layer * kLayer2ParamOffset;
  auto isActive = [&](int d) { return (active >> d) & 1u; };
  auto value = [&](int d, int param)
  { return ModulatedValue(d, static_cast<float>(mParts.plug.GetParam(param + offset)->Value()), m[size_t(d)]); };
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

void EngineBlock::ApplyDensityAndCutoff(int layer, int frames)
{
  GrainVoice& voice = mParts.engine.GetLayer(layer).Voice(0);
  LevelSmoother& density = mParts.router.State().densitySmoother[size_t(layer)];
  LevelSmoother& cutoff = mParts.router.State().cutoffSmoother[size_t(layer)];
  density.target = mParts.router.State().densityTarget[size_t(layer)].load(std::memory_order_relaxed);
  cutoff.target = mParts.router.State().cutoffTarget[size_t(layer)].load(std::memory_order_relaxed);
  density.Advance(frames);
  cutoff.Advance(frames);
  const float d = std::clamp(static_cast<float>(density.current), 0.1f, 512.f);
  voice.density = d;
  voice.cutoff = std::clamp(static_cast<float>(cutoff.current), 20.f, 20000.f);
  voice.UpdateFilter();
}

void EngineBlock::ApplyLayerMacro(int layer, int frames, double beats)
{
  GrainVoice& voice = mParts.engine.GetLayer(layer).Voice(0);
  const int offset = layer * kLayer2ParamOffset;
  auto p = [&](int layer1Param) { return static_cast<float>(mParts.plug.GetParam(layer1Param + offset)->Value()); };
  const std::array<float, kMacroDestinationCount> base{
    p(kV1Jitter),          p(kV1Spread),    p(kV1PitchRandom) / 100.f,
    p(kV1DynProb) / 100.f, p(kV1DynRange),  p(kV1ReverseProb) * 0.01f,
    p(kV1ScanRate),        p(kV1ScanDepth), p(kV1Density)};
  MacroOutput out;
  mParts.macros[size_t(layer)].Apply(frames, beats, base, out);
  RequestedValue<float>* fields[] = {&voice.jitter,           &voice.spread,
                                     &voice.pitchProbability, &voice.dynamicProbability,
                                     &voice.dynamicRange,     &voice.reverseProbability,
                                     &voice.scanRate,         &voice.scanDepth};
  for (size_t d = 0; d < std::size(fields); ++d)
    if (out.write[d])
      *fields[d] = out.value[d];
  if (out.write[kMacroDensity])
    mParts.router.State().densityTarget[size_t(layer)].store(out.value[kMacroDensity], std::memory_order_relaxed);
}

void EngineBlock::SetBlockClock(double beat, double beatsPerSample)
{
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
    mParts.engine.GetLayer(layer).SetBlockClock(beat, beatsPerSample);
}

void EngineBlock::SetVoiceTempo(float tempo)
{
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
    mParts.engine.GetLayer(layer).Voice(0).tempo = std::clamp(tempo, 20.f, 300.f);
}

void EngineBlock::SilenceVoice(int layer)
{
  Layer& l = mParts.engine.GetLayer(layer);
  GrainVoice& voice = l.Voice(0);
  if (!l.InstrumentMode())
    voice.SetGate(false);
  l.ReleaseVoices();
  voice.SetPosition(0.f);
}

void EngineBlock::ModulateGlobals()
{
  std::array<float, kModDestinationCount> m{};
  for (int d = 0; d < kModDestinationCount; ++d)
    m[size_t(d)] = mParts.modulation.GetModulation(d, -1);
  ModActivity& activity = mModActive[2];
  const uint64_t released = activity.Update(m.data(), ModScope::Global);
  const uint64_t active = activity.Active();
  auto value = [&](int d, int param)
  { return ModulatedValue(d, static_cast<float>(mParts.plug.GetParam(param)->Value()), m[size_t(d)]); };
  auto isActive = [&](int d) { return (active >> d) & 1u; };
  if (isActive(kModMasterCutoff))
    mParts.masterFilter.SetCutoff(value(kModMasterCutoff, kMasterFilterCutoff));
  if (isActive(kModMasterResonance))
    mParts.masterFilter.SetResonance(value(kModMasterResonance, kMasterFilterResonance));
  if (isActive(kModCompThreshold))
    mParts.compressor.SetThreshold(value(kModCompThreshold, kCompThreshold));
  if (isActive(kModCompRatio))
    mParts.compressor.SetRatio(value(kModCompRatio, kCompRatio));
  if (isActive(kModCompAttack))
    mParts.compressor.SetAttack(value(kModCompAttack, kCompAttack));
  if (isActive(kModCompRelease))
    mParts.compressor.SetRelease(value(kModCompRelease, kCompRelease));
  if (isActive(kModCompMakeup))
    mParts.compressor.SetMakeup(value(kModCompMakeup, kCompMakeup));
  if (isActive(kModCompMix))
    mParts.compressor.SetMix(value(kModCompMix, kCompMix));
  if (isActive(kModDelayMix))
    mParts.output.SetDelayMix(value(kModDelayMix, kDelayMix));
  if (isActive(kModReverbMix))
    mParts.output.SetReverbMix(value(kModReverbMix, kReverbMix));
  if (isActive(kModReverbSize))
    mParts.reverb.SetSize(value(kModReverbSize, kReverbSize));
  if (isActive(kModReverbFreeze))
    mParts.reverb.SetFreeze(value(kModReverbFreeze, kReverbFreeze));
  for (const int destination : kGlobalRestores)
    if ((released >> destination) & 1u)
      mParts.router.Route(ModDestinationGlobalParam(destination), ParamRouter::EngineAccess::Owner);
  mParts.interaction.SetModulation(m[kModFollow], m[kModVocode], m[kModDuck]);
}
