// The transposition of a new grain (key snapping, variation, strict key, held note) and the hold follow.
#pragma once

#include "engine/grain/Grain.h"
#include "engine/grain/GrainReads.h"

#include <cstdint>

// The voice's pitch settings that a new grain reads.
struct GrainPitchSettings
{
  int32_t key = 0;  // 0 "Off", 1..12 "C".."B", 13 "Auto"
  int32_t pitchMode = 4;  // EPitchMode
  int32_t varMode = 0;
  int32_t varRange = 1;  // octaves
  int32_t varDirection = 0;
  int32_t varScale = 0;
  int32_t noteMode = 1;  // 0 "Off", 1 "Hold", 2 "Sustain"
  bool strictKey = false;
  float pitchProbability = 0.0f;  // 0..1
};

// The voice's state that a new grain advances: the error-diffusion accumulator and the random generator.
struct GrainPitchState
{
  float probabilityAccumulator = 0.0f;
  uint32_t rngState = 12345;
};

// Sets the grain's increment magnitude (0.125..8; the caller draws the direction), held note, ratio factor,
// analysis frame, detected note and tonal flags. position is the start in frames, size the grain size in seconds,
// glide the voice's glided ratio, headPitch the head's offset in semitones (heads 1 and 2 only).
void StartGrainPitch(const GrainSource& source, const GrainPitchSettings& settings, GrainPitchState& state,
                     int32_t head, float headPitch, float glide, float position, float size, Grain& grain);

// Per sample, while the grain holds a note: retunes the increment as the source pitch under it drifts, gliding
// over 16 samples or jumping with a crossfade (fine mode), or once per analysis frame.
void FollowHeldNote(const GrainSource& source, Grain& grain, float bend);
