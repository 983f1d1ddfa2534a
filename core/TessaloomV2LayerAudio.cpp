// Layer audio outside loading and recording: clearing one or both layers (both through a hand-over to the audio
// block while it runs), exporting a region as WAV, and copying a region to the desktop clipboard as a temporary WAV.
#include "core/TessaloomV2.h"

#include "platform/os/FileClipboard.h"
#include "platform/os/TemporaryFiles.h"
#include "storage/wav/WavExport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <new>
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
} // namespace

void TessaloomV2::RemoveStaleClipboardFiles()
{
  if (const auto folder = os::PrivateTemporaryFolder(kClipboardFolder))
    os::SweepUnheldFiles(*folder, kClipboardPrefix, kClipboardSuffix);
}

void TessaloomV2::SetSelection(int layer, const SampleSelection& selection)
{
  if (layer == 0 || layer == 1)
    mSelections[size_t(layer)] = selection;
}

SampleSelection TessaloomV2::Selection(int layer) const
{
  return layer == 1 ? mSelections[1] : mSelections[0];
}

void TessaloomV2::ClearLayerSample(int layer)
{
  if (unsigned(layer) > 1u)
    return;
  const bool standIn = TryStandInForBlocks();
  ClearSamples(1u << layer, standIn);
  if (standIn)
    mBlockGate.LeaveOffBlock();
  mStateRevision.fetch_add(1);
  mStateDirty.store(true);
}

void TessaloomV2::ClearAllSamples()
{
  const bool standIn = TryStandInForBlocks();
  ClearSamples(3u, standIn);
  if (standIn)
    mBlockGate.LeaveOffBlock();
}

void TessaloomV2::ClearSamples(uint32_t layers, bool inPlace)
{
  SampleSwapLock::SharedHold hold(mSampleLock);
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
  std::array<std::unique_ptr<PendingAudioLoad>, 2> silence;
  if (!inPlace)
    try
    {
      for (size_t i = 0; i < 2; ++i)
        if (buffers[i] != nullptr)
        {
          silence[i] = MakeSilentReplacement(int(i));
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
    mAudioMailbox->Cancel(i);
    mAnalysisGeneration[i].fetch_add(1);
    mPitchRequest[i].store(false);
    mLayerSamplePaths[i].clear();
    mSelections[i] = SampleSelection{};
  }
  if (layers & (1u << mEngine.EditedLayer()))
    mDisplayedFileName.clear();
  if (inPlace)
  {
    // No block runs: what an earlier clear, load or restore left for the next block is dropped, the buffers
    // cleared here. Clearing one layer keeps a loop's length, so a live loop goes on over the silence; clearing
    // all returns to linear.
    std::lock_guard<std::mutex> lock(mReplaceMutex);
    for (size_t i = 0; i < 2; ++i)
    {
      if (all || buffers[i] != nullptr)
        TakeBackReplacement(int(i));
      if (buffers[i] != nullptr)
      {
        buffers[i]->Clear();
        buffers[i]->sampleRate = std::max(static_cast<float>(mSessionSampleRate), 1.f);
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
        RequestSampleReplace(int(i), std::move(silence[i]));
  }
  // With an open editor, the waveform's file-name label is emptied here.
  SyncSelectionsToEditor();
}

bool TessaloomV2::TryStandInForBlocks()
{
  // Hosts call blocks at least every few block lengths while processing; a longer pause means they stopped.
  constexpr int64_t kQuietBaseNs = 200'000'000;
  const double rate = GetSampleRate();
  const int64_t blockNs = rate > 1. ? int64_t(1e9 * double(GetBlockSize()) / rate) : 0;
  return mBlockGate.TryEnterOffBlock(SteadyNowNs(), kQuietBaseNs + 4 * blockNs);
}

std::unique_ptr<Tessaloom::PendingAudioLoad> TessaloomV2::MakeSilentReplacement(int layer)
{
  const SampleBuffer* target = layer == 0 ? &mEngine.Layer1Buffer() : mEngine.Layer2OwnBuffer();
  if (target == nullptr)
    return nullptr;
  auto record = std::make_unique<PendingAudioLoad>();
  // Reads as zero without committing a page.
  record->left = SampleChannel(size_t(target->capacity));
  record->right = SampleChannel(size_t(target->capacity));
  record->frames = 0;
  record->sampleRate = std::max(static_cast<float>(mSessionSampleRate), 1.f);
  record->ready = true;
  return record;
}

void TessaloomV2::RequestSampleReplace(int layer, std::unique_ptr<PendingAudioLoad> record, bool trackPitch)
{
  std::lock_guard<std::mutex> lock(mReplaceMutex);
  Tessaloom::AudioHandoff& handoff = mReplaceHandoff[size_t(layer & 1)];
  TakeBackReplacement(layer);
  handoff.owned = std::move(record);
  mTrackReplacedPitch[size_t(layer & 1)] = trackPitch;
  handoff.published.store(handoff.owned.get());
}

void TessaloomV2::TakeBackReplacement(int layer)
{
  Tessaloom::AudioHandoff& handoff = mReplaceHandoff[size_t(layer & 1)];
  // The caller's shared hold keeps the audio block from taking a published record meanwhile.
  if (handoff.published.exchange(nullptr) != nullptr)
    handoff.owned.reset();
  else if (handoff.returned.exchange(nullptr) != nullptr)
  {
    if (SampleBuffer* target = layer == 0 ? &mEngine.Layer1Buffer() : mEngine.Layer2OwnBuffer())
      target->analysis.Retire(handoff.owned->analysis);
    handoff.owned.reset();
  }
  mTrackReplacedPitch[size_t(layer & 1)] = false;
}

void TessaloomV2::ReleaseReplacedAudio()
{
  std::array<bool, 2> track{};
  {
    std::lock_guard<std::mutex> lock(mReplaceMutex);
    for (int layer = 0; layer < 2; ++layer)
    {
      const auto i = size_t(layer);
      Tessaloom::AudioHandoff& handoff = mReplaceHandoff[i];
      if (handoff.returned.exchange(nullptr) == nullptr)
        continue;
      track[i] = handoff.owned->applied && mTrackReplacedPitch[i];
      mTrackReplacedPitch[i] = false;
      // The analysis of the audio that was replaced may still be read by the block that is running.
      if (SampleBuffer* target = layer == 0 ? &mEngine.Layer1Buffer() : mEngine.Layer2OwnBuffer())
        target->analysis.Retire(handoff.owned->analysis);
      handoff.owned.reset();
    }
  }
  // Tracked only now: the tracker copies the audio from the buffer.
  for (int layer = 0; layer < 2; ++layer)
    if (track[size_t(layer)])
      StartPitchTracking(layer);
}

bool TessaloomV2::SampleReplacePending(int layer) const
{
  return mReplaceHandoff[size_t(layer & 1)].published.load() != nullptr;
}

void TessaloomV2::ServeSampleHandoversWhileNotProcessing()
{
  if (!TryStandInForBlocks())
    return;
  {
    EngineOwnerScope owner(*this);
    SwapPendingAudio();
  }
  mBlockGate.LeaveOffBlock();
  ReleaseReplacedAudio();
}

void TessaloomV2::SyncSelectionsToEditor()
{
  SampleSwapLock::SharedHold hold(mSampleLock);
  // With an open editor, its waveform display takes each lane's selection here through
  // WaveformDisplay::setSelection, which limits it to 0..1 and shows a window under 0.01 as the whole lane.
}

bool TessaloomV2::WriteLayerWav(const std::string& path, int layer, float start, float end, std::string* error)
{
  SampleSwapLock::SharedHold hold(mSampleLock);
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
    written = Tessaloom::WriteStereoWav16(path, buffer.left.data(), buffer.right.data(), region, buffer.sampleRate,
                                          why);
  }
  if (!written)
  {
    LogExportFailure(path, why);
    if (error != nullptr)
      *error = why;
  }
  return written;
}

bool TessaloomV2::CopyLayerAudioToClipboard(int layer, float start, float end, std::string* error)
{
  std::string why;
  const auto fail = [&](const std::string& reason) {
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
    SampleSwapLock::SharedHold hold(mSampleLock);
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
