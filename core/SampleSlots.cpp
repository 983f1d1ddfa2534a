// The layers' sample slots: loads and their hand-off to the audio thread and back, clears (through a hand-over to the
// audio block while it runs), restored audio, exporting a region as WAV, and copying a region to the desktop
// clipboard as a temporary WAV.
#include "core/SampleSlots.h"

#include "core/LiveRecorder.h"
#include "core/PresetService.h"
#include "params/EParams.h"
#include "storage/load/AudioLoadJob.h"
#include "storage/load/ImportLog.h"

#include "platform/os/FileClipboard.h"
#include "platform/os/TemporaryFiles.h"
#include "storage/wav/WavExport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::string_view kClipboardFolder = "clipboard";
constexpr std::string_view kClipboardPrefix = "tsl";
constexpr std::string_view kClipboardSuffix = ".wav";

void LogExportFailure(const std::string& what, const std::string& why)
{
  std::fprintf(stderr, "[Export] Couldn't write %s: %s\n", what.c_str(), why.c_str());
}
}  // namespace

SampleSlots::SampleSlots(iplug::IPlug& plug, LayerEngine& engine, LiveRecorder& live, PresetService& presets,
                         Tessaloom::LoaderThreadSet& loaders)
  : mPlug(plug), mEngine(engine), mLive(live), mPresets(presets), mLoaders(loaders)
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
      job.targetSampleRate = static_cast<float>(mSessionRate);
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
      handoff.published.store(handoff.owned.get());
    }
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
  return mMailbox->pending[i].load() || mHandoff[i].owned != nullptr;
}

void SampleSlots::RemoveStaleClipboardFiles()
{
  if (const auto folder = os::PrivateTemporaryFolder(kClipboardFolder))
    os::SweepUnheldFiles(*folder, kClipboardPrefix, kClipboardSuffix);
}

void SampleSlots::ClearLayerSample(int layer)
{
  if (unsigned(layer) > 1u)
    return;
  const bool standIn = TryStandInForBlocks();
  ClearSamples(1u << layer, standIn);
  if (standIn)
    mGate.LeaveOffBlock();
  mPresets.NoteEdit();
}

void SampleSlots::ClearAllSamples()
{
  const bool standIn = TryStandInForBlocks();
  ClearSamples(3u, standIn);
  if (standIn)
    mGate.LeaveOffBlock();
}

void SampleSlots::ClearSamples(uint32_t layers, bool inPlace)
{
  SampleSwapLock::SharedHold hold(mLock);
  const bool all = layers == 3u;
  // The buffers to clear, by their own slot: layer 2 sharing layer 1's buffer clears layer 1's.
  std::array<SampleBuffer*, 2> buffers{};
  if (all)
    buffers = {&mEngine.Layer1Buffer(), mEngine.Layer2OwnBuffer()};
  else
  {
    SampleBuffer* buffer = mEngine.EffectiveBuffer(layers == 2u ? 1 : 0);
    buffers[buffer == &mEngine.Layer1Buffer() ? 0 : 1] = buffer;
  }
  // While blocks run, the silence is made before anything changes: without memory for it, the layers keep their
  // audio and names.
  std::array<std::unique_ptr<Tessaloom::PendingAudioLoad>, 2> silence;
  if (!inPlace)
    try
    {
      for (size_t i = 0; i < 2; ++i)
        if (buffers[i] != nullptr)
        {
          silence[i] = mReplacements.MakeSilence(int(i), mSessionRate);
          silence[i]->keepsLoop = !all;
        }
    }
    catch (const std::bad_alloc&)
    {
      std::fprintf(stderr, "[Samples] Couldn't clear the layer audio: out of memory\n");
      return;
    }
  for (size_t i = 0; i < 2; ++i)
  {
    if ((layers & (1u << i)) == 0)
      continue;
    mMailbox->Cancel(i);
    mPitch.Drop(int(i));
    mNames.Clear(int(i), int(i) == mEngine.EditedLayer());
    mSelections.Set(int(i), SampleSelection{});
  }
  if (inPlace)
  {
    // No block runs: what an earlier clear, load or restore left for the next block is dropped, the buffers
    // cleared here. Clearing one layer keeps a loop's length, so a live loop goes on over the silence; clearing
    // all returns to linear.
    for (size_t i = 0; i < 2; ++i)
    {
      if (all || buffers[i] != nullptr)
        mReplacements.Drop(int(i));
      if (buffers[i] != nullptr)
      {
        buffers[i]->Clear();
        buffers[i]->sampleRate = std::max(static_cast<float>(mSessionRate), 1.f);
        if (all)
          buffers[i]->loopMode = 0;
      }
    }
  }
  else
  {
    // The audio block renders these buffers: the silence replaces their audio at its next block.
    for (size_t i = 0; i < 2; ++i)
      if (silence[i])
        mReplacements.Request(int(i), std::move(silence[i]), false);
  }
}

void SampleSlots::InstallRestoredAudio(int layer, float rate, const std::vector<float>& left,
                                       const std::vector<float>& right, bool inPlace)
{
  SampleBuffer* target = layer == 0 ? &mEngine.Layer1Buffer() : mEngine.Layer2OwnBuffer();
  if (target == nullptr)
    return;
  if (inPlace)
  {
    target->Clear();
    target->sampleRate = std::max(rate, 1.f);
    target->loopMode = 0;
    target->loopLength = 0;
    target->fadeLength = 0;
    target->writeIndex = 0;
    const size_t length =
      size_t(std::min<uint64_t>({left.size(), right.size(), target->left.size(), target->right.size()}));
    std::copy_n(left.begin(), length, target->left.begin());
    std::copy_n(right.begin(), length, target->right.begin());
    target->length = length;
    target->ResetSeamCrossfade();
    mPitch.Start(layer);
    return;
  }
  // The audio block renders the buffer: the restored audio takes the place of the cleared one at its next block.
  try
  {
    const size_t capacity = size_t(target->capacity);
    auto record = std::make_unique<Tessaloom::PendingAudioLoad>();
    record->frames = std::min({left.size(), right.size(), capacity});
    record->sampleRate = std::max(rate, 1.f);
    // Fresh channels read as zero past the restored frames without committing the whole capacity.
    record->left = SampleChannel(capacity);
    record->right = SampleChannel(capacity);
    std::copy_n(left.begin(), record->frames, record->left.begin());
    std::copy_n(right.begin(), record->frames, record->right.begin());
    record->ready = true;
    mReplacements.Request(layer, std::move(record), true);
  }
  catch (const std::bad_alloc&)
  {
    std::fprintf(stderr, "[State] No memory for layer %d's audio: the layer stays empty\n", layer + 1);
  }
}

void SampleSlots::ResetLoopRegion(int layer)
{
  if (layer != 0 && layer != 1)
    return;
  const int offset = layer * kLayer2ParamOffset;
  for (const auto& [idx, plain] :
       {std::pair{kV1LoopIn + offset, 0.}, {kV1LoopOut + offset, 1.}, {kV1Loop + offset, 0.}})
  {
    mPlug.SetParameterValue(idx, mPlug.GetParam(idx)->ToNormalized(plain));
    mPlug.OnParamChange(idx);
  }
  mSelections.Set(layer, SampleSelection{});
}

void SampleSlots::ReleaseRetiredAnalyses()
{
  mEngine.Layer1Buffer().analysis.ReleaseRetired();
  if (SampleBuffer* own = mEngine.Layer2OwnBuffer())
    own->analysis.ReleaseRetired();
}

bool SampleSlots::TryStandInForBlocks()
{
  // Hosts call blocks at least every few block lengths while processing; a longer pause means they stopped.
  constexpr int64_t kQuietBaseNs = 200'000'000;
  const double rate = mPlug.GetSampleRate();
  const int64_t blockNs = rate > 1. ? int64_t(1e9 * double(mPlug.GetBlockSize()) / rate) : 0;
  return mGate.TryEnterOffBlock(SteadyNowNs(), kQuietBaseNs + 4 * blockNs);
}

void SampleSlots::ReleaseReplacedAudio()
{
  // Tracked only now: the tracker copies the audio from the buffer.
  const std::array<bool, 2> track = mReplacements.Release();
  for (int layer = 0; layer < 2; ++layer)
    if (track[size_t(layer)])
      mPitch.Start(layer);
}

void SampleSlots::ServeSampleHandoversWhileNotProcessing()
{
  if (!TryStandInForBlocks())
    return;
  SwapPendingAudio();
  mGate.LeaveOffBlock();
  ReleaseReplacedAudio();
}

bool SampleSlots::WriteLayerWav(const std::string& path, int layer, float start, float end, std::string* error)
{
  SampleSwapLock::SharedHold hold(mLock);
  std::string why;
  bool written = false;
  if (path.empty())
    why = "no file name";
  else if (unsigned(layer) > 1u)
    why = "no such layer";
  else
  {
    SampleBuffer& buffer = LayerBuffer(layer);
    const Tessaloom::ExportRegion region = Tessaloom::ExportRegionOf(buffer.ReadableFrames(), start, end);
    written =
      Tessaloom::WriteStereoWav16(path, buffer.left.data(), buffer.right.data(), region, buffer.sampleRate, why);
  }
  if (!written)
  {
    LogExportFailure(path, why);
    if (error != nullptr)
      *error = why;
  }
  return written;
}

bool SampleSlots::CopyLayerAudioToClipboard(int layer, float start, float end, std::string* error)
{
  std::string why;
  const auto fail = [&](const std::string& reason)
  {
    LogExportFailure("the clipboard's audio file", reason);
    if (error != nullptr)
      *error = reason;
    return false;
  };
  if (unsigned(layer) > 1u)
    return fail("no such layer");
  const auto folder = os::PrivateTemporaryFolder(kClipboardFolder);
  if (!folder)
    return fail("no private temporary folder");
  os::HeldTemporaryFile file = os::CreateHeldTemporaryFile(*folder, kClipboardPrefix, kClipboardSuffix);
  if (file.fd < 0)
    return fail("the temporary file could not be created");
  {
    SampleSwapLock::SharedHold hold(mLock);
    SampleBuffer& buffer = LayerBuffer(layer);
    const Tessaloom::ExportRegion region = Tessaloom::ExportRegionOf(buffer.ReadableFrames(), start, end);
    bool written =
      Tessaloom::WriteStereoWav16(file.fd, buffer.left.data(), buffer.right.data(), region, buffer.sampleRate, why);
    // A full disk may only show when the data reaches it.
    if (written && fsync(file.fd) != 0)
    {
      why = "the file could not be written whole";
      written = false;
    }
    if (!written)
    {
      os::RemoveHeldFile(file);
      return fail(why);
    }
  }
  if (!os::FileClipboard::Shared().OfferFile(file, why))
    return fail(why);
  return true;
}
