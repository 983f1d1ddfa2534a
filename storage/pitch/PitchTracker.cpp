// The pitch-tracking thread and the install of its results.
#include "storage/pitch/PitchTracker.h"

#include "storage/SampleBuffer.h"
#include "storage/load/ImportLog.h"
#include "storage/pitch/PitchDetector.h"

#include <memory>
#include <system_error>

// Runs pitch analysis on one background thread and offers each result to the owner through
// callbacks. Request stores the newest audio per layer under the mutex and wakes the thread; Run
// takes that audio out, analyses it unlocked and installs it only while the stamp is still
// accepted. Stop must finish before anything the callbacks use goes away. Publishing into a buffer
// is separate: the copy's link is cleared first, and a different hop size only marks the slot
// stale.
void ClonePitchAnalysis(SampleBuffer& buffer, const PitchAnalysis& analysis)
{
  if (analysis.hopSize != PitchAnalysis::kHopSize)
  {
    buffer.analysis.MarkStale();
    return;
  }
  auto copy = std::make_unique<PitchAnalysis>(analysis);
  copy->next = nullptr;
  buffer.analysis.Publish(std::move(copy));
}

PitchTracker::PitchTracker(IsCurrent isCurrent, Install install)
  : mIsCurrent(std::move(isCurrent)), mInstall(std::move(install))
{
}

bool PitchTracker::Request(int layer, std::vector<float> left, std::vector<float> right, float sampleRate,
                           uint64_t stamp)
{
  if (layer < 0 || layer >= kLayers)
    return false;
  std::vector<float> oldLeft, oldRight;  // a replaced request's audio is freed after the mutex is released
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mStop)
      return false;
    PitchTrackRequest& r = mRequests[size_t(layer)];
    oldLeft.swap(r.left);
    oldRight.swap(r.right);
    r.left = std::move(left);
    r.right = std::move(right);
    r.sampleRate = sampleRate;
    r.stamp = stamp;
    r.pending = true;
    if (!mThread.joinable())
    {
      try
      {
        mThread = std::thread([this] { Run(); });
      }
      catch (const std::system_error& e)
      {
        ImportLog("pitch track: cannot start the thread (%s)", e.what());
        return false;
      }
    }
  }
  mWake.notify_one();
  return true;
}

void PitchTracker::Stop()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Set under the mutex, so it cannot slip between Run's check and its wait and leave the join
    // hanging.
    mStop = true;
  }
  mWake.notify_all();
  // A call from one of the callbacks runs on the tracking thread, which cannot join itself.
  if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
    mThread.join();
}

bool PitchTracker::Started()
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mThread.joinable();
}

void PitchTracker::Run()
{
  std::unique_lock<std::mutex> lock(mMutex);
  for (;;)
  {
    if (mStop)
      return;
    // Layer 0 goes first whenever both layers wait.
    const int layer = mRequests[0].pending ? 0 : (mRequests[1].pending ? 1 : -1);
    if (layer < 0)
    {
      // A wake-up may be spurious, so the loop checks the stop flag and requests again.
      mWake.wait(lock);
      continue;
    }
    PitchTrackRequest& r = mRequests[size_t(layer)];
    // Taking the audio out lets a new request fill the slot during the analysis; it is then picked
    // up on the next round.
    std::vector<float> left = std::move(r.left), right = std::move(r.right);
    r.left.clear();
    r.right.clear();
    const float rate = r.sampleRate;
    const uint64_t stamp = r.stamp;
    r.pending = false;
    lock.unlock();

    try
    {
      PitchAnalysis analysis;
      // A right channel of another length is ignored and the left is analysed alone.
      AnalyzeStereoPitch(left.data(), right.size() == left.size() ? right.data() : nullptr, left.size(), rate,
                         analysis);
      if (mIsCurrent(layer, stamp) && mInstall(layer, stamp, analysis))
        ImportLog("pitch track: layer=%d frames=%zu key=%d", layer, size_t(analysis.FrameCount()), analysis.key);
    }
    catch (const std::exception& e)
    {
      // Out of memory for one analysis must not end the thread; the layer keeps its previous analysis.
      ImportLog("pitch track: layer=%d failed (%s)", layer, e.what());
    }
    // Freed before locking again, so releasing large buffers does not hold up Request.
    left = {};
    right = {};
    lock.lock();
  }
}
