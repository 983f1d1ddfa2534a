// Live recording: the toggle, the loop length rule, the parameter side and the audio block's per-block driving of
// takes and loops.
#include "core/LiveRecorder.h"

#include "core/PresetService.h"
#include "params/EParams.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr int kInputFile = 0;
constexpr int kInputLive = 1;
constexpr int kInputLiveContinuous = 2;

int LayerOfLiveParam(int paramIdx)
{
  switch (paramIdx)
  {
    case kV1LiveLenMode:
    case kV1LiveLenDiv:
    case kV1LiveLen:
    case kV1LiveFB: return 0;
    case kV2LiveLenMode:
    case kV2LiveLenDiv:
    case kV2LiveLen:
    case kV2LiveFB: return 1;
    default: return -1;
  }
}
}  // namespace

uint64_t LiveRecorder::LiveRecordLengthFrames(int layer) const
{
  const double rate = mPlug.GetSampleRate();
  const double frames = std::trunc(std::max(std::isnan(rate) ? 1.0 : rate, 1.0) * LiveRecordLengthSeconds(layer));
  return frames > 0.0 && std::isfinite(frames) ? uint64_t(frames) : 0;
}

double LiveRecorder::LiveRecordLengthSeconds(int layer) const
{
  const bool second = layer == 1;
  const double bpm = mPlug.GetParam(kBPM)->Value();
  const double beat = 60.0 / std::max(bpm, 1.0);
  const double mode = mPlug.GetParam(second ? kV2LiveLenMode : kV1LiveLenMode)->Value();
  double seconds = 6.0;
  if (int(mode) == 1)
  {
    static constexpr double kBeats[] = {1, 2, 4, 8, 16, 32};
    const double division = mPlug.GetParam(second ? kV2LiveLenDiv : kV1LiveLenDiv)->Value();
    const int d = division < 1.0 ? 0 : division >= 5.0 ? 5 : int(division);
    seconds = beat * kBeats[d];
  }
  else if (int(mode) == 2)
    seconds = std::max(std::min(mPlug.GetParam(second ? kV2LiveLen : kV1LiveLen)->Value(), 30.0), 0.5);
  else if (mPlug.GetParam(kHostSync)->Value() >= 0.5)
    seconds = 4.0 * beat;
  return seconds;
}

void LiveRecorder::ToggleLiveRecording(int layer, ParamWriter& writer)
{
  SampleSwapLock::SharedHold hold(mSampleLock);
  if (layer < 0 || layer > 1)
    return;
  SampleBuffer& buffer = LayerBuffer(layer);
  if (buffer.recording.load())
  {
    mEngine.RequestStopRecording(&buffer == &mEngine.Layer1Buffer() ? 1u : 2u);
    return;
  }
  if (mPlug.GetParam(kGlobalPlay)->Value() < 0.5)
    writer.Set(kGlobalPlay, 1.0);
  if (mEngine.EditedLayer() != layer)
    writer.Set(kVoiceSel, mPlug.GetParam(kVoiceSel)->ToNormalized(double(layer)));
  writer.Set(kInputMode, mPlug.GetParam(kInputMode)->ToNormalized(double(kInputLive)));
  mStartRequest.store(true);
}

bool LiveRecorder::OnLiveRecordingParamChange(int paramIdx)
{
  SampleSwapLock::SharedHold hold(mSampleLock);
  const int layer = LayerOfLiveParam(paramIdx);
  if (layer < 0)
    return false;
  SampleBuffer& buffer = LayerBuffer(layer);
  if (paramIdx == kV1LiveFB || paramIdx == kV2LiveFB)
  {
    buffer.RequestFeedback(float(mPlug.GetParam(paramIdx)->Value()));
    return false;
  }
  const uint64_t frames = LiveRecordLengthFrames(layer);
  const int64_t before = mLiveLengthFrames[size_t(layer)].exchange(int64_t(frames));
  // A running loop takes its new length at the next block, without restarting.
  buffer.RequestLoopLength(frames);
  return int64_t(frames) > before;
}

bool LiveRecorder::InputLoops() const { return int(mPlug.GetParam(kInputMode)->Value() + 0.5) == kInputLiveContinuous; }

bool LiveRecorder::NoteInputMode(int mode)
{
  const int previous = mInputMode.exchange(mode);
  return mode != kInputFile && mode != previous;
}

void LiveRecorder::CancelStart()
{
  mStartRequest.store(false);
  mInputMode.store(kInputFile);
}

void LiveRecorder::SetInputToFile()
{
  mPlug.GetParam(kInputMode)->Set(double(kInputFile));
  mInputMode.store(kInputFile);
  mInputChangedNotice.store(true);
}

bool LiveRecorder::CheckLayerSampleRate(int layer)
{
  SampleBuffer& buffer = LayerBuffer(layer);
  const float engineRate = mEngine.SampleRate();
  if (buffer.sampleRate == engineRate)
    return true;
  if (buffer.EffectiveLength() == 0)
  {
    buffer.sampleRate = std::max(engineRate, 1.0f);
    return true;
  }
  SetInputToFile();
  mRateChangeNotice.store(true);
  return false;
}

void LiveRecorder::StartLiveLoop(int layer, SampleBuffer& buffer)
{
  if (!CheckLayerSampleRate(layer))
    return;
  const bool second = layer == 1;
  const auto fb = float(mPlug.GetParam(second ? kV2LiveFB : kV1LiveFB)->Value());
  buffer.feedback = std::isnan(fb) ? 0.f : std::clamp(fb, 0.f, 0.98f);
  buffer.BeginOverdub();
  buffer.loopMode = 1;
  // Within the frames committed so far; the rest once the committer has committed them.
  if (!buffer.StartLoopLength(uint64_t(std::max<int64_t>(mLiveLengthFrames[size_t(layer)].load(), 0))))
    mReachMemory(false);
  buffer.analysis.MarkStale();
  buffer.writeIndex = 0;
  buffer.recording.store(true);
  buffer.ResetSeamCrossfade();
}

void LiveRecorder::NotePace(int nFrames)
{
  constexpr double kWindowSeconds = 0.25;
  const auto now = std::chrono::steady_clock::now();
  if (mPaceFrames == 0)
    mPaceStart = now;
  mPaceFrames += uint64_t(std::max(nFrames, 0));
  const double rate = std::max(mPlug.GetSampleRate(), 1.);
  const double audioSeconds = double(mPaceFrames) / rate;
  if (audioSeconds < kWindowSeconds)
    return;
  mAheadOfRealTime = std::chrono::duration<double>(now - mPaceStart).count() < 0.5 * audioSeconds;
  mPaceFrames = 0;
}

void LiveRecorder::TakeRecordStopRequests()
{
  const uint32_t bits = mEngine.TakeStopRecordRequest();
  if (bits == 0)
    return;
  std::array<bool, 2> stopped{};
  for (int bit = 0; bit < 2; ++bit)
  {
    if ((bits & (1u << bit)) == 0)
      continue;
    SampleBuffer* buffer = bit == 0 ? &mEngine.Layer1Buffer() : mEngine.Layer2OwnBuffer();
    if (buffer == nullptr || !buffer->recording.load())
      continue;
    buffer->StopRecording();
    for (int layer = 0; layer < 2; ++layer)
      stopped[size_t(layer)] = stopped[size_t(layer)] || mEngine.EffectiveBuffer(layer) == buffer;
  }
  if (stopped[size_t(mEngine.EditedLayer())])
  {
    SetInputToFile();
    mStartRequest.store(false);
  }
  for (int layer = 0; layer < 2; ++layer)
    if (stopped[size_t(layer)])
      mPitch.Ask(layer);
}

void LiveRecorder::EndRecordingsForVoicesOff()
{
  bool editedStopped = false;
  for (int layer = 0; layer < 2; ++layer)
  {
    SampleBuffer& buffer = LayerBuffer(layer);
    if (!buffer.recording.load())
      continue;
    buffer.StopRecording();
    mPitch.Ask(layer);
    editedStopped = editedStopped || layer == mEngine.EditedLayer();
  }
  // With Input left on Live the next block would start a new take at frame 0 over the one just ended.
  if (editedStopped && int(mPlug.GetParam(kInputMode)->Value() + 0.5) == kInputLive)
  {
    SetInputToFile();
    mStartRequest.store(false);
  }
}

void LiveRecorder::RecordLiveInput(const float* inputL, const float* inputR, int nFrames)
{
  const int layer = mEngine.EditedLayer();
  SampleBuffer& buffer = LayerBuffer(layer);
  const int mode = int(mPlug.GetParam(kInputMode)->Value() + 0.5);
  const bool live = mode == kInputLive || mode == kInputLiveContinuous;
  NotePace(nFrames);
  // Before a longer loop length applies and a take or loop starts: what they reach is committed, or on its way.
  // Where no block has a deadline it is committed here when this block would write past it: a loop rendered faster
  // than real time would otherwise wait for the committer at the committed edge and lose the input meanwhile.
  const uint64_t frames = uint64_t(std::max(nFrames, 0));
  if (live && buffer.NeedsMemory(frames, mode == kInputLiveContinuous ? LiveRecordLengthFrames(layer) : 0))
    mReachMemory(mPlug.RenderingOffline() || (mAheadOfRealTime && buffer.NeedsMemory(frames, 0, false)));
  const float engineRate = mEngine.SampleRate();
  for (SampleBuffer* each : {&mEngine.Layer1Buffer(), mEngine.Layer2OwnBuffer()})
    if (each != nullptr)
    {
      each->ApplyLiveRequests(engineRate);
      each->ZeroStaleFrames();
    }

  const bool wasLive = std::exchange(mInputWasLive, live);
  if (!live)
  {
    if (buffer.recording.load())
    {
      buffer.StopRecording();
      mPitch.Ask(layer);
    }
    return;
  }

  // Layer 2 records into a buffer of its own, which the routing of Input switches to (and which the idle tick makes
  // when it does not exist yet): a start now would clear layer 1's audio, so the request waits for that buffer.
  if (layer == 1 && &buffer == &mEngine.Layer1Buffer() && mStartRequest.load())
    return;
  const float sessionRate = std::max(float(mPlug.GetSampleRate()), 1.f);
  if (mStartRequest.exchange(false))
  {
    // The old audio is not zeroed here: that would cost a block up to 150 s of stores.
    if (mode == kInputLiveContinuous)
    {
      mLiveLengthFrames[size_t(layer)].store(int64_t(LiveRecordLengthFrames(layer)));
      buffer.DiscardAudio();
      buffer.sampleRate = sessionRate;
      StartLiveLoop(layer, buffer);
    }
    else
    {
      buffer.DiscardAudio();
      buffer.sampleRate = sessionRate;
      buffer.analysis.MarkStale();
      buffer.loopMode = 0;
      buffer.writeIndex = 0;
      buffer.recording.store(true);
      buffer.ResetSeamCrossfade();
    }
  }
  else if (!buffer.recording.load())
  {
    if (mode == kInputLiveContinuous)
    {
      // A loop has no end of its own: one stopped while Input stays on Live Continuous restarts over its audio.
      mLiveLengthFrames[size_t(layer)].store(int64_t(LiveRecordLengthFrames(layer)));
      StartLiveLoop(layer, buffer);
    }
    else
    {
      // A change to Live stores its start request just after its value, possibly on another thread while this
      // block runs: the first block that sees Live waits for it.
      if (!wasLive)
        return;
      // A take that ended without Input leaving Live (cleared, loaded over, reset) is kept: restarting at frame 0
      // would record over it. Input returns to File, as after any other end of a take.
      SetInputToFile();
      return;
    }
  }

  if (!buffer.recording.load())
    return;
  for (int i = 0; i < nFrames; ++i)
    buffer.RecordFrame(inputL[i], inputR[i]);
  if (nFrames >= 1)
    mPresets.NoteEdit();
  if (!buffer.recording.load())
  {
    SetInputToFile();
    mPitch.Ask(layer);
  }
}
