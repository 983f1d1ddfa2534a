// The layers' sample slots: loads and their hand-over to the audio block and back, clears, restored audio, the
// play-window selections, the file names, pitch tracking, WAV export and the clipboard copy.
//
// Locks and atomics, in the order they are taken:
// - Lock() (SampleSwapLock) guards the layers' sample data: the buffers' channels, frames, rate and analysis, which
//   buffer layer 2 plays, and the records the hand-overs (mHandoff, Replacements()) give the audio block. The audio
//   block holds it exclusively, never waiting, while it swaps audio in (SwapPendingAudio); every other thread that
//   reads or writes them holds it shared. Shared holders do not exclude one another: the names, the selections and
//   the replacements carry their own mutexes for that (taken after the shared side).
// - the audio side (AudioSide): writing a buffer in place, outside the hand-over, also needs a stand-in's hold of it,
//   which a thread gets only while the host is not processing and no save pins the audio
//   (AudioSide::Hold::Kind::StandInToWriteSamples).
// - an AudioPin holds the shared side from the moment a save takes the state until the save thread has copied the
//   audio, and keeps in-place writers out meanwhile; a ReadHold keeps them out while the editor's feed reads, and
//   while the committer (or the idle tick) commits recording memory, under the shared side it takes after it.
// - the audio mailbox's mutex (AudioMailbox().mutex) guards each finished load's slot and the analyses it replaces.
// - each hand-over (mHandoff) passes one record: the UI thread publishes it, the audio block installs it and hands
//   it back, the UI thread frees it.
#pragma once

#include "core/AudioSide.h"
#include "core/LayerPitch.h"
#include "core/LayerSampleNames.h"
#include "core/LayerSelections.h"
#include "core/ParamWriter.h"
#include "core/SampleReplacements.h"
#include "core/SampleSwapLock.h"
#include "core/StagedState.h"
#include "engine/layer/LayerEngine.h"
#include "platform/iplug/IPlug.h"
#include "platform/worker/PeriodicWorker.h"
#include "storage/load/LoaderThreadSet.h"
#include "storage/load/PendingAudioLoad.h"
#include "storage/wav/WavExport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LiveRecorder;
class PresetService;

class SampleSlots
{
public:
  // The creating thread; loaders is used only once a load starts, so it may be built after the slots.
  SampleSlots(iplug::IPlug& plug, AudioSide& audioSide, LayerEngine& engine, LiveRecorder& live, PresetService& presets,
              Tessaloom::LoaderThreadSet& loaders);

  // The destroying thread, first: every load's last ticket check fails from here on.
  void Shutdown()
  {
    mMailbox->Shutdown();
    mCommitter.stop();
  }
  // Construction: clipboard WAVs that no running program offers any more (left by an earlier run) are removed.
  static void RemoveStaleClipboardFiles();

  SampleSwapLock& Lock() { return mLock; }
  // The wrapper's thread, in the sample-rate preparation: the rate loads convert to and clears prepare for.
  void SetSessionRate(double rate) { mSessionRate = rate; }
  double SessionRate() const { return mSessionRate; }

  // The UI thread or the open-audio dialog's thread: loads the file into the edited layer on a loader thread.
  // True when the loader started; the result reaches the layer through ApplyFinishedLoads and the audio block.
  bool LoadAudioFile(const std::string& path, bool audition);
  // UI thread, every idle tick: frees audio the audio thread handed back, finishes the bookkeeping of installed
  // loads and publishes the next finished load of each layer to the audio thread.
  void ApplyFinishedLoads();
  // Any thread but the audio thread (it takes the mailbox's mutex): a load of the layer is under way (requested,
  // or finished and not yet handed back).
  bool LayerLoading(int layer) const;
  const Tessaloom::AudioMailbox& AudioMailbox() const { return *mMailbox; }
  Tessaloom::AudioMailbox& AudioMailbox() { return *mMailbox; }
  // Audio thread, first thing in a block: installs the layers' published loads and replacements when the swap lock
  // is free (else the next block tries again).
  void SwapPendingAudio();

  // UI thread: clears one layer (cancelling its load and pending pitch results) or both (state reset); pushes the
  // selections to the waveform display. While blocks run, silence takes the audio's place at the next block.
  void ClearLayerSample(int layer);
  void ClearAllSamples();
  // Clears the layers in `layers` (bit 0 layer 1, bit 1 layer 2) under the shared side of the swap lock: in place
  // while this thread stands in for the audio block to write the samples, else through the hand-over to the next
  // block. The silence of the layers in `replaced` is not committed: the caller replaces it, under the same hold,
  // with audio of its own (InstallRestoredAudio).
  void ClearSamples(uint32_t layers, bool inPlace, uint32_t replaced = 0);
  // What audio made from a layer's own audio (its conversion to the session's rate) was made from: the replacement
  // then on its way to the buffer, or with none the buffer's audio of a revision (SampleBuffer::HandedOverRevision).
  struct MadeFrom
  {
    const Tessaloom::PendingAudioLoad* waiting = nullptr;
    uint64_t revision = SampleBuffer::kNoRevision;
  };
  // The restoring thread, under the shared side of the swap lock: a layer's staged audio, copied in place while
  // this thread stands in for the audio block to write the samples, else moved into the hand-over to the next block
  // (no copy). Its pitch analysis follows it when it was staged with a following one, else the layer's pitch is
  // tracked once installed. Audio made from the layer's own (madeFrom) is installed only over that very audio:
  // whatever took its place meanwhile (a take, loop, clear, load or restore) stays.
  void InstallRestoredAudio(int layer, StagedAudio& audio, bool inPlace, const MadeFrom* madeFrom = nullptr);
  // The wrapper's thread in the sample-rate preparation, never while a block runs, or a loader thread for a load that
  // landed after it: converts to rate, once, the audio that restores and loads kept at its own rate while processing
  // was not active (in place where this thread may stand in for the audio block, else through the hand-over to the
  // next block), from its whole audio where it was longer than the buffer holds. A layer that cannot be converted
  // plays at its own rate what the buffer holds. The conversion installs only over the audio it was made from.
  void ConvertAudioAwaitingSessionRate(double rate);
  // Under the shared side of the swap lock, off the audio thread: the whole audio of buffer (0: layer 1's, 1: layer
  // 2's own) while it waits for the session's rate and is longer than the buffer holds; null otherwise. The buffer
  // (or the replacement on its way to it) holds its start.
  std::shared_ptr<const Tessaloom::WholeAudio> WholeAudioOf(int buffer) const;

  // Keeps the layers' sample memory as it stands while a save reads it, possibly on another thread: the shared
  // side of the swap lock (the audio block installs nothing meanwhile) and the audio side's pin, which keeps other
  // threads from writing the buffers in place. Taking one waits for a thread that stands in for the audio block
  // right now, so never while this thread stands in; it is released on the thread that destroys it.
  class AudioPin
  {
  public:
    explicit AudioPin(SampleSlots& slots);
    ~AudioPin();
    AudioPin(const AudioPin&) = delete;
    AudioPin& operator=(const AudioPin&) = delete;

  private:
    SampleSlots& mSlots;
  };
  // Keeps other threads from writing the layers' sample memory in place while its holder reads it, as an AudioPin
  // does, but never waits: Held() is false, and nothing is kept, while a thread stands in for the audio block right
  // now (it may be writing the buffers). Off the audio thread; released on the thread that destroys it.
  class ReadHold
  {
  public:
    explicit ReadHold(SampleSlots& slots);
    ~ReadHold();
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;
    bool Held() const { return mHeld; }

  private:
    SampleSlots& mSlots;
    bool mHeld = false;
  };
  // Any thread but the audio thread, outside every hold of the swap lock: when the host is not processing (no
  // block for a while), installs at once what waits for the audio block (cleared, restored and loaded audio).
  void ServeSampleHandoversWhileNotProcessing();
  // Off the audio thread, never standing in for the audio block: frees the audio that replacements took out of the
  // buffers and starts the pitch tracking they asked for (none while another thread writes the buffers in place:
  // it replaces that audio); frees analyses the audio block swapped out.
  void ReleaseReplacedAudio();
  void ReleaseRetiredAnalyses();

  // The wrapper's thread, at every activation and rate change (it may repeat), once layer 2's own buffer exists: commits
  // what a take or loop that starts in the first block reaches in its first seconds before it returns (as the
  // committer's turn does; what is committed already costs nothing), waiting for a thread that stands in for the audio
  // block right now, then starts the committer (if it is not running), a worker that keeps the memory committed that
  // a take or loop in the layers' buffers reaches next, at the session's rate, so the audio thread never touches a
  // page for the first time (see SampleBuffer::CommitAhead). A worker of its own, since a host may run no idle tick.
  void KeepRecordingMemoryCommitted(double rate);
  // The wrapper's thread, as the host deactivates the instance (no block runs until it is activated again), and
  // the destroying thread: stops the committer.
  void StopCommittingRecordingMemory();
  // Off the audio thread: what the committer runs, every quarter of a second or at once when woken, and the idle tick
  // where one runs: kCommitAheadSeconds ahead of each buffer's write head, whether or not it records (a take or loop
  // may start in any block), and while Input is on Live Continuous the loop that would start in it now (a loop length
  // or tempo may change at any time). An instance that records nothing commits no loop. Skipped while another thread
  // writes the buffers in place.
  void CommitRecordingMemory();
  // Any thread: the committer runs.
  bool CommittingRecordingMemory() const { return mCommitter.running(); }
  // The audio block (or a thread standing in for it), as a take or loop reaches for frames not committed yet: where
  // no block has a deadline (onThisThread: the host renders offline, or faster than real time and this block would
  // write past the committed frames), commits what the committer would on this thread, since such a render would
  // outrun the committer; otherwise wakes the committer, and a loop grows only over what is committed meanwhile (its
  // head waits at the committed edge rather than wrap early).
  void CommitForAudioBlock(bool onThisThread);
  // The routing, as a take or loop may start or a loop reaches further (Input switched to a live mode, a loop length
  // raised): off the audio side (audioSide false) commits at once what the committer would, so the take or loop
  // starts whole; on it, CommitForAudioBlock, on this thread while the host renders offline.
  void CommitForRecording(bool audioSide);

  // Any thread: writes the region start..end (0..1, either order) of the layer's audio, as its save holds it, as a
  // 16-bit stereo WAV. False, with a message in error when one is given, when there is nothing to write or the file
  // could not be written whole; an existing file is then left as it was.
  bool WriteLayerWav(const std::string& path, int layer, float start, float end, std::string* error = nullptr);
  // UI thread: writes the region to a new private temporary WAV and offers it on the desktop clipboard.
  bool CopyLayerAudioToClipboard(int layer, float start, float end, std::string* error = nullptr);

  // Any thread but the audio thread: the layers' play-window selections (see LayerSelections).
  LayerSelections& Selections() { return mSelections; }
  // Any thread, the audio thread included (it allocates nothing and takes no lock): LoopIn 0, LoopOut 1, Loop off
  // for layer 0 or 1 (other values do nothing), set through the calling thread's writer, and the layer's selection
  // reset.
  void ResetLoopRegion(int layer, ParamWriter& writer);
  // The layers' file paths and shown name (see LayerSampleNames for their threads).
  LayerSampleNames& Names() { return mNames; }
  const LayerSampleNames& Names() const { return mNames; }
  // Clears and restores of each layer's own buffer on their way to the audio block.
  SampleReplacements& Replacements() { return mReplacements; }
  const SampleReplacements& Replacements() const { return mReplacements; }
  // Pitch tracking of the layers' audio and the stamps of their newest analyses.
  LayerPitch& Pitch() { return mPitch; }

private:
  // Audio thread, holding the swap lock exclusively: installs one record when its ticket is current.
  void ApplyPendingAudio(int layer, Tessaloom::PendingAudioLoad& record);
  // Under the shared side of the swap lock, off the audio thread: sets what WholeAudioOf gives and returns the one it
  // replaces, for the caller to free.
  std::shared_ptr<const Tessaloom::WholeAudio> SetWholeAudio(int buffer,
                                                             std::shared_ptr<const Tessaloom::WholeAudio> whole);
  // Under the shared side of the swap lock: writes the region start..end of the layer's audio as its save holds it
  // through write(left, right, region, rate): the whole audio while it waits for the session's rate, else the
  // replacement on its way to the buffer, else the buffer's (written again when a take started over it meanwhile).
  using AudioWriter = std::function<bool(const float*, const float*, Tessaloom::ExportRegion, float)>;
  bool WriteLayerAudio(int layer, float start, float end, const AudioWriter& write);
  // UI thread: a load that waited for the session's rate landed after processing started; converted on a loader
  // thread, as restored audio is when processing starts.
  void ConvertLateLoad();
  // CommitRecordingMemory's commit, under the shared side of the swap lock while no other thread writes the buffers
  // in place: kCommitAheadSeconds ahead of each buffer's write head, and in each buffer the loop that would start in
  // it now.
  void CommitAheadOfWriteHeads();
  // Frames a hand-over commits from the start of channels: SampleBuffer::kCommitAheadSeconds at the session's rate,
  // or the longest loop that would start now.
  uint64_t StartCommitFrames() const;
  // The frames at rate of the loop that would start in the layer now: none unless Input is on Live Continuous.
  uint64_t StartingLoopFrames(int layer, double rate) const;
  // UI thread: returns the playback controls to a neutral state after an auditioned load.
  void ResetLayerAfterLoad();
  // The buffer a layer plays (by the "V2 Buffer" choice), under the shared side of the swap lock.
  SampleBuffer& LayerBuffer(int layer) { return *mEngine.EffectiveBuffer(layer); }

  iplug::IPlug& mPlug;
  AudioSide& mAudioSide;
  LayerEngine& mEngine;
  LiveRecorder& mLive;
  PresetService& mPresets;
  Tessaloom::LoaderThreadSet& mLoaders;
  double mSessionRate = 44100.;
  SampleSwapLock mLock;
  LayerSampleNames mNames{mLock};
  LayerSelections mSelections;
  std::shared_ptr<Tessaloom::AudioMailbox> mMailbox = Tessaloom::MakeLoadMailbox<Tessaloom::PendingAudioLoad, 2>();
  std::array<Tessaloom::AudioHandoff, 2> mHandoff;
  SampleReplacements mReplacements{mEngine};
  // Per buffer (layer 1's, layer 2's own): it holds restored or loaded audio at its own rate, to be converted when
  // processing starts. Cleared by whatever replaces that audio.
  std::array<std::atomic<bool>, 2> mAwaitsSessionRate{};
  // Per buffer, such audio when it is longer than the buffer holds. Off the audio thread under the shared side of
  // the swap lock and mWholeMutex; the audio block swaps a load's in while it holds the swap lock exclusively.
  std::array<std::shared_ptr<const Tessaloom::WholeAudio>, 2> mWholeAudio;
  mutable std::mutex mWholeMutex;
  LayerPitch mPitch{mEngine, mLock, mMailbox->mutex};
  // The session's rate, for the committer's thread.
  std::atomic<double> mCommitRate{44100.};
  // Runs CommitRecordingMemory; declared last, so that it stops before anything it reads goes.
  PeriodicWorker mCommitter{"Samples"};
};
