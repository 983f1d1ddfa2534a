// The plug-in's hardware-controller side: construction and shutdown of the controller objects, the binding
// engine's callbacks, the OXI E16's and the pedal's share of the MIDI input, the channel-5 feedback, and the
// hand-overs the audio block serves: the change ring, the Position glide and the pedal presses.
#include "core/ControllerHost.h"

#include "controllers/RelativeMoves.h"
#include "core/ParamRegistration.h"
#include "core/SteadyNow.h"
#include "core/ValueHelpers.h"
#include "params/ParamTable.h"
#include "platform/os/Folders.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kPedalChannel = 15;  // channel 16
constexpr int kOxiChannel = 4;  // channel 5
constexpr int kOxiResetChannel = 5;  // channel 6

// Set while this thread applies the hand-overs: its own writes are not values from elsewhere.
thread_local bool tServingHandOvers = false;
}  // namespace

ControllerHost::ControllerHost(iplug::IPlug& plug, Owner& owner, const DisplayPublisher& published)
  : mPlug(plug), mOwner(owner), mBridge(plug, mChanges, published)
{
  mFeedbackLastSent.fill(-1);
  if (const auto configBase = os::ConfigFolder())
    mConfigFolder = os::ProductFolder(*configBase, "Quillfen");
}

void ControllerHost::Start(bool devices)
{
  // The configuration store (only with a folder), the controller adapter and binding engine, the channel-5
  // controller map and the device modes with the stored OXI E16 mode and the Faderfox defaults.
  // The stored OXI E16 mode is in force before any port is found, so its first set-up message is the right one.
  mControllers = std::make_unique<PluginControllers>(mConfigFolder, mBridge, mChanges);
  // Every callback is in place before a controller thread starts. None sets a parameter: each queues a change for
  // the audio block or raises a request for it. Unknown ids do nothing.
  ControllerBindingEngine& engine = *mControllers->engine();
  engine.resetCallback = [this](const std::string& id)
  {
    if (mControllers != nullptr && mControllers->adapter() != nullptr)
      ResetParamToDefault(TessaloomControllerAdapter::ParamIndexFromId(id));
  };
  engine.toggleCallback = [this](const std::string& id, bool on) { OnControllerToggle(id, on); };
  engine.actionCallback = [this](const std::string& action) { OnControllerAction(action); };
  OxiE16& oxi = mControllers->oxi();
  oxi.resetParam = [this](int index) { ResetParamToDefault(index); };
  oxi.sendSysEx = [this](const std::vector<uint8_t>& message)
  {
    if (mPorts.Scanner() == nullptr)
      return;
    const std::string port = mControllers->oxi().portId();
    if (port.empty())
      return;
    kelvaro::MIDIPortMessage m;
    m.kind = kelvaro::MIDIPortMessage::kSysEx;
    m.sysex = message;
    mPorts.Send(port, m);
  };
  mPorts.UseControllers(*mControllers);
  if (devices)
  {
    // The plug-in's own port watch for the pedal, the OXI E16, the Faderfox and generic controllers, before the
    // controller worker whose display updates send through it; then the serialosc client, the controller
    // runtime with its session and the 16 ms controller worker.
    mPorts.UseScanner(kelvaro::MakeMIDIPortScanner());
    mControllers->startDevices(kelvaro::MakeUDPSocket(), kelvaro::MakeMIDIPortScanner(), kelvaro::SerialOSCDaemonPort(),
                               &mPorts.ArcObserver());
  }
}

void ControllerHost::Shutdown()
{
  if (mControllers == nullptr)
    return;
  mControllers->stopWorker();
  mPorts.UseScanner(nullptr);
  mControllers.reset();
}

int ControllerHost::PedalDensityParam() const
{
  return GetTempoSyncedParam(kV1Density + mBridge.currentLayer() * kLayer2ParamOffset, mPlug);
}

bool ControllerHost::OxiDetected() const
{
  return mControllers != nullptr && mControllers->oxi().replySeen.load(std::memory_order_acquire) != 0;
}

void ControllerHost::ResetParamToDefault(int index)
{
  if (index < 0 || index >= kNumParams)
    return;
  const int target = GetTempoSyncedParam(index, mPlug);
  mChanges.Push(target, RingValueFor(target, mPlug.GetParam(target)->GetDefaultNormalized()));
}

void ControllerHost::OnControllerToggle(const std::string& id, bool on)
{
  if (mControllers == nullptr || mControllers->adapter() == nullptr)
    return;
  const int index = TessaloomControllerAdapter::ParamIndexFromId(id);
  if (index >= 0)
    mChanges.Push(index, on ? 1. : 0.);
}

void ControllerHost::OnControllerAction(const std::string& action)
{
  // "sync-reset" (exactly) asks the next audio block to reset the voices and the transport grid.
  if (action == "sync-reset")
    mOwner.RequestSyncReset();
}

bool ControllerHost::IsOxiChannel(int channel) { return channel == kOxiChannel || channel == kOxiResetChannel; }

bool ControllerHost::IsOxiCopy(const iplug::IMidiMsg& msg) const
{
  // Once the OXI E16 answered, its channel-1 encoders, pushes and page button arrive through its own port.
  if (msg.Channel() != 0 || !OxiDetected())
    return false;
  const int kind = msg.StatusMsg();
  if ((kind == iplug::IMidiMsg::kNoteOn || kind == iplug::IMidiMsg::kNoteOff) && msg.mData1 <= 16)
    return true;
  return kind == iplug::IMidiMsg::kControlChange && msg.mData1 >= 1 && msg.mData1 <= 16;
}

ControllerHost::ControlChange ControllerHost::RouteControlChange(int channel, int controller, int data, int editedLayer,
                                                                 ParamChange& change)
{
  change = {};
  // While the pedal has its own port, its listener feeds the queue and these would count twice.
  if (channel == kPedalChannel && mPresence.pedal.load(std::memory_order_acquire) == 0)
  {
    if (controller >= 80 && controller <= 82)
    {
      mPedalButtons.OnButton(controller - 80, data >= 64, SteadyNowNs());
      return ControlChange::Dropped;
    }
    if (controller == 11)
    {
      const int density = GetTempoSyncedParam(kV1Density + editedLayer * kLayer2ParamOffset, mPlug);
      change = {density, double(float(data) / 127.f)};
      return ControlChange::Dropped;
    }
  }
  // A Twister's encoders and buttons (channels 1..4, below 64) belong to its driver in the controller runtime.
  if (channel <= 3 && controller < 64 && mControllers->runtime() != nullptr &&
      mPresence.twister.load(std::memory_order_acquire) != 0)
    return ControlChange::Echoed;
  if (!IsOxiChannel(channel))
    return ControlChange::Played;
  // An E16 port that just appeared: its first burst on channels 5 and 6 is only echoed.
  const int64_t quietUntil = mPorts.OxiQuietUntil();
  if (quietUntil != 0 && SteadyNowNs() < quietUntil)
    return ControlChange::Echoed;
  if (OxiDetected() || mControllers->oxiCCMode.load(std::memory_order_relaxed) == 2 || controller >= 64)
    return ControlChange::Played;
  if (channel == kOxiChannel)
    mControllers->controllerTable().handleChannel5Controller(controller, data, change);
  else if (data >= 64)
  {
    // A push on channel 6 resets the parameter that channel 5's controller of that number moves.
    const int param = mControllers->controllerTable().acquire()[size_t(controller)].param;
    if (param >= 0 && param < kNumParams)
    {
      const int target = GetTempoSyncedParam(param, mPlug);
      change = {target, RingValueFor(target, mPlug.GetParam(target)->GetDefaultNormalized())};
    }
  }
  // A Position move glides, as every Position change through the ring does: it goes there, and the next block
  // starts the glide.
  if ((change.param == kV1Position || change.param == kV2Position) && mChanges.Push(change.param, change.value))
    change = {};
  return ControlChange::Echoed;
}

void ControllerHost::SendFeedback(LayerEngine& engine)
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
      v = engine.GetLayer(param == kV1Position ? 0 : 1).Voice(0).Position();
    else
    {
      int target = param;
      for (const auto& twin : kTempoSyncTwins)
        if (twin[0] == param)
        {
          if (mPlug.GetParam(twin[1])->Value() >= 0.5)
          {
            target = twin[2];
            synced = true;
          }
          break;
        }
      v = static_cast<float>(mPlug.GetParam(target)->GetNormalized());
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
        mPlug.SendMidiMsg(iplug::IMidiMsg(0, status, uint8_t(s), uint8_t(n)));
        lastSent = int16_t(n);
      }
    }
    else
    {
      const int n = std::clamp(static_cast<int>(0.5f + 16383.f * k), 0, 16383);
      if (n != lastSent)
      {
        mPlug.SendMidiMsg(iplug::IMidiMsg(0, status, uint8_t(s), uint8_t((n >> 7) & 0x7F)));
        mPlug.SendMidiMsg(iplug::IMidiMsg(0, status, uint8_t(slot.lsbCC & 0x7F), uint8_t(n & 0x7F)));
        lastSent = int16_t(n);
      }
    }
  }
}

void ControllerHost::NoteParamSet(int paramIdx)
{
  if (tServingHandOvers || paramIdx < 0 || paramIdx >= kNumParams)
    return;
  mSetAtTicket[size_t(paramIdx)].store(mChanges.NextTicket(), std::memory_order_relaxed);
  // The glide stops at its next step; from now on it ends nowhere.
  if (paramIdx == kV1Position || paramIdx == kV2Position)
    mGlideEnd[paramIdx == kV2Position ? 1 : 0].store(-1., std::memory_order_release);
}

std::optional<double> ControllerHost::GlideEnd(int paramIdx) const
{
  if (paramIdx != kV1Position && paramIdx != kV2Position)
    return std::nullopt;
  const double end = mGlideEnd[paramIdx == kV2Position ? 1 : 0].load(std::memory_order_acquire);
  if (end < 0.)
    return std::nullopt;
  return end;
}

void ControllerHost::EndGlide(int layer)
{
  mPositionGlide[size_t(layer)].target = -1.;
  mGlideEnd[size_t(layer)].store(-1., std::memory_order_release);
}

bool ControllerHost::SetSince(int paramIdx, uint64_t ticket) const
{
  return ticket < mSetAtTicket[size_t(paramIdx)].load(std::memory_order_relaxed);
}

std::optional<ParamChange> ControllerHost::Resolve(const ParamChange& change) const
{
  if (change.param < 0 || change.param >= kNumParams)
    return std::nullopt;
  const int param = GetTempoSyncedParam(change.param, mPlug);
  double v = change.value;
  if (const auto log = RelativeLogRanges().find(param); log != RelativeLogRanges().end())
    v = PowerCurveSkew(v, log->second.first, log->second.second);
  if (!std::isfinite(v))
    return std::nullopt;
  if (IsTempoSyncDivision(param))
  {
    const iplug::IParam* p = mPlug.GetParam(param);
    if (static_cast<int>(std::round(p->FromNormalized(v))) == static_cast<int>(p->Value()))
      return std::nullopt;
  }
  return ParamChange{param, v, change.ticket};
}

void ControllerHost::DrainParamChanges(ParamWriter& writer)
{
  mChanges.Drain(
    [&](const ParamChange& queued)
    {
      const std::optional<ParamChange> change = Resolve(queued);
      if (!change || SetSince(queued.param, queued.ticket) || SetSince(change->param, queued.ticket))
        return;
      const int param = change->param;
      if (param == kV1Position || param == kV2Position)
      {
        const int layer = param == kV2Position ? 1 : 0;
        PositionGlide& glide = mPositionGlide[size_t(layer)];
        if (glide.target < 0.)
          glide.current = std::clamp(static_cast<double>(mBridge.playheadPosition(layer)), 0., 1.);
        glide.target = std::clamp(change->value, 0., 1.);
        glide.ticket = queued.ticket;
        // A move of the plug-in's own, noted before the glide's end moves; the value the parameter takes at the
        // glide's last step is where the host hears it goes once the moves settle.
        writer.NoteMove(param);
        const iplug::IParam& p = *mPlug.GetParam(param);
        mGlideEnd[size_t(layer)].store(p.ToNormalized(p.Constrain(p.FromNormalized(p.ToNormalized(glide.target)))),
                                       std::memory_order_release);
        return;
      }
      writer.Move(param, change->value);
    });
}

void ControllerHost::StepPositionGlide(ParamWriter& writer, double seconds)
{
  if (mPositionGlide[0].target < 0. && mPositionGlide[1].target < 0.)
    return;
  // 35 % of the remaining distance per 20 ms, whatever the length of the step.
  const double step = 1. - std::pow(0.65, std::max(seconds, 0.) / 0.02);
  for (int layer = 0; layer < 2; ++layer)
  {
    PositionGlide& glide = mPositionGlide[size_t(layer)];
    const int param = layer == 0 ? kV1Position : kV2Position;
    if (glide.target >= 0. && SetSince(param, glide.ticket))
      EndGlide(layer);
    if (glide.target < 0.)
      continue;
    glide.current += (glide.target - glide.current) * step;
    const bool ends = std::fabs(glide.target - glide.current) < 0.0001;
    if (ends)
      glide.current = glide.target;
    writer.Step(param, mPlug.GetParam(param)->ToNormalized(glide.current));
    if (ends)
      EndGlide(layer);
  }
}

void ControllerHost::ServeHandOvers(ParamWriter& writer, double seconds)
{
  struct Serving
  {
    Serving() { tServingHandOvers = true; }
    ~Serving() { tServingHandOvers = false; }
  } serving;
  DrainParamChanges(writer);
  StepPositionGlide(writer, seconds);
  ServePedalEvents(writer);
}

void ControllerHost::ServePedalEvents(ParamWriter& writer)
{
  PedalEvent event;
  while (mPedalButtons.Pop(event))
  {
    switch (event.kind)
    {
      case PedalEvent::kButton1Short:
        writer.Set(kGlobalPlay, mPlug.GetParam(kGlobalPlay)->Value() > 0.5 ? 0. : 1.);
        break;
      case PedalEvent::kButton1Long:
        writer.Set(kGlobalPlay, 0.);
        mOwner.DropGrainsAndResync();
        break;
      case PedalEvent::kOtherShort:
        if (event.argument == 0 || event.argument == 1)
          mOwner.TogglePedalRecording(event.argument, writer);
        break;
      case PedalEvent::kOtherLong:
        if (event.argument == 0 || event.argument == 1)
          mOwner.ClearLayerAtNextBlock(event.argument);
        break;
      default: break;
    }
  }
}

DisplaySnapshot::Controllers ControllerHost::Status() const
{
  auto present = [](const std::atomic<uint8_t>& flag) { return flag.load(std::memory_order_relaxed) != 0; };
  DisplaySnapshot::Controllers shown;
  shown.arc = present(mPresence.arc);
  shown.pedal = present(mPresence.pedal);
  shown.twister = present(mPresence.twister);
  shown.oxi = present(mPresence.oxi);
  shown.faderfox = present(mPresence.faderfox);
  shown.oxiAnswered = OxiDetected();
  shown.oxiMode = OxiShownMode(shown.oxiAnswered, mControllers->oxiCCMode.load());
  return shown;
}

void ControllerHost::FeedArcPosition()
{
  // An arc ring on the edited layer's Position follows the moving play position rather than the set one.
  if (mControllers != nullptr && mControllers->adapter() != nullptr)
    mControllers->adapter()->setFeedbackOverride(0, mBridge.playheadPosition(mBridge.currentLayer()));
}
