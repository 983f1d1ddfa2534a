// MIDI ports through RtMidi on the ALSA sequencer.
#include "controllers/kelvaro/RtMidiPortScanner.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <set>
#include <system_error>
#include <unistd.h>

namespace kelvaro
{
namespace
{
// Our own client's ports show up in the sequencer's lists; they are never devices.
constexpr const char* kClientName = "Tessaloom Controllers";

// Follows the sequencer's MIDI ports by name, opens those that appear and reports arrivals,
// departures and input to one listener. A scan compares the names present with mPorts; the first
// to run to its end also starts a thread that repeats it at kWatchInterval. Input arrives on
// RtMidi's threads and is parsed before delivery, while outgoing messages are encoded and sent to
// the port of that name. mScanMutex keeps scans on different threads apart, mPortsMutex guards the
// map, and mListenerMutex is held during listener calls.
std::vector<std::string> PortNames(RtMidi& api)
{
  std::vector<std::string> names;
  for (unsigned i = 0, n = api.getPortCount(); i < n; ++i)
  {
    std::string name = api.getPortName(i);
    if (!name.empty() && name.rfind(kClientName, 0) != 0)
      names.push_back(std::move(name));
  }
  return names;
}

int IndexOf(const std::vector<std::string>& names, const std::string& name)
{
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name)
      return static_cast<int>(i);
  return -1;
}
}  // namespace

// Kept behind a unique_ptr because its address is handed to the input callback and must not change
// when ownership moves. Members are destroyed in reverse order, so the input closes before the
// info and owner that its callback reads.
struct RtMidiPortScanner::Port
{
  RtMidiPortScanner* owner = nullptr;
  MIDIPortInfo info;
  std::unique_ptr<RtMidiIn> in;
  std::unique_ptr<RtMidiOut> out;
};

std::unique_ptr<MIDIPortScanner> MakeMIDIPortScanner() { return std::make_unique<RtMidiPortScanner>(); }

RtMidiPortScanner::RtMidiPortScanner()
{
  if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
    mUnavailableReason = "no ALSA sequencer (/dev/snd/seq is missing or not accessible)";
  else
  {
    try
    {
      // These two only list ports; each device port gets clients of its own in scan.
      mProbeIn = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName);
      mProbeOut = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kClientName);
    }
    catch (const RtMidiError& e)
    {
      // The input probe may exist already when the output probe throws, so both are dropped.
      mProbeIn.reset();
      mProbeOut.reset();
      mUnavailableReason = e.getMessage();
    }
  }
  // Once per process: every plug-in instance has a scanner, and the reason is the same for all.
  static std::atomic<bool> sReported{false};
  if (!available() && !sReported.exchange(true))
    std::fprintf(stderr, "[Controllers] No MIDI controller ports: %s\n", mUnavailableReason.c_str());
}

RtMidiPortScanner::~RtMidiPortScanner()
{
  {
    // Set under the mutex the watcher waits on, so the wake-up cannot fall between its test of the
    // flag and its sleep. After the join, the watcher can open no more ports.
    std::lock_guard lock(mWatchMutex);
    mStopWatching = true;
  }
  mWatchWake.notify_all();
  if (mWatchThread.joinable())
    mWatchThread.join();
  // Waits for a delivery in progress; input threads still running then find no listener.
  setListener(nullptr);
  std::map<std::string, std::unique_ptr<Port>> ports;
  {
    std::lock_guard lock(mPortsMutex);
    ports.swap(mPorts);
  }
  // Closing joins each port's input thread.
}

void RtMidiPortScanner::setListener(Listener* listener)
{
  // Once this returns, no other thread is still inside a call to the previous listener.
  std::lock_guard lock(mListenerMutex);
  mListener = listener;
}

MIDIPortScanner::Listener* RtMidiPortScanner::listener() const
{
  std::lock_guard lock(mListenerMutex);
  return mListener;
}

// With A and B open and B and C present, A moves to gone, B is left alone and C is opened; the
// listener then hears that A was removed and C added.
void RtMidiPortScanner::scan()
{
  if (!available())
    return;
  std::unique_lock scanLock(mScanMutex);
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  try
  {
    inputs = PortNames(*mProbeIn);
    outputs = PortNames(*mProbeOut);
  }
  catch (const RtMidiError& e)
  {
    std::fprintf(stderr, "[Controllers] MIDI port scan failed: %s\n", e.getMessage().c_str());
    // Leaves before mPorts is touched, so a failed listing does not make the open ports look
    // unplugged.
    return;
  }
  // A set, so a name found among both inputs and outputs becomes one Port with both directions.
  std::set<std::string> present(inputs.begin(), inputs.end());
  present.insert(outputs.begin(), outputs.end());

  std::vector<std::unique_ptr<Port>> gone;
  std::vector<Port*> added;
  {
    std::lock_guard lock(mPortsMutex);
    for (auto it = mPorts.begin(); it != mPorts.end();)
    {
      if (present.count(it->first) == 0)
      {
        // Only moved out here; destroying it under mPortsMutex would hold up send while the input
        // thread is joined.
        gone.push_back(std::move(it->second));
        it = mPorts.erase(it);
      }
      else
        ++it;
    }
  }
  for (const std::string& name : present)
  {
    {
      std::lock_guard lock(mPortsMutex);
      if (mPorts.count(name) != 0)
        continue;
    }
    auto port = std::make_unique<Port>();
    port->owner = this;
    port->info = {name, name};
    try
    {
      if (const int i = IndexOf(inputs, name); i >= 0)
      {
        port->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName);
        // Lets SysEx through and drops timing and active sensing messages.
        port->in->ignoreTypes(false, true, true);
        // Set before the port opens, so that the first message already has a callback to go to.
        port->in->setCallback(&RtMidiPortScanner::InputCallback, port.get());
        port->in->openPort(static_cast<unsigned>(i), "In");
      }
      if (const int o = IndexOf(outputs, name); o >= 0)
      {
        port->out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kClientName);
        port->out->openPort(static_cast<unsigned>(o), "Out");
      }
    }
    catch (const RtMidiError& e)
    {
      // The lists moved under us or the port refused; the next scan tries again.
      std::fprintf(stderr, "[Controllers] MIDI port %s: %s\n", name.c_str(), e.getMessage().c_str());
      continue;
    }
    std::lock_guard lock(mPortsMutex);
    added.push_back(port.get());
    mPorts.emplace(name, std::move(port));
  }
  {
    std::lock_guard lock(mListenerMutex);
    if (mListener)
    {
      for (const auto& port : gone)
        mListener->portRemoved(port->info);
      // The plain pointers are still good: ports leave mPorts only in a scan or the destructor,
      // and mScanMutex is held.
      for (const Port* port : added)
        mListener->portAdded(port->info);
    }
  }
  // Closed with no lock held: each close joins an input thread that may be waiting to deliver.
  gone.clear();
  scanLock.unlock();

  std::lock_guard lock(mWatchMutex);
  // Scans made by the watcher itself find the thread joinable and start no second one.
  if (!mWatchThread.joinable() && !mStopWatching)
  {
    try
    {
      mWatchThread = std::thread(&RtMidiPortScanner::watch, this);
    }
    catch (const std::system_error& e)
    {
      std::fprintf(stderr, "[Controllers] MIDI ports are not watched: %s\n", e.what());
    }
  }
}

void RtMidiPortScanner::watch()
{
  std::unique_lock lock(mWatchMutex);
  // True means stop; a timeout gives false and leads to the next scan.
  while (!mWatchWake.wait_for(lock, kWatchInterval, [this] { return mStopWatching; }))
  {
    // scan takes this mutex at its end, and the destructor needs it to set the stop flag, so it
    // cannot be held across the scan.
    lock.unlock();
    // An exception leaving the thread function would end the process.
    try
    {
      scan();
    }
    catch (const std::exception& e)
    {
      std::fprintf(stderr, "[Controllers] MIDI port watch: %s\n", e.what());
    }
    catch (...)
    {
      std::fprintf(stderr, "[Controllers] MIDI port watch failed\n");
    }
    lock.lock();
  }
}

void RtMidiPortScanner::send(const std::string& portId, const MIDIPortMessage& message)
{
  const std::vector<unsigned char> bytes = EncodeMessage(message);
  if (bytes.empty())
    return;
  // Held until the message is sent, so a scan cannot remove and close the port in the meantime.
  std::lock_guard lock(mPortsMutex);
  const auto it = mPorts.find(portId);
  if (it == mPorts.end() || !it->second->out)
    return;
  try
  {
    it->second->out->sendMessage(&bytes);
  }
  catch (const RtMidiError& e)
  {
    std::fprintf(stderr, "[Controllers] MIDI send to %s: %s\n", portId.c_str(), e.getMessage().c_str());
  }
}

void RtMidiPortScanner::InputCallback(double, std::vector<unsigned char>* bytes, void* user)
{
  if (bytes == nullptr || user == nullptr)
    return;
  const Port& port = *static_cast<const Port*>(user);
  // This runs on RtMidi's input thread, which has no handler for what the listener throws, so
  // everything is caught and logged here.
  try
  {
    port.owner->deliver(port, *bytes);
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "[Controllers] MIDI input from %s: %s\n", port.info.name.c_str(), e.what());
  }
  catch (...)
  {
    std::fprintf(stderr, "[Controllers] MIDI input from %s failed\n", port.info.name.c_str());
  }
}

void RtMidiPortScanner::deliver(const Port& port, const std::vector<unsigned char>& bytes)
{
  MIDIPortMessage message;
  if (!ParseMessage(bytes, message))
    return;
  // Held through the call, which is what lets setListener wait for it.
  std::lock_guard lock(mListenerMutex);
  if (mListener)
    mListener->messageReceived(port.info, message);
}

bool RtMidiPortScanner::ParseMessage(const std::vector<unsigned char>& bytes, MIDIPortMessage& out)
{
  if (bytes.empty())
    return false;
  const unsigned char status = bytes[0];
  if (status == 0xF0)
  {
    // The bytes are kept whole, with the leading 0xF0; the channel of 1 is only a filler.
    out = {MIDIPortMessage::kSysEx, 1, 0, 0, {bytes.begin(), bytes.end()}};
    return true;
  }
  // Shorter messages, such as a two-byte program change, and system messages end here. B2 07 40
  // passes and becomes control change 7 on channel 3 with value 64.
  if (bytes.size() < 3 || status < 0x80 || status >= 0xF0 || bytes[1] > 127 || bytes[2] > 127)
    return false;
  const int channel = (status & 0x0F) + 1;
  const int number = bytes[1];
  const int value = bytes[2];
  switch (status & 0xF0)
  {
    case 0xB0: out = {MIDIPortMessage::kControlChange, channel, number, value, {}}; return true;
    case 0x90:
      // MIDI treats a note-on with velocity 0 as a note-off.
      out = {value == 0 ? MIDIPortMessage::kNoteOff : MIDIPortMessage::kNoteOn, channel, number, value, {}};
      return true;
    case 0x80: out = {MIDIPortMessage::kNoteOff, channel, number, value, {}}; return true;
    default: return false;
  }
}

std::vector<unsigned char> RtMidiPortScanner::EncodeMessage(const MIDIPortMessage& m)
{
  if (m.kind == MIDIPortMessage::kSysEx)
    return {m.sysex.begin(), m.sysex.end()};
  // An empty result means the message cannot be sent, and send drops it. Unchecked, channel 17
  // would give 0xB0 | 16, which is still 0xB0 and so channel 1.
  if (m.channel < 1 || m.channel > 16 || m.number < 0 || m.number > 127 || m.value < 0 || m.value > 127)
    return {};
  const auto ch = static_cast<unsigned char>(m.channel - 1);
  const auto n = static_cast<unsigned char>(m.number);
  const auto v = static_cast<unsigned char>(m.value);
  switch (m.kind)
  {
    case MIDIPortMessage::kControlChange: return {static_cast<unsigned char>(0xB0 | ch), n, v};
    case MIDIPortMessage::kNoteOn: return {static_cast<unsigned char>(0x90 | ch), n, v};
    case MIDIPortMessage::kNoteOff: return {static_cast<unsigned char>(0x80 | ch), n, v};
    default: return {};
  }
}
}  // namespace kelvaro
