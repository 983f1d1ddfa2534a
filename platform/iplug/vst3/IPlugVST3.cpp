// The instance object: reference count, interfaces, buses, state, host notifications and the UI-thread pump.
#include "platform/iplug/vst3/IPlugVST3.h"

#include "platform/iplug/vst3/VST3Guard.h"
#include "platform/iplug/vst3/VST3Ids.h"

#include "pluginterfaces/base/ibstream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace iplug
{
namespace
{
constexpr auto kIdlePeriod = std::chrono::milliseconds(20);
constexpr int32 kIdleTimerMs = 20;

bool IidIs(const TUID iid, const TUID other)
{
  return SameId(iid, other);
}

void PutLittleEndian32(uint8_t* out, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLittleEndian32(const uint8_t* in)
{
  return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
         (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}
} // namespace

// The host's run loop calls this on its UI thread; it lives inside the instance and never deletes itself.
class IPlugVST3::RunLoopTimer final : public Linux::ITimerHandler
{
public:
  explicit RunLoopTimer(IPlugVST3& owner) : mOwner(owner) {}
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
  {
    if (obj == nullptr)
      return kInvalidArgument;
    if (IidIs(iid, FUnknown::iid) || IidIs(iid, Linux::ITimerHandler::iid))
    {
      *obj = static_cast<Linux::ITimerHandler*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  void PLUGIN_API onTimer() override
  {
    Guarded(0, [&] {
      mOwner.PumpUIThread();
      return 0;
    });
  }

private:
  IPlugVST3& mOwner;
};

IPlugVST3::IPlugVST3(const PlugFactory& makePlug, EEdition edition)
  : mEdition(edition), mUIThread(std::this_thread::get_id()), mChanges(kMaxBlockChanges), mMidi(kMaxBlockMidi)
{
  InstanceInfo info;
  info.api = kAPIVST3;
  info.edition = edition;
  info.host = this;
  mPlug = makePlug(info);
  if (!mPlug)
    throw std::runtime_error("the plug-in could not be created");
  mEventOutActive = false;
  UpdateChannelConnections();
}

FUnknown* IPlugVST3::Create(const PlugFactory& makePlug, EEdition edition, std::mutex& creationLock) noexcept
{
  try
  {
    std::lock_guard lock(creationLock);
    return static_cast<IAudioProcessor*>(new IPlugVST3(makePlug, edition));
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "[iplug] creating a VST3 instance failed: %s\n", e.what());
  }
  catch (...)
  {
    std::fprintf(stderr, "[iplug] creating a VST3 instance failed\n");
  }
  return nullptr;
}

IPlugVST3::~IPlugVST3()
{
  DetachRunLoop();
  if (mComponentHandler)
    mComponentHandler->release();
  mComponentHandler = nullptr;
  // The plug-in goes first, while everything it may still report to exists (its reports now go nowhere).
  mPlug.reset();
}

bool IPlugVST3::HasMidiOutput() const
{
  return mPlug->DoesMIDIOut();
}

bool IPlugVST3::IsMidiParam(ParamID id) const
{
  return HasMidiInput() && id >= kMidiParamFirstId &&
         id < kMidiParamFirstId + static_cast<ParamID>(kMidiChannels * kMidiParamsPerChannel);
}

tresult PLUGIN_API IPlugVST3::queryInterface(const TUID iid, void** obj)
{
  if (obj == nullptr)
    return kInvalidArgument;
  void* found = nullptr;
  if (IidIs(iid, FUnknown::iid) || IidIs(iid, IPluginBase::iid) || IidIs(iid, IComponent::iid))
    found = static_cast<IComponent*>(this);
  else if (IidIs(iid, IAudioProcessor::iid))
    found = static_cast<IAudioProcessor*>(this);
  else if (IidIs(iid, IEditController::iid))
    found = static_cast<IEditController*>(this);
  else if (IidIs(iid, IMidiMapping::iid) && HasMidiInput())
    found = static_cast<IMidiMapping*>(this);
  else if (IidIs(iid, IProcessContextRequirements::iid))
    found = static_cast<IProcessContextRequirements*>(this);
  *obj = found;
  if (found == nullptr)
    return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 PLUGIN_API IPlugVST3::addRef()
{
  return ++mRefCount;
}

uint32 PLUGIN_API IPlugVST3::release()
{
  const uint32 count = --mRefCount;
  if (count == 0)
    delete this;
  return count;
}

tresult PLUGIN_API IPlugVST3::initialize(FUnknown* context)
{
  return Guarded(kInternalError, [&] {
    // Component and controller are one object: a host may initialise it once for each role.
    if (mInitializeCount++ == 0)
    {
      mUIThread = std::this_thread::get_id();
      AttachRunLoop(context);
    }
    return kResultOk;
  });
}

tresult PLUGIN_API IPlugVST3::terminate()
{
  return Guarded(kInternalError, [&] {
    if (mInitializeCount > 0 && --mInitializeCount == 0)
    {
      DetachRunLoop();
      if (mComponentHandler)
        mComponentHandler->release();
      mComponentHandler = nullptr;
    }
    return kResultOk;
  });
}

void IPlugVST3::AttachRunLoop(FUnknown* source)
{
  if (mRunLoop || source == nullptr)
    return;
  Linux::IRunLoop* runLoop = nullptr;
  if (source->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&runLoop)) != kResultOk || !runLoop)
    return;
  auto timer = std::make_unique<RunLoopTimer>(*this);
  if (runLoop->registerTimer(timer.get(), kIdleTimerMs) != kResultOk)
  {
    runLoop->release();
    return;
  }
  mRunLoop = runLoop;
  mTimer = std::move(timer);
}

void IPlugVST3::DetachRunLoop()
{
  if (mRunLoop)
  {
    mRunLoop->unregisterTimer(mTimer.get());
    mRunLoop->release();
  }
  mRunLoop = nullptr;
  mTimer.reset();
}

tresult PLUGIN_API IPlugVST3::getControllerClassId(TUID classId)
{
  // Single-component model: the host finds the controller through queryInterface on this object.
  return kNotImplemented;
}

tresult PLUGIN_API IPlugVST3::setIoMode(IoMode mode)
{
  return kResultOk;
}

int32 PLUGIN_API IPlugVST3::getBusCount(MediaType type, BusDirection dir)
{
  return Guarded(int32{0}, [&]() -> int32 {
    if (type == kAudio)
      return 1;
    if (type == kEvent && dir == kInput)
      return HasMidiInput() ? 1 : 0;
    if (type == kEvent && dir == kOutput)
      return HasMidiOutput() ? 1 : 0;
    return 0;
  });
}

tresult PLUGIN_API IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
  return Guarded(kInternalError, [&]() -> tresult {
    if (index < 0 || index >= getBusCount(type, dir))
      return kInvalidArgument;
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    const char* name = nullptr;
    if (type == kAudio)
    {
      bus.channelCount = 2;
      bus.flags = BusInfo::kDefaultActive;
      name = dir == kInput ? "Input" : "Output";
    }
    else
    {
      bus.channelCount = kMidiChannels;
      // MIDI output is offered but stays off until a host that wants it switches it on.
      bus.flags = dir == kInput ? BusInfo::kDefaultActive : 0;
      name = dir == kInput ? "MIDI Input" : "MIDI Output";
    }
    std::memset(bus.name, 0, sizeof(bus.name));
    for (size_t i = 0; name[i] != 0 && i + 1 < sizeof(bus.name) / sizeof(bus.name[0]); ++i)
      bus.name[i] = static_cast<char16>(name[i]);
    return kResultOk;
  });
}

tresult PLUGIN_API IPlugVST3::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo)
{
  return kNotImplemented;
}

tresult PLUGIN_API IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
  return Guarded(kInternalError, [&]() -> tresult {
    if (index < 0 || index >= getBusCount(type, dir))
      return kInvalidArgument;
    if (type == kAudio)
    {
      (dir == kInput ? mAudioInActive : mAudioOutActive) = state != 0;
      UpdateChannelConnections();
    }
    else if (dir == kOutput)
      mEventOutActive = state != 0;
    return kResultOk;
  });
}

void IPlugVST3::UpdateChannelConnections()
{
  mPlug->SetChannelConnections(mAudioInActive ? 2 : 0, mAudioOutActive ? 2 : 0);
}

tresult PLUGIN_API IPlugVST3::setActive(TBool state)
{
  return Guarded(kInternalError, [&] {
    if (state)
    {
      mBypassMix = mBypass.load() ? 1. : 0.;
      mPlug->ResetProcessing();
    }
    PumpIfNoRunLoop();
    return kResultOk;
  });
}

tresult PLUGIN_API IPlugVST3::getState(IBStream* state)
{
  return Guarded(kInternalError, [&]() -> tresult {
    if (state == nullptr)
      return kInvalidArgument;
    PumpIfNoRunLoop();
    IByteChunk chunk;
    if (!mPlug->SaveState(chunk))
      return kResultFalse;
    uint8_t bypassWord[4];
    PutLittleEndian32(bypassWord, mBypass.load() ? 1u : 0u);
    if (chunk.PutBytes(bypassWord, 4) < 0)
      return kResultFalse;
    const uint8_t* data = chunk.GetData();
    int32 remaining = chunk.Size();
    while (remaining > 0)
    {
      int32 written = 0;
      if (state->write(const_cast<uint8_t*>(data), remaining, &written) != kResultOk || written <= 0 ||
          written > remaining)
        return kResultFalse;
      data += written;
      remaining -= written;
    }
    return kResultOk;
  });
}

tresult PLUGIN_API IPlugVST3::setState(IBStream* state)
{
  return Guarded(kInternalError, [&] { return LoadStateFromStream(state, false); });
}

tresult IPlugVST3::LoadStateFromStream(IBStream* stream, bool skipIfLastApplied)
{
  if (stream == nullptr)
    return kInvalidArgument;
  std::vector<uint8_t> bytes;
  constexpr int32 kPiece = 1 << 16;
  for (;;)
  {
    const size_t size = bytes.size();
    if (static_cast<int64_t>(size) + kPiece > kMaxStateBytes)
      return kResultFalse;
    bytes.resize(size + kPiece);
    int32 read = 0;
    const tresult result = stream->read(bytes.data() + size, kPiece, &read);
    read = std::clamp(read, 0, kPiece);
    bytes.resize(size + static_cast<size_t>(read));
    if (result != kResultOk || read == 0)
      break;
  }
  // The plug-in's state chunk followed by the bypass word; the word must be 0 or 1.
  if (bytes.size() < 4)
    return kResultFalse;
  const uint32_t bypassWord = GetLittleEndian32(bytes.data() + bytes.size() - 4);
  if (bypassWord > 1)
    return kResultFalse;
  if (skipIfLastApplied && !mLastAppliedState.empty() && bytes == mLastAppliedState)
  {
    mLastAppliedState.clear();
    return kResultOk;
  }
  IByteChunk chunk;
  const int chunkSize = static_cast<int>(bytes.size() - 4);
  if (chunk.PutBytes(bytes.data(), chunkSize) != chunkSize)
    return kResultFalse;
  if (mPlug->LoadState(chunk, 0) < 0)
    return kResultFalse;
  mBypass = bypassWord == 1;
  mLastAppliedState = std::move(bytes);
  // Hosts read every parameter back after this.
  InformHostOfAllParamsChanged();
  PumpIfNoRunLoop();
  return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setComponentState(IBStream* state)
{
  // The host hands the controller the component's state; here they are one object, so a stream just applied
  // through setState is not applied twice.
  return Guarded(kInternalError, [&] { return LoadStateFromStream(state, true); });
}

// Host notifications --------------------------------------------------------------------------------------------

void IPlugVST3::BeginInformHostOfParamChange(int paramIdx)
{
  Deliver({HostRequest::Kind::BeginEdit, paramIdx, 0.});
}

void IPlugVST3::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  Deliver({HostRequest::Kind::PerformEdit, paramIdx, normalizedValue});
}

void IPlugVST3::EndInformHostOfParamChange(int paramIdx)
{
  Deliver({HostRequest::Kind::EndEdit, paramIdx, 0.});
}

void IPlugVST3::InformHostOfAllParamsChanged()
{
  Deliver({HostRequest::Kind::AllParamsChanged, -1, 0.});
}

void IPlugVST3::SetLatency(int samples)
{
  Deliver({HostRequest::Kind::LatencyChanged, -1, 0.});
}

void IPlugVST3::Deliver(const HostRequest& request)
{
  if (OnUIThread())
    Dispatch(request);
  else if (!mRequests.Push(request))
    mRequestsOverflowed = true; // the next pump asks the host to re-read every value instead
}

void IPlugVST3::Dispatch(const HostRequest& request)
{
  IComponentHandler* handler = mComponentHandler;
  if (handler == nullptr)
    return;
  switch (request.kind)
  {
  case HostRequest::Kind::BeginEdit:
    handler->beginEdit(static_cast<ParamID>(request.paramIdx));
    break;
  case HostRequest::Kind::PerformEdit:
    handler->performEdit(static_cast<ParamID>(request.paramIdx), request.value);
    break;
  case HostRequest::Kind::EndEdit:
    handler->endEdit(static_cast<ParamID>(request.paramIdx));
    break;
  case HostRequest::Kind::AllParamsChanged:
    handler->restartComponent(kParamValuesChanged);
    break;
  case HostRequest::Kind::LatencyChanged:
    handler->restartComponent(kLatencyChanged);
    break;
  }
}

void IPlugVST3::PumpUIThread()
{
  // A host that answers a notification by calling us back must not start a second pump inside the first.
  if (!OnUIThread() || mPumping)
    return;
  mPumping = true;
  struct Done
  {
    bool& flag;
    ~Done() { flag = false; }
  } done{mPumping};
  HostRequest request;
  while (mRequests.Pop(request))
    Dispatch(request);
  if (mRequestsOverflowed.exchange(false))
    Dispatch({HostRequest::Kind::AllParamsChanged, -1, 0.});
  const auto now = std::chrono::steady_clock::now();
  if (now - mLastIdle >= kIdlePeriod)
  {
    mLastIdle = now;
    mPlug->IdleTick();
  }
}

void IPlugVST3::PumpIfNoRunLoop()
{
  if (!mRunLoop)
    PumpUIThread();
}

tresult PLUGIN_API IPlugVST3::setComponentHandler(IComponentHandler* handler)
{
  return Guarded(kInternalError, [&] {
    if (handler == mComponentHandler)
      return kResultOk;
    if (handler)
      handler->addRef();
    if (mComponentHandler)
      mComponentHandler->release();
    mComponentHandler = handler;
    mUIThread = std::this_thread::get_id();
    AttachRunLoop(handler);
    PumpIfNoRunLoop();
    return kResultOk;
  });
}

IPlugView* PLUGIN_API IPlugVST3::createView(FIDString name)
{
  // No editor view yet: hosts fall back to their generic parameter editor.
  return nullptr;
}

uint32 PLUGIN_API IPlugVST3::getProcessContextRequirements()
{
  using R = IProcessContextRequirements::Flags;
  return R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic | R::kNeedCycleMusic | R::kNeedTimeSignature |
         R::kNeedTempo | R::kNeedTransportState;
}
} // namespace iplug
