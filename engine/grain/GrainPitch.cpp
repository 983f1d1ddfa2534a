// A new grain's transposition and the per-sample follow of its held note.
#include "engine/grain/GrainPitch.h"

#include "engine/grain/PitchQuantisation.h"
#include "storage/PitchAnalysis.h"

#include <algorithm>
#include <cmath>

namespace
{
// Picks the read increment of a new grain from its detected note, the key and a random variation,
// then keeps a held note in tune as the source pitch under the grain changes. StartGrainPitch
// leaves the held note, ratio factor and pitch flags in the grain, and FollowHeldNote retunes from
// them, so it has to run second. A negative held note switches the follow off.
constexpr float kMinRatio = 0.125f;
constexpr float kMaxRatio = 8.0f;
constexpr int32_t kFollowInterval = 16;
constexpr float kJumpThresholdSemitones = 0.7f;
constexpr float kLargestNoteDrift = 10.0f;

// The floor turns a zero or negative ratio into about -239 semitones instead of an infinity or
// NaN.
float Semitones(float ratio) { return 12.0f * std::log2(std::max(ratio, 1e-6f)); }

float Ratio(float semitones) { return std::exp2(semitones / 12.0f); }

// The note under a position: the fine pitch, or for tonal grains the note of its hop. False when there is none.
bool NoteUnder(const PitchAnalysis& analysis, const Grain& grain, float position, float& note)
{
  float fine = 0.0f;
  if (!analysis.PitchAt(position, fine))
    return false;
  note = grain.tonal ? analysis.NoteAt(static_cast<uint64_t>(position)) : fine;
  if (note < 0.0f)
    return false;
  // A tonal grain ignores a note more than 10 semitones from the one it started on; the follow
  // then leaves the increment where it is.
  return !grain.tonal || std::fabs(note - grain.detectedNote) <= kLargestNoteDrift;
}
}  // namespace

void StartGrainPitch(const GrainSource& source, const GrainPitchSettings& settings, GrainPitchState& state,
                     int32_t head, float headPitch, float glide, float position, float size, Grain& grain)
{
  const PitchAnalysis* analysis = source.analysis;
  const float rateRatio = source.bufferRate / source.sampleRate;
  const int32_t key = ResolveKey(settings.key, analysis ? analysis->key : -1);
  // Decides which pitch is measured, the note of the hop or the fine pitch. It is stored as
  // grain.tonal so that the follow compares like with like.
  const bool scaleTonal = key >= 0 && settings.pitchMode == kPitchScale && !settings.strictKey;
  const uint64_t startIndex = position > 0.0f ? static_cast<uint64_t>(std::min(position, 1.0e18f)) : 0;

  float detected = 0.0f;
  bool found = false;
  float fine = 0.0f;
  if (analysis && analysis->PitchAt(position, fine))
  {
    detected = scaleTonal ? analysis->NoteAt(startIndex) : fine;
    found = detected >= 0.0f;
  }
  // Only a note that was really found counts: without one, a long grain would pass the four-periods test on note 0.
  const bool voiced = found && size >= 0.012f && FrequencyOfNote(detected) * size >= 4.0f;
  const bool tonal = key >= 0 && voiced;
  const float headOffset = head == 1 || head == 2 ? headPitch : 0.0f;

  float target = 0.0f;
  float startNote = 0.0f;
  float ratio = 1.0f;
  if (tonal)
  {
    startNote = analysis->NoteAt(startIndex);
    const float s = Semitones(glide) + headOffset;
    target =
      settings.strictKey ? s + detected : QuantizePitchToKey(startNote, s, settings.pitchMode, settings.varScale, key);
    ratio = Ratio(target - detected) * rateRatio;
  }
  else if (head == 0)
  {
    ratio = glide * rateRatio;
  }
  else
  {
    ratio =
      Ratio(QuantizePitchToScale(Semitones(glide) + headPitch, settings.pitchMode, settings.varScale)) * rateRatio;
  }

  // Carries what the held note does not contain, the rate ratio and any variation, so the follow
  // can rebuild the increment from the notes.
  float ratioFactor = rateRatio;
  if (AdvancePitchProbability(state.probabilityAccumulator, settings.pitchProbability))
  {
    const float v =
      PickPitchVariation(settings.varMode, settings.varRange, settings.varDirection, settings.varScale, state.rngState);
    if (std::fabs(v) > 1e-4f)
    {
      float factor = 1.0f;
      if (tonal && !settings.strictKey)
      {
        factor = Ratio(QuantizePitchToKey(target, v, settings.varMode, settings.varScale, key) - target);
        if (std::fabs(factor - 1.0f) <= 1e-6f)
          factor = 1.0f;
      }
      else
      {
        factor = Ratio(v);
      }
      ratio *= factor;
      ratioFactor *= factor;
    }
  }

  bool snapped = false;
  if (tonal && settings.strictKey)
  {
    // Dividing out the rate ratio recovers glide, head offset and variation in semitones, and
    // startNote - detected moves the base to the hop's note: with detected 60.3, startNote 60 and
    // a shift of 2, the call gets 1.7, and 60.3 + 1.7 = 62.
    target = QuantizePitchInRange(detected, Semitones(ratio / rateRatio) + startNote - detected, settings.varScale, key,
                                  rateRatio);
    ratio = Ratio(target - detected) * rateRatio;
    // The variation is now part of target; left in the factor it would be applied twice by the
    // follow.
    ratioFactor = rateRatio;
    snapped = true;
  }

  // A glide or rate that is not a number must not reach the read position.
  if (!std::isfinite(ratio))
    ratio = std::isfinite(rateRatio) ? rateRatio : 1.0f;
  grain.increment = std::clamp(ratio, kMinRatio, kMaxRatio);

  const bool modeHolds = settings.pitchMode != kPitchFree && settings.pitchMode != kPitchChromatic;
  if (tonal && (snapped || modeHolds) && (settings.noteMode != 0 || snapped))
  {
    grain.heldNote = target;
    grain.ratioFactor = ratioFactor;
    grain.analysisFrame = AnalysisFrameOf(analysis, position);
  }
  else
  {
    grain.heldNote = -1.0f;
    grain.ratioFactor = 1.0f;
    grain.analysisFrame = 0;
  }
  grain.snappedInRange = snapped;
  grain.detectedNote = detected;
  grain.tonal = scaleTonal;
}

void FollowHeldNote(const GrainSource& source, Grain& grain, float bend)
{
  const PitchAnalysis* analysis = source.analysis;
  if (grain.heldNote < 0.0f || !analysis || grain.wrapLength >= 1)
    return;
  const float sign = grain.increment < 0.0f ? -1.0f : 1.0f;

  const bool fine = !analysis->rawPitch.empty() || grain.snappedInRange;
  if (!fine)
  {
    const uint64_t frame = AnalysisFrameOf(analysis, grain.readPosition);
    if (frame == grain.analysisFrame)
      return;
    // Stored before the lookup, so a hop without a usable note is tried once and keeps the
    // increment.
    grain.analysisFrame = frame;
    float note = 0.0f;
    if (NoteUnder(*analysis, grain, grain.readPosition, note))
      grain.increment = sign * std::clamp(Ratio(grain.heldNote - note) * grain.ratioFactor, kMinRatio, kMaxRatio);
    return;
  }

  if (grain.followCountdown <= 0)
  {
    grain.followCountdown = kFollowInterval;
    float note = 0.0f;
    if (!NoteUnder(*analysis, grain, grain.readPosition, note))
    {
      grain.incrementSlew = 0.0f;
    }
    else
    {
      const float ratio = HeldNoteRatio(grain.heldNote, note, grain.ratioFactor, grain.snappedInRange);
      const float wanted = sign * std::clamp(ratio, kMinRatio, kMaxRatio);
      // Distance in semitones, direction ignored: from 1.00 to 1.05 is 0.84 and may jump, to 1.04
      // is 0.68 and glides.
      const float jump = std::fabs(12.0f * std::log2(std::fabs(wanted) / std::fabs(grain.increment)));
      // Room for the old stream during the whole fade: 144 samples at one frame each need 147
      // frames to either edge.
      const float margin = 3.0f + static_cast<float>(grain.fadeLength) * std::fabs(grain.increment * bend);
      const float end = std::min(grain.regionEnd, static_cast<float>(source.frames));
      const bool inside = grain.readPosition - grain.regionStart > margin && end - grain.readPosition > margin;
      // A running fade blocks another jump, since the grain stores only one old stream.
      if (grain.sustainLength <= 0.0f && jump > kJumpThresholdSemitones && grain.fadeRemaining < 1 && inside)
        StartPitchJump(grain, wanted);
      else
        grain.incrementSlew = (wanted - grain.increment) / kFollowInterval;
    }
  }
  // The slew is a sixteenth of the gap and is added on 16 calls, so the wanted increment is
  // reached just before the next measurement.
  grain.followCountdown -= 1;
  grain.increment += grain.incrementSlew;
}
