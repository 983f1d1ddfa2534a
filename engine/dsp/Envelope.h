// A linear attack-decay-sustain-release envelope stepped once per sample.
#pragma once

#include <cstdint>

enum EEnvelopeState : int32_t
{
  kEnvelopeIdle = 0,
  kEnvelopeAttack,
  kEnvelopeDecay,
  kEnvelopeSustain,
  kEnvelopeRelease,
};

struct Envelope
{
  float attack = 0.01f;  // seconds
  float decay = 0.1f;  // seconds
  float sustain = 1.0f;  // 0..1
  float release = 0.3f;  // seconds
  float depth = 0.0f;  // filter envelope only, -1..1
  float level = 0.0f;
  float releaseFrom = 0.0f;
  int32_t state = kEnvelopeIdle;
  float sampleRate = 48000.0f;

  // One step; returns the new level.
  float Next();
  // Gate on: restarts from level 0 in attack.
  void Start();
  // Gate off: attack, decay or sustain release from the level they reached.
  void Release();
  // Back to idle at level 0.
  void Clear();
  bool Idle() const { return state == kEnvelopeIdle; }
};
