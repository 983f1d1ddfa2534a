// Host-side VST3 objects for tests.
#include "tests/vst3/HostObjects.h"

#include "platform/iplug/vst3/VST3Ids.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst3test
{
namespace
{
// Plays the host's part in VST3 calls with plain in-memory objects. A test puts parameter points
// and events into an AudioBlock, whose Data() ties them and the sample buffers into the
// ProcessData handed to the plug-in's process call. In the other direction, RecordingHandler logs
// edits and restarts reported by the plug-in, and MemoryStream carries saved state. ProbeInstance
// owns the plug-in's references from creation to termination. The interface objects here share one
// query helper and ignore reference counts, so the test must keep them alive while the plug-in
// holds pointers to them.
template <class I> tresult Query(I* self, const TUID iid, void** obj)
{
  // No addRef is needed on a match, since counting is a no-op for these objects.
  if (iplug::SameId(iid, FUnknown::iid) || iplug::SameId(iid, I::iid))
  {
    *obj = self;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}
}  // namespace

tresult PLUGIN_API MemoryStream::queryInterface(const TUID queried, void** obj)
{
  // The stream has two interface bases at different addresses, so this one needs its own cast.
  // FUnknown falls through to the IBStream answer below, which keeps one identity pointer for the
  // object.
  if (!hidesLength && iplug::SameId(queried, ISizeableStream::iid))
  {
    *obj = static_cast<ISizeableStream*>(this);
    return kResultOk;
  }
  return Query<IBStream>(this, queried, obj);
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
  if (mostPerRead > 0)
    numBytes = std::min(numBytes, mostPerRead);
  // mPos never exceeds the size, so the subtraction cannot wrap. With 10 bytes and mPos 8, a
  // request for 4 copies 2; at the end it copies 0 and still returns kResultOk, so a caller
  // detects the end by the count.
  const size_t n = std::min(static_cast<size_t>(std::max(numBytes, 0)), mBytes.size() - mPos);
  if (n > 0)
    std::memcpy(buffer, mBytes.data() + mPos, n);
  mPos += n;
  if (numBytesRead)
    *numBytesRead = static_cast<int32>(n);
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
  const size_t n = static_cast<size_t>(std::max(numBytes, 0));
  // Writing overwrites in place and grows only past the end: 10 bytes, mPos 8 and 4 more give 12.
  if (mPos + n > mBytes.size())
    mBytes.resize(mPos + n);
  std::memcpy(mBytes.data() + mPos, buffer, n);
  mPos += n;
  if (numBytesWritten)
    *numBytesWritten = static_cast<int32>(n);
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
  if (hidesLength)
    return kNotImplemented;
  // Any mode other than set or current counts from the end, so with 10 bytes an offset of -4 lands
  // on 6.
  int64 base = mode == kIBSeekSet   ? 0
               : mode == kIBSeekCur ? static_cast<int64>(mPos)
                                    : static_cast<int64>(mBytes.size());
  const int64 target = base + pos;
  // The end itself is a valid position, but going beyond it is refused and leaves mPos unchanged,
  // which read() relies on.
  if (target < 0 || target > static_cast<int64>(mBytes.size()))
    return kResultFalse;
  mPos = static_cast<size_t>(target);
  if (result)
    *result = target;
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
  if (hidesLength)
    return kNotImplemented;
  if (pos)
    *pos = static_cast<int64>(mPos);
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::getStreamSize(int64& size)
{
  size = static_cast<int64>(mBytes.size());
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::setStreamSize(int64 size)
{
  if (size < 0)
    return kInvalidArgument;
  mBytes.resize(static_cast<size_t>(size));
  // After a cut, the position is pulled back to the new end to keep mPos within the bytes.
  mPos = std::min(mPos, mBytes.size());
  return kResultOk;
}

tresult PLUGIN_API ParamQueue::queryInterface(const TUID queried, void** obj)
{
  return Query<IParamValueQueue>(this, queried, obj);
}

tresult PLUGIN_API ParamQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
  if (index < 0 || index >= getPointCount())
    return kInvalidArgument;
  sampleOffset = mPoints[static_cast<size_t>(index)].first;
  value = mPoints[static_cast<size_t>(index)].second;
  return kResultOk;
}

tresult PLUGIN_API ParamQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
  // Points stay in the order they were added, with no sorting or merging of equal offsets.
  mPoints.emplace_back(sampleOffset, value);
  index = getPointCount() - 1;
  return kResultOk;
}

tresult PLUGIN_API ParamChanges::queryInterface(const TUID queried, void** obj)
{
  return Query<IParameterChanges>(this, queried, obj);
}

IParamValueQueue* PLUGIN_API ParamChanges::getParameterData(int32 index)
{
  return index >= 0 && index < getParameterCount() ? mQueues[static_cast<size_t>(index)].get() : nullptr;
}

IParamValueQueue* PLUGIN_API ParamChanges::addParameterData(const ParamID& id, int32& index)
{
  // One queue per parameter: a known id returns its existing queue and index, so later points join
  // the earlier ones.
  for (size_t i = 0; i < mQueues.size(); ++i)
    if (mQueues[i]->getParameterId() == id)
    {
      index = static_cast<int32>(i);
      return mQueues[i].get();
    }
  // Queues are held by pointer, so those already handed out stay valid when the vector grows;
  // Clear() ends them.
  mQueues.push_back(std::make_unique<ParamQueue>(id));
  index = getParameterCount() - 1;
  return mQueues.back().get();
}

void ParamChanges::Add(ParamID id, int offset, double value)
{
  int32 index = 0;
  // index first receives the queue's position, then the point's; neither is needed here.
  addParameterData(id, index)->addPoint(offset, value, index);
}

tresult PLUGIN_API EventList::queryInterface(const TUID queried, void** obj)
{
  return Query<IEventList>(this, queried, obj);
}

tresult PLUGIN_API EventList::getEvent(int32 index, Event& e)
{
  if (index < 0 || index >= getEventCount())
    return kInvalidArgument;
  e = mEvents[static_cast<size_t>(index)];
  return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Event& e)
{
  mEvents.push_back(e);
  return kResultOk;
}

void EventList::AddNoteOn(int offset, int pitch, float velocity, int channel)
{
  // Value-initialising zeroes the fields not set below, such as the bus index.
  Event e{};
  e.type = Event::kNoteOnEvent;
  e.sampleOffset = offset;
  e.noteOn.channel = static_cast<int16>(channel);
  e.noteOn.pitch = static_cast<int16>(pitch);
  e.noteOn.velocity = velocity;
  // -1 means the note has no id, leaving channel and pitch to identify it.
  e.noteOn.noteId = -1;
  mEvents.push_back(e);
}

void EventList::AddNoteOff(int offset, int pitch, int channel)
{
  Event e{};
  e.type = Event::kNoteOffEvent;
  e.sampleOffset = offset;
  e.noteOff.channel = static_cast<int16>(channel);
  e.noteOff.pitch = static_cast<int16>(pitch);
  e.noteOff.noteId = -1;
  mEvents.push_back(e);
}

tresult PLUGIN_API RecordingHandler::queryInterface(const TUID queried, void** obj)
{
  return Query<IComponentHandler>(this, queried, obj);
}

void RecordingHandler::Record(const Call& call)
{
  // Acquire here pairs with the release below, so each thread sees the previous push_back
  // completed. Reading calls directly does not take the flag.
  while (mRecording.test_and_set(std::memory_order_acquire))
    std::this_thread::yield();
  calls.push_back(call);
  mRecording.clear(std::memory_order_release);
}

tresult PLUGIN_API RecordingHandler::beginEdit(ParamID id)
{
  // Callbacks run outside Record(), so one that calls back into the handler does not spin on a
  // flag its own thread holds. Calls made from within onCall are logged before this one.
  if (onCall)
    onCall();
  Record({'b', id, 0., std::this_thread::get_id()});
  return kResultOk;
}

tresult PLUGIN_API RecordingHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
  if (onCall)
    onCall();
  Record({'p', id, valueNormalized, std::this_thread::get_id()});
  // Runs after the edit is logged, so the callback already finds it in calls.
  if (onPerformEdit)
    onPerformEdit(id, valueNormalized);
  return kResultOk;
}

tresult PLUGIN_API RecordingHandler::endEdit(ParamID id)
{
  if (onCall)
    onCall();
  Record({'e', id, 0., std::this_thread::get_id()});
  if (onEndEdit)
    onEndEdit();
  return kResultOk;
}

tresult PLUGIN_API RecordingHandler::restartComponent(int32 flags)
{
  if (onCall)
    onCall();
  // The flags travel in the value field; a double holds every int32 exactly.
  Record({'r', 0, static_cast<double>(flags), std::this_thread::get_id()});
  return kResultOk;
}

AudioBlock::AudioBlock(int maxFrames, bool use64) : mUse64(use64)
{
  const size_t n = static_cast<size_t>(maxFrames);
  // Both sample sizes are allocated whatever use64 says, so the accessors for either have memory
  // behind them.
  mIn32.assign(2, std::vector<float>(n, 0.f));
  mOut32.assign(2, std::vector<float>(n, 0.f));
  mIn64.assign(2, std::vector<double>(n, 0.));
  mOut64.assign(2, std::vector<double>(n, 0.));
  for (int c = 0; c < 2; ++c)
  {
    // These pointers last because the vectors are not resized after construction.
    mIn32Ptr[c] = mIn32[static_cast<size_t>(c)].data();
    mOut32Ptr[c] = mOut32[static_cast<size_t>(c)].data();
    mIn64Ptr[c] = mIn64[static_cast<size_t>(c)].data();
    mOut64Ptr[c] = mOut64[static_cast<size_t>(c)].data();
  }
}

ProcessData& AudioBlock::Data(int nFrames)
{
  mInBus.numChannels = 2;
  mOutBus.numChannels = 2;
  // The SDK keeps both channel pointers in one union, so only the one matching symbolicSampleSize
  // is set.
  if (mUse64)
  {
    mInBus.channelBuffers64 = mIn64Ptr;
    mOutBus.channelBuffers64 = mOut64Ptr;
  }
  else
  {
    mInBus.channelBuffers32 = mIn32Ptr;
    mOutBus.channelBuffers32 = mOut32Ptr;
  }
  // Set anew on each call, so a test rendering offline must change processMode after Data()
  // returns.
  mData.processMode = kRealtime;
  mData.symbolicSampleSize = mUse64 ? kSample64 : kSample32;
  // nFrames must not exceed the maxFrames given at construction; it is not checked here.
  mData.numSamples = nFrames;
  mData.numInputs = 1;
  mData.numOutputs = 1;
  mData.inputs = &mInBus;
  mData.outputs = &mOutBus;
  // Changes and events are passed as they stand and not emptied between blocks; a test reusing the
  // block clears them itself.
  mData.inputParameterChanges = &changes;
  mData.outputParameterChanges = &outChanges;
  mData.inputEvents = &events;
  mData.outputEvents = &outEvents;
  mData.processContext = &context;
  return mData;
}

ProbeInstance::ProbeInstance(iplug::EEdition edition, FUnknown* context, const iplug::IPlugVST3::PlugFactory& makePlug)
{
  // Static, so every ProbeInstance creates its plug-in under the same mutex.
  static std::mutex creationLock;
  const iplug::IPlugVST3::PlugFactory probe = [](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug>
  { return std::make_unique<ProbePlug>(info); };
  FUnknown* unknown = iplug::IPlugVST3::Create(makePlug ? makePlug : probe, edition, creationLock);
  if (unknown == nullptr)
    throw std::runtime_error("creation failed");
  // The casts take no reference: processor carries the one from creation, while the two queries
  // below add one each for component and controller. wrapper is an uncounted view of the same
  // object.
  processor = static_cast<IAudioProcessor*>(unknown);
  wrapper = static_cast<iplug::IPlugVST3*>(processor);
  unknown->queryInterface(IComponent::iid, reinterpret_cast<void**>(&component));
  unknown->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
  component->initialize(context);
}

void ProbeInstance::Release()
{
  // A null component marks the work as done, so the destructor can follow an explicit Release().
  if (!component)
    return;
  // Terminate comes while all three references are still held. Afterwards only component is reset,
  // so processor, controller and wrapper must no longer be used.
  component->terminate();
  controller->release();
  component->release();
  processor->release();
  component = nullptr;
}
}  // namespace vst3test
