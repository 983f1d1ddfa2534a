// How a grain reads its buffer: the main read and its crossfades, pitch jumps and loop wraps.
#pragma once

#include "engine/grain/Grain.h"

#include <cstdint>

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
