// The engine side of the audio block: tempo, beat clock and requests once per block, then per slice the input,
// modulation, layer set-up, render, sub oscillator and output chain.
#include "core/EngineBlock.h"

#include "core/DisplayPublisher.h"
#include "core/LiveRecorder.h"
#include "core/ParamRouter.h"
#include "core/PresetService.h"
#include "core/SampleSlots.h"
#include "engine/dsp/Clamps.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// Host input far beyond any real signal, and every value that is not finite, stops here: the dry mix, recording,
// the followers and the tail counter all read the converted block, and NaN or infinity would survive the dry mix
// even at Dry/Wet 1 and poison the delay and reverb for good.
constexpr double kInputBound = 16.0;

// The limit is applied in double, before the narrowing, so a host value too large for a float
// can't turn into infinity on the way.
float SafeInputSample(double x)
{
  return static_cast<float>(ClampNonFiniteToFallback(x, -kInputBound, kInputBound, 0.0));
}

// Exactly 1 is refused. The upper limit keeps a later conversion to float finite.
bool IsValidRate(double x) { return std::isfinite(x) && x > 1.0 && x <= double(FLT_MAX); }
}  // namespace

// The slice must fit the input and output scratch buffers. Host input is copied out in full before
// outL and outR are written, so a host may pass the same memory for both.
void EngineBlock::RunSlice(const iplug::sample* inL, const iplug::sample* inR, iplug::sample* outL, iplug::sample* outR,
                           int n)
{
  for (int i = 0; i < n; ++i)
  {
    // A missing input channel is read as silence, so the later steps need no null tests.
    mInputL[size_t(i)] = inL != nullptr ? SafeInputSample(inL[i]) : 0.f;
    mInputR[size_t(i)] = inR != nullptr ? SafeInputSample(inR[i]) : 0.f;
  }
  mParts.live.RecordLiveInput(mInputL.data(), mInputR.data(), n);

  // Modulation generators, one step per sample on the lane clock.
  const double d0 = mTransport.beatPosition - mTransport.anchorBeat;
  mParts.modulation.ApplyPendingLanes();
  for (int i = 0; i < n; ++i)
  {
    mParts.modulation.Process(mTransport.beatPosition - mTransport.anchorBeat, mTransport.elapsedSeconds);
    // At 120 BPM and 48000 Hz each sample adds 2 / 48000 beats, so 512 samples advance about
    // 0.0213.
    mTransport.beatPosition += mTransport.beatsPerSample;
    mTransport.elapsedSeconds += mTransport.samplePeriod;
  }
  mParts.modulation.PublishLaneDisplay();

  ModulateLayer(0);
  ModulateLayer(1);
  ModulateGlobals();
  Layer& first = mParts.engine.GetLayer(0);
  Layer& second = mParts.engine.GetLayer(1);
  mParts.interaction.ApplyVocodeSettings(first, second);

  // The exchange consumes the request, so one request gives one jump. Setting current to the
  // target must come before ApplyDensityAndCutoff, or this slice would still glide from the old
  // values.
  if (mParts.router.State().snapSmoothersRequest.exchange(false, std::memory_order_acq_rel))
    for (size_t layer = 0; layer < 2; ++layer)
    {
      mParts.router.State().densitySmoother[layer].current =
        mParts.router.State().densityTarget[layer].load(std::memory_order_relaxed);
      mParts.router.State().cutoffSmoother[layer].current =
        mParts.router.State().cutoffTarget[layer].load(std::memory_order_relaxed);
    }
  ApplyDensityAndCutoff(0, n);
  ApplyDensityAndCutoff(1, n);
  ApplyLayerMacro(0, n, d0);
  ApplyLayerMacro(1, n, d0);
  RunGates();

  mParts.interaction.ApplyCrossFeed(first, second);
  mParts.interaction.ApplyFollowAndDuck(first, second, n);
  SetBlockClock(d0, double(mParts.router.State().Tempo()) / 60.0 / mTransport.sampleRate);

  mParts.engine.Render(mOutputL.data(), mOutputR.data(), n);

  // At level zero Next isn't called, so the phase stands still, unlike when play is merely
  // stopped.
  if (mParts.router.State().PlayMode() == 0 && mParts.sub.Level() > 0.f)
  {
    if (mParts.router.State().Playing())
      for (int i = 0; i < n; ++i)
      {
        const float s = mParts.sub.Next();
        // Added before the output chain, so the oscillator goes through it like the layers.
        mOutputL[size_t(i)] += s;
        mOutputR[size_t(i)] += s;
      }
    else
      // The phase keeps running, so Play starts the oscillator where it would have been.
      for (int i = 0; i < n; ++i)
        mParts.sub.Next();
  }

  mParts.output.Process(mOutputL.data(), mOutputR.data(), mInputL.data(), mInputR.data(), outL, outR, n);
}

// The host's tempo counts only while its transport runs. Otherwise the tempo comes from the
// parameter.
void EngineBlock::SettleTempo()
{
  double t = mParts.plug.GetTempo();
  if (mParts.plug.IsStandalone() || !mParts.plug.GetTransportIsRunning() || !IsValidRate(t))
  {
    const double bpm = mParts.plug.GetParam(kBPM)->Value();
    // A parameter that is not finite, or is 1 or less, gives 120. The range below then turns 400
    // into 300 and 5 into 20.
    t = std::isfinite(bpm) && bpm > 1.0 && bpm <= double(FLT_MAX) ? bpm : 120.0;
  }
  const float f = static_cast<float>(std::clamp(t, 20.0, 300.0));
  // Writing the tempo back means that the last host tempo stays in use after the host stops.
  mParts.plug.GetParam(kBPM)->Set(f);
  const float previous = mParts.router.State().tempo.exchange(f);
  SetVoiceTempo(f);
  if (!(f == previous) && mParts.router.State().DelaySync())
    mParts.router.UpdateDelayTimes();
}

void EngineBlock::RunTransport()
{
  const bool hostRunning = !mParts.plug.IsStandalone() && mParts.plug.GetTransportIsRunning();
  const bool playing = hostRunning || mParts.plug.GetParam(kGlobalPlay)->Value() > 0.5;
  // A negative value means that there is no host position to follow, and the clock then goes on
  // from its own count.
  const double pos = hostRunning ? mParts.plug.GetPPQPos() : -1.0;
  TransportClock& clock = mTransport;
  clock.beatsPerSample = std::max(double(mParts.router.State().Tempo()), 0.0) / 60.0 / clock.sampleRate;
  if (playing)
  {
    // On the first playing block the position is set before the anchor, which is computed from it.
    // On later blocks the host's position replaces the count, while the anchor stays put.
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
  // Comes after the position update, so the new anchor belongs to this block's position.
  if (clock.resyncRequest.exchange(false, std::memory_order_acq_rel))
    clock.anchorBeat = clock.QuantizeBeat(clock.beatPosition);
  clock.wasPlaying = playing;
}

// Each flag is taken by an exchange, so requests repeated between two calls merge into one and are
// served once.
void EngineBlock::ServeRequests()
{
  // A controller's "sync-reset" is a voices-off reset of this block.
  const bool syncReset = mSyncResetRequest.exchange(0, std::memory_order_acq_rel) != 0;
  // The sync reset was read into its own variable first. Inside this condition the || could skip
  // its exchange and leave it pending for the next block.
  if (mVoicesOffRequest.exchange(false, std::memory_order_acq_rel) || syncReset)
  {
    SampleSwapLock::SharedHold hold(mParts.samples.Lock());
    for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
      SilenceVoice(layer);
    mParts.live.EndRecordingsForVoicesOff();
  }
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
  {
    if (!mClearLayerRequest[size_t(layer)].exchange(false, std::memory_order_acq_rel))
      continue;
    // The second layer may have no buffer. Its request is then already consumed and nothing is
    // cleared.
    SampleBuffer* buffer = layer == 0 ? &mParts.engine.Layer1Buffer() : mParts.engine.EffectiveBuffer(1);
    if (buffer == nullptr)
      continue;
    // Silent at once, without the cost of zeroing the old audio inside this block.
    buffer->DiscardAudio();
    buffer->sampleRate = std::max(static_cast<float>(mParts.plug.GetSampleRate()), 1.f);
    mParts.presets.NoteEdit();
  }
  // Passed on to RunTransport, which moves the anchor after it has updated the position.
  if (mTransportResetRequest.exchange(false, std::memory_order_acq_rel))
    mTransport.resyncRequest.store(true, std::memory_order_release);
  // -1 means no request, which leaves 0 free to mean release. Of several requests between blocks,
  // the last one counts.
  if (const int hold = mVoiceHoldRequest.exchange(-1, std::memory_order_acq_rel); hold >= 0)
    for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
      mParts.engine.GetLayer(layer).Voice(0).SetHold(hold != 0);
}

void EngineBlock::RunGates()
{
  const bool freeMode = mParts.router.State().PlayMode() == 0;
  if (mParts.router.State().HostSync() && freeMode)
  {
    const bool host = !mParts.plug.IsStandalone() && mParts.plug.GetTransportIsRunning();
    // Play follows the host only when the host's state changes, so a Play or Stop set by the user
    // in between is kept.
    if (host != mLastHostTransport)
      mParts.router.State().playing.store(host, std::memory_order_relaxed);
    mLastHostTransport = host;
  }
  if (!freeMode)
    return;
  const bool playing = mParts.router.State().Playing();
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
  {
    Layer& l = mParts.engine.GetLayer(layer);
    const bool wanted = playing && mParts.router.State().layerEnabled[size_t(layer)].load(std::memory_order_relaxed);
    // The gate is set on a change only, so a voice already running is not gated again on every
    // slice. Layers in instrument mode are left alone.
    if (!l.InstrumentMode() && l.Voice(0).Gate() != wanted)
      l.Voice(0).SetGate(wanted);
  }
}

void EngineBlock::RequestHeadSeek(int layer, int head, float position)
{
  if (head < 0 || head > 2 || !std::isfinite(position))
    return;
  HeadSeek& seek = mHeadSeek[size_t(layer & 1)];
  // The position is stored before its bit is set with release order, so a reader that acquires the
  // mask sees the matching position. Head 2 sets bit value 4, and a second seek of the same head
  // replaces the first.
  seek.position[size_t(head)].store(position, std::memory_order_relaxed);
  seek.mask.fetch_or(1u << head, std::memory_order_acq_rel);
}
