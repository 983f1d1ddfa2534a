// The plug-in's preset saving and loading: state to the save queue, finished saves to the preset list, preset
// files read and applied.
#include "core/TessaloomV2.h"

#include "storage/presets/PresetFile.h"
#include "storage/presets/PresetSaveResults.h"

#include <climits>
#include <cstdio>
#include <mutex>

using namespace Tessaloom::Persistence;

bool TessaloomV2::SavePresetFile(const std::string& path)
{
  if (path.empty())
    return false;
  const std::string target = WithPresetExtension(path);
  const PresetSaveStamp stamp{mPresetRevision.load(), mStateRevision.load(), mPresetLibrary.CurrentIndex()};
  try
  {
    iplug::IByteChunk chunk;
    if (SerializeState(chunk) && chunk.Size() > 0)
    {
      // The serialised bytes themselves go to the save thread: the caller pays for no second copy.
      if (mPresetSaveQueue.Enqueue(target, chunk.TakeBytes(), stamp) != 0)
        return true;
    }
  }
  catch (...)
  {
    // A failed serialisation or a save thread that cannot start is reported like a refused save.
  }
  std::fprintf(stderr, "[Preset] save refused: %s\n", target.c_str());
  // An open editor shows "Couldn't save: " with the file name here.
  return false;
}

void TessaloomV2::DrainPresetSaveResults()
{
  if (mStateDirty.exchange(false))
    mPresetLibrary.SetModified(true);
  const std::deque<PresetSaveResult> results = mPresetSaveQueue.TakeResults();
  if (results.empty())
    return;
  // The queue's newest id rather than one the caller stores after queueing, so a save from a dialog's thread
  // cannot race its own result.
  const PresetSaveCurrent current{mPresetSaveQueue.LastJobId(), mPresetRevision.load(), mStateRevision.load()};
  for (const std::string& failed : ApplyPresetSaveResults(results, current, mPresetLibrary))
  {
    std::fprintf(stderr, "[Preset] save failed: %s\n", failed.c_str());
    if (mEditor)
    {
      mDisplay.failedSave = failed;
      ShowDisplay(kDisplaySaveError);
    }
  }
}

bool TessaloomV2::LoadPresetFile(const std::string& path)
{
  if (!mEditor)
    return LoadPresetFileNow(path);
  if (path.empty())
    return false;
  // Posting empties the slot and raises the ticket, so a load still in flight drops its result when it ends.
  const uint64_t ticket = mProjectMailbox->Post(0);
  if (ticket == 0)
    return false;
  Tessaloom::ProjectLoadJob job{ticket, path,
                                [mailbox = mProjectMailbox, ticket](Tessaloom::ProjectLoadResult&& r)
                                {
                                  std::lock_guard<std::mutex> lock(mailbox->mutex);
                                  if (mailbox->shutdown || mailbox->generation[0].load() != ticket)
                                    return;
                                  mailbox->slots[0] = {std::move(r), true};
                                  mailbox->pending[0].store(false);
                                }};
  try
  {
    mLoaders.Start([job = std::move(job)]() mutable { job.Run(); });
  }
  catch (...)
  {
    mProjectMailbox->ClearPendingIfCurrent(0, ticket);
    std::fprintf(stderr, "[Preset] load not started: %s\n", path.c_str());
    return false;
  }
  return true;
}

void TessaloomV2::ApplyFinishedProjectLoad()
{
  Tessaloom::ProjectLoadResult result;
  {
    std::lock_guard<std::mutex> lock(mProjectMailbox->mutex);
    PendingProjectLoad& slot = mProjectMailbox->slots[0];
    if (!slot.ready)
      return;
    result = std::move(slot.result);
    slot = {};
  }
  ApplyLoadedPreset(std::move(result));
}

bool TessaloomV2::LoadPresetFileNow(const std::string& path)
{
  mProjectMailbox->Cancel(0);
  auto chunk = std::make_unique<std::vector<uint8_t>>();
  try
  {
    if (!ReadPresetFile(path, kPresetMagic, *chunk, kPresetPayloadCap))
      return false;
  }
  catch (...)
  {
    std::fprintf(stderr, "[Preset] read failed: %s\n", path.c_str());
    return false;
  }
  return ApplyLoadedPreset({0, path, std::move(chunk)});
}

bool TessaloomV2::ApplyLoadedPreset(Tessaloom::ProjectLoadResult result)
{
  int position = -1;
  if (result.chunk && !result.chunk->empty() && result.chunk->size() <= size_t(INT_MAX))
  {
    // The chunk takes the read bytes over: a preset with two layers of audio is not copied once more.
    const iplug::IByteChunk chunk(std::move(*result.chunk));
    result.chunk.reset();
    // A new preset revision drops any save queued for the previous preset.
    mPresetRevision.fetch_add(1);
    mStateDirty.store(false);
    mRestoringState = true;
    try
    {
      position = UnserializeState(chunk, 0);
    }
    catch (...)
    {
      position = -1;
    }
    mRestoringState = false;
  }
  if (position < 0)
  {
    // The list keeps its selection and modified flag, so "Save" never points at a file whose content the
    // instrument does not hold.
    std::fprintf(stderr, "[Preset] load failed: %s\n", result.path.c_str());
    if (mEditor)
      ShowEditorBanner("Couldn't load: ", PresetDisplayName(result.path.substr(result.path.find_last_of("/\\") + 1)));
    return false;
  }
  // A loaded patch brings its own delay times; they are not converted as if the user had switched sync off.
  mDelaySyncSeen.store(GetParam(kDelaySync)->Value() > 0.5);
  mPresetLibrary.SelectLoadedPreset(result.path);
  if (mEditor)
  {
    ShowDisplay(kDisplayAllValues);
    SyncSelectionsToEditor();
    RefreshPresetStripLabel();
  }
  return true;
}
