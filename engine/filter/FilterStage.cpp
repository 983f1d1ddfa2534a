// A stereo ladder-filter stage with drive, saturation, bypass ramp and non-finite recovery.
#include "engine/filter/FilterStage.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/FastTanh.h"
#include "engine/dsp/SafeSampleRate.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <typeinfo>

// Carries a stereo signal through a pair of ladder models, an optional drive and a tanh
// saturation, with a ramp between dry and filtered sound. Setters leave values in relaxed atomics;
// BeginBlock picks them up once per block, so the per-frame code reads plain members. ProcessFrame
// moves the ramp and calls ProcessFilterStage, which can also be called directly without it.
// Prepare must come first: until then the processing calls leave the samples untouched.
static_assert(std::atomic<float>::is_always_lock_free, "the targets are shared with the audio thread");

namespace
{
constexpr float kBypassCutoff = 19000.0f;
constexpr float kInputLimit = 8.0f;

// Both channels as the lanes of one double pair: the drive law and the saturation run on it and round to float once,
// at the end. Its tanh rounds to the nearest double (libm's tanhf is up to 2 ulp off) at a fraction of tanhf's cost,
// which otherwise dominates the cheaper models.
DoublePair Widen(float left, float right) { return DoublePair{static_cast<double>(left), static_cast<double>(right)}; }
}  // namespace

FilterStage::FilterStage(FilterStageKind kind, ModelFactory factory) : mKind(kind), mFactory(factory) {}

void FilterStage::Prepare(float sampleRate)
{
  mSampleRate = SafeSampleRate(sampleRate);
  for (int i = 0; i < kFilterModelCount; ++i)
  {
    mLeftModels[static_cast<size_t>(i)] = mFactory(i, mSampleRate);
    mRightModels[static_cast<size_t>(i)] = mFactory(i, mSampleRate);
    assert(mLeftModels[static_cast<size_t>(i)] && mRightModels[static_cast<size_t>(i)]);
  }
  mLeft = mLeftModels[static_cast<size_t>(mModelIndex)].get();
  mRight = mRightModels[static_cast<size_t>(mModelIndex)].get();
  PairModels();
  // 1 ms in frames: at 48000 Hz the step is 1/48, so a full fade takes 48 frames.
  mWetStep = 1.0f / (mSampleRate * 0.001f);
  mWet = 0.0f;
  // New models know nothing of the recorded values, so BeginBlock must push them even if
  // unchanged.
  mModelsNeedUpdate = true;
  BeginBlock();
}

void FilterStage::RequestModel(int modelIndex)
{
  // Clamping keeps -1 free to mean that no request is waiting.
  mRequestedModel.store(std::clamp(modelIndex, 0, kFilterModelCount - 1), std::memory_order_relaxed);
}

void FilterStage::SetCutoff(float cutoffHz)
{
  // std::clamp lets NaN through, and a stored NaN would compare unequal in every BeginBlock.
  if (std::isfinite(cutoffHz))
    mCutoffTarget.store(std::clamp(cutoffHz, 20.0f, 20000.0f), std::memory_order_relaxed);
}

void FilterStage::SetResonance(float resonance)
{
  if (std::isfinite(resonance))
    mResonanceTarget.store(std::clamp(resonance, 0.0f, 1.0f), std::memory_order_relaxed);
}

void FilterStage::SetDrive(float drive)
{
  if (std::isfinite(drive))
    mDriveTarget.store(std::clamp(drive, 0.0f, 1.0f), std::memory_order_relaxed);
}

void FilterStage::BeginBlock()
{
  if (!Prepared())
    return;
  // Reading and clearing in one step cannot erase a request that arrives in between; of several
  // requests the last wins. A switch comes first because it forces the update below.
  const int requested = mRequestedModel.exchange(-1, std::memory_order_relaxed);
  if (requested >= 0 && requested != mModelIndex)
    SelectModel(requested);

  const float cutoff = mCutoffTarget.load(std::memory_order_relaxed);
  const float resonance = mResonanceTarget.load(std::memory_order_relaxed);
  if (mModelsNeedUpdate || cutoff != mCutoff || resonance != mResonance)
  {
    mCutoff = cutoff;
    mResonance = resonance;
    UpdateFilter();
  }

  const float drive = mDriveTarget.load(std::memory_order_relaxed);
  mDriveOn = drive > 0.001f;
  // Drive 0.5 gives a gain of 3.75, drive 1 gives 12.
  mDriveGain = 11.0f * drive * drive + 1.0f;
  // tanh(a)/g·makeup as one factor.
  mDriveScale = 1.0 / (0.7 / static_cast<double>(mDriveGain) + 0.3) / static_cast<double>(mDriveGain);
  // The positive half is driven a little harder than the negative one, for even harmonics.
  mDrivePositive = 1.0f + 0.1f * drive;
  mDriveNegative = 1.0f - 0.1f * drive;

  bool active = false;
  if (mKind == FilterStageKind::Voice)
    active = !(mCutoff >= kBypassCutoff && mResonance <= 0.01f && !mDriveOn);
  else
    active = mCutoff < kBypassCutoff || mDriveOn;
  mWetTarget = active ? 1.0f : 0.0f;
}

void FilterStage::SelectModel(int modelIndex)
{
  // A model change starts the new models from silence, as freshly built ones would.
  mModelIndex = modelIndex;
  mLeft = mLeftModels[static_cast<size_t>(modelIndex)].get();
  mRight = mRightModels[static_cast<size_t>(modelIndex)].get();
  PairModels();
  mLeft->Reset();
  mRight->Reset();
  mModelsNeedUpdate = true;
}

void FilterStage::PairModels()
{
  const LadderFilterBase& left = *mLeft;
  const LadderFilterBase& right = *mRight;
  // Compares the run-time classes of the two objects, not the declared base type.
  mPaired = typeid(left) == typeid(right);
}

void FilterStage::SetModelsCutoff(float cutoff)
{
  // The qualified call in the other branch skips the override, whose cast needs both models to be
  // of one class.
  if (mPaired)
    mLeft->SetCutoffPair(*mRight, cutoff);
  else
    mLeft->LadderFilterBase::SetCutoffPair(*mRight, cutoff);
}

float FilterStage::ClampCutoff(float cutoffHz) const
{
  const float highest = mSampleRate * 0.5f * GetFilterModelLimits(mModelIndex).highestCutoffFraction;
  // The 20 Hz floor is applied last, so it wins over the upper limit.
  return std::max(std::min(cutoffHz, highest), 20.0f);
}

void FilterStage::UpdateFilter()
{
  const float cutoff = ClampCutoff(mCutoff);
  const float resonance = std::max(std::min(mResonance, GetFilterModelLimits(mModelIndex).highestResonance), 0.0f);
  // Cutoff before resonance on both sides: Krajeski's resonance gain depends on the cutoff it was last given.
  SetModelsCutoff(cutoff);
  mLeft->SetResonance(resonance);
  mRight->SetResonance(resonance);
  mAppliedCutoff = cutoff;
  mAppliedResonance = resonance;
  mModelsNeedUpdate = false;
}

void FilterStage::SetModelCutoff(float cutoffHz)
{
  if (!Prepared() || !std::isfinite(cutoffHz))
    return;
  const float cutoff = ClampCutoff(cutoffHz);
  SetModelsCutoff(cutoff);
  mAppliedCutoff = cutoff;
  // mCutoff still holds the recorded value, so without this flag BeginBlock would see no change
  // and leave the modulated cutoff in place.
  mModelsNeedUpdate = true;
}

DoublePair FilterStage::ApplyDrive(float left, float right) const
{
  float a = mDriveGain * left;
  float b = mDriveGain * right;
  // At drive 1, inputs of 0.1 and -0.1 become 1.32 and -1.08 before the tanh.
  a *= a >= 0.0f ? mDrivePositive : mDriveNegative;
  b *= b >= 0.0f ? mDrivePositive : mDriveNegative;
  return ExpTanhPair(Widen(a, b)) * mDriveScale;
}

void FilterStage::ProcessFilterStage(float& left, float& right)
{
  if (!Prepared())
    return;
  float l = ClampNanToHigh(left, -kInputLimit, kInputLimit);
  float r = ClampNanToHigh(right, -kInputLimit, kInputLimit);
  if (mPaired)
    mLeft->ProcessPair(*mRight, l, r);
  else
    mLeft->LadderFilterBase::ProcessPair(*mRight, l, r);
  // A non-finite value in a recursive model's state would persist, so both channels are cleared
  // even if only one failed, and this frame is silent. UpdateFilter then brings back the block's
  // cutoff in place of a per-sample one.
  if (!std::isfinite(l) || !std::isfinite(r))
  {
    left = 0.0f;
    right = 0.0f;
    mLeft->Reset();
    mRight->Reset();
    UpdateFilter();
    return;
  }
  const DoublePair driven = mDriveOn ? ApplyDrive(l, r) : Widen(l, r);
  if (mKind == FilterStageKind::Voice)
  {
    const DoublePair v = ExpTanhPair(driven);
    l = static_cast<float>(v[0]);
    r = static_cast<float>(v[1]);
    // Keeps denormals out of whatever feeds back from here.
    if (std::fabs(l) < 1e-20f)
      l = 0.0f;
    if (std::fabs(r) < 1e-20f)
      r = 0.0f;
  }
  else
  {
    // Slope 1 around zero like the plain tanh, but with a ceiling of 2 instead of 1.
    const DoublePair v = 2.0 * ExpTanhPair(0.5 * driven);
    l = static_cast<float>(v[0]);
    r = static_cast<float>(v[1]);
  }
  left = l;
  right = r;
}

void FilterStage::ProcessFrame(float& left, float& right)
{
  // min and max stop the ramp exactly on its target, which the tests against 0 and 1 below rely
  // on.
  if (mWet < mWetTarget)
    mWet = std::min(mWet + mWetStep, mWetTarget);
  else if (mWet > mWetTarget)
    mWet = std::max(mWet - mWetStep, mWetTarget);
  // The models do not run while dry, so their state stays as it was when the fade ended.
  if (mWet <= 0.0f)
    return;
  const float dryLeft = left;
  const float dryRight = right;
  ProcessFilterStage(left, right);
  if (mWet < 1.0f)
  {
    left = dryLeft + (left - dryLeft) * mWet;
    right = dryRight + (right - dryRight) * mWet;
  }
}

void FilterStage::ProcessBlock(float* left, float* right, int frames)
{
  if (!Prepared())
    return;
  for (int i = 0; i < frames; ++i)
    ProcessFrame(left[i], right[i]);
}

void FilterStage::Reset()
{
  if (!Prepared())
    return;
  mLeft->Reset();
  mRight->Reset();
  UpdateFilter();
}
