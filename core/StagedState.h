// A state chunk read and checked, ready to apply: everything the chunk holds, with each layer's audio already at
// the session's rate (or at its stored rate while that is not known) in channels of the layer's capacity, so that
// applying it only moves buffers and sets values.
#pragma once

#include "core/LayerSelections.h"
#include "engine/spectral/SpectralProcessor.h"
#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IByteStream.h"
#include "platform/iplug/IPlugConstants.h"
#include "storage/SampleChannel.h"
#include "storage/WaveformOverview.h"
#include "storage/decode/AudioDecode.h"
#include "storage/load/PendingAudioLoad.h"
#include "storage/pitch/FollowingPitch.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct StagedAudio
{
  bool present = false;
  float rate = 0.f;
  // Channels reserved at the capacity asked for and sized to the `frames` they hold: the rest of their storage was
  // never written, so they grow into it in place, reading as zeros, and a chunk refused half-way through costs
  // nothing for the capacity it did not fill.
  SampleChannel left;
  SampleChannel right;
  uint64_t frames = 0;
  // The left channel's peaks, for a buffer of the capacity asked for.
  std::shared_ptr<WaveformOverview> overview;
  // Staged while processing was not active: the audio keeps its stored rate until processing starts, and is
  // converted then, once.
  bool awaitsSessionRate = false;
  // Such audio when it is longer than the capacity: all of it, while the channels hold its start.
  std::shared_ptr<const Tessaloom::WholeAudio> whole;
  // Set where the load thread analyses the audio after handing it over: the analysis arrives through it. Without
  // it the layer's pitch is tracked once the audio is installed.
  std::shared_ptr<FollowingPitch> followingPitch;
  // The frames of this layer a save after the restore writes, also where the audio was passed over unread.
  uint64_t savedFrames = 0;
};

struct StagedState
{
  int32_t version = 0;
  std::vector<double> params;
  std::array<std::string, 2> paths;
  std::array<uint32_t, 2> destinationFlags{};
  std::array<SampleSelection, 2> selections{};
  std::array<bool, 2> selectionActiveWord{};
  bool hasSelections = false;
  bool layer2OwnBuffer = false;
  std::array<StagedAudio, 2> audio;
  std::array<std::array<SpectralProcessor::CaptureSlot, SpectralProcessor::kCaptureSlots>, 2> captures;
  std::array<std::optional<SpectralProcessor::FreezeSnapshot>, 2> held;
  bool hasName = false;
  std::string presetName;
  bool modified = false;
  int end = -1;
  // The session rate the audio was converted to; 0 when it was not known.
  double sessionRate = 0.;
};

// What a chunk is staged for: the layers' buffer capacity and the session's rate, 0 while processing is not active
// (the audio then keeps its stored rate).
struct StageTarget
{
  uint64_t capacity = 0;
  double sessionRate = 0.;
};

// The sample rates a chunk's audio may be stored at: the session rates, so that every save restores; a chunk naming
// another is refused. Converting from further out would cost seconds and hundreds of megabytes for a few bytes of
// chunk.
inline constexpr float kMinStoredSampleRate = float(iplug::kMinSessionSampleRate);
inline constexpr float kMaxStoredSampleRate = float(iplug::kMaxSessionSampleRate);

// Any thread: one channel at storedRate converted to sessionRate and cut to capacity frames, in a channel reserved
// at the capacity. Allocation failure throws std::bad_alloc; a result beyond the decoders' frame limit throws
// std::length_error.
SampleChannel ConvertedChannel(std::vector<float> stored, float storedRate, double sessionRate, uint64_t capacity);

// Any thread; touches nothing but its arguments. Reads and checks the whole chunk from startPos and brings its audio
// to the target's rate. False for a chunk that is refused, and false as soon as stop (when given) returns true
// between the costly steps. Allocation failure throws std::bad_alloc.
bool StageStateChunk(const iplug::IByteChunk& chunk, int startPos, const StageTarget& target, StagedState& out,
                     const std::function<bool()>& stop = nullptr);
// Any thread; as StageStateChunk, reading the chunk from source, whose size must be known (Remaining).
bool StageStateFrom(iplug::IByteSource& source, const StageTarget& target, StagedState& out);
// Any thread; as StageStateChunk, reading from source, with each layer's audio checked and passed over instead of
// kept (no layer's audio is present in out): what the parameter values of a restore need. out.end counts from where
// the source started.
bool StageStateWithoutAudio(iplug::IByteSource& source, const StageTarget& target, StagedState& out);
