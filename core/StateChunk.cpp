// The state chunk: the byte image of the whole instrument that hosts store in projects and presets carry.
#include "core/TessaloomV2.h"

#include "core/StateSnapshot.h"

#include "storage/load/AudioLoadJob.h"
#include "storage/presets/PresetFile.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// A preset file holds one chunk: every chunk written fits one.
static_assert(uint64_t(Tessaloom::Persistence::kPresetPayloadCap) == iplug::kMaxStateChunkBytes);

namespace
{
// Floats converted per pass when audio is written: bounded scratch instead of one call per sample.
constexpr size_t kWriteBlockFloats = 16384;

// A selection read from the chunk: limited to 0..1, and the whole sample when it is narrower than 0.001 or not a
// pair of numbers. The active word counts only for a selection kept as stored.
SampleSelection NormalisedSelection(SampleSelection stored, bool activeWord, bool loopOn)
{
  SampleSelection out{};
  bool kept = std::isfinite(stored.start) && std::isfinite(stored.end);
  if (kept)
  {
    out.start = std::clamp(stored.start, 0.f, 1.f);
    out.end = std::clamp(stored.end, 0.f, 1.f);
    kept = out.end - out.start >= 0.001f;
  }
  if (!kept)
    out = SampleSelection{};
  out.active = (kept && activeWord) || loopOn;
  return out;
}

// Writes little-endian floats: straight from memory on a little-endian host, so each buffer is written once;
// elsewhere in bounded converted passes.
bool PutFloats(iplug::IByteSink& sink, const float* values, size_t count)
{
  if constexpr (std::endian::native == std::endian::little)
    return sink.Write(values, uint64_t(count) * 4u);
  uint8_t bytes[kWriteBlockFloats * 4];
  while (count > 0)
  {
    const size_t pass = std::min(count, kWriteBlockFloats);
    for (size_t i = 0; i < pass; ++i)
    {
      uint32_t bits;
      std::memcpy(&bits, values + i, 4);
      for (size_t b = 0; b < 4; ++b)
        bytes[i * 4 + b] = uint8_t(bits >> (8 * b));
    }
    if (!sink.Write(bytes, pass * 4))
      return false;
    values += pass;
    count -= pass;
  }
  return true;
}

bool PutRow(iplug::IByteChunk& chunk, const SpectralProcessor::Row& row)
{
  iplug::IByteChunkSink sink(chunk);
  return PutFloats(sink, row.data(), row.size());
}

template <iplug::ChunkScalar T> bool PutValue(iplug::IByteChunk& chunk, T value) { return chunk.Put(&value) >= 0; }

// The bytes PutAudio appends for frames.
uint64_t AudioBytes(uint64_t frames) { return frames == 0 || frames > uint64_t(INT32_MAX) ? 4u : 12u + frames * 8u; }

// A layer's head: whether audio follows, and its rate and frame count.
bool PutAudioHead(iplug::IByteSink& sink, float rate, uint64_t frames)
{
  iplug::IByteChunk head;
  const bool stored = frames != 0 && frames <= uint64_t(INT32_MAX);
  const bool put = stored ? PutValue(head, int32_t{1}) && PutValue(head, rate) && PutValue(head, int32_t(frames))
                          : PutValue(head, int32_t{0});
  return put && sink.Write(head.GetData(), uint64_t(head.Size()));
}

bool PutAudio(iplug::IByteSink& sink, float rate, uint64_t frames, const float* left, const float* right)
{
  if (!PutAudioHead(sink, rate, frames))
    return false;
  return frames == 0 || frames > uint64_t(INT32_MAX) ||
         (PutFloats(sink, left, size_t(frames)) && PutFloats(sink, right, size_t(frames)));
}

// A buffer's extent and the frames its audio is saved with: a loop still growing into a longer length (on a busy
// machine its memory may be committed well after the loop started) is saved at that length, so the save does not
// depend on when the committer came round; what the loop has not reached yet is silence.
struct SavedExtent
{
  SampleBuffer::Extent extent;
  uint64_t frames = 0;
};

SavedExtent ReadSavedExtent(const SampleBuffer& buffer)
{
  // The growing length first: a loop that reaches it meanwhile is saved at its full length either way.
  const uint64_t growing = buffer.GrowingLoopLength();
  const SampleBuffer::Extent extent = buffer.ReadExtent();
  return {extent, std::max(extent.frames, growing)};
}

// A buffer's audio as it stands, straight to the sink. `whole` turns false when a take or loop started over it, or a
// clear ran, while it was copied (the audio thread never waits for a save): the frames may then mix two states of it.
bool PutBufferAudio(iplug::IByteSink& sink, const SampleBuffer& buffer, bool& whole)
{
  constexpr uint64_t kPassFrames = 4096;
  const auto [extent, frames] = ReadSavedExtent(buffer);
  if (!PutAudioHead(sink, extent.rate, frames))
    return false;
  if (frames == 0 || frames > uint64_t(INT32_MAX))
    return true;
  float pass[kPassFrames];
  for (int channel = 0; channel < 2; ++channel)
    for (uint64_t from = 0; from < frames; from += kPassFrames)
    {
      const uint64_t n = std::min(kPassFrames, frames - from);
      const uint64_t held = from < extent.frames ? std::min(n, extent.frames - from) : 0;
      buffer.CopyFrames(channel, from, held, pass);
      std::fill(pass + held, pass + n, 0.f);
      if (!PutFloats(sink, pass, size_t(n)))
        return false;
    }
  whole = whole && buffer.Holds(extent);
  return true;
}

// The audio a clear or restore still on its way to the audio block puts into the buffer.
uint64_t StoredFrames(const Tessaloom::PendingAudioLoad& record)
{
  return std::min<uint64_t>({record.frames, record.left.size(), record.right.size()});
}

}  // namespace

uint64_t StateSnapshot::Size() const
{
  uint64_t total = uint64_t(head.Size()) + uint64_t(tail.Size());
  for (const Audio& layer : audio)
    total += AudioBytes(layer.frames);
  return total;
}

bool StateSnapshot::Restorable() const
{
  if (Size() <= iplug::kMaxStateChunkBytes)
    return true;
  std::fprintf(stderr, "[Tessaloom] the state is larger than a state may be (512 MiB): not saved\n");
  return false;
}

bool StateSnapshot::AppendTo(iplug::IByteChunk& chunk) const
{
  const int before = chunk.Size();
  const uint64_t total = uint64_t(before) + Size();
  if (!Restorable() || total > uint64_t(INT_MAX))
    return false;
  // Reserved once, so the tens of megabytes of audio are written once, never moved by growth.
  chunk.Reserve(int(total));
  iplug::IByteChunkSink sink(chunk);
  const bool written = WriteTo(sink);
  if (!written)
    chunk.Resize(before);
  return written;
}

bool StateSnapshot::WriteTo(iplug::IByteSink& sink) const
{
  if (!Restorable())
    return false;
  // A live buffer copied while a take started over it is torn: the chunk is written again from the start, where the
  // sink can, until every buffer held still while it was copied.
  for (;;)
  {
    bool whole = true;
    bool written = sink.Write(head.GetData(), uint64_t(head.Size()));
    for (const Audio& layer : audio)
      written =
        written && (layer.source != nullptr ? PutBufferAudio(sink, *layer.source, whole)
                                            : PutAudio(sink, layer.rate, layer.frames, layer.left, layer.right));
    written = written && sink.Write(tail.GetData(), uint64_t(tail.Size()));
    if (!written || whole)
      return written;
    if (!sink.Rewind())
    {
      std::fprintf(stderr, "[Tessaloom] a take started while the state was saved, and the host's stream cannot be "
                           "written again: the save fails rather than keep a torn layer\n");
      return false;
    }
  }
}

std::vector<uint8_t> StateSnapshot::Bytes() const
{
  iplug::IByteChunk chunk;
  if (!AppendTo(chunk))
    return {};
  return chunk.TakeBytes();
}

bool TessaloomV2::SerializeState(iplug::IByteChunk& chunk) const
{
  const std::unique_ptr<StateSnapshot> snapshot = const_cast<TessaloomV2&>(*this).SnapshotState();
  return snapshot != nullptr && snapshot->AppendTo(chunk);
}

bool TessaloomV2::SerializeStateTo(iplug::IByteSink& sink) const
{
  const std::unique_ptr<StateSnapshot> snapshot = const_cast<TessaloomV2&>(*this).SnapshotState();
  return snapshot != nullptr && snapshot->WriteTo(sink);
}

std::unique_ptr<StateSnapshot> TessaloomV2::SnapshotState()
{
  try
  {
    auto snapshot = std::make_unique<StateSnapshot>(mSamples);
    iplug::IByteChunk& head = snapshot->head;
    if (!PutValue(head, kStateVersion))
      return nullptr;
    for (int i = 0; i < kNumParams; ++i)
      if (!PutValue(head, i == kInputMode ? 0. : GetParam(i)->Value()))
        return nullptr;
    for (const std::string& path : mSamples.Names().Paths())
      if (head.PutStr(path) < 0)
        return nullptr;
    for (const LayerMacro& macro : mMacros)
    {
      uint32_t flags = 0;
      for (int i = 0; i < kMacroDestinationCount; ++i)
        flags |= macro.Target(i) ? 1u << i : 0u;
      if (!PutValue(head, flags))
        return nullptr;
    }
    for (const SampleSelection& selection : mSamples.Selections().Both())
      if (!PutValue(head, selection.start) || !PutValue(head, selection.end) ||
          !PutValue(head, int32_t(selection.active ? 1 : 0)))
        return nullptr;
    const bool independent = mEngine.Layer2Independent();
    if (!PutValue(head, int32_t(independent ? 1 : 0)))
      return nullptr;
    // What the next block will install counts as the layer's audio; the pin keeps either as it is.
    const auto pending = mSamples.Replacements().PendingRecords();
    const std::array<const SampleBuffer*, 2> buffers = {&mEngine.Layer1Buffer(),
                                                        independent ? mEngine.Layer2OwnBuffer() : nullptr};
    for (size_t l = 0; l < (independent ? 2u : 1u); ++l)
    {
      StateSnapshot::Audio layer;
      // Audio waiting for the session's rate is saved whole, also beyond what the buffer holds of it.
      std::shared_ptr<const Tessaloom::WholeAudio> whole =
        buffers[l] != nullptr ? mSamples.WholeAudioOf(int(l)) : nullptr;
      if (whole != nullptr)
        layer = {whole->rate, whole->Frames(), whole->left.data(), whole->right.data(), nullptr, std::move(whole)};
      else if (pending[l] != nullptr)
      {
        const Tessaloom::PendingAudioLoad& record = *pending[l];
        layer = {record.sampleRate, StoredFrames(record), record.left.data(), record.right.data(), pending[l], nullptr};
      }
      else if (buffers[l] != nullptr)
      {
        layer.frames = ReadSavedExtent(*buffers[l]).frames;
        layer.source = buffers[l];
      }
      snapshot->audio.push_back(std::move(layer));
    }
    std::array<std::unique_ptr<SpectralProcessor::StoredState>, 2> spectra;
    for (auto& stored : spectra)
      stored = std::make_unique<SpectralProcessor::StoredState>();
    CopySpectralStates({spectra[0].get(), spectra[1].get()});
    iplug::IByteChunk& tail = snapshot->tail;
    for (const auto& stored : spectra)
    {
      uint32_t mask = 0;
      for (int r = 0; r < SpectralProcessor::kCaptureSlots; ++r)
        if (stored->captures[size_t(r)].filled)
          mask |= 1u << r;
      if (!PutValue(tail, mask))
        return nullptr;
      for (int r = 0; r < SpectralProcessor::kCaptureSlots; ++r)
      {
        const SpectralProcessor::CaptureSlot& slot = stored->captures[size_t(r)];
        if ((mask & (1u << r)) != 0 && !(PutRow(tail, slot.magnitudes) && PutRow(tail, slot.phases) &&
                                         PutRow(tail, slot.phaseAdvances) && PutValue(tail, slot.fundamentalHz)))
          return nullptr;
      }
    }
    for (const auto& stored : spectra)
    {
      const SpectralProcessor::FreezeSnapshot& frame = stored->snapshot;
      if (!PutValue(tail, int32_t(stored->hasSnapshot ? 1 : 0)))
        return nullptr;
      if (stored->hasSnapshot &&
          !(PutRow(tail, frame.magnitudes) && PutRow(tail, frame.phases) && PutRow(tail, frame.phaseAdvance) &&
            PutValue(tail, frame.dc) && PutValue(tail, frame.nyquist)))
        return nullptr;
    }
    const bool modified = mPresetFiles.Modified();
    if (tail.PutStr(mPresetFiles.Library().CurrentPresetName()) < 0 || !PutValue(tail, int32_t(modified ? 1 : 0)))
      return nullptr;
    return snapshot;
  }
  catch (const std::bad_alloc&)
  {
    return nullptr;
  }
}

void TessaloomV2::CopySpectralStates(const std::array<SpectralProcessor::StoredState*, 2>& out)
{
  std::lock_guard<std::mutex> lock(mSpectralSaveMutex);
  std::array<bool, 2> waiting{};
  for (int l = 0; l < 2; ++l)
  {
    SpectralProcessor& spectral = mEngine.GetLayer(l).Spectral();
    SpectralProcessor::StoredState& stored = *out[size_t(l)];
    if (spectral.PendingRestore(stored))
      stored.hasSnapshot = stored.hasSnapshot && stored.freeze;
    else
    {
      spectral.RequestCopy();
      waiting[size_t(l)] = true;
    }
  }
  for (;;)
  {
    for (int l = 0; l < 2; ++l)
      if (waiting[size_t(l)] && mEngine.GetLayer(l).Spectral().TakeCopy(*out[size_t(l)]))
        waiting[size_t(l)] = false;
    if (!waiting[0] && !waiting[1])
      return;
    if (const AudioSide::Hold standIn(mAudioSide, AudioSide::Hold::Kind::StandIn); standIn.Held())
    {
      // No block runs until the hold ends: a request still standing is copied here, and one the last block took is
      // served already.
      for (int l = 0; l < 2; ++l)
      {
        SpectralProcessor& spectral = mEngine.GetLayer(l).Spectral();
        if (waiting[size_t(l)] && spectral.CancelCopy())
          spectral.CopyStored(*out[size_t(l)]);
        else if (waiting[size_t(l)])
          spectral.TakeCopy(*out[size_t(l)]);
      }
      return;
    }
    // The next block serves the requests; a host that has stopped processing lets this thread stand in soon.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int TessaloomV2::UnserializeState(const iplug::IByteChunk& chunk, int startPos)
{
  return RestoreStaged([&](StagedState& s) { return StageStateChunk(chunk, startPos, LoadTarget(), s); });
}

int TessaloomV2::UnserializeStateFrom(iplug::IByteSource& source)
{
  return RestoreStaged([&](StagedState& s) { return StageStateFrom(source, LoadTarget(), s); });
}

int TessaloomV2::RestoreStaged(const std::function<bool(StagedState&)>& stage)
{
  // Everything is read and checked before anything is applied: a refused chunk leaves the instrument as it was.
  StagedState s;
  try
  {
    if (!stage(s))
      return -1;
  }
  catch (const std::exception&)
  {
    return -1;
  }
  // A state is taken only where its save restores too.
  if (!SavesAfterRestore(s, NameSavedAfterRestore(s), "the host's state is not restored"))
    return -1;
  // A preset load in flight never lands over the state the host restores: it is cancelled under the lock under
  // which a finished load is applied.
  const std::unique_lock<std::mutex> replacing = mPresetFiles.ReplacingState();
  mPresetFiles.CancelLoad();
  const AudioSide::Hold standIn(mAudioSide, AudioSide::Hold::Kind::StandInToWriteSamples);
  return RestoreState(s, standIn.Held(), standIn.Held());
}

uint64_t TessaloomV2::SavedBytesAfterRestore(const StagedState& s, const std::string& savedName) const
{
  constexpr uint64_t kWord = 4;
  constexpr uint64_t kRowBytes = uint64_t(SpectralProcessor::kBins) * 4u;
  const std::vector<double> values = RestoredParamValues(s);
  // The version, the parameters, the paths, the destination flags, the selections and the own-buffer word.
  uint64_t total = kWord + uint64_t(kNumParams) * 8u + 2 * kWord + 2 * 3 * kWord + kWord;
  for (const std::string& path : s.paths)
    total += kWord + path.size();
  for (size_t l = 0; l < (s.layer2OwnBuffer ? 2u : 1u); ++l)
  {
    total += AudioBytes(s.audio[l].savedFrames);
  }
  for (size_t l = 0; l < 2; ++l)
  {
    const auto filled = std::count_if(s.captures[l].begin(), s.captures[l].end(),
                                      [](const SpectralProcessor::CaptureSlot& slot) { return slot.filled; });
    total += kWord + uint64_t(filled) * (3 * kRowBytes + 4);
    // A held frame is kept where its layer's freeze is on.
    const bool held = s.held[l].has_value() && values[size_t(kV1SpecFreeze + int(l) * kLayer2ParamOffset)] > 0.5;
    total += kWord + (held ? 3 * kRowBytes + 8 : 0);
  }
  return total + kWord + savedName.size() + kWord;
}

std::string TessaloomV2::NameSavedAfterRestore(const StagedState& s) const
{
  return s.hasName && !mPresetFiles.Restoring() ? mPresetFiles.RestoredPresetName(s.presetName)
                                                : mPresetFiles.Library().CurrentPresetName();
}

bool TessaloomV2::SavesAfterRestore(const StagedState& s, const std::string& savedName,
                                    const std::string& refused) const
{
  if (SavedBytesAfterRestore(s, savedName) <= iplug::kMaxStateChunkBytes)
    return true;
  std::fprintf(stderr, "[Tessaloom] %s: it would save larger than a state may be (512 MiB)\n", refused.c_str());
  return false;
}

int TessaloomV2::ApplyStagedState(StagedState& state, bool samplesInPlace)
{
  using Kind = AudioSide::Hold::Kind;
  const AudioSide::Hold standIn(mAudioSide, samplesInPlace ? Kind::StandInToWriteSamples : Kind::StandIn);
  return RestoreState(state, samplesInPlace && standIn.Held(), standIn.Held());
}

int TessaloomV2::RestoreState(StagedState& s, bool samplesInPlace, bool spectraInPlace)
{
  SampleSwapLock::SharedHold hold(mSamples.Lock());
  mPresetFiles.StartNewPreset();
  ApplyRestoredParams(s.version, RestoredParamValues(s));
  // The silence of a layer whose audio the state holds is replaced below, before any block takes it.
  const uint32_t restored = (s.audio[0].present ? 1u : 0u) | (s.audio[1].present ? 2u : 0u);
  mSamples.ClearSamples(3u, samplesInPlace, restored);
  const auto value = [this](int index) { return GetParam(index)->Value(); };
  // Input is on File: nothing a live value in the chunk asked for may start a take.
  mLive.CancelStart();
  mRouter.CancelInputRule();
  ReapplyAllParams(true);

  for (size_t l = 0; l < 2; ++l)
  {
    mSamples.Names().SetPath(int(l), std::move(s.paths[l]));
    for (int i = 0; i < kMacroDestinationCount; ++i)
      mMacros[l].SetTarget(i, (s.destinationFlags[l] >> i) & 1u);
    const int offset = int(l) * kLayer2ParamOffset;
    const bool loopOn = value(kV1Loop + offset) > 0.5 && value(kV1LoopOut + offset) - value(kV1LoopIn + offset) > 0.001;
    mSamples.Selections().Set(int(l), s.hasSelections
                                        ? NormalisedSelection(s.selections[l], s.selectionActiveWord[l], loopOn)
                                        : SampleSelection{0.f, 1.f, loopOn});
  }

  if (s.layer2OwnBuffer)
    mEngine.EnsureLayer2Buffer();
  mEngine.SetLayer2OwnBuffer(s.layer2OwnBuffer);
  // The swap lock and the restore's own are held here, so the host hears of it from the idle tick.
  GetParam(kV2Buffer)->SetNormalized(s.layer2OwnBuffer ? 1. : 0.);
  OnParamChange(kV2Buffer, iplug::kUI, -1);
  mAudioSide.DeferHostNotice(kV2Buffer);

  for (int l = 0; l < 2; ++l)
  {
    StagedAudio& audio = s.audio[size_t(l)];
    if (audio.present)
      mSamples.InstallRestoredAudio(l, audio, samplesInPlace);
  }
  RestoreSpectralStates(s.captures, s.held, spectraInPlace);
  if (s.hasName && !mPresetFiles.Restoring())
    mPresetFiles.SelectRestoredPreset(s.presetName, s.modified);
  return s.end;
}

std::vector<double> TessaloomV2::RestoredParamValues(const StagedState& s) const
{
  std::vector<double> values(static_cast<size_t>(kNumParams));
  for (int i = 0; i < kNumParams; ++i)
    values[size_t(i)] = size_t(i) < s.params.size() ? s.params[size_t(i)] : GetParam(i)->GetDefault();
  const auto set = [&](int index, double value) { values[size_t(index)] = GetParam(index)->Constrain(value); };
  for (int i = 0; i < kNumParams; ++i)
    set(i, values[size_t(i)]);
  for (int l = 0; l < 2; ++l)
  {
    if (s.version != kStateVersion)
    {
      const int offset = l * (kV2HeadCount - kV1HeadCount);
      set(kV1HeadStagger + l, values[size_t(kV1HeadCount + offset)] > 1. ? 1. : 0.);
    }
    const int offset = l * kLayer2ParamOffset;
    if (values[size_t(kV1Loop + offset)] < 0.5)
    {
      set(kV1LoopIn + offset, 0.);
      set(kV1LoopOut + offset, 1.);
    }
  }
  // A restore leaves Input on File.
  set(kInputMode, 0.);
  set(kV2Buffer, s.layer2OwnBuffer ? 1. : 0.);
  return values;
}

bool TessaloomV2::ReadStateParamValues(iplug::IByteSource& source, std::vector<double>& values)
{
  StagedState s;
  // Refused where a restore of the same state is refused.
  if (!StageStateWithoutAudio(source, LoadTarget(), s) ||
      !SavesAfterRestore(s, NameSavedAfterRestore(s), "the host's state is not read for its values"))
    return false;
  values = RestoredParamValues(s);
  return true;
}

void TessaloomV2::ApplyRestoredParams(int32_t version, const std::vector<double>& values)
{
  for (int i = 0; i < kNumParams; ++i)
    GetParam(i)->Set(values[size_t(i)]);
  // An older chunk is routed later as a whole, so each is marked set here: a controller change queued before the
  // restore stays older than it.
  for (int i = 0; i < kNumParams; ++i)
  {
    if (version == kStateVersion)
      OnParamChange(i, iplug::kPresetRecall, -1);
    else
      mHost.NoteParamSet(i);
  }
}

void TessaloomV2::RestoreSpectralStates(const std::array<SpectralCaptures, 2>& captures,
                                        const std::array<std::optional<SpectralProcessor::FreezeSnapshot>, 2>& held,
                                        bool inPlace)
{
  // The spectral stages start over from the stored captures and held frames, while blocks run at the next block.
  try
  {
    auto stored = std::make_unique<SpectralProcessor::StoredState>();
    for (int l = 0; l < 2; ++l)
    {
      const int offset = l * kLayer2ParamOffset;
      stored->captures = captures[size_t(l)];
      stored->hasSnapshot = held[size_t(l)].has_value();
      if (stored->hasSnapshot)
        stored->snapshot = *held[size_t(l)];
      stored->on = GetParam(kV1SpecOn + offset)->Value() > 0.5;
      stored->freeze = GetParam(kV1SpecFreeze + offset)->Value() > 0.5;
      stored->sao = GetParam(kV1SAO + offset)->Value() > 0.5;
      SpectralProcessor& spectral = mEngine.GetLayer(l).Spectral();
      if (inPlace)
        spectral.Restore(*stored);
      else
        spectral.RequestRestore(*stored);
    }
  }
  catch (const std::bad_alloc&)
  {
    std::fprintf(stderr, "[State] No memory for the spectral captures: they keep what they held\n");
  }
}
