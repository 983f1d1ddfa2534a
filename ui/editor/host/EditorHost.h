// The editor hosted in the plug-in's window: built into the application editor with the plug-in's callbacks
// installed, and fed from the plug-in's display snapshot each time the plug-in publishes a part of it.
#pragma once

#include "core/DisplaySnapshot.h"
#include "core/EditorSlot.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/editor/host/ControllersPanelHost.h"
#include "ui/editor/host/EditorPluginLink.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace visage
{
class ApplicationEditor;
}

namespace TessaloomUI
{
// UI thread only. The plug-in owns it while the window is open and outlives it.
class EditorHost final : public HostedEditor
{
public:
  EditorHost(TessaloomV2& plug, visage::ApplicationEditor& app);
  ~EditorHost() override;
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  void ShowDisplay(uint32_t parts) override;
  TessaloomEditor& editor() { return *mEditor; }

private:
  // Opening: the plug-in's callbacks for the morph switches and MIDI learn.
  void installMorphTargets();
  void installLearn();

  // The display's feeds (DisplayFeeds.cpp), each from the snapshot into the widgets it names.
  void feedLive(const DisplaySnapshot& shown);
  void feedMeters(const DisplaySnapshot& shown);
  void feedWaveform(const DisplaySnapshot& shown);
  void feedLane(const DisplaySnapshot& shown, int layer);
  void feedSpectrum(const DisplaySnapshot& shown);
  void feedModulation(const DisplaySnapshot& shown);
  void feedMorphTargets(const DisplaySnapshot& shown);
  void feedTransport(const DisplaySnapshot& shown);
  void feedTempoSyncedKnobs(float tempo);
  void feedStatus(const DisplaySnapshot& shown);
  void feedPresetLabel(const DisplaySnapshot& shown);

  TessaloomV2& mPlug;
  EditorPluginLink mLink;
  std::unique_ptr<TessaloomEditor> mEditor;
  ControllersPanelHost mControllersPanel;
  // What each waveform lane was last given, so the display copies a layer's audio only when it changed.
  struct LaneCache
  {
    const float* samples = nullptr;
    uint64_t length = 0;
    bool recording = false;
  };
  std::array<LaneCache, 2> mLaneCache{};
  // What each layer's morph rings were last given; empty until the first feed.
  using MorphAdded = decltype(DisplaySnapshot::Macro::added);
  std::array<std::optional<MorphAdded>, 2> mMorphRingsShown{};
};

// The factory the deliverables hand the plug-in: the editor in the plug-in's application editor, null without one.
std::unique_ptr<HostedEditor> MakeEditorHost(TessaloomV2& plug);
// UI thread: the plug-in's open editor, null while the window is closed or the editor is not this one.
TessaloomEditor* OpenEditorOf(const TessaloomV2& plug);
}  // namespace TessaloomUI
