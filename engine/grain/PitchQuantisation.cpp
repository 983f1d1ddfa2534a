// Pitch quantisers with their own tie rules, variation lists and picks, and the pitch probability.
#include "engine/grain/PitchQuantisation.h"

#include <algorithm>
#include <cmath>

namespace
{
// Only the first count slots of intervals are real. Aggregate initialisation fills the rest with
// 0, so a loop that ran past count would meet the root again.
struct Scale
{
  int32_t count;
  ScaleIntervals intervals;
};

// The row position is the scale index that callers pass, so reordering rows changes what a stored
// index means, and row 0 doubles as the fallback. Intervals ascend and stay within 0..11, which
// the tie handling in QuantizePitchToScale relies on.
constexpr std::array<Scale, kNumScales> kScales = {{
  {7, {0, 2, 4, 5, 7, 9, 11}},  // Major
  {7, {0, 2, 3, 5, 7, 8, 10}},  // Minor
  {5, {0, 2, 4, 7, 9}},  // Pent Maj
  {5, {0, 3, 5, 7, 10}},  // Pent Min
  {7, {0, 2, 3, 5, 7, 9, 10}},  // Dorian
  {7, {0, 2, 4, 5, 7, 9, 10}},  // Mixolydian
  {7, {0, 2, 3, 5, 7, 8, 11}},  // Harm Minor
  {7, {0, 1, 3, 5, 7, 8, 10}},  // Phrygian
  {7, {0, 2, 4, 6, 7, 9, 11}},  // Lydian
  {7, {0, 1, 3, 5, 6, 8, 10}},  // Locrian
  {6, {0, 2, 4, 6, 8, 10}},  // Whole Tone
  {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},  // Chromatic
}};

constexpr float kTieTolerance = 1e-6f;
// Octave searches are only meaningful for notes in a musical range; beyond it the input is returned unchanged.
constexpr float kLargestNote = 1.0e6f;

bool OctaveOf(float value, int64_t& octave)
{
  const float o = std::floor(value);
  // The negated comparison rejects NaN as well as infinities and huge values. It must come before
  // the cast, because converting a float that does not fit the integer type is undefined.
  if (!(std::fabs(o) <= kLargestNote))
    return false;
  octave = static_cast<int64_t>(o);
  return true;
}

// Candidates of a mode other than Free and Chromatic: octaves, octaves and fifths, or the scale.
int32_t ModeCandidates(int32_t mode, int32_t scale, ScaleIntervals& candidates)
{
  if (mode == kPitchOctaves)
  {
    candidates[0] = 0;
    return 1;
  }
  if (mode == kPitchOctFifths)
  {
    candidates[0] = 0;
    candidates[1] = 7;
    return 2;
  }
  // Every mode value other than the two above ends here, so an unknown mode behaves like
  // kPitchScale.
  return GetScaleIntervals(scale, candidates);
}

// Nearest candidate to target in the octaves below, at and above the one holding it, relative to the key.
float NearestInKey(float target, const ScaleIntervals& candidates, int32_t count, int32_t key, bool tiesGoUp)
{
  int64_t octave = 0;
  if (!OctaveOf((target - static_cast<float>(key)) / 12.0f, octave))
    return target;
  float result = target;
  float best = 1e9f;
  // The octave above is needed when the target lies past the last interval: with Pent Maj in key
  // 0, note 59 falls in octave 4, where 57 is 2 away, but 60 from octave 5 is only 1 away.
  for (int64_t o = octave - 1; o <= octave + 1; ++o)
  {
    for (int32_t k = 0; k < count; ++k)
    {
      const float candidate = static_cast<float>(12 * o + candidates[k] + key);
      const float distance = std::fabs(candidate - target);
      const bool closer = distance < best - kTieTolerance;
      // The first candidate always wins against the huge starting distance, so a tie compares two
      // real notes. For target 61 in Major with key 0, notes 60 and 62 are both 1 away: tiesGoUp
      // gives 62, otherwise 60 stays.
      const bool tie = std::fabs(distance - best) <= kTieTolerance;
      if (closer || (tie && (tiesGoUp ? candidate > result : candidate < result)))
      {
        result = candidate;
        best = distance;
      }
    }
  }
  return result;
}

// The -1 that ResolveKey returns for no key fails this test, which sends the key quantisers down
// their key-free path.
bool IsKey(int32_t key) { return key >= 0 && key <= 11; }
}  // namespace

int32_t GetScaleIntervals(int32_t scale, ScaleIntervals& intervals)
{
  const Scale& chosen = kScales[scale >= 0 && scale < kNumScales ? scale : 0];
  intervals = chosen.intervals;
  return chosen.count;
}

float QuantizePitchToScale(float x, int32_t mode, int32_t scale)
{
  // A pitch that is not a number must not reach a ratio; no transposition is the safe reading.
  if (!std::isfinite(x))
    return 0.0f;
  if (mode == kPitchFree)
    return x;
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
  if (mode == kPitchChromatic)
    return std::round(x);
  ScaleIntervals candidates;
  const int32_t count = ModeCandidates(mode, scale, candidates);
  float result = 0.0f;
  float best = 1e9f;
  for (int32_t offset = -24; offset <= 24; offset += 12)
  {
    for (int32_t k = 0; k < count; ++k)
    {
      const int32_t c = offset + candidates[k];
      // At offset 24 only interval 0 passes, so 24 is the highest result and an x of 40 also gives
      // 24.
      if (c < -24 || c > 24)
        continue;
      const float distance = std::fabs(static_cast<float>(c) - x);
      // Candidates arrive in ascending order and the comparison is strict, so the lower one wins a
      // tie: in Octaves mode 6 gives 0 and -6 gives -12.
      if (distance < best)
      {
        best = distance;
        result = static_cast<float>(c);
      }
    }
  }
  return result;
}

float QuantizePitchToKey(float a, float b, int32_t mode, int32_t scale, int32_t key)
{
  if (mode != kPitchScale || !IsKey(key))
    return QuantizePitchToKeyOffset(a, b, mode, scale, key);
  ScaleIntervals intervals;
  const int32_t count = GetScaleIntervals(scale, intervals);
  // Rounding a first can change the note: with a = 60.4, b = 1, Major and key 0 the target is 61
  // and the tie goes down to 60, whereas QuantizePitchToKeyOffset sees 61.4 and gives 62.
  return NearestInKey(std::round(a) + b, intervals, count, key, false);
}

float QuantizePitchToKeyOffset(float a, float b, int32_t mode, int32_t scale, int32_t key)
{
  // Without a usable key only the offset is snapped, and a keeps its fraction: a = 60.3 and b =
  // 4.2 in Major give 64.3.
  if (mode == kPitchFree || mode == kPitchChromatic || !IsKey(key))
    return QuantizePitchToScale(b, mode, scale) + a;
  ScaleIntervals candidates;
  const int32_t count = ModeCandidates(mode, scale, candidates);
  return NearestInKey(a + b, candidates, count, key, true);
}

float QuantizePitchInRange(float a, float b, int32_t scale, int32_t key, float ratioFactor)
{
  if (!(ratioFactor > 0.0f) || !std::isfinite(ratioFactor) || !std::isfinite(a) || !std::isfinite(b))
    return a;
  // Solves 0.125 <= 2^((note - a) / 12) * ratioFactor <= 8 for the note. A factor of 1 allows a -
  // 36 to a + 36, a factor of 2 allows a - 48 to a + 24.
  const float lo = a + 12.0f * std::log2(0.125f / ratioFactor);
  const float hi = a + 12.0f * std::log2(8.0f / ratioFactor);
  const float k = static_cast<float>(key);
  int64_t octaveLo = 0;
  int64_t octaveHi = 0;
  if (!OctaveOf((lo - k) / 12.0f, octaveLo) || !OctaveOf(-((hi - k) / 12.0f), octaveHi))
    return a;
  octaveHi = -octaveHi;  // ceil(x) = -floor(-x)
  if (octaveHi + 1 < octaveLo - 1)
    return a;
  ScaleIntervals intervals;
  const int32_t count = GetScaleIntervals(scale, intervals);
  const float target = a + b;
  float result = a;
  float best = 1e9f;
  for (int64_t o = octaveLo - 1; o <= octaveHi + 1; ++o)
  {
    for (int32_t i = 0; i < count; ++i)
    {
      const float candidate = static_cast<float>(12 * o + intervals[i] + key);
      // Out-of-range notes are skipped before distances are compared, so a target beyond the range
      // settles on the nearest allowed note: a = 60, b = 40, factor 1, Major and key 0 give 96
      // rather than 100.
      if (candidate < lo || candidate > hi)
        continue;
      const float distance = std::fabs(candidate - target);
      const bool closer = distance < best - kTieTolerance;
      const bool tie = std::fabs(distance - best) <= kTieTolerance;
      if (closer || (tie && candidate > result))
      {
        result = candidate;
        best = distance;
      }
    }
  }
  return result;
}

int32_t BuildPitchVariationOffsets(int32_t mode, int32_t scale, int32_t octaves, bool up, bool down,
                                   PitchVariationList& offsets)
{
  const int32_t n = std::clamp(octaves, 1, 3);
  int32_t count = 0;
  auto add = [&](int32_t semitones)
  {
    // The longest list the modes below produce is Chromatic over 3 octaves in both directions, 36
    // * 2 = 72 entries, which fits the 128 slots.
    if (count < kMaxPitchVariations)
      offsets[count++] = static_cast<float>(semitones);
  };
  // Downward entries mirror the upward interval. PickPitchVariation selects by position, so
  // changing the order here changes which interval a given random state yields.
  auto addPair = [&](int32_t semitones)
  {
    if (up)
      add(semitones);
    if (down)
      add(-semitones);
  };
  switch (mode)
  {
    case kPitchOctaves:
    case kPitchOctFifths:
      for (int32_t k = 1; k <= n; ++k)
        addPair(12 * k);
      if (mode == kPitchOctFifths)
        for (int32_t j = 0; j < n; ++j)
          addPair(12 * j + 7);
      break;
    case kPitchScale:
    {
      ScaleIntervals intervals;
      const int32_t intervalCount = GetScaleIntervals(scale, intervals);
      // Only the 0 of the first octave is dropped, since it would be no variation; the roots of
      // later octaves stay as 12 and 24.
      for (int32_t octave = 0; octave < n; ++octave)
        for (int32_t i = 0; i < intervalCount; ++i)
          if (12 * octave + intervals[i] != 0)
            addPair(12 * octave + intervals[i]);
      break;
    }
    case kPitchChromatic:
      for (int32_t j = 1; j <= 12 * n; ++j)
        addPair(j);
      break;
    // Free and unknown modes leave the list empty, which PickPitchVariation turns into 0.
    default: break;
  }
  return count;
}

float NextRandom(uint32_t& state)
{
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state) * 2.3283064365386963e-10f;
}

float PickPitchVariation(int32_t varMode, int32_t varRange, int32_t varDirection, int32_t varScale, uint32_t& rngState)
{
  const int32_t n = std::clamp(varRange, 1, 3);
  if (varMode == kPitchFree)
  {
    float lo = 0.0f;
    float hi = 0.0f;
    if (varDirection == kVarBoth || varDirection == kVarDown)
      lo = -12.0f * static_cast<float>(n);
    if (varDirection == kVarBoth || varDirection == kVarUp)
      hi = 12.0f * static_cast<float>(n);
    // A direction outside the three known values leaves both limits at 0 and returns before a
    // draw, so rngState does not advance.
    if (lo == hi)
      return 0.0f;
    return lo + NextRandom(rngState) * (hi - lo);
  }
  const bool up = varDirection == kVarBoth || varDirection == kVarUp;
  const bool down = varDirection == kVarBoth || varDirection == kVarDown;
  PitchVariationList offsets;
  const int32_t count = BuildPitchVariationOffsets(varMode, varScale, n, up, down, offsets);
  if (count == 0)
    return 0.0f;
  // A draw of exactly 1 would index one past the end, hence the limit on the next line: with 14
  // entries 0.5 picks index 7, and 1.0 gives 14, which becomes 13.
  const auto pick = static_cast<int32_t>(NextRandom(rngState) * static_cast<float>(count));
  return offsets[std::min(pick, count - 1)];
}

bool AdvancePitchProbability(float& accumulator, float probability)
{
  // Written as a negation so that NaN also counts as off. Clearing the accumulator keeps an old
  // remainder from triggering early once the probability rises again.
  if (!(probability > 1e-4f))
  {
    accumulator = 0.0f;
    return false;
  }
  if (probability >= 0.9999f)
  {
    accumulator = 0.0f;
    return true;
  }
  accumulator += probability;
  if (accumulator >= 1.0f)
  {
    // Subtracting 1 instead of clearing carries the remainder over, which keeps the long-run share
    // right: 0.75 from an empty accumulator gives false, true, true, true and ends at 0 again.
    accumulator -= 1.0f;
    return true;
  }
  return false;
}

int32_t ResolveKey(int32_t keyParameter, int32_t detectedKey)
{
  if (keyParameter >= 1 && keyParameter <= 12)
    return keyParameter - 1;
  if (keyParameter == 13 && IsKey(detectedKey))
    return detectedKey;
  return -1;
}
