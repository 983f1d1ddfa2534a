// How a grain reads its buffer: the main read and its crossfades, pitch jumps and loop wraps.
#pragma once

#include "engine/grain/Grain.h"
#include "engine/sample/SampleReading.h"

#include <cstdint>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

class SampleBuffer;
struct PitchAnalysis;

// What a grain voice knows about the buffer it plays, gathered once per block.
struct GrainSource
{
  const float* left = nullptr;
  const float* right = nullptr;
  uint64_t frames = 0;  // playable frames, never more than either channel holds
  float bufferRate = 1.0f;  // Hz, at least 1
  float sampleRate = 48000.0f;  // output rate, Hz
  const PitchAnalysis* analysis = nullptr;  // null when the buffer has no current analysis
  const SampleBuffer* seamBuffer = nullptr;  // set while a continuous live recording keeps a seam history
};

// The voice's view of a buffer for one block: effective frames bounded by the channels, the rate at least 1, the
// seam buffer only while it records a loop with a seam. A non-finite or non-positive output rate counts as 1 Hz.
GrainSource MakeGrainSource(const SampleBuffer& buffer, const PitchAnalysis* analysis, float sampleRate);

// Integer read bounds of a grain's region: [ceil(start), min(ceil(end'), F)), end' = min(end, F).
struct GrainBounds
{
  uint64_t startIndex = 0;
  uint64_t endIndex = 0;
};
GrainBounds BoundsOfRegion(float start, float end, uint64_t frames);

// One stereo frame of the grain at its read position: the cubic read (with the live seam when the source has one),
// then the sustain, pitch-jump and loop-wrap crossfades that are running. Advances the crossfades' old streams.
void ReadGrainFrame(const GrainSource& source, Grain& grain, const GrainBounds& bounds, float bend, float& outLeft,
                    float& outRight);

// Cubic read of the source within the bounds.
void ReadSource(const GrainSource& source, float position, const GrainBounds& bounds, float& left, float& right);

// After the read position moved: advances a running loop-wrap crossfade and, when it is complete, continues the
// grain from the wrap target.
void AdvanceLoopWrap(const GrainSource& source, Grain& grain, float bend);

// Starts a pitch-jump crossfade: the old stream fades out over the grain's fade length while the new one plays.
void StartPitchJump(Grain& grain, float newIncrement);

// Each sample of a looped grain without a running wrap crossfade: near the region edge, plans a crossfaded jump
// to the other edge, aligned to the material and, for a held note, re-pitched for the note found there.
void PlanLoopWrap(const GrainSource& source, Grain& grain, float bend);
// Normalised difference between the grain's stream and the wrap target's stream over the crossfade.
double LoopWrapMismatch(const GrainSource& source, const Grain& grain, const GrainBounds& bounds, float bend,
                        float target, float newIncrement, float crossfadeLength);

// The analysis frame of a read position (0 without an analysis hop or for a negative position).
uint64_t AnalysisFrameOf(const PitchAnalysis* analysis, float position);
// The transposition ratio that takes a detected note to the held note; when folded (grains snapped into range) it
// is brought into 0.125..8 by octaves and the held note moves with it.
float HeldNoteRatio(float& heldNote, float note, float ratioFactor, bool folded);

#if defined(__SSE2__)
// The Catmull-Rom read of both channels at fraction t between taps 1 and 2 of the four at l and at r, left in lane
// 0 and right in lane 1, by the operations of CatmullRom in the same order, so each lane holds the very value
// CatmullRom gives.
[[gnu::always_inline]] inline __m128 CatmullRomStereoLanes(const float* l, const float* r, float t)
{
  const __m128 lo = _mm_unpacklo_ps(_mm_loadu_ps(l), _mm_loadu_ps(r));  // l0 r0 l1 r1
  const __m128 hi = _mm_unpackhi_ps(_mm_loadu_ps(l), _mm_loadu_ps(r));  // l2 r2 l3 r3
  const __m128 a = lo;
  const __m128 b = _mm_movehl_ps(lo, lo);
  const __m128 c = hi;
  const __m128 d = _mm_movehl_ps(hi, hi);
  const __m128 tv = _mm_set1_ps(t);
  const __m128 tt = _mm_mul_ps(tv, tv);
  const __m128 ttt = _mm_mul_ps(tt, tv);
  const __m128 linear = _mm_add_ps(b, _mm_mul_ps(_mm_mul_ps(tv, _mm_set1_ps(0.5f)), _mm_sub_ps(c, a)));
  const __m128 square =
    _mm_sub_ps(_mm_add_ps(_mm_sub_ps(a, _mm_mul_ps(_mm_set1_ps(2.5f), b)), _mm_mul_ps(_mm_set1_ps(2.0f), c)),
               _mm_mul_ps(_mm_set1_ps(0.5f), d));
  const __m128 cube =
    _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(b, c)), _mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(d, a)));
  return _mm_add_ps(_mm_add_ps(linear, _mm_mul_ps(tt, square)), _mm_mul_ps(ttt, cube));
}
#endif

// CatmullRom of both channels at once: the values of the two channel reads.
[[gnu::always_inline]] inline void CatmullRomStereo(const float* l, const float* r, float t, float& left, float& right)
{
#if defined(__SSE2__)
  const __m128 value = CatmullRomStereoLanes(l, r, t);
  left = _mm_cvtss_f32(value);
  right = _mm_cvtss_f32(_mm_shuffle_ps(value, value, 1));
#else
  left = CatmullRom(l[0], l[1], l[2], l[3], t);
  right = CatmullRom(r[0], r[1], r[2], r[3], t);
#endif
}
