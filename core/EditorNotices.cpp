// The display snapshot's parts the plug-in publishes as things happen rather than from the idle tick: the status
// banner, the preset strip's label, and the results of preset loads and saves.
#include "core/TessaloomV2.h"

#include <cstdio>

void TessaloomV2::ShowEditorBanner(const std::string& prefix, const std::string& message, const std::string& reason,
                                   BannerKind kind)
{
  if (!mEditor)
  {
    std::fprintf(stderr, "[Tessaloom] %s%s%s%s%s\n", prefix.c_str(), message.c_str(), reason.empty() ? "" : " (",
                 reason.c_str(), reason.empty() ? "" : ")");
    return;
  }
  mPublisher.Snapshot().banner = {prefix, message, reason, kind};
  ShowDisplay(kDisplayBanner);
}

void TessaloomV2::ShowBanner(const std::string& prefix, const std::string& message, const std::string& reason)
{
  const BannerKind kind = prefix == "Couldn't save: "   ? BannerKind::kPresetSave
                          : prefix == "Couldn't load: " ? BannerKind::kPresetLoad
                                                        : BannerKind::kOther;
  ShowEditorBanner(prefix, message, reason, kind);
}

void TessaloomV2::SettleEditorBanner(BannerKind kind)
{
  if (!mEditor)
    return;
  mPublisher.Snapshot().settledBanner = kind;
  ShowDisplay(kDisplayBannerSettled);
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
  SettleEditorBanner(BannerKind::kPresetLoad);
}

void TessaloomV2::PresetLoadFailed(const std::string& name, const std::string& reason)
{
  // As an audio file's: the name, then the reason in brackets.
  if (mEditor)
    ShowEditorBanner("Couldn't load: ", name, reason, BannerKind::kPresetLoad);
}

void TessaloomV2::PresetSaved() { SettleEditorBanner(BannerKind::kPresetSave); }

void TessaloomV2::PresetSaveFailed(const std::string& path, const std::string& reason)
{
  if (mEditor)
  {
    mPublisher.Snapshot().failedSave = path;
    mPublisher.Snapshot().failedSaveReason = reason;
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
