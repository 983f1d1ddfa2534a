// Small sample buffers and a voice set up on them, shared by the grain voice tests.
#pragma once

#include "engine/grain/GrainVoice.h"
#include "storage/SampleBuffer.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

// A buffer that holds exactly `frames` frames at `rate` Hz, left and right sines of the given frequencies.
inline std::unique_ptr<SampleBuffer> MakeSineBuffer(uint64_t frames, float rate, double leftHz, double rightHz,
                                                    double amplitude = 0.5)
{
  // Sized by a construction rate that makes the capacity just the frames needed.
  auto buffer = std::make_unique<SampleBuffer>(static_cast<float>(frames) / SampleBuffer::kCapacitySeconds);
  buffer->left.assign(frames, 0.0f);
  buffer->right.assign(frames, 0.0f);
  for (uint64_t i = 0; i < frames; ++i)
  {
    const double t = static_cast<double>(i) / static_cast<double>(rate);
    buffer->left[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * leftHz * t));
    buffer->right[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * rightHz * t));
  }
  buffer->length = frames;
  buffer->sampleRate = rate;
  return buffer;
}

// Renders `frames` samples in blocks of at most `block`.
inline void RenderVoice(GrainVoice& voice, std::vector<float>& left, std::vector<float>& right, size_t frames,
                        size_t block = 512)
{
  left.assign(frames, 0.0f);
  right.assign(frames, 0.0f);
  for (size_t done = 0; done < frames; done += block)
  {
    const size_t n = std::min(block, frames - done);
    voice.Render(left.data() + done, right.data() + done, n);
  }
}

inline bool AllFinite(const std::vector<float>& v)
{
  for (float x : v)
    if (!std::isfinite(x))
      return false;
  return true;
}

inline double Energy(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
  double sum = 0.0;
  for (size_t i = from; i < std::min(to, v.size()); ++i)
    sum += static_cast<double>(v[i]) * static_cast<double>(v[i]);
  return sum;
}
