// The per-block copy of voice 0's settings into the note voices of Instrument mode.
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
    voice.SeekHead(0, voice.WrapToLoop(voice.Position()));
}
}  // namespace

void CopyLayerSettings(const GrainVoice& from, GrainVoice& to)
{
  // The settings whose old values decide how the voice moves to the new ones.
  const bool glided = to.glideTime > 0.001f;
  const bool morphStill = to.morphRate <= 1e-4f;
  const int32_t oldModel = to.filterModel;
  const int32_t oldHeads = to.headCount;
  const float oldLoopIn = to.loopIn;
  const float oldLoopOut = to.loopOut;
  // The note's velocity.
  const float level = to.voiceLevel;
  CopySettings(from, to);
  to.voiceLevel = level;
  const GrainVoiceSettings s = SanitisedSettings(to);

  // Heads the layer adds start where the note voice's head 0 stands.
  if (s.headCount != oldHeads)
    to.SetHeadCount(s.headCount);

  to.SetPitchRatio(std::clamp(from.PitchRatio(), 0.25f, 4.0f), !glided);

  if (morphStill || s.morphRate <= 1e-4f)
    to.SetCurrentMorph(s.morphAmount);

  // Cutoff, resonance and drive arrived together, so all three reach the same block.
  to.UpdateFilter();
  if (oldModel != s.filterModel)
    to.RequestFilterModel(s.filterModel);

  // The loop edges move one after the other, each keeping the play position inside the loop as it stands.
  to.loopIn = oldLoopIn;
  to.loopOut = oldLoopOut;
  KeepPositionInLoop(to);
  to.loopIn = s.loopIn;
  KeepPositionInLoop(to);
  to.loopOut = s.loopOut;
  KeepPositionInLoop(to);

  CopyEnvelopeShape(from.FilterEnvelope(), to.FilterEnvelope(), true);
  CopyEnvelopeShape(from.SpareEnvelope(), to.SpareEnvelope(), true);
  CopyEnvelopeShape(from.AmpEnvelope(), to.AmpEnvelope(), false);
}
