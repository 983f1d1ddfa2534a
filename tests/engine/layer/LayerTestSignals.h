// Sample buffers and voice settings shared by the layer and layer-engine tests.
#pragma once

#include "engine/grain/GrainVoice.h"
#include "storage/SampleBuffer.h"
#include "tests/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace LayerTestSignals
{
// Fills the first frames of both channels with a constant, so every grain reads the same value at any pitch.
inline void FillDc(SampleBuffer& buffer, size_t frames, float value, float rate = 48000.0f)
{
  std::fill_n(buffer.left.begin(), frames, value);
  std::fill_n(buffer.right.begin(), frames, value);
  buffer.length = frames;
  buffer.sampleRate = rate;
}

// A steady grain stream from the middle of the buffer that stays clear of its edges, panned fully to one side.
inline void SteadyVoice(GrainVoice& voice, float pan)
{
  voice.pan = pan;
  voice.speed = 0.0f;
  voice.SeekHead(0, 0.3f);
  voice.size = 0.05f;
  voice.density = 40.0f;
}
}  // namespace LayerTestSignals
