// The audio block: requests, tempo and beat clock, controller feedback, then per slice of at most kMaxBlockFrames
// the input, modulation, layer set-up, render, sub oscillator and output chain.
#include "core/TessaloomV2.h"
#include "params/ParamTable.h"

#include "controllers/PluginControllers.h"
#include "engine/dsp/Clamps.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace
{
// Flush-to-zero and denormals-are-zero for the block, so decaying filters and reverb tails cost no denormal
// arithmetic; the caller's floating-point mode comes back at the end.
class FlushDenormalsScope
{
public:
#if defined(__x86_64__) || defined(__i386__)
  FlushDenormalsScope() : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | 0x8040u); }
  ~FlushDenormalsScope() { _mm_setcsr(mSaved); }

private:
  unsigned mSaved;
#endif
};

// Leaves the entered gate when the block ends, also when it ends by an exception.
class BlockGateHold
{
public:
  explicit BlockGateHold(BlockGate& gate) : mGate(gate) {}
  ~BlockGateHold() { mGate.LeaveBlock(SteadyNowNs()); }
  BlockGateHold(const BlockGateHold&) = delete;
  BlockGateHold& operator=(const BlockGateHold&) = delete;

private:
  BlockGate& mGate;
};

// Host input far beyond any real signal, and every value that is not finite, stops here: the dry mix, recording,
// the followers and the tail counter all read the converted block, and NaN or infinity would survive the dry mix
// even at Dry/Wet 1 and poison the delay and reverb for good.
constexpr double kInputBound = 16.0;

float SafeInputSample(double x)
{
  return static_cast<float>(ClampNonFiniteToFallback(x, -kInputBound, kInputBound, 0.0));
}

bool IsValidRate(double x) { return std::isfinite(x) && x > 1.0 && x <= double(FLT_MAX); }

}  // namespace

void TessaloomV2::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames)
{
  if (nFrames <= 0 || outputs == nullptr)
    return;
  if (!mSamples.Gate().EnterBlock())
  {
    for (int c = 0; c < 2; ++c)
      std::fill_n(outputs[c], nFrames, iplug::sample(0));
    return;
  }
  BlockGateHold gateHold(mSamples.Gate());
  EngineOwnerScope owner(*this);
  FlushDenormalsScope denormals;

  // Sample-buffer hand-over: only when no reader holds the lock; otherwise the next block tries again.
  mSamples.SwapPendingAudio();
  // A state restored while blocks run reaches the spectral stages here, on their own thread, and a save's copy of
  // them is made here.
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
  {
    mEngine.GetLayer(layer).Spectral().ServeRestoreRequest();
    mEngine.GetLayer(layer).Spectral().ServeCopyRequest();
  }
  mLive.TakeRecordStopRequests();
  // Before anything writes a buffer in this block, so a copy chunk never meets a half-written frame.
  mSamples.Pitch().StepCopies();
  mRouter.ApplyPendingVoiceParams();
  SettleTempo();
  RunTransport();
  ServeBlockRequests();
  SendControllerFeedback();

  const bool stereoIn = NChannelsConnected(iplug::kInput) >= 2;
  const iplug::sample* inL = inputs != nullptr ? inputs[0] : nullptr;
  const iplug::sample* inR = inputs != nullptr && stereoIn ? inputs[1] : inL;
  for (int start = 0; start < nFrames; start += kMaxBlockFrames)
  {
    const int n = std::min(kMaxBlockFrames, nFrames - start);
    ProcessSlice(inL != nullptr ? inL + start : nullptr, inR != nullptr ? inR + start : nullptr, outputs[0] + start,
                 outputs[1] + start, n);
  }
  mPublisher.PublishGrains();
}

void TessaloomV2::ProcessSlice(const iplug::sample* inL, const iplug::sample* inR, iplug::sample* outL,
                               iplug::sample* outR, int n)
{
  for (int i = 0; i < n; ++i)
  {
    mInputL[size_t(i)] = inL != nullptr ? SafeInputSample(inL[i]) : 0.f;
    mInputR[size_t(i)] = inR != nullptr ? SafeInputSample(inR[i]) : 0.f;
  }
  mLive.RecordLiveInput(mInputL.data(), mInputR.data(), n);

  // Modulation generators, one step per sample on the lane clock.
  const double d0 = mTransport.beatPosition - mTransport.anchorBeat;
  mModulation.ApplyPendingLanes();
  for (int i = 0; i < n; ++i)
  {
    mModulation.Process(mTransport.beatPosition - mTransport.anchorBeat, mTransport.elapsedSeconds);
    mTransport.beatPosition += mTransport.beatsPerSample;
    mTransport.elapsedSeconds += mTransport.samplePeriod;
  }
  mModulation.PublishLaneDisplay();

  ModulateLayer(0);
  ModulateLayer(1);
  ModulateGlobals();
  Layer& first = mEngine.GetLayer(0);
  Layer& second = mEngine.GetLayer(1);
  mInteraction.ApplyVocodeSettings(first, second);

  if (mRouter.State().snapSmoothersRequest.exchange(false, std::memory_order_acq_rel))
    for (size_t layer = 0; layer < 2; ++layer)
    {
      mRouter.State().densitySmoother[layer].current =
        mRouter.State().densityTarget[layer].load(std::memory_order_relaxed);
      mRouter.State().cutoffSmoother[layer].current =
        mRouter.State().cutoffTarget[layer].load(std::memory_order_relaxed);
    }
  ApplyDensityAndCutoff(0, n);
  ApplyDensityAndCutoff(1, n);
  ApplyLayerMacro(0, n, d0);
  ApplyLayerMacro(1, n, d0);
  RunGates();

  mInteraction.ApplyCrossFeed(first, second);
  mInteraction.ApplyFollowAndDuck(first, second, n);
  SetBlockClock(d0, double(mRouter.State().Tempo()) / 60.0 / mTransport.sampleRate);

  mEngine.Render(mOutputL.data(), mOutputR.data(), n);

  if (mRouter.State().PlayMode() == 0 && mSubOscillator.Level() > 0.f)
  {
    if (mRouter.State().Playing())
      for (int i = 0; i < n; ++i)
      {
        const float s = mSubOscillator.Next();
        mOutputL[size_t(i)] += s;
        mOutputR[size_t(i)] += s;
      }
    else
      // The phase keeps running, so Play starts the oscillator where it would have been.
      for (int i = 0; i < n; ++i)
        mSubOscillator.Next();
  }

  mOutputChain.Process(mOutputL.data(), mOutputR.data(), mInputL.data(), mInputR.data(), outL, outR, n);
}

void TessaloomV2::SettleTempo()
{
  double t = GetTempo();
  if (IsStandalone() || !GetTransportIsRunning() || !IsValidRate(t))
  {
    const double bpm = GetParam(kBPM)->Value();
    t = std::isfinite(bpm) && bpm > 1.0 && bpm <= double(FLT_MAX) ? bpm : 120.0;
  }
  const float f = static_cast<float>(std::clamp(t, 20.0, 300.0));
  GetParam(kBPM)->Set(f);
  const float previous = mRouter.State().tempo.exchange(f);
  SetVoiceTempo(f);
  if (!(f == previous) && mRouter.State().DelaySync())
    mRouter.UpdateDelayTimes();
}

void TessaloomV2::RunTransport()
{
  const bool hostRunning = !IsStandalone() && GetTransportIsRunning();
  const bool playing = hostRunning || GetParam(kGlobalPlay)->Value() > 0.5;
  const double pos = hostRunning ? GetPPQPos() : -1.0;
  TransportClock& clock = mTransport;
  clock.beatsPerSample = std::max(double(mRouter.State().Tempo()), 0.0) / 60.0 / clock.sampleRate;
  if (playing)
  {
    if (!clock.wasPlaying)
    {
      if (pos >= 0.0)
        clock.beatPosition = pos;
      if (clock.quantizeOnStart)
        clock.anchorBeat = clock.QuantizeBeat(clock.beatPosition);
    }
    else if (pos >= 0.0)
      clock.beatPosition = pos;
  }
  if (clock.resyncRequest.exchange(false, std::memory_order_acq_rel))
    clock.anchorBeat = clock.QuantizeBeat(clock.beatPosition);
  clock.wasPlaying = playing;
}

void TessaloomV2::ServeBlockRequests()
{
  // A controller's "sync-reset" is a voices-off reset of this block.
  const bool syncReset = mSyncResetRequest.exchange(0, std::memory_order_acq_rel) != 0;
  if (mVoicesOffRequest.exchange(false, std::memory_order_acq_rel) || syncReset)
  {
    SampleSwapLock::SharedHold hold(mSamples.Lock());
    for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
      SilenceVoice(layer);
    mLive.EndRecordingsForVoicesOff();
  }
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
  {
    if (!mClearLayerRequest[size_t(layer)].exchange(false, std::memory_order_acq_rel))
      continue;
    SampleBuffer* buffer = layer == 0 ? &mEngine.Layer1Buffer() : mEngine.EffectiveBuffer(1);
    if (buffer == nullptr)
      continue;
    buffer->Clear();
    buffer->sampleRate = std::max(static_cast<float>(GetSampleRate()), 1.f);
    mPresetFiles.NoteEdit();
  }
  if (mTransportResetRequest.exchange(false, std::memory_order_acq_rel))
    mTransport.resyncRequest.store(true, std::memory_order_release);
  if (const int hold = mVoiceHoldRequest.exchange(-1, std::memory_order_acq_rel); hold >= 0)
    for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
      mEngine.GetLayer(layer).Voice(0).SetHold(hold != 0);
}

void TessaloomV2::SendControllerFeedback()
{
  const MidiControllerSlots& slots = mControllers->controllerTable().acquire();
  for (int s = 0; s < int(slots.size()); ++s)
  {
    const size_t i = size_t(s);
    const MidiFeedbackSlot& slot = slots[i];
    const int param = slot.param;
    if (param < 0 || param >= kNumParams)
      continue;

    float v = 0.f;
    bool synced = false;
    if (param == kV1Position || param == kV2Position)
      v = mEngine.GetLayer(param == kV1Position ? 0 : 1).Voice(0).Position();
    else
    {
      int target = param;
      for (const auto& twin : kTempoSyncTwins)
        if (twin[0] == param)
        {
          if (GetParam(twin[1])->Value() >= 0.5)
          {
            target = twin[2];
            synced = true;
          }
          break;
        }
      v = static_cast<float>(GetParam(target)->GetNormalized());
    }

    const float lo = slot.rangeMin;
    const float hi = slot.rangeMax;
    float k = std::fabs(hi - lo) < 1e-6f ? 0.5f : std::clamp((v - lo) / (hi - lo), 0.f, 1.f);
    if (!synced)
    {
      const float cLo = slot.logMin;
      const float cHi = slot.logMax;
      if (slot.curve == MidiFeedbackSlot::kLog && cLo > 0.f && cHi > cLo)
      {
        // A range that is not positive and rising has no logarithm: such a slot stays linear.
        const float p = cLo + k * (cHi - cLo);
        k = std::clamp(std::log(std::max(p, cLo) / cLo) / std::log(cHi / cLo), 0.f, 1.f);
      }
      else if (slot.curve == MidiFeedbackSlot::kSCurve)
      {
        const float u = 2.f * k - 1.f;
        k = std::clamp((u < 0.f ? -1.f : 1.f) * std::sqrt(std::fabs(u)) * 0.5f + 0.5f, 0.f, 1.f);
      }
    }

    const uint8_t status = 0xB4;
    int16_t& lastSent = mFeedbackLastSent[i];
    if (slot.lsbCC < 0)
    {
      const int n = std::clamp(static_cast<int>(0.5f + 127.f * k), 0, 127);
      if (n != lastSent)
      {
        SendMidiMsg(iplug::IMidiMsg(0, status, uint8_t(s), uint8_t(n)));
        lastSent = int16_t(n);
      }
    }
    else
    {
      const int n = std::clamp(static_cast<int>(0.5f + 16383.f * k), 0, 16383);
      if (n != lastSent)
      {
        SendMidiMsg(iplug::IMidiMsg(0, status, uint8_t(s), uint8_t((n >> 7) & 0x7F)));
        SendMidiMsg(iplug::IMidiMsg(0, status, uint8_t(slot.lsbCC & 0x7F), uint8_t(n & 0x7F)));
        lastSent = int16_t(n);
      }
    }
  }
}

void TessaloomV2::RunGates()
{
  const bool freeMode = mRouter.State().PlayMode() == 0;
  if (mRouter.State().HostSync() && freeMode)
  {
    const bool host = !IsStandalone() && GetTransportIsRunning();
    if (host != mLastHostTransport)
      mRouter.State().playing.store(host, std::memory_order_relaxed);
    mLastHostTransport = host;
  }
  if (!freeMode)
    return;
  const bool playing = mRouter.State().Playing();
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
  {
    Layer& l = mEngine.GetLayer(layer);
    const bool wanted = playing && mRouter.State().layerEnabled[size_t(layer)].load(std::memory_order_relaxed);
    if (!l.InstrumentMode() && l.Voice(0).Gate() != wanted)
      l.Voice(0).SetGate(wanted);
  }
}

void TessaloomV2::RequestHeadSeek(int layer, int head, float position)
{
  if (head < 0 || head > 2 || !std::isfinite(position))
    return;
  HeadSeek& seek = mHeadSeek[size_t(layer & 1)];
  seek.position[size_t(head)].store(position, std::memory_order_relaxed);
  seek.mask.fetch_or(1u << head, std::memory_order_acq_rel);
}
