// FeedEditor, the idle tick's step that publishes the display snapshot while the editor is open: the live part
// under the sample lock, then the load and controller state, load failures, the preset label, the arc's
// Position ring and the parameter values that moved; after each part the editor shows what it names.
#include "core/TessaloomV2.h"

#include <algorithm>
#include <mutex>

void TessaloomV2::FeedEditor()
{
  {
    // The layers' buffers, grains and spectra stay where they are while the editor reads them: the audio thread
    // skips its buffer swap for the blocks that overlap, and other threads write no buffer in place meanwhile.
    // While one does (a host restore while the host is stopped), this tick shows nothing new.
    const SampleSlots::ReadHold reading(mSamples);
    if (reading.Held())
    {
      SampleSwapLock::SharedHold hold(mSamples.Lock());
      mPublisher.PublishLive();
      ShowDisplay(kDisplayLive);
    }
  }
  // Open stays off while either layer loads, so a second load cannot overtake the first.
  mPublisher.PublishStatus(!mSamples.LayerLoading(0) && !mSamples.LayerLoading(1), mHost.Status());
  ShowDisplay(kDisplayStatus);
  for (size_t layer = 0; layer < 2; ++layer)
  {
    if (!mSamples.AudioMailbox().failed[layer].load())
      continue;
    std::string error;
    {
      std::lock_guard<std::mutex> lock(mSamples.AudioMailbox().mutex);
      error = std::move(mSamples.AudioMailbox().error[layer]);
      mSamples.AudioMailbox().error[layer].clear();
      mSamples.AudioMailbox().failed[layer].store(false);
    }
    ShowEditorBanner("Couldn't load: ", error);
  }
  RefreshPresetStripLabel();
  mHost.FeedArcPosition();
  ShowMovedParams();
}

void TessaloomV2::ShowMovedParams()
{
  std::vector<int>& moved = mPublisher.Snapshot().changedParams;
  mShownParams.TakeMoved(*this, moved);
  if (moved.empty())
    return;
  // A switch, a choice or a count may change what other controls show and which are active, so the editor
  // refreshes whole for one (they move seldom); a continuous value, as automation moves it every tick, is shown
  // only where it shows.
  const bool stepped = std::any_of(moved.begin(), moved.end(),
                                   [this](int index)
                                   {
                                     const iplug::IParam& param = *GetParam(index);
                                     return param.Type() != iplug::IParam::kTypeDouble || param.GetStepped();
                                   });
  ShowDisplay(stepped ? kDisplayAllValues : kDisplayChangedParams);
}
