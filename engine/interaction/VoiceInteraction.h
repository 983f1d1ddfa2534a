// How one layer reacts to the other: follow taps, ducking under the leader's level and vocoding by its spectrum,
// set up once per block before the layers render.
#pragma once

#include "engine/dsp/RingBuffer.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

class Layer;

// Threads: the parameter setters run on any thread and only record the value; Prepare runs during sample-rate
// preparation while no block renders; the per-block steps run on the audio thread.
class VoiceInteraction
{
public:
  enum EDirection : int32_t
  {
    kOneToTwo = 0,  // layer 2 follows, ducks under and is vocoded by layer 1
    kBoth = 1,
    kTwoToOne = 2,
  };

  // Sizes and clears both rings, wires layer 1 to write ring A and read ring B (layer 2 the reverse), and clears the
  // leader envelopes.
  void Prepare(float sampleRate, Layer& layer1, Layer& layer2);

  void SetEnabled(bool on) { mEnabled.store(on, std::memory_order_relaxed); }
  void SetFollow(float amount) { Store(mFollow, amount); }
  void SetVocodeAmount(float amount) { Store(mVocodeAmount, amount); }
  void SetDuck(float depth) { Store(mDuck, depth); }
  void SetDirection(int32_t direction) { mDirection.store(direction, std::memory_order_relaxed); }
  void SetFollowLagMs(float ms) { Store(mFollowLagMs, ms); }
  void SetFollowSpanMs(float ms) { Store(mFollowSpanMs, ms); }
  void SetVocodeDetail(float v) { Store(mVocodeDetail, v); }
  void SetVocodeSmooth(float v) { Store(mVocodeSmooth, v); }
  void SetVocodeRelease(float v) { Store(mVocodeRelease, v); }
  void SetVocodeIdentity(float v) { Store(mVocodeIdentity, v); }
  void SetVocodeTone(float v) { Store(mVocodeTone, v); }
  void SetVocodeMode(int32_t mode) { mVocodeMode.store(mode, std::memory_order_relaxed); }

  // Audio thread, each block before the steps below: the modulation lanes' sums for Follow, Vocode and Duck, added
  // to their parameters while the interaction is on.
  void SetModulation(float follow, float vocode, float duck);

  // Audio thread, in the per-layer parameter pass: both spectral stages get the vocoder settings; a layer is
  // vocoded only when the interaction is on and the direction makes it a follower.
  void ApplyVocodeSettings(Layer& layer1, Layer& layer2) const;
  // Audio thread, after the macro: the cross-feed switch, and each spectral stage gets the other's latest frame.
  void ApplyCrossFeed(Layer& layer1, Layer& layer2) const;
  // Audio thread, just before the layers render: follow amounts and tap times, the leaders' envelopes over what the
  // layers wrote during the previous block, and the duck gains.
  void ApplyFollowAndDuck(Layer& layer1, Layer& layer2, int frames);

  // The amounts in effect this block (parameter plus modulation, or 0 with the interaction off).
  bool Enabled() const { return mEnabled.load(std::memory_order_relaxed); }
  float EffectiveFollow() const;
  float EffectiveVocode() const;
  float EffectiveDuck() const;
  int32_t Direction() const { return mDirection.load(std::memory_order_relaxed); }
  // Whether the direction lets a layer (0 or 1) follow, duck under and be vocoded by the other.
  static bool IsFollower(int32_t direction, int layer);

  float LeaderEnvelope(int ring) const { return mEnvelopes[size_t(ring & 1)]; }
  RingBuffer& Ring(int ring) { return mRings[size_t(ring & 1)]; }

private:
  static void Store(std::atomic<float>& field, float v)
  {
    // A non-finite value from a host or a modulation keeps the last usable one.
    if (std::isfinite(v))
      field.store(v, std::memory_order_relaxed);
  }
  void RunEnvelope(size_t ring, int frames);

  std::atomic<bool> mEnabled{false};
  std::atomic<float> mFollow{0.0f};
  std::atomic<float> mVocodeAmount{0.0f};
  std::atomic<float> mDuck{0.0f};
  std::atomic<int32_t> mDirection{kBoth};
  std::atomic<float> mFollowLagMs{18.0f};
  std::atomic<float> mFollowSpanMs{180.0f};
  std::atomic<float> mVocodeDetail{0.5f};
  std::atomic<float> mVocodeSmooth{0.5f};
  std::atomic<float> mVocodeRelease{0.5f};
  std::atomic<float> mVocodeIdentity{0.0f};
  std::atomic<float> mVocodeTone{0.5f};
  std::atomic<int32_t> mVocodeMode{0};

  // Audio-thread state.
  float mFollowMod = 0.0f;
  float mVocodeMod = 0.0f;
  float mDuckMod = 0.0f;
  std::array<RingBuffer, 2> mRings;  // A: layer 1's signal, B: layer 2's
  std::array<float, 2> mEnvelopes{};
  float mAttack = 0.0f;
  float mRelease = 0.0f;
};
