// The 20 ms idle tick: what worker threads, dialogs, controllers and the audio thread hand to the UI side, with
// or without an editor; with one open it ends by publishing the editor's display (EditorDisplay.cpp). What sets
// parameters for controllers is the audio block's to serve; the tick stands in only while the host is not
// processing.
#include "core/TessaloomV2.h"

void TessaloomV2::OnIdle()
{
  // Dialog results first: a chosen file starts its load before the loads are served below.
  mUiInbox->Drain();
  if (mSamples.TryStandInForBlocks())
  {
    GestureParamWriter writer(*this);
    ServeParamHandOvers(writer, 0.02);
    mSamples.Gate().LeaveOffBlock();
  }
  mRouter.ServeIdleRequests();
  mPresetFiles.ApplyFinishedProjectLoad();
  mPresetFiles.DrainPresetSaveResults();
  // A clear or restore asked for just before the host stopped processing waits for no block.
  mSamples.ServeSampleHandoversWhileNotProcessing();
  mSamples.ApplyFinishedLoads();
  if (mEditor)
  {
    // Input went back to File without an edit of its own.
    const bool inputChanged = mLive.TakeInputChangedNotice();
    const bool rateChanged = mLive.TakeRateChangeNotice();
    if (inputChanged || rateChanged)
    {
      mPublisher.Snapshot().changedParams.assign(1, kInputMode);
      ShowDisplay(kDisplayChangedParams);
    }
    if (rateChanged)
    {
      ShowEditorBanner("Sample rate changed. ", "Take preserved. Restart recording for a new take.");
    }
  }
  // Analyses the audio thread swapped out are freed here, never on the audio thread.
  mSamples.ReleaseRetiredAnalyses();
  mSamples.Pitch().ServeRequests(!mPresetFiles.LoadPending());
  mHost.ServeIdle();
  if (mEditor)
    FeedEditor();
}
