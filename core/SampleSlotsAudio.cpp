// The layers' sample slots outside loading: clearing one or both layers (through a hand-over to the audio block while
// it runs), restored audio, exporting a region as WAV, and copying a region to the desktop clipboard as a temporary
// WAV.
#include "core/SampleSlots.h"

#include "core/PresetService.h"
#include "platform/os/FileClipboard.h"
#include "platform/os/TemporaryFiles.h"
#include "storage/wav/WavExport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <unistd.h>
#include <vector>

namespace
{
constexpr std::string_view kClipboardFolder = "clipboard";
constexpr std::string_view kClipboardPrefix = "tsl";
constexpr std::string_view kClipboardSuffix = ".wav";

void LogExportFailure(const std::string& what, const std::string& why)
{
  std::fprintf(stderr, "[Export] Couldn't write %s: %s\n", what.c_str(), why.c_str());
}

// The overview staged with the audio when it was made for a buffer of this capacity; else one made here.
std::shared_ptr<WaveformOverview> RestoredOverview(StagedAudio& audio, size_t capacity, size_t frames)
{
  if (audio.overview && audio.overview->Capacity() == capacity)
    return std::move(audio.overview);
  auto overview = std::make_shared<WaveformOverview>(capacity);
  overview->Build(audio.left.data(), frames);
  return overview;
}

// A layer's audio converted to rate: its whole audio when it is longer than the buffer, else the hand-over's record
// when one waits, else the buffer's audio. False when there is none, or it is at that rate already and fits.
bool ConvertedAudio(const Tessaloom::WholeAudio* whole, const Tessaloom::PendingAudioLoad* record,
                    const SampleBuffer& buffer, double rate, StagedAudio& out)
{
  const SampleBuffer::Extent extent = buffer.ReadExtent();
  const float from = whole != nullptr ? whole->rate : record != nullptr ? record->sampleRate : extent.rate;
  uint64_t frames = whole != nullptr ? whole->Frames()
                    : record != nullptr
                      ? std::min<uint64_t>({record->frames, record->left.size(), record->right.size()})
                      : extent.frames;
  if (frames == 0 || !(std::fabs(double(from) - rate) > 0.5))
    return false;
  frames = std::min(frames, FramesWorthConverting(buffer.capacity, from, rate));
  for (int channel = 0; channel < 2; ++channel)
  {
    std::vector<float> stored(static_cast<size_t>(frames));
    if (whole != nullptr)
      std::copy_n((channel == 0 ? whole->left : whole->right).begin(), frames, stored.begin());
    else if (record != nullptr)
      std::copy_n((channel == 0 ? record->left : record->right).begin(), frames, stored.begin());
    else
      buffer.CopyFrames(channel, 0, frames, stored.data());
    (channel == 0 ? out.left : out.right) = ConvertedChannel(std::move(stored), from, rate, buffer.capacity);
  }
  out.rate = float(rate);
  out.frames = std::min<uint64_t>(out.left.size(), out.right.size());
  out.present = out.frames > 0;
  return out.present;
}
}  // namespace

void SampleSlots::RemoveStaleClipboardFiles()
{
  if (const auto folder = os::PrivateTemporaryFolder(kClipboardFolder))
    os::SweepUnheldFiles(*folder, kClipboardPrefix, kClipboardSuffix);
}

void SampleSlots::ClearLayerSample(int layer)
{
  if (unsigned(layer) > 1u)
    return;
  {
    const AudioSide::Hold standIn(mAudioSide, AudioSide::Hold::Kind::StandInToWriteSamples);
    ClearSamples(1u << layer, standIn.Held());
  }
  mPresets.NoteEdit();
}

void SampleSlots::ClearAllSamples()
{
  const AudioSide::Hold standIn(mAudioSide, AudioSide::Hold::Kind::StandInToWriteSamples);
  ClearSamples(3u, standIn.Held());
}

void SampleSlots::ClearSamples(uint32_t layers, bool inPlace, uint32_t replaced)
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
  std::array<std::shared_ptr<Tessaloom::PendingAudioLoad>, 2> silence;
  if (!inPlace)
    try
    {
      for (size_t i = 0; i < 2; ++i)
        if (buffers[i] != nullptr)
        {
          silence[i] =
            mReplacements.MakeSilence(int(i), mSessionRate, StartCommitFrames(), (replaced & (1u << i)) == 0);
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
  for (size_t i = 0; i < 2; ++i)
    if (buffers[i] != nullptr)
    {
      mAwaitsSessionRate[i].store(false);
      SetWholeAudio(int(i), nullptr);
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

void SampleSlots::InstallRestoredAudio(int layer, StagedAudio& audio, bool inPlace, const MadeFrom* madeFrom)
{
  SampleBuffer* target = layer == 0 ? &mEngine.Layer1Buffer() : mEngine.Layer2OwnBuffer();
  if (target == nullptr)
    return;
  const size_t capacity = size_t(target->capacity);
  const size_t frames = size_t(std::min<uint64_t>({audio.frames, audio.left.size(), audio.right.size(), capacity}));
  if (inPlace)
  {
    std::shared_ptr<WaveformOverview> overview;
    try
    {
      overview = RestoredOverview(audio, capacity, frames);
    }
    catch (const std::bad_alloc&)
    {
      std::fprintf(stderr, "[State] No memory for layer %d's audio: the layer keeps its audio\n", layer + 1);
      return;
    }
    // Made from the layer's audio: only while the buffer still holds it, or the replacement it was made from still
    // waits for the next block (and is dropped here: it must not replace this audio).
    if (madeFrom != nullptr && ((madeFrom->waiting == nullptr && !target->HoldsRevision(madeFrom->revision)) ||
                                !mReplacements.Drop(layer, madeFrom->waiting)))
      return;
    target->Clear();
    target->sampleRate = std::max(audio.rate, 1.f);
    target->loopMode = 0;
    target->loopLength = 0;
    target->fadeLength = 0;
    target->writeIndex = 0;
    const size_t length = std::min({frames, target->left.size(), target->right.size()});
    if (audio.left.capacity() == capacity && audio.right.capacity() == capacity && target->left.size() == capacity &&
        target->right.size() == capacity)
    {
      // The staged channels become the buffer's, as the audio block installs a hand-over: nothing is copied. Past
      // the restored frames they were never written, so they grow into it reading as zeros.
      audio.left.resize(capacity);
      audio.right.resize(capacity);
      target->left.swap(audio.left);
      target->right.swap(audio.right);
    }
    else
    {
      std::copy_n(audio.left.begin(), length, target->left.begin());
      std::copy_n(audio.right.begin(), length, target->right.begin());
    }
    const uint64_t committed =
      target->CommitHandOver(target->left, target->right, overview.get(), length, StartCommitFrames());
    target->length = length;
    target->overview = std::move(overview);
    target->NoteNewChannels(committed);
    target->ResetSeamCrossfade();
    if (audio.followingPitch)
    {
      audio.followingPitch->MarkInPlace();
      mPitch.Follow(layer, std::move(audio.followingPitch));
    }
    else
      mPitch.Start(layer);
    mAwaitsSessionRate[size_t(layer)].store(audio.awaitsSessionRate);
    SetWholeAudio(layer, std::move(audio.whole));
    return;
  }
  // The audio block renders the buffer: the restored audio takes the place of the cleared one at its next block.
  try
  {
    auto record = std::make_shared<Tessaloom::PendingAudioLoad>();
    record->frames = frames;
    record->sampleRate = std::max(audio.rate, 1.f);
    record->overview = RestoredOverview(audio, capacity, frames);
    if (audio.left.capacity() == capacity && audio.right.capacity() == capacity)
    {
      audio.left.resize(capacity);
      audio.right.resize(capacity);
      record->left = std::move(audio.left);
      record->right = std::move(audio.right);
    }
    else
    {
      // Fresh channels read as zero past the restored frames without committing the whole capacity.
      record->left = SampleChannel(capacity);
      record->right = SampleChannel(capacity);
      std::copy_n(audio.left.begin(), frames, record->left.begin());
      std::copy_n(audio.right.begin(), frames, record->right.begin());
    }
    record->committedFrames =
      target->CommitHandOver(record->left, record->right, record->overview.get(), frames, StartCommitFrames());
    record->ready = true;
    std::optional<const Tessaloom::PendingAudioLoad*> insteadOf;
    if (madeFrom != nullptr)
    {
      // In place of the replacement it was made from; else the audio block installs it only over that revision.
      insteadOf = madeFrom->waiting;
      if (madeFrom->waiting == nullptr)
        record->onlyOverRevision = madeFrom->revision;
    }
    const bool trackPitch = audio.followingPitch == nullptr;
    if (!trackPitch)
      mPitch.Follow(layer, audio.followingPitch);
    if (!mReplacements.Request(layer, std::move(record), trackPitch, std::move(audio.followingPitch), insteadOf))
      return;
    mAwaitsSessionRate[size_t(layer)].store(audio.awaitsSessionRate);
    SetWholeAudio(layer, std::move(audio.whole));
  }
  catch (const std::bad_alloc&)
  {
    std::fprintf(stderr, "[State] No memory for layer %d's audio: the layer stays empty\n", layer + 1);
  }
}

void SampleSlots::ConvertAudioAwaitingSessionRate(double rate)
{
  const std::array<bool, 2> awaiting = {mAwaitsSessionRate[0].exchange(false), mAwaitsSessionRate[1].exchange(false)};
  if ((!awaiting[0] && !awaiting[1]) || !(rate > 0.))
    return;
  const AudioSide::Hold standIn(mAudioSide, AudioSide::Hold::Kind::StandInToWriteSamples);
  SampleSwapLock::SharedHold hold(mLock);
  const auto pending = mReplacements.PendingRecords();
  for (int layer = 0; layer < 2; ++layer)
  {
    const SampleBuffer* buffer = layer == 0 ? &mEngine.Layer1Buffer() : mEngine.Layer2OwnBuffer();
    // Read before the whole audio is taken out: a take that starts from then on is seen when the conversion lands.
    const MadeFrom from{pending[size_t(layer)].get(),
                        buffer != nullptr ? buffer->HandedOverRevision() : SampleBuffer::kNoRevision};
    // Taken out whatever happens: audio that is not converted plays what the buffer holds from now on.
    const std::shared_ptr<const Tessaloom::WholeAudio> whole = SetWholeAudio(layer, nullptr);
    // A take, loop or clear that replaced the audio since it came stays.
    if (!awaiting[size_t(layer)] || buffer == nullptr ||
        (from.waiting == nullptr && from.revision == SampleBuffer::kNoRevision))
      continue;
    try
    {
      StagedAudio audio;
      if (!ConvertedAudio(whole.get(), from.waiting, *buffer, rate, audio))
        continue;
      InstallRestoredAudio(layer, audio, standIn.Held(), &from);
    }
    catch (const std::exception& e)
    {
      std::fprintf(stderr, "[State] Layer %d's audio stays at its stored rate: %s\n", layer + 1, e.what());
    }
  }
}

std::shared_ptr<const Tessaloom::WholeAudio> SampleSlots::WholeAudioOf(int buffer) const
{
  std::lock_guard<std::mutex> lock(mWholeMutex);
  return mWholeAudio[size_t(buffer & 1)];
}

std::shared_ptr<const Tessaloom::WholeAudio>
SampleSlots::SetWholeAudio(int buffer, std::shared_ptr<const Tessaloom::WholeAudio> whole)
{
  std::lock_guard<std::mutex> lock(mWholeMutex);
  mWholeAudio[size_t(buffer & 1)].swap(whole);
  return whole;
}

bool SampleSlots::WriteLayerAudio(int layer, float start, float end, const AudioWriter& write)
{
  SampleSwapLock::SharedHold hold(mLock);
  SampleBuffer& buffer = LayerBuffer(layer);
  const int own = &buffer == &mEngine.Layer1Buffer() ? 0 : 1;
  if (const std::shared_ptr<const Tessaloom::WholeAudio> whole = WholeAudioOf(own))
    return write(whole->left.data(), whole->right.data(), Tessaloom::ExportRegionOf(whole->Frames(), start, end),
                 whole->rate);
  // Held whole meanwhile by the shared hold: the audio block installs nothing.
  if (const auto pending = mReplacements.PendingRecords()[size_t(own)])
  {
    const uint64_t frames = std::min<uint64_t>({pending->frames, pending->left.size(), pending->right.size()});
    return write(pending->left.data(), pending->right.data(), Tessaloom::ExportRegionOf(frames, start, end),
                 pending->sampleRate);
  }
  // Written again when a take started over the audio meanwhile: the file replaces the earlier one whole.
  SampleBuffer::Extent extent;
  bool written = false;
  do
  {
    extent = buffer.ReadExtent();
    written =
      write(buffer.left.data(), buffer.right.data(), Tessaloom::ExportRegionOf(extent.frames, start, end), extent.rate);
  } while (written && !buffer.Holds(extent));
  return written;
}

bool SampleSlots::WriteLayerWav(const std::string& path, int layer, float start, float end, std::string* error)
{
  std::string why;
  bool written = false;
  if (path.empty())
    why = "no file name";
  else if (unsigned(layer) > 1u)
    why = "no such layer";
  else
    written = WriteLayerAudio(layer, start, end,
                              [&](const float* left, const float* right, Tessaloom::ExportRegion region, float rate)
                              { return Tessaloom::WriteStereoWav16(path, left, right, region, rate, why); });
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
  const bool written =
    WriteLayerAudio(layer, start, end,
                    [&](const float* left, const float* right, Tessaloom::ExportRegion region, float rate)
                    {
                      // A second pass replaces what the first wrote.
                      if (lseek(file.fd, 0, SEEK_SET) != 0 || ftruncate(file.fd, 0) != 0)
                      {
                        why = "the file could not be written";
                        return false;
                      }
                      if (!Tessaloom::WriteStereoWav16(file.fd, left, right, region, rate, why))
                        return false;
                      // A full disk may only show when the data reaches it.
                      if (fsync(file.fd) != 0)
                      {
                        why = "the file could not be written whole";
                        return false;
                      }
                      return true;
                    });
  if (!written)
  {
    os::RemoveHeldFile(file);
    return fail(why);
  }
  if (!os::FileClipboard::Shared().OfferFile(file, why))
    return fail(why);
  return true;
}
