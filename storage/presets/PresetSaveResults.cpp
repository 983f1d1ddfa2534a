// Finished preset saves applied to the preset list.
#include "storage/presets/PresetSaveResults.h"

namespace Tessaloom::Persistence
{
// Sorts finished saves into failures to return and successes to apply. Results are handled oldest
// first, and the current index is read afresh for each success, because applying one may move the
// selection.
std::vector<PresetSaveResult> ApplyPresetSaveResults(const std::deque<PresetSaveResult>& results,
                                                     const PresetSaveCurrent& current, PresetLibrary& library)
{
  std::vector<PresetSaveResult> failures;
  for (const PresetSaveResult& result : results)
  {
    if (!result.ok)
    {
      failures.push_back(result);
      continue;
    }
    if (result.id != current.lastSaveJobId || result.stamp.presetRevision != current.presetRevision ||
        result.stamp.presetIndex != library.CurrentIndex())
      continue;
    // SelectSavedPreset clears the modified flag, so it has to be set again afterwards.
    if (library.SelectSavedPreset(result.path) && current.stateRevision != result.stamp.stateRevision)
      library.SetModified(true);
  }
  return failures;
}
}  // namespace Tessaloom::Persistence
