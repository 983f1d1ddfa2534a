// The read distance of one delay line and how it moves to a new time: Tape glides, Fade crossfades two taps.
#pragma once

#include <cstdint>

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

  // One sample of the glide or the crossfade.
  [[gnu::always_inline]] void Advance()
  {
    if (!fading && mode == kTape)
    {
      current = (1.0 - coefficient) * target + coefficient * current;
      return;
    }
    AdvanceFadeMode();
  }

  int32_t Mode() const { return mode; }
  double Target() const { return target; }
  double Current() const { return current; }
  bool Fading() const { return fading; }
  double FadeFrom() const { return fadeFrom; }
  double FadeTo() const { return fadeTo; }
  double FadePosition() const { return fadePosition; }

private:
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
  double fadeFrom = 0.0;
  double fadeTo = 0.0;
  double fadePosition = 1.0;
  double maxDistance = 4800.0;
};
