// Cubic sample reads that never leave the bounds they are given, whatever the position.
#include "engine/sample/SampleReading.h"

#include "storage/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kHalfPi = 1.57079632679f;

// Four frame indices around a read position, all inside the allowed range, plus the fraction
// between index[1] and index[2]. One set serves both channels, so left and right stay aligned.
struct CubicTaps
{
  uint64_t index[4];
  float t;
};

// Needs frames > 0, because frames - 1 would wrap around. With frames 10, the whole range allowed
// and x = 8.25, the taps are 7, 8, 9, 9 and t is 0.25: taps past an edge repeat the edge frame.
CubicTaps TapsAt(float x, uint64_t frames, uint64_t startIndex, uint64_t endIndex)
{
  const uint64_t lo = std::min(frames - 1, startIndex);
  // endIndex is exclusive. An end at or before lo leaves just the frame lo: start 20 and end 10 of
  // 100 frames give lo = hi = 20.
  const uint64_t hi = (endIndex > frames ? frames : std::max(endIndex, lo + 1)) - 1;
  const auto loF = static_cast<float>(lo);
  const auto hiF = static_cast<float>(hi);
  // A position that is not a number reads the first allowed frame.
  float p = x >= loF ? x : loF;
  p = std::min(p, hiF);
  uint64_t i = static_cast<uint64_t>(p);
  // Above 2^24 a float can't hold every integer, so hiF may round up past hi (16777219 becomes
  // 16777220); the integer clamp brings the index back.
  i = std::clamp(i, lo, hi);
  CubicTaps taps;
  taps.t = p - static_cast<float>(i);
  taps.index[0] = i > lo ? i - 1 : lo;
  taps.index[1] = i;
  taps.index[2] = std::min(i + 1, hi);
  taps.index[3] = std::min(i + 2, hi);
  return taps;
}

float Read(const float* data, const CubicTaps& taps)
{
  return CatmullRom(data[taps.index[0]], data[taps.index[1]], data[taps.index[2]], data[taps.index[3]], taps.t);
}
}  // namespace

void ReadStereo(const float* left, const float* right, float x, uint64_t frames, uint64_t startIndex, uint64_t endIndex,
                float& outLeft, float& outRight)
{
  if (frames == 0 || !left || !right)
  {
    outLeft = outRight = 0.0f;
    return;
  }
  const CubicTaps taps = TapsAt(x, frames, startIndex, endIndex);
  outLeft = Read(left, taps);
  outRight = Read(right, taps);
}

void ReadStereoLiveSeam(const SampleBuffer& buffer, float x, uint64_t frames, uint64_t startIndex, uint64_t endIndex,
                        float& outLeft, float& outRight)
{
  // Both channels are indexed with the same taps, so the shorter one sets the limit.
  frames = std::min<uint64_t>({frames, buffer.left.size(), buffer.right.size()});
  if (frames == 0)
  {
    outLeft = outRight = 0.0f;
    return;
  }
  const CubicTaps taps = TapsAt(x, frames, startIndex, endIndex);
  float l[4];
  float r[4];
  for (int k = 0; k < 4; ++k)
  {
    l[k] = buffer.left[taps.index[k]];
    r[k] = buffer.right[taps.index[k]];
  }
  // One weight, taken at the tap just before the position, serves all four taps; a negative one
  // means no blend.
  const float w = buffer.HistoryAge(taps.index[1]);
  if (w >= 0.0f)
  {
    // Equal-power weights: w = 0 gives only the old frame, w = 0.5 about 0.707 of each. A tap
    // without history keeps its live value unscaled.
    const float s = std::sin(w * kHalfPi);
    const float c = std::cos(w * kHalfPi);
    for (int k = 0; k < 4; ++k)
    {
      float oldLeft = 0.0f;
      float oldRight = 0.0f;
      if (buffer.ReadHistoryFrame(taps.index[k], oldLeft, oldRight))
      {
        l[k] = s * l[k] + c * oldLeft;
        r[k] = s * r[k] + c * oldRight;
      }
    }
  }
  outLeft = CatmullRom(l[0], l[1], l[2], l[3], taps.t);
  outRight = CatmullRom(r[0], r[1], r[2], r[3], taps.t);
}

float SampleReader::ReadCrossfaded(int64_t index) const
{
  if (!data || index < 0 || index >= length)
    return 0.0f;
  const float v = data[index];
  if (startFadeLength > 0 && index < startFadeLength)
  {
    // Index 0 returns the last frame, so a wrap continues from the level it left. With length 100
    // and fade 4, index 2 mixes frames 97 and 2 at about 0.707 each.
    const float a = static_cast<float>(index) / static_cast<float>(startFadeLength) * kHalfPi;
    return std::cos(a) * data[length - 1 - index] + std::sin(a) * v;
  }
  return v;
}

float SampleReader::ReadWrapped(int64_t index, bool blend, float s, float c) const
{
  if (length <= 0)
    return 0.0f;
  // The remainder keeps the sign of index, so -1 with length 10 gives -1, then 9.
  index %= length;
  if (index < 0)
    index += length;
  const float v = ReadCrossfaded(index);
  float partner = 0.0f;
  if (blend && seamPartner && seamPartner(context, index, partner))
    return v * s + partner * c;
  return v;
}

float SampleReader::ReadInterpolated(int64_t index, int32_t fraction16) const
{
  if (length <= 0)
    return 0.0f;
  const float t = static_cast<float>(fraction16 & 0xFFFF) * (1.0f / 65536.0f);
  bool blend = false;
  float s = 1.0f;
  float c = 0.0f;
  if (seamWeight)
  {
    // The position lies between index + 1 and index + 2, so the weight is taken at index + 1,
    // wrapped as ReadWrapped does.
    int64_t next = (index + 1) % length;
    if (next < 0)
      next += length;
    const float w = seamWeight(context, next);
    if (w >= 0.0f)
    {
      blend = true;
      s = std::sin(w * kHalfPi);
      c = std::cos(w * kHalfPi);
    }
  }
  // Each tap wraps by itself: length 10 and index 8 read 8, 9, 0, 1.
  return CatmullRom(ReadWrapped(index, blend, s, c), ReadWrapped(index + 1, blend, s, c),
                    ReadWrapped(index + 2, blend, s, c), ReadWrapped(index + 3, blend, s, c), t);
}

float SeamWeightOfBuffer(const SampleBuffer* buffer, int64_t index)
{
  // -1 is the "no blend" answer that ReadInterpolated tests for.
  if (!buffer || index < 0)
    return -1.0f;
  return buffer->HistoryAge(static_cast<uint64_t>(index));
}

bool SeamPartnerLeft(const SampleBuffer* buffer, int64_t index, float& partner)
{
  float unused = 0.0f;
  return buffer && index >= 0 && buffer->ReadHistoryFrame(static_cast<uint64_t>(index), partner, unused);
}

bool SeamPartnerRight(const SampleBuffer* buffer, int64_t index, float& partner)
{
  float unused = 0.0f;
  return buffer && index >= 0 && buffer->ReadHistoryFrame(static_cast<uint64_t>(index), unused, partner);
}
