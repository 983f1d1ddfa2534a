// A built module's saved state with audio in both layers, made from the state of an instance that holds none: its
// own-buffer word and V2 Buffer set and each layer's empty audio field replaced by frames of a given signal. So tests
// and benchmarks get a large state through the module alone, without a plug-in of their own in the process.
#pragma once

#include "params/EParams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace vst3test
{
// The sample of channel 0 or 1 at a frame of a layer (0 or 1).
using LayerSignal = std::function<float(int layer, int channel, uint32_t frame)>;

inline uint32_t WordAt(const std::vector<uint8_t>& state, size_t at)
{
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= uint32_t(state[at + i]) << (8 * i);
  return v;
}

// Where the own-buffer word of a current-version state chunk lies, the layers' audio behind it; 0 when the bytes are
// not one.
inline size_t OwnBufferWordAt(const std::vector<uint8_t>& state)
{
  size_t pos = 4 + size_t(kNumParams) * 8;
  for (int path = 0; path < 2 && pos + 4 <= state.size(); ++path)
    pos += 4 + WordAt(state, pos);
  pos += 8 + 24;  // destination flags, selections
  if (state.size() < pos + 12 || WordAt(state, 0) != 38 || WordAt(state, pos) > 1)
    return 0;
  return pos;
}

// A layer's audio as a state holds it: its rate and frames, and the bytes of its samples.
struct StoredLayer
{
  float rate = 0.f;
  uint32_t frames = 0;
  std::vector<uint8_t> samples;
};

// The layers that hold audio in a current-version state chunk, in order; empty when the bytes are not one.
inline std::vector<StoredLayer> StoredLayers(const std::vector<uint8_t>& state)
{
  size_t pos = OwnBufferWordAt(state);
  if (pos == 0)
    return {};
  std::vector<StoredLayer> layers;
  const int fields = WordAt(state, pos) == 1 ? 2 : 1;
  pos += 4;
  for (int field = 0; field < fields && pos + 4 <= state.size(); ++field)
  {
    const uint32_t has = WordAt(state, pos);
    pos += 4;
    if (has != 1 || pos + 8 > state.size())
      continue;
    StoredLayer layer;
    std::memcpy(&layer.rate, state.data() + pos, 4);
    layer.frames = WordAt(state, pos + 4);
    pos += 8;
    const size_t bytes = std::min(size_t(layer.frames) * 8, state.size() - pos);
    layer.samples.assign(state.begin() + long(pos), state.begin() + long(pos + bytes));
    pos += bytes;
    layers.push_back(std::move(layer));
  }
  return layers;
}

// state: a current-version state chunk of an instance with no audio, followed by its bypass word. Empty when it is
// not one.
inline std::vector<uint8_t> StateWithAudio(const std::vector<uint8_t>& state, float rate, uint32_t frames,
                                           const LayerSignal& signal)
{
  const auto word = [&](size_t at) { return WordAt(state, at); };
  const size_t pos = OwnBufferWordAt(state);
  if (pos == 0)
    return {};
  // The own-buffer word, then one empty audio field per layer that has a buffer of its own.
  const size_t emptyFields = word(pos) == 1 ? 2 : 1;
  for (size_t field = 1; field <= emptyFields; ++field)
    if (word(pos + 4 * field) != 0)
      return {};
  std::vector<uint8_t> out(state.begin(), state.begin() + long(pos));
  const double independent = 1.;
  std::memcpy(out.data() + 4 + size_t(kV2Buffer) * 8, &independent, 8);
  const auto put = [&](const void* data, size_t bytes)
  {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + bytes);
  };
  const uint32_t one = 1;
  put(&one, 4);
  out.reserve(out.size() + 2 * (12 + size_t(frames) * 8) + state.size() - pos);
  for (int layer = 0; layer < 2; ++layer)
  {
    put(&one, 4);
    put(&rate, 4);
    put(&frames, 4);
    for (int channel = 0; channel < 2; ++channel)
    {
      const size_t at = out.size();
      out.resize(at + size_t(frames) * 4);
      for (uint32_t f = 0; f < frames; ++f)
      {
        const float v = signal(layer, channel, f);
        std::memcpy(out.data() + at + size_t(f) * 4, &v, 4);
      }
    }
  }
  out.insert(out.end(), state.begin() + long(pos + 4 + 4 * emptyFields), state.end());
  return out;
}
}  // namespace vst3test
