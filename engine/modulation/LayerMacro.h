// A layer's Macro knob, which pushes nine grain settings each over its own part of the knob's travel, and the Morph
// LFO, whose nine slow sub-LFOs at golden-ratio phase offsets make those pushes breathe.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

inline constexpr int kMacroDestinationCount = 9;

enum EMacroDestination : int32_t
{
  kMacroJitter = 0,
  kMacroSpread,
  kMacroPitchProbability,
  kMacroDynamicProbability,
  kMacroDynamicRange,
  kMacroReverseProbability,
  kMacroScanRate,
  kMacroScanDepth,
  kMacroDensity,  // the target of the layer's density smoother
};

enum EMorphShape : int32_t
{
  kMorphSine = 0,
  kMorphSaw,
  kMorphSquare,
  kMorphRandom,
};

struct MacroDestinationInfo
{
  const char* name;
  float rampStart;  // the push is 0 at or below this macro value
  float rampEnd;  // and full at or above this one
  float depth;  // the full push, in the destination's units
  float lo;
  float hi;
};

inline constexpr std::array<MacroDestinationInfo, kMacroDestinationCount> kMacroDestinations{{
  {"Jitter", 0.0f, 0.75f, 0.3f, 0.0f, 0.5f},
  {"Spread", 0.0f, 0.5f, 0.8f, 0.0f, 1.0f},
  {"PitchProb", 0.2f, 0.85f, 0.6f, 0.0f, 1.0f},
  {"DynProb", 0.25f, 0.8f, 0.5f, 0.0f, 1.0f},
  {"DynRange", 0.25f, 0.8f, 0.4f, 0.0f, 1.0f},
  {"RevProb", 0.45f, 1.0f, 0.4f, 0.0f, 1.0f},
  {"ScanRate", 0.5f, 1.0f, 2.5f, 0.0f, 5.0f},
  {"ScanDepth", 0.5f, 1.0f, 0.25f, 0.0f, 0.5f},
  {"Density", 0.15f, 0.9f, 80.0f, 1.0f, 3.4e38f},
}};

// The values the macro step hands to the layer: a destination whose `write` is false keeps what the parameter
// routing last gave it.
struct MacroOutput
{
  std::array<float, kMacroDestinationCount> value{};
  std::array<bool, kMacroDestinationCount> write{};
};

// The Morph LFO rate knob (0..0.5 Hz) read as a sync division while Sync is on: -1 at or below 0.001, else the
// fastest rate gives "1/64" (0) and the slowest "4/1" (15).
int32_t NormalizedToSyncDivision(float x);

// Threads: the setters run on any thread and only record the value; Reset runs during sample-rate preparation;
// Apply on the audio thread, once per block; the editor reads the two display arrays from any thread.
class LayerMacro
{
public:
  LayerMacro();

  // Sample-rate preparation: the sub-LFO phases go back to their golden-ratio offsets.
  void Reset(float sampleRate);

  void SetMacro(float value);
  void SetMorphRate(float hz);
  void SetMorphSync(bool on);
  void SetMorphDivision(int32_t division);
  void SetMorphShape(int32_t shape);
  // Both layers start with every destination but Density switched on.
  void SetTarget(int destination, bool on);
  bool Target(int destination) const;

  // Audio thread: base holds the destinations' parameter values in their units (Jitter s, the probabilities 0..1,
  // ScanRate Hz, Density Hz); beats is the lane clock at the start of the block.
  void Apply(int frames, double beats, const std::array<float, kMacroDestinationCount>& base, MacroOutput& out);

  // Any thread, for the editor: how far each destination is pushed (0..1) and what that adds to its value.
  float EffectiveAmount(int destination) const;
  float AddedValue(int destination) const;
  // Audio thread: a sub-LFO's free-running phase.
  float Phase(int i) const { return mPhases[Index(i)]; }

private:
  static size_t Index(int i)
  {
    return size_t(i < 0 ? 0 : (i >= kMacroDestinationCount ? kMacroDestinationCount - 1 : i));
  }
  void MorphMultipliers(int frames, double beats, std::array<float, kMacroDestinationCount>& k);
  float NextHeldValue();

  float mSampleRate = 48000.0f;
  std::atomic<float> mMacro{0.0f};
  std::atomic<float> mMorphRate{0.0f};
  std::atomic<bool> mMorphSync{false};
  std::atomic<int32_t> mMorphDivision{7};
  std::atomic<int32_t> mMorphShape{kMorphSine};
  std::array<std::atomic<bool>, kMacroDestinationCount> mTargets{};
  std::array<float, kMacroDestinationCount> mPhases{};
  std::array<float, kMacroDestinationCount> mHeld{};
  // Owned by the layer's macro, so that no two instances or threads share a random sequence.
  uint32_t mRandomState = 12345u;
  std::array<std::atomic<float>, kMacroDestinationCount> mEffective{};
  std::array<std::atomic<float>, kMacroDestinationCount> mAdded{};
};
