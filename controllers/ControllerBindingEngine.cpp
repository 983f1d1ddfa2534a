// Binding engine: MIDI dispatch through the live bindings, 14-bit pairing, MIDI learn; and the device modes.
#include "controllers/ControllerBindingEngine.h"

#include "controllers/DefaultBindings.h"
#include "controllers/RelativeMoves.h"
#include "params/ParamTable.h"

#include <algorithm>
#include <cmath>
#include <optional>

using kelvaro::Binding;
using kelvaro::BindingRegistry;
using kelvaro::CCSource;

// Turns incoming MIDI controller messages into parameter changes and builds new bindings from what
// a controller sends. A message passes through learning, device buttons, 14-bit pairing and plain
// 7-bit bindings in that order, and the first stage that claims it ends the walk. Lookups copy
// what they need from the registry under the mutex and act after releasing it. Learning is split
// in two: beginLearn arms it, dispatch records values through atomics, and completeMidiLearn later
// reads them and refines the binding. A small registry of device modes stands beside this.
ControllerBindingEngine::ControllerBindingEngine(TessaloomControllerAdapter* adapter,
                                                 TessaloomControllerAdapter::PluginParamAccess* access)
  : mAdapter(adapter), mAccess(access)
{
}

void ControllerBindingEngine::setPluginCallback(std::function<void()> callback)
{
  mBindingsChangedCallback = std::move(callback);
}

BindingRegistry ControllerBindingEngine::SnapshotBindings() const
{
  // The copy is made while the lock is held, so the caller can read the result at leisure without
  // seeing later edits.
  std::lock_guard lock(mMutex);
  return mBindings;
}

void ControllerBindingEngine::notifyBindingsChanged()
{
  if (mBindingsChangedCallback)
    mBindingsChangedCallback();
}

void ControllerBindingEngine::dispatchMidi(int channel, int cc, int value, const std::string& device)
{
  dispatchMidi(channel, cc, value, device, Clock::now());
}

// Returns true only for the one message that claims the armed learn, which is thereby withheld
// from the bindings. Later messages are recorded while the capture is open but return false, so
// they still act as usual.
bool ControllerBindingEngine::captureLearn(int channel, int cc, int value)
{
  uint8_t armed = 1;
  // The exchange lets exactly one message win even if several arrive at once.
  if (mCaptureArmed.compare_exchange_strong(armed, 0, std::memory_order_acq_rel))
  {
    mLearntChannel.store(channel, std::memory_order_relaxed);
    mLearntCC.store(cc, std::memory_order_relaxed);
    mLearntValue.store(value, std::memory_order_relaxed);
    // Stored last with release: completeMidiLearn loads this flag with acquire, so once it sees 1
    // it also sees the channel, controller and value above.
    mFirstMessage.store(1, std::memory_order_release);
    return true;
  }
  if (mCaptureOpen.load(std::memory_order_acquire) != 0)
  {
    const int count = mCaptureCount.load(std::memory_order_relaxed);
    if (count < kMaxCaptured)
    {
      mCaptured[static_cast<size_t>(count)].store(value, std::memory_order_relaxed);
      // The count rises only after the value is in its slot, so a reader that sees n can read n
      // finished values. Once the array is full further values are dropped, but the LSB check
      // below goes on.
      mCaptureCount.fetch_add(1, std::memory_order_release);
    }
    // Controllers 0 to 31 have their low halves 32 higher: after learning CC 7, a CC 39 marks the
    // control as 14-bit.
    const int learnt = mLearntCC.load(std::memory_order_relaxed);
    if (learnt <= 31 && cc == learnt + 32)
      mLsbSeen.store(1, std::memory_order_release);
  }
  return false;
}

void ControllerBindingEngine::dispatchMidi(int channel, int cc, int value, const std::string& device,
                                           Clock::time_point now)
{
  // Channels count from 1 here. Anything out of range is dropped, not clamped, so the later stages
  // can rely on 7-bit values.
  if (channel < 1 || channel > 16 || cc < 0 || cc > 127 || value < 0 || value > 127)
    return;
  if (captureLearn(channel, cc, value))
    return;
  if (dispatchDeviceButton(channel, cc, value, device))
    return;
  // Must come before dispatchNarrow, which doesn't look at the resolution and would apply one half
  // of a 14-bit control as a full 7-bit value.
  if (dispatchWideHalf(channel, cc, value, device, now))
    return;
  dispatchNarrow(channel, cc, value, device);
}

// Handles buttons with a fixed meaning on two known devices. Returns true when the message is used
// up, including releases and buttons with no binding, so that these never reach the ordinary
// bindings.
bool ControllerBindingEngine::dispatchDeviceButton(int channel, int cc, int value, const std::string& device)
{
  // Reset controls: a press on the device's reset channel resets the parameter of the matching controller.
  int resetChannel = 0;
  CCSource resetTarget;
  if (device == "oxi-e16")
  {
    resetChannel = 6;
    resetTarget = {5, cc};
  }
  else if (device == "faderfox-uc4")
  {
    resetChannel = 9;
    // Reset channel 9 covers two channels of controls: CC 5 resets what is bound to channel 7 CC
    // 5, and CC 40 what is bound to channel 8 CC 8.
    resetTarget = cc < 32 ? CCSource{7, cc} : CCSource{8, cc - 32};
  }
  if (resetChannel != 0 && channel == resetChannel)
  {
    if (value < 64)
      return true;
    // The name is copied out because the binding pointer is only good under the lock, and the
    // callback runs after the lock is released so that it can use the registry itself.
    std::string param;
    {
      std::lock_guard lock(mMutex);
      if (const Binding* b = mBindings.findBySource(device, resetTarget))
        param = b->param;
    }
    if (!param.empty() && resetCallback)
      resetCallback(param);
    return true;
  }

  if (device == "faderfox-uc4" && channel == 10)
  {
    if (cc == 23)
    {
      if (value >= 64 && actionCallback)
        actionCallback("sync-reset");
      return true;
    }
    const auto& toggles = ToggleTargetParams();
    // The table only says which controllers are toggles; the parameter comes from the current
    // binding, so rebinding a button takes effect. Other controllers on channel 10 fall through to
    // the normal bindings.
    if (std::any_of(toggles.begin(), toggles.end(), [cc](const auto& row) { return row.first == cc; }))
    {
      std::string param;
      {
        std::lock_guard lock(mMutex);
        if (const Binding* b = mBindings.findBySource(device, CCSource{10, cc}))
          param = b->param;
      }
      if (!param.empty() && toggleCallback)
        toggleCallback(param, value >= 64);
      return true;
    }
  }
  return false;
}

// Returns true as soon as the message belongs to a 14-bit binding, even if its other half is still
// awaited, so a lone half moves nothing. A controller that serves as an LSB is taken here even
// when it also has a 7-bit binding of its own.
bool ControllerBindingEngine::dispatchWideHalf(int channel, int cc, int value, const std::string& device,
                                               Clock::time_point now)
{
  // 14-bit classification: this message is the MSB or the LSB of a 14-bit binding.
  std::optional<Binding> wide;
  bool isMsb = false;
  int msb = 0, lsb = 0;
  {
    std::lock_guard lock(mMutex);
    const Binding* b = mBindings.findBySource(device, CCSource{channel, cc});
    if (b != nullptr && b->resolution == kelvaro::Resolution::Bits14)
    {
      isMsb = true;
      msb = cc;
      // A negative lsbCC means the usual partner 32 above, so CC 7 pairs with CC 39.
      lsb = b->lsbCC >= 0 ? b->lsbCC : cc + 32;
      wide = *b;
    }
    else if (const Binding* byLsb = mBindings.findByLsb(device, channel, cc))
    {
      msb = std::get<CCSource>(byLsb->source).cc;
      lsb = cc;
      wide = *byLsb;
    }
    else if (cc >= 32 && cc <= 63)
    {
      // Only a binding without an explicit LSB claims the controller 32 above it; one that names
      // its LSB was already tried by findByLsb.
      const Binding* implicit = mBindings.findBySource(device, CCSource{channel, cc - 32});
      if (implicit != nullptr && implicit->resolution == kelvaro::Resolution::Bits14 && implicit->lsbCC < 0)
      {
        msb = cc - 32;
        lsb = cc;
        wide = *implicit;
      }
    }
  }
  if (!wide)
    return false;
  const PairResult pair = pairCC14(device, channel, isMsb, msb, lsb, value, now);
  if (pair.ready)
  {
    const int index = TessaloomControllerAdapter::ParamIndexFromId(wide->param);
    if (index >= 0)
      applyCCBindingValue(*wide, index, static_cast<float>(pair.value) / 16383.f);
  }
  return true;
}

void ControllerBindingEngine::dispatchNarrow(int channel, int cc, int value, const std::string& device)
{
  std::optional<Binding> narrow;
  {
    std::lock_guard lock(mMutex);
    if (const Binding* b = mBindings.findBySource(device, CCSource{channel, cc}))
      narrow = *b;
  }
  if (!narrow)
    return;
  const int index = TessaloomControllerAdapter::ParamIndexFromId(narrow->param);
  if (index < 0 || mAccess == nullptr)
    return;
  // Relative modes turn the value into signed steps and bypass range and curve. RelativeTwos reads
  // 1 as +1 and 127 as -1; RelativeOffset reads 65 as +1, 63 as -1 and 64 as no move.
  switch (narrow->valueMode)
  {
    case kelvaro::ValueMode::RelativeTwos: mAccess->nudgeRelative(index, value < 64 ? value : value - 128); break;
    case kelvaro::ValueMode::RelativeOffset: mAccess->nudgeRelative(index, value - 64); break;
    case kelvaro::ValueMode::Absolute: applyCCBindingValue(*narrow, index, static_cast<float>(value) / 127.f); break;
  }
}

// Joins the two halves in whichever order they arrive: a half takes a waiting partner or else
// waits itself, replacing an older one under the same key. MSB 64 and LSB 5 give 64 * 128 + 5 =
// 8197. The pending maps are used outside mMutex, so calls must not overlap.
ControllerBindingEngine::PairResult ControllerBindingEngine::pairCC14(const std::string& device, int channel,
                                                                      bool isMsb, int msb, int lsb, int value,
                                                                      Clock::time_point now)
{
  const PairKey msbKey{device, channel, msb};
  const PairKey lsbKey{device, channel, lsb};
  auto takeFresh = [&](std::map<PairKey, PendingHalf>& pending, const PairKey& key) -> std::optional<int>
  {
    const auto found = pending.find(key);
    if (found == pending.end())
      return std::nullopt;
    const PendingHalf half = found->second;
    // Erased before its age is checked, so a half that came too late for its partner is discarded
    // and can't join a later one.
    pending.erase(found);
    if (now - half.at > kPairWindow)
      return std::nullopt;
    return half.value;
  };
  if (isMsb)
  {
    if (const auto pendingLsb = takeFresh(mPendingLsb, lsbKey))
    {
      // A finished pair leaves neither half waiting, so the next value needs both again and can't
      // mix old and new halves.
      mPendingMsb.erase(msbKey);
      return {true, (*pendingLsb & 0x7F) | (value << 7)};
    }
    mPendingMsb[msbKey] = {value, now};
    return {};
  }
  if (const auto pendingMsb = takeFresh(mPendingMsb, msbKey))
  {
    mPendingLsb.erase(lsbKey);
    return {true, (*pendingMsb << 7) | (value & 0x7F)};
  }
  mPendingLsb[lsbKey] = {value, now};
  return {};
}

// Maps a position v from 0 to 1 onto the parameter: curve first, then the binding's range, then a
// clamp. With a range of 0.2 to 0.6, v = 0.5 becomes 0.4 on a linear curve; a rangeMin above
// rangeMax reverses the direction.
void ControllerBindingEngine::applyCCBindingValue(const Binding& binding, int index, float v)
{
  if (mAccess == nullptr || index < 0 || index >= kNumParams)
    return;
  for (const auto& [base, syncSwitch, division] : kTempoSyncTwins)
  {
    if (base != index)
      continue;
    // While the sync switch is on, the control moves the division parameter in place of the free
    // one, through the range but without any curve.
    if (mAccess->getNormalized(syncSwitch) > 0.5f && division != index)
    {
      mAccess->setNormalized(division,
                             std::clamp(binding.rangeMin + (binding.rangeMax - binding.rangeMin) * v, 0.f, 1.f));
      return;
    }
    break;
  }
  // Layer rules (log ranges, the Speed curve) belong to layer parameters only, never to a global whose index
  // happens to share the layer-relative remainder.
  const bool layerParam = index < 2 * kLayer2ParamOffset;
  if (binding.curve == kelvaro::Curve::Log)
  {
    if (const auto range = MidiLogRangeOf(index))
      v = std::clamp(NormalisedOfLogPosition(v, range->first, range->second), 0.f, 1.f);
  }
  else if (layerParam && index % kLayer2ParamOffset == kV1Speed)
  {
    // A signed square around the centre makes small moves near the middle finer while 0, 0.5 and 1
    // stay put: v = 0.75 gives d = 0.5, squared 0.25, and so 0.625.
    const float d = (v - 0.5f) * 2.f;
    v = (d * std::fabs(d) + 1.f) * 0.5f;
  }
  mAccess->setNormalized(index, std::clamp(binding.rangeMin + (binding.rangeMax - binding.rangeMin) * v, 0.f, 1.f));
}

void ControllerBindingEngine::beginLearn(const std::string& param, std::function<void(const Binding&)> callback)
{
  mLearnCallback = [this, callback = std::move(callback)](const Binding& binding)
  {
    withBindings([&](BindingRegistry& bindings) { bindings.add("generic-midi", binding); });
    notifyBindingsChanged();
    if (callback)
      callback(binding);
  };
  mLearnArmed = true;
  mLearnParam = param;
  mCaptureCount.store(0, std::memory_order_relaxed);
  mLsbSeen.store(0, std::memory_order_relaxed);
  mLearntValue.store(0, std::memory_order_relaxed);
  mFirstMessage.store(0, std::memory_order_relaxed);
  mCaptureOpen.store(1, std::memory_order_release);
  // Armed last with release, so the message that claims it sees the counters already cleared.
  mCaptureArmed.store(1, std::memory_order_release);
}

void ControllerBindingEngine::finishLearnBinding(int channel, int cc)
{
  if (!mLearnArmed)
    return;
  Binding b;
  b.source = CCSource{channel, cc};
  b.param = mLearnParam;
  // Disarmed before the callback runs, so another call does nothing until beginLearn arms again.
  mLearnArmed = false;
  mLearnParam.clear();
  if (mLearnCallback)
    mLearnCallback(b);
}

// Can be called repeatedly: it does nothing until a first message has arrived, then ends the
// capture. What the control sent up to this call decides its mode, so calling later gives the
// guess below more values to work from.
void ControllerBindingEngine::completeMidiLearn()
{
  if (mFirstMessage.load(std::memory_order_acquire) == 0)
    return;
  const int channel = mLearntChannel.load(std::memory_order_relaxed);
  const int cc = mLearntCC.load(std::memory_order_relaxed);
  std::array<int, kMaxCaptured + 1> values{};
  values[0] = mLearntValue.load(std::memory_order_relaxed);
  const int n = std::min(mCaptureCount.load(std::memory_order_acquire), kMaxCaptured);
  for (int i = 0; i < n; ++i)
    values[static_cast<size_t>(i) + 1] = mCaptured[static_cast<size_t>(i)].load(std::memory_order_relaxed);
  const bool lsbSeen = mLsbSeen.load(std::memory_order_acquire) != 0;
  mCaptureOpen.store(0, std::memory_order_release);
  mFirstMessage.store(0, std::memory_order_relaxed);
  mCaptureArmed.store(0, std::memory_order_release);

  // Adds the plain binding through the callback set by beginLearn; the refinement below looks it
  // up by its source and so has to follow.
  finishLearnBinding(channel, cc);

  // Relative encoders give themselves away by where their values cluster: 1, 1, 127, 2 are all
  // extreme and give RelativeTwos, while 65, 63, 64 are all central and give RelativeOffset. At
  // least three such values and more than half of the total are needed, so a button's 127 and 0
  // stay Absolute.
  int extreme = 0, central = 0;
  for (int i = 0; i <= n; ++i)
  {
    const int v = values[static_cast<size_t>(i)];
    extreme += (v <= 4 || v >= 123) ? 1 : 0;
    central += (v >= 60 && v <= 68) ? 1 : 0;
  }
  const float total = static_cast<float>(n + 1);
  kelvaro::ValueMode mode = kelvaro::ValueMode::Absolute;
  if (extreme >= 3 && static_cast<float>(extreme) / total > 0.5f)
    mode = kelvaro::ValueMode::RelativeTwos;
  else if (central >= 3 && static_cast<float>(central) / total > 0.5f)
    mode = kelvaro::ValueMode::RelativeOffset;

  const CCSource learnt{channel, cc};
  withBindings(
    [&](BindingRegistry& bindings)
    {
      const Binding* existing = bindings.findBySource("generic-midi", learnt);
      if (existing == nullptr)
        return;
      // Worked on as a copy, since the registry is changed below while existing points into it.
      Binding copy = *existing;
      if (mode != kelvaro::ValueMode::Absolute)
      {
        copy.valueMode = mode;
        copy.resolution = lsbSeen ? kelvaro::Resolution::Bits14 : kelvaro::Resolution::Bits7;
      }
      else if (lsbSeen)
      {
        copy.valueMode = kelvaro::ValueMode::Absolute;
        copy.resolution = kelvaro::Resolution::Bits14;
      }
      const int index = TessaloomControllerAdapter::ParamIndexFromId(copy.param);
      // Only a linear curve is replaced, so any other curve on the binding is kept.
      if (index >= 0 && MidiLogRangeOf(index) && copy.curve == kelvaro::Curve::Linear)
        copy.curve = kelvaro::Curve::Log;
      if (const Binding* previous = bindings.findByParam("generic-midi", copy.param);
          previous != nullptr && !kelvaro::BindingSourceEquals(previous->source, copy.source))
      {
        // Copied out first because previous points at the entry about to be removed.
        const kelvaro::BindingSource old = previous->source;
        bindings.removeBySource("generic-midi", old);
      }
      bindings.add("generic-midi", copy);
    });
  // The learn callback has already announced the plain binding; this second call announces the
  // refined one.
  notifyBindingsChanged();
}

void CompleteMidiLearn(ControllerBindingEngine& engine) { engine.completeMidiLearn(); }

void ApplyCCBindingValue(ControllerBindingEngine& engine, const Binding& binding, int index, float value)
{
  engine.applyCCBindingValue(binding, index, value);
}

void DeviceModeRegistry::registerMode(const std::string& device, ModeInfo mode)
{
  mModes[device].push_back(std::move(mode));
}

const std::vector<DeviceModeRegistry::ModeInfo>& DeviceModeRegistry::modes(const std::string& device) const
{
  // An unknown device yields a shared empty list, which keeps the returned reference valid and
  // adds no entry to the map.
  static const std::vector<ModeInfo> kNone;
  const auto found = mModes.find(device);
  return found == mModes.end() ? kNone : found->second;
}

const std::string& DeviceModeRegistry::activeMode(const std::string& device) const
{
  static const std::string kNone;
  const auto found = mActive.find(device);
  return found == mActive.end() ? kNone : found->second;
}

void DeviceModeRegistry::setActiveMode(const std::string& device, const std::string& mode) { mActive[device] = mode; }

// Meant to run once per registry, as registerMode appends and a second run would list each mode
// twice. The device starts in sysex-remote.
void RegisterOxiModes(DeviceModeRegistry& registry)
{
  registry.registerMode("oxi-e16", {"7bit-cc", "7-bit CC (default)"});
  registry.registerMode("oxi-e16", {"14bit-cc", "14-bit CC (hi-res MSB/LSB)"});
  registry.registerMode("oxi-e16", {"sysex-remote", "SysEx Remote Mode (P3b)"});
  registry.setActiveMode("oxi-e16", "sysex-remote");
}
