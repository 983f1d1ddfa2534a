// Audio side of the instance: processing set-up, block slicing at parameter changes and MIDI events, sample
// conversion, MIDI in and out, host transport and a click-free bypass.
#include "platform/iplug/vst3/IPlugVST3.h"

#include "platform/iplug/vst3/DenormalGuard.h"
#include "platform/iplug/vst3/VST3Guard.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <cmath>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace iplug
{
namespace
{
// Bypass fades over this many milliseconds in either direction.
constexpr double kBypassFadeMs = 10.;

template <class T> bool ByOffsetThenOrder(const T& a, const T& b)
{
  return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
}

int ClampOffset(int32 offset, int nFrames) { return std::clamp(static_cast<int>(offset), 0, std::max(nFrames - 1, 0)); }

uint8_t MidiByte(double normalized)
{
  return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(normalized * 127.)), 0, 127));
}

// The instance whose process call the calling thread is inside; null elsewhere.
thread_local const IPlugVST3* tProcessing = nullptr;

// Marks the calling thread as inside the instance's process call for the enclosing scope.
class ProcessingScope
{
public:
  explicit ProcessingScope(const IPlugVST3& instance) : mPrevious(tProcessing) { tProcessing = &instance; }
  ~ProcessingScope() { tProcessing = mPrevious; }
  ProcessingScope(const ProcessingScope&) = delete;
  ProcessingScope& operator=(const ProcessingScope&) = delete;

private:
  const IPlugVST3* mPrevious;
};
}  // namespace

bool IPlugVST3::InProcessOnCaller() const { return tProcessing == this; }

tresult PLUGIN_API IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                                 int32 numOuts)
{
  // One input bus, mono or stereo, and one stereo output bus; anything else is refused and the host keeps the
  // layout it had. Called while processing is off.
  if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr)
    return kResultFalse;
  if (outputs[0] != SpeakerArr::kStereo || (inputs[0] != SpeakerArr::kMono && inputs[0] != SpeakerArr::kStereo))
    return kResultFalse;
  mInputChannels = inputs[0] == SpeakerArr::kMono ? 1 : 2;
  UpdateChannelConnections();
  return kResultTrue;
}

tresult PLUGIN_API IPlugVST3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
  if (index != 0)
    return kInvalidArgument;
  arr = dir == kInput && mInputChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
  return kResultOk;
}

tresult PLUGIN_API IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize)
{
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API IPlugVST3::getLatencySamples() { return static_cast<uint32>(std::max(mPlug->GetLatency(), 0)); }

uint32 PLUGIN_API IPlugVST3::getTailSamples()
{
  // Grain clouds, delay feedback and reverb ring on for as long as their settings say: keep us processing.
  return kInfiniteTail;
}

tresult PLUGIN_API IPlugVST3::setupProcessing(ProcessSetup& setup)
{
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   // A rate outside the session range could not be stored by a save: refused, the previous set-up
                   // stays.
                   if (!(setup.sampleRate >= kMinSessionSampleRate && setup.sampleRate <= kMaxSessionSampleRate) ||
                       setup.maxSamplesPerBlock <= 0 || canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
                     return kResultFalse;
                   // The host promises not to process while it sets up, so the buffers may be replaced here.
                   mSampleSize = setup.symbolicSampleSize;
                   mSliceCapacity = std::min(static_cast<int>(setup.maxSamplesPerBlock), kMaxSliceFrames);
                   mScratch.assign(static_cast<size_t>(mSliceCapacity) * 4, 0.);
                   mPlug->SetSampleRate(setup.sampleRate);
                   mPlug->SetBlockSize(mSliceCapacity);
                   mPlug->SetRenderingOffline(setup.processMode == kOffline);
                   return kResultOk;
                 });
}

tresult PLUGIN_API IPlugVST3::setProcessing(TBool state) { return kResultOk; }

void IPlugVST3::CollectBlockChanges(IParameterChanges* changes, int nFrames, bool restoreFlush)
{
  mNChanges = 0;
  if (changes == nullptr)
    return;
  const int32 nQueues = changes->getParameterCount();
  int order = 0;
  for (int32 q = 0; q < nQueues; ++q)
  {
    IParamValueQueue* queue = changes->getParameterData(q);
    if (queue == nullptr)
      continue;
    const ParamID id = queue->getParameterId();
    const int32 nPoints = queue->getPointCount();
    for (int32 p = 0; p < nPoints; ++p)
    {
      // When the block holds more points than we keep, each further queue contributes its last point only. The
      // mapped controllers' points count too: they wait beside the events.
      const int kept = mNChanges + mNMidi;
      if (kept >= kMaxBlockChanges - (nQueues - q) && p + 1 < nPoints)
        continue;
      if (kept >= kMaxBlockChanges)
        break;
      int32 offset = 0;
      ParamValue value = 0.;
      if (queue->getPoint(p, offset, value) != kResultOk || !std::isfinite(value))
        continue;
      value = std::clamp(value, 0., 1.);
      const int at = ClampOffset(offset, nFrames);
      // A host sends a restored value back as a queue's one point; a queue of several points is the controller
      // moving, every point of it.
      if (IsMidiParam(id))
        AddMidiFromParam(at, order++, id, value, restoreFlush && nPoints == 1);
      else
        mChanges[static_cast<size_t>(mNChanges++)] = {at, order++, id, value};
    }
  }
  std::sort(mChanges.begin(), mChanges.begin() + mNChanges, ByOffsetThenOrder<BlockChange>);
}

void IPlugVST3::AddMidiFromParam(int offset, int order, ParamID id, double value, bool mayBeRestoredValue)
{
  const int index = static_cast<int>(id - kMidiParamFirstId);
  const int channel = index / kMidiParamsPerChannel;
  const int controller = index % kMidiParamsPerChannel;
  // Every point the host sends is a controller move, a repeat or a first 0 included, whether or not it set the
  // controller's value through the edit controller first. The one exception is a restore: it hands the host's
  // stored values back through the edit controller, and a host may send them once more as points of its next
  // process calls (up to the first with audio); there a point equal to the value the restore left is no move. It is
  // compared with that value, not with the point before it: a controller pressed twice at one value (a parameter
  // number selected again, a press repeated) moves twice.
  mMidiParamValues[index].store(value, std::memory_order_relaxed);
  if (mayBeRestoredValue && std::abs(mMidiRestoredValues[index].load(std::memory_order_relaxed) - value) < 1e-9)
    return;
  IMidiMsg msg;
  if (controller == kAfterTouch)
    msg.MakeChannelATMsg(MidiByte(value), offset, channel);
  else if (controller == kPitchBend)
    msg.MakePitchWheelMsg(value * 2. - 1., channel, offset);
  else
    msg.MakeControlChangeMsg(controller, MidiByte(value), channel, offset);
  mMidi[static_cast<size_t>(mNMidi++)] = {offset, order, msg};
}

void IPlugVST3::TakeBlockEvents()
{
  mMoreEvents = false;
  if (mBlockEvents == nullptr || !HasMidiInput())
    return;
  // The next events in time after those taken, whatever order the host lists them in: the room keeps the earliest
  // met so far, the latest on top.
  const auto room = mMidi.begin() + mNMidi;
  int taken = 0;
  const int32 nEvents = mBlockEvents->getEventCount();
  for (int32 i = 0; i < nEvents; ++i)
  {
    Event e{};
    if (mBlockEvents->getEvent(i, e) != kResultOk)
      continue;
    const BlockMidi at{ClampOffset(e.sampleOffset, mBlockFrames), kMaxBlockChanges + i, {}};
    if (!ByOffsetThenOrder(mLastEventTaken, at))
      continue;
    if (taken == kMaxBlockMidi && !ByOffsetThenOrder(at, room[0]))
    {
      mMoreEvents = true;
      continue;
    }
    IMidiMsg msg;
    switch (e.type)
    {
      case Event::kNoteOnEvent:
        // Hosts pass a keyboard's release by note-on velocity 0 on as it came: a velocity of 0 ends the note. Any
        // other velocity sounds, at least at 1.
        if (e.noteOn.velocity > 0.f)
          msg.MakeNoteOnMsg(e.noteOn.pitch, std::max<int>(MidiByte(e.noteOn.velocity), 1), at.offset, e.noteOn.channel);
        else
          msg.MakeNoteOffMsg(e.noteOn.pitch, at.offset, e.noteOn.channel);
        break;
      case Event::kNoteOffEvent:
        msg.MakeNoteOffMsg(e.noteOff.pitch, at.offset, e.noteOff.channel, MidiByte(e.noteOff.velocity));
        break;
      case Event::kPolyPressureEvent:
        msg.MakePolyATMsg(e.polyPressure.pitch, MidiByte(e.polyPressure.pressure), at.offset, e.polyPressure.channel);
        break;
      default: continue;
    }
    if (taken == kMaxBlockMidi)
    {
      std::pop_heap(room, room + taken, ByOffsetThenOrder<BlockMidi>);
      --taken;
      mMoreEvents = true;
    }
    // Events come after the parameter points of the same offset, in the host's order.
    room[taken++] = {at.offset, at.order, msg};
    std::push_heap(room, room + taken, ByOffsetThenOrder<BlockMidi>);
  }
  if (taken > 0)
    mLastEventTaken = room[0];
  mNMidi += taken;
  std::sort(mMidi.begin(), mMidi.begin() + mNMidi, ByOffsetThenOrder<BlockMidi>);
}

bool IPlugVST3::HasBlockMidi(int& midi)
{
  // What lies after the last event taken waits until the events before it in the host's list are taken too.
  if (midi < mNMidi && (!mMoreEvents || !ByOffsetThenOrder(mLastEventTaken, mMidi[static_cast<size_t>(midi)])))
    return true;
  if (!mMoreEvents)
    return false;
  // The controllers' messages not yet played stay, and the next turn of events joins them.
  std::move(mMidi.begin() + midi, mMidi.begin() + mNMidi, mMidi.begin());
  mNMidi -= midi;
  midi = 0;
  TakeBlockEvents();
  return mNMidi > 0;
}

void IPlugVST3::ApplyChange(const BlockChange& change)
{
  if (change.id == kBypassParamId)
    mBypass = change.value >= 0.5;
  // The value the host holds is no news, whether it forwards an edit it was told or plays it from a lane: applied, it
  // would stop a controller's moves or glide on their way.
  else if (change.id < static_cast<ParamID>(NPlugParams()) &&
           !mPlug->HostHolds(static_cast<int>(change.id), change.value))
    mPlug->SetParameterFromHostInProcess(static_cast<int>(change.id), change.value, 0);
}

void IPlugVST3::UpdateTimeInfo(const ProcessContext* context)
{
  if (context == nullptr)
  {
    mTimeInfo.mTransportIsRunning = false;
    return;
  }
  ITimeInfo t = mTimeInfo;
  t.mTransportIsRunning = (context->state & ProcessContext::kPlaying) != 0;
  t.mTransportLoopEnabled = (context->state & ProcessContext::kCycleActive) != 0;
  t.mSamplePos = static_cast<double>(context->projectTimeSamples);
  if ((context->state & ProcessContext::kTempoValid) && std::isfinite(context->tempo) && context->tempo > 0.)
    t.mTempo = context->tempo;
  if (context->state & ProcessContext::kTimeSigValid)
  {
    if (context->timeSigNumerator > 0)
      t.mNumerator = context->timeSigNumerator;
    if (context->timeSigDenominator > 0)
      t.mDenominator = context->timeSigDenominator;
  }
  t.mPPQPos = (context->state & ProcessContext::kProjectTimeMusicValid) ? context->projectTimeMusic : -1.;
  t.mLastBar = (context->state & ProcessContext::kBarPositionValid) ? context->barPositionMusic : -1.;
  if (context->state & ProcessContext::kCycleValid)
  {
    t.mCycleStart = context->cycleStartMusic;
    t.mCycleEnd = context->cycleEndMusic;
  }
  mTimeInfo = t;
}

tresult PLUGIN_API IPlugVST3::process(ProcessData& data)
{
  const tresult result = ProcessBlock(data);
  // The audio work is over and nothing is held: the host may answer.
  TellProcessorEditsAfterBlock();
  return result;
}

tresult IPlugVST3::ProcessBlock(ProcessData& data)
{
  const DenormalGuard denormals;
  const ProcessingScope processing(*this);
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   const int nFrames = std::max(static_cast<int>(data.numSamples), 0);
                   if (mRestoreFlushPending.exchange(false, std::memory_order_acquire))
                     mInRestoreFlush = true;
                   const bool restoreFlush = mInRestoreFlush;
                   if (nFrames > 0)
                     mInRestoreFlush = false;
                   mNMidi = 0;
                   CollectBlockChanges(data.inputParameterChanges, nFrames, restoreFlush);
                   mBlockEvents = data.inputEvents;
                   mBlockFrames = nFrames;
                   mLastEventTaken = {-1, 0, {}};  // before every event
                   TakeBlockEvents();
                   UpdateTimeInfo(data.processContext);
                   mOutputEvents = mEventOutActive ? data.outputEvents : nullptr;
                   mOutputParamChanges = data.outputParameterChanges;
                   mEditsWaitForThePump.store(!mOutputParamChanges && !OnUIThread(), std::memory_order_relaxed);

                   // A block that arrives outside setActive(true) (the engine is prepared only there), or a parameter
                   // flush without audio, is silence; it still moves parameters and controllers and plays its notes.
                   if (nFrames == 0 || mSliceCapacity == 0 || data.symbolicSampleSize != mSampleSize ||
                       !mPlug->ProcessingActive())
                   {
                     mSliceStart = 0;
                     for (int i = 0; i < mNChanges; ++i)
                       ApplyChange(mChanges[static_cast<size_t>(i)]);
                     for (int midi = 0; HasBlockMidi(midi); ++midi)
                       mPlug->ReceiveMidiMsg(mMidi[static_cast<size_t>(midi)].msg);
                     for (int b = 0; b < data.numOutputs && data.outputs && nFrames > 0; ++b)
                       for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                       {
                         if (data.symbolicSampleSize == kSample32 && data.outputs[b].channelBuffers32 &&
                             data.outputs[b].channelBuffers32[c])
                           std::fill_n(data.outputs[b].channelBuffers32[c], nFrames, 0.f);
                         else if (data.symbolicSampleSize == kSample64 && data.outputs[b].channelBuffers64 &&
                                  data.outputs[b].channelBuffers64[c])
                           std::fill_n(data.outputs[b].channelBuffers64[c], nFrames, 0.);
                       }
                     mOutputEvents = nullptr;
                     mOutputParamChanges = nullptr;
                     return kResultOk;
                   }

                   int change = 0;
                   int midi = 0;
                   int pos = 0;
                   const double sampleRate = mPlug->GetSampleRate();
                   while (pos < nFrames)
                   {
                     // Parameters the plug-in sets and MIDI it sends while it takes this slice's changes and messages
                     // belong to this slice too.
                     mSliceStart = pos;
                     while (change < mNChanges && mChanges[static_cast<size_t>(change)].offset <= pos)
                       ApplyChange(mChanges[static_cast<size_t>(change++)]);
                     // The plug-in applies MIDI when it takes it, so slices start at events: those within kMidiSliceFrames of
                     // this slice's start go now, unless a parameter change comes first.
                     const int nextChange = change < mNChanges ? mChanges[static_cast<size_t>(change)].offset : nFrames;
                     const int midiBefore = std::min(pos + kMidiSliceFrames, nextChange);
                     mPlug->SetTimeInfo(mTimeInfo);
                     while (HasBlockMidi(midi) && mMidi[static_cast<size_t>(midi)].offset < midiBefore)
                     {
                       IMidiMsg msg = mMidi[static_cast<size_t>(midi++)].msg;
                       msg.mOffset = std::max(msg.mOffset - pos, 0);
                       mPlug->ReceiveMidiMsg(msg);
                     }
                     int end = std::min({nFrames, pos + mSliceCapacity, nextChange});
                     if (HasBlockMidi(midi))
                       end = std::min(end, mMidi[static_cast<size_t>(midi)].offset);
                     ProcessSlice(data, pos, end - pos);
                     // The next slice starts later on the host's timeline.
                     const int frames = end - pos;
                     mTimeInfo.mSamplePos += frames;
                     if (mTimeInfo.mPPQPos >= 0. && sampleRate > 0. && mTimeInfo.mTransportIsRunning)
                       mTimeInfo.mPPQPos += frames / sampleRate * mTimeInfo.mTempo / 60.;
                     pos = end;
                   }
                   mOutputEvents = nullptr;
                   mOutputParamChanges = nullptr;
                   return kResultOk;
                 });
}

void IPlugVST3::ProcessSlice(ProcessData& data, int start, int nFrames)
{
  const size_t cap = static_cast<size_t>(mSliceCapacity);
  double* in[2] = {mScratch.data(), mScratch.data() + cap};
  double* out[2] = {mScratch.data() + 2 * cap, mScratch.data() + 3 * cap};
  const bool is64 = mSampleSize == kSample64;

  // Inputs are copied even in 64-bit mode: hosts may process in place, and missing channels become silence. A mono
  // input fills both sides, so the bypassed signal is heard on both outputs too (the plug-in, told of its one
  // connected input, reads the first side only).
  const AudioBusBuffers* inBus = (data.numInputs > 0 && data.inputs && mAudioInActive) ? &data.inputs[0] : nullptr;
  for (int c = 0; c < 2; ++c)
  {
    const int from = mInputChannels == 1 ? 0 : c;
    const bool present = inBus && from < inBus->numChannels &&
                         (is64 ? inBus->channelBuffers64 && inBus->channelBuffers64[from]
                               : inBus->channelBuffers32 && inBus->channelBuffers32[from]);
    if (!present)
      std::fill_n(in[c], nFrames, 0.);
    else if (is64)
      std::copy_n(inBus->channelBuffers64[from] + start, nFrames, in[c]);
    else
      std::copy_n(inBus->channelBuffers32[from] + start, nFrames, in[c]);
  }

  const double target = mBypass.load(std::memory_order_relaxed) ? 1. : 0.;
  const double step = 1. / std::max(kBypassFadeMs * 0.001 * mPlug->GetSampleRate(), 1.);
  if (mBypassMix == 1. && target == 1.)
  {
    for (int c = 0; c < 2; ++c)
      std::copy_n(in[c], nFrames, out[c]);
  }
  else
  {
    mPlug->ProcessBuffers(in, out, nFrames);
    if (mBypassMix != 0. || target != 0.)
    {
      double mix = mBypassMix;
      for (int i = 0; i < nFrames; ++i)
      {
        mix = target > mix ? std::min(mix + step, target) : std::max(mix - step, target);
        for (int c = 0; c < 2; ++c)
          out[c][i] += (in[c][i] - out[c][i]) * mix;
      }
      mBypassMix = mix;
    }
  }

  AudioBusBuffers* outBus = data.numOutputs > 0 && data.outputs ? &data.outputs[0] : nullptr;
  if (outBus == nullptr)
    return;
  outBus->silenceFlags = 0;
  for (int c = 0; c < outBus->numChannels; ++c)
  {
    const double* src = out[std::min(c, 1)];
    if (is64 && outBus->channelBuffers64 && outBus->channelBuffers64[c])
      std::copy_n(src, nFrames, outBus->channelBuffers64[c] + start);
    else if (!is64 && outBus->channelBuffers32 && outBus->channelBuffers32[c])
    {
      float* dst = outBus->channelBuffers32[c] + start;
      for (int i = 0; i < nFrames; ++i)
        dst[i] = static_cast<float>(src[i]);
    }
  }
}

void IPlugVST3::InformHostOfParamChangeFromProcessor(int paramIdx, double normalizedValue, int sampleOffset)
{
  IParameterChanges* changes = mOutputParamChanges;
  if (changes == nullptr)
  {
    // Told once the audio work is over, never from here: a host that renders on its UI thread would answer inside
    // it.
    mProcessorEdits->Raise(paramIdx);
    return;
  }
  int32 index = 0;
  IParamValueQueue* queue = changes->addParameterData(static_cast<ParamID>(paramIdx), index);
  int32 pointIndex = 0;
  if (queue != nullptr)
    queue->addPoint(mSliceStart + std::max(sampleOffset, 0), normalizedValue, pointIndex);
}

void IPlugVST3::InformHostOfParamTargetFromProcessor(int paramIdx, double normalizedValue, int sampleOffset)
{
  InformHostOfParamChangeFromProcessor(paramIdx, normalizedValue, sampleOffset);
  // Hosts that keep a parameter of their own learn of it from edits alone, output list or not.
  mProcessorEdits->Raise(paramIdx);
}

bool IPlugVST3::SendMidiMsg(const IMidiMsg& msg)
{
  IEventList* events = mOutputEvents;
  if (events == nullptr)
    return false;
  Event e{};
  e.busIndex = 0;
  e.sampleOffset = mSliceStart + std::max(msg.mOffset, 0);
  const int16 channel = static_cast<int16>(msg.Channel());
  switch (msg.StatusMsg())
  {
    case IMidiMsg::kNoteOn:
      e.type = Event::kNoteOnEvent;
      e.noteOn = {channel, static_cast<int16>(msg.mData1), 0.f, msg.mData2 / 127.f, 0, -1};
      break;
    case IMidiMsg::kNoteOff:
      e.type = Event::kNoteOffEvent;
      e.noteOff = {channel, static_cast<int16>(msg.mData1), msg.mData2 / 127.f, -1, 0.f};
      break;
    case IMidiMsg::kPolyAftertouch:
      e.type = Event::kPolyPressureEvent;
      e.polyPressure = {channel, static_cast<int16>(msg.mData1), msg.mData2 / 127.f, -1};
      break;
    case IMidiMsg::kControlChange:
      e.type = Event::kLegacyMIDICCOutEvent;
      e.midiCCOut = {static_cast<uint8>(msg.mData1), static_cast<int8>(channel), static_cast<int8>(msg.mData2), 0};
      break;
    case IMidiMsg::kChannelAftertouch:
      e.type = Event::kLegacyMIDICCOutEvent;
      e.midiCCOut = {static_cast<uint8>(kAfterTouch), static_cast<int8>(channel), static_cast<int8>(msg.mData1), 0};
      break;
    case IMidiMsg::kPitchWheel:
      e.type = Event::kLegacyMIDICCOutEvent;
      e.midiCCOut = {static_cast<uint8>(kPitchBend), static_cast<int8>(channel), static_cast<int8>(msg.mData1),
                     static_cast<int8>(msg.mData2)};
      break;
    default: return false;
  }
  return events->addEvent(e) == kResultOk;
}
}  // namespace iplug
