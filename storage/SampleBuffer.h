// One layer's stereo sample memory of fixed capacity, its live-recording state, seam history and pitch analysis.
#pragma once

#include "storage/PitchAnalysisSlot.h"
#include "storage/SampleChannel.h"
#include "storage/WaveformOverview.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Frames that a live overdub overwrote, kept behind the record head so readers crossing it can fade old into new.
struct SeamHistory
{
  std::vector<float> left;
  std::vector<float> right;
};

class SampleBuffer
{
public:
  static constexpr float kConstructionRate = 48000.0f;  // every buffer of the system is built for this rate
  static constexpr float kCapacitySeconds = 150.0f;
  static constexpr float kMaxRecordSeconds = 120.0f;
  static constexpr float kHistorySeconds = 0.03f;
  // Sizes are derived from the construction rate; a rate beyond this would ask for absurd amounts of memory.
  static constexpr float kMaxConstructionRate = 768000.0f;

  // Allocates both channels and the overview, which read as zero and commit memory only where audio is written, and
  // the zeroed seam history. Allocation failure throws to the caller.
  explicit SampleBuffer(float constructionRate = kConstructionRate);
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;

  // Any thread holding the shared side of the swap lock: silences the whole capacity and ends any recording.
  // Keeps the rate and the loop settings, so a cleared loop still reports its loop length. Only the frames that
  // may have been written are zeroed (the rest still reads as zero), so a clear on the audio thread costs what
  // was recorded, not the capacity.
  void Clear();
  // Frames of the seam that readers blend (30 ms, at most an eighth of the loop); 0 outside loop mode.
  uint64_t LiveSeamLength() const;
  void UpdateEdgeFadeLength();
  void ResetSeamCrossfade();
  uint64_t UpdateSeamCrossfade();
  void StopRecording();

  // Audio thread, once per input frame while recording: a linear take appends until maxRecordFrames and then
  // stops; a loop mixes the input over feedback times the old frame, tapers both loop ends and keeps the seam.
  void RecordFrame(float l, float r);

  // Any thread: the loop length and feedback that the live parameters ask for. The audio thread applies them at
  // its next block (ApplyLiveRequests), so a running loop never sees its length or seam change mid-frame.
  void RequestLoopLength(uint64_t frames);
  void RequestFeedback(float value);
  // Audio thread, once per block before recording. A requested length takes effect only on a loop recorded at
  // engineRate (a loop of another rate keeps its length until it restarts); feedback applies in any mode.
  void ApplyLiveRequests(float engineRate);
  // Audio thread: a new loop length now (at most maxRecordFrames); fade and seam follow and a write position past
  // the new end wraps, so a running loop goes on without restarting.
  void SetLoopLength(uint64_t frames);

  // The amount of audio the buffer holds: the loop length in loop mode, the length otherwise.
  uint64_t EffectiveLength() const { return loopMode == 1 ? loopLength : length; }
  // EffectiveLength limited to the frames both channels really have, so every index below it can be read.
  uint64_t ReadableFrames() const;
  bool IsLiveLoop() const { return loopMode == 1; }
  bool HasSeamCrossfade() const { return loopMode == 1 && activeSeamLength > 0 && loopLength > 0; }
  // The rate to compute with: the stored rate, or 1 when it is below 1 or not a number.
  float ReadRate() const;

  // Audio thread readers of the seam history. Age is the distance behind the record head as a fraction of the
  // seam (0 at the head), -1 outside it; the frame is the one the overdub overwrote (the live frame at age 0).
  float HistoryAge(uint64_t index) const;
  bool ReadHistoryFrame(uint64_t index, float& outLeft, float& outRight) const;

  float sampleRate;
  uint64_t capacity;
  uint64_t maxRecordFrames;
  // Writers outside this class keep every frame they write below length, loopLength or writeIndex, which is how
  // Clear knows what to zero.
  SampleChannel left;
  SampleChannel right;
  PitchAnalysisSlot analysis;
  // The left channel's peaks for the editor's waveform, of the capacity: travels with the channels when a sample
  // install swaps them, follows RecordFrame and Clear. Shared with the display that draws it.
  std::shared_ptr<WaveformOverview> overview;
  uint64_t length = 0;
  std::atomic<bool> recording{false};
  uint64_t writeIndex = 0;
  int32_t loopMode = 0;  // 0 = linear take, 1 = loop overdub
  float feedback = 0.0f;
  uint64_t loopLength = 0;
  uint64_t fadeLength = 0;
  SeamHistory history;
  uint64_t historyCapacity;
  uint64_t seamLength = 0;
  uint64_t historyPos = 0;
  uint64_t historyCount = 0;
  uint64_t activeSeamLength = 0;

private:
  static constexpr uint64_t kNoLengthRequest = ~uint64_t(0);

  std::atomic<uint64_t> mRequestedLoopLength{kNoLengthRequest};
  std::atomic<bool> mFeedbackRequested{false};
  std::atomic<float> mRequestedFeedback{0.0f};
  // Frames from the start that may hold audio since the last clear, beyond what the fields above still show
  // (a loop shortened while it ran).
  uint64_t mWrittenFrames = 0;

  // Distance of a frame behind the record head within the loop, or -1 when the seam is empty.
  int64_t AgeBehindHead(uint64_t index) const;
};
