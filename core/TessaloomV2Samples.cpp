// The plug-in's side of sample loading: starting loads and the hand-off to the audio thread and back.
#include "core/TessaloomV2.h"

#include "storage/load/AudioLoadJob.h"
#include "storage/load/ImportLog.h"

#include <algorithm>
#include <sys/stat.h>

bool TessaloomV2::LoadAudioFile(const std::string& path, bool audition)
{
  try
  {
    SampleSwapLock::SharedHold hold(mSampleLock);
    if (path.empty())
    {
      ImportLog("LoadAudioFile called with empty path");
      return false;
    }
    const int voice = mEngine.EditedLayer();
    if (voice == 1)
      mEngine.EnsureLayer2Buffer();
    const SampleBuffer* target = voice == 1 ? mEngine.Layer2OwnBuffer() : &mEngine.Layer1Buffer();
    struct stat info
    {
    };
    const bool exists = ::stat(path.c_str(), &info) == 0;
    ImportLog("LoadAudioFile request: voice=%d path=%s exists=%s size=%lld audition=%s", voice, path.c_str(),
              exists ? "yes" : "no", exists ? static_cast<long long>(info.st_size) : -1LL, audition ? "yes" : "no");
    const uint64_t ticket = mAudioMailbox->Post(size_t(voice));
    if (ticket == 0)
      return false;
    try
    {
      Tessaloom::AudioLoadJob job;
      job.mailbox = mAudioMailbox;
      job.path = path;
      job.fileName = Tessaloom::FileNameOfPath(path);
      job.targetSampleRate = static_cast<float>(mSessionSampleRate);
      job.voice = voice;
      job.ticket = ticket;
      job.audition = audition;
      job.capacity = target->capacity;
      mLoaders.StartAudioLoad(std::move(job));
    }
    catch (const std::exception& e)
    {
      ImportLog("LoadAudioFile: no loader thread for voice=%d (%s)", voice, e.what());
      mAudioMailbox->ClearPendingIfCurrent(size_t(voice), ticket);
      return false;
    }
    return true;
  }
  catch (const std::exception& e)
  {
    // Layer 2's buffer could not be made (out of memory): the load never starts.
    ImportLog("LoadAudioFile failed: %s", e.what());
    return false;
  }
}

void TessaloomV2::SwapPendingAudio()
{
  if (!mSampleLock.TryLockExclusive())
    return;
  // Clears and restores first: a load that was current when one of them was asked for has been cancelled.
  mReplacements.Install();
  for (int layer = 0; layer < 2; ++layer)
  {
    Tessaloom::AudioHandoff& handoff = mAudioHandoff[size_t(layer)];
    if (PendingAudioLoad* record = handoff.published.exchange(nullptr))
    {
      ApplyPendingAudio(layer, *record);
      handoff.returned.store(record);
    }
  }
  mSampleLock.UnlockExclusive();
}

void TessaloomV2::ApplyPendingAudio(int layer, PendingAudioLoad& record)
{
  if (record.ticket != mAudioMailbox->generation[size_t(layer)].load())
    return;
  const uint32_t mask = mEngine.InstallPendingAudio(layer, record);
  if (mask == 0)
    return;
  // Direct stores: the host is not told from the audio thread; the idle tick refreshes the editor's controls.
  if (layer == 1)
    GetParam(kV2Buffer)->Set(1.);
  for (int i = 0; i < 2; ++i)
    if (mask & (1u << i))
    {
      // The new audio brings its own analysis; tracking of the old audio is dropped.
      mPitch.Drop(i);
    }
  if (mask & (1u << mEngine.EditedLayer()))
  {
    GetParam(kInputMode)->Set(0.);
    mRecordStartRequest.store(false);
  }
  mSampleNames.SwapInLoaded(layer, record.path, record.fileName);
  record.applied = true;
  mPresetFiles.NoteEdit();
}

void TessaloomV2::ApplyFinishedLoads()
{
  ReleaseReplacedAudio();
  std::lock_guard<std::mutex> lock(mAudioMailbox->mutex);
  for (int layer = 0; layer < 2; ++layer)
  {
    Tessaloom::AudioHandoff& handoff = mAudioHandoff[size_t(layer)];
    std::unique_ptr<PendingAudioLoad> record;
    if (handoff.returned.exchange(nullptr) != nullptr)
      record = std::move(handoff.owned);
    if (record && record->applied)
    {
      SampleBuffer* target = layer == 0 ? &mEngine.Layer1Buffer() : mEngine.Layer2OwnBuffer();
      if (target != nullptr)
        target->analysis.Retire(record->analysis);
      if (record->ticket == mAudioMailbox->generation[size_t(layer)].load())
      {
        // With an open editor, the V2 Buffer and Input controls and the waveform's file name follow here.
        const bool playsOwnBuffer = layer == 0 || (mEngine.Layer2Independent() && mEngine.Layer2OwnBuffer() != nullptr);
        if (playsOwnBuffer)
        {
          if (record->audition && layer == mEngine.EditedLayer())
            ResetLayerAfterLoad();
          ResetLoopRegion(layer);
        }
      }
    }
    // The layer's previous audio, path and name go here, on the UI thread.
    record.reset();

    PendingAudioLoad& slot = mAudioMailbox->slots[size_t(layer)];
    if (slot.ready && !handoff.owned)
    {
      try
      {
        handoff.owned = std::make_unique<PendingAudioLoad>(std::move(slot));
      }
      catch (const std::bad_alloc&)
      {
        continue;  // the slot keeps the load for the next tick
      }
      slot = PendingAudioLoad{};
      handoff.published.store(handoff.owned.get());
    }
  }
}

void TessaloomV2::ResetLayerAfterLoad()
{
  auto set = [this](int index, double plain) { SetParameterValue(index, GetParam(index)->ToNormalized(plain)); };
  set(kInputMode, 0.);
  set(kGlobalPlay, 0.);
  set(kV1Play, 0.);
  set(kV1Freeze, 0.);
  set(kV2Play, 0.);
  set(kV2Freeze, 0.);
  const int offset = mEngine.EditedLayer() * kLayer2ParamOffset;
  set(kV1TrigMode + offset, 0.);
  set(kV1Loop + offset, 0.);
  set(kV1LoopIn + offset, 0.);
  set(kV1LoopOut + offset, 1.);
  set(kV1Position + offset, 0.);
}

bool TessaloomV2::LayerLoading(int layer)
{
  const size_t i = size_t(layer & 1);
  return mAudioMailbox->pending[i].load() || mAudioHandoff[i].owned != nullptr;
}
