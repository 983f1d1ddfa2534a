// Sustain loops over whole periods of a note, with jumps aligned by a small mismatch search.
#include "engine/sample/SustainLoop.h"

#include "storage/PitchAnalysis.h"

#include <algorithm>
#include <cmath>

namespace
{
// Points compared along one crossfade. With a fade of 960 frames they lie 40 frames apart, the
// last at 920.
constexpr int kMismatchPoints = 24;
// Keeps the quotient defined when both streams are silent: 0 / 1e-12 is 0, which counts as a
// perfect match.
constexpr double kMismatchFloor = 1e-12;
// A sustained grain jumps at most this often in one sample; more would mean a loop shorter than the travel.
constexpr int kMaxSustainJumps = 4;

// Mono frame of the source as double, or false when the index is outside [lo, hi) or the channels.
bool MonoAt(const GrainSource& source, double position, double lo, double hi, double& mono)
{
  // The negated comparisons also turn away a NaN position, which must not reach the unsigned cast
  // below.
  const double index = std::trunc(position);
  if (!(index >= lo) || !(index < hi) || index < 0.0 || index >= static_cast<double>(source.frames))
    return false;
  const auto i = static_cast<uint64_t>(index);
  mono = (static_cast<double>(source.left[i]) + static_cast<double>(source.right[i])) * 0.5;
  return true;
}
}  // namespace

bool SetupSustainLoop(const GrainSource& source, Grain& grain, float startPosition, bool reversed,
                      const GrainLoop& loop)
{
  const PitchAnalysis* analysis = source.analysis;
  if (!analysis || !(startPosition >= 0.0f))
    return false;
  const uint64_t hop = analysis->hopSize;
  // A hop of 0 would divide by zero here. It maps to frame 0 instead and fails later, as the
  // note's end becomes 0 and o > h cannot hold.
  const uint64_t frame = hop == 0 ? 0 : static_cast<uint64_t>(startPosition) / hop;
  if (frame >= analysis->noteStart.size() || frame >= analysis->noteEnd.size())
    return false;
  const int32_t noteFirst = analysis->noteStart[frame];
  const int32_t noteLast = analysis->noteEnd[frame];
  float note = 0.0f;
  if (noteFirst < 0 || noteLast <= noteFirst || !analysis->PitchAt(startPosition, note))
    return false;

  const auto frames = static_cast<float>(source.frames);
  const auto hopF = static_cast<float>(hop);
  float h = static_cast<float>(noteFirst) * hopF;
  float o = std::min(static_cast<float>(noteLast) * hopF, frames);
  // The voice's loop can only narrow the note. A region of 0.001 of the buffer or less is ignored.
  if (loop.enabled && loop.out - loop.in > 0.001f)
  {
    h = std::max(h, loop.in * frames);
    o = std::min(o, loop.out * frames);
  }
  // Two empty stable lists set no further limit, but once either has entries both must cover this
  // frame.
  if (!analysis->stableStart.empty() || !analysis->stableEnd.empty())
  {
    if (frame >= analysis->stableStart.size() || frame >= analysis->stableEnd.size() ||
        analysis->stableStart[frame] < 0)
      return false;
    h = std::max(h, static_cast<float>(analysis->stableStart[frame]) * hopF);
    o = std::min(o, static_cast<float>(analysis->stableEnd[frame]) * hopF);
  }
  if (!(o > h))
    return false;

  const float anchorStart = std::clamp(startPosition, h, o - 1.0f);
  const float frequency = FrequencyOfNote(note);
  if (!(frequency > 0.0f))
    return false;
  const float period = source.bufferRate / frequency;
  if (!(period > 1.0f))
    return false;
  // The fade is 20 ms or two periods, whichever is longer, but at most an eighth of the segment.
  // At 48 kHz and 100 Hz the period is 480 frames, and a 48000-frame segment gets a fade of about
  // 960. Between the margins of 963 frames 46074 remain, so 95 whole periods fit and the loop is
  // 45600 frames long.
  const float fade = std::min(std::max(0.02f * source.bufferRate, 2.0f * period), 0.125f * (o - h));
  const float loopEnd = o - (fade + 3.0f);
  const float loopStart = h + fade + 3.0f;
  const float periods = std::floor((loopEnd - loopStart) / period);
  if (!(periods >= 2.0f))
    return false;
  const float loopLength = periods * period;
  const float anchor = reversed ? anchorStart : anchorStart + loopLength;
  // A forward grain jumps one loop length after its start, a reversed one travels down from its
  // start. Either way the boundary stays at or below loopEnd.
  const float boundary = std::min(loopEnd, anchor);
  // A loop shorter than 80 ms of travel would jump so often that it buzzes.
  if (std::fabs(grain.increment) * 0.08f * source.sampleRate > loopLength)
    return false;

  // The grain is written only after the last failing return, so a refused loop changes nothing in
  // it.
  grain.sustainLength = loopLength;
  // Raises a low boundary so that a jump back by loopLength lands no earlier than loopStart.
  grain.sustainBoundary = std::max(boundary, loopLength + loopStart);
  grain.segmentStart = h;
  grain.segmentEnd = o;
  grain.sustainFadeLength = std::min(0.25f * loopLength, fade);
  grain.sustainFadeProgress = -1.0f;
  grain.readPosition = std::clamp(anchorStart, grain.sustainBoundary - loopLength, grain.sustainBoundary - 1.0f);
  return true;
}

double SustainMismatch(const GrainSource& source, const Grain& grain, float oldPosition, float newPosition,
                       float offset)
{
  // Points run in the direction of travel, over the frames that follow the jump.
  const double direction = grain.increment < 0.0f ? -1.0 : 1.0;
  const double lo = static_cast<double>(grain.segmentStart) + 2.0;
  const double hi = static_cast<double>(grain.segmentEnd) - 2.0;
  double difference = 0.0;
  double energy = 0.0;
  for (int j = 0; j < kMismatchPoints; ++j)
  {
    const double u = j * static_cast<double>(grain.sustainFadeLength) * direction / kMismatchPoints;
    double a = 0.0;
    double b = 0.0;
    if (!MonoAt(source, static_cast<double>(oldPosition) + u, lo, hi, a) ||
        !MonoAt(source, static_cast<double>(newPosition + offset) + u, lo, hi, b))
      return 1e9;
    difference += (a - b) * (a - b);
    energy += a * a + b * b;
  }
  // Dividing by the energy makes the score independent of level: equal streams give 0, inverted
  // ones about 2.
  return difference / (kMismatchFloor + energy);
}

void AdvanceSustainLoop(const GrainSource& source, Grain& grain)
{
  const float loopLength = grain.sustainLength;
  if (!(loopLength > 0.0f) || !std::isfinite(loopLength))
    return;
  const bool reversed = grain.increment < 0.0f;
  for (int jump = 0; jump < kMaxSustainJumps; ++jump)
  {
    const float old = grain.readPosition;
    const bool due = reversed ? old <= grain.sustainBoundary - loopLength : old >= grain.sustainBoundary;
    if (!due)
      return;
    const float landing = reversed ? old + loopLength : old - loopLength;
    float chosen = 0.0f;
    // The exact whole-period jump is tried first, and a score below 0.002 skips the search.
    double best = SustainMismatch(source, grain, old, landing, 0.0f);
    if (best >= 0.002)
    {
      // Searches up to a sixteenth of the fade, at most 64 frames, to either side. A fade of 960
      // gives steps of 7.5 and a reach of 60 frames.
      const float step = std::min(grain.sustainFadeLength / 16.0f, 64.0f) / 8.0f;
      for (int i = -8; i <= 8; ++i)
      {
        const float offset = static_cast<float>(i) * step;
        const double mismatch = SustainMismatch(source, grain, old, landing, offset);
        // The strict comparison keeps the plain landing when no offset beats it, also when every
        // try scores 1e9.
        if (mismatch < best)
        {
          best = mismatch;
          chosen = offset;
        }
      }
    }
    // The old position is saved before the jump overwrites it, and progress 0 restarts the fade
    // from there.
    grain.sustainFromPosition = old;
    grain.readPosition = landing + chosen;
    grain.sustainFadeProgress = 0.0f;
  }
}
