// The layers' sample slots: loads and their hand-off to the audio thread and back, their installation while the host
// is not processing, the save pins, and the play window reset after a load.
#include "core/SampleSlots.h"

#include "core/LiveRecorder.h"
#include "core/PresetService.h"
#include "params/EParams.h"
#include "storage/load/AudioLoadJob.h"
#include "storage/load/ImportLog.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <sys/stat.h>

SampleSlots::SampleSlots(iplug::IPlug& plug, AudioSide& audioSide, LayerEngine& engine, LiveRecorder& live,
                         PresetService& presets, Tessaloom::LoaderThreadSet& loaders)
  : mPlug(plug), mAudioSide(audioSide), mEngine(engine), mLive(live), mPresets(presets), mLoaders(loaders)
{
}

bool SampleSlots::LoadAudioFile(const std::string& path, bool audition)
{
  try
  {
    SampleSwapLock::SharedHold hold(mLock);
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
    const uint64_t ticket = mMailbox->Post(size_t(voice));
    if (ticket == 0)
      return false;
    try
    {
      Tessaloom::AudioLoadJob job;
      job.mailbox = mMailbox;
      job.path = path;
      job.fileName = Tessaloom::FileNameOfPath(path);
      // While processing is not active the session's rate is not the one the audio will play at.
      job.targetSampleRate = mPlug.ProcessingActive() ? static_cast<float>(mSessionRate) : 0.f;
      job.voice = voice;
      job.ticket = ticket;
      job.audition = audition;
      job.capacity = target->capacity;
      mLoaders.StartAudioLoad(std::move(job));
    }
    catch (const std::exception& e)
    {
      ImportLog("LoadAudioFile: no loader thread for voice=%d (%s)", voice, e.what());
      mMailbox->ClearPendingIfCurrent(size_t(voice), ticket);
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

void SampleSlots::SwapPendingAudio()
{
  if (!mLock.TryLockExclusive())
    return;
  // Clears and restores first: a load that was current when one of them was asked for has been cancelled.
  mReplacements.Install();
  for (int layer = 0; layer < 2; ++layer)
  {
    Tessaloom::AudioHandoff& handoff = mHandoff[size_t(layer)];
    if (Tessaloom::PendingAudioLoad* record = handoff.published.exchange(nullptr))
    {
      ApplyPendingAudio(layer, *record);
      handoff.returned.store(record);
    }
  }
  mLock.UnlockExclusive();
}

void SampleSlots::ApplyPendingAudio(int layer, Tessaloom::PendingAudioLoad& record)
{
  if (record.ticket != mMailbox->generation[size_t(layer)].load())
    return;
  const uint32_t mask = mEngine.InstallPendingAudio(layer, record);
  if (mask == 0)
    return;
  mAwaitsSessionRate[size_t(layer)].store(record.awaitsSessionRate);
  // No other thread reaches the whole audio while this one holds the swap lock exclusively; the record takes the
  // replaced one back to be freed.
  mWholeAudio[size_t(layer)].swap(record.whole);
  // Direct stores: the host is not told from the audio thread; the idle tick refreshes the editor's controls.
  if (layer == 1)
    mPlug.GetParam(kV2Buffer)->Set(1.);
  for (int i = 0; i < 2; ++i)
    if (mask & (1u << i))
    {
      // The new audio brings its own analysis; tracking of the old audio is dropped.
      mPitch.Drop(i);
    }
  if (mask & (1u << mEngine.EditedLayer()))
  {
    mPlug.GetParam(kInputMode)->Set(0.);
    mLive.CancelStart();
  }
  mNames.SwapInLoaded(layer, record.path, record.fileName);
  record.applied = true;
  mPresets.NoteEdit();
}

void SampleSlots::ApplyFinishedLoads()
{
  ReleaseReplacedAudio();
  // The host hears of the loop regions and playback controls reset after a load only once the mailbox's mutex is
  // let go: a host may answer by asking for the state.
  std::array<bool, 2> resetLoop{};
  bool resetAfterAudition = false;
  bool convertLate = false;
  {
    std::lock_guard<std::mutex> lock(mMailbox->mutex);
    for (int layer = 0; layer < 2; ++layer)
    {
      Tessaloom::AudioHandoff& handoff = mHandoff[size_t(layer)];
      std::unique_ptr<Tessaloom::PendingAudioLoad> record;
      if (handoff.returned.exchange(nullptr) != nullptr)
        record = std::move(handoff.owned);
      if (record && record->applied)
      {
        SampleBuffer* target = layer == 0 ? &mEngine.Layer1Buffer() : mEngine.Layer2OwnBuffer();
        if (target != nullptr)
          target->analysis.Retire(record->analysis);
        if (record->ticket == mMailbox->generation[size_t(layer)].load())
        {
          convertLate = convertLate || (record->awaitsSessionRate && mPlug.ProcessingActive());
          // With an open editor, the V2 Buffer and Input controls and the waveform's file name follow here.
          const bool playsOwnBuffer =
            layer == 0 || (mEngine.Layer2Independent() && mEngine.Layer2OwnBuffer() != nullptr);
          if (playsOwnBuffer)
          {
            resetAfterAudition = resetAfterAudition || (record->audition && layer == mEngine.EditedLayer());
            resetLoop[size_t(layer)] = true;
          }
        }
      }
      // The layer's previous audio, path and name go here, on the UI thread.
      record.reset();

      Tessaloom::PendingAudioLoad& slot = mMailbox->slots[size_t(layer)];
      if (slot.ready && !handoff.owned)
      {
        try
        {
          handoff.owned = std::make_unique<Tessaloom::PendingAudioLoad>(std::move(slot));
        }
        catch (const std::bad_alloc&)
        {
          continue;  // the slot keeps the load for the next tick
        }
        slot = Tessaloom::PendingAudioLoad{};
        if (const SampleBuffer* target = layer == 0 ? &mEngine.Layer1Buffer() : mEngine.Layer2OwnBuffer())
        {
          Tessaloom::PendingAudioLoad& load = *handoff.owned;
          load.committedFrames =
            target->CommitHandOver(load.left, load.right, load.overview.get(), load.frames, StartCommitFrames());
        }
        handoff.published.store(handoff.owned.get());
      }
    }
  }
  if (convertLate)
    ConvertLateLoad();
  if (resetAfterAudition)
    ResetLayerAfterLoad();
  GestureParamWriter writer(mPlug);
  for (int layer = 0; layer < 2; ++layer)
    if (resetLoop[size_t(layer)])
      ResetLoopRegion(layer, writer);
}

void SampleSlots::ConvertLateLoad()
{
  const double rate = mSessionRate;
  try
  {
    mLoaders.Start([this, rate] { ConvertAudioAwaitingSessionRate(rate); });
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "[Samples] The loaded audio stays at its file's rate until processing starts again: %s\n",
                 e.what());
  }
}

void SampleSlots::ResetLayerAfterLoad()
{
  auto set = [this](int index, double plain)
  { mPlug.SetParameterValue(index, mPlug.GetParam(index)->ToNormalized(plain)); };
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

bool SampleSlots::LayerLoading(int layer) const
{
  const size_t i = size_t(layer & 1);
  if (mMailbox->pending[i].load() || mHandoff[i].owned != nullptr)
    return true;
  // A loader that finished since this tick took the finished loads leaves its result in the slot (clearing
  // `pending` with it) until the next tick hands it over.
  std::lock_guard<std::mutex> lock(mMailbox->mutex);
  return mMailbox->slots[i].ready;
}

void SampleSlots::ResetLoopRegion(int layer, ParamWriter& writer)
{
  if (layer != 0 && layer != 1)
    return;
  const int offset = layer * kLayer2ParamOffset;
  for (const auto& [idx, plain] :
       {std::pair{kV1LoopIn + offset, 0.}, {kV1LoopOut + offset, 1.}, {kV1Loop + offset, 0.}})
  {
    writer.Set(idx, mPlug.GetParam(idx)->ToNormalized(plain));
  }
  mSelections.Reset(layer);
}

void SampleSlots::ReleaseRetiredAnalyses()
{
  mEngine.Layer1Buffer().analysis.ReleaseRetired();
  if (SampleBuffer* own = mEngine.Layer2OwnBuffer())
    own->analysis.ReleaseRetired();
}

SampleSlots::AudioPin::AudioPin(SampleSlots& slots) : mSlots(slots)
{
  // A thread that stood in before this pin counted may be writing the buffers in place: its write ends first.
  mSlots.mAudioSide.PinForSave();
  mSlots.mLock.LockShared();
}

SampleSlots::AudioPin::~AudioPin()
{
  mSlots.mLock.UnlockShared();
  mSlots.mAudioSide.Unpin();
}

SampleSlots::ReadHold::ReadHold(SampleSlots& slots) : mSlots(slots), mHeld(slots.mAudioSide.TryPinForRead()) {}

SampleSlots::ReadHold::~ReadHold()
{
  if (mHeld)
    mSlots.mAudioSide.Unpin();
}

void SampleSlots::ReleaseReplacedAudio()
{
  // Tracked only now: the tracker copies the audio from the buffer.
  const std::array<bool, 2> track = mReplacements.Release();
  if (!track[0] && !track[1])
    return;
  // A thread that writes the buffers in place right now (a host restore while the host is stopped) replaces this
  // audio and tracks what it restores itself; the copy would read its writes.
  const ReadHold reading(*this);
  if (!reading.Held())
    return;
  for (int layer = 0; layer < 2; ++layer)
    if (track[size_t(layer)])
      mPitch.Start(layer);
}

uint64_t SampleSlots::StartCommitFrames() const
{
  // A loop that starts in the new channels is read across its whole length from its first block.
  const uint64_t loop = std::max(StartingLoopFrames(0, mSessionRate), StartingLoopFrames(1, mSessionRate));
  return std::max(SampleBuffer::CommitFrames(mSessionRate, SampleBuffer::kCommitAheadSeconds),
                  std::min(loop, mEngine.Layer1Buffer().maxRecordFrames));
}

uint64_t SampleSlots::StartingLoopFrames(int layer, double rate) const
{
  // Only Live Continuous starts a loop; a switch to it commits the loop before the start where it can
  // (CommitForRecording), and the audio block starts no loop past the committed frames.
  if (!mLive.InputLoops())
    return 0;
  return SampleBuffer::CommitFrames(rate, static_cast<float>(mLive.LiveRecordLengthSeconds(layer)));
}

void SampleSlots::KeepRecordingMemoryCommitted(double rate)
{
  // A take reaches SampleBuffer::kCommitAheadSeconds in eight of these.
  constexpr int kCommitPeriodMs = 250;
  mCommitRate.store(rate);
  // Here, before the host can send a block at this rate: a take or loop may start in that very block and run on
  // before the worker's first turn, which may come late (a busy machine, a skipped turn, or not before its next
  // period when it runs on).
  {
    const AudioPin pinned(*this);
    CommitAheadOfWriteHeads();
  }
  mCommitter.start(
    [this]
    {
      CommitRecordingMemory();
      return true;
    },
    kCommitPeriodMs, kCommitPeriodMs);
}

void SampleSlots::StopCommittingRecordingMemory() { mCommitter.stop(); }

void SampleSlots::CommitRecordingMemory()
{
  const ReadHold reading(*this);
  if (!reading.Held())
    return;
  SampleSwapLock::SharedHold hold(mLock);
  CommitAheadOfWriteHeads();
}

void SampleSlots::CommitForAudioBlock(bool onThisThread)
{
  if (onThisThread)
    CommitAheadOfWriteHeads();
  else
    mCommitter.wake();
}

void SampleSlots::CommitForRecording(bool audioSide)
{
  if (audioSide)
    CommitForAudioBlock(mPlug.RenderingOffline());
  else
    CommitRecordingMemory();
}

void SampleSlots::CommitAheadOfWriteHeads()
{
  const double rate = mCommitRate.load();
  const uint64_t ahead = SampleBuffer::CommitFrames(rate, SampleBuffer::kCommitAheadSeconds);
  // Layer 2 loops only in its own buffer.
  const std::array<SampleBuffer*, 2> buffers{&mEngine.Layer1Buffer(), mEngine.Layer2OwnBuffer()};
  for (int layer = 0; layer < 2; ++layer)
    if (SampleBuffer* buffer = buffers[size_t(layer)])
      buffer->CommitAhead(ahead, StartingLoopFrames(layer, rate));
}

void SampleSlots::ServeSampleHandoversWhileNotProcessing()
{
  {
    const AudioSide::Hold standIn(mAudioSide, AudioSide::Hold::Kind::StandIn);
    if (!standIn.Held())
      return;
    SwapPendingAudio();
  }
  ReleaseReplacedAudio();
}
