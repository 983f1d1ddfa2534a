// A finished audio load on its way to a layer, and the per-layer pointers that carry it to the audio thread and back.
#pragma once

#include "storage/PitchAnalysis.h"
#include "storage/SampleChannel.h"
#include "storage/WaveformOverview.h"
#include "storage/load/LoadMailbox.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SampleBuffer;

namespace Tessaloom
{
// The whole of audio that waits for the session's rate and is longer than a layer's buffer holds at its own rate:
// the buffer plays its start meanwhile; the conversion once processing starts, and saves until then, take it all.
struct WholeAudio
{
  float rate = 0.f;
  SampleChannel left;
  SampleChannel right;
  uint64_t Frames() const { return std::min<uint64_t>(left.size(), right.size()); }
};

// The audio mailbox's slot record and the heap record of the hand-off. After the audio thread has installed it,
// it holds what the buffer held before (channels, rate, length, analysis, path and name), to be freed off the
// audio thread.
struct PendingAudioLoad
{
  SampleChannel left;
  SampleChannel right;
  uint64_t frames = 0;
  float sampleRate = 48000.0f;
  std::unique_ptr<PitchAnalysis> analysis;
  // The left channel's peaks, of the capacity, built with the channels.
  std::shared_ptr<WaveformOverview> overview;
  // Frames from the start of the channels committed before the hand-over (SampleBuffer::CommitHandOver).
  uint64_t committedFrames = 0;
  uint64_t ticket = 0;
  bool applied = false;
  std::string fileName;
  std::string path;
  bool audition = true;
  bool ready = false;
  // Silence that clears one layer: the buffer keeps its loop mode and length, so a live loop goes on over it.
  bool keepsLoop = false;
  // Loaded while processing was not active: the audio keeps the file's rate until the host starts processing.
  bool awaitsSessionRate = false;
  // Such audio when it is longer than the buffer holds. The audio block swaps it with the layer's (SampleSlots),
  // so the record hands the one it replaced back.
  std::shared_ptr<const WholeAudio> whole;
  // Made from the buffer's audio of this revision (SampleBuffer::HandedOverRevision): installed only while the
  // buffer still holds it. Without one the record replaces whatever the buffer holds.
  std::optional<uint64_t> onlyOverRevision;
};

using AudioMailbox = LoadMailbox<PendingAudioLoad, 2>;

// One per layer. At most one record is in flight: the UI thread makes a new one only while `owned` is empty.
struct AudioHandoff
{
  std::unique_ptr<PendingAudioLoad> owned;  // UI thread: the record in flight
  std::atomic<PendingAudioLoad*> published{nullptr};  // UI thread sets, audio thread exchanges to null
  std::atomic<PendingAudioLoad*> returned{nullptr};  // audio thread stores, UI thread exchanges to null
};

// Audio thread, holding the swap lock exclusively: swaps the record's channels into the buffer and the buffer's
// old audio into the record (channels, overview, frames, rate, analysis). Refuses, touching nothing, a record whose
// channels or overview are not exactly the buffer's capacity, with more frames than that, a rate that is not finite
// or below 1, an analysis of another hop size, or that was made from audio the buffer no longer holds. Never allocates or frees. A record that keeps the loop leaves the
// buffer's loop mode, length and edge fade as they are.
bool InstallIntoBuffer(SampleBuffer& target, PendingAudioLoad& record);
}  // namespace Tessaloom
