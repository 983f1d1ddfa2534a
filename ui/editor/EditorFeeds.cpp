// What the editor shows of the plug-in's display snapshot, read through its link on each tick:
// spectra, modulation, the status the idle tick publishes, banners and the preset label;
// then each card shows its own parts. A widget is touched (and so redrawn) only when what it shows changed.
#include "ui/editor/TessaloomEditor.h"

#include "engine/modulation/ModDestinations.h"
#include "params/EParams.h"
#include "ui/controls/GRMeter.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/MorphTargets.h"
#include "ui/editor/StatusBanners.h"
#include "ui/editor/cards/EditorCard.h"
#include "ui/panels/MidiSettingsPopup.h"
#include "ui/panels/ModulationPanel.h"
#include "ui/panels/MorphSettingsPopup.h"
#include "ui/panels/PresetStrip.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace TessaloomUI
{
static_assert(DisplaySnapshot::kModLanes == kModLaneCount);

void TessaloomEditor::showDisplay(uint32_t parts)
{
  if (plugin_ == nullptr)
    return;
  const DisplaySnapshot& shown = plugin_->display();
  if ((parts & kDisplayChangedParams) != 0)
    showMovedParams(shown.changedParams);
  if ((parts & kDisplayLive) != 0)
    feedModulation(shown);
  if ((parts & kDisplayStatus) != 0)
    feedStatus(shown);
  if ((parts & kDisplayBanner) != 0)
    banners_->showLoadError(shown.banner.message, shown.banner.prefix, shown.banner.reason, shown.banner.kind);
  if ((parts & kDisplaySaveError) != 0)
    banners_->showSaveError(shown.failedSave, shown.failedSaveReason);
  if ((parts & kDisplayBannerSettled) != 0)
    banners_->settle(shown.settledBanner);
  if ((parts & kDisplayPresetLabel) != 0)
    feedPresetLabel(shown);
  if ((parts & kDisplayAllValues) != 0)
    refreshAll();
  for (const PlacedCard& placed : cards_)
    placed.card->showDisplay(shown, parts);
}

void TessaloomEditor::feedModulation(const DisplaySnapshot& shown)
{
  // The rings move only when an amount did; switching the layer or the page brings them up to date by itself.
  if (!modulationReady_ || modulationAmounts_ != shown.modulation)
  {
    modulationAmounts_ = shown.modulation;
    modulationReady_ = true;
    refreshModulationRings();
  }
  if (modulationPanel_ != nullptr)
    modulationPanel_->setLaneActivity(shown.laneActivity.sequencerSteps, shown.laneActivity.euclidSteps,
                                      shown.laneActivity.outputs);
  feedMorphTargets(shown);
}

void TessaloomEditor::feedMorphTargets(const DisplaySnapshot& shown)
{
  for (int layer = 0; layer < 2; ++layer)
  {
    const DisplaySnapshot::Macro& macro = shown.macros[size_t(layer)];
    auto& flags = morphTargets_[size_t(layer)];
    std::optional<MorphAdded>& ringsShown = morphRingsShown_[size_t(layer)];
    const bool ringsMoved = ringsShown != macro.added;
    ringsShown = macro.added;
    for (int t = 0; t < DisplaySnapshot::kMacroTargets; ++t)
    {
      const MorphTarget& ring = kMorphTargets[size_t(t)];
      const float added = macro.added[size_t(t)];
      if (ringsMoved)
        setModulationAmount(ring.param + layer * kLayer2ParamOffset, added / ring.ringScale, true);
      flags[size_t(t)] = macro.target[size_t(t)];
    }
  }
  MorphSettingsPopup* popup = morphSettingsPopup_;
  if (popup == nullptr || !popup->isVisible())
    return;
  const auto& flags = morphTargets_[size_t(popup->layer & 1)];
  for (int t = 0; t < MorphSettingsPopup::kTargetCount; ++t)
    if (popup->targetToggle(t).on != flags[size_t(t)])
    {
      popup->load(popup->layer, flags);
      return;
    }
}

void TessaloomEditor::feedStatus(const DisplaySnapshot& shown)
{
  if (midiSettingsPopup_ != nullptr)
    midiSettingsPopup_->setStatus(shown.controllers.twister, shown.controllers.pedal);
  banners_->expire();
}

void TessaloomEditor::feedPresetLabel(const DisplaySnapshot& shown)
{
  if (presetStrip_ == nullptr)
    return;
  presetStrip_->setPresetName(shown.presetName);
  presetStrip_->setModified(shown.presetModified);
}
}  // namespace TessaloomUI
