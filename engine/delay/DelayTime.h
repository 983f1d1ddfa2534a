// The read distance of one delay line and how it moves to a new time: Tape glides, Fade crossfades two taps.
#pragma once

#include <cstdint>

// A read distance made ready for the line once, when it changes, instead of on every read: the whole samples back
// from the write position to the first of the four interpolation points, and the Hermite weights of those points.
struct DelayTap
{
  double distance = 2.0;  // as read: distances below 2 read at 2
  int32_t back = 2;
  double h0 = 0.0, h1 = 1.0, h2 = 0.0, h3 = 0.0;

  static constexpr DelayTap At(double distance)
  {
    DelayTap tap;
    tap.distance = distance > 2.0 ? distance : 2.0;
    // Distances beyond the int32 range never reach a line: DelayTime holds every distance within the line's length.
    const int32_t whole = tap.distance < 2147483647.0 ? static_cast<int32_t>(tap.distance) : INT32_MAX;
    const double fraction = tap.distance - whole;
    if (fraction == 0.0)
    {
      tap.back = whole;
      return tap;
    }
    // The point behind the read position sits one whole sample further back; t is the position past it.
    tap.back = whole + 1;
    const double t = 1.0 - fraction;
    const double t2 = t * t;
    const double t3 = t2 * t;
    tap.h0 = -0.5 * t3 + t2 - 0.5 * t;
    tap.h1 = 1.5 * t3 - 2.5 * t2 + 1.0;
    tap.h2 = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
    tap.h3 = 0.5 * t3 - 0.5 * t2;
    return tap;
  }
};

class DelayTime
{
public:
  enum Mode : int32_t
  {
    kTape = 0,
    kFade = 1,
  };

  // Sets the rate-dependent constants; the longest distance the line can hold bounds every target. The distance
  // jumps to its target and any fade ends.
  void Prepare(double sampleRate, double maxDistance);

  // Distance in samples; raised to 1, lowered to the line's capacity, and ignored when not finite.
  void SetDelayTime(double distance);

  // Any value but Tape (0) selects Fade.
  void SetMode(int32_t newMode) { mode = newMode == kTape ? kTape : kFade; }

  // Ends any fade and puts the distance at its target at once (used when the line's content is cleared anyway).
  void JumpToTarget();

  // One sample of the glide or the crossfade. True when the step changed nothing, so that further steps will not
  // either until a setter moves the time: a finished glide rests on a fixed point of its own recurrence.
  [[gnu::always_inline]] bool Advance()
  {
    if (!fading && mode == kTape)
      return !SetCurrent((1.0 - coefficient) * target + coefficient * current);
    AdvanceFadeMode();
    return !fading && mode == kFade && current == target;
  }

  int32_t Mode() const { return mode; }
  double Target() const { return target; }
  double Current() const { return current; }
  bool Fading() const { return fading; }
  double FadePosition() const { return fadePosition; }
  const DelayTap& CurrentTap() const { return currentTap; }
  const DelayTap& FadeFromTap() const { return fadeFromTap; }
  const DelayTap& FadeToTap() const { return fadeToTap; }

private:
  // A glide comes to rest on a fixed point of its recurrence a few billionths of a sample from its target; from then
  // on the tap is not worked out again. True when the distance changed.
  bool SetCurrent(double d)
  {
    if (d == current)
      return false;
    current = d;
    currentTap = DelayTap::At(d);
    return true;
  }
  void StartFade(double to);
  // Advance for a running fade or Fade mode.
  void AdvanceFadeMode();

  int32_t mode = kTape;
  double sampleRate = 48000.0;
  double target = 4800.0;
  double current = 4800.0;
  double coefficient = 0.0;
  int32_t fadeLength = 480;
  bool fading = false;
  int32_t fadeCounter = 0;
  double fadeTo = 0.0;
  double fadePosition = 1.0;
  double maxDistance = 4800.0;
  DelayTap currentTap = DelayTap::At(4800.0);
  DelayTap fadeFromTap;
  DelayTap fadeToTap;
};
