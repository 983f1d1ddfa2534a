// The 20 ms idle tick: what worker threads, dialogs, controllers and the audio thread hand to the UI side, with
// or without an editor; with one open it ends by publishing the editor's display (EditorDisplay.cpp). What sets
// parameters for controllers is the audio block's to serve; the tick stands in only while the host is not
// processing, and tells the host of what it set only once it has let go of the audio side.
#include "core/TessaloomV2.h"

void TessaloomV2::OnIdle()
{
  // Dialog results first: a chosen file starts its load before the loads are served below.
  mUiInbox->Drain();
  {
    const AudioSide::Hold standIn(mAudioSide, AudioSide::Hold::Kind::StandIn);
    if (standIn.Held())
    {
      GestureParamWriter writer(*this);
      ServeParamHandOvers(writer, 0.02);
    }
  }
  mRouter.ServeIdleRequests();
  mPresetFiles.ApplyFinishedProjectLoad();
  // What the stand-in above, a project load applied in the block's stead or a stand-in on another thread since the
  // last tick kept from the host. Nothing is held here: a host may answer by asking for the state.
  mAudioSide.TakeKeptHostNotices([this](int paramIdx) { InformHostOfParamGesture(paramIdx); });
  mPresetFiles.DrainPresetSaveResults();
  // A clear or restore asked for just before the host stopped processing waits for no block.
  mSamples.ServeSampleHandoversWhileNotProcessing();
  mSamples.ApplyFinishedLoads();
  mSamples.CommitRecordingMemory();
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
