// The preset list: folders from the XDG variables, the scan, groups and selection.
#include "storage/presets/PresetLibrary.h"

#include "platform/os/Folders.h"
#include "storage/presets/PresetFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
// Builds an in-memory list of preset files and tracks which one is selected. The constructor
// resolves the two roots, creates the user folders and scans; ScanFolder appends entries and
// RebuildGroups derives the menu groups from them. Groups and the selection are positions in
// mEntries, so a change to that list has to be followed by a regroup. Loading takes two steps:
// LoadPresetAt hands out a path, and SelectLoadedPreset moves the selection later. List, groups,
// selection and modified flag share mMutex; ScanFolder and RebuildGroups expect the caller to hold
// it.
bool EndsWith(const std::string& text, const std::string& suffix)
{
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsListable(const std::string& name) { return !name.empty() && name.front() != '.'; }

// The error_code overload turns a missing or unreadable path into false instead of an exception,
// so a scan can skip it.
bool IsDirectory(const fs::path& path)
{
  std::error_code error;
  return fs::is_directory(path, error);
}
}  // namespace

std::optional<std::string> UserPresetRoot(const std::string& productName)
{
  const auto base = os::UserDataFolder();
  if (!base)
    return std::nullopt;
  return (os::ProductFolder(*base, productName) / "Presets").string();
}

std::string FactoryPresetRoot(const std::string& productName)
{
  for (const fs::path& base : os::SharedDataFolders())
  {
    const fs::path root = os::ProductFolder(base, productName) / "Presets" / "Factory";
    if (IsDirectory(root))
      return root.string();
  }
  return {};
}

// Only the last suffix goes: "Warm.Pad.tv2p" becomes "Warm.Pad".
std::string PresetDisplayName(const std::string& fileName)
{
  const size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

std::string WithPresetExtension(const std::string& path)
{
  using namespace Tessaloom::Persistence;
  // Other endings count as part of the name: "Lead.v2" becomes "Lead.v2.tv2p", which the list then
  // shows as "Lead.v2".
  if (EndsWith(path, kPresetExtension) || EndsWith(path, kPresetDialogExtension))
    return path;
  return path + kPresetExtension;
}

// Members are initialised in declaration order, so mProductName must stay declared before the
// roots, which read it; the parameter it came from has been moved from by then. The folders are
// created before the scan that looks into them.
PresetLibrary::PresetLibrary(std::string productName, std::vector<std::string> extensions)
  : mProductName(std::move(productName)),
    mExtensions(std::move(extensions)),
    mUserRoot(UserPresetRoot(mProductName).value_or(std::string())),
    mFactoryRoot(FactoryPresetRoot(mProductName))
{
  EnsureFolders();
  Rescan();
}

void PresetLibrary::EnsureFolders()
{
  if (mUserRoot.empty())
    return;
  std::error_code ignored;
  // An existing folder is no error here. A folder that could not be made is skipped later by
  // ScanFolder's own directory check.
  fs::create_directories(mUserRoot, ignored);
  fs::create_directories(mUserRoot + "/Factory", ignored);
  fs::create_directories(mUserRoot + "/User", ignored);
}

void PresetLibrary::Rescan()
{
  // Held for the whole scan, so readers wait and don't see a half-filled list. The mutex is not
  // recursive: nothing called from here may lock it again.
  std::lock_guard lock(mMutex);
  mEntries.clear();
  mGroups.clear();
  if (!mFactoryRoot.empty())
    ScanFolder(mFactoryRoot, true);
  if (!mUserRoot.empty())
  {
    ScanFolder(mUserRoot + "/Factory", true);
    ScanFolder(mUserRoot + "/User", false);
  }
  RebuildGroups();
}

// Appends the folder's own files first, then those of each direct subfolder as a bank of its own.
// Keeping each bank's entries together is what lets RebuildGroups form groups from neighbours.
void PresetLibrary::ScanFolder(const std::string& folder, bool isFactory)
{
  if (!IsDirectory(folder))
    return;
  std::vector<std::string> files;
  std::vector<std::string> subfolders;
  std::error_code error;
  // The error_code forms of construction and increment keep the iterator from throwing. An error
  // ends the loop, and the names collected so far are still listed.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
  {
    const std::string name = it->path().filename().string();
    if (!IsListable(name))
      continue;
    // Directories are tested first, so a folder called "Bass.tv2p" becomes a bank and not a
    // preset.
    if (IsDirectory(it->path()))
      subfolders.push_back(name);
    else if (IsPresetFileName(name))
      files.push_back(name);
  }
  // Directory iteration has no defined order, so sorting makes list positions repeatable. The
  // comparison is by bytes: "Zed" comes before "alpha".
  std::sort(files.begin(), files.end());
  std::sort(subfolders.begin(), subfolders.end());

  const std::string bank = isFactory ? "Factory" : "User";
  for (const std::string& file : files)
    mEntries.push_back({PresetDisplayName(file), bank, folder + "/" + file, isFactory});

  // A file Bass/Deep.tv2p below the scanned folder becomes the entry "Deep" in bank "Bass".
  // Folders nested deeper are not entered.
  for (const std::string& subfolder : subfolders)
  {
    const std::string subPath = folder + "/" + subfolder;
    std::vector<std::string> subFiles;
    std::error_code subError;
    for (fs::directory_iterator it(subPath, subError), end; !subError && it != end; it.increment(subError))
    {
      const std::string name = it->path().filename().string();
      std::error_code statusError;
      // The regular-file test keeps out a nested folder whose name happens to end in a preset
      // suffix.
      if (IsListable(name) && IsPresetFileName(name) && fs::is_regular_file(it->path(), statusError))
        subFiles.push_back(name);
    }
    std::sort(subFiles.begin(), subFiles.end());
    for (const std::string& file : subFiles)
      mEntries.push_back({PresetDisplayName(file), subfolder, subPath + "/" + file, isFactory});
  }
}

bool PresetLibrary::IsPresetFileName(const std::string& name) const
{
  return std::any_of(mExtensions.begin(), mExtensions.end(),
                     [&](const std::string& extension) { return EndsWith(name, extension); });
}

// Starts a new group whenever the bank differs from the previous entry's. Banks User, Bass, Bass,
// User give three groups with indices {0}, {1, 2} and {3}, so one bank name can occur twice. Call
// with mMutex held.
void PresetLibrary::RebuildGroups()
{
  mGroups.clear();
  // Compared with the last group rather than a starting empty bank, so an entry with an empty bank still gets a
  // group of its own.
  for (size_t i = 0; i < mEntries.size(); ++i)
  {
    if (mGroups.empty() || mGroups.back().bank != mEntries[i].bank)
      mGroups.push_back({mEntries[i].bank, {}});
    mGroups.back().indices.push_back(static_cast<int32_t>(i));
  }
}

std::vector<PresetEntry> PresetLibrary::Entries() const
{
  std::lock_guard lock(mMutex);
  return mEntries;
}

std::vector<PresetGroup> PresetLibrary::Groups() const
{
  std::lock_guard lock(mMutex);
  return mGroups;
}

int32_t PresetLibrary::Count() const
{
  std::lock_guard lock(mMutex);
  return static_cast<int32_t>(mEntries.size());
}

int32_t PresetLibrary::CurrentIndex() const
{
  std::lock_guard lock(mMutex);
  return mCurrentIndex;
}

std::optional<PresetEntry> PresetLibrary::CurrentEntry() const
{
  std::lock_guard lock(mMutex);
  // The index is checked on each read because Rescan keeps it while the list may have become
  // shorter.
  if (mCurrentIndex < 0 || mCurrentIndex >= static_cast<int32_t>(mEntries.size()))
    return std::nullopt;
  return mEntries[static_cast<size_t>(mCurrentIndex)];
}

std::string PresetLibrary::CurrentPresetName() const
{
  std::lock_guard lock(mMutex);
  if (mCurrentIndex < 0 || mCurrentIndex >= static_cast<int32_t>(mEntries.size()))
    return "Init";
  return mEntries[static_cast<size_t>(mCurrentIndex)].name;
}

std::string PresetLibrary::NameOnceLoaded(const std::string& path) const
{
  std::lock_guard lock(mMutex);
  const auto it = std::find_if(mEntries.begin(), mEntries.end(), [&](const PresetEntry& e) { return e.path == path; });
  return it == mEntries.end() ? "Init" : it->name;
}

void PresetLibrary::SetCurrentIndex(int32_t index)
{
  std::lock_guard lock(mMutex);
  // With three entries, 7 becomes 2 and -5 becomes -1. With an empty list both bounds are -1, so
  // nothing is selected.
  mCurrentIndex = std::clamp(index, int32_t{-1}, static_cast<int32_t>(mEntries.size()) - 1);
}

bool PresetLibrary::IsModified() const
{
  std::lock_guard lock(mMutex);
  return mModified;
}

void PresetLibrary::SetModified(bool modified)
{
  std::lock_guard lock(mMutex);
  mModified = modified;
}

std::string PresetLibrary::UserBankFolder() const { return mUserRoot.empty() ? std::string() : mUserRoot + "/User"; }

// Copies the path under the lock and releases it before the call, so load may use this library
// without deadlocking on the non-recursive mutex.
bool PresetLibrary::LoadPresetAt(int32_t index, const std::function<bool(const std::string& path)>& load) const
{
  std::string path;
  {
    std::lock_guard lock(mMutex);
    if (index < 0 || index >= static_cast<int32_t>(mEntries.size()))
      return false;
    path = mEntries[static_cast<size_t>(index)].path;
  }
  // An empty load function counts as a failed load.
  return load && load(path);
}

void PresetLibrary::SelectLoadedPreset(const std::string& path)
{
  std::lock_guard lock(mMutex);
  // Paths are compared as plain text, so another spelling of the same file's path does not match.
  const auto it = std::find_if(mEntries.begin(), mEntries.end(), [&](const PresetEntry& e) { return e.path == path; });
  mCurrentIndex = it == mEntries.end() ? -1 : static_cast<int32_t>(it - mEntries.begin());
  mModified = false;
}

bool PresetLibrary::SelectSavedPreset(const std::string& path)
{
  std::lock_guard lock(mMutex);
  const auto it = std::find_if(mEntries.begin(), mEntries.end(), [&](const PresetEntry& e) { return e.path == path; });
  if (it != mEntries.end())
  {
    mCurrentIndex = static_cast<int32_t>(it - mEntries.begin());
    mModified = false;
    return true;
  }
  const size_t lastSlash = path.rfind('/');
  const std::string fileName = lastSlash == std::string::npos ? path : path.substr(lastSlash + 1);
  std::string bank = "User";
  // The slash must not be at position 0, or lastSlash - 1 would wrap around. A path such as
  // "/Deep.tv2p" therefore keeps the bank "User".
  if (lastSlash != std::string::npos && lastSlash > 0)
  {
    const size_t before = path.rfind('/', lastSlash - 1);
    // For "/p/User/Bass/Deep.tv2p" this takes the text between the last two slashes, "Bass".
    if (before != std::string::npos)
      bank = path.substr(before + 1, lastSlash - before - 1);
  }
  // Added at the end rather than in sorted place, so the indices of existing entries stay valid.
  // The next Rescan, if it finds the file, puts it in order.
  mEntries.push_back({PresetDisplayName(fileName), bank, path, false});
  mCurrentIndex = static_cast<int32_t>(mEntries.size()) - 1;
  RebuildGroups();
  mModified = false;
  return true;
}
