// The editor's slot in the plug-in: the editor built through the instance's factory and taken down again, and the
// snapshot parts the plug-in publishes outside the idle tick (banner, preset label, preset load and save results).
#include "core/TessaloomV2.h"

#include "controllers/PluginControllers.h"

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
  // Built from the values as they stand.
  mShownParams.ShowAll(*this);
  RefreshPresetStripLabel();
}

void TessaloomV2::OnUIClose()
{
  mEditor.reset();
  mHost.EditorClosed();
}

void TessaloomV2::ShowDisplay(uint32_t parts)
{
  if (!mEditor)
    return;
  if ((parts & kDisplayAllValues) != 0)
    mShownParams.ShowAll(*this);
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

void TessaloomV2::ShowPresetChange()
{
  if (mEditor)
    ShowDisplay(kDisplayAllValues);
  RefreshPresetStripLabel();
}

void TessaloomV2::RefreshPresetStripLabel()
{
  if (!mEditor)
    return;
  mPublisher.Snapshot().presetName = mPresetFiles.Library().CurrentPresetName();
  mPublisher.Snapshot().presetModified = mPresetFiles.Library().IsModified();
  ShowDisplay(kDisplayPresetLabel);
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
