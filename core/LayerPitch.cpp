/*
 * A counter per layer decides which pitch analysis may land: Start, Follow and ServeRequests take
 * a new stamp by raising it, and Install writes a result only while its stamp still equals the
 * counter. Audio reaches the tracker as a copy, made in one go by Start or handed over through
 * PitchCopyHandoff, while a load's own analysis waits in mFollowing. ServeRequests must be called
 * repeatedly, since each call moves both layers only as far as their results are ready.
 */
#include "core/LayerPitch.h"

#include "storage/load/ImportLog.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

void LayerPitch::Start(int layer)
{
  if (layer < 0 || layer > 1)
    return;
  try
  {
    SampleSwapLock::SharedHold hold(mSampleLock);
    SampleBuffer& buffer = *mEngine.EffectiveBuffer(layer);
    // fetch_add returns the old value, so a counter at 4 gives stamp 5 and results stamped 4 fail
    // in Install. Stamping before the copy means a Drop during it outdates this tracking too.
    const uint64_t stamp = mGeneration[size_t(layer)].fetch_add(1) + 1;
    // The audio as one whole state of it, copied again when a take started over it meanwhile.
    std::vector<float> left;
    std::vector<float> right;
    SampleBuffer::Extent extent;
    do
    {
      extent = buffer.ReadExtent();
      // Sized on each pass, because a retry may read a different extent.
      left.resize(size_t(extent.frames));
      right.resize(size_t(extent.frames));
      buffer.CopyFrames(0, 0, extent.frames, left.data());
      buffer.CopyFrames(1, 0, extent.frames, right.data());
    } while (!buffer.Holds(extent));
    if (extent.frames > 0)
    {
      if (!mTracker.Request(layer, std::move(left), std::move(right), extent.rate, stamp))
        ImportLog("pitch track: layer=%d not started", layer);
      return;
    }
    std::lock_guard<std::mutex> lock(mAnalysisMutex);
    ClonePitchAnalysis(buffer, PitchAnalysis{});
  }
  catch (const std::exception& e)
  {
    // The counter has already moved on, so older results stay refused even though no new one is
    // coming.
    ImportLog("pitch track: layer=%d not started (%s)", layer, e.what());
  }
}

bool LayerPitch::Install(int layer, uint64_t stamp, const PitchAnalysis& analysis)
{
  SampleSwapLock::SharedHold hold(mSampleLock);
  std::lock_guard<std::mutex> lock(mAnalysisMutex);
  // Compared with the analysis mutex held, so no other install can slip in between the check and
  // the clone.
  if (mGeneration[size_t(layer)].load() != stamp)
    return false;
  ClonePitchAnalysis(*mEngine.EffectiveBuffer(layer), analysis);
  return true;
}

void LayerPitch::Follow(int layer, std::shared_ptr<FollowingPitch> following)
{
  if (layer < 0 || layer > 1 || !following)
    return;
  const auto i = size_t(layer);
  std::shared_ptr<FollowingPitch> replaced;
  {
    std::lock_guard<std::mutex> lock(mFollowingMutex);
    // The arriving analysis covers the new audio, so a pending request to track the layer is
    // withdrawn.
    mRequest[i].store(false);
    replaced = std::exchange(mFollowing[i].pitch, std::move(following));
    mFollowing[i].stamp = mGeneration[i].fetch_add(1) + 1;
  }
  // Abandon runs after the mutex is released, which keeps mFollowingMutex from being held across a
  // call into another object.
  if (replaced)
    replaced->Abandon();
}

void LayerPitch::ServeFollowing(int layer, bool trackStopped)
{
  const auto i = size_t(layer);
  std::shared_ptr<FollowingPitch> following;
  uint64_t stamp = 0;
  bool stale = false;
  {
    std::lock_guard<std::mutex> lock(mFollowingMutex);
    Following& f = mFollowing[i];
    if (!f.pitch)
      return;
    // Staleness is tested before InPlace, so an outdated analysis is let go even if its audio
    // never arrived.
    stale = f.stamp != mGeneration[i].load();
    if (!stale && !f.pitch->InPlace())
      return;
    stamp = f.stamp;
    following = f.pitch;
  }
  if (stale)
  {
    following->Abandon();
    std::lock_guard<std::mutex> lock(mFollowingMutex);
    // The mutex was released meanwhile, so Follow may have stored a newer analysis here; only the
    // one examined is cleared.
    if (mFollowing[i].pitch == following)
      mFollowing[i].pitch.reset();
    return;
  }
  FollowingPitch::Result result;
  // Nothing to take yet: the entry stays in mFollowing and the next call tries again.
  if (!following->Take(result, trackStopped))
    return;
  {
    std::lock_guard<std::mutex> lock(mFollowingMutex);
    if (mFollowing[i].pitch == following)
      mFollowing[i].pitch.reset();
  }
  if (result.analysis)
  {
    if (Install(layer, stamp, *result.analysis))
      ImportLog("pitch follow: layer=%d frames=%zu key=%d", layer, size_t(result.analysis->FrameCount()),
                result.analysis->key);
  }
  else if (!result.signal.empty() && mGeneration[i].load() == stamp &&
           !mTracker.Request(layer, std::move(result.signal), {}, result.rate, stamp))
  {
    // The analysis was stopped by a newer load that failed and left this audio: the tracking thread analyses the
    // signal instead.
    ImportLog("pitch track: layer=%d not started", layer);
  }
}

void LayerPitch::ServeRequests(bool trackStopped)
{
  for (int layer = 0; layer < 2; ++layer)
  {
    const auto i = size_t(layer);
    ServeFollowing(layer, trackStopped);
    PitchCopyHandoff& copy = mCopies[i];
    // A request raised while a copy is under way waits for it; its newer stamp then wins at install.
    if (!copy.Busy() && mRequest[i].exchange(false))
      copy.Ask(mGeneration[i].fetch_add(1) + 1);
    PitchCopyHandoff::Result result;
    try
    {
      result = copy.Serve();
    }
    catch (const std::exception& e)
    {
      ImportLog("pitch track: layer=%d not started (%s)", layer, e.what());
      // Goes on to the next layer, so a failure on layer 0 does not hold up layer 1.
      continue;
    }
    // The audio still needs its analysis once it settles: a take whose stop the audio thread has not served yet
    // reads as recording here.
    if (result.kind == PitchCopyHandoff::Result::kAbandoned)
      mRequest[i].store(true);
    else if (result.kind == PitchCopyHandoff::Result::kEmpty)
      Install(layer, result.stamp, PitchAnalysis{});
    else if (result.kind == PitchCopyHandoff::Result::kFinished &&
             !mTracker.Request(layer, std::move(result.left), std::move(result.right), result.sampleRate, result.stamp))
      ImportLog("pitch track: layer=%d not started", layer);
  }
}
