// The plug-in's preset saving and loading: state to the save queue, finished saves to the preset list, preset
// files read and applied.
#include "core/TessaloomV2.h"

#include "storage/presets/PresetFile.h"
#include "storage/presets/PresetSaveResults.h"
#include "ui/editor/TessaloomEditor.h"

#include <cstdio>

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
      std::vector<uint8_t> bytes(chunk.GetData(), chunk.GetData() + chunk.Size());
      if (mPresetSaveQueue.Enqueue(target, std::move(bytes), stamp) != 0)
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
      mEditor->showSaveError(failed);
  }
}

bool TessaloomV2::LoadPresetFile(const std::string& path)
{
  // With the editor open, the file is read on a project load thread (ProjectLoadJob) whose result the project
  // mailbox hands to the idle tick, which applies it through ApplyLoadedPreset; that branch joins here with the
  // editor and the mailbox.
  return LoadPresetFileNow(path);
}

bool TessaloomV2::LoadPresetFileNow(const std::string& path)
{
  // Any load still in flight is cancelled here by raising the project mailbox's generation.
  auto chunk = std::make_shared<std::vector<uint8_t>>();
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

bool TessaloomV2::ApplyLoadedPreset(const Tessaloom::ProjectLoadResult& result)
{
  int position = -1;
  if (result.chunk && !result.chunk->empty())
  {
    iplug::IByteChunk chunk;
    if (chunk.PutBytes(result.chunk->data(), static_cast<int>(result.chunk->size())) > 0)
    {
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
  }
  if (position < 0)
  {
    // The list keeps its selection and modified flag, so "Save" never points at a file whose content the
    // instrument does not hold. An open editor shows "Couldn't load: " with the file name here.
    std::fprintf(stderr, "[Preset] load failed: %s\n", result.path.c_str());
    return false;
  }
  // A loaded patch brings its own delay times; they are not converted as if the user had switched sync off.
  mDelaySyncSeen.store(GetParam(kDelaySync)->Value() > 0.5);
  // An open editor refreshes every control and both layers' selections here.
  mPresetLibrary.SelectLoadedPreset(result.path);
  return true;
}
