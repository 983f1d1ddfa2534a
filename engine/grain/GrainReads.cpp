// Grain reads: the main read with its crossfades, pitch jumps, and loop wraps aligned to the material.
#include "engine/grain/GrainReads.h"

#include "engine/sample/SampleReading.h"
#include "storage/PitchAnalysis.h"
#include "storage/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Produces a grain's stereo frame and carries it through sustain, pitch-jump and loop-wrap
// crossfades, whose progress is kept in the grain itself. For a wrap, PlanLoopWrap picks the
// landing point and sets wrapLength, ReadGrainFrame blends towards it, and AdvanceLoopWrap moves
// the target stream and finally hands the grain over to it. A wrapLength of 0 means that no wrap
// is running. PlanLoopWrap does not test this, so calling it during a wrap would restart the
// crossfade.
constexpr int kMismatchPoints = 24;
// Keeps the division defined when both streams are silent; the mismatch is then 0.
constexpr double kMismatchFloor = 1e-12;
// Crossfade lengths are counted in int32 samples.
constexpr float kLongestCrossfade = 16777216.0f;

float Smoothstep(float t) { return (3.0f - 2.0f * t) * t * t; }
}  // namespace

void ReadSource(const GrainSource& source, float position, const GrainBounds& bounds, float& left, float& right)
{
  ReadStereo(source.left, source.right, position, source.frames, bounds.startIndex, bounds.endIndex, left, right);
}

GrainSource MakeGrainSource(const SampleBuffer& buffer, const PitchAnalysis* analysis, float sampleRate)
{
  GrainSource source;
  source.frames = buffer.ReadableFrames();
  source.left = source.frames > 0 ? buffer.left.data() : nullptr;
  source.right = source.frames > 0 ? buffer.right.data() : nullptr;
  source.bufferRate = buffer.ReadRate();
  // StartGrainPitch divides by this rate, so zero, negative and non-finite values are replaced
  // here.
  source.sampleRate = std::isfinite(sampleRate) && sampleRate >= 1.0f ? sampleRate : 1.0f;
  source.analysis = analysis;
  source.seamBuffer = buffer.HasSeamCrossfade() ? &buffer : nullptr;
  return source;
}

GrainBounds BoundsOfRegion(float start, float end, uint64_t frames)
{
  const auto f = static_cast<double>(frames);
  auto index = [f](float x)
  {
    // Rounding up keeps reads off a frame that lies partly before the region: 10.2 to 20.5 gives
    // indices 11 up to, but not including, 21. Negative and NaN positions become 0.
    const double c = std::ceil(static_cast<double>(x));
    return static_cast<uint64_t>(c >= 0.0 ? std::min(c, f) : 0.0);
  };
  GrainBounds bounds;
  bounds.startIndex = index(start);
  bounds.endIndex = index(std::min(end, static_cast<float>(frames)));
  return bounds;
}

uint64_t AnalysisFrameOf(const PitchAnalysis* analysis, float position)
{
  // Written as a negated comparison so that NaN also gives frame 0.
  if (!analysis || analysis->hopSize == 0 || !(position > 0.0f))
    return 0;
  return static_cast<uint64_t>(std::min(static_cast<double>(position), 1e18)) / analysis->hopSize;
}

float HeldNoteRatio(float& heldNote, float note, float ratioFactor, bool folded)
{
  float ratio = std::exp2((heldNote - note) / 12.0f) * ratioFactor;
  // Doubling or halving could never bring zero or a non-finite ratio into range, so these return
  // unfolded.
  if (!folded || !(ratio > 0.0f) || !std::isfinite(ratio))
    return ratio;
  // Ratio and held note move together, so the formula above still holds: 0.05 becomes 0.2 after
  // two octaves and the note rises by 24.
  for (int octave = 0; octave < 64 && ratio < 0.125f; ++octave)
  {
    ratio *= 2.0f;
    heldNote += 12.0f;
  }
  for (int octave = 0; octave < 64 && ratio > 8.0f; ++octave)
  {
    ratio *= 0.5f;
    heldNote -= 12.0f;
  }
  return ratio;
}

void StartPitchJump(Grain& grain, float newIncrement)
{
  // Both streams start from the same frame and differ only in speed, so the fade begins without a
  // step.
  grain.fadeFromPosition = grain.readPosition;
  grain.fadeFromIncrement = grain.increment;
  grain.fadeRemaining = std::max(1, grain.fadeLength);
  grain.increment = newIncrement;
  grain.incrementSlew = 0.0f;
}

void ReadGrainFrame(const GrainSource& source, Grain& grain, const GrainBounds& bounds, float bend, float& outLeft,
                    float& outRight)
{
  float left = 0.0f;
  float right = 0.0f;
  if (source.seamBuffer)
    ReadStereoLiveSeam(*source.seamBuffer, grain.readPosition, source.frames, bounds.startIndex, bounds.endIndex, left,
                       right);
  else
    ReadSource(source, grain.readPosition, bounds, left, right);

  if (grain.sustainFadeProgress >= 0.0f)
  {
    // Once the old stream leaves its segment the fade ends at once and only the new stream is
    // heard.
    if (grain.sustainFromPosition >= grain.segmentStart && grain.sustainFromPosition <= grain.segmentEnd - 1.0f)
    {
      // The sustain fade is linear and counts buffer frames travelled, not samples: over 100
      // frames at 2 per sample the gain rises by 0.02 each sample.
      const float g =
        grain.sustainFadeLength > 0.0f ? std::min(1.0f, grain.sustainFadeProgress / grain.sustainFadeLength) : 1.0f;
      float oldLeft = 0.0f;
      float oldRight = 0.0f;
      ReadSource(source, grain.sustainFromPosition, bounds, oldLeft, oldRight);
      left = (1.0f - g) * oldLeft + g * left;
      right = (1.0f - g) * oldRight + g * right;
      grain.sustainFromPosition += bend * grain.increment;
      grain.sustainFadeProgress += std::fabs(bend * grain.increment);
      if (grain.sustainFadeLength < grain.sustainFadeProgress)
        grain.sustainFadeProgress = -1.0f;
    }
    else
    {
      grain.sustainFadeProgress = -1.0f;
    }
  }

  if (grain.fadeRemaining >= 1)
  {
    float oldLeft = 0.0f;
    float oldRight = 0.0f;
    ReadSource(source, grain.fadeFromPosition, bounds, oldLeft, oldRight);
    // Runs from 0, where only the old stream sounds, to just under 1 on the last faded sample.
    const float t = 1.0f - static_cast<float>(grain.fadeRemaining) / static_cast<float>(std::max(1, grain.fadeLength));
    const float k = Smoothstep(t);
    left = oldLeft + k * (left - oldLeft);
    right = oldRight + k * (right - oldRight);
    // The old stream keeps its own speed, while the sustain fade above moves with the current
    // increment.
    grain.fadeFromPosition += bend * grain.fadeFromIncrement;
    grain.fadeRemaining -= 1;
  }

  if (grain.wrapLength >= 1)
  {
    float targetLeft = 0.0f;
    float targetRight = 0.0f;
    ReadSource(source, grain.wrapTarget, bounds, targetLeft, targetRight);
    const float k = Smoothstep(static_cast<float>(grain.wrapProgress) / static_cast<float>(grain.wrapLength));
    left += k * (targetLeft - left);
    right += k * (targetRight - right);
  }
  outLeft = left;
  outRight = right;
}

void AdvanceLoopWrap(const GrainSource& source, Grain& grain, float bend)
{
  if (grain.wrapLength < 1)
    return;
  grain.wrapTarget += bend * grain.wrapIncrement;
  grain.wrapProgress += 1;
  if (grain.wrapProgress < grain.wrapLength)
    return;
  grain.readPosition = grain.wrapTarget;
  grain.increment = grain.wrapIncrement;
  grain.heldNote = grain.wrapNote;
  grain.wrapLength = 0;
  // A pitch jump begun before the wrap would otherwise bring back audio from the old edge.
  grain.fadeRemaining = 0;
  // Makes a fine follow measure the note at the new position on its next call.
  grain.followCountdown = 0;
  grain.incrementSlew = 0.0f;
  grain.analysisFrame = AnalysisFrameOf(source.analysis, grain.readPosition);
}

double LoopWrapMismatch(const GrainSource& source, const Grain& grain, const GrainBounds& bounds, float bend,
                        float target, float newIncrement, float crossfadeLength)
{
  double difference = 0.0;
  double energy = 0.0;
  for (int j = 0; j < kMismatchPoints; ++j)
  {
    const float g = crossfadeLength * static_cast<float>(j) / kMismatchPoints;
    float leftA = 0.0f;
    float rightA = 0.0f;
    float leftB = 0.0f;
    float rightB = 0.0f;
    ReadSource(source, grain.readPosition + grain.increment * bend * g, bounds, leftA, rightA);
    ReadSource(source, target + newIncrement * bend * g, bounds, leftB, rightB);
    const double dl = static_cast<double>(leftA) - static_cast<double>(leftB);
    const double dr = static_cast<double>(rightA) - static_cast<double>(rightB);
    difference += dl * dl + dr * dr;
    energy += static_cast<double>(leftA) * static_cast<double>(leftA) +
              static_cast<double>(rightA) * static_cast<double>(rightA) +
              static_cast<double>(leftB) * static_cast<double>(leftB) +
              static_cast<double>(rightB) * static_cast<double>(rightB);
  }
  // Dividing by the energy stops quiet spots from winning by level alone: equal streams give 0, a
  // silent one against a sounding one about 1, and opposite polarity about 2.
  return difference / (kMismatchFloor + energy);
}

void PlanLoopWrap(const GrainSource& source, Grain& grain, float bend)
{
  const float travel = std::fabs(grain.increment * bend);
  if (!(travel > 0.0f) || !std::isfinite(travel))
    return;
  const bool reversed = grain.increment < 0.0f;
  const float distance =
    reversed ? grain.readPosition - grain.regionStart : grain.regionEnd - 1.0f - grain.readPosition;
  const float span = grain.regionEnd - grain.regionStart - 6.0f;
  // A crossfade may cover at most a quarter of the usable span, with a minimum of one sample: 1000
  // frames at a travel of 1 allow 250 samples.
  const float cap = std::min(grain.wrapCrossfadeCap, std::max(1.0f, span / (4.0f * travel)));
  if (!std::isfinite(cap) || !std::isfinite(distance) || distance > cap * travel + 3.0f)
    return;

  // Lands a few frames inside the opposite edge, leaving room for the neighbouring taps of the
  // cubic read.
  const float target = reversed ? grain.regionEnd - 3.0f : grain.regionStart + 2.0f;
  const float direction = reversed ? -1.0f : 1.0f;
  float newIncrement = grain.increment;
  float newHeldNote = grain.heldNote;
  const PitchAnalysis* analysis = source.analysis;
  float targetNote = 0.0f;
  const bool targetHasNote = analysis && analysis->PitchAt(target, targetNote);
  if (grain.heldNote >= 0.0f && targetHasNote)
  {
    const float note = grain.tonal ? analysis->NoteAt(static_cast<uint64_t>(target)) : targetNote;
    if (!grain.tonal || std::fabs(note - grain.detectedNote) <= 10.0f)
    {
      // Folding may shift the note by octaves, so it works on a copy; the grain's own note changes
      // only when the wrap completes.
      const float ratio = HeldNoteRatio(newHeldNote, note, grain.ratioFactor, grain.snappedInRange);
      newIncrement = direction * std::clamp(ratio, 0.125f, 8.0f);
    }
  }

  const float newTravel = std::max(std::fabs(newIncrement * bend), travel);
  // The middle term ends the fade about two frames before the edge: a distance of 102 at a travel
  // of 2 leaves 50 samples.
  const float length =
    std::min({cap, std::max(1.0f, (distance - 2.0f) / travel), std::max(1.0f, span / (4.0f * newTravel))});
  const float crossfade = std::max(1.0f, std::trunc(std::clamp(length, 0.0f, kLongestCrossfade)));

  // Align the target to the material: one pitch period of search where the note is known, else 5 ms.
  float width = targetHasNote ? source.bufferRate / FrequencyOfNote(targetNote) : 0.005f * source.bufferRate;
  // On a short region the search stays within a quarter of the span; a width of 0 skips it and
  // keeps the plain target.
  width = std::min(width, std::max(0.0f, span / 4.0f));
  if (!std::isfinite(width))
    width = 0.0f;
  const GrainBounds bounds = BoundsOfRegion(grain.regionStart, grain.regionEnd, source.frames);
  float chosen = 0.0f;
  double best = LoopWrapMismatch(source, grain, bounds, bend, target, newIncrement, crossfade);
  for (int i = 1; i <= kMismatchPoints && width > 0.0f; ++i)
  {
    // For a 100 Hz note in a 48000 Hz buffer the width is 480 frames, tried in steps of 20.
    // Offsets lead away from the edge, into the region.
    const float offset = static_cast<float>(i) * width / kMismatchPoints;
    const double mismatch =
      LoopWrapMismatch(source, grain, bounds, bend, target + offset * direction, newIncrement, crossfade);
    // A tie keeps the earlier candidate, the one closer to the edge.
    if (mismatch < best)
    {
      best = mismatch;
      chosen = offset;
    }
  }

  grain.wrapNote = newHeldNote;
  grain.wrapProgress = 0;
  // At least 1 by now, which is what starts the crossfade and suspends FollowHeldNote.
  grain.wrapLength = static_cast<int32_t>(crossfade);
  grain.wrapTarget = target + chosen * direction;
  grain.wrapIncrement = newIncrement;
  // Keeps the outgoing stream at the constant speed that the mismatch was measured with.
  grain.incrementSlew = 0.0f;
}
