// The grain voice's sound settings: one record, written as requests from any thread and taken by the audio thread
// as one sanitised snapshot per block. The ranges every setting is held to live here and nowhere else.
#pragma once

#include "engine/dsp/Clamps.h"
#include "engine/filter/FilterStage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

inline constexpr int32_t kMaxReadHeads = 3;
inline constexpr int32_t kMaxEuclidSteps = 32;
inline constexpr float kMinGrainDensity = 0.1f;
inline constexpr float kMaxGrainDensity = 512.0f;
// A voice's output level while no note sets it: where it starts, and where the last note-off of Free mode leaves it.
// The grain level is applied to every grain apart from it.
inline constexpr float kRestingVoiceLevel = 0.8f;

// One setting as a request: any thread stores it, the audio thread loads it once per block. Relaxed, because each
// setting stands alone; copying copies the value.
template <typename T> class RequestedValue
{
public:
  static_assert(std::atomic<T>::is_always_lock_free, "the audio thread reads it");
  constexpr RequestedValue(T value = T{}) : mValue(value) {}
  RequestedValue(const RequestedValue& other) : mValue(other.Load()) {}
  RequestedValue& operator=(const RequestedValue& other)
  {
    Store(other.Load());
    return *this;
  }
  RequestedValue& operator=(T value)
  {
    Store(value);
    return *this;
  }
  operator T() const { return Load(); }
  T Load() const { return mValue.load(std::memory_order_relaxed); }
  void Store(T value) { mValue.store(value, std::memory_order_relaxed); }

private:
  std::atomic<T> mValue;
};

template <typename T> using PlainValue = T;

// The record, once as plain values (the block's snapshot) and once as requests (what the setters write).
template <template <typename> class Slot> struct GrainVoiceSettingsRecord
{
  Slot<bool> strictKey{false};
  Slot<float> speed{1.0f};
  Slot<int32_t> headCount{1};
  std::array<Slot<float>, kMaxReadHeads> headSpeed{};
  std::array<Slot<float>, kMaxReadHeads> headPitch{};
  std::array<Slot<float>, kMaxReadHeads> headLevel{1.0f, 1.0f, 1.0f};
  std::array<Slot<float>, kMaxReadHeads> headSize{0.05f, 0.05f, 0.05f};
  std::array<Slot<float>, kMaxReadHeads> headSpread{};
  Slot<float> headStagger{0.0f};
  Slot<float> headGain{1.0f};
  Slot<float> size{0.1f};
  Slot<float> density{20.0f};
  Slot<float> jitter{0.0f};
  Slot<float> spread{0.0f};
  Slot<float> pan{0.0f};
  Slot<float> voiceLevel{kRestingVoiceLevel};
  // The layer's Level modulation, added to the voice's own level (0 while nothing modulates it).
  Slot<float> levelModulation{0.0f};
  Slot<float> grainLevel{1.0f};
  Slot<float> dynamicProbability{0.0f};
  Slot<float> dynamicRange{0.0f};
  Slot<float> cutoff{20000.0f};
  Slot<float> resonance{0.0f};
  Slot<float> drive{0.0f};
  Slot<int32_t> filterModel{kDefaultFilterModel};
  Slot<float> reverseProbability{0.0f};
  Slot<int32_t> varMode{0};
  Slot<int32_t> varRange{1};
  Slot<int32_t> varDirection{0};
  Slot<int32_t> varScale{0};
  Slot<int32_t> pitchMode{4};
  Slot<int32_t> key{0};
  Slot<int32_t> noteMode{1};  // kNoteModeHold
  Slot<int32_t> windowA{0};
  Slot<float> decay{5.0f};
  Slot<float> pitchProbability{0.0f};
  Slot<float> glideTime{0.0f};
  Slot<float> tilt{0.5f};
  Slot<float> curve{0.5f};
  Slot<float> sides{0.5f};
  Slot<bool> sizeSync{false};
  Slot<int32_t> sizeDivision{9};
  Slot<int32_t> sizeFeel{0};
  Slot<float> tempo{120.0f};
  Slot<bool> densitySync{false};
  Slot<int32_t> densityDivision{9};
  Slot<int32_t> densityFeel{0};
  Slot<bool> speedSync{false};
  Slot<int32_t> speedDivision{9};
  Slot<int32_t> speedFeel{0};
  Slot<int32_t> ratioMode{0};  // kRatioFree
  Slot<float> overlap{3.0f};
  Slot<float> scanRate{0.0f};
  Slot<float> scanDepth{0.0f};
  Slot<float> loopIn{0.0f};
  Slot<float> loopOut{1.0f};
  Slot<bool> loopEnabled{false};
  Slot<bool> freeze{false};
  Slot<int32_t> triggerMode{0};  // kTriggerFree
  Slot<int32_t> burst{1};
  Slot<int32_t> euclidSteps{16};
  Slot<int32_t> euclidFills{4};
  Slot<int32_t> euclidRotation{0};
  // Window morph: reaches the sound only while windowMorph is on, which nothing in the system turns on yet.
  Slot<bool> windowMorph{false};
  Slot<int32_t> windowB{0};
  Slot<float> morphAmount{0.0f};
  Slot<float> morphRate{0.0f};
};

using GrainVoiceSettings = GrainVoiceSettingsRecord<PlainValue>;
using GrainVoiceRequests = GrainVoiceSettingsRecord<RequestedValue>;

// Calls f(from.x, to.x, rule) for every setting. The rule is the setting's range: a value that is not finite
// takes the fallback, others are limited to [lo, hi]; settings whose every use limits them itself pass unchanged.
struct SettingRange
{
  float lo, hi, fallback;
};
struct SettingCount
{
  int32_t lo, hi;
};
struct SettingAsIs
{
};
template <typename From, typename To, typename F> void VisitGrainVoiceSettings(From& a, To& b, F&& f)
{
  const SettingAsIs asIs;
  f(a.strictKey, b.strictKey, asIs);
  f(a.speed, b.speed, SettingRange{-2.0f, 2.0f, 0.0f});
  f(a.headCount, b.headCount, SettingCount{1, kMaxReadHeads});
  for (size_t h = 0; h < size_t(kMaxReadHeads); ++h)
  {
    f(a.headSpeed[h], b.headSpeed[h], SettingRange{-2.0f, 2.0f, 0.0f});
    f(a.headPitch[h], b.headPitch[h], SettingRange{-24.0f, 24.0f, 0.0f});
    f(a.headLevel[h], b.headLevel[h], SettingRange{0.0f, 1.0f, 1.0f});
    f(a.headSize[h], b.headSize[h], SettingRange{0.001f, 3.0f, 0.05f});
    f(a.headSpread[h], b.headSpread[h], SettingRange{0.0f, 1.0f, 0.0f});
  }
  f(a.headStagger, b.headStagger, SettingRange{0.0f, 1.0f, 0.0f});
  f(a.headGain, b.headGain, SettingRange{0.0f, 1.0f, 1.0f});
  f(a.size, b.size, SettingRange{0.001f, 3.0f, 0.1f});
  f(a.density, b.density, SettingRange{kMinGrainDensity, kMaxGrainDensity, 20.0f});
  f(a.jitter, b.jitter, SettingRange{0.0f, 0.5f, 0.0f});
  f(a.spread, b.spread, SettingRange{0.0f, 1.0f, 0.0f});
  f(a.pan, b.pan, SettingRange{-1.0f, 1.0f, 0.0f});
  f(a.voiceLevel, b.voiceLevel, SettingRange{0.0f, 2.0f, 0.0f});
  f(a.levelModulation, b.levelModulation, SettingRange{-2.0f, 2.0f, 0.0f});
  f(a.grainLevel, b.grainLevel, SettingRange{0.0f, 1.0f, 0.0f});
  f(a.dynamicProbability, b.dynamicProbability, SettingRange{0.0f, 1.0f, 0.0f});
  f(a.dynamicRange, b.dynamicRange, SettingRange{0.0f, 1.0f, 0.0f});
  f(a.cutoff, b.cutoff, SettingRange{20.0f, 20000.0f, 20000.0f});
  f(a.resonance, b.resonance, SettingRange{0.0f, 1.0f, 0.0f});
  f(a.drive, b.drive, SettingRange{0.0f, 1.0f, 0.0f});
  f(a.filterModel, b.filterModel, SettingCount{0, kFilterModelCount - 1});
  f(a.reverseProbability, b.reverseProbability, SettingRange{0.0f, 1.0f, 0.0f});
  f(a.varMode, b.varMode, SettingCount{0, 4});
  f(a.varRange, b.varRange, SettingCount{1, 3});
  f(a.varDirection, b.varDirection, SettingCount{0, 2});
  f(a.varScale, b.varScale, SettingCount{0, 11});
  f(a.pitchMode, b.pitchMode, SettingCount{0, 4});
  f(a.key, b.key, SettingCount{0, 13});
  f(a.noteMode, b.noteMode, asIs);
  f(a.windowA, b.windowA, asIs);
  f(a.decay, b.decay, SettingRange{0.1f, 15.0f, 5.0f});
  f(a.pitchProbability, b.pitchProbability, SettingRange{0.0f, 1.0f, 0.0f});
  f(a.glideTime, b.glideTime, SettingRange{0.0f, 2.0f, 0.0f});
  f(a.tilt, b.tilt, SettingRange{0.0f, 1.0f, 0.5f});
  f(a.curve, b.curve, SettingRange{0.0f, 1.0f, 0.5f});
  f(a.sides, b.sides, SettingRange{0.0f, 1.0f, 0.5f});
  f(a.sizeSync, b.sizeSync, asIs);
  f(a.sizeDivision, b.sizeDivision, asIs);
  f(a.sizeFeel, b.sizeFeel, asIs);
  f(a.tempo, b.tempo, asIs);
  f(a.densitySync, b.densitySync, asIs);
  f(a.densityDivision, b.densityDivision, asIs);
  f(a.densityFeel, b.densityFeel, asIs);
  f(a.speedSync, b.speedSync, asIs);
  f(a.speedDivision, b.speedDivision, asIs);
  f(a.speedFeel, b.speedFeel, asIs);
  f(a.ratioMode, b.ratioMode, asIs);
  f(a.overlap, b.overlap, SettingRange{1.0f, 8.0f, 3.0f});
  f(a.scanRate, b.scanRate, SettingRange{0.0f, 5.0f, 0.0f});
  f(a.scanDepth, b.scanDepth, SettingRange{0.0f, 0.5f, 0.0f});
  f(a.loopIn, b.loopIn, SettingRange{0.0f, 1.0f, 0.0f});
  f(a.loopOut, b.loopOut, SettingRange{0.0f, 1.0f, 1.0f});
  f(a.loopEnabled, b.loopEnabled, asIs);
  f(a.freeze, b.freeze, asIs);
  f(a.triggerMode, b.triggerMode, asIs);
  f(a.burst, b.burst, SettingCount{1, 16});
  f(a.euclidSteps, b.euclidSteps, asIs);
  f(a.euclidFills, b.euclidFills, asIs);
  f(a.euclidRotation, b.euclidRotation, asIs);
  f(a.windowMorph, b.windowMorph, asIs);
  f(a.windowB, b.windowB, SettingCount{0, 7});
  f(a.morphAmount, b.morphAmount, SettingRange{0.0f, 1.0f, 0.0f});
  f(a.morphRate, b.morphRate, SettingRange{0.0f, 5.0f, 0.0f});
}

template <typename T, typename Rule> T Sanitised(T value, Rule rule)
{
  if constexpr (std::is_same_v<Rule, SettingRange>)
    return ClampNonFiniteToFallback(value, rule.lo, rule.hi, rule.fallback);
  else if constexpr (std::is_same_v<Rule, SettingCount>)
    return std::clamp(value, rule.lo, rule.hi);
  else
    return value;
}

// The requests as one block sees them, each setting within its range.
inline GrainVoiceSettings SanitisedSettings(const GrainVoiceRequests& requests)
{
  GrainVoiceSettings out;
  VisitGrainVoiceSettings(requests, out,
                          [](const auto& from, auto& to, auto rule) { to = Sanitised(from.Load(), rule); });
  return out;
}

// The level a voice plays at: its own (its note's, or the Free-mode level) moved by the layer's Level modulation.
// A modulation that falls to zero or ends leaves the voice's own level as it was.
inline float VoiceOutputLevel(float voiceLevel, float levelModulation)
{
  const float own = std::isfinite(voiceLevel) ? voiceLevel : 0.0f;
  const float moved = std::isfinite(levelModulation) ? own + levelModulation : own;
  return std::clamp(moved, 0.0f, 2.0f);
}

// Copies every setting of one voice's requests into another's, each within its range: the settings a block would
// take from the first voice.
inline void CopySettings(const GrainVoiceRequests& from, GrainVoiceRequests& to)
{
  VisitGrainVoiceSettings(from, to, [](const auto& a, auto& b, auto rule) { b = Sanitised(a.Load(), rule); });
}
