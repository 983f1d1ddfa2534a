// The reports a host may echo back, per parameter in a small ring of packed (value, time) words.
#include "platform/iplug/vst3/HostEchoes.h"

#include <bit>
#include <cmath>

namespace iplug
{
namespace
{
// Hosts hand values back as floats or doubles; a float's rounding stays well inside this.
constexpr double kSameValue = 1e-6;

uint64_t Pack(float value, uint32_t millis) { return uint64_t{std::bit_cast<uint32_t>(value)} << 32 | millis; }
float ValueOf(uint64_t report) { return std::bit_cast<float>(static_cast<uint32_t>(report >> 32)); }
uint32_t MillisOf(uint64_t report) { return static_cast<uint32_t>(report); }
}  // namespace

HostEchoes::HostEchoes(int nParams)
  : mNParams(nParams > 0 ? nParams : 0), mParams(std::make_unique<Param[]>(static_cast<size_t>(mNParams)))
{
}

uint32_t HostEchoes::Millis(Clock::time_point now) const
{
  // Wraps after 49 days; ages are taken as differences, which wrap with it.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - mEpoch).count());
}

void HostEchoes::Reported(int paramIdx, double normalizedValue, Clock::time_point now)
{
  if (paramIdx < 0 || paramIdx >= mNParams)
    return;
  Param& param = mParams[static_cast<size_t>(paramIdx)];
  // Two reporting threads at once (the audio block and the UI thread) each take a place of their own.
  const uint32_t index = param.written.fetch_add(1, std::memory_order_acq_rel);
  param.reports[index % kPerParam].store(Pack(static_cast<float>(normalizedValue), Millis(now)),
                                         std::memory_order_release);
}

bool HostEchoes::TakeEcho(int paramIdx, double normalizedValue, Clock::time_point now)
{
  if (paramIdx < 0 || paramIdx >= mNParams)
    return false;
  Param& param = mParams[static_cast<size_t>(paramIdx)];
  const uint32_t written = param.written.load(std::memory_order_acquire);
  uint32_t from = param.taken.load(std::memory_order_relaxed);
  if (written - from > kPerParam)
    from = written - kPerParam;
  const uint32_t nowMillis = Millis(now);
  const auto window = static_cast<int32_t>(kWindow.count());
  // Oldest first: a host echoes in the order it was told, so a value reported twice is echoed first for its
  // older report.
  for (uint32_t index = from; index != written; ++index)
  {
    const uint64_t report = param.reports[index % kPerParam].load(std::memory_order_acquire);
    const auto age = static_cast<int32_t>(nowMillis - MillisOf(report));
    if (age > window || age < -window)
      continue;
    if (std::abs(static_cast<double>(ValueOf(report)) - normalizedValue) <= kSameValue)
    {
      param.taken.store(index + 1, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}
}  // namespace iplug
