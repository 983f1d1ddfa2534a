// The preset list: its folders, the scan, the banks and groups for the preset menu, the current entry and the
// modified flag.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct PresetEntry
{
  std::string name;
  // "Factory" or "User" for files directly in a scanned folder, the subfolder's name one level down, the parent
  // folder's name for entries added by a save.
  std::string bank;
  std::string path;
  // Never overwritten by the strip's "Save": saving a factory entry asks for a new file.
  bool isFactory = false;
};

// One run of consecutive entries with the same bank.
struct PresetGroup
{
  std::string bank;
  std::vector<int32_t> indices;
};

// <user data>/Kelvaro/<product>/Presets; none without a user data folder (then no user presets exist).
std::optional<std::string> UserPresetRoot(const std::string& productName);
// The first shared data folder that holds Kelvaro/<product>/Presets/Factory, that folder; empty when none does.
std::string FactoryPresetRoot(const std::string& productName);
// The file name up to its last '.'; the whole name when it has none.
std::string PresetDisplayName(const std::string& fileName);
// path as it stands when it ends with either preset suffix (case-sensitive, like the scan), else with
// kPresetExtension appended: every saved file is one the list shows, under the name it was given.
std::string WithPresetExtension(const std::string& path);

// Every member takes the library's own lock: the UI thread changes the list while a save dialog's thread or a
// host's state thread reads the current name and a restore selects an entry. Readers get copies. The lock is
// never held while a preset loads.
class PresetLibrary
{
public:
  // Computes the roots, creates the folders and scans them: the only scan of the plug-in object's life. The scan
  // lists files ending in any of the extensions.
  PresetLibrary(std::string productName, std::vector<std::string> extensions);
  PresetLibrary(const PresetLibrary&) = delete;
  PresetLibrary& operator=(const PresetLibrary&) = delete;

  // Creates the user root and its Factory and User folders with their parents; errors are ignored.
  void EnsureFolders();
  // Lists the factory root, the user Factory folder and the user User folder, in that order; keeps the current
  // index and the modified flag.
  void Rescan();

  std::vector<PresetEntry> Entries() const;
  std::vector<PresetGroup> Groups() const;
  int32_t Count() const;
  int32_t CurrentIndex() const;
  std::optional<PresetEntry> CurrentEntry() const;
  // The current entry's name, or "Init" when none is selected.
  std::string CurrentPresetName() const;
  // What CurrentPresetName becomes once the preset read from path is applied (SelectLoadedPreset).
  std::string NameOnceLoaded(const std::string& path) const;
  // Clamped to -1..count-1.
  void SetCurrentIndex(int32_t index);
  bool IsModified() const;
  void SetModified(bool modified);
  // The user bank folder, where the save dialog opens; empty without a user preset root.
  std::string UserBankFolder() const;
  const std::string& UserRoot() const { return mUserRoot; }
  const std::string& FactoryRoot() const { return mFactoryRoot; }

  // Hands entry index's path to load, outside the lock. False for an index outside the list or a failed load.
  // The selection does not move here: it moves when the loaded state is applied (SelectLoadedPreset), so a load
  // that fails later never leaves "Save" pointed at a file whose content is not what the instrument holds.
  bool LoadPresetAt(int32_t index, const std::function<bool(const std::string& path)>& load) const;
  // A preset read from path was applied: the first entry with that path becomes current (-1 when none), and
  // the instrument matches it again.
  void SelectLoadedPreset(const std::string& path);
  // A save to path succeeded: selects its entry, appending one when the path is not listed; clears modified.
  bool SelectSavedPreset(const std::string& path);

  // The name ends in one of the library's preset extensions.
  bool IsPresetFileName(const std::string& name) const;

private:
  void ScanFolder(const std::string& folder, bool isFactory);
  void RebuildGroups();

  const std::string mProductName;
  const std::vector<std::string> mExtensions;
  const std::string mUserRoot;
  const std::string mFactoryRoot;
  mutable std::mutex mMutex;
  std::vector<PresetEntry> mEntries;
  std::vector<PresetGroup> mGroups;
  int32_t mCurrentIndex = -1;
  bool mModified = false;
};
