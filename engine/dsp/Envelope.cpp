// Linear envelope segments; a segment time at or below 1 ms completes in one step.
#include "engine/dsp/Envelope.h"

#include <cmath>

namespace
{
float Step(float seconds, float sampleRate)
{
  // Written so that a NaN time or rate takes the one-step path rather than spreading NaN into the level.
  const float samples = seconds * sampleRate;
  if (!(seconds > 0.001f) || !(samples >= 1.0f) || !std::isfinite(samples))
    return 1.0f;
  return 1.0f / samples;
}

float SustainLevel(float sustain)
{
  if (!(sustain >= 0.0f))
    return 0.0f;
  return sustain > 1.0f ? 1.0f : sustain;
}
}  // namespace

float Envelope::Next()
{
  switch (state)
  {
    case kEnvelopeAttack:
      level += Step(attack, sampleRate);
      if (level >= 1.0f)
      {
        level = 1.0f;
        state = kEnvelopeDecay;
      }
      break;
    case kEnvelopeDecay:
    {
      const float s = SustainLevel(sustain);
      level -= (1.0f - s) * Step(decay, sampleRate);
      if (level <= s)
      {
        level = s;
        state = kEnvelopeSustain;
      }
      break;
    }
    case kEnvelopeSustain: level = SustainLevel(sustain); break;
    case kEnvelopeRelease:
      level -= Step(release, sampleRate) * releaseFrom;
      if (!(level > 0.0f))
      {
        level = 0.0f;
        state = kEnvelopeIdle;
      }
      break;
    default:
      level = 0.0f;
      state = kEnvelopeIdle;
      break;
  }
  return level;
}

void Envelope::Start()
{
  level = 0.0f;
  state = kEnvelopeAttack;
}

void Envelope::Release()
{
  if (state == kEnvelopeAttack || state == kEnvelopeDecay || state == kEnvelopeSustain)
  {
    releaseFrom = level;
    state = kEnvelopeRelease;
  }
}

void Envelope::Clear()
{
  level = 0.0f;
  releaseFrom = 0.0f;
  state = kEnvelopeIdle;
}
