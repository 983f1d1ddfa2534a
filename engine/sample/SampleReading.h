// Cubic reads of a sample buffer's channels, the live-seam blend, and the stretch engine's channel reader.
#pragma once

#include <cstdint>

class SampleBuffer;

// Catmull-Rom read of both channels at frame position x, clamped to the index bounds [b, c) and to the F frames
// that both channel arrays really hold (F must not exceed either array). F = 0 gives silence.
void ReadStereo(const float* left, const float* right, float x, uint64_t frames, uint64_t startIndex, uint64_t endIndex,
                float& outLeft, float& outRight);

// The same read, with each tap faded from what the live overdub overwrote to the new recording by its distance
// behind the record head, so a read crossing the head does not click.
void ReadStereoLiveSeam(const SampleBuffer& buffer, float x, uint64_t frames, uint64_t startIndex, uint64_t endIndex,
                        float& outLeft, float& outRight);

// The stretch engine's view of one buffer channel. Indices outside the data read as silence.
struct SampleReader
{
  using SeamWeightFn = float (*)(const SampleBuffer* context, int64_t index);
  using SeamPartnerFn = bool (*)(const SampleBuffer* context, int64_t index, float& partner);

  const float* data = nullptr;
  int32_t length = 0;  // frames; must not exceed the array behind data
  const SampleBuffer* context = nullptr;
  SeamWeightFn seamWeight = nullptr;  // -1 outside the seam
  SeamPartnerFn seamPartner = nullptr;  // the overwritten frame of this channel
  int32_t startFadeLength = 0;  // frames over which the loop start fades in against the loop end

  float ReadCrossfaded(int64_t index) const;
  float ReadWrapped(int64_t index, bool blend, float s, float c) const;
  // Catmull-Rom between frames index + 1 and index + 2 at the 16-bit fraction.
  float ReadInterpolated(int64_t index, int32_t fraction16) const;
};

// Seam callbacks over a SampleBuffer, for SampleReader.
float SeamWeightOfBuffer(const SampleBuffer* buffer, int64_t index);
bool SeamPartnerLeft(const SampleBuffer* buffer, int64_t index, float& partner);
bool SeamPartnerRight(const SampleBuffer* buffer, int64_t index, float& partner);

inline float CatmullRom(float a, float b, float c, float d, float t)
{
  return b + t * 0.5f * (c - a) + t * t * (a - 2.5f * b + 2.0f * c - 0.5f * d) +
         t * t * t * (1.5f * (b - c) + 0.5f * (d - a));
}
