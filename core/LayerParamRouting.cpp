// The routing of what belongs to a layer's voice 0 and sample buffers: the per-layer parameter rows, the sync and
// read-head rows, and Position. These targets belong to the audio thread, so a change from another thread is
// marked and applied at the next block.
#include "core/ParamRouter.h"

#include "core/ValueHelpers.h"

#include "engine/grain/PitchQuantisation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Distance between the same row of the two layers, taken from the enum itself. It holds as a
// divisor only while layer 2's head rows follow layer 1's directly and in the same order;
// ApplyVoiceParam relies on that to split an index into layer and row.
constexpr int kHeadParamsPerLayer = kV2HeadCount - kV1HeadCount;
constexpr int kTwinParamsPerLayer = kV2SizeSync - kV1SizeSync;

// Runs at compile time, so an index outside the table stops the build instead of writing past it.
// A row listed here also needs a case in one of the Apply functions below, since a marked row
// without one is silently ignored. Density and the filter cutoff are absent on purpose of this
// split: the audio block applies those two itself, smoothed.
constexpr std::array<bool, kNumParams> MakeVoiceParamTable()
{
  std::array<bool, kNumParams> t{};
  // Only layer 1's rows are listed; the loop below adds layer 2's twin at the fixed offset, so a
  // new per-layer row is entered once.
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
  // The two range loops mark whatever the enum holds between their ends. A parameter inserted
  // inside either range becomes a voice parameter and also shifts the row numbers that
  // ApplyTimingParam and ApplyHeadParam switch on.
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

// The glide, envelope and root-note rows of either layer set voice 0 of both layers alike; false for other rows.
bool ApplySharedVoiceParam(LayerEngine& engine, int row, double v)
{
  // Both layers' rows write the same fields, so the last one applied wins. When both are pending
  // in one pass, that is layer 2's, because ApplyPendingVoiceParams goes up through the indexes.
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
    // False tells ApplyVoiceParam that nothing was set, and the row goes on to ApplyLayerRowParam
    // for its own layer only.
    default: return false;
  }
  return true;
}

// The Size, Density and Speed sync rows of a layer: sync, division and feel of each.
void ApplyTimingParam(GrainVoice& voice, int row, double v)
{
  // Row numbers are offsets from the layer's Size sync parameter, three per group, so they must
  // match the enum's order. Row 4, for example, is 4 / 3 = group 1 (Density) and 4 % 3 = 1, its
  // division.
  switch (row)
  {
    case 0: voice.sizeSync = v >= 0.5; break;
    case 1: voice.sizeDivision = std::clamp(Truncated(v), 0, 18); break;
    case 2: voice.sizeFeel = std::clamp(Truncated(v), 0, 2); break;
    case 3: voice.densitySync = v >= 0.5; break;
    case 4: voice.densityDivision = std::clamp(Truncated(v), 0, 18); break;
    case 5: voice.densityFeel = std::clamp(Truncated(v), 0, 2); break;
    case 6: voice.speedSync = v >= 0.5; break;
    // Speed divisions are signed, unlike the 0 to 18 of Size and Density, so the lower bound must
    // stay negative.
    case 7: voice.speedDivision = std::clamp(Truncated(v), -13, 13); break;
    default: voice.speedFeel = std::clamp(Truncated(v), 0, 2); break;
  }
}

// The read-head rows of a layer: the head count, then level, size, spread, speed and pitch of heads 2 and 3.
void ApplyHeadParam(GrainVoice& voice, int row, double v)
{
  const float f = static_cast<float>(v);
  // Head indexes count from 0, and each head's level comes after its other rows. Row 1 is the
  // level of head index 0, which has no other row here; rows 2 to 5 shape index 1 and row 6 is its
  // level; rows 7 to 10 shape index 2 and row 11, the default, is its level.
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

bool ParamRouter::IsVoiceParam(int paramIdx)
{
  // The bounds are tested before the lookup because a negative index cast to size_t would become a
  // huge one.
  return paramIdx >= 0 && paramIdx < kNumParams && kVoiceParams[size_t(paramIdx)];
}

void ParamRouter::MarkVoiceParam(int paramIdx)
{
  // Only the fact of a change is kept, not its value: parameter 130 sets bit 2 of word 2. Several
  // changes before the next pass collapse into one bit. The release pairs with the acquire in
  // ApplyPendingVoiceParams, so what the marking thread wrote before this is visible there. The
  // index is not checked here; callers pass a valid one.
  mVoiceParamPending[size_t(paramIdx / 64)].fetch_or(uint64_t(1) << (paramIdx % 64), std::memory_order_release);
}

void ParamRouter::ApplyPendingVoiceParams()
{
  for (size_t w = 0; w < mVoiceParamPending.size(); ++w)
  {
    // Taking and clearing the word in one step loses no mark: one that arrives after the exchange
    // stays set for the next pass.
    uint64_t bits = mVoiceParamPending[w].exchange(0, std::memory_order_acquire);
    while (bits != 0)
    {
      // The count of trailing zeros is undefined for 0, which the loop condition rules out. Bits
      // 0b1010 give index 1 first, then 3.
      const int bit = __builtin_ctzll(bits);
      // Clears the lowest set bit: 0b1010 & 0b1001 leaves 0b1000.
      bits &= bits - 1;
      const int idx = int(w) * 64 + bit;
      // The value is read now rather than when the change was marked, so the latest one is
      // applied. If it changes again after this read, the new mark brings it back at the next
      // pass.
      ApplyVoiceParam(idx, mTargets.plug.GetParam(idx)->Value());
    }
  }
}

void ParamRouter::ApplyVoiceParam(int paramIdx, double v)
{
  // The first two blocks of kLayer2ParamOffset indexes are the layers' main rows. This test must
  // come first, since the division below gives a layer of 0 or 1 only inside it.
  if (paramIdx < 2 * kLayer2ParamOffset)
  {
    const int layer = paramIdx / kLayer2ParamOffset;
    const int row = paramIdx - layer * kLayer2ParamOffset;
    if (!ApplySharedVoiceParam(mTargets.engine, row, v))
      ApplyLayerRowParam(layer, row, v);
    return;
  }
  if (paramIdx >= kV1SizeSync && paramIdx <= kV2SpeedFeel)
  {
    // With nine timing rows per layer, an index 12 past kV1SizeSync gives layer 12 / 9 = 1 and row
    // 12 % 9 = 3, the Density sync of layer 2.
    const int layer = (paramIdx - kV1SizeSync) / kTwinParamsPerLayer;
    ApplyTimingParam(mTargets.engine.GetLayer(layer).Voice(0), (paramIdx - kV1SizeSync) % kTwinParamsPerLayer, v);
    return;
  }
  if (paramIdx >= kV1HeadCount && paramIdx <= kV2Head3Level)
  {
    const int layer = (paramIdx - kV1HeadCount) / kHeadParamsPerLayer;
    ApplyHeadParam(mTargets.engine.GetLayer(layer).Voice(0), (paramIdx - kV1HeadCount) % kHeadParamsPerLayer, v);
    return;
  }
  switch (paramIdx)
  {
    case kV1LiveFB:
    case kV2LiveFB:
    {
      // Layer 2 may have no effective buffer, in which case the change is dropped. The cap of 0.98
      // keeps the feedback below unity, so repeats die away instead of building up.
      SampleBuffer* buffer =
        paramIdx == kV1LiveFB ? &mTargets.engine.Layer1Buffer() : mTargets.engine.EffectiveBuffer(1);
      if (buffer != nullptr)
        buffer->RequestFeedback(Clamped(v, 0.f, 0.98f));
      break;
    }
    case kV1PitchMode:
    case kV2PitchMode:
    {
      // The subtraction yields the layer only because the V2 parameter directly follows its V1
      // twin in the enum; the key, note mode, strict key and stagger cases below depend on the
      // same adjacency.
      const int layer = paramIdx - kV1PitchMode;
      GrainVoice& voice = mTargets.engine.GetLayer(layer).Voice(0);
      voice.pitchMode = std::clamp(Truncated(v), 0, 4);
      // Pitch is sent again from its parameter, after the mode is stored, so that a change of mode
      // takes effect without waiting for Pitch itself to move.
      voice.SetPitch(static_cast<float>(mTargets.plug.GetParam(kV1Pitch + layer * kLayer2ParamOffset)->Value()));
      break;
    }
    case kV1Key:
    case kV2Key: mTargets.engine.GetLayer(paramIdx - kV1Key).Voice(0).key = std::clamp(Truncated(v), 0, 13); break;
    case kV1NoteMode:
    case kV2NoteMode:
    {
      const int32_t n = Truncated(v);
      mTargets.engine.GetLayer(paramIdx - kV1NoteMode).Voice(0).noteMode = n <= 0 ? 0 : (n == 1 ? 1 : 2);
      break;
    }
    case kV1StrictKey:
    case kV2StrictKey: mTargets.engine.GetLayer(paramIdx - kV1StrictKey).Voice(0).strictKey = v >= 0.5; break;
    case kV1HeadStagger:
    case kV2HeadStagger:
      mTargets.engine.GetLayer(paramIdx - kV1HeadStagger).Voice(0).headStagger = Clamped(v, 0.f, 1.f);
      break;
    default: break;
  }
}

// Receives layer 1 row numbers for either layer, with the shared rows already taken out by
// ApplyVoiceParam. Fields with a plain assignment are bounded here, while those with a setter get
// the raw value.
void ParamRouter::ApplyLayerRowParam(int layer, int row, double v)
{
  GrainVoice& voice = mTargets.engine.GetLayer(layer).Voice(0);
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
      // A window out of range falls back to 0, whereas windowB below goes to the nearest end: 9
      // becomes 0 here and 7 there.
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
    // The parameter counts its choices from 0 and the voice its range from 1, so choice 0 is
    // stored as 1 and choice 2 as 3.
    case kV1VarRange: voice.varRange = std::clamp(Truncated(v) + 1, 1, 3); break;
    case kV1VarDir: voice.varDirection = std::clamp(Truncated(v), 0, 2); break;
    case kV1VarScale:
      voice.varScale = std::clamp(Truncated(v), 0, 11);
      // As with the pitch mode, the scale must be stored before Pitch is sent again.
      voice.SetPitch(static_cast<float>(mTargets.plug.GetParam(kV1Pitch + offset)->Value()));
      break;
    case kV1TrigMode: voice.triggerMode = Truncated(v); break;
    case kV1Burst: voice.burst = std::clamp(Truncated(v), 1, 16); break;
    case kV1ESteps:
      voice.euclidSteps = std::clamp(Truncated(v), 1, kMaxEuclidSteps);
      voice.UpdateEuclidPattern();
      break;
    case kV1EFills:
      // Fills are bounded by the step count held at this moment: with 8 steps, 12 fills become 8.
      // The pattern is rebuilt after each of the three Euclid fields is stored.
      voice.euclidFills = std::max(std::min(Truncated(v), voice.euclidSteps.Load()), 0);
      voice.UpdateEuclidPattern();
      break;
    case kV1ERot:
      // A rotation by the full step count would equal none, so the top is one less: 0 to 7 for 8
      // steps.
      voice.euclidRotation = std::max(std::min(Truncated(v), voice.euclidSteps - 1), 0);
      voice.UpdateEuclidPattern();
      break;
    // The level arrives in decibels and can only attenuate: 0 dB gives a gain of 1, and anything
    // above is held there.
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
      // The model has to be stored before the rebuild; the drive below likewise before its filter
      // update.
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

// Moves the playheads to a new Position value without dropping the modulation in force.
void ParamRouter::MoveLayerPosition(int layer, float position)
{
  Layer& l = mTargets.engine.GetLayer(layer);
  GrainVoice& voice = l.Voice(0);
  // On top of the Position modulation of the last block, wrapped as the modulation wraps the playheads, so that its
  // end brings them to the parameter's position.
  const float modulation = mState.lastPositionMod[size_t(layer)].load(std::memory_order_relaxed);
  const float base = std::clamp(position, 0.f, 1.f);
  // Base 0.9 with modulation 0.2 gives 1.1, which WrapToLoop brings back. Without modulation the
  // position is used as it is, unwrapped.
  const float p = modulation == 0.f ? base : voice.WrapToLoop(base + modulation);
  if (mState.PlayMode() != 1)
  {
    // MovePosition takes a distance, not a target: from 0.3 to 0.5 it is handed 0.2. The stretch
    // engine keeps a position of its own, which is set outright.
    voice.MovePosition(p - voice.Position());
    if (l.Engine() == Layer::kStretch)
      l.SetStretchPosition(p);
  }
  else
    l.SetPosition(p);
}
