// The read distance of one delay line and how it moves to a new time.
#include "engine/delay/DelayTime.h"

#include "engine/dsp/SaturatingCast.h"

#include <algorithm>
#include <cmath>

void DelayTime::Prepare(double newSampleRate, double newMaxDistance)
{
  sampleRate = newSampleRate;
  maxDistance = std::max(1.0, newMaxDistance);
  coefficient = std::exp(-1.0 / (sampleRate * 0.05));
  fadeLength = std::max(1, TruncToInt32(sampleRate * 0.01, 1));
  target = std::clamp(target, 1.0, maxDistance);
  JumpToTarget();
}

void DelayTime::SetDelayTime(double distance)
{
  if (!std::isfinite(distance))
    return;
  const double d = std::clamp(distance, 1.0, maxDistance);
  target = d;
  if (mode == kTape || fading)
    return;
  if (std::abs(d - current) > sampleRate * 0.001)
    StartFade(d);
  else
    SetCurrent(d);
}

void DelayTime::JumpToTarget()
{
  SetCurrent(target);
  fading = false;
  fadeCounter = 0;
  fadeTo = 0.0;
  fadePosition = 1.0;
}

void DelayTime::StartFade(double to)
{
  fadeTo = to;
  fadeFromTap = currentTap;
  fadeToTap = DelayTap::At(to);
  fading = true;
  fadeCounter = 0;
  fadePosition = 0.0;
}

void DelayTime::AdvanceFadeMode()
{
  // A fade always runs to its end, even after a switch to Tape, so the read never stays frozen between two taps.
  if (fading)
  {
    ++fadeCounter;
    fadePosition = std::min(1.0, static_cast<double>(fadeCounter) / fadeLength);
    if (fadePosition >= 1.0)
    {
      SetCurrent(fadeTo);
      fadePosition = 1.0;
      fading = false;
    }
    return;
  }
  if (mode == kTape)
  {
    SetCurrent((1.0 - coefficient) * target + coefficient * current);
    return;
  }
  // A target that moved on during a fade (a turning knob), or a glide left over from Tape, is reached by a fresh
  // crossfade instead of a jump of the read position, which would click.
  if (std::abs(target - current) > sampleRate * 0.001)
    StartFade(target);
  else
    SetCurrent(target);
}
