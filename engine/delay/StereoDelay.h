// The output chain's stereo delay: four double-precision lines in Dual, PingPong, Single or Cascade routing.
#pragma once

#include "engine/delay/DelayInputDrive.h"
#include "engine/delay/DelayLine.h"
#include "engine/delay/DelayTime.h"
#include "engine/delay/ToneFilter.h"

#include <atomic>
#include <cstdint>
#include <utility>

class StereoDelay
{
public:
  // One stereo sample in or out.
  struct Frame
  {
    double left;
    double right;
  };

  enum Mode : int32_t
  {
    kDual = 0,
    kPingPong = 1,
    kSingle = 2,
    kCascade = 3,
  };

  // Rates outside this range (and NaN) leave the delay silent rather than sizing absurd lines.
  static constexpr double kMinSampleRate = 1000.0;
  static constexpr double kMaxSampleRate = 768000.0;
  // Memory bound for Prepare's `seconds` (the plug-in asks for 3).
  static constexpr double kMaxLineSeconds = 10.0;
  static constexpr double kMaxFeedback = 1.25;

  // Audio thread, from OnReset (the one place that allocates): sizes the four lines for `seconds` of delay,
  // clears every state and applies the latest settings. A rate that is not finite or outside
  // kMinSampleRate..kMaxSampleRate releases the lines, and Process then returns silence.
  void Prepare(double sampleRate, double seconds);

  // Audio thread: silences the lines and the filter, drive and loop states; every read distance jumps to its
  // target. Applies pending settings first.
  void Reset();
  // Audio thread, for a delay that stands still: hands f each line's storage as (void* data, size_t bytes), so the
  // lines can be zeroed a part at a time; ClearAllButLines then does the rest of Reset but the pending settings.
  template <typename F> void ForEachLine(F f)
  {
    for (DelayLine* line : {&lineL, &lineR, &lineL2, &lineR2})
      f(line->Storage(), line->StorageBytes());
  }
  void ClearAllButLines();

  // Audio thread, once per sample. Non-finite input samples count as silence; the result is always finite and
  // below kDelayCeiling.
  Frame Process(double left, double right);

  // Audio thread: Process for each of `frames` samples (left[i] and right[i] in, outLeft[i] and outRight[i] out),
  // bit for bit the same; settings recorded meanwhile are taken over at the block's first sample. One call keeps
  // the state in registers and lets each sample's work overlap the next one's.
  void ProcessBlock(const float* left, const float* right, double* outLeft, double* outRight, int frames);

  // Any thread: the setters only record the value; the audio thread takes it over at its next sample.
  // "Delay Mode": truncated; NaN and values outside 0..3 make the delay silent without touching the lines.
  void SetMode(double delayMode);
  // "Mod Mode", truncated: 0 Tape, any other value (NaN included) Fade; shared by all four times.
  void SetTimeChangeMode(double modMode);
  // Limited to 0..kMaxFeedback; NaN counts as 0.
  void SetFeedback(double feedback);
  // Limited to 0..1; NaN counts as 0.
  void SetSaturation(double saturation);
  // "Delay Tone" -1..1: below 0 the lowpass closes toward 200 Hz, above 0 the highpass opens toward 2 kHz; within
  // 0.01 of 0 (or NaN) the tone path is off and keeps its last cutoffs.
  void SetTone(double tone);
  // Ramps the loop in or out over 5 ms.
  void SetInfiniteLoop(bool on);
  // Left and right times in milliseconds, converted at the rate in use when they are applied (so a new rate at
  // Prepare keeps the times). A non-finite time keeps the previous one; times beyond the lines' length are held at
  // that length.
  void SetDelayTimesMs(double leftMs, double rightMs);

  // The time in ms of the synchronised division that a Delay L/R knob value selects: the knob's range 5..2730 ms
  // is spread evenly over the 16 divisions (nearest, halves up). A NaN knob value counts as 5 ms; the tempo
  // is limited to 20..300 BPM, NaN giving 120. Single precision, as the parameters are.
  static float SyncedTimeMs(float knobMs, float tempo);
  // Any thread: the times last handed to SetDelayTimesMs, left and right.
  std::pair<double, double> RequestedTimesMs() const
  {
    return {requestedLeftMs.load(std::memory_order_relaxed), requestedRightMs.load(std::memory_order_relaxed)};
  }
  // The division index that SyncedTimeMs uses for a knob value.
  static int32_t SyncDivisionForKnob(float knobMs);

  // Audio thread (or while it is stopped): the longest read distance the lines hold, in samples.
  double MaxDelaySamples() const { return lineL.MaxDistance(); }

  // Audio thread: the left line's read distance as in use.
  const DelayTime& TimeL() const { return timeL; }

private:
  enum PendingFlag : uint32_t
  {
    kPendingSettings = 1u << 0,
    kPendingTone = 1u << 1,
    kPendingTimes = 1u << 2,
    kPendingAll = kPendingSettings | kPendingTone | kPendingTimes,
  };

  void ApplyPending();
  void Post(std::atomic<double>& field, double value, uint32_t flag);
  [[gnu::always_inline]] double LoopStep();
  [[gnu::always_inline]] void AdvanceTimes();
  // One sample of routing M (-1 for none) on driven input, with `filter` standing in for the tone filter: the lines
  // read and written, and the filtered outputs before the output stage. `over` counts the written lanes beyond the
  // limiter's knee (a write to one line counts twice).
  template <int32_t M, bool kUntested>
  [[gnu::always_inline]] DoublePair Route(ToneFilter& filter, double l, double r, int32_t& over);
  // ProcessBlock's samples in routing M; the outputs alias none of the delay's state.
  template <int32_t M, bool kUntested> void RunBlock(const float* left, const float* right, double* __restrict outLeft,
                                                     double* __restrict outRight, int frames);
  // Once the times have settled and the loop is not ramping, a chunk of samples can have all its reads done before
  // its writes, as long as every tap it reads reaches back past the chunk: its taps are then read as runs, the tone
  // filter and the drive stepped through them in order, and its writes limited and stored as runs, each sample
  // with the same operations as Route. The longest such chunk in routing M (at most kAheadChunk), or 0.
  static constexpr int32_t kAheadChunk = 128;
  template <int32_t M> int32_t AheadLength() const;
  // `count` samples of routing M that way, AheadLength<M>() at most, with `filter` and `inputDrive` standing in for
  // the delay's own: finite input in ioLeft and ioRight, the routed outputs out; `over` as for Route.
  template <int32_t M> void RunAhead(ToneFilter& filter, DelayInputDrive& inputDrive, double* __restrict ioLeft,
                                     double* __restrict ioRight, int32_t count, int32_t& over);
  // RunBlock with the limiter the last block's writes call for.
  template <int32_t M>
  void RunBlockAs(const float* left, const float* right, double* outLeft, double* outRight, int frames);
  // A routed output as it leaves the delay: saturated when asked (finite and within +-1), else limited. y must be
  // finite.
  [[gnu::always_inline]] DoublePair Finish(DoublePair y) const
  {
    return Saturating() ? ExpTanhPair(SaturationGain() * y) : Limit(y);
  }
  bool Saturating() const { return saturationAmount > 0.001; }
  double SaturationGain() const { return 15.0 * saturationAmount + 1.0; }
  [[gnu::always_inline]] static DoublePair Limit(DoublePair y);
  // Writes x[0] into a and x[1] into b, both limited as one pair (see LimitPairForLine for kUntested and over).
  template <bool kUntested>
  [[gnu::always_inline]] static void WritePair(DelayLine& a, DelayLine& b, int32_t& over, DoublePair x);
  template <typename F> void ForEachTime(F f);

  double sampleRate = 48000.0;
  bool active = false;
  int32_t mode = kSingle;
  bool loopTarget = false;
  bool loopRamping = false;
  int32_t loopCounter = 0;
  int32_t loopLength = 240;
  double feedbackGain = 0.3;
  double saturationAmount = 0.0;
  DelayLine lineL, lineR;
  DelayTime timeL, timeR;
  DelayLine lineL2, lineR2;
  DelayTime timeL2, timeR2;
  // The taps that feed back and leave the delay, left and right: in Cascade the ends of each channel's second line.
  ToneFilter toneFilter;
  DelayInputDrive drive;
  // No time moves until a setter or Reset changes one (see DelayTime::Advance).
  bool timesSettled = false;
  // The last block's writes crossed the limiter's knee often (see RunBlock).
  bool writesCrossOften = false;

  // Settings as recorded by the setters, taken over by the audio thread when `pending` is non-zero.
  static_assert(std::atomic<double>::is_always_lock_free);
  std::atomic<double> requestedMode{kSingle};
  std::atomic<double> requestedTimeMode{DelayTime::kTape};
  std::atomic<double> requestedFeedback{0.3};
  std::atomic<double> requestedSaturation{0.0};
  std::atomic<double> requestedTone{0.0};
  std::atomic<double> requestedLoop{0.0};
  std::atomic<double> requestedLeftMs{100.0};
  std::atomic<double> requestedRightMs{100.0};
  std::atomic<uint32_t> pending{0};
};
