// What the parameter routing last set that the audio block, the display and the MIDI input read: each value an
// atomic, written by the routing on whichever thread changed its parameter (Playing also by the audio block's
// host-sync rule, Tempo only by the audio block), read on any thread.
#pragma once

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

  std::atomic<bool> playing{false};
  std::atomic<int> playMode{0};
  std::atomic<bool> hostSync{false};
  std::array<std::atomic<bool>, 2> layerEnabled{true, true};
  std::atomic<bool> delayLinkLR{true};
  std::atomic<bool> delaySync{false};
  // The sub oscillator's note: the Sub Note parameter, moved by notes outside Instrument mode.
  std::atomic<float> subNote{60.f};
  // The tempo the last block settled on.
  std::atomic<float> tempo{120.f};
};
