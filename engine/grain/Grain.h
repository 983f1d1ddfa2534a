// One entry of a grain voice's pool: where it reads, how fast, and the state of its crossfades and held note.
#pragma once

#include <cstdint>

// The fields the grain loop reads for every grain and sample come first and share one cache line.
struct alignas(64) Grain
{
  bool active = false;
  bool looped = false;
  float readPosition = 0.0f;  // buffer frames
  float phase = 0.0f;  // 0..1; the grain ends at 1
  float increment = 0.0f;  // buffer frames per output sample; negative = reverse
  float level = 0.0f;
  int32_t window = 0;
  float decay = 5.0f;
  float regionStart = 0.0f;  // frames
  float regionEnd = 0.0f;
  float edgeGain = 1.0f;
  int32_t wrapLength = 0;  // 0 = no loop-wrap crossfade
  float heldNote = -1.0f;  // absolute MIDI note held, -1 = none
  int32_t fadeRemaining = 0;
  float sustainLength = 0.0f;  // 0 = no sustain loop
  float sustainFadeProgress = -1.0f;  // -1 = no sustain crossfade

  float length = 0.0f;  // output samples
  float pan = 0.0f;
  int32_t head = 0;
  int32_t wrapProgress = 0;
  float wrapTarget = 0.0f;
  float wrapIncrement = 0.0f;
  float wrapNote = -1.0f;
  float ratioFactor = 1.0f;
  bool snappedInRange = false;
  bool tonal = false;
  float wrapCrossfadeCap = 0.0f;  // samples
  float detectedNote = 0.0f;
  int32_t followCountdown = 0;
  float incrementSlew = 0.0f;
  float fadeFromPosition = 0.0f;
  float fadeFromIncrement = 0.0f;
  int32_t fadeLength = 1;
  float sustainFromPosition = 0.0f;
  uint64_t analysisFrame = 0;
  float sustainBoundary = 0.0f;
  float segmentStart = 0.0f;
  float segmentEnd = 0.0f;
  float sustainFadeLength = 0.0f;
};
