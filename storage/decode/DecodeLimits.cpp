// The length rule of the rate conversion and the frame limits that decoders check headers against.
#include "storage/decode/AudioDecode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

uint64_t ResampledLength(uint64_t n, float s, float t)
{
  if (!(s > 0.0f) || !(t > 0.0f) || std::fabs(s - t) < 0.5f)
    return n;
  const double m = double(n) / (double(s) / double(t));
  // Beyond 2^53 the count is only a bound; no file comes near it, and the callers refuse it anyway.
  const auto truncated = m < 0x1p63 ? uint64_t(m) : UINT64_MAX;
  return truncated == 0 ? n : truncated;
}

bool NeedsRateConversion(float fileRate, float playbackRate)
{
  return playbackRate > 0.0f && fileRate > 0.0f && std::fabs(fileRate - playbackRate) > 0.5f;
}

uint64_t MaxFileFrames(float fileRate, float playbackRate)
{
  if (!NeedsRateConversion(fileRate, playbackRate))
    return kMaxDecodedFrames;
  // The estimate lands within a frame or two of the answer; the steps settle it on the rule itself.
  const double estimate = double(kMaxDecodedFrames) * (double(fileRate) / double(playbackRate));
  uint64_t n = std::min(kMaxDecodedFrames, uint64_t(estimate));
  while (n > 0 && ResampledLength(n, fileRate, playbackRate) > kMaxDecodedFrames)
    --n;
  while (n < kMaxDecodedFrames && ResampledLength(n + 1, fileRate, playbackRate) <= kMaxDecodedFrames)
    ++n;
  return n;
}

uint64_t FramesKeptForAnyRate(uint64_t capacity, double rate, double lowestRate)
{
  if (!(lowestRate > 0.))
    return capacity;
  const double frames = std::floor(double(capacity) * std::max(1., rate / lowestRate)) + 1.;
  return frames < 0x1p63 ? uint64_t(frames) : UINT64_MAX;
}

uint64_t FramesWorthConverting(uint64_t capacity, double storedRate, double sessionRate)
{
  // Stored frames read beyond those that land within the capacity, at the session's rate or below.
  constexpr double kConversionMarginFrames = 1024.;
  const double perSessionFrame = storedRate / sessionRate;
  const double frames =
    std::ceil(double(capacity) * perSessionFrame + kConversionMarginFrames * std::max(1., perSessionFrame));
  return frames < 0x1p63 ? uint64_t(frames) : UINT64_MAX;
}

uint64_t FramesKeptWhileWaiting(uint64_t capacity, double rate)
{
  const double counted = std::min(rate, kHighestWaitingRate);
  if (!(counted > kLowestWaitingSessionRate))
    return capacity;
  return std::max(capacity, FramesWorthConverting(capacity, counted, kLowestWaitingSessionRate));
}

std::string TooLongReason(uint64_t frames, float rate, uint64_t limit)
{
  auto duration = [rate](uint64_t n)
  {
    const auto seconds = uint64_t(double(n) / double(rate));
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return std::string(text);
  };
  return "too long: " + duration(frames) + " of audio, at most " + duration(limit);
}

uint64_t ChannelStorageFrames(uint64_t frames, float fileRate, float playbackRate, uint64_t channelCapacity)
{
  return !NeedsRateConversion(fileRate, playbackRate) && frames <= channelCapacity ? channelCapacity : frames;
}
