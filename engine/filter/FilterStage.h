// A stereo ladder-filter stage: a left and a right model, input clamp, drive, output saturation, a 1 ms bypass
// ramp and a reset when a model goes non-finite.
#pragma once

#include "engine/dsp/FastTanh.h"
#include "engine/filter/LadderFilter.h"

#include <array>
#include <atomic>
#include <memory>

// The voices and the stretch path end with tanh and flush tiny values; the master bus ends with 2·tanh(v/2) and
// also fades in for a low cutoff or drive alone, whatever the resonance.
enum class FilterStageKind
{
  Voice,
  Master,
};

class FilterStage
{
public:
  using ModelFactory = std::unique_ptr<LadderFilterBase> (*)(int modelIndex, float sampleRate);

  explicit FilterStage(FilterStageKind kind = FilterStageKind::Voice, ModelFactory factory = MakeLadderFilter);

  // Setup thread, while the audio thread is not processing this stage: builds all ten models per channel at this
  // rate, so that a model change later only switches between ready models and never allocates on the audio
  // thread. Clears the signal state and the bypass ramp.
  void Prepare(float sampleRate);

  // Any thread: these only record the value; the audio thread applies it at its next BeginBlock. Non-finite
  // values are ignored; cutoff is held to 20..20000 Hz, resonance and drive to 0..1, the model index to 0..9.
  void RequestModel(int modelIndex);
  void SetCutoff(float cutoffHz);
  void SetResonance(float resonance);
  void SetDrive(float drive);

  // Audio thread, at the start of every block: switches to a requested model (starting it from silence), pushes
  // changed cutoff and resonance into the models within the model's limits, and fixes the drive and the
  // bypass target for the block. A request for the model already in use changes nothing.
  void BeginBlock();

  // Audio thread: a cutoff modulated per sample (the filter envelope), pushed straight into both models within
  // the model's limits; the next BeginBlock restores the recorded cutoff.
  void SetModelCutoff(float cutoffHz);

  // Audio thread: one stereo sample through clamp, models, non-finite reset, drive and saturation; no ramp.
  void ProcessFilterStage(float& left, float& right);
  // Audio thread: one stereo sample with the bypass ramp: unfiltered while the ramp is at 0, blended while it moves.
  void ProcessFrame(float& left, float& right);
  void ProcessBlock(float* left, float* right, int frames);

  // Audio thread: clears the current models' signal state and pushes cutoff and resonance again.
  void Reset();
  // Audio thread: back to fully dry, so a filter in use fades in again over the bypass ramp.
  void ResetWet() { mWet = 0.0f; }

  int ModelIndex() const { return mModelIndex; }
  // The values the current models were last given, after the model's limits.
  float AppliedCutoff() const { return mAppliedCutoff; }
  float AppliedResonance() const { return mAppliedResonance; }
  float Wet() const { return mWet; }
  float SampleRate() const { return mSampleRate; }
  bool Prepared() const { return mLeft != nullptr; }

private:
  void SelectModel(int modelIndex);
  void PairModels();
  void SetModelsCutoff(float cutoff);
  void UpdateFilter();
  float ClampCutoff(float cutoffHz) const;
  // The drive law on both channels: tanh(a)/g·makeup, lane for lane.
  DoublePair ApplyDrive(float left, float right) const;

  const FilterStageKind mKind;
  const ModelFactory mFactory;

  std::atomic<int> mRequestedModel{-1};
  std::atomic<float> mCutoffTarget{20000.0f};
  std::atomic<float> mResonanceTarget{0.0f};
  std::atomic<float> mDriveTarget{0.0f};

  std::array<std::unique_ptr<LadderFilterBase>, kFilterModelCount> mLeftModels;
  std::array<std::unique_ptr<LadderFilterBase>, kFilterModelCount> mRightModels;
  LadderFilterBase* mLeft = nullptr;
  LadderFilterBase* mRight = nullptr;
  // Both channels of one class: they run through the left model's ProcessPair and SetCutoffPair.
  bool mPaired = false;
  int mModelIndex = kDefaultFilterModel;
  float mSampleRate = 0.0f;

  // What the block runs with, taken from the targets by BeginBlock.
  float mCutoff = 20000.0f;
  float mResonance = 0.0f;
  float mAppliedCutoff = 0.0f;
  float mAppliedResonance = 0.0f;
  bool mModelsNeedUpdate = true;
  bool mDriveOn = false;
  float mDriveGain = 1.0f;
  double mDriveScale = 1.0;
  float mDrivePositive = 1.0f;
  float mDriveNegative = 1.0f;
  float mWetTarget = 0.0f;
  float mWetStep = 0.0f;
  float mWet = 0.0f;
};
