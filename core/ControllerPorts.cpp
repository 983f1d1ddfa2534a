/*
 * Sorts MIDI ports by role as they come and go, and passes their messages to whatever handles that
 * role. The scanner calls the Watch listener, which remembers roles by port id and keeps the
 * presence flags that the audio thread and the display read. Pedal input goes into the queue and
 * the ring that the audio block empties, the OXI E16's to its own object, and generic and Faderfox
 * control changes to the binding engine. The controllers have to be set before the scanner: a port
 * added without them gets its role noted but raises no flag.
 */
#include "core/ControllerPorts.h"

#include "controllers/PluginControllers.h"
#include "core/SteadyNow.h"

namespace
{
using kelvaro::MIDIPortMessage;

constexpr int64_t kOxiQuietNs = 500'000'000;

bool IsNote(const MIDIPortMessage& m)
{
  return m.kind == MIDIPortMessage::kNoteOn || m.kind == MIDIPortMessage::kNoteOff;
}

std::atomic<uint8_t>* PresenceFlag(ControllerPresence& presence, MidiPortRole role)
{
  switch (role)
  {
    case MidiPortRole::Pedal: return &presence.pedal;
    case MidiPortRole::OxiE16: return &presence.oxi;
    case MidiPortRole::Twister: return &presence.twister;
    case MidiPortRole::Faderfox: return &presence.faderfox;
    case MidiPortRole::Generic: break;
  }
  return nullptr;
}
}  // namespace

ControllerPorts::ControllerPorts(ControllerPresence& presence, PedalButtonQueue& pedalButtons, ParamChangeRing& changes,
                                 std::function<int()> pedalDensityParam)
  : mPresence(presence),
    mPedalButtons(pedalButtons),
    mChanges(changes),
    mPedalDensityParam(std::move(pedalDensityParam))
{
}

ControllerPorts::~ControllerPorts() { UseScanner(nullptr); }

void ControllerPorts::UseScanner(std::unique_ptr<kelvaro::MIDIPortScanner> scanner)
{
  // The old scanner loses its listener before it is destroyed, and the new one gets its listener
  // before it scans, so the ports that scan finds reach the watch.
  if (mScanner)
    mScanner->setListener(nullptr);
  mScanner = std::move(scanner);
  if (!mScanner)
    return;
  mScanner->setListener(&mWatch);
  mScanner->scan();
}

void ControllerPorts::Send(const std::string& port, const kelvaro::MIDIPortMessage& message)
{
  if (mScanner != nullptr)
    mScanner->send(port, message);
}

void ControllerPorts::Watch::portAdded(const kelvaro::MIDIPortInfo& port)
{
  const MidiPortRole role = ClassifyMidiPort(port.name);
  mRoles[port.id] = role;
  if (mPorts.mControllers == nullptr)
    return;
  if (std::atomic<uint8_t>* flag = PresenceFlag(mPorts.mPresence, role))
    flag->store(1, std::memory_order_release);
  if (role == MidiPortRole::OxiE16)
    mPorts.OxiPortAdded(port);
}

void ControllerPorts::OxiPortAdded(const kelvaro::MIDIPortInfo& port)
{
  // Renewed for a second E16 port too, although only the first gets the set-up. RouteControlChange
  // just echoes channels 5 and 6 until this time.
  mOxiQuietUntil.store(SteadyNowNs() + kOxiQuietNs, std::memory_order_release);
  OxiE16& oxi = mControllers->oxi();
  if (!oxi.portId().empty())
    return;
  // The id goes in before the set-up, because the sendSysEx callback sends nothing while it is
  // empty.
  oxi.setPortId(port.id);
  oxi.sendSetup(mControllers->sysExRemote.load(std::memory_order_acquire));
}

void ControllerPorts::Watch::portRemoved(const kelvaro::MIDIPortInfo& port)
{
  const auto found = mRoles.find(port.id);
  if (found == mRoles.end())
    return;
  const MidiPortRole role = found->second;
  mRoles.erase(found);
  if (mPorts.mControllers == nullptr)
    return;
  // With two pedal ports, unplugging one leaves the flag up; it falls with the last port of the
  // role.
  for (const auto& [id, other] : mRoles)
    if (other == role)
      return;
  if (std::atomic<uint8_t>* flag = PresenceFlag(mPorts.mPresence, role))
    flag->store(0, std::memory_order_release);
  if (role == MidiPortRole::OxiE16)
  {
    OxiE16& oxi = mPorts.mControllers->oxi();
    // Without the answer, IsOxiCopy lets channel 1 of the plug-in's MIDI input through again; the
    // emptied id lets the next E16 port be set up.
    oxi.replySeen.store(0, std::memory_order_release);
    oxi.setPortId({});
  }
}

void ControllerPorts::Watch::messageReceived(const kelvaro::MIDIPortInfo& port, const MIDIPortMessage& message)
{
  const auto found = mRoles.find(port.id);
  if (found == mRoles.end() || mPorts.mControllers == nullptr)
    return;
  ControllerBindingEngine* engine = mPorts.mControllers->engine();
  const bool cc = message.kind == MIDIPortMessage::kControlChange;
  switch (found->second)
  {
    case MidiPortRole::Generic:
      if (cc && engine != nullptr)
        engine->dispatchMidi(message.channel, message.number, message.value, "generic-midi");
      break;
    case MidiPortRole::Pedal: mPorts.PedalMessage(message); break;
    case MidiPortRole::OxiE16: mPorts.OxiMessage(message); break;
    case MidiPortRole::Twister: break;  // the runtime's Twister driver has it
    case MidiPortRole::Faderfox:
      if (cc && engine != nullptr)
        engine->dispatchMidi(message.channel, message.number, message.value, "faderfox-uc4");
      break;
  }
}

void ControllerPorts::PedalMessage(const MIDIPortMessage& message)
{
  // Channels count from 1 here but from 0 in RouteControlChange, where the same pedal is channel
  // 15.
  if (message.kind != MIDIPortMessage::kControlChange || message.channel != 16)
    return;
  if (message.number >= 80 && message.number <= 82)
    mPedalButtons.OnButton(message.number - 80, message.value >= 64, SteadyNowNs());
  else if (message.number == 11)
  {
    // The expression pedal sweeps the edited layer's Density (its division while synced), as a log position.
    mChanges.Push(mPedalDensityParam(), static_cast<double>(message.value) / 127.);
  }
}

void ControllerPorts::OxiMessage(const MIDIPortMessage& message)
{
  OxiE16& oxi = mControllers->oxi();
  if (message.kind == MIDIPortMessage::kSysEx)
  {
    // From this answer on, IsOxiCopy drops the channel-1 copies in the plug-in's MIDI input, so a
    // move does not count twice.
    if (IsOxiReply(message.sysex))
      oxi.replySeen.store(1, std::memory_order_release);
    return;
  }
  if (message.channel == 1 && IsNote(message))
  {
    // A note-on with velocity 0 is a release in MIDI.
    const bool pressed = message.kind == MIDIPortMessage::kNoteOn && message.value > 0;
    if (message.number >= 0 && message.number <= 15)
      oxi.encoderPush(message.number, pressed, SteadyNowNs());
    else if (message.number == 16)
      oxi.pageButton(pressed);
    return;
  }
  if (message.kind != MIDIPortMessage::kControlChange)
    return;
  if (message.channel == 1)
  {
    // Controllers 1 to 16 become encoders 0 to 15, whereas the push notes above already start at
    // 0.
    if (message.number >= 1 && message.number <= 16)
      if (const int delta = oxi.relativeDelta(message.number - 1, message.value); delta != 0)
        oxi.encoderTurn(message.number - 1, delta);
    return;
  }
  // In mode 2 the other channels' control changes drive bindings; RouteControlChange then leaves
  // channels 5 and 6 to be played.
  if (mControllers->oxiCCMode.load(std::memory_order_acquire) == 2)
    if (ControllerBindingEngine* engine = mControllers->engine())
      engine->dispatchMidi(message.channel, message.number, message.value, "oxi-e16");
}
