// The densest grain setting the voice allows, shared by the voice and layer-engine benchmarks: a full grain
// budget over three heads, a chosen window and filter model, over a buffer of noise and a slow sine.
#pragma once

#include "engine/grain/GrainVoice.h"
#include "storage/SampleBuffer.h"

#include <cmath>
#include <cstdint>

inline void FillBenchNoise(SampleBuffer& buffer, uint64_t frames, float rate)
{
  uint32_t seed = 1;
  for (uint64_t i = 0; i < frames; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    buffer.left[i] = static_cast<float>(seed) * 0x1p-32f - 0.5f;
    buffer.right[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  }
  buffer.length = frames;
  buffer.sampleRate = rate;
}

inline void SetUpDensestVoice(GrainVoice& voice, float rate, bool shaped, int32_t window, int32_t model)
{
  voice.SetPosition(0.2f);
  voice.speed = 0.7f;
  voice.SetHeadCount(3);
  voice.SetHeadSpeed(1, -0.5f);
  voice.SetHeadSpeed(2, 1.3f);
  voice.SetHeadPitch(1, 7.0f);
  voice.SetHeadPitch(2, -12.0f);
  voice.SetHeadSize(1, 0.1f);
  voice.SetHeadSize(2, 0.1f);
  voice.headSpread[1] = voice.headSpread[2] = 0.5f;
  // Density far above what the budget allows, so the budget sets it: 0.85 × 0.85 × 64 grains at once.
  voice.density = 512.0f;
  voice.size = 0.1f;
  voice.jitter = 0.01f;
  voice.spread = 0.7f;
  voice.reverseProbability = 0.3f;
  voice.dynamicProbability = 0.5f;
  voice.dynamicRange = 0.5f;
  voice.pitchProbability = 0.3f;
  voice.windowA = window;
  if (shaped)
  {
    voice.tilt = 0.3f;
    voice.curve = 0.7f;
    voice.sides = 0.65f;
  }
  voice.filterModel = model;
  voice.RequestFilterModel(model);
  voice.cutoff = 1500.0f;
  voice.resonance = 0.6f;
  voice.drive = 0.4f;
  voice.UpdateFilter();
  voice.FilterEnvelope().depth = 0.5f;
  voice.FilterEnvelope().decay = 5.0f;
  voice.FilterEnvelope().sustain = 0.2f;
  voice.SetGate(true);
}
