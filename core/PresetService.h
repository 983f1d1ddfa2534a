// Preset files and the preset list: the plug-in's state saved through the save queue, preset files read on a loader
// thread (or at once) and applied, and the revisions that tell a save whether the state moved on since.
#pragma once

#include "core/StagedState.h"
#include "core/StateSnapshot.h"
#include "platform/iplug/IByteChunk.h"
#include "storage/load/LoadMailbox.h"
#include "storage/load/LoaderThreadSet.h"
#include "storage/pitch/PitchDetector.h"
#include "storage/presets/PresetLibrary.h"
#include "storage/presets/PresetSaveQueue.h"
#include "storage/presets/ProjectLoadJob.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class UiInbox;

class PresetService
{
public:
  // What the service needs of the plug-in, each called on the thread that called into the service.
  class Owner
  {
  public:
    // Whether an editor is open (loads then go through a loader thread and failures show on its banner).
    virtual bool EditorOpen() const = 0;
    // The plug-in's state as it stands, its audio pinned for a save on another thread; null on failure.
    virtual std::unique_ptr<StateSnapshot> SnapshotState() = 0;
    // Any thread: what a preset's chunk is staged for (the layers' capacity, the session's rate right now).
    virtual StageTarget LoadTarget() = 0;
    // The plug-in's state replaced by a staged one (its audio moved out): the chunk position after it. The audio
    // is copied into the buffers only when samplesInPlace allows it and no block runs; else it is handed over.
    virtual int ApplyStagedState(StagedState& state, bool samplesInPlace) = 0;
    // Whether a save right after the staged state is applied, under the preset name savedName, stays within what a
    // state may hold; a refusal is logged, starting with `refused` (what the caller then leaves undone).
    virtual bool SavesAfterRestore(const StagedState& state, const std::string& savedName,
                                   const std::string& refused) const = 0;
    // After a preset was applied and selected in the list; after a load failed (a name to show, with the reason in
    // a few words); after the newest saves finished, the last of them written; after a save failed (the path).
    virtual void PresetApplied() = 0;
    virtual void PresetLoadFailed(const std::string& name, const std::string& reason) = 0;
    virtual void PresetSaved() = 0;
    virtual void PresetSaveFailed(const std::string& path, const std::string& reason) = 0;
    // The editor's status banner for a preset file (logged without an editor); the editor's controls and preset
    // label refreshed.
    virtual void ShowBanner(const std::string& prefix, const std::string& message, const std::string& reason) = 0;
    virtual void ShowPresetChange() = 0;
    // The inbox that dialog threads post their results to, for the idle tick.
    virtual std::shared_ptr<UiInbox> Inbox() const = 0;
    // Every parameter at its default, no samples, clean state.
    virtual void ResetToInitPatch() = 0;

  protected:
    ~Owner() = default;
  };
  // The project mailbox's slot: the newest finished load, staged on its load thread (null when the file could
  // not be read or its chunk was refused).
  struct PendingProjectLoad
  {
    std::string path;
    std::unique_ptr<StagedState> state;
    std::string error;  // without a state: why, for the banner
    bool ready = false;
  };

  // The constructing thread: copies the older product's folders once, then scans the list. loaders is only used
  // once a load starts, so it may be built after the service.
  PresetService(Owner& owner, Tessaloom::LoaderThreadSet& loaders);
  PresetService(const PresetService&) = delete;
  PresetService& operator=(const PresetService&) = delete;
  // The destroying thread, before the loader threads are joined: a load in flight drops its result, queued saves
  // finish and the save thread stops.
  void Shutdown();

  // Any thread (the list guards itself).
  PresetLibrary& Library() { return mLibrary; }
  const PresetLibrary& Library() const { return mLibrary; }

  // Any thread that saves (the UI thread, or a save dialog's thread): takes the state here, its audio pinned but
  // not copied, and queues it under path (the preset extension added when it lacks it); the save thread copies
  // the audio into the file's bytes, releases the pin and writes the file. True when queued.
  bool SavePresetFile(const std::string& path);
  // UI thread, idle tick: moves the dirty flag into the preset list's modified flag and applies finished saves.
  void DrainPresetSaveResults();
  // The UI thread (or a dialog's thread while no editor is open): loads a preset file. With the editor open the
  // file is read, its chunk checked and its audio brought to the session's rate on a loader thread, and the idle
  // tick applies it (ApplyFinishedProjectLoad), so the caller returns at once; true then means the load started.
  // The loader thread analyses the audio's pitch after handing it over, and the layers install each analysis
  // once it and its audio arrived, unless other audio replaced it meanwhile. A newer request, a restore, a reset or
  // the plug-in's end stops a load (and its analysis) early. With no editor it is read and applied here.
  bool LoadPresetFile(const std::string& path);
  // The caller's thread: reads and applies path now, dropping any load still in flight. False, with the state
  // untouched, when the file cannot be read; false also when the state rejects the chunk.
  bool LoadPresetFileNow(const std::string& path);
  // UI thread (the idle tick, for a finished project load) or LoadPresetFileNow's thread, holding
  // ReplacingState: applies a staged preset (null: it could not be read or was refused). Success selects the
  // loaded file's entry and clears modified; a failure keeps the state, the selection and the modified flag,
  // reports the failure with why (or a general reason when it is empty) and returns false.
  bool ApplyLoadedPreset(const std::string& path, StagedState* state, bool samplesInPlace, const std::string& why = {});
  // UI thread, idle tick: applies the newest finished project load, if one is waiting: it only moves the staged
  // buffers and sets values. A load staged for a session rate that has changed since is read again for the new
  // rate. While another thread replaces the state (ReplacingState), it waits for a later tick.
  void ApplyFinishedProjectLoad();
  // Any thread: a load was asked for and is not applied yet.
  bool LoadPending() const;
  // The thread that resets or restores the state: a load still being read is dropped, and stops early.
  void CancelLoad() { mProjectMailbox->Cancel(0); }
  // Any thread that replaces the whole state from outside the preset files (a host restore) holds this while it
  // cancels the loads and applies, so a finished load is never applied over it.
  std::unique_lock<std::mutex> ReplacingState() { return std::unique_lock<std::mutex>(mReplaceMutex); }

  // The pitch analysis a load runs on its loader thread (AnalyzePitch), replaceable before loads start.
  using PitchAnalyser = std::function<void(const float* signal, uint64_t frames, float sampleRate, PitchAnalysis& out,
                                           const std::function<bool()>& stop)>;
  void UsePitchAnalyser(PitchAnalyser analyse) { mAnalysePitch = std::move(analyse); }

  // Any thread: a user edit of the state (parameter, audio, selection) moves the state revision and marks it dirty.
  void NoteEdit()
  {
    mStateRevision.fetch_add(1);
    mStateDirty.store(true);
  }
  // The thread that replaces the whole state (restore, reset, load): a new preset revision drops any save queued
  // for the previous one, and the state is clean.
  void StartNewPreset()
  {
    mPresetRevision.fetch_add(1);
    mStateDirty.store(false);
  }
  // The thread that restores a state chunk: the list's entry of the restored name (none for the init patch's
  // names or an unknown one) and its modified flag.
  void SelectRestoredPreset(const std::string& name, bool modified);
  // The name a save writes after SelectRestoredPreset(name): the list's entry of that name, else "Init".
  std::string RestoredPresetName(const std::string& name) const;
  // Whether a saved state counts as modified: the list says so, or an edit since the last idle tick.
  bool Modified() const { return mLibrary.IsModified() || mStateDirty.load(); }
  // Any thread, the audio thread included: the thread that applies a loaded preset is restoring the state, so the
  // parameter changes it makes meanwhile are no edits.
  bool Restoring() const { return mRestoring.load(std::memory_order_acquire); }

  // UI thread, the preset strip's actions. One preset step, loaded; a failed load keeps the selection and label.
  void StepPreset(int direction);
  // Loads the preset list's entry; a failed load keeps the selection and label and shows the banner.
  void LoadPresetIndex(int32_t index);
  // The strip's save: over the current user preset, else through the save dialog in the user preset folder.
  void SaveCurrentPreset();
  // The save dialog in the user preset folder, and the open dialog; their results arrive on the UI thread.
  void SavePresetAs();
  void OpenPresetFromDialog();
  // The preset menu's "Default": the init patch, no preset selected, the editor refreshed.
  void ChooseDefaultPreset();

  uint64_t StateRevision() const { return mStateRevision.load(std::memory_order_relaxed); }
  bool StateDirty() const { return mStateDirty.load(std::memory_order_relaxed); }
  uint64_t PresetRevision() const { return mPresetRevision.load(std::memory_order_relaxed); }

private:
  // UI thread: whether a file dialog can be shown; when not, the banner says what to install.
  bool DialogHelperAvailable();
  // UI thread: runs a strip action, showing what it threw on the banner after prefix.
  void ShowingFailures(const char* prefix, const std::function<void()>& action);
  // A file dialog's answer, on the dialog's thread: a chosen path reaches the UI thread through the owner's inbox,
  // where use runs on it and a failure shows on the banner after prefix.
  std::function<void(const char*)> DialogAnswer(const char* prefix, bool (PresetService::*use)(const std::string&));
  // With the editor open: posts a load of path and starts its load thread, which reads, stages and analyses it.
  bool StartLoad(const std::string& path);
  // The list's entry a restore of name selects: -1 for the init patch's names or an unknown one.
  int32_t RestoredIndex(const std::string& name) const;

  Owner& mOwner;
  Tessaloom::LoaderThreadSet& mLoaders;
  // First, so the list is scanned before anything else is built and the save thread outlives every caller.
  PresetLibrary mLibrary;
  Tessaloom::Persistence::PresetSaveQueue mSaveQueue;
  std::atomic<uint64_t> mStateRevision{0};
  std::atomic<bool> mStateDirty{false};
  std::atomic<uint64_t> mPresetRevision{0};
  std::atomic<bool> mRestoring{false};
  std::mutex mReplaceMutex;
  PitchAnalyser mAnalysePitch =
    [](const float* signal, uint64_t frames, float rate, PitchAnalysis& out, const std::function<bool()>& stop)
  { AnalyzePitch(signal, frames, rate, out, stop); };
  // Held by the project load thread that works; shared with the threads, which may outlive a call.
  std::shared_ptr<std::mutex> mLoadTurn = std::make_shared<std::mutex>();
  std::shared_ptr<Tessaloom::LoadMailbox<PendingProjectLoad, 1>> mProjectMailbox =
    Tessaloom::MakeLoadMailbox<PendingProjectLoad, 1>();
};
