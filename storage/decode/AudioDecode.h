// Audio file decoding: the WAV parser, and FLAC and MP3 through libsndfile over the file's bytes in memory.
#pragma once

#include "storage/SampleChannel.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Two float channels of equal length (a mono file's samples in both, channels after the second dropped) and their
// rate. A result that is not ok has empty channels and says why in `error`. The channels' storage beyond their
// size has never been written, so it reads as zero: the load widens them to a layer's capacity in place.
struct DecodedAudio
{
  SampleChannel left;
  SampleChannel right;
  float sampleRate = 0.0f;
  bool ok = false;
  std::string error;
};

// A result that is not ok, saying why.
inline DecodedAudio DecodeFailure(std::string why)
{
  DecodedAudio result;
  result.error = std::move(why);
  return result;
}

// Limits that untrusted headers are checked against before anything is allocated.
inline constexpr float kMinFileSampleRate = 1000.0f;
inline constexpr float kMaxFileSampleRate = 768000.0f;
inline constexpr uint64_t kMaxAudioFileBytes = uint64_t(1) << 31;
// About 46 minutes at 48 kHz: two channels of this many floats are a gigabyte.
inline constexpr uint64_t kMaxDecodedFrames = uint64_t(1) << 27;

// The frames that n frames at `sourceRate` become at `targetRate`: trunc(n / (source / target)) in double
// precision; n itself when either rate is not above 0, they differ by less than 0.5 Hz or nothing would remain.
uint64_t ResampledLength(uint64_t n, float sourceRate, float targetRate);
// A load converts audio at `fileRate` for playback at `playbackRate`: both rates are above 0 and more than 0.5 Hz
// apart.
bool NeedsRateConversion(float fileRate, float playbackRate);
// The most frames a file at `fileRate` may hold: kMaxDecodedFrames, and no more than stay within it once the load
// converts them to `playbackRate` (0 or within 0.5 Hz of the file's rate: no conversion).
uint64_t MaxFileFrames(float fileRate, float playbackRate);
// The frames of audio at `rate` that fill `capacity` frames once converted down to `lowestRate`, and one more: the
// most a state's layer may store, whatever session it was saved in. Just `capacity` when `lowestRate` is not above 0.
uint64_t FramesKeptForAnyRate(uint64_t capacity, double rate, double lowestRate);
// The frames at storedRate that a conversion to sessionRate needs to fill a buffer of capacity frames: those that
// land within it and a few beyond, so its last frames are converted as in a whole conversion.
uint64_t FramesWorthConverting(uint64_t capacity, double storedRate, double sessionRate);
// What audio at `rate` keeps, beside a buffer of `capacity` frames, while it waits for the session's rate: the frames
// a conversion to kLowestWaitingSessionRate reads, so that any session at that rate or above converts from it what a
// load while running keeps. Rates above kHighestWaitingRate count as that rate, so both layers at the bound stay
// well within what a state may hold. `capacity` where the audio needs no more than the buffer holds.
inline constexpr double kLowestWaitingSessionRate = 44100.;
inline constexpr double kHighestWaitingRate = 192000.;
uint64_t FramesKeptWhileWaiting(uint64_t capacity, double rate);
// The reason a file of `frames` at `rate` is refused for exceeding `limit` frames, in minutes and seconds.
std::string TooLongReason(uint64_t frames, float rate, uint64_t limit);
// The storage to give each channel of `frames` frames at `fileRate`: `channelCapacity` when the load keeps the
// file's rate and the frames fit it, else the frames themselves.
uint64_t ChannelStorageFrames(uint64_t frames, float fileRate, float playbackRate, uint64_t channelCapacity);

// Loader thread. Each keeps no state between calls and reports failure through `ok`; only running out of memory
// throws (the load job turns that into a failed load). `playbackRate` is the rate the load converts to (0: none);
// a file longer than MaxFileFrames is refused, from its header's frame count when the header tells it, before its
// audio is read. A file that needs no conversion and fits `channelCapacity` frames gets channels with storage for
// exactly that many, so that the load fits them to a layer of that capacity without a copy.
DecodedAudio ParseWavFile(const std::string& path, float playbackRate = 0.0f, uint64_t channelCapacity = 0);
// The text from the path's last '.' to its end, lower-cased; empty when the path has no '.'.
std::string LowerCaseExtension(const std::string& path);
// Picks the decoder by the path's extension in lower case (".mp3", ".flac"); anything else is not ok.
DecodedAudio TryDrLibsDecode(const std::string& path, float playbackRate = 0.0f, uint64_t channelCapacity = 0);
DecodedAudio DecodeFlacFile(const std::string& path, float playbackRate = 0.0f, uint64_t channelCapacity = 0);
DecodedAudio DecodeMp3File(const std::string& path, float playbackRate = 0.0f, uint64_t channelCapacity = 0);
// The whole regular file, or empty when it cannot be opened, is not a regular file, is empty, is larger than
// kMaxAudioFileBytes or cannot be read whole.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// The same decoders over bytes already in memory.
enum class CompressedFormat
{
  kFlac,
  kMp3,
};
DecodedAudio ParseWavBytes(const uint8_t* data, size_t size, float playbackRate = 0.0f, uint64_t channelCapacity = 0);
DecodedAudio DecodeCompressedBytes(const uint8_t* data, size_t size, CompressedFormat format, float playbackRate = 0.0f,
                                   uint64_t channelCapacity = 0);
