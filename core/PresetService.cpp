// The plug-in's preset saving and loading: state to the save queue, finished saves to the preset list, preset
// files read and applied.
#include "core/PresetService.h"

#include "core/TessaloomV2.h"
#include "storage/pitch/PitchDetector.h"
#include "storage/presets/Migration.h"
#include "storage/presets/PresetFile.h"
#include "storage/presets/PresetSaveResults.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

using namespace Tessaloom::Persistence;

namespace
{
// Versions go up by one with each change of the state's form: a first word this far above the newest is no
// version, and the chunk is damaged rather than newer.
constexpr int32_t kVersionsAhead = 1000;

// Why a chunk whose state could not be staged was refused: what its first word (the state's version) tells.
const char* RefusedStateWords(const iplug::IByteChunk& chunk)
{
  int32_t version = 0;
  if (chunk.Get(&version, 0) < 0)
    return "the preset is damaged";
  if (version > TessaloomV2::kStateVersion && version - TessaloomV2::kStateVersion <= kVersionsAhead)
    return "made by a newer version";
  if (version >= 1 && version < TessaloomV2::kOldestStateVersion)
    return "made by an older version";
  return "the preset is damaged";
}

// The read payload as a staged state (null when the chunk is refused, memory runs out or stop ends it, with why
// set but for a stop). The caller's thread.
std::unique_ptr<StagedState> StagePreset(std::vector<uint8_t> bytes, const StageTarget& target,
                                         const std::function<bool()>& stop, std::string& why)
{
  why = "the preset is damaged";
  if (bytes.empty() || bytes.size() > size_t(INT_MAX))
    return nullptr;
  try
  {
    // The chunk takes the read bytes over: a preset with two layers of audio is not copied once more.
    const iplug::IByteChunk chunk(std::move(bytes));
    auto state = std::make_unique<StagedState>();
    if (!StageStateChunk(chunk, 0, target, *state, stop))
    {
      why = RefusedStateWords(chunk);
      return nullptr;
    }
    why.clear();
    return state;
  }
  catch (const std::bad_alloc&)
  {
    why = "out of memory";
    return nullptr;
  }
  catch (...)
  {
    why = "unexpected error";
    return nullptr;
  }
}

// One staged layer's pitch to analyse after its audio was handed over: the signal the analysis reads, made from
// the converted channels before they go, and the hand-over its result takes.
struct PitchToFollow
{
  std::vector<float> signal;
  float rate = 0.f;
  std::shared_ptr<FollowingPitch> following;
};

// The load thread, before the state is handed over: each layer's signal, and the state's audio told that its
// analysis follows. A layer without memory for its signal is tracked once installed instead.
std::vector<PitchToFollow> PrepareFollowingPitch(StagedState& state)
{
  std::vector<PitchToFollow> pitches;
  for (StagedAudio& audio : state.audio)
  {
    if (!audio.present)
      continue;
    try
    {
      PitchToFollow pitch{StereoPitchSignal(audio.left.data(), audio.right.data(), audio.frames), audio.rate,
                          std::make_shared<FollowingPitch>()};
      audio.followingPitch = pitch.following;
      pitches.push_back(std::move(pitch));
    }
    catch (const std::bad_alloc&)
    {
      audio.followingPitch.reset();
    }
  }
  return pitches;
}

// The load thread, after the state was handed over: analyses each layer's signal and fulfils its hand-over. A
// layer's analysis stops early when stop says so or its audio was replaced already.
void AnalyseFollowingPitch(std::vector<PitchToFollow>& pitches, const PresetService::PitchAnalyser& analyse,
                           const std::function<bool()>& stop)
{
  for (PitchToFollow& pitch : pitches)
  {
    const auto stopped = [&] { return pitch.following->Abandoned() || stop(); };
    FollowingPitch::Result result;
    try
    {
      auto analysis = std::make_unique<PitchAnalysis>();
      analyse(pitch.signal.data(), pitch.signal.size(), pitch.rate, *analysis, stopped);
      if (!stopped())
        result.analysis = std::move(analysis);
    }
    catch (...)
    {
      // Without memory for the analysis the signal goes to the layer, which tracks it when it still can.
    }
    if (!result.analysis)
    {
      result.signal = std::move(pitch.signal);
      result.rate = pitch.rate;
    }
    pitch.signal = {};
    pitch.following->Fulfil(std::move(result));
  }
}

// Whether staged audio was converted for another rate than the session's now.
bool NeedsRestaging(const StagedState& state, const StageTarget& now)
{
  const bool audio = state.audio[0].present || state.audio[1].present;
  return audio && std::fabs(state.sessionRate - now.sessionRate) > 0.5;
}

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
    const std::shared_ptr<const StateSnapshot> snapshot = mOwner.SnapshotState();
    if (snapshot != nullptr && mSaveQueue.EnqueueProduced(
                                 target, [snapshot] { return snapshot->Bytes(); }, stamp) != 0)
      return true;
  }
  catch (...)
  {
    // A save thread that cannot start is reported like a refused save.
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
  for (const PresetSaveResult& failed : ApplyPresetSaveResults(results, current, mLibrary))
  {
    std::fprintf(stderr, "[Preset] save failed: %s (%s)\n", failed.path.c_str(), failed.why.c_str());
    mOwner.PresetSaveFailed(failed.path, failed.why);
  }
  if (!results.empty() && results.back().ok)
    mOwner.PresetSaved();
}

bool PresetService::LoadPresetFile(const std::string& path)
{
  if (!mOwner.EditorOpen())
    return LoadPresetFileNow(path);
  if (path.empty())
    return false;
  return StartLoad(path);
}

bool PresetService::StartLoad(const std::string& path)
{
  // Posting empties the slot and raises the ticket, so a load still in flight stops at its next check.
  const uint64_t ticket = mProjectMailbox->Post(0);
  if (ticket == 0)
    return false;
  const auto mailbox = mProjectMailbox;
  const auto stop = [mailbox, ticket] { return !mailbox->IsCurrent(0, ticket); };
  Tessaloom::ProjectLoadJob job{
    ticket, path,
    [mailbox, ticket, stop, target = mOwner.LoadTarget(), analyse = mAnalysePitch](Tessaloom::ProjectLoadResult&& r)
    {
      // Everything the UI thread would otherwise pay for happens here; the pitch analysis after the hand-over, so
      // the preset sounds as soon as its audio is converted.
      std::unique_ptr<StagedState> state;
      std::string why = std::move(r.error);
      if (r.chunk)
        state = StagePreset(std::move(*r.chunk), target, stop, why);
      r.chunk.reset();
      std::vector<PitchToFollow> pitches;
      if (state)
        pitches = PrepareFollowingPitch(*state);
      {
        std::lock_guard<std::mutex> lock(mailbox->mutex);
        if (mailbox->shutdown || mailbox->generation[0].load() != ticket)
          return;
        mailbox->slots[0] = {std::move(r.path), std::move(state), std::move(why), true};
        mailbox->pending[0].store(false);
      }
      AnalyseFollowingPitch(pitches, analyse, stop);
    },
    stop};
  try
  {
    // One load works at a time: a newer one waits for the older to stop at its next check, so superseded loads
    // never pile up their memory.
    mLoaders.Start(
      [job = std::move(job), turn = mLoadTurn]() mutable
      {
        const std::lock_guard<std::mutex> mine(*turn);
        job.Run();
      });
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
  const std::unique_lock<std::mutex> replacing(mReplaceMutex, std::try_to_lock);
  if (!replacing.owns_lock())
    return;
  PendingProjectLoad loaded;
  {
    std::lock_guard<std::mutex> lock(mProjectMailbox->mutex);
    PendingProjectLoad& slot = mProjectMailbox->slots[0];
    if (!slot.ready)
      return;
    loaded = std::move(slot);
    slot = {};
  }
  if (loaded.state && NeedsRestaging(*loaded.state, mOwner.LoadTarget()))
  {
    // The audio was converted for a rate the session no longer runs at: it is never installed with the wrong
    // rate, but read and converted again off this thread.
    std::fprintf(stderr, "[Preset] the session rate changed while loading, loading again: %s\n", loaded.path.c_str());
    if (!StartLoad(loaded.path))
      ApplyLoadedPreset(loaded.path, nullptr, false, "it could not be read again at the new sample rate");
    return;
  }
  ApplyLoadedPreset(loaded.path, loaded.state.get(), false, loaded.error);
}

bool PresetService::LoadPending() const
{
  if (mProjectMailbox->pending[0].load())
    return true;
  std::lock_guard<std::mutex> lock(mProjectMailbox->mutex);
  return mProjectMailbox->slots[0].ready;
}

bool PresetService::LoadPresetFileNow(const std::string& path)
{
  const std::lock_guard<std::mutex> replacing(mReplaceMutex);
  mProjectMailbox->Cancel(0);
  std::vector<uint8_t> bytes;
  try
  {
    if (!ReadPresetFile(path, kPresetMagic, bytes, kPresetPayloadCap))
      return false;
  }
  catch (...)
  {
    std::fprintf(stderr, "[Preset] read failed: %s\n", path.c_str());
    return false;
  }
  std::string why;
  const std::unique_ptr<StagedState> state = StagePreset(std::move(bytes), mOwner.LoadTarget(), nullptr, why);
  return ApplyLoadedPreset(path, state.get(), true, why);
}

bool PresetService::ApplyLoadedPreset(const std::string& path, StagedState* state, bool samplesInPlace,
                                      const std::string& why)
{
  std::string refusal = why;
  // Taken only where the save that follows could be read again, as a host's restore; nothing changes otherwise.
  if (state != nullptr &&
      !mOwner.SavesAfterRestore(*state, mLibrary.NameOnceLoaded(path), "the preset " + path + " is not loaded"))
  {
    state = nullptr;
    refusal = "too large to save again (over 512 MiB)";
  }
  int position = -1;
  if (state != nullptr)
  {
    // A new preset revision drops any save queued for the previous preset.
    StartNewPreset();
    mRestoring.store(true, std::memory_order_release);
    try
    {
      position = mOwner.ApplyStagedState(*state, samplesInPlace);
    }
    catch (...)
    {
      position = -1;
    }
    mRestoring.store(false, std::memory_order_release);
  }
  if (position < 0)
  {
    // The list keeps its selection and modified flag, so "Save" never points at a file whose content the
    // instrument does not hold.
    const std::string reason = !refusal.empty() ? refusal
                               : state          ? "the patch could not be applied"
                                                : "it could not be read";
    std::fprintf(stderr, "[Preset] load failed: %s (%s)\n", path.c_str(), reason.c_str());
    mOwner.PresetLoadFailed(PresetDisplayName(path.substr(path.find_last_of("/\\") + 1)), reason);
    return false;
  }
  mLibrary.SelectLoadedPreset(path);
  mOwner.PresetApplied();
  return true;
}

int32_t PresetService::RestoredIndex(const std::string& name) const
{
  if (name.empty() || name == "Default" || name == "Init")
    return -1;
  const std::vector<PresetEntry> entries = mLibrary.Entries();
  const auto found =
    std::find_if(entries.begin(), entries.end(), [&](const PresetEntry& entry) { return entry.name == name; });
  return found != entries.end() ? int32_t(found - entries.begin()) : -1;
}

void PresetService::SelectRestoredPreset(const std::string& name, bool modified)
{
  mLibrary.SetCurrentIndex(RestoredIndex(name));
  mLibrary.SetModified(modified);
}

std::string PresetService::RestoredPresetName(const std::string& name) const
{
  return RestoredIndex(name) >= 0 ? name : "Init";
}
