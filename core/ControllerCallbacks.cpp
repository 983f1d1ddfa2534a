// The controller side's ways into the plug-in: the binding engine's callbacks and the pedal's presses carried out on
// the UI thread.
#include "controllers/PluginControllers.h"
#include "controllers/RelativeMoves.h"
#include "core/ParamRegistration.h"
#include "core/TessaloomV2.h"
#include "params/ParamTable.h"

int TessaloomV2::PedalDensityParam() const
{
  // Layer 0 looks up kV1Density itself, layer 1 kV1Density + kLayer2ParamOffset; the lookup then
  // picks the parameter that tempo sync puts in its place.
  return GetTempoSyncedParam(kV1Density + mParamBridge.currentLayer() * kLayer2ParamOffset, *this);
}

bool TessaloomV2::OxiDetected() const
{
  return mControllers != nullptr && mControllers->oxi().replySeen.load(std::memory_order_acquire) != 0;
}

void TessaloomV2::ResetParamFromController(const std::string& id)
{
  if (mControllers == nullptr || mControllers->adapter() == nullptr)
    return;
  // An id that yields an index outside 0..kNumParams - 1 is dropped by the range check in
  // ResetParamToDefault.
  ResetParamToDefault(TessaloomControllerAdapter::ParamIndexFromId(id));
}

void TessaloomV2::ResetParamToDefault(int index)
{
  if (index < 0 || index >= kNumParams)
    return;
  const int target = GetTempoSyncedParam(index, *this);
  // The default is read from the target, not from the index passed in, because the two can be
  // different parameters with different defaults.
  mParamRing.Push(target, RingValueFor(target, GetParam(target)->GetDefaultNormalized()));
}

void TessaloomV2::OnControllerToggle(const std::string& id, bool on)
{
  if (mControllers == nullptr || mControllers->adapter() == nullptr)
    return;
  const int index = TessaloomControllerAdapter::ParamIndexFromId(id);
  // Unlike a reset, a toggle goes to the parameter the id names, with no tempo-sync lookup.
  if (index >= 0)
    mParamRing.Push(index, on ? 1. : 0.);
}

void TessaloomV2::OnControllerAction(const std::string& action)
{
  if (action == "sync-reset")
    mBlock.RequestSyncReset();
}

void TessaloomV2::ServePedalEvents()
{
  PedalEvent event;
  // Empties the queue, so presses that piled up since the last call are all carried out now, in
  // the order popped.
  while (mPedalButtons.Pop(event))
  {
    switch (event.kind)
    {
      case PedalEvent::kButton1Short:
        SendParameterValueFromUI(kGlobalPlay, GetParam(kGlobalPlay)->Value() > 0.5 ? 0. : 1.);
        break;
      case PedalEvent::kButton1Long:
        SendParameterValueFromUI(kGlobalPlay, 0.);
        for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
          for (int v = 0; v < Layer::kVoices; ++v)
            mEngine.GetLayer(layer).Voice(v).RequestClear();
        mBlock.RequestTransportResync();
        break;
      case PedalEvent::kOtherShort:
        if (event.argument == 0 || event.argument == 1)
          mLive.ToggleLiveRecording(event.argument);
        break;
      case PedalEvent::kOtherLong:
        if (event.argument == 0 || event.argument == 1)
        {
          // While this shared hold lasts, the audio block cannot swap in new sample buffers; it
          // tries again in its next block.
          SampleSwapLock::SharedHold hold(mSamples.Lock());
          const auto layer = size_t(event.argument);
          mSamples.Pitch().Drop(int(layer));
          mBlock.RequestClearLayer(int(layer));
        }
        break;
      default: break;
    }
  }
}
