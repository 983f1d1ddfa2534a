// The 20 ms idle tick: what worker threads, dialogs, controllers and the audio thread hand to the UI side, with
// or without an editor; with one open it ends by publishing the editor's display (EditorDisplay.cpp).
#include "core/TessaloomV2.h"

#include "controllers/PluginControllers.h"
#include "controllers/RelativeMoves.h"
#include "core/ParamRegistration.h"
#include "core/ValueHelpers.h"
#include "params/ParamTable.h"

#include <algorithm>
#include <cmath>

void TessaloomV2::OnIdle()
{
  // Dialog results first: a chosen file starts its load before the loads are served below.
  mUiInbox->Drain();
  FollowDelaySync();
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
  mSamples.Pitch().ServeRequests();
  // Controllers, MIDI and pedal changes are applied whether or not a window is open, so they work in a host with
  // the editor closed and nothing stale waits for the next opening.
  DrainParamChangeRing();
  WriteBackControllerMoves();
  mControllers->onIdle();
  StepPositionGlide();
  ServePedalEvents();
  if (mEditor)
    FeedEditor();
}

void TessaloomV2::DrainParamChangeRing()
{
  mParamRing.Drain(
    [this](const ParamChange& change)
    {
      if (change.param < 0 || change.param >= kNumParams)
        return;
      const int param = GetTempoSyncedParam(change.param, *this);
      double v = change.value;
      if (const auto log = RelativeLogRanges().find(param); log != RelativeLogRanges().end())
        v = PowerCurveSkew(v, log->second.first, log->second.second);
      if (!std::isfinite(v))
        return;
      if (param == kV1Position || param == kV2Position)
      {
        const int layer = param == kV2Position ? 1 : 0;
        PositionGlide& glide = mPositionGlide[size_t(layer)];
        if (glide.target < 0.)
          glide.current = std::clamp(static_cast<double>(mParamBridge.playheadPosition(layer)), 0., 1.);
        glide.target = std::clamp(v, 0., 1.);
        return;
      }
      if (IsTempoSyncDivision(param))
      {
        const iplug::IParam* p = GetParam(param);
        if (static_cast<int>(std::round(p->FromNormalized(v))) == static_cast<int>(p->Value()))
          return;
      }
      BeginInformHostOfParamChangeFromUI(param);
      SendParameterValueFromUI(param, v);
      EndInformHostOfParamChangeFromUI(param);
      mParamBridge.RaiseRefresh();
    });
}

void TessaloomV2::WriteBackControllerMoves()
{
  const int layer = GetParam(kVoiceSel)->Value() > 0.5 ? 1 : 0;
  const auto writeBack = [this](int param, float plain)
  {
    BeginInformHostOfParamChangeFromUI(param);
    SendParameterValueFromUI(param, GetParam(param)->ToNormalized(static_cast<double>(plain)));
    EndInformHostOfParamChangeFromUI(param);
    mParamBridge.RaiseRefresh();
  };
  if (const float cutoff = mPendingCutoffNorm.exchange(-1.f, std::memory_order_relaxed); cutoff >= 0.f)
    writeBack(layer == 0 ? kV1FilterCutoff : kV2FilterCutoff, cutoff);
  if (const float position = mPendingPositionNorm.exchange(-1.f, std::memory_order_relaxed); position >= 0.f)
    writeBack(layer == 0 ? kV1Position : kV2Position, position);
}

void TessaloomV2::StepPositionGlide()
{
  for (int layer = 0; layer < 2; ++layer)
  {
    PositionGlide& glide = mPositionGlide[size_t(layer)];
    if (glide.target < 0.)
      continue;
    glide.current += (glide.target - glide.current) * 0.35;
    if (std::fabs(glide.target - glide.current) < 0.0001)
    {
      glide.current = glide.target;
      glide.target = -1.;
    }
    const int param = layer == 0 ? kV1Position : kV2Position;
    BeginInformHostOfParamChangeFromUI(param);
    SendParameterValueFromUI(param, GetParam(param)->ToNormalized(glide.current));
    EndInformHostOfParamChangeFromUI(param);
    mParamBridge.RaiseRefresh();
  }
}
