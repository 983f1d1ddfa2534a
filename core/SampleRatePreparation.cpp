// Sample-rate preparation: every rate-dependent stage is prepared for the host's rate, the state that must not
// carry over is cleared, the latency is reported and every parameter is applied again.
#include "core/TessaloomV2.h"

#include <algorithm>
#include <cmath>

void TessaloomV2::OnReset()
{
  const AudioSide::OwnerScope owner(mAudioSide);
  SampleSwapLock::SharedHold hold(mSamples.Lock());
  const double fs = GetSampleRate();

  // A live take recorded at the old rate cannot go on at the new one: Input falls back to File (the next block
  // ends the take) and the idle tick shows why. The host is not told of this change.
  if (!(fs == mSamples.SessionRate()) && static_cast<int>(GetParam(kInputMode)->Value()) != 0)
  {
    GetParam(kInputMode)->Set(0.);
    mLive.CancelStart();
    mLive.NoteRateChange();
  }
  mSamples.SetSessionRate(fs);
  // Also what came while processing was stopped: it met no prepared voice.
  mHeldBackMidi.Clear();
  // Audio restored or loaded while processing was not active is converted now, and only now.
  mSamples.ConvertAudioAwaitingSessionRate(fs);
  mBlock.Transport().SetSampleRate(fs);

  const float rate = static_cast<float>(fs);
  mEngine.Prepare(rate);
  mEngine.EnsureLayer2Buffer();
  mInteraction.Prepare(rate, mEngine.GetLayer(0), mEngine.GetLayer(1));
  mSubOscillator.Prepare(rate);
  mMasterFilter.Prepare(rate);
  mMasterFilter.RequestModel(static_cast<int>(GetParam(kMasterFilterModel)->Value()));
  mDelay.Prepare(fs, 3.0);
  mReverb.Prepare(rate);
  // The section returns its wet signal alone; the reverb-mix smoother does the mixing.
  mReverb.SetWetMix(1.0f);
  mCompressor.Prepare(rate);
  for (size_t layer = 0; layer < 2; ++layer)
  {
    mRouter.State().densitySmoother[layer].Prepare(rate, 0.010);
    mRouter.State().cutoffSmoother[layer].Prepare(rate, 0.010);
    mMacros[layer].Reset(rate);
  }
  mModulation.Reset(rate, static_cast<float>(std::max(GetParam(kBPM)->Value(), 20.0)));

  if (GetLatency() != kLatencySamples)
    SetLatency(kLatencySamples);

  ReapplyAllParams(false);
  // After the targets are set, so the output smoothers start at them rather than gliding from 1.
  mOutputChain.Prepare(rate);
  // Last, once layer 2's own buffer exists (made just now at the first activation) and every parameter is applied:
  // what a take or loop reaches in its first blocks at this rate is committed before the host can send one.
  mSamples.KeepRecordingMemoryCommitted(fs);
}

void TessaloomV2::OnDeactivate()
{
  mSamples.StopCommittingRecordingMemory();
  // What waited for a block belongs to none that will play: notes held back now would sound in the first block
  // after the next activation, and the notes they would end are gone by then (preparation frees every voice).
  mHeldBackMidi.Clear();
}
