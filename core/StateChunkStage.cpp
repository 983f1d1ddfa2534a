// Reading a state chunk into a staged state: every field checked, the audio brought to the session's rate.
#include "core/StagedState.h"

#include "core/TessaloomV2.h"
#include "storage/decode/AudioDecode.h"
#include "storage/load/AudioLoadJob.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
constexpr int kCaptureMaskBits = SpectralProcessor::kCaptureSlots;

// Parameters stored by each version 24..38; later parameters were added at the end of the table.
int StoredParamCount(int32_t version)
{
  constexpr int kCounts[] = {389, 389, 418, 422, 422, 424, 432, 433, 435, 459, 461, 463, 465, 467, 469};
  static_assert(std::size(kCounts) == TessaloomV2::kStateVersion - TessaloomV2::kOldestStateVersion + 1);
  static_assert(kCounts[std::size(kCounts) - 1] == kNumParams);
  return kCounts[version - TessaloomV2::kOldestStateVersion];
}

// Sequential checked reads from a source; the first failure sticks and every later read fails too. Pos() counts
// from the position the source started at.
class ChunkReader
{
public:
  ChunkReader(iplug::IByteSource& source, int startPos) : mSource(source), mPos(startPos) {}

  template <iplug::ChunkScalar T> bool Get(T& value)
  {
    static_assert(!std::is_same_v<T, bool>);
    uint8_t bytes[sizeof(T)];
    if (!Read(bytes, sizeof(T)))
      return false;
    iplug::IByteChunk::LoadLittleEndian(bytes, &value);
    return true;
  }
  // Read in bounded pieces, so that a hostile length costs no more memory than the bytes that are there.
  bool GetStr(std::string& str)
  {
    constexpr int32_t kPiece = 1 << 16;
    int32_t length = 0;
    if (!Get(length))
      return false;
    if (length < 0 || uint64_t(length) > Remaining())
      return Fail();
    str.clear();
    for (int32_t done = 0; done < length;)
    {
      const int32_t piece = std::min(kPiece, length - done);
      str.resize(size_t(done + piece));
      if (!Read(str.data() + done, uint64_t(piece)))
        return false;
      done += piece;
    }
    return true;
  }
  bool GetFloats(float* out, size_t count)
  {
    if (mPos < 0 || uint64_t(count) * 4u > Remaining() || !Read(out, uint64_t(count) * 4u))
      return Fail();
    if constexpr (std::endian::native != std::endian::little)
      for (size_t i = 0; i < count; ++i)
      {
        uint8_t bytes[4];
        std::memcpy(bytes, out + i, 4);
        iplug::IByteChunk::LoadLittleEndian(bytes, out + i);
      }
    return true;
  }
  bool Skip(uint64_t bytes)
  {
    if (mPos < 0 || bytes > Remaining() || bytes > uint64_t(INT_MAX - mPos) || !mSource.Skip(bytes))
      return Fail();
    mPos += int(bytes);
    return true;
  }
  // Unknown for a source that cannot tell: the reads then fail where it ends.
  uint64_t Remaining() const { return mPos < 0 ? 0 : mSource.Remaining(); }
  int Pos() const { return mPos; }
  bool Fail()
  {
    mPos = -1;
    return false;
  }

private:
  bool Read(void* out, uint64_t bytes)
  {
    if (mPos < 0 || bytes > uint64_t(INT_MAX - mPos) || !mSource.Read(out, bytes))
      return Fail();
    mPos += int(bytes);
    return true;
  }

  iplug::IByteSource& mSource;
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
  out = ConvertedChannel(std::move(stored), audio.rate, target.sessionRate, target.capacity);
  length = out.size();
  return true;
}

// Audio of one layer, checked and passed over without keeping it when keep is false. Only the frames that can survive
// the rate conversion and the buffer capacity are kept; audio waiting for the session's rate keeps
// FramesKeptWhileWaiting. A hostile count never makes the reader allocate more than the bytes the chunk holds.
bool ReadAudio(ChunkReader& reader, StagedAudio& audio, const StageTarget& target, bool keepAudio,
               const std::function<bool()>& stop)
{
  int32_t has = 0;
  if (!reader.Get(has))
    return false;
  if (has != 1)
    return has == 0 || reader.Fail();
  int32_t frames = 0;
  if (!reader.Get(audio.rate) || !reader.Get(frames))
    return false;
  // Checked before anything else, so that every reader accepts and refuses the same chunks.
  if (!(audio.rate >= kMinStoredSampleRate && audio.rate <= kMaxStoredSampleRate) || frames <= 0)
    return reader.Fail();
  const uint64_t n = uint64_t(frames);
  if (n * 8u > reader.Remaining())
    return reader.Fail();
  // No more frames than fill the buffer once converted down to the lowest stored rate: saves of audio that waited for
  // the session's rate wrote up to that once, and still open. The bound leaves the session's rate out, so a state is
  // accepted or refused alike before and after processing starts. The frames are in the chunk, so what is kept of
  // them costs no more memory than the chunk's own bytes.
  if (n > FramesKeptForAnyRate(target.capacity, audio.rate, kMinStoredSampleRate))
    return reader.Fail();
  const double sessionRate = target.sessionRate;
  audio.awaitsSessionRate = !(sessionRate > 0.);
  const bool convert = !audio.awaitsSessionRate && std::fabs(double(audio.rate) - sessionRate) > 0.5;
  const uint64_t waiting = FramesKeptWhileWaiting(target.capacity, audio.rate);
  const bool keepWhole = audio.awaitsSessionRate && n > target.capacity && waiting > target.capacity;
  // What each branch below keeps: all of it for audio kept whole, else the buffer's capacity of it, after the
  // conversion for converted audio.
  const uint64_t keep =
    std::min<uint64_t>(n, keepWhole ? waiting
                          : convert ? FramesWorthConverting(target.capacity, audio.rate, sessionRate)
                                    : target.capacity);
  if (!keepAudio)
  {
    audio.savedFrames = keepWhole ? keep
                        : convert ? std::min(ResampledLength(keep, audio.rate, float(sessionRate)), target.capacity)
                                  : keep;
    return reader.Skip(n * 8u);
  }
  if (keepWhole)
  {
    // Kept until the session's rate is known, as far as a conversion to 44.1 kHz reads (FramesKeptWhileWaiting), so
    // that a save writes it back well within what a reader takes; the channels hold the start the buffer plays
    // meanwhile.
    auto whole = std::make_shared<Tessaloom::WholeAudio>();
    whole->rate = audio.rate;
    for (SampleChannel* channel : {&whole->left, &whole->right})
    {
      channel->resize(size_t(keep));
      if (!reader.GetFloats(channel->data(), channel->size()) || !reader.Skip((n - keep) * 4u) || Stopped(stop))
        return false;
    }
    for (SampleChannel* channel : {&audio.left, &audio.right})
    {
      const SampleChannel& from = channel == &audio.left ? whole->left : whole->right;
      channel->reserve(size_t(target.capacity));
      channel->assign(from.begin(), from.begin() + std::ptrdiff_t(target.capacity));
    }
    audio.savedFrames = whole->Frames();
    audio.whole = std::move(whole);
    audio.frames = target.capacity;
    audio.present = true;
    audio.overview = std::make_shared<WaveformOverview>(target.capacity);
    audio.overview->Build(audio.left.data(), audio.frames);
    return true;
  }
  uint64_t leftLength = 0;
  uint64_t rightLength = 0;
  if (!ReadChannel(reader, n, keep, audio, convert, target, audio.left, leftLength, stop) || Stopped(stop) ||
      !ReadChannel(reader, n, keep, audio, convert, target, audio.right, rightLength, stop) || Stopped(stop))
    return false;
  if (convert)
    audio.rate = float(sessionRate);
  audio.frames = std::min(leftLength, rightLength);
  audio.savedFrames = audio.frames;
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

}  // namespace

SampleChannel ConvertedChannel(std::vector<float> stored, float storedRate, double sessionRate, uint64_t capacity)
{
  Tessaloom::ResampleBandLimited(stored, storedRate, float(sessionRate));
  SampleChannel out;
  out.reserve(size_t(capacity));
  out.assign(stored.begin(), stored.begin() + std::ptrdiff_t(std::min<uint64_t>(stored.size(), capacity)));
  return out;
}

namespace
{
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
bool Stage(ChunkReader& reader, const StageTarget& target, bool keepAudio, StagedState& s,
           const std::function<bool()>& stop)
{
  if (target.capacity == 0)
    return false;
  s.sessionRate = target.sessionRate;
  if (!reader.Get(s.version) || s.version < TessaloomV2::kOldestStateVersion || s.version > TessaloomV2::kStateVersion)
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
  if (!ReadAudio(reader, s.audio[0], target, keepAudio, stop))
    return false;
  if (s.layer2OwnBuffer && !ReadAudio(reader, s.audio[1], target, keepAudio, stop))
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
}  // namespace

bool StageStateChunk(const iplug::IByteChunk& chunk, int startPos, const StageTarget& target, StagedState& s,
                     const std::function<bool()>& stop)
{
  if (startPos < 0 || startPos >= chunk.Size())
    return false;
  iplug::IByteChunkSource source(chunk, startPos);
  ChunkReader reader(source, startPos);
  return Stage(reader, target, true, s, stop);
}

bool StageStateFrom(iplug::IByteSource& source, const StageTarget& target, StagedState& s)
{
  if (source.Remaining() == iplug::IByteSource::kUnknownSize)
    return false;
  ChunkReader reader(source, 0);
  return Stage(reader, target, true, s, nullptr);
}

bool StageStateWithoutAudio(iplug::IByteSource& source, const StageTarget& target, StagedState& s)
{
  ChunkReader reader(source, 0);
  return Stage(reader, target, false, s, nullptr);
}
