// The output chain's stereo delay.
#include "engine/delay/StereoDelay.h"

#include "engine/delay/DelaySyncDivisions.h"
#include "engine/dsp/Clamps.h"
#include "engine/dsp/SaturatingCast.h"
#include "engine/dsp/TanhSpan.h"

#include <algorithm>
#include <cmath>

template <typename F> void StereoDelay::ForEachTime(F f)
{
  f(timeL);
  f(timeR);
  f(timeL2);
  f(timeR2);
}

void StereoDelay::Prepare(double newSampleRate, double seconds)
{
  active = std::isfinite(newSampleRate) && newSampleRate >= kMinSampleRate && newSampleRate <= kMaxSampleRate;
  sampleRate = active ? newSampleRate : 48000.0;
  const double lineSeconds = ClampNanToFallback<double>(seconds, 0.0, kMaxLineSeconds, 0.0);
  // Both factors are bounded above, so the product fits an int32 comfortably.
  const int32_t size = active ? TruncToInt32(sampleRate * lineSeconds, 0) + 4 : 0;
  for (DelayLine* line : {&lineL, &lineR, &lineL2, &lineR2})
    line->Allocate(size);
  toneFilter.Prepare(sampleRate);
  ForEachTime([&](DelayTime& time) { time.Prepare(sampleRate, lineL.MaxDistance()); });
  drive.Prepare(sampleRate);
  pending.fetch_or(kPendingAll, std::memory_order_relaxed);
  Reset();
}

void StereoDelay::Reset()
{
  if (pending.load(std::memory_order_relaxed) != 0)
    ApplyPending();
  for (DelayLine* line : {&lineL, &lineR, &lineL2, &lineR2})
    line->Clear();
  ClearAllButLines();
}

void StereoDelay::ClearAllButLines()
{
  toneFilter.ClearStates();
  ForEachTime([](DelayTime& time) { time.JumpToTarget(); });
  timesSettled = false;
  drive.Reset();
  loopRamping = false;
  loopCounter = 0;
}

void StereoDelay::Post(std::atomic<double>& field, double value, uint32_t flag)
{
  field.store(value, std::memory_order_relaxed);
  pending.fetch_or(flag, std::memory_order_release);
}

void StereoDelay::SetMode(double delayMode) { Post(requestedMode, delayMode, kPendingSettings); }
void StereoDelay::SetTimeChangeMode(double modMode) { Post(requestedTimeMode, modMode, kPendingSettings); }
void StereoDelay::SetFeedback(double feedback) { Post(requestedFeedback, feedback, kPendingSettings); }
void StereoDelay::SetSaturation(double saturation) { Post(requestedSaturation, saturation, kPendingSettings); }
void StereoDelay::SetTone(double tone) { Post(requestedTone, tone, kPendingTone); }
void StereoDelay::SetInfiniteLoop(bool on) { Post(requestedLoop, on ? 1.0 : 0.0, kPendingSettings); }

void StereoDelay::SetDelayTimesMs(double leftMs, double rightMs)
{
  requestedLeftMs.store(leftMs, std::memory_order_relaxed);
  Post(requestedRightMs, rightMs, kPendingTimes);
}

int32_t StereoDelay::SyncDivisionForKnob(float knobMs)
{
  const float x = std::isnan(knobMs) ? 0.0f : std::clamp((knobMs - 5.0f) / 2725.0f, 0.0f, 1.0f);
  return std::clamp(RoundToInt32(x * 15.0f, 0), 0, kDelaySyncDivisionCount - 1);
}

float StereoDelay::SyncedTimeMs(float knobMs, float tempo)
{
  const float bpm = std::isnan(tempo) ? 120.0f : std::clamp(tempo, 20.0f, 300.0f);
  return 60000.0f / bpm * kDelaySyncDivisions[SyncDivisionForKnob(knobMs)].beats;
}

void StereoDelay::ApplyPending()
{
  const uint32_t flags = pending.exchange(0, std::memory_order_acquire);
  timesSettled = false;
  if (flags & kPendingSettings)
  {
    const double requested = requestedMode.load(std::memory_order_relaxed);
    const int32_t newMode = TruncToInt32(requested, -1);
    mode = newMode >= kDual && newMode <= kCascade ? newMode : -1;

    const int32_t timeMode = TruncToInt32(requestedTimeMode.load(std::memory_order_relaxed), DelayTime::kFade);
    ForEachTime([&](DelayTime& time) { time.SetMode(timeMode); });

    feedbackGain =
      ClampNanToFallback<double>(requestedFeedback.load(std::memory_order_relaxed), 0.0, kMaxFeedback, 0.0);
    saturationAmount = ClampNanToFallback<double>(requestedSaturation.load(std::memory_order_relaxed), 0.0, 1.0, 0.0);

    const bool loop = requestedLoop.load(std::memory_order_relaxed) != 0.0;
    if (loop != loopTarget)
    {
      const int32_t length = std::max(1, TruncToInt32(sampleRate * 0.005, 1));
      // Reversing a ramp that is still running continues from the amount already reached instead of jumping to
      // the far end, which would click.
      loopCounter = loopRamping ? std::max(0, length - std::min(loopCounter, length)) : 0;
      loopRamping = true;
      loopLength = length;
    }
    loopTarget = loop;
  }
  if (flags & kPendingTone)
  {
    const double tone = ClampNanToFallback<double>(requestedTone.load(std::memory_order_relaxed), -1.0, 1.0, 0.0);
    const bool enabled = std::abs(tone) > 0.01;
    const double lowpass = tone < 0.0 ? 200.0 * std::pow(100.0, tone + 1.0) : 20000.0;
    const double highpass = tone > 0.0 ? 20.0 * std::pow(100.0, tone) : 20.0;
    toneFilter.SetEnabled(enabled);
    if (enabled)
    {
      toneFilter.SetCutoffs(lowpass, highpass);
      toneFilter.UpdateCoefficients();
    }
  }
  if (flags & kPendingTimes)
  {
    const double samplesPerMs = sampleRate / 1000.0;
    const double left = requestedLeftMs.load(std::memory_order_relaxed) * samplesPerMs;
    const double right = requestedRightMs.load(std::memory_order_relaxed) * samplesPerMs;
    timeL.SetDelayTime(left);
    timeL2.SetDelayTime(left);
    timeR.SetDelayTime(right);
    timeR2.SetDelayTime(right);
  }
}

inline double StereoDelay::LoopStep()
{
  if (!loopRamping)
    return loopTarget ? 1.0 : 0.0;
  ++loopCounter;
  const double x = std::clamp(static_cast<double>(loopCounter) / loopLength, 0.0, 1.0);
  if (x >= 1.0)
    loopRamping = false;
  return loopTarget ? x : 1.0 - x;
}

inline void StereoDelay::AdvanceTimes()
{
  // Once every time has settled the steps are skipped: they would leave the times as they are.
  if (!timesSettled)
  {
    bool settled = true;
    ForEachTime([&](DelayTime& time) { settled &= time.Advance(); });
    timesSettled = settled;
  }
}

inline DoublePair StereoDelay::Limit(DoublePair y)
{
  // Below the knee the limiter is the identity: one test each passes the usual case.
  if (std::abs(y[0]) <= kDelayKnee && std::abs(y[1]) <= kDelayKnee) [[likely]]
    return y;
  return DoublePair{LimitToDelayCeiling(y[0]), LimitToDelayCeiling(y[1])};
}

StereoDelay::Frame StereoDelay::Process(double left, double right)
{
  if (pending.load(std::memory_order_relaxed) != 0)
    ApplyPending();
  if (!active)
    return {0.0, 0.0};

  // A non-finite sample is silence here; fed to the drive it would poison the shared envelope for good.
  double l = std::isfinite(left) ? left : 0.0;
  double r = std::isfinite(right) ? right : 0.0;
  drive.ProcessPair(l, r);
  AdvanceTimes();
  // Only the block form picks its limiter by how often the writes cross the knee.
  int32_t over = 0;
  DoublePair y;
  switch (mode)
  {
    case kDual: y = Route<kDual, false>(toneFilter, l, r, over); break;
    case kPingPong: y = Route<kPingPong, false>(toneFilter, l, r, over); break;
    case kSingle: y = Route<kSingle, false>(toneFilter, l, r, over); break;
    case kCascade: y = Route<kCascade, false>(toneFilter, l, r, over); break;
    default: y = Route<-1, false>(toneFilter, l, r, over); break;
  }
  y = Finish(y);
  return {y[0], y[1]};
}

namespace
{
// Shorter chunks than this go sample by sample: the runs would cost more than they save.
constexpr int32_t kMinAheadChunk = 8;
}  // namespace

template <int32_t M, bool kUntested> void StereoDelay::RunBlock(const float* left, const float* right,
                                                                double* __restrict outLeft, double* __restrict outRight,
                                                                int frames)
{
  // Non-finite input is silence here; fed to the drive it would poison the shared envelope for good.
  for (int i = 0; i < frames; ++i)
  {
    outLeft[i] = std::isfinite(left[i]) ? double(left[i]) : 0.0;
    outRight[i] = std::isfinite(right[i]) ? double(right[i]) : 0.0;
  }
  // The output stage runs over the block at the end, in place in the outputs, and its tanh four values at a time.
  // Local copies keep the drive's envelope and the filter's states in registers across the stores.
  DelayInputDrive localDrive = drive;
  ToneFilter localTone = toneFilter;
  int32_t over = 0;
  if (const int32_t ahead = AheadLength<M>(); ahead >= kMinAheadChunk)
  {
    if constexpr (M >= kDual)
      for (int i = 0; i < frames; i += ahead)
        RunAhead<M>(localTone, localDrive, outLeft + i, outRight + i, std::min(ahead, frames - i), over);
  }
  else
  {
    for (int i = 0; i < frames; ++i)
    {
      double l = outLeft[i], r = outRight[i];
      localDrive.ProcessPair(l, r);
      AdvanceTimes();
      const DoublePair y = Route<M, kUntested>(localTone, l, r, over);
      outLeft[i] = y[0];
      outRight[i] = y[1];
    }
  }
  drive = localDrive;
  toneFilter = localTone;
  // Writes that crossed the knee in more than one lane of 16 make the test for the common case a coin toss: the
  // next block that goes sample by sample goes without it. The choice changes no result.
  const int32_t lanes = (M == kCascade ? 4 : 2) * frames;
  writesCrossOften = over * 16 > lanes;

  if (Saturating())
  {
    TanhSpan(outLeft, frames, SaturationGain());
    TanhSpan(outRight, frames, SaturationGain());
  }
  else
    for (int i = 0; i < frames; ++i)
    {
      const DoublePair y = Limit(DoublePair{outLeft[i], outRight[i]});
      outLeft[i] = y[0];
      outRight[i] = y[1];
    }
}

template <int32_t M> int32_t StereoDelay::AheadLength() const
{
  if (M < kDual || !timesSettled || loopRamping)
    return 0;
  // A read at a tap `back` samples behind the write position takes points up to two samples past it.
  int32_t back = std::min(timeL.CurrentTap().back, M == kSingle ? INT32_MAX : timeR.CurrentTap().back);
  if constexpr (M == kCascade)
    back = std::min({back, timeL2.CurrentTap().back, timeR2.CurrentTap().back});
  return std::clamp(back - 2, 0, kAheadChunk);
}

template <int32_t M> void StereoDelay::RunAhead(ToneFilter& filter, DelayInputDrive& inputDrive,
                                                double* __restrict ioLeft, double* __restrict ioRight, int32_t count,
                                                int32_t& over)
{
  static_assert(M >= kDual && M <= kCascade);
  // The loop amount holds still while it is not ramping; Dual's two steps per sample give the same value.
  const double e = LoopStep();
  constexpr int32_t kLines = M == kSingle ? 1 : M == kCascade ? 4 : 2;
  // The taps each line is read at, in the order lineL, lineR, lineL2, lineR2; then the values written to each,
  // before the limiter.
  double run[kLines][kAheadChunk];
  lineL.ReadAhead(timeL.CurrentTap(), run[0], count);
  if constexpr (kLines > 1)
    lineR.ReadAhead(timeR.CurrentTap(), run[1], count);
  if constexpr (kLines > 2)
  {
    lineL2.ReadAhead(timeL2.CurrentTap(), run[2], count);
    lineR2.ReadAhead(timeR2.CurrentTap(), run[3], count);
  }
  // The filter's states and the drive's envelope are the only chains from one sample to the next; the rest of
  // each sample's work fills their waits.
  const double keep = 1.0 - e;
  for (int32_t i = 0; i < count; ++i)
  {
    double l = ioLeft[i], r = ioRight[i];
    inputDrive.ProcessPair(l, r);
    DoublePair y;
    if constexpr (M == kSingle)
    {
      const double tL = run[0][i];
      y = filter.Filter(DoublePair{tL, tL});
      y[1] = y[0];
      run[0][i] = (y[0] * feedbackGain + l) * keep + tL * e;
    }
    else if constexpr (M == kDual)
    {
      const DoublePair taps{run[0][i], run[1][i]};
      y = filter.Filter(taps);
      const DoublePair v = (y * feedbackGain + DoublePair{l, r}) * keep + taps * e;
      run[0][i] = v[0];
      run[1][i] = v[1];
    }
    else if constexpr (M == kPingPong)
    {
      const DoublePair taps{run[0][i], run[1][i]};
      y = filter.Filter(taps);
      const DoublePair v = DoublePair{y[1] * feedbackGain + (l + r) * 0.5, taps[0]} * keep + taps * e;
      run[0][i] = v[0];
      run[1][i] = v[1];
    }
    else
    {
      // Each channel's second line takes its first line's tap, and its first line the fed end of its second.
      const DoublePair first{run[0][i], run[2][i]};
      const DoublePair second{run[1][i], run[3][i]};
      y = filter.Filter(second);
      const DoublePair toSecond = first * keep + second * e;
      const DoublePair toFirst = (y * feedbackGain + DoublePair{l, r}) * keep + second * e;
      run[0][i] = toFirst[0];
      run[2][i] = toFirst[1];
      run[1][i] = toSecond[0];
      run[3][i] = toSecond[1];
    }
    ioLeft[i] = y[0];
    ioRight[i] = y[1];
  }
  // The limiter's divisions would outweigh the rest of the loop: they go four values at a time after it. A write to
  // the one line of Single counts twice, as in Route.
  for (double* values : run)
    over += (M == kSingle ? 2 : 1) * LimitSpanForLine(values, count);
  lineL.StoreSpan(run[0], count);
  if constexpr (kLines > 1)
    lineR.StoreSpan(run[1], count);
  if constexpr (kLines > 2)
  {
    lineL2.StoreSpan(run[2], count);
    lineR2.StoreSpan(run[3], count);
  }
}

template <int32_t M>
void StereoDelay::RunBlockAs(const float* left, const float* right, double* outLeft, double* outRight, int frames)
{
  if (writesCrossOften)
    RunBlock<M, true>(left, right, outLeft, outRight, frames);
  else
    RunBlock<M, false>(left, right, outLeft, outRight, frames);
}

void StereoDelay::ProcessBlock(const float* left, const float* right, double* outLeft, double* outRight, int frames)
{
  if (frames <= 0)
    return;
  if (pending.load(std::memory_order_relaxed) != 0)
    ApplyPending();
  if (!active)
  {
    std::fill(outLeft, outLeft + frames, 0.0);
    std::fill(outRight, outRight + frames, 0.0);
    return;
  }
  switch (mode)
  {
    case kDual: RunBlockAs<kDual>(left, right, outLeft, outRight, frames); break;
    case kPingPong: RunBlockAs<kPingPong>(left, right, outLeft, outRight, frames); break;
    case kSingle: RunBlockAs<kSingle>(left, right, outLeft, outRight, frames); break;
    case kCascade: RunBlockAs<kCascade>(left, right, outLeft, outRight, frames); break;
    default: RunBlockAs<-1>(left, right, outLeft, outRight, frames); break;
  }
}

template <bool kUntested> inline void StereoDelay::WritePair(DelayLine& a, DelayLine& b, int32_t& over, DoublePair x)
{
  const DoublePair v = LimitPairForLine<kUntested>(x, over);
  a.Store(v[0]);
  b.Store(v[1]);
}

template <int32_t M, bool kUntested>
inline DoublePair StereoDelay::Route(ToneFilter& filter, double l, double r, int32_t& over)
{
  if constexpr (M == kDual)
  {
    const DoublePair taps{lineL.Read(timeL), lineR.Read(timeR)};
    const DoublePair y = filter.Filter(taps);
    // Each channel takes its own step of the loop ramp, so Dual's ramp runs at twice the speed.
    const double eL = LoopStep();
    const DoublePair e{eL, LoopStep()};
    WritePair<kUntested>(lineL, lineR, over, (y * feedbackGain + DoublePair{l, r}) * (1.0 - e) + taps * e);
    return y;
  }
  else if constexpr (M == kPingPong)
  {
    const DoublePair taps{lineL.Read(timeL), lineR.Read(timeR)};
    const double e = LoopStep();
    const DoublePair y = filter.Filter(taps);
    // The left line takes the fed right tap and the mono input, the right line the left tap.
    WritePair<kUntested>(lineL, lineR, over,
                         DoublePair{y[1] * feedbackGain + (l + r) * 0.5, taps[0]} * (1.0 - e) + taps * e);
    return y;
  }
  else if constexpr (M == kSingle)
  {
    const double tL = lineL.Read(timeL);
    // The right lane follows the left tap too, so a later routing finds both states where the left one is.
    const double y = filter.Filter(DoublePair{tL, tL})[0];
    // The feedback through the tone path and the input, or at loop amount 1 only the tap recirculating.
    const double e = LoopStep();
    const double v = (y * feedbackGain + l) * (1.0 - e) + tL * e;
    if constexpr (kUntested)
      lineL.Store(LimitPairForLine<true>(DoublePair{v, v}, over)[0]);
    else
    {
      if (!(std::abs(v) <= kDelayKnee)) [[unlikely]]
        over += 2;
      lineL.Write(v);
    }
    return DoublePair{y, y};
  }
  else if constexpr (M == kCascade)
  {
    // Each channel runs two lines in series and takes its feedback from the end of the second: lineL into lineR
    // on the left, lineL2 into lineR2 on the right, both channels taken as one pair.
    const double e = LoopStep();
    const DoublePair first{lineL.Read(timeL), lineL2.Read(timeL2)};
    const DoublePair second{lineR.Read(timeR), lineR2.Read(timeR2)};
    const DoublePair y = filter.Filter(second);
    WritePair<kUntested>(lineR, lineR2, over, first * (1.0 - e) + second * e);
    WritePair<kUntested>(lineL, lineL2, over, (y * feedbackGain + DoublePair{l, r}) * (1.0 - e) + second * e);
    return y;
  }
  else
    return DoublePair{0.0, 0.0};
}
