// Pitch tracking of the layers' audio: which analysis is each layer's newest (a stamp per layer), the requests to
// track a take once it settles, the copies of a take's audio that the audio thread makes for it, the tracking
// thread that analyses a copy and installs the result, and the analyses that follow audio a load handed over.
#pragma once

#include "core/PitchCopyHandoff.h"
#include "core/SampleSwapLock.h"
#include "engine/layer/LayerEngine.h"
#include "storage/pitch/FollowingPitch.h"
#include "storage/pitch/PitchTracker.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class LayerPitch
{
public:
  // analysisMutex is the mutex under which a buffer's analysis is replaced (the audio mailbox's).
  LayerPitch(LayerEngine& engine, SampleSwapLock& sampleLock, std::mutex& analysisMutex)
    : mEngine(engine), mSampleLock(sampleLock), mAnalysisMutex(analysisMutex)
  {
  }

  // Any thread: the layer's audio changed (a clear, a load, a long pedal press); a tracking under way or asked for
  // is dropped, its result never installed.
  void Drop(int layer)
  {
    mGeneration[size_t(layer & 1)].fetch_add(1);
    mRequest[size_t(layer & 1)].store(false);
  }
  // Any thread, the audio thread included: the layer's take settled; the idle tick has its audio copied and tracked.
  void Ask(int layer) { mRequest[size_t(layer & 1)].store(true); }
  // Any thread: the stamp of the layer's newest analysis.
  uint64_t Generation(int layer) const { return mGeneration[size_t(layer & 1)].load(); }

  // The restoring thread, while no take records: hands a copy of the layer's audio to the tracking thread, or
  // installs an empty analysis at once for an empty buffer. Takes the shared side of the sample lock. A thread that
  // cannot start is logged, never thrown.
  void Start(int layer);
  // The restoring thread, under the shared side of the sample lock, once the layer's audio was replaced by audio
  // whose analysis follows: that analysis becomes the layer's newest. It is installed once both it and its audio
  // have arrived; an analysis that did not finish has the audio tracked instead.
  void Follow(int layer, std::shared_ptr<FollowingPitch> following);
  // UI thread, every idle tick: raised requests become copies made by the audio thread; finished copies go to the
  // tracking thread; arrived following analyses are installed, those of replaced audio abandoned. A following
  // analysis that a newer load stopped is tracked from its signal only once no load is pending
  // (trackStopped): a newer load that succeeds replaces the audio anyway.
  void ServeRequests(bool trackStopped);
  // Audio thread, once per block before anything writes a buffer: a chunk of each copy under way.
  void StepCopies()
  {
    for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
      mCopies[size_t(layer)].Step(mEngine.EffectiveBuffer(layer));
  }
  // The owner's destructor, before what the tracking thread reaches goes.
  void Stop() { mTracker.Stop(); }

private:
  // Tracking thread (or the UI thread for an empty copy): installs a finished analysis, under the shared side of
  // the sample lock and the analysis mutex, while its stamp is still the layer's newest.
  bool Install(int layer, uint64_t stamp, const PitchAnalysis& analysis);
  // UI thread: the layer's following analysis, installed when it and its audio arrived, abandoned when stale.
  void ServeFollowing(int layer, bool trackStopped);

  struct Following
  {
    std::shared_ptr<FollowingPitch> pitch;
    uint64_t stamp = 0;
  };

  LayerEngine& mEngine;
  SampleSwapLock& mSampleLock;
  std::mutex& mAnalysisMutex;
  std::array<std::atomic<uint64_t>, 2> mGeneration{};
  std::array<std::atomic<bool>, 2> mRequest{};
  // Each copy's state says which thread owns it (see PitchCopyHandoff).
  std::array<PitchCopyHandoff, 2> mCopies;
  // Guards mFollowing; taken after the sample lock's shared side, never held while taking another lock.
  std::mutex mFollowingMutex;
  std::array<Following, 2> mFollowing;
  // Last, so that it stops before anything its thread touches goes.
  PitchTracker mTracker{[this](int layer, uint64_t stamp) { return mGeneration[size_t(layer)].load() == stamp; },
                        [this](int layer, uint64_t stamp, const PitchAnalysis& analysis)
                        { return Install(layer, stamp, analysis); }};
};
