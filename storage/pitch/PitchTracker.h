// The long-lived pitch-tracking thread: analyses layers' audio off the UI and audio threads and installs the
// result only while the request's stamp is still the layer's newest.
#pragma once

#include "storage/PitchAnalysis.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class SampleBuffer;

// Installs a heap copy of the analysis into the buffer's slot and retires the one it replaces; an analysis of
// another hop size is never published: the slot's `updated` goes false instead. Any thread but the audio thread.
void ClonePitchAnalysis(SampleBuffer& buffer, const PitchAnalysis& analysis);

class PitchTracker
{
public:
  static constexpr int kLayers = 2;

  // Tracking thread, without any lock: whether the stamp is still the layer's newest (a stale result costs no
  // locking).
  using IsCurrent = std::function<bool(int layer, uint64_t stamp)>;
  // Tracking thread: checks the stamp again under the owner's locks and installs; true when installed.
  using Install = std::function<bool(int layer, uint64_t stamp, const PitchAnalysis& analysis)>;

  PitchTracker(IsCurrent isCurrent, Install install);
  ~PitchTracker() { Stop(); }
  PitchTracker(const PitchTracker&) = delete;
  PitchTracker& operator=(const PitchTracker&) = delete;

  // UI thread: replaces the layer's waiting request and wakes the thread, starting it on first need. False when
  // the thread cannot be started (the request then waits for a later start) or after Stop.
  bool Request(int layer, std::vector<float> left, std::vector<float> right, float sampleRate, uint64_t stamp);

  // The owner's destructor: an analysis in progress finishes, waiting requests are abandoned. Idempotent.
  void Stop();

  bool Started();

private:
  struct PitchTrackRequest
  {
    std::vector<float> left;
    std::vector<float> right;
    float sampleRate = 0.0f;
    uint64_t stamp = 0;
    bool pending = false;
  };

  void Run();

  IsCurrent mIsCurrent;
  Install mInstall;
  std::mutex mMutex;  // guards the requests, the stop flag and the thread handle
  std::condition_variable mWake;
  std::array<PitchTrackRequest, kLayers> mRequests;
  std::thread mThread;
  bool mStop = false;
};
