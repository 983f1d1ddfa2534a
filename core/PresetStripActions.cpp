// The preset strip's actions: steps through the list, loads of an entry, the save over the current user preset or
// through the save dialog, the open dialog and the default patch. The dialogs' results reach the UI thread only
// through the owner's inbox.
#include "core/PresetService.h"

#include "core/UiInbox.h"
#include "platform/os/FileDialogs.h"

#include <exception>
#include <functional>
#include <string>

namespace
{
// A save the queue did not take: no thread to write it, or no state to write.
constexpr const char* kSaveRefused = "the save could not start";
}  // namespace

void PresetService::ChooseDefaultPreset()
{
  mOwner.ResetToInitPatch();
  mLibrary.SetCurrentIndex(-1);
  mLibrary.SetModified(false);
  mOwner.ShowPresetChange();
}

void PresetService::StepPreset(int direction)
{
  const int32_t n = mLibrary.Count();
  if (n <= 0)
    return;
  const int32_t from = mLibrary.CurrentIndex();
  // From no selection (-1) the remainder keeps the dividend's sign: next gives 0, previous gives n - 2.
  LoadPresetIndex(direction < 0 ? (from - 1 + n) % n : (from + 1) % n);
}

void PresetService::LoadPresetIndex(int32_t index)
{
  const std::vector<PresetEntry> entries = mLibrary.Entries();
  if (index < 0 || size_t(index) >= entries.size())
    return;
  const PresetEntry entry = entries[size_t(index)];
  // The entry is selected, and the editor refreshed, only once the load is applied: a failed load keeps the
  // previous selection and label, so the strip never names a preset that is not loaded.
  if (!LoadPresetFile(entry.path))
    mOwner.ShowBanner("Couldn't load: ", entry.name, "");
}

void PresetService::SaveCurrentPreset()
{
  ShowingFailures("Couldn't save: ",
                  [this]
                  {
                    if (const auto entry = mLibrary.CurrentEntry(); entry && !entry->isFactory)
                    {
                      if (!SavePresetFile(entry->path))
                        mOwner.ShowBanner("Couldn't save: ", entry->name, kSaveRefused);
                      return;
                    }
                    SavePresetAs();
                  });
}

void PresetService::SavePresetAs()
{
  ShowingFailures("Couldn't save: ",
                  [this]
                  {
                    if (!DialogHelperAvailable())
                      return;
                    mLibrary.EnsureFolders();
                    os::savePresetFileDialog(DialogAnswer("Couldn't save: ", &PresetService::SavePresetFile),
                                             mLibrary.UserBankFolder());
                  });
}

void PresetService::OpenPresetFromDialog()
{
  ShowingFailures("Couldn't load: ",
                  [this]
                  {
                    if (!DialogHelperAvailable())
                      return;
                    os::openPresetFileDialog(DialogAnswer("Couldn't load: ", &PresetService::LoadPresetFile));
                  });
}

bool PresetService::DialogHelperAvailable()
{
  if (os::FileDialogHelperAvailable())
    return true;
  mOwner.ShowBanner("No file dialog: ", "install zenity or kdialog", "");
  return false;
}

void PresetService::ShowingFailures(const char* prefix, const std::function<void()>& action)
{
  try
  {
    action();
  }
  catch (const std::exception& e)
  {
    mOwner.ShowBanner(prefix, e.what(), "");
  }
  catch (...)
  {
    mOwner.ShowBanner(prefix, "unexpected error", "");
  }
}

std::function<void(const char*)> PresetService::DialogAnswer(const char* prefix,
                                                             bool (PresetService::*use)(const std::string&))
{
  return [inbox = mOwner.Inbox(), this, prefix, use](const char* path)
  {
    if (path == nullptr || *path == '\0')
      return;
    inbox->Post(
      [this, prefix, use, chosen = std::string(path)]
      {
        if (!(this->*use)(chosen))
          mOwner.ShowBanner(prefix, chosen, use == &PresetService::SavePresetFile ? kSaveRefused : "");
      });
  };
}
