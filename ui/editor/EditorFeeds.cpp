// What the editor shows of the plug-in's display snapshot, read through its link on each tick: spectra,
// modulation, what follows the tempo, the status the idle tick publishes, banners and the preset label;
// then each section shows its own parts. A widget is touched (and so redrawn) only when what it shows changed.
#include "ui/editor/TessaloomEditor.h"

#include "ui/editor/sections/EditorSection.h"

#include "engine/modulation/ModDestinations.h"
#include "params/EParams.h"
#include "ui/controls/GRMeter.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MorphBarGraph.h"
#include "ui/controls/XModBus.h"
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
  if (plugin == nullptr)
    return;
  const DisplaySnapshot& shown = plugin->display();
  if ((parts & kDisplayChangedParams) != 0)
    showMovedParams(shown.changedParams);
  if ((parts & kDisplayLive) != 0)
    feedLive(shown);
  if ((parts & kDisplayStatus) != 0)
    feedStatus(shown);
  if ((parts & kDisplayBanner) != 0)
    showLoadError(shown.banner.message, shown.banner.prefix);
  if ((parts & kDisplaySaveError) != 0)
    showSaveError(shown.failedSave);
  if ((parts & kDisplayPresetLabel) != 0)
    feedPresetLabel(shown);
  if ((parts & kDisplayAllValues) != 0)
    refreshAll();
  for (const PlacedSection& placed : sections_)
    placed.section->showDisplay(shown, parts);
}

void TessaloomEditor::feedLive(const DisplaySnapshot& shown)
{
  feedSpectrum(shown);
  feedModulation(shown);
  feedTransport(shown);
}

void TessaloomEditor::feedSpectrum(const DisplaySnapshot& shown)
{
  std::array<float, 2> peak{};
  for (int layer = 0; layer < 2; ++layer)
  {
    for (float bin : shown.spectra[size_t(layer)].live)
      peak[size_t(layer)] = std::max(peak[size_t(layer)], std::isfinite(bin) ? bin : 0.f);
  }

  if (XModBus* bus = xmodBus)
  {
    const double amount = plugin->paramValue(kVIEnabled) > 0.5
                            ? std::max({plugin->paramValue(kVIFollow), plugin->paramValue(kVocodeAmount),
                                        std::fabs(plugin->paramValue(kVIDuck))})
                            : 0.;
    auto follow = [](float level, float target) { return level + (target - level) * (target > level ? 0.25f : 0.05f); };
    bus->setLevels(static_cast<float>(std::clamp(amount, 0., 1.)), follow(bus->forwardLevel, peak[0]),
                   follow(bus->backwardLevel, peak[1]));
  }
  // The rules run again only for a change they would show, made by the host or a controller.
  if (sectionStatesShown_ != sectionStateInputs())
    refreshSectionStates();
}

void TessaloomEditor::feedModulation(const DisplaySnapshot& shown)
{
  // The rings move only when an amount did; switching the layer or the page brings them up to date by itself.
  if (!modulationReady || modulationAmounts != shown.modulation)
  {
    modulationAmounts = shown.modulation;
    modulationReady = true;
    refreshModulationRings();
  }
  if (modulationPanel != nullptr)
    modulationPanel->setLaneActivity(shown.laneActivity.sequencerSteps, shown.laneActivity.euclidSteps,
                                     shown.laneActivity.outputs);
  feedMorphTargets(shown);
}

void TessaloomEditor::feedMorphTargets(const DisplaySnapshot& shown)
{
  // The second ring of each morph target shows what the macro and the Morph LFO add, over the target's scale.
  struct MorphRing
  {
    int param;
    float scale;
  };
  static constexpr std::array<MorphRing, DisplaySnapshot::kMacroTargets> kMorphRings = {{{kV1Position + 5, 0.5f},
                                                                                         {kV1Position + 6, 1.f},
                                                                                         {kV1Position + 16, 1.f},
                                                                                         {kV1Position + 28, 1.f},
                                                                                         {kV1Position + 29, 1.f},
                                                                                         {kV1Position + 66, 1.f},
                                                                                         {kV1Position + 65, 5.f},
                                                                                         {kV1Position + 64, 0.5f},
                                                                                         {kV1Position + 4, 512.f}}};
  static constexpr std::array<uint32_t, 2> kLayerColours = {0xFFB65E45, 0xFF527F65};
  for (int layer = 0; layer < 2; ++layer)
  {
    const DisplaySnapshot::Macro& macro = shown.macros[size_t(layer)];
    auto& flags = morphTargets[size_t(layer)];
    MorphBarGraph* bars = grainFrames[size_t(layer)].morphBarGraph;
    bool barsChanged = false;
    std::optional<MorphAdded>& ringsShown = morphRingsShown_[size_t(layer)];
    const bool ringsMoved = ringsShown != macro.added;
    ringsShown = macro.added;
    for (int t = 0; t < DisplaySnapshot::kMacroTargets; ++t)
    {
      const MorphRing& ring = kMorphRings[size_t(t)];
      const float added = macro.added[size_t(t)];
      if (ringsMoved)
        setModulationAmount(ring.param + layer * kLayer2ParamOffset, ring.scale > 0.f ? added / ring.scale : 0.f, true);
      flags[size_t(t)] = macro.target[size_t(t)];
      if (bars == nullptr)
        continue;
      const float weight = macro.weight[size_t(t)];
      auto& entry = bars->entries[size_t(t)];
      if (entry.value != weight || entry.enabled != flags[size_t(t)])
      {
        entry.value = weight;
        entry.enabled = flags[size_t(t)];
        barsChanged = true;
      }
    }
    if (bars != nullptr && (barsChanged || bars->colour != kLayerColours[size_t(layer)]))
    {
      bars->colour = kLayerColours[size_t(layer)];
      bars->redraw();
    }
  }
  auto* popup = dynamic_cast<MorphSettingsPopup*>(morphSettingsPopup);
  if (popup == nullptr || !popup->isVisible())
    return;
  const auto& flags = morphTargets[size_t(popup->layer & 1)];
  for (int t = 0; t < MorphSettingsPopup::kTargetCount; ++t)
    if (popup->targetToggle(t).on != flags[size_t(t)])
    {
      popup->load(popup->layer, flags);
      return;
    }
}

void TessaloomEditor::feedTransport(const DisplaySnapshot& shown)
{
  tempo = shown.tempo;
  feedTempoSyncedKnobs(tempo);
}

// Tempo-synced Size, Density and Speed knobs show their division's value at the current tempo.
void TessaloomEditor::feedTempoSyncedKnobs(float shownTempo)
{
  static constexpr std::array<double, 19> kSpeedDivisions = {16.,  12.,     8.,    6.,       4.,      3.,  2.,
                                                             1.5,  4. / 3., 1.,    0.75,     2. / 3., 0.5, 1. / 3.,
                                                             0.25, 1. / 6., 0.125, 1. / 12., 0.0625};
  for (int layer = 0; layer < 2; ++layer)
  {
    const int twin = layer * 9;
    const std::array<std::pair<int, size_t>, 3> rows = {
      {{kV1SizeSync + twin, 0}, {kV1DensitySync + twin, 1}, {kV1SpeedSync + twin, 3}}};
    for (const auto& [syncParam, slot] : rows)
    {
      Knob* knob = grainFrames[size_t(layer)].knobs[slot];
      if (knob == nullptr)
        continue;
      knob->tempoBpm = std::clamp(shownTempo, 20.f, 300.f);
      const bool sync = plugin->paramValue(syncParam) >= 0.5;
      const int n = std::max(knob->maxSyncIndex, 0);
      const int division =
        std::clamp(static_cast<int>(plugin->paramValue(syncParam + 1)), knob->bipolarSync ? -n : 0, n);
      const int feel = std::clamp(static_cast<int>(plugin->paramValue(syncParam + 2)), 0, 2);
      knob->setSyncState(sync ? Knob::SyncMode::Sync : Knob::SyncMode::Free, division, feel);
      if (!sync || knob->isDragging())
        continue;
      float value = 0.f;
      if (slot == 3)
      {
        if (division != 0)
        {
          const double d = kSpeedDivisions[size_t(std::min(std::abs(division), 18))];
          const double swing = feel == 1 ? 2. / 3. : feel == 2 ? 1.5 : 1.;
          value = static_cast<float>((division < 0 ? -1. : 1.) / d * swing);
        }
      }
      else
      {
        const float f = n == 0 ? 0.f : std::clamp(static_cast<float>(division) / static_cast<float>(n), 0.f, 1.f);
        if (knob->bipolarSquare)
          value = knob->valueFromBipolarSquare(f);
        else if (knob->logScale && knob->minValue > 0.f)
          value = knob->minValue * std::pow(knob->maxValue / knob->minValue, f);
        else
          value = knob->minValue + (knob->maxValue - knob->minValue) * f;
      }
      // The knob rounds to its step and clamps to its range.
      knob->setValue(value, false);
    }
  }
}

void TessaloomEditor::feedStatus(const DisplaySnapshot& shown)
{
  if (auto* midi = dynamic_cast<MidiSettingsPopup*>(midiSettingsPopup))
    midi->setStatus(shown.controllers.twister, shown.controllers.pedal);
  expireLoadStatusBanner();
}

void TessaloomEditor::feedPresetLabel(const DisplaySnapshot& shown)
{
  auto* strip = dynamic_cast<PresetStrip*>(presetStrip);
  if (strip == nullptr)
    return;
  strip->setPresetName(shown.presetName);
  strip->setModified(shown.presetModified);
}
}  // namespace TessaloomUI
