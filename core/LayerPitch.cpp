#include "core/LayerPitch.h"

#include "storage/load/ImportLog.h"

#include <algorithm>
#include <exception>
#include <vector>

void LayerPitch::Start(int layer)
{
  if (layer < 0 || layer > 1)
    return;
  try
  {
    SampleSwapLock::SharedHold hold(mSampleLock);
    SampleBuffer& buffer = *mEngine.EffectiveBuffer(layer);
    // Bounded by the channels' real sizes, whatever the length fields say.
    const size_t n = size_t(std::min<uint64_t>({buffer.EffectiveLength(), buffer.left.size(), buffer.right.size()}));
    const uint64_t stamp = mGeneration[size_t(layer)].fetch_add(1) + 1;
    if (n > 0)
    {
      std::vector<float> left(buffer.left.begin(), buffer.left.begin() + long(n));
      std::vector<float> right(buffer.right.begin(), buffer.right.begin() + long(n));
      if (!mTracker.Request(layer, std::move(left), std::move(right), buffer.sampleRate, stamp))
        ImportLog("pitch track: layer=%d not started", layer);
      return;
    }
    std::lock_guard<std::mutex> lock(mAnalysisMutex);
    ClonePitchAnalysis(buffer, PitchAnalysis{});
  }
  catch (const std::exception& e)
  {
    ImportLog("pitch track: layer=%d not started (%s)", layer, e.what());
  }
}

bool LayerPitch::Install(int layer, uint64_t stamp, const PitchAnalysis& analysis)
{
  SampleSwapLock::SharedHold hold(mSampleLock);
  std::lock_guard<std::mutex> lock(mAnalysisMutex);
  if (mGeneration[size_t(layer)].load() != stamp)
    return false;
  ClonePitchAnalysis(*mEngine.EffectiveBuffer(layer), analysis);
  return true;
}

void LayerPitch::ServeRequests()
{
  for (int layer = 0; layer < 2; ++layer)
  {
    const auto i = size_t(layer);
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
