// The state chunk: the byte image of the whole instrument that hosts store in projects and presets carry.
#include "core/TessaloomV2.h"

#include "storage/load/AudioLoadJob.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kOldestStateVersion = 24;
constexpr int kCaptureMaskBits = SpectralProcessor::kCaptureSlots;
constexpr float kMinStoredRate = 1.f;
constexpr float kMaxStoredRate = 1.0e6f;
// Floats converted per pass when audio is written: bounded scratch instead of one call per sample.
constexpr size_t kWriteBlockFloats = 16384;

// Parameters stored by each version 24..38; later parameters were added at the end of the table.
int StoredParamCount(int32_t version)
{
  constexpr int kCounts[] = {389, 389, 418, 422, 422, 424, 432, 433, 435, 459, 461, 463, 465, 467, 469};
  static_assert(std::size(kCounts) == TessaloomV2::kStateVersion - kOldestStateVersion + 1);
  static_assert(kCounts[std::size(kCounts) - 1] == kNumParams);
  return kCounts[version - kOldestStateVersion];
}

struct StagedAudio
{
  bool present = false;
  float rate = 0.f;
  std::vector<float> left;
  std::vector<float> right;
};

struct StagedState
{
  int32_t version = 0;
  std::vector<double> params;
  std::array<std::string, 2> paths;
  std::array<uint32_t, 2> destinationFlags{};
  std::array<SampleSelection, 2> selections{};
  std::array<bool, 2> selectionActiveWord{};
  bool hasSelections = false;
  bool layer2OwnBuffer = false;
  std::array<StagedAudio, 2> audio;
  std::array<std::array<SpectralProcessor::CaptureSlot, SpectralProcessor::kCaptureSlots>, 2> captures;
  std::array<std::optional<SpectralProcessor::FreezeSnapshot>, 2> held;
  bool hasName = false;
  std::string presetName;
  bool modified = false;
  int end = -1;
};

// Sequential checked reads; the first failure sticks and every later read fails too.
class ChunkReader
{
public:
  ChunkReader(const iplug::IByteChunk& chunk, int pos) : mChunk(chunk), mPos(pos) {}

  template <iplug::ChunkScalar T> bool Get(T& value)
  {
    if (mPos >= 0)
      mPos = mChunk.Get(&value, mPos);
    return mPos >= 0;
  }
  bool GetStr(std::string& str)
  {
    if (mPos >= 0)
      mPos = mChunk.GetStr(str, mPos);
    return mPos >= 0;
  }
  bool GetFloats(float* out, size_t count)
  {
    if (mPos < 0 || uint64_t(count) * 4u > Remaining())
      return Fail();
    const uint8_t* src = mChunk.GetData() + mPos;
    for (size_t i = 0; i < count; ++i, src += 4)
    {
      const uint32_t bits =
        uint32_t(src[0]) | (uint32_t(src[1]) << 8) | (uint32_t(src[2]) << 16) | (uint32_t(src[3]) << 24);
      std::memcpy(out + i, &bits, 4);
    }
    mPos += int(count * 4);
    return true;
  }
  bool Skip(uint64_t bytes)
  {
    if (mPos < 0 || bytes > Remaining())
      return Fail();
    mPos += int(bytes);
    return true;
  }
  uint64_t Remaining() const { return mPos < 0 ? 0 : uint64_t(int64_t(mChunk.Size()) - mPos); }
  int Pos() const { return mPos; }
  bool Fail()
  {
    mPos = -1;
    return false;
  }

private:
  const iplug::IByteChunk& mChunk;
  int mPos;
};

bool ReadRow(ChunkReader& reader, SpectralProcessor::Row& row) { return reader.GetFloats(row.data(), row.size()); }

// Audio of one layer. Only the frames that can survive the rate conversion and the buffer capacity are kept, so a
// hostile count never makes the reader allocate more than about one buffer per channel.
bool ReadAudio(ChunkReader& reader, StagedAudio& audio, uint64_t capacity, double sessionRate)
{
  int32_t has = 0;
  if (!reader.Get(has))
    return false;
  if (has != 1)
    return has == 0 || reader.Fail();
  int32_t frames = 0;
  if (!reader.Get(audio.rate) || !reader.Get(frames))
    return false;
  if (!std::isfinite(audio.rate) || audio.rate < kMinStoredRate || audio.rate > kMaxStoredRate || frames <= 0)
    return reader.Fail();
  const uint64_t n = uint64_t(frames);
  if (n * 8u > reader.Remaining())
    return reader.Fail();
  const bool convert = sessionRate > 0. && std::fabs(double(audio.rate) - sessionRate) > 0.5;
  const double ratio = convert ? std::max(1.0, double(audio.rate) / sessionRate) : 1.0;
  if (double(n) > double(capacity) * ratio + 1.0)
    return reader.Fail();
  const uint64_t keep = std::min<uint64_t>(n, uint64_t(std::ceil(double(capacity) * ratio)) + 2u);
  audio.left.resize(size_t(keep));
  audio.right.resize(size_t(keep));
  if (!reader.GetFloats(audio.left.data(), size_t(keep)) || !reader.Skip((n - keep) * 4u) ||
      !reader.GetFloats(audio.right.data(), size_t(keep)) || !reader.Skip((n - keep) * 4u))
    return false;
  if (convert)
  {
    const float target = float(sessionRate);
    Tessaloom::ResampleBandLimited(audio.left, audio.rate, target);
    Tessaloom::ResampleBandLimited(audio.right, audio.rate, target);
    audio.rate = target;
  }
  const size_t length = size_t(std::min<uint64_t>({capacity, audio.left.size(), audio.right.size()}));
  audio.left.resize(length);
  audio.right.resize(length);
  audio.present = length > 0;
  return true;
}

bool ReadCaptureRows(ChunkReader& reader,
                     std::array<SpectralProcessor::CaptureSlot, SpectralProcessor::kCaptureSlots>& slots)
{
  uint32_t mask = 0;
  if (!reader.Get(mask))
    return false;
  if ((mask >> kCaptureMaskBits) != 0)
    return reader.Fail();
  for (int r = 0; r < kCaptureMaskBits; ++r)
  {
    if ((mask & (1u << r)) == 0)
      continue;
    SpectralProcessor::CaptureSlot& slot = slots[size_t(r)];
    if (!ReadRow(reader, slot.magnitudes) || !ReadRow(reader, slot.phases) || !ReadRow(reader, slot.phaseAdvances) ||
        !reader.Get(slot.fundamentalHz))
      return false;
    slot.filled = true;
  }
  return true;
}

bool ReadHeldFrame(ChunkReader& reader, std::optional<SpectralProcessor::FreezeSnapshot>& held)
{
  int32_t present = 0;
  if (!reader.Get(present))
    return false;
  if (present != 1)
    return present == 0 || reader.Fail();
  SpectralProcessor::FreezeSnapshot& frame = held.emplace();
  return ReadRow(reader, frame.magnitudes) && ReadRow(reader, frame.phases) && ReadRow(reader, frame.phaseAdvance) &&
         reader.Get(frame.dc) && reader.Get(frame.nyquist);
}

bool ParseState(const iplug::IByteChunk& chunk, int startPos, uint64_t capacity, double sessionRate, StagedState& s)
{
  if (startPos < 0 || startPos >= chunk.Size())
    return false;
  ChunkReader reader(chunk, startPos);
  if (!reader.Get(s.version) || s.version < kOldestStateVersion || s.version > TessaloomV2::kStateVersion)
    return false;
  s.params.resize(size_t(StoredParamCount(s.version)));
  for (double& v : s.params)
    if (!reader.Get(v))
      return false;
  for (std::string& path : s.paths)
    if (!reader.GetStr(path))
      return false;
  for (uint32_t& flags : s.destinationFlags)
    if (!reader.Get(flags))
      return false;
  s.hasSelections = s.version >= 25;
  if (s.hasSelections)
    for (size_t l = 0; l < 2; ++l)
    {
      int32_t active = 0;
      if (!reader.Get(s.selections[l].start) || !reader.Get(s.selections[l].end) || !reader.Get(active))
        return false;
      s.selectionActiveWord[l] = active != 0;
    }
  int32_t ownBuffer = 0;
  if (!reader.Get(ownBuffer) || (ownBuffer != 0 && ownBuffer != 1))
    return false;
  s.layer2OwnBuffer = ownBuffer == 1;
  if (!ReadAudio(reader, s.audio[0], capacity, sessionRate))
    return false;
  if (s.layer2OwnBuffer && !ReadAudio(reader, s.audio[1], capacity, sessionRate))
    return false;
  for (auto& slots : s.captures)
    if (!ReadCaptureRows(reader, slots))
      return false;
  for (auto& held : s.held)
    if (!ReadHeldFrame(reader, held))
      return false;
  s.hasName = s.version >= 28;
  if (s.hasName)
  {
    int32_t modified = 0;
    if (!reader.GetStr(s.presetName) || !reader.Get(modified))
      return false;
    s.modified = modified != 0;
  }
  s.end = reader.Pos();
  return s.end >= 0;
}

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

// Appends little-endian floats: straight from memory on a little-endian host, so each buffer is written once;
// elsewhere in bounded converted passes.
bool PutFloats(iplug::IByteChunk& chunk, const float* values, size_t count)
{
  if constexpr (std::endian::native == std::endian::little)
    return count <= size_t(INT32_MAX / 4) && chunk.PutBytes(values, int(count * 4)) >= 0;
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
    if (chunk.PutBytes(bytes, int(pass * 4)) < 0)
      return false;
    values += pass;
    count -= pass;
  }
  return true;
}

bool PutRow(iplug::IByteChunk& chunk, const SpectralProcessor::Row& row)
{
  return PutFloats(chunk, row.data(), row.size());
}

template <iplug::ChunkScalar T> bool PutValue(iplug::IByteChunk& chunk, T value) { return chunk.Put(&value) >= 0; }

// The bytes PutAudio appends for frames.
uint64_t AudioBytes(uint64_t frames) { return frames == 0 || frames > uint64_t(INT32_MAX) ? 4u : 12u + frames * 8u; }

bool PutAudio(iplug::IByteChunk& chunk, float rate, uint64_t frames, const float* left, const float* right)
{
  if (frames == 0 || frames > uint64_t(INT32_MAX))
    return PutValue(chunk, int32_t{0});
  return PutValue(chunk, int32_t{1}) && PutValue(chunk, rate) && PutValue(chunk, int32_t(frames)) &&
         PutFloats(chunk, left, size_t(frames)) && PutFloats(chunk, right, size_t(frames));
}

uint64_t StoredFrames(const SampleBuffer* buffer) { return buffer == nullptr ? 0 : buffer->ReadableFrames(); }

bool PutAudio(iplug::IByteChunk& chunk, const SampleBuffer* buffer)
{
  if (buffer == nullptr)
    return PutValue(chunk, int32_t{0});
  return PutAudio(chunk, buffer->sampleRate, buffer->ReadableFrames(), buffer->left.data(), buffer->right.data());
}

// The audio a clear or restore still on its way to the audio block puts into the buffer.
uint64_t StoredFrames(const Tessaloom::PendingAudioLoad& record)
{
  return std::min<uint64_t>({record.frames, record.left.size(), record.right.size()});
}

bool PutAudio(iplug::IByteChunk& chunk, const Tessaloom::PendingAudioLoad& record)
{
  return PutAudio(chunk, record.sampleRate, StoredFrames(record), record.left.data(), record.right.data());
}

// The most the spectral part of the chunk can take: every capture slot filled and a held frame, for both layers.
constexpr uint64_t kSpectralBytesBound =
  2u * (4u + uint64_t(SpectralProcessor::kCaptureSlots) * (3u * sizeof(SpectralProcessor::Row) + 4u) + 4u +
        3u * sizeof(SpectralProcessor::Row) + 8u);
}  // namespace

bool TessaloomV2::SerializeState(iplug::IByteChunk& chunk) const
{
  // The layers' accessors are non-const; nothing here changes them.
  auto& self = const_cast<TessaloomV2&>(*this);
  SampleSwapLock::SharedHold hold(self.mSamples.Lock());
  const int before = chunk.Size();
  const auto fail = [&]
  {
    chunk.Resize(before);
    return false;
  };
  if (!PutValue(chunk, kStateVersion))
    return fail();
  for (int i = 0; i < kNumParams; ++i)
    if (!PutValue(chunk, i == kInputMode ? 0. : GetParam(i)->Value()))
      return fail();
  for (const std::string& path : mSamples.Names().Paths())
    if (chunk.PutStr(path) < 0)
      return fail();
  for (const LayerMacro& macro : mMacros)
  {
    uint32_t flags = 0;
    for (int i = 0; i < kMacroDestinationCount; ++i)
      flags |= macro.Target(i) ? 1u << i : 0u;
    if (!PutValue(chunk, flags))
      return fail();
  }
  for (const SampleSelection& selection : self.mSamples.Selections().Both())
    if (!PutValue(chunk, selection.start) || !PutValue(chunk, selection.end) ||
        !PutValue(chunk, int32_t(selection.active ? 1 : 0)))
      return fail();
  const bool independent = self.mEngine.Layer2Independent();
  bool written = true;
  self.mSamples.Replacements().WithPending(
    [&](const std::array<const Tessaloom::PendingAudioLoad*, 2>& pending)
    {
      const std::array<const SampleBuffer*, 2> buffers = {&self.mEngine.Layer1Buffer(),
                                                          independent ? self.mEngine.Layer2OwnBuffer() : nullptr};
      // The whole chunk is reserved once the audio's size is known, so its tens of megabytes are written once,
      // never moved by growth.
      uint64_t total =
        uint64_t(chunk.Size()) + 4u + kSpectralBytesBound + 8u + self.mPresetFiles.Library().CurrentPresetName().size();
      for (size_t l = 0; l < (independent ? 2u : 1u); ++l)
        total += AudioBytes(pending[l] != nullptr ? StoredFrames(*pending[l]) : StoredFrames(buffers[l]));
      if (total <= uint64_t(INT_MAX))
        chunk.Reserve(int(total));
      const auto putLayer = [&](int layer)
      {
        const Tessaloom::PendingAudioLoad* record = pending[size_t(layer)];
        return record != nullptr ? PutAudio(chunk, *record) : PutAudio(chunk, buffers[size_t(layer)]);
      };
      written = PutValue(chunk, int32_t(independent ? 1 : 0)) && putLayer(0) && (!independent || putLayer(1));
    });
  if (!written)
    return fail();
  std::array<std::unique_ptr<SpectralProcessor::StoredState>, 2> spectra;
  try
  {
    for (auto& stored : spectra)
      stored = std::make_unique<SpectralProcessor::StoredState>();
  }
  catch (const std::bad_alloc&)
  {
    return fail();
  }
  self.CopySpectralStates({spectra[0].get(), spectra[1].get()});
  for (const auto& stored : spectra)
  {
    uint32_t mask = 0;
    for (int r = 0; r < SpectralProcessor::kCaptureSlots; ++r)
      if (stored->captures[size_t(r)].filled)
        mask |= 1u << r;
    if (!PutValue(chunk, mask))
      return fail();
    for (int r = 0; r < SpectralProcessor::kCaptureSlots; ++r)
    {
      const SpectralProcessor::CaptureSlot& slot = stored->captures[size_t(r)];
      if ((mask & (1u << r)) != 0 && !(PutRow(chunk, slot.magnitudes) && PutRow(chunk, slot.phases) &&
                                       PutRow(chunk, slot.phaseAdvances) && PutValue(chunk, slot.fundamentalHz)))
        return fail();
    }
  }
  for (const auto& stored : spectra)
  {
    const SpectralProcessor::FreezeSnapshot& frame = stored->snapshot;
    if (!PutValue(chunk, int32_t(stored->hasSnapshot ? 1 : 0)))
      return fail();
    if (stored->hasSnapshot &&
        !(PutRow(chunk, frame.magnitudes) && PutRow(chunk, frame.phases) && PutRow(chunk, frame.phaseAdvance) &&
          PutValue(chunk, frame.dc) && PutValue(chunk, frame.nyquist)))
      return fail();
  }
  const bool modified = self.mPresetFiles.Modified();
  if (chunk.PutStr(self.mPresetFiles.Library().CurrentPresetName()) < 0 || !PutValue(chunk, int32_t(modified ? 1 : 0)))
    return fail();
  return true;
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
    if (mSamples.TryStandInForBlocks())
    {
      // No block runs until the gate is left: a request still standing is copied here, and one the last block
      // took is served already.
      for (int l = 0; l < 2; ++l)
      {
        SpectralProcessor& spectral = mEngine.GetLayer(l).Spectral();
        if (waiting[size_t(l)] && spectral.CancelCopy())
          spectral.CopyStored(*out[size_t(l)]);
        else if (waiting[size_t(l)])
          spectral.TakeCopy(*out[size_t(l)]);
      }
      mSamples.Gate().LeaveOffBlock();
      return;
    }
    // The next block serves the requests; a host that has stopped processing lets this thread stand in soon.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int TessaloomV2::UnserializeState(const iplug::IByteChunk& chunk, int startPos)
{
  const bool standIn = mSamples.TryStandInForBlocks();
  const int end = RestoreState(chunk, startPos, standIn);
  if (standIn)
    mSamples.Gate().LeaveOffBlock();
  return end;
}

int TessaloomV2::RestoreState(const iplug::IByteChunk& chunk, int startPos, bool inPlace)
{
  SampleSwapLock::SharedHold hold(mSamples.Lock());
  // Everything is read and checked before anything is applied: a refused chunk leaves the instrument as it was.
  StagedState s;
  try
  {
    if (!ParseState(chunk, startPos, mEngine.Layer1Buffer().capacity, mSamples.SessionRate(), s))
      return -1;
  }
  catch (const std::exception&)
  {
    return -1;
  }

  mPresetFiles.StartNewPreset();
  ApplyRestoredParams(s.version, s.params);
  mSamples.ClearSamples(3u, inPlace);
  const auto value = [this](int index) { return GetParam(index)->Value(); };
  for (int l = 0; l < 2; ++l)
  {
    const int offset = l * kLayer2ParamOffset;
    if (value(kV1Loop + offset) < 0.5)
    {
      GetParam(kV1LoopIn + offset)->Set(0.);
      GetParam(kV1LoopOut + offset)->Set(1.);
    }
  }
  // A restore leaves Input on File: nothing a live value in the chunk asked for may start a take.
  GetParam(kInputMode)->Set(0.);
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
  SetParameterValue(kV2Buffer, s.layer2OwnBuffer ? 1. : 0.);

  for (int l = 0; l < 2; ++l)
  {
    StagedAudio& audio = s.audio[size_t(l)];
    if (audio.present)
      mSamples.InstallRestoredAudio(l, audio.rate, audio.left, audio.right, inPlace);
  }
  RestoreSpectralStates(s.captures, s.held, inPlace);
  if (s.hasName && !mPresetFiles.Restoring())
    mPresetFiles.SelectRestoredPreset(s.presetName, s.modified);
  return s.end;
}

void TessaloomV2::ApplyRestoredParams(int32_t version, const std::vector<double>& params)
{
  if (version == kStateVersion)
  {
    for (int i = 0; i < kNumParams; ++i)
      GetParam(i)->Set(params[size_t(i)]);
    for (int i = 0; i < kNumParams; ++i)
      OnParamChange(i, iplug::kPresetRecall, -1);
    return;
  }
  for (int i = 0; i < kNumParams; ++i)
    if (size_t(i) < params.size())
      GetParam(i)->Set(params[size_t(i)]);
    else
      GetParam(i)->SetToDefault();
  for (int l = 0; l < 2; ++l)
  {
    const int offset = l * (kV2HeadCount - kV1HeadCount);
    GetParam(kV1HeadStagger + l)->Set(GetParam(kV1HeadCount + offset)->Value() > 1. ? 1. : 0.);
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
