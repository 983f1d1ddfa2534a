// One layer's stereo sample memory of fixed capacity, its live-recording state, seam history and pitch analysis.
#pragma once

#include "storage/PitchAnalysisSlot.h"
#include "storage/SampleChannel.h"
#include "storage/SharedField.h"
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
  // Frames of audio left from before a take that one step of ZeroStaleFrames zeroes: a quarter of a megabyte of
  // stores, small beside what an ordinary block costs.
  static constexpr uint64_t kZeroSliceFrames = 32768;
  // Seconds committed from the start of channels before a take or loop may start in them, and kept committed ahead of
  // every write head by a committer that comes round every quarter of a second: the slack a take or loop has when
  // that committer is held up by a busy machine, from the very block it starts in (a host's switch to a live Input in
  // that block only wakes the committer), whatever the rate.
  static constexpr float kCommitAheadSeconds = 2.0f;
  // Frames committed, and counted as committed, at a time: a loop that waits at the committed edge goes on after
  // the first of them, and a commit of a long loop is seen slice by slice.
  static constexpr uint64_t kCommitSliceFrames = 65536;
  // Frames of those seconds at a rate (the session's; a rate that is not finite counts as 0, one beyond
  // kMaxConstructionRate as that).
  static uint64_t CommitFrames(double rate, float seconds);

  // Allocates both channels and the overview, which read as zero and commit memory only where audio is written or
  // it is committed (here kCommitAheadSeconds at the construction rate, what a take or loop writes first), and the
  // zeroed seam history. Allocation failure throws to the caller.
  explicit SampleBuffer(float constructionRate = kConstructionRate);
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;

  // A thread standing in for the audio block, holding the shared side of the swap lock: silences the whole
  // capacity and ends any recording. Keeps the rate and the loop settings, so a cleared loop still reports its loop
  // length. Only the frames that may have been written are zeroed (the rest still reads as zero).
  void Clear();
  // Audio thread, as a take or loop starts afresh or a block clears the layer: what Clear does, except that nothing
  // is zeroed, so the block costs what any block costs whatever the buffer held. The old audio stays in memory
  // unseen: a take is read only below its length, a loop only below the frames ZeroStaleFrames has zeroed so far
  // (ReadableFrames).
  void DiscardAudio();
  // Audio thread, once per block (and by a loop whose write head reaches them): zeroes the next kZeroSliceFrames
  // frames left from before DiscardAudio, ahead of the frames a take or loop holds.
  void ZeroStaleFrames();
  // Audio thread: a loop starts overdubbing the frames it holds, changing them in place from now on.
  void BeginOverdub() { NoteRevision(); }
  // The audio block holding the swap lock exclusively (or a thread standing in for it), right after swapping in (or
  // copying in) channels that hold length frames, read as zero past them and were committed from the start to
  // committedFrames by CommitHandOver.
  void NoteNewChannels(uint64_t committedFrames);
  // Off the audio thread, holding the shared side of the swap lock while no other thread writes the buffer in place:
  // commits the channels' and the overview's memory from the start to aheadFrames past the write head (where a take
  // or loop that starts or runs on writes next) and over every frame the audio thread may reach at once: the loop and
  // the length asked of it, old frames it may zero, and the first startingLoopFrames (at most maxRecordFrames), the
  // length of a loop that may start now, which its readers reach across from its first block. What is committed
  // once is remembered (CommittedFrames), so a call that reaches no further costs nothing. The kernel maps the pages
  // past the last call's reach, without a write of this thread (see PrefaultMemory). Run by the plug-in's committer,
  // by the idle tick, and as a take or loop may start or reach further.
  void CommitAhead(uint64_t aheadFrames, uint64_t startingLoopFrames = 0);
  // Off the audio thread, before channels and an overview of this buffer's capacity that hold `frames` frames are
  // handed to it (while no other thread uses them): commits what a take or loop reaches first in them, the first
  // startFrames (at least CommitFrames of kCommitAheadSeconds) and a loop kept over them, by writing it (see
  // CommitMemory). Returns the frames committed from the start, for NoteNewChannels.
  uint64_t CommitHandOver(SampleChannel& newLeft, SampleChannel& newRight, WaveformOverview* newOverview,
                          uint64_t frames, uint64_t startFrames) const;
  // Any thread: frames from the start whose memory is committed in the channels the buffer holds now. The audio
  // thread lets no loop reach past them (StartLoopLength, ApplyLiveRequests, RecordFrame).
  uint64_t CommittedFrames() const { return mCommittedFrames.load(std::memory_order_acquire); }
  // Audio thread, before it records `frames` more: the take or loop would write or read frames not committed yet
  // (past the write head, the length asked of a loop when askedLoop, or the first startingLoopFrames of one that
  // starts now).
  bool NeedsMemory(uint64_t frames, uint64_t startingLoopFrames, bool askedLoop = true) const;
  // Frames of the seam that readers blend (30 ms, at most an eighth of the loop); 0 outside loop mode.
  uint64_t LiveSeamLength() const;
  void UpdateEdgeFadeLength();
  void ResetSeamCrossfade();
  uint64_t UpdateSeamCrossfade();
  void StopRecording();

  // Audio thread, once per input frame while recording: a linear take appends until maxRecordFrames and then
  // stops; a loop mixes the input over feedback times the old frame, tapers both loop ends and keeps the seam. A loop
  // asked to be longer than the frames committed so far never wraps early: at its end it grows over frames committed
  // since, and while there are none its head stands there (writeIndex == loopLength) and the input is not written.
  void RecordFrame(float l, float r);

  // Any thread: the loop length and feedback that the live parameters ask for. The audio thread applies them at
  // its next block (ApplyLiveRequests), so a running loop never sees its length or seam change mid-frame.
  void RequestLoopLength(uint64_t frames);
  void RequestFeedback(float value);
  // Audio thread, once per block before recording. A requested length takes effect only on a loop recorded at
  // engineRate (a loop of another rate keeps its length until it restarts), and a longer one over the frames
  // committed so far (CommittedFrames), in full once they all are. Feedback applies in any mode.
  void ApplyLiveRequests(float engineRate);
  // Audio thread: a new loop length now (at most maxRecordFrames); fade and seam follow and a write position past
  // the new end wraps, so a running loop goes on without restarting.
  void SetLoopLength(uint64_t frames);
  // Audio thread, as a loop starts: its length, as SetLoopLength, within the committed frames (one at least). A
  // longer one is asked for as RequestLoopLength does, unless a newer request waits, and the loop grows into it as
  // its frames are committed (ApplyLiveRequests, RecordFrame). False when the loop starts shorter.
  bool StartLoopLength(uint64_t frames);

  // The amount of audio the buffer holds: the loop length in loop mode, the length otherwise.
  uint64_t EffectiveLength() const { return loopMode == 1 ? loopLength : length; }
  // Any thread: the longer length a loop grows into as its frames are committed (or takes at its next block), 0 when
  // none is asked of it. The frames it has not reached are silence until it does.
  uint64_t GrowingLoopLength() const;
  // EffectiveLength limited to the frames both channels really have, so every index below it can be read, and for
  // a loop to the frames that hold no audio from before its start.
  uint64_t ReadableFrames() const;
  bool IsLiveLoop() const { return loopMode == 1; }
  bool HasSeamCrossfade() const { return loopMode == 1 && activeSeamLength > 0 && loopLength > 0; }
  // The rate to compute with: the stored rate, or 1 when it is below 1 or not a number.
  float ReadRate() const;

  // Audio thread readers of the seam history. Age is the distance behind the record head as a fraction of the
  // seam (0 at the head), -1 outside it; the frame is the one the overdub overwrote (the live frame at age 0).
  float HistoryAge(uint64_t index) const;
  bool ReadHistoryFrame(uint64_t index, float& outLeft, float& outRight) const;

  // Copying the audio off the audio thread while it may start a take over it, under the shared side of the swap
  // lock (so no channels are swapped meanwhile): ReadExtent, CopyFrames for frames below the extent's, then Holds.
  // When Holds is false a take or loop started or a clear ran during the copy, which may mix old and new audio:
  // copy again from a new extent. A running loop changes its frames all the time; its copy holds each frame from
  // this pass or the one before.
  struct Extent
  {
    uint64_t revision = 0;
    uint64_t frames = 0;
    float rate = 1.0f;
  };
  Extent ReadExtent() const;
  // Frames from..from + count of channel 0 (left) or 1 (right) into out; count is kept within the channel.
  void CopyFrames(int channel, uint64_t from, uint64_t count, float* out) const;
  bool Holds(const Extent& extent) const { return HoldsRevision(extent.revision); }
  bool HoldsRevision(uint64_t revision) const;
  // Any thread: the revision of the audio the last hand-over of channels brought (NoteNewChannels) while no take,
  // loop or clear has changed it since; kNoRevision once one has. Audio made from it (a conversion) installs only
  // while the buffer holds that revision, so whatever replaced the audio meanwhile stays.
  static constexpr uint64_t kNoRevision = ~uint64_t(0);
  uint64_t HandedOverRevision() const;

  // The fields the threads that copy the audio read while the audio thread writes them are SharedFields.
  SharedField<float> sampleRate;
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
  SharedField<uint64_t> length = 0;
  std::atomic<bool> recording{false};
  SharedField<uint64_t> writeIndex = 0;
  SharedField<int32_t> loopMode = 0;  // 0 = linear take, 1 = loop overdub
  float feedback = 0.0f;
  SharedField<uint64_t> loopLength = 0;
  uint64_t fadeLength = 0;
  SeamHistory history;
  uint64_t historyCapacity;
  uint64_t seamLength = 0;
  uint64_t historyPos = 0;
  uint64_t historyCount = 0;
  uint64_t activeSeamLength = 0;

private:
  static constexpr uint64_t kNoLengthRequest = ~uint64_t(0);
  static constexpr uint64_t kNothingStale = ~uint64_t(0);

  std::atomic<uint64_t> mRequestedLoopLength{kNoLengthRequest};
  std::atomic<bool> mFeedbackRequested{false};
  std::atomic<float> mRequestedFeedback{0.0f};
  // Frames from the start that may hold audio since the last clear, beyond what the fields above still show
  // (a loop shortened while it ran). CommitAhead reads it, and mStaleEnd, on its own thread.
  SharedField<uint64_t> mWrittenFrames = 0;
  // Frames from the start that hold nothing from before the last DiscardAudio (kNothingStale when no frame does);
  // frames from there to mStaleEnd may still hold the old audio, the rest reads as zero.
  SharedField<uint64_t> mCleanFrames = kNothingStale;
  SharedField<uint64_t> mStaleEnd = 0;
  // Frames from the start whose memory is committed in the channels and overview the buffer holds now, as far as
  // CommitAhead knows: channels handed over count from their held frames, and what their hand-over committed past
  // them is mapped again, which costs no fault.
  std::atomic<uint64_t> mCommittedFrames{0};
  // Counts every change of the audio below the readable frames other than a take appending (see Extent).
  std::atomic<uint64_t> mRevision{0};
  // mRevision as the last hand-over of channels left it.
  std::atomic<uint64_t> mHandOverRevision{0};

  // The frames a reader may copy drop to none, then the revision moves, before the audio changes in place.
  void HideAndNoteRevision();
  void NoteRevision();
  void ZeroFrames(uint64_t from, uint64_t to);

  // Frames from the start that CommitHandOver commits in channels that hold `frames` frames.
  uint64_t HandOverReach(uint64_t frames, uint64_t startFrames) const;

  // Audio thread: a loop length longer than the loop's is asked for (and not applied yet).
  bool LongerLengthAsked() const;
  // Audio thread: the loop grows towards the length asked of it over the frames committed since; false when none
  // were.
  bool GrowOverCommittedFrames();

  // Distance of a frame behind the record head within the loop, or -1 when the seam is empty.
  int64_t AgeBehindHead(uint64_t index) const;
};
