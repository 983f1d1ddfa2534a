// Preset files and the preset list: the plug-in's state saved through the save queue, preset files read on a loader
// thread (or at once) and applied, and the revisions that tell a save whether the state moved on since.
#pragma once

#include "platform/iplug/IByteChunk.h"
#include "storage/load/LoadMailbox.h"
#include "storage/load/LoaderThreadSet.h"
#include "storage/presets/PresetLibrary.h"
#include "storage/presets/PresetSaveQueue.h"
#include "storage/presets/ProjectLoadJob.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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
    // The plug-in's state chunk appended to chunk; false on failure.
    virtual bool WriteStateChunk(iplug::IByteChunk& chunk) const = 0;
    // The plug-in's state restored from chunk's start: the position after it, or -1 with nothing changed.
    virtual int ReadStateChunk(const iplug::IByteChunk& chunk) = 0;
    // After a preset was applied and selected in the list; after a load or a save failed (a name to show, the
    // saved path).
    virtual void PresetApplied() = 0;
    virtual void PresetLoadFailed(const std::string& name) = 0;
    virtual void PresetSaveFailed(const std::string& path) = 0;
    // The editor's status banner (logged without an editor); the editor's controls and preset label refreshed.
    virtual void ShowBanner(const std::string& prefix, const std::string& message) = 0;
    virtual void ShowPresetChange() = 0;
    // The inbox that dialog threads post their results to, for the idle tick.
    virtual std::shared_ptr<UiInbox> Inbox() const = 0;
    // Every parameter at its default, no samples, clean state.
    virtual void ResetToInitPatch() = 0;

  protected:
    ~Owner() = default;
  };
  // The project mailbox's slot: the newest finished load (its chunk null when reading failed).
  struct PendingProjectLoad
  {
    Tessaloom::ProjectLoadResult result;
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

  // Any thread that saves (the UI thread, or a save dialog's thread): serialises the state here and queues it
  // for the save thread under path, with the preset extension added when it lacks it. True when queued.
  bool SavePresetFile(const std::string& path);
  // UI thread, idle tick: moves the dirty flag into the preset list's modified flag and applies finished saves.
  void DrainPresetSaveResults();
  // The UI thread (or a dialog's thread while no editor is open): loads a preset file. With the editor open the
  // file is read on a loader thread and the idle tick applies it (ApplyFinishedProjectLoad), so the caller
  // returns at once; true then means the load started. With no editor it is read and applied here.
  bool LoadPresetFile(const std::string& path);
  // The caller's thread: reads and applies path now, dropping any load still in flight. False, with the state
  // untouched, when the file cannot be read; false also when the state rejects the chunk.
  bool LoadPresetFileNow(const std::string& path);
  // UI thread (idle tick, for a finished project load) or LoadPresetFileNow's thread: applies a read preset.
  // Success selects the loaded file's entry and clears modified; a failure keeps the state, the selection and the
  // modified flag, reports the failure and returns false.
  bool ApplyLoadedPreset(Tessaloom::ProjectLoadResult result);
  // UI thread, idle tick: applies the newest finished project load, if one is waiting.
  void ApplyFinishedProjectLoad();
  // The thread that resets or restores the state: a load still being read is dropped.
  void CancelLoad() { mProjectMailbox->Cancel(0); }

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
  // Whether a saved state counts as modified: the list says so, or an edit since the last idle tick.
  bool Modified() const { return mLibrary.IsModified() || mStateDirty.load(); }
  // The thread that applies a loaded preset, while it restores the state: its parameter changes are no edits.
  bool Restoring() const { return mRestoring; }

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

  Owner& mOwner;
  Tessaloom::LoaderThreadSet& mLoaders;
  // First, so the list is scanned before anything else is built and the save thread outlives every caller.
  PresetLibrary mLibrary;
  Tessaloom::Persistence::PresetSaveQueue mSaveQueue;
  std::atomic<uint64_t> mStateRevision{0};
  std::atomic<bool> mStateDirty{false};
  std::atomic<uint64_t> mPresetRevision{0};
  bool mRestoring = false;
  std::shared_ptr<Tessaloom::LoadMailbox<PendingProjectLoad, 1>> mProjectMailbox =
    Tessaloom::MakeLoadMailbox<PendingProjectLoad, 1>();
};
