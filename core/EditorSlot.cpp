// The editor's slot in the plug-in: the editor built through the instance's factory and taken down again, the
// snapshot parts the plug-in publishes outside the idle tick (banner, preset label, preset load and save results),
// and the preset strip's actions.
#include "core/TessaloomV2.h"

#include "controllers/PluginControllers.h"
#include "platform/os/FileDialogs.h"

#include <cstdio>
#include <exception>

void TessaloomV2::OnUIOpen()
{
  if (GetApplicationEditor() == nullptr || mEditorFactory == nullptr)
    return;
  SampleSwapLock::SharedHold hold(mSamples.Lock());
  // A second opening without a close replaces the editor.
  mEditor.reset();
  mEditor = mEditorFactory(*this);
  if (!mEditor)
    return;
  RefreshPresetStripLabel();
}

void TessaloomV2::OnUIClose()
{
  mEditor.reset();
  mHost.EditorClosed();
}

void TessaloomV2::ShowDisplay(uint32_t parts)
{
  if (mEditor)
    mEditor->ShowDisplay(parts);
}

void TessaloomV2::ShowEditorBanner(const std::string& prefix, const std::string& message)
{
  if (!mEditor)
  {
    std::fprintf(stderr, "[Tessaloom] %s%s\n", prefix.c_str(), message.c_str());
    return;
  }
  mPublisher.Snapshot().banner = {prefix, message};
  ShowDisplay(kDisplayBanner);
}

void TessaloomV2::PresetApplied()
{
  // A loaded patch brings its own delay times; they are not converted as if the user had switched sync off.
  mDelaySyncSeen.store(GetParam(kDelaySync)->Value() > 0.5);
  if (mEditor)
  {
    ShowDisplay(kDisplayAllValues);
    RefreshPresetStripLabel();
  }
}

void TessaloomV2::PresetLoadFailed(const std::string& name)
{
  if (mEditor)
    ShowEditorBanner("Couldn't load: ", name);
}

void TessaloomV2::PresetSaveFailed(const std::string& path)
{
  if (mEditor)
  {
    mPublisher.Snapshot().failedSave = path;
    ShowDisplay(kDisplaySaveError);
  }
}

void TessaloomV2::RefreshPresetStripLabel()
{
  if (!mEditor)
    return;
  mPublisher.Snapshot().presetName = mPresetFiles.Library().CurrentPresetName();
  mPublisher.Snapshot().presetModified = mPresetFiles.Library().IsModified();
  ShowDisplay(kDisplayPresetLabel);
}

void TessaloomV2::ChooseDefaultPreset()
{
  ResetToInitPatch();
  mPresetFiles.Library().SetCurrentIndex(-1);
  mPresetFiles.Library().SetModified(false);
  if (mEditor)
    ShowDisplay(kDisplayAllValues);
  RefreshPresetStripLabel();
}

void TessaloomV2::SetMorphTarget(int layer, int target, bool on)
{
  if (layer < 0 || layer > 1 || target < 0 || target >= kMacroDestinationCount)
    return;
  LayerMacro& macro = mMacros[size_t(layer)];
  if (macro.Target(target) == on)
    return;
  macro.SetTarget(target, on);
  mPresetFiles.NoteEdit();
}

void TessaloomV2::StepPreset(int direction)
{
  const int32_t n = mPresetFiles.Library().Count();
  if (n <= 0)
    return;
  const int32_t from = mPresetFiles.Library().CurrentIndex();
  // From no selection (-1) the remainder keeps the dividend's sign: next gives 0, previous gives n - 2.
  LoadPresetIndex(direction < 0 ? (from - 1 + n) % n : (from + 1) % n);
}

void TessaloomV2::LoadPresetIndex(int32_t index)
{
  const std::vector<PresetEntry> entries = mPresetFiles.Library().Entries();
  if (index < 0 || size_t(index) >= entries.size())
    return;
  const PresetEntry entry = entries[size_t(index)];
  // The entry is selected, and the editor refreshed, only once the load is applied: a failed load keeps the
  // previous selection and label, so the strip never names a preset that is not loaded.
  if (!LoadPresetFile(entry.path))
    ShowEditorBanner("Couldn't load: ", entry.name);
}

void TessaloomV2::SaveCurrentPreset()
{
  try
  {
    if (const auto entry = mPresetFiles.Library().CurrentEntry(); entry && !entry->isFactory)
    {
      if (!mPresetFiles.SavePresetFile(entry->path))
        ShowEditorBanner("Couldn't save: ", entry->name);
      return;
    }
    SavePresetAs();
  }
  catch (const std::exception& e)
  {
    ShowEditorBanner("Couldn't save: ", e.what());
  }
  catch (...)
  {
    ShowEditorBanner("Couldn't save: ", "unexpected error");
  }
}

void TessaloomV2::SavePresetAs()
{
  try
  {
    if (!os::FileDialogHelperAvailable())
    {
      ShowEditorBanner("No file dialog: ", "install zenity or kdialog");
      return;
    }
    mPresetFiles.Library().EnsureFolders();
    std::shared_ptr<UiInbox> inbox = mUiInbox;
    os::savePresetFileDialog(
      [inbox, this](const char* path)
      {
        if (path == nullptr || *path == '\0')
          return;
        inbox->Post(
          [this, chosen = std::string(path)]
          {
            if (!mPresetFiles.SavePresetFile(chosen))
              ShowEditorBanner("Couldn't save: ", chosen);
          });
      },
      mPresetFiles.Library().UserBankFolder());
  }
  catch (const std::exception& e)
  {
    ShowEditorBanner("Couldn't save: ", e.what());
  }
  catch (...)
  {
    ShowEditorBanner("Couldn't save: ", "unexpected error");
  }
}

void TessaloomV2::OpenPresetFromDialog()
{
  try
  {
    if (!os::FileDialogHelperAvailable())
    {
      ShowEditorBanner("No file dialog: ", "install zenity or kdialog");
      return;
    }
    std::shared_ptr<UiInbox> inbox = mUiInbox;
    os::openPresetFileDialog(
      [inbox, this](const char* path)
      {
        if (path == nullptr || *path == '\0')
          return;
        inbox->Post(
          [this, chosen = std::string(path)]
          {
            if (!LoadPresetFile(chosen))
              ShowEditorBanner("Couldn't load: ", chosen);
          });
      });
  }
  catch (const std::exception& e)
  {
    ShowEditorBanner("Couldn't load: ", e.what());
  }
  catch (...)
  {
    ShowEditorBanner("Couldn't load: ", "unexpected error");
  }
}
