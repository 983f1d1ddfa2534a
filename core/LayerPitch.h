// Pitch tracking of the layers' audio: which analysis is each layer's newest (a stamp per layer), the requests to
// track a take once it settles, the copies of a take's audio that the audio thread makes for it, and the tracking
// thread that analyses a copy and installs the result.
#pragma once

#include "core/PitchCopyHandoff.h"
#include "core/SampleSwapLock.h"
#include "engine/layer/LayerEngine.h"
#include "storage/pitch/PitchTracker.h"

#include <array>
#include <atomic>
#include <cstdint>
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
  // UI thread, every idle tick: raised requests become copies made by the audio thread; finished copies go to the
  // tracking thread.
  void ServeRequests();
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

  LayerEngine& mEngine;
  SampleSwapLock& mSampleLock;
  std::mutex& mAnalysisMutex;
  std::array<std::atomic<uint64_t>, 2> mGeneration{};
  std::array<std::atomic<bool>, 2> mRequest{};
  // Each copy's state says which thread owns it (see PitchCopyHandoff).
  std::array<PitchCopyHandoff, 2> mCopies;
  // Last, so that it stops before anything its thread touches goes.
  PitchTracker mTracker{[this](int layer, uint64_t stamp) { return mGeneration[size_t(layer)].load() == stamp; },
                        [this](int layer, uint64_t stamp, const PitchAnalysis& analysis)
                        { return Install(layer, stamp, analysis); }};
};
