// The instance object: construction, reference count, interfaces, initialisation and buses.
#include "platform/iplug/vst3/IPlugVST3.h"

#include "platform/iplug/vst3/RunLoopTimer.h"
#include "platform/iplug/vst3/VST3EditorView.h"
#include "platform/iplug/vst3/VST3Guard.h"
#include "platform/iplug/vst3/VST3Ids.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace iplug
{
namespace
{
bool IidIs(const TUID iid, const TUID other) { return SameId(iid, other); }
}  // namespace

// mChanges and mMidi get their full size here. mMidi has room for a message from each parameter
// point of a block plus one turn of its events.
IPlugVST3::IPlugVST3(const PlugFactory& makePlug, EEdition edition)
  : mEdition(edition),
    mUIThread(std::this_thread::get_id()),
    mChanges(kMaxBlockChanges),
    mMidi(kMaxBlockChanges + kMaxBlockMidi)
{
  InstanceInfo info;
  info.api = kAPIVST3;
  info.edition = edition;
  // The plug-in can call back through this pointer while makePlug still runs, when mPlug is still
  // null.
  info.host = this;
  mPlug = makePlug(info);
  // A throwing constructor skips the destructor, so only the members clean up; nothing that needs
  // ~IPlugVST3 may be acquired before this point.
  if (!mPlug)
    throw std::runtime_error("the plug-in could not be created");
  mEventOutActive = false;
  // Needs the plug-in's parameter count, so it has to follow the null check.
  mProcessorEdits = std::make_unique<ParamFlags>(NPlugParams());
  BuildParamRecords();
  // Pitch bend rests at the centre; every other mapped controller at 0.
  for (int channel = 0; channel < kMidiChannels; ++channel)
    mMidiParamValues[channel * kMidiParamsPerChannel + kPitchBend].store(0.5, std::memory_order_relaxed);
  // Both audio buses start active, so the plug-in begins with two inputs and two outputs
  // connected, before any activateBus call.
  UpdateChannelConnections();
}

FUnknown* IPlugVST3::Create(const PlugFactory& makePlug, EEdition edition, std::mutex& creationLock) noexcept
{
  try
  {
    // Held for the whole construction, so instances sharing this mutex are made one at a time.
    std::lock_guard lock(creationLock);
    // The object has several FUnknown bases, so a direct conversion would be ambiguous; the cast
    // picks one. mRefCount starts at 1, and that reference passes to the caller.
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
  // The notice thread reports to the component handler, so it has to stop before the handler is
  // released.
  StopNoticeThread();
  DetachRunLoop();
  if (mComponentHandler)
    mComponentHandler->release();
  // Cleared before the plug-in is destroyed, so that a late report finds no handler instead of a
  // released one.
  mComponentHandler = nullptr;
  // The plug-in goes first, while everything it may still report to exists (its reports now go nowhere).
  mPlug.reset();
}

bool IPlugVST3::HasMidiOutput() const { return mPlug->DoesMIDIOut(); }

bool IPlugVST3::IsMidiParam(ParamID id) const
{
  // With 130 parameters for each of 16 channels, the range covers 2080 ids, 0x00200000 to
  // 0x0020081F. Without MIDI input no id belongs to it.
  return HasMidiInput() && id >= kMidiParamFirstId &&
         id < kMidiParamFirstId + static_cast<ParamID>(kMidiChannels * kMidiParamsPerChannel);
}

tresult PLUGIN_API IPlugVST3::queryInterface(const TUID iid, void** obj)
{
  if (obj == nullptr)
    return kInvalidArgument;
  // Each interface is a separate base at its own address, so the pointer must be cast to the very
  // interface asked for before it becomes a void*. FUnknown is answered with the IComponent base
  // each time, as hosts compare that pointer to tell whether two interfaces are one object.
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
  // By now *obj is null for an unknown interface, so a caller that ignores the result holds no
  // stale pointer. IMidiMapping ends here too when the edition has no MIDI input.
  if (found == nullptr)
    return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 PLUGIN_API IPlugVST3::addRef() { return ++mRefCount; }

uint32 PLUGIN_API IPlugVST3::release()
{
  // The count is kept in a local because mRefCount no longer exists once the object has deleted
  // itself.
  const uint32 count = --mRefCount;
  if (count == 0)
    delete this;
  return count;
}

tresult PLUGIN_API IPlugVST3::initialize(FUnknown* context)
{
  return Guarded(kInternalError,
                 [&]
                 {
                   // Component and controller are one object: a host may initialise it once for each role.
                   if (mInitializeCount++ == 0)
                   {
                     // Taken again here because the thread that constructed the instance need not
                     // be the one that initialises it. Further initialize calls change neither
                     // this nor the run loop.
                     mUIThread = std::this_thread::get_id();
                     AttachRunLoop(context);
                   }
                   return kResultOk;
                 });
}

tresult PLUGIN_API IPlugVST3::terminate()
{
  return Guarded(kInternalError,
                 [&]
                 {
                   // Undoes the first initialize at the last matching terminate: after two
                   // initialize calls the first terminate only counts down. A surplus call leaves
                   // the count at 0.
                   if (mInitializeCount > 0 && --mInitializeCount == 0)
                   {
                     StopNoticeThread();
                     DetachRunLoop();
                     if (mComponentHandler)
                       mComponentHandler->release();
                     // Null keeps the destructor from releasing the handler a second time. The
                     // plug-in itself lives on until the last reference goes.
                     mComponentHandler = nullptr;
                   }
                   return kResultOk;
                 });
}

tresult PLUGIN_API IPlugVST3::getControllerClassId(TUID classId)
{
  // Single-component model: the host finds the controller through queryInterface on this object.
  return kNotImplemented;
}

tresult PLUGIN_API IPlugVST3::setIoMode(IoMode mode) { return kResultOk; }

int32 PLUGIN_API IPlugVST3::getBusCount(MediaType type, BusDirection dir)
{
  return Guarded(int32{0},
                 [&]() -> int32
                 {
                   // One audio bus in each direction, whatever the edition; only the event buses
                   // depend on MIDI support.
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
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   // This also turns away event buses the plug-in lacks, as their count is 0, so
                   // past the audio branch below the bus is an existing event bus.
                   if (index < 0 || index >= getBusCount(type, dir))
                     return kInvalidArgument;
                   bus.mediaType = type;
                   bus.direction = dir;
                   bus.busType = kMain;
                   const char* name = nullptr;
                   if (type == kAudio)
                   {
                     bus.channelCount = dir == kInput ? mInputChannels : 2;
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
                   // Stops one short of the array, so the last element keeps the zero from memset
                   // and the name is terminated. The names are plain ASCII, so widening each char
                   // gives valid UTF-16.
                   for (size_t i = 0; name[i] != 0 && i + 1 < sizeof(bus.name) / sizeof(bus.name[0]); ++i)
                     bus.name[i] = static_cast<char16>(name[i]);
                   return kResultOk;
                 });
}

tresult PLUGIN_API IPlugVST3::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) { return kNotImplemented; }

tresult PLUGIN_API IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   if (index < 0 || index >= getBusCount(type, dir))
                     return kInvalidArgument;
                   if (type == kAudio)
                   {
                     (dir == kInput ? mAudioInActive : mAudioOutActive) = state != 0;
                     // Must follow the flag change, as the connections are worked out from both
                     // flags.
                     UpdateChannelConnections();
                   }
                   else if (dir == kOutput)
                     mEventOutActive = state != 0;
                   // Switching the event input is accepted but not recorded.
                   return kResultOk;
                 });
}

void IPlugVST3::UpdateChannelConnections()
{
  // An inactive bus counts as 0 channels: with a mono input switched off and the output on, the
  // plug-in is told 0 and 2.
  mPlug->SetChannelConnections(mAudioInActive ? mInputChannels : 0, mAudioOutActive ? 2 : 0);
}

tresult PLUGIN_API IPlugVST3::setActive(TBool state)
{
  return Guarded(kInternalError,
                 [&]
                 {
                   if (state)
                   {
                     // Starts the mix at its final value, so activation does not begin with a ramp
                     // left over from an earlier run.
                     mBypassMix = mBypass.load() ? 1. : 0.;
                     mPlug->ResetProcessing();
                   }
                   else
                     mPlug->StopProcessing();
                   // Set before UpdateNoticeThread, since whether that thread should run depends
                   // on the instance being active.
                   mActive = state != 0;
                   UpdateNoticeThread();
                   PumpIfNoRunLoop();
                   return kResultOk;
                 });
}

IPlugView* PLUGIN_API IPlugVST3::createView(FIDString name)
{
  return Guarded(static_cast<IPlugView*>(nullptr),
                 [&]() -> IPlugView*
                 {
                   if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0)
                     return nullptr;
                   // The view keeps working with this instance, whose plug-in and pump it uses.
                   return new VST3EditorView(*this);
                 });
}

uint32 PLUGIN_API IPlugVST3::getProcessContextRequirements()
{
  using R = IProcessContextRequirements::Flags;
  // A host may leave out context fields that are not requested here, so code that starts to read
  // another field of the process context needs its flag added.
  return R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic | R::kNeedCycleMusic | R::kNeedTimeSignature |
         R::kNeedTempo | R::kNeedTransportState;
}
}  // namespace iplug
