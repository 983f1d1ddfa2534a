// The grain voice's running state, opened to the tests that inspect it or inject faults into it.
#pragma once

#include "engine/grain/GrainVoice.h"

// Each accessor goes straight to a member of the voice passed in, so nothing is cached here. State
// a test may overwrite comes back as a mutable reference, the rest as a copy, a const reference or
// a pointer to const. The plain fields are reached without synchronisation, so use them only while
// no other thread is rendering that voice.
struct GrainVoiceTestAccess
{
  static std::array<Grain, kGrainPoolSize>& Grains(GrainVoice& v) { return v.mGrains; }
  static const PitchAnalysis* Analysis(const GrainVoice& v) { return v.mAnalysis; }
  // The index is not checked, so head must be a valid position in the array.
  static std::atomic<float>& HeadPosition(GrainVoice& v, size_t head) { return v.mHeadPosition[head]; }
  static float& GlideTarget(GrainVoice& v) { return v.mGlideTarget; }
  static float& GlideCurrent(GrainVoice& v) { return v.mGlideCurrent; }
  static float& NoteOffsetTarget(GrainVoice& v) { return v.mNoteOffsetTarget; }
  static float& NoteOffsetCurrent(GrainVoice& v) { return v.mNoteOffsetCurrent; }
  static float& ScanPhase(GrainVoice& v) { return v.mScanPhase; }
  static float& EffectiveMorph(GrainVoice& v) { return v.mEffectiveMorph; }
  static uint32_t RngState(const GrainVoice& v) { return v.mRngState; }
  static int32_t PendingBurst(const GrainVoice& v) { return v.mPendingBurst; }
  static int32_t PendingFilterModel(const GrainVoice& v) { return v.mPendingFilterModel; }
  // This reference shows later pattern changes, whereas EuclidStep below returns a snapshot.
  static const std::array<uint8_t, kMaxEuclidSteps>& EuclidPattern(const GrainVoice& v) { return v.mEuclidPattern; }
  static int32_t EuclidStep(const GrainVoice& v) { return v.mEuclidStep; }
  // Only loads the flag, so a pending request stays pending after the check.
  static bool ClearRequested(const GrainVoice& v) { return v.mClearRequest.load(); }
  static float FilterWet(const GrainVoice& v) { return v.mFilterWet; }
  static float RootNote(const GrainVoice& v) { return v.mRootNote; }
  static double& BlockBeat(GrainVoice& v) { return v.mBlockBeat; }
  static double& BeatsPerSample(GrainVoice& v) { return v.mBeatsPerSample; }
};
