// The per-block set-up of the voice interaction.
#include "engine/interaction/VoiceInteraction.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/SafeSampleRate.h"
#include "engine/dsp/SaturatingCast.h"
#include "engine/layer/Layer.h"

#include <algorithm>
#include <cmath>

void VoiceInteraction::Prepare(float sampleRate, Layer& layer1, Layer& layer2)
{
  const float rate = SafeSampleRate(sampleRate);
  for (RingBuffer& ring : mRings)
    ring.Reset(rate);
  layer1.SetInteractionRings(&mRings[0], &mRings[1]);
  layer2.SetInteractionRings(&mRings[1], &mRings[0]);
  const float r = float(std::max(int32_t(rate), int32_t(1)));
  // One-pole coefficients with time constants of 3 ms and 150 ms: each sample closes this fraction
  // of the gap, about 0.0069 and 0.00014 at 48 kHz. The floor of 1 on r keeps the division
  // defined.
  mAttack = 1.0f - std::exp(-1.0f / (r * 0.003f));
  mRelease = 1.0f - std::exp(-1.0f / (r * 0.15f));
  mEnvelopes = {0.0f, 0.0f};
}

void VoiceInteraction::SetModulation(float follow, float vocode, float duck)
{
  // Unlike Store, a non-finite sum becomes 0 rather than keeping the last value. It has to be
  // caught here because std::clamp in the Effective methods would let NaN through.
  mFollowMod = std::isfinite(follow) ? follow : 0.0f;
  mVocodeMod = std::isfinite(vocode) ? vocode : 0.0f;
  mDuckMod = std::isfinite(duck) ? duck : 0.0f;
}

float VoiceInteraction::EffectiveFollow() const
{
  return Enabled() ? std::clamp(mFollow.load(std::memory_order_relaxed) + mFollowMod, 0.0f, 1.0f) : 0.0f;
}

float VoiceInteraction::EffectiveVocode() const
{
  return Enabled() ? std::clamp(mVocodeAmount.load(std::memory_order_relaxed) + mVocodeMod, 0.0f, 1.0f) : 0.0f;
}

float VoiceInteraction::EffectiveDuck() const
{
  return Enabled() ? std::clamp(mDuck.load(std::memory_order_relaxed) + mDuckMod, -1.0f, 1.0f) : 0.0f;
}

bool VoiceInteraction::IsFollower(int32_t direction, int layer)
{
  if (direction == kBoth)
    return true;
  // An unknown direction makes neither layer a follower.
  return layer == 0 ? direction == kTwoToOne : direction == kOneToTwo;
}

void VoiceInteraction::ApplyVocodeSettings(Layer& layer1, Layer& layer2) const
{
  SpectralPasses::VocodeSettings settings{};
  settings.detail = std::clamp(mVocodeDetail.load(std::memory_order_relaxed), 0.0f, 1.0f);
  settings.smooth = std::clamp(mVocodeSmooth.load(std::memory_order_relaxed), 0.0f, 1.0f);
  settings.release = std::clamp(mVocodeRelease.load(std::memory_order_relaxed), 0.0f, 1.0f);
  settings.identity = std::clamp(mVocodeIdentity.load(std::memory_order_relaxed), 0.0f, 1.0f);
  settings.tone = std::clamp(mVocodeTone.load(std::memory_order_relaxed), 0.0f, 1.0f);
  settings.mode = std::clamp(mVocodeMode.load(std::memory_order_relaxed), 0, 2);
  const float amount = EffectiveVocode();
  const int32_t direction = Direction();
  Layer* layers[2] = {&layer1, &layer2};
  for (int l = 0; l < 2; ++l)
  {
    // Both layers share one settings object and differ only in the amount, so it must be rewritten
    // on each pass.
    settings.amount = IsFollower(direction, l) ? amount : 0.0f;
    layers[l]->Spectral().SetVocode(settings);
  }
}

void VoiceInteraction::ApplyCrossFeed(Layer& layer1, Layer& layer2) const
{
  const bool crossFeed = EffectiveVocode() > 0.0001f;
  layer1.Spectral().SetCrossFeed(crossFeed);
  layer2.Spectral().SetCrossFeed(crossFeed);
  // Every spectral stage holds a latest frame from its construction on (silence until it analyses one).
  layer1.Spectral().SetModulatorFrame(layer2.Spectral().LatestMagnitudes());
  layer2.Spectral().SetModulatorFrame(layer1.Spectral().LatestMagnitudes());
}

void VoiceInteraction::RunEnvelope(size_t ring, int frames)
{
  const RingBuffer& r = mRings[ring];
  if (r.Empty())
    return;
  const uint64_t counter = r.Counter();
  const uint64_t reach = r.Length() - 2;
  float env = mEnvelopes[ring];
  // Replays the last frames samples from oldest to newest, so the envelope moves forward in time
  // and carries on from the previous block.
  for (int d = frames - 1; d >= 0; --d)
  {
    const uint64_t delay = uint64_t(d);
    // Delays the ring cannot serve count as silence, so the envelope still takes one step per
    // frame. With counter at 100 and 256 frames, delays 255 to 100 feed 0.
    const float x =
      counter == 0 || delay > reach || delay >= counter ? 0.0f : std::fabs(r.ReadLinear(counter, float(d)));
    env += (x - env) * (x > env ? mAttack : mRelease);
  }
  mEnvelopes[ring] = env;
}

void VoiceInteraction::ApplyFollowAndDuck(Layer& layer1, Layer& layer2, int frames)
{
  const int32_t direction = Direction();
  const float follow = EffectiveFollow();
  const float lag = ClampNanToLow(mFollowLagMs.load(std::memory_order_relaxed) * 0.001f, 0.0005f, 0.25f);
  const float span = ClampNanToLow(mFollowSpanMs.load(std::memory_order_relaxed) * 0.001f, 0.005f, 1.5f);
  layer1.SetFollow(IsFollower(direction, 0) ? follow : 0.0f, lag, span);
  layer2.SetFollow(IsFollower(direction, 1) ? follow : 0.0f, lag, span);

  // Must run before the gains below read mEnvelopes. Both run whatever the direction or enable
  // state, so the levels are current when either changes.
  RunEnvelope(0, frames);
  RunEnvelope(1, frames);

  const float duck = EffectiveDuck();
  const float k = duck >= 0.0f ? 0.99f : 3.0f;
  // An envelope of 0 gives a gain of 1, which is also what a non-follower gets. At 0.05 the
  // fraction is 0.5, so a duck of 1 gives 0.505 and a duck of -1 boosts to 2.5.
  const auto gain = [&](float e) { return std::clamp(1.0f - (e / (e + 0.05f)) * duck * k, 0.01f, 4.0f); };
  // The indices cross over: layer 1 ducks under ring 1, which holds layer 2's signal, and layer 2
  // under ring 0.
  layer1.SetDuckGain(gain(IsFollower(direction, 0) ? mEnvelopes[1] : 0.0f));
  layer2.SetDuckGain(gain(IsFollower(direction, 1) ? mEnvelopes[0] : 0.0f));
}
