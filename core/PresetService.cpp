// The plug-in's preset saving and loading: state to the save queue, finished saves to the preset list, preset
// files read and applied.
#include "core/PresetService.h"

#include "storage/presets/Migration.h"
#include "storage/presets/PresetFile.h"
#include "storage/presets/PresetSaveResults.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace Tessaloom::Persistence;

namespace
{
// The older product's folders are copied before the first scan, so its presets are listed. Files saved under
// the dialogs' suffix are listed beside the list's own.
std::string MigratedProductName()
{
  MigrateUserDataOnce();
  return "Quillfen";
}
}  // namespace

PresetService::PresetService(Owner& owner, Tessaloom::LoaderThreadSet& loaders)
  : mOwner(owner), mLoaders(loaders), mLibrary(MigratedProductName(), {kPresetExtension, kPresetDialogExtension})
{
}

void PresetService::Shutdown()
{
  mProjectMailbox->Shutdown();
  mSaveQueue.Stop();
}

bool PresetService::SavePresetFile(const std::string& path)
{
  if (path.empty())
    return false;
  const std::string target = WithPresetExtension(path);
  const PresetSaveStamp stamp{mPresetRevision.load(), mStateRevision.load(), mLibrary.CurrentIndex()};
  try
  {
    iplug::IByteChunk chunk;
    if (mOwner.WriteStateChunk(chunk) && chunk.Size() > 0)
    {
      // The serialised bytes themselves go to the save thread: the caller pays for no second copy.
      if (mSaveQueue.Enqueue(target, chunk.TakeBytes(), stamp) != 0)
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

void PresetService::DrainPresetSaveResults()
{
  if (mStateDirty.exchange(false))
    mLibrary.SetModified(true);
  if (!mSaveQueue.HasResults())
    return;
  const std::deque<PresetSaveResult> results = mSaveQueue.TakeResults();
  // The queue's newest id rather than one the caller stores after queueing, so a save from a dialog's thread
  // cannot race its own result.
  const PresetSaveCurrent current{mSaveQueue.LastJobId(), mPresetRevision.load(), mStateRevision.load()};
  for (const std::string& failed : ApplyPresetSaveResults(results, current, mLibrary))
  {
    std::fprintf(stderr, "[Preset] save failed: %s\n", failed.c_str());
    mOwner.PresetSaveFailed(failed);
  }
}

bool PresetService::LoadPresetFile(const std::string& path)
{
  if (!mOwner.EditorOpen())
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

void PresetService::ApplyFinishedProjectLoad()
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

bool PresetService::LoadPresetFileNow(const std::string& path)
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

bool PresetService::ApplyLoadedPreset(Tessaloom::ProjectLoadResult result)
{
  int position = -1;
  if (result.chunk && !result.chunk->empty() && result.chunk->size() <= size_t(INT_MAX))
  {
    // The chunk takes the read bytes over: a preset with two layers of audio is not copied once more.
    const iplug::IByteChunk chunk(std::move(*result.chunk));
    result.chunk.reset();
    // A new preset revision drops any save queued for the previous preset.
    StartNewPreset();
    mRestoring = true;
    try
    {
      position = mOwner.ReadStateChunk(chunk);
    }
    catch (...)
    {
      position = -1;
    }
    mRestoring = false;
  }
  if (position < 0)
  {
    // The list keeps its selection and modified flag, so "Save" never points at a file whose content the
    // instrument does not hold.
    std::fprintf(stderr, "[Preset] load failed: %s\n", result.path.c_str());
    mOwner.PresetLoadFailed(PresetDisplayName(result.path.substr(result.path.find_last_of("/\\") + 1)));
    return false;
  }
  mLibrary.SelectLoadedPreset(result.path);
  mOwner.PresetApplied();
  return true;
}

void PresetService::SelectRestoredPreset(const std::string& name, bool modified)
{
  int32_t index = -1;
  if (!name.empty() && name != "Default" && name != "Init")
  {
    const std::vector<PresetEntry> entries = mLibrary.Entries();
    const auto found =
      std::find_if(entries.begin(), entries.end(), [&](const PresetEntry& entry) { return entry.name == name; });
    if (found != entries.end())
      index = int32_t(found - entries.begin());
  }
  mLibrary.SetCurrentIndex(index);
  mLibrary.SetModified(modified);
}
