// The beat clock of the audio block: follows the host's transport while it runs, free-runs otherwise, and keeps
// the bar grid's anchor for the modulation lanes and clocked layers.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

struct TransportClock
{
  double sampleRate = 48000.0;
  double samplePeriod = 1.0 / 48000.0;
  double beatsPerSample = 0.0;
  double beatPosition = 0.0;
  double elapsedSeconds = 0.0;
  double anchorBeat = 0.0;
  bool wasPlaying = false;
  bool quantizeOnStart = true;
  // 0: nearest beat, 1: nearest multiple of four beats, anything else: no quantising.
  int32_t quantizeMode = 0;
  // Any thread sets it; the audio block re-anchors the grid at its next block.
  std::atomic<bool> resyncRequest{false};

  // Sample-rate preparation: rates below 1 Hz count as 1.
  void SetSampleRate(double rate)
  {
    sampleRate = rate >= 1.0 ? rate : 1.0;
    samplePeriod = 1.0 / sampleRate;
  }

  double QuantizeBeat(double beat) const
  {
    if (quantizeMode == 0)
      return std::round(beat);
    if (quantizeMode == 1)
      return 4.0 * std::round(beat * 0.25);
    return beat;
  }
};
