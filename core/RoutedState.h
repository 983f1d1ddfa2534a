// What the parameter routing last set that the audio block, the display and the MIDI input read, and what the audio
// block hands back to the routing. The atomics are written by the routing on whichever thread changed its parameter
// and read on any thread (relaxed: each value stands alone); the exceptions are noted at each member.
#pragma once

#include "engine/dsp/LevelSmoother.h"

#include <array>
#include <atomic>

struct RoutedState
{
  bool Playing() const { return playing.load(std::memory_order_relaxed); }
  int PlayMode() const { return playMode.load(std::memory_order_relaxed); }
  bool HostSync() const { return hostSync.load(std::memory_order_relaxed); }
  bool LayerEnabled(int layer) const { return layerEnabled[size_t(layer & 1)].load(std::memory_order_relaxed); }
  bool DelayLinkLR() const { return delayLinkLR.load(std::memory_order_relaxed); }
  bool DelaySync() const { return delaySync.load(std::memory_order_relaxed); }
  float SubNote() const { return subNote.load(std::memory_order_relaxed); }
  float Tempo() const { return tempo.load(std::memory_order_relaxed); }
  float PitchBendSemitones() const { return pitchBendSemitones.load(std::memory_order_relaxed); }
  double DensityTarget(int layer) const { return densityTarget[size_t(layer & 1)].load(std::memory_order_relaxed); }

  // Playing also changes by the audio block's host-sync rule.
  std::atomic<bool> playing{false};
  std::atomic<int> playMode{0};
  std::atomic<bool> hostSync{false};
  std::array<std::atomic<bool>, 2> layerEnabled{true, true};
  std::atomic<bool> delayLinkLR{true};
  std::atomic<bool> delaySync{false};
  // The sub oscillator's note: the Sub Note parameter, moved by notes outside Instrument mode (audio thread).
  std::atomic<float> subNote{60.f};
  // The tempo the last block settled on (audio thread only writes it).
  std::atomic<float> tempo{120.f};
  // The last pitch bend in semitones (-2..2), written by the MIDI input.
  std::atomic<float> pitchBendSemitones{0.f};
  // Density and cutoff per layer: targets from the routing, the modulation and the macro; the audio block steps
  // the smoothers (10 ms), which only the thread that owns the engine touches. A snap request (from a routing
  // thread that does not own the engine) makes them jump to their targets at the next block.
  std::array<std::atomic<double>, 2> densityTarget{};
  std::array<std::atomic<double>, 2> cutoffTarget{};
  std::array<LevelSmoother, 2> densitySmoother;
  std::array<LevelSmoother, 2> cutoffSmoother;
  std::atomic<bool> snapSmoothersRequest{false};
  // Position modulation the audio block applied in its previous block per layer: a Position change moves the
  // playhead on top of it. Cleared by a re-application of every parameter, from any thread.
  std::array<std::atomic<float>, 2> lastPositionMod{};
};
