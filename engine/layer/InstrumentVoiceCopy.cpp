// The per-block copy of voice 0's sound into the note voices of Instrument mode.
#include "engine/layer/InstrumentVoiceCopy.h"

#include "engine/grain/GrainVoice.h"

#include <algorithm>

namespace
{
void CopyEnvelopeShape(const Envelope& from, Envelope& to, bool withDepth)
{
  to.attack = from.attack;
  to.decay = from.decay;
  to.sustain = from.sustain;
  to.release = from.release;
  if (withDepth)
    to.depth = from.depth;
}

// A loop edge that moved may leave the play position outside the new loop.
void KeepPositionInLoop(GrainVoice& voice)
{
  if (voice.loopEnabled && voice.loopOut - voice.loopIn > 0.001f)
    voice.position = voice.WrapToLoop(voice.position);
}
}  // namespace

void CopyVoiceSound(const GrainVoice& from, GrainVoice& to)
{
  to.speed = std::clamp(from.speed, -2.0f, 2.0f);

  const float ratio = std::clamp(from.pitchRatio, 0.25f, 4.0f);
  const bool glided = to.glideTime > 0.001f;
  to.pitchRatio = ratio;
  to.glideTarget = ratio;
  if (!glided)
    to.glideCurrent = ratio;

  to.size = std::clamp(from.size, 0.001f, 3.0f);
  to.density = std::clamp(from.density, 0.1f, 512.0f);
  to.spawnInterval = to.density <= 0.1f ? to.sampleRate * 10.0f : to.sampleRate / to.density;
  to.jitter = std::clamp(from.jitter, 0.0f, 0.5f);
  to.spread = std::clamp(from.spread, 0.0f, 1.0f);
  to.pan = std::clamp(from.pan, -1.0f, 1.0f);
  to.windowA = from.windowA;
  to.tilt = std::clamp(from.tilt, 0.0f, 1.0f);
  to.curve = std::clamp(from.curve, 0.0f, 1.0f);
  to.sides = std::clamp(from.sides, 0.0f, 1.0f);
  to.decay = std::clamp(from.decay, 0.1f, 15.0f);

  const bool morphStill = to.morphRate <= 1e-4f;
  to.windowMorph = from.windowMorph;
  to.windowB = std::clamp(from.windowB, int32_t(0), int32_t(7));
  to.morphAmount = std::clamp(from.morphAmount, 0.0f, 1.0f);
  to.morphRate = std::clamp(from.morphRate, 0.0f, 5.0f);
  if (morphStill || to.morphRate <= 1e-4f)
    to.effectiveMorph = to.morphAmount;

  // The drive joins cutoff and resonance before the filter is updated, so all three reach the same block.
  to.cutoff = std::clamp(from.cutoff, 20.0f, 20000.0f);
  to.resonance = std::clamp(from.resonance, 0.0f, 1.0f);
  to.drive = std::clamp(from.drive, 0.0f, 1.0f);
  to.UpdateFilter();
  if (to.filterModel != from.filterModel)
  {
    to.filterModel = from.filterModel;
    to.pendingFilterModel = from.filterModel;
  }

  to.pitchProbability = std::clamp(from.pitchProbability, 0.0f, 1.0f);
  to.varMode = std::clamp(from.varMode, int32_t(0), int32_t(4));
  to.varRange = std::clamp(from.varRange, int32_t(1), int32_t(3));
  to.varDirection = std::clamp(from.varDirection, int32_t(0), int32_t(2));
  to.varScale = std::clamp(from.varScale, int32_t(0), int32_t(11));
  to.pitchMode = std::clamp(from.pitchMode, int32_t(0), int32_t(4));
  to.key = std::clamp(from.key, int32_t(0), int32_t(13));
  to.noteMode = from.noteMode;
  to.reverseProbability = std::clamp(from.reverseProbability, 0.0f, 1.0f);
  to.ratioMode = from.ratioMode;
  to.overlap = std::clamp(from.overlap, 1.0f, 8.0f);
  to.scanRate = std::clamp(from.scanRate, 0.0f, 5.0f);
  to.scanDepth = std::clamp(from.scanDepth, 0.0f, 0.5f);
  to.triggerMode = from.triggerMode;
  to.burst = std::clamp(from.burst, int32_t(1), int32_t(16));
  to.grainLevel = std::clamp(from.grainLevel, 0.0f, 1.0f);
  to.dynamicProbability = std::clamp(from.dynamicProbability, 0.0f, 1.0f);
  to.dynamicRange = std::clamp(from.dynamicRange, 0.0f, 1.0f);
  to.glideTime = std::clamp(from.glideTime, 0.0f, 2.0f);
  to.freeze = from.freeze;

  to.loopEnabled = from.loopEnabled;
  KeepPositionInLoop(to);
  to.loopIn = std::clamp(from.loopIn, 0.0f, 1.0f);
  KeepPositionInLoop(to);
  to.loopOut = std::clamp(from.loopOut, 0.0f, 1.0f);
  KeepPositionInLoop(to);

  CopyEnvelopeShape(from.filterEnvelope, to.filterEnvelope, true);
  CopyEnvelopeShape(from.spareEnvelope, to.spareEnvelope, true);
  CopyEnvelopeShape(from.ampEnvelope, to.ampEnvelope, false);
}
