// The reports a host may echo back, per route and parameter in a small ring of words tagged with their report's
// index.
#include "platform/iplug/vst3/HostEchoes.h"

#include <bit>
#include <cmath>

namespace iplug
{
namespace
{
// Hosts hand values back as floats or doubles; a float's rounding stays well inside this.
constexpr double kSameValue = 1e-6;

uint64_t Tagged(uint32_t payload, uint32_t index) { return uint64_t{payload} << 32 | index; }
uint32_t PayloadOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
uint32_t IndexOf(uint64_t word) { return static_cast<uint32_t>(word); }
}  // namespace

HostEchoes::HostEchoes(int nParams)
  : mNParams(nParams > 0 ? nParams : 0), mRings(std::make_unique<Ring[]>(kRoutes * static_cast<size_t>(mNParams)))
{
  // An empty place names the report kPerParam before its first, which no reader looks for.
  for (size_t r = 0; r < kRoutes * static_cast<size_t>(mNParams); ++r)
    for (uint32_t place = 0; place < kPerParam; ++place)
    {
      mRings[r].reports[place].value.store(Tagged(0, place - kPerParam), std::memory_order_relaxed);
      mRings[r].reports[place].millis.store(Tagged(0, place - kPerParam), std::memory_order_relaxed);
      mRings[r].reports[place].audio.store(Tagged(0, place - kPerParam), std::memory_order_relaxed);
    }
}

HostEchoes::Ring* HostEchoes::RingOf(Route route, int paramIdx) const
{
  if (paramIdx < 0 || paramIdx >= mNParams)
    return nullptr;
  return &mRings[static_cast<size_t>(route) * static_cast<size_t>(mNParams) + static_cast<size_t>(paramIdx)];
}

uint32_t HostEchoes::Millis(Clock::time_point now) const
{
  // Wraps after 49 days; ages are taken as differences, which wrap with it.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - mEpoch).count());
}

void HostEchoes::Played(int nFrames, double sampleRate)
{
  if (nFrames <= 0 || !(sampleRate > 0.))
    return;
  mAudioRemainder += 1000. * nFrames / sampleRate;
  const double whole = std::floor(mAudioRemainder);
  mAudioRemainder -= whole;
  // Only this thread moves the count; wraps after 49 days of audio, which ages taken as differences wrap with.
  mAudioMillis.store(mAudioMillis.load(std::memory_order_relaxed) + static_cast<uint32_t>(whole),
                     std::memory_order_relaxed);
}

void HostEchoes::Relocated()
{
  // Every report made so far is older than the window by the count's measure; those made from now on are not.
  mAudioMillis.store(mAudioMillis.load(std::memory_order_relaxed) + static_cast<uint32_t>(kWindow.count()) + 1,
                     std::memory_order_relaxed);
}

void HostEchoes::Reported(Route route, int paramIdx, double normalizedValue, Clock::time_point now)
{
  Ring* ring = RingOf(route, paramIdx);
  if (ring == nullptr)
    return;
  // Two reporting threads at once (the audio block and the UI thread) each take a place of their own.
  // Until its words are stored, the place still holds the report kPerParam before this one: its words name that
  // report, so a reader meanwhile passes over the place instead of matching the old value.
  const uint32_t index = ring->written.fetch_add(1, std::memory_order_relaxed);
  Report& report = ring->reports[index % kPerParam];
  report.millis.store(Tagged(Millis(now), index), std::memory_order_relaxed);
  report.audio.store(Tagged(mAudioMillis.load(std::memory_order_relaxed), index), std::memory_order_relaxed);
  report.value.store(Tagged(std::bit_cast<uint32_t>(static_cast<float>(normalizedValue)), index),
                     std::memory_order_release);
}

bool HostEchoes::Take(Ring& ring, uint32_t written, double normalizedValue, Clock::time_point now) const
{
  // Only this route's taker moves its count.
  uint32_t from = ring.taken.load(std::memory_order_relaxed);
  if (written - from > kPerParam)
    from = written - kPerParam;
  const uint32_t nowMillis = Millis(now);
  const uint32_t audioMillis = mAudioMillis.load(std::memory_order_relaxed);
  constexpr auto wallWindow = static_cast<int32_t>(kWallWindow.count());
  constexpr auto window = static_cast<int32_t>(kWindow.count());
  // Oldest first: a host echoes in the order it was told, so a value reported twice is echoed first for its
  // older report.
  for (uint32_t index = from; index != written; ++index)
  {
    const Report& report = ring.reports[index % kPerParam];
    const uint64_t value = report.value.load(std::memory_order_acquire);
    const uint64_t millis = report.millis.load(std::memory_order_relaxed);
    const uint64_t audio = report.audio.load(std::memory_order_relaxed);
    if (IndexOf(value) != index || IndexOf(millis) != index || IndexOf(audio) != index)
      continue;
    // Ages are differences, so that the counts may wrap; a report made while this call started may be younger
    // than the counts read here.
    const auto age = static_cast<int32_t>(nowMillis - PayloadOf(millis));
    const auto audioAge = static_cast<int32_t>(audioMillis - PayloadOf(audio));
    if (age > wallWindow || age < -wallWindow || audioAge > window)
      continue;
    if (std::abs(static_cast<double>(std::bit_cast<float>(PayloadOf(value))) - normalizedValue) <= kSameValue)
    {
      ring.taken.store(index + 1, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

bool HostEchoes::TakeEcho(Route route, int paramIdx, double normalizedValue, Clock::time_point now)
{
  Ring* ring = RingOf(route, paramIdx);
  if (ring == nullptr)
    return false;
  const uint32_t written = ring->written.load(std::memory_order_acquire);
  if (Take(*ring, written, normalizedValue, now))
    return true;
  // The host set a value of its own: it heard of the reports before it and no longer passes them back. Those made
  // meanwhile still wait.
  ring->taken.store(written, std::memory_order_relaxed);
  return false;
}

void HostEchoes::TakeAnswer(Route route, int paramIdx, double normalizedValue, Clock::time_point now)
{
  if (Ring* ring = RingOf(route, paramIdx))
    Take(*ring, ring->written.load(std::memory_order_acquire), normalizedValue, now);
}
}  // namespace iplug
