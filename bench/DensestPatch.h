// The heaviest patch the plug-in plays, for the real-time checks and the benchmark: both layers with grains at
// their full budget over three heads, the spectral stage on both, voice interaction, five modulation lanes, delay,
// reverb and the sub oscillator, over buffers of noise.
#pragma once

#include "core/TessaloomV2.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

// Fills the sample buffers with repeatable audio, then drives the plug-in's parameters to a fixed,
// costly setting. SetUpDensestPatch loads the first layer's buffer and, where there is one, the
// second layer's own, and sends each parameter through one local helper. The settings of a layer
// go in twice, shifted by an index offset, followed by those set once and then the modulation
// lanes. The fixed seed gives the same samples in each run, so timings can be compared.
inline void FillWithNoise(SampleBuffer& buffer, uint64_t frames, float rate)
{
  uint32_t seed = 1;
  // The capacity bounds the loop as well as the length set below, so a buffer shorter than the
  // request is filled to its end and never written past it.
  for (uint64_t i = 0; i < frames && i < buffer.capacity; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    // The seed wraps at 32 bits; scaling by 2^-32 and taking away 0.5 centres it on zero. The
    // first value, 1015568748, gives about -0.264.
    buffer.left[i] = static_cast<float>(seed) * 0x1p-32f - 0.5f;
    // 0.01 radians per frame makes a cycle of about 628 frames, some 76 Hz at 48 kHz.
    buffer.right[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  }
  buffer.length = frames < buffer.capacity ? frames : buffer.capacity;
  buffer.sampleRate = rate;
}

// Call after the plug-in was prepared (OnReset), before the first block.
inline void SetUpDensestPatch(TessaloomV2& plug, float rate)
{
  auto set = [&](int idx, double plain)
  {
    // The value is stored before OnParamChange is called, so a handler that reads the parameter
    // finds the new one.
    plug.GetParam(idx)->Set(plain);
    plug.OnParamChange(idx, iplug::kUI, -1);
  };
  // 480000 frames are 10 seconds at 48 kHz.
  FillWithNoise(plug.Engine().Layer1Buffer(), 480000, rate);
  // The pointer may be null, in which case only the first layer's buffer is filled.
  if (SampleBuffer* own = plug.Engine().Layer2OwnBuffer())
    FillWithNoise(*own, 480000, rate);
  set(kV2Buffer, 1.);
  for (int layer = 0; layer < 2; ++layer)
  {
    // Both offsets are 0 for the first layer. The head parameters have their own distance, taken
    // from the two head-count indices, so they must stand in the same order in both layers.
    const int o = layer * kLayer2ParamOffset;
    const int h = layer * (kV2HeadCount - kV1HeadCount);
    // These are plain parameter values: the probabilities go in as 30 and 50 where
    // SetUpDensestVoice gives the voice 0.3 and 0.5.
    for (auto [idx, value] : std::initializer_list<std::pair<int, double>>{{kV1Density + o, 512.},
                                                                           {kV1Size + o, 0.1},
                                                                           {kV1Jitter + o, 0.01},
                                                                           {kV1Spread + o, 0.7},
                                                                           {kV1ReverseProb + o, 30.},
                                                                           {kV1PitchRandom + o, 30.},
                                                                           {kV1DynProb + o, 50.},
                                                                           {kV1DynRange + o, 0.5},
                                                                           {kV1Speed + o, 0.7},
                                                                           {kV1FiltModel + o, 3.},
                                                                           {kV1FilterCutoff + o, 1500.},
                                                                           {kV1FilterResonance + o, 0.6},
                                                                           {kV1FilterDrive + o, 0.4},
                                                                           {kV1SpecOn + o, 1.},
                                                                           {kV1Macro + o, 0.5},
                                                                           {kV1MorphLfoRate + o, 0.2}})
      set(idx, value);
    // These need h rather than o; with the other offset the second pass would write to the wrong
    // parameters.
    for (auto [idx, value] : std::initializer_list<std::pair<int, double>>{{kV1HeadCount + h, 3.},
                                                                           {kV1Head2Speed + h, -0.5},
                                                                           {kV1Head3Speed + h, 1.3},
                                                                           {kV1Head2Pitch + h, 7.},
                                                                           {kV1Head3Pitch + h, -12.},
                                                                           {kV1Head2Spread + h, 0.5},
                                                                           {kV1Head3Spread + h, 0.5}})
      set(idx, value);
  }
  for (auto [idx, value] : std::initializer_list<std::pair<int, double>>{{kVIEnabled, 1.},
                                                                         {kVIFollow, 0.5},
                                                                         {kVocodeAmount, 0.5},
                                                                         {kVIDuck, 0.3},
                                                                         {kDelayMix, 0.4},
                                                                         {kReverbMix, 0.4},
                                                                         {kV1SubLevel, 0.3},
                                                                         {kGlobalPlay, 1.},
                                                                         {kMasterFilterCutoff, 5000.}})
    set(idx, value);
  // Both tables are indexed by lane and hold five entries, so a larger kNumModLanes needs more
  // entries here. The LFO serves lanes 0 and 4.
  const int sources[] = {kModSourceLfo, kModSourceEnvelope, kModSourceEuclidLfo, kModSourceStepSeq, kModSourceLfo};
  const int destinations[] = {kModPitch, kModCutoff, kModSize, kModMasterCutoff, kModPan};
  // Source, destination and amount lie kLaneParamStride apart from lane to lane, the steps
  // kLaneExtStride. Each lane gets 0.5 at its first step index and -0.5 three indices on.
  for (int lane = 0; lane < kNumModLanes; ++lane)
  {
    set(kLane0Source + lane * kLaneParamStride, sources[lane]);
    set(kLane0Dest + lane * kLaneParamStride, destinations[lane]);
    set(kLane0Amount + lane * kLaneParamStride, 0.3);
    set(kLane0Step0 + lane * kLaneExtStride, 0.5);
    set(kLane0Step0 + 3 + lane * kLaneExtStride, -0.5);
  }
}
