// What the idle tick does with finished preset saves: select the saved file when the save still belongs to the
// current preset, and collect failures for the editor's banner.
#pragma once

#include "storage/presets/PresetLibrary.h"
#include "storage/presets/PresetSaveQueue.h"

#include <deque>
#include <string>
#include <vector>

namespace Tessaloom::Persistence
{
// The plug-in's counters when the results are handled.
struct PresetSaveCurrent
{
  uint64_t lastSaveJobId = 0;
  uint64_t presetRevision = 0;
  uint64_t stateRevision = 0;
};

// A success is applied only when it is the newest save, no preset was loaded or reset since it was queued, and
// the same library entry is still current; then the saved file is selected and modified is set again when the
// state changed after the save was queued. Other successes are dropped. Returns the failed saves, in order,
// whatever their stamps. UI thread.
std::vector<PresetSaveResult> ApplyPresetSaveResults(const std::deque<PresetSaveResult>& results,
                                                     const PresetSaveCurrent& current, PresetLibrary& library);
}  // namespace Tessaloom::Persistence
