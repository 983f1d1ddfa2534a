// The state chunk as it stood when it was taken, with the layers' audio not yet copied: the bytes before and after
// the audio, and the audio itself, whose memory an AudioPin keeps in place until the snapshot goes (a take that
// starts over it meanwhile has the copy made again, whole). So a save takes the small part of the state on the
// thread that asks for it and copies the audio on the thread that writes the file.
#pragma once

#include "core/SampleSlots.h"
#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IByteStream.h"
#include "storage/load/PendingAudioLoad.h"

#include <cstdint>
#include <memory>
#include <vector>

class StateSnapshot
{
  // First, so it is released after everything below.
  SampleSlots::AudioPin mPin;

public:
  // One layer's audio as the chunk stores it: a buffer's channels, a replacement's that waits for the audio block, or
  // the whole of audio that waits for the session's rate.
  // A buffer's (source set) is copied as it stands when the chunk is written, whole (SampleBuffer::Extent); frames
  // is then what it held when the snapshot was taken.
  struct Audio
  {
    float rate = 0.f;
    uint64_t frames = 0;
    const float* left = nullptr;
    const float* right = nullptr;
    std::shared_ptr<const Tessaloom::PendingAudioLoad> record;
    std::shared_ptr<const Tessaloom::WholeAudio> whole;
    const SampleBuffer* source = nullptr;
  };

  // The thread that takes the snapshot; the pin is taken here.
  explicit StateSnapshot(SampleSlots& slots) : mPin(slots) {}

  // The bytes of the whole chunk.
  uint64_t Size() const;
  // The chunk is no larger than a reader takes; else it is not written (said on stderr). Audio waiting for the
  // session's rate keeps so little (FramesKeptWhileWaiting) that only a restored chunk close to the limit, grown on
  // the way (parameters an older version did not store, the preset name), can come to more.
  bool Restorable() const;
  // Any one thread at a time: appends the whole chunk. False, with the chunk as it was, on failure.
  bool AppendTo(iplug::IByteChunk& chunk) const;
  // Any one thread at a time: writes the whole chunk, the audio straight from the pinned buffers. False on failure,
  // with the sink holding part of it.
  bool WriteTo(iplug::IByteSink& sink) const;
  // The whole chunk's bytes; empty on failure.
  std::vector<uint8_t> Bytes() const;

  iplug::IByteChunk head;
  std::vector<Audio> audio;
  iplug::IByteChunk tail;
};
