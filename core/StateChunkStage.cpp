// Reading a state chunk into a staged state: every field checked, the audio brought to the session's rate.
#include "core/StagedState.h"

#include "core/TessaloomV2.h"
#include "storage/load/AudioLoadJob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kOldestStateVersion = 24;
constexpr int kCaptureMaskBits = SpectralProcessor::kCaptureSlots;
constexpr float kMinStoredRate = 1.f;
constexpr float kMaxStoredRate = 1.0e6f;

// Parameters stored by each version 24..38; later parameters were added at the end of the table.
int StoredParamCount(int32_t version)
{
  constexpr int kCounts[] = {389, 389, 418, 422, 422, 424, 432, 433, 435, 459, 461, 463, 465, 467, 469};
  static_assert(std::size(kCounts) == TessaloomV2::kStateVersion - kOldestStateVersion + 1);
  static_assert(kCounts[std::size(kCounts) - 1] == kNumParams);
  return kCounts[version - kOldestStateVersion];
}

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

bool Stopped(const std::function<bool()>& stop) { return stop && stop(); }

bool ReadRow(ChunkReader& reader, SpectralProcessor::Row& row) { return reader.GetFloats(row.data(), row.size()); }

// One channel of `frames` stored floats into a channel reserved at the capacity and sized to what it holds,
// converted from the stored rate to the session's when convert is set. Only the stored frames that can survive the
// conversion and the capacity are read.
bool ReadChannel(ChunkReader& reader, uint64_t frames, uint64_t keep, const StagedAudio& audio, bool convert,
                 const StageTarget& target, SampleChannel& out, uint64_t& length, const std::function<bool()>& stop)
{
  if (!convert)
  {
    length = std::min(keep, target.capacity);
    out.reserve(size_t(target.capacity));
    out.resize(size_t(length));
    return reader.GetFloats(out.data(), size_t(length)) && reader.Skip((frames - length) * 4u);
  }
  std::vector<float> stored(static_cast<size_t>(keep));
  if (!reader.GetFloats(stored.data(), stored.size()) || !reader.Skip((frames - keep) * 4u) || Stopped(stop))
    return false;
  Tessaloom::ResampleBandLimited(stored, audio.rate, float(target.sessionRate));
  length = std::min<uint64_t>(stored.size(), target.capacity);
  out.reserve(size_t(target.capacity));
  out.assign(stored.begin(), stored.begin() + std::ptrdiff_t(length));
  return true;
}

// Audio of one layer. Only the frames that can survive the rate conversion and the buffer capacity are kept, so a
// hostile count never makes the reader allocate more than about one buffer per channel.
bool ReadAudio(ChunkReader& reader, StagedAudio& audio, const StageTarget& target, const std::function<bool()>& stop)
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
  const double sessionRate = target.sessionRate;
  const bool convert = sessionRate > 0. && std::fabs(double(audio.rate) - sessionRate) > 0.5;
  const double ratio = convert ? std::max(1.0, double(audio.rate) / sessionRate) : 1.0;
  if (double(n) > double(target.capacity) * ratio + 1.0)
    return reader.Fail();
  const uint64_t keep = std::min<uint64_t>(n, uint64_t(std::ceil(double(target.capacity) * ratio)) + 2u);
  uint64_t leftLength = 0;
  uint64_t rightLength = 0;
  if (!ReadChannel(reader, n, keep, audio, convert, target, audio.left, leftLength, stop) || Stopped(stop) ||
      !ReadChannel(reader, n, keep, audio, convert, target, audio.right, rightLength, stop) || Stopped(stop))
    return false;
  if (convert)
    audio.rate = float(sessionRate);
  audio.frames = std::min(leftLength, rightLength);
  audio.present = audio.frames > 0;
  if (!audio.present)
  {
    audio.left = {};
    audio.right = {};
    return true;
  }
  audio.overview = std::make_shared<WaveformOverview>(target.capacity);
  audio.overview->Build(audio.left.data(), audio.frames);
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
}  // namespace

bool StageStateChunk(const iplug::IByteChunk& chunk, int startPos, const StageTarget& target, StagedState& s,
                     const std::function<bool()>& stop)
{
  if (startPos < 0 || startPos >= chunk.Size() || target.capacity == 0)
    return false;
  s.sessionRate = target.sessionRate;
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
  if (!ReadAudio(reader, s.audio[0], target, stop))
    return false;
  if (s.layer2OwnBuffer && !ReadAudio(reader, s.audio[1], target, stop))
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
