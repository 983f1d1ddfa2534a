// Sustain loops: a grain in note mode "Sustain" loops over whole pitch periods inside the note it started on.
#pragma once

#include "engine/grain/Grain.h"
#include "engine/grain/GrainReads.h"

// The loop region of the voice, normalised 0..1 of the buffer.
struct GrainLoop
{
  bool enabled = false;
  float in = 0.0f;
  float out = 1.0f;
};

// At spawn in note mode "Sustain": loops the grain over whole pitch periods inside the note at its start. Returns
// false, leaving the grain as it was, whenever the note or the loop cannot be found.
bool SetupSustainLoop(const GrainSource& source, Grain& grain, float startPosition, bool reversed,
                      const GrainLoop& loop);
// Each sample of a sustained grain after its read position moved: jumps back by the loop length at the boundary.
void AdvanceSustainLoop(const GrainSource& source, Grain& grain);
// Normalised difference between the streams before and after a sustain jump; 1e9 when either leaves the segment.
double SustainMismatch(const GrainSource& source, const Grain& grain, float oldPosition, float newPosition,
                       float offset);
