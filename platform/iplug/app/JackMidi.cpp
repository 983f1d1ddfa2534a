// The host's own JACK MIDI clients.
#include "platform/iplug/app/JackMidi.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>

namespace iplug
{
namespace
{
// How long closing a client whose server went away waits before leaving it.
constexpr std::chrono::seconds kDeadCloseLimit{2};
}  // namespace

JackMidiClient::JackMidiClient(jack_client_t* client, Direction direction, Receive receive, void* user)
  : mClient(client), mDirection(direction), mReceive(receive), mUser(user)
{
}

std::unique_ptr<JackMidiClient> JackMidiClient::Open(const std::string& clientName, const std::string& portName,
                                                     Direction direction, Receive receive, void* user)
{
  jack_status_t status{};
  jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
  if (!client)
    return nullptr;
  std::unique_ptr<JackMidiClient> midi(new JackMidiClient(client, direction, receive, user));
  // With a shutdown handler libjack leaves the closing of a client whose server went away to us.
  jack_on_info_shutdown(client, OnShutdown, midi.get());
  const bool in = direction == Direction::kIn;
  midi->mPort =
    jack_port_register(client, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, in ? JackPortIsInput : JackPortIsOutput, 0);
  if (!in)
  {
    midi->mRing = jack_ringbuffer_create(kRingSize);
    if (midi->mRing)
      jack_ringbuffer_mlock(midi->mRing);
  }
  if (!midi->mPort || (!in && !midi->mRing) || jack_set_process_callback(client, OnProcess, midi.get()) != 0 ||
      jack_activate(client) != 0)
    return nullptr;
  return midi;
}

JackMidiClient::~JackMidiClient()
{
  mDeliver.store(false);
  jack_client_t* client = mClient;
  jack_ringbuffer_t* ring = mRing;
  const auto close = [client, ring]
  {
    jack_client_close(client);
    if (ring)
      jack_ringbuffer_free(ring);
  };
  if (!ServerGone())
  {
    close();
    return;
  }
  // libjack's thread ended with the shutdown callback; the close only lets go of what the client holds, but it
  // talks to a server that is gone, so it runs on a thread of its own and is waited for a bounded time.
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  try
  {
    std::thread(
      [close, closed]
      {
        close();
        closed->set_value();
      })
      .detach();
  }
  catch (const std::system_error&)
  {
    close();
    return;
  }
  done.wait_for(kDeadCloseLimit);
}

int JackMidiClient::OnProcess(jack_nframes_t frames, void* self)
{
  auto& midi = *static_cast<JackMidiClient*>(self);
  if (midi.mServerGone.load(std::memory_order_relaxed))
    return 0;
  // A server killed under its clients leaves libjack calling one of them again and again, tens of thousands of
  // times over a second or so, before the shutdown callback comes; each call has the same cycle start. Those are
  // no cycles of a server: their port buffers are the dead server's, and an input would pass its last events on
  // each time.
  const jack_nframes_t cycleStart = jack_last_frame_time(midi.mClient);
  if (midi.mCycleSeen && cycleStart == midi.mLastCycleStart)
    return 0;
  midi.mCycleSeen = true;
  midi.mLastCycleStart = cycleStart;
  void* buffer = jack_port_get_buffer(midi.mPort, frames);
  if (!buffer)
    return 0;
  if (midi.mDirection == Direction::kIn)
  {
    if (!midi.mReceive || !midi.mDeliver.load(std::memory_order_acquire))
      return 0;
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < count; ++i)
    {
      jack_midi_event_t event{};
      if (jack_midi_event_get(&event, buffer, i) == 0 && event.buffer)
        midi.mReceive(midi.mUser, event.buffer, event.size);
    }
    return 0;
  }
  jack_midi_clear_buffer(buffer);
  unsigned char record[kRecordSize];
  while (jack_ringbuffer_read_space(midi.mRing) >= kRecordSize)
  {
    jack_ringbuffer_read(midi.mRing, reinterpret_cast<char*>(record), kRecordSize);
    // Written at the cycle's start, in the order queued; one that finds the buffer full is dropped.
    jack_midi_event_write(buffer, 0, record + 1, record[0]);
  }
  return 0;
}

void JackMidiClient::OnShutdown(jack_status_t, const char*, void* self)
{
  static_cast<JackMidiClient*>(self)->mServerGone.store(true);
}

std::vector<std::string> JackMidiClient::Peers() const
{
  std::vector<std::string> names;
  if (ServerGone())
    return names;
  const unsigned long flags = mDirection == Direction::kIn ? JackPortIsOutput : JackPortIsInput;
  if (const char** ports = jack_get_ports(mClient, nullptr, JACK_DEFAULT_MIDI_TYPE, flags))
  {
    for (const char** p = ports; *p; ++p)
      names.emplace_back(*p);
    jack_free(ports);
  }
  return names;
}

bool JackMidiClient::Connect(const std::string& peer)
{
  Disconnect();
  if (ServerGone())
    return false;
  const char* ours = jack_port_name(mPort);
  const int result = mDirection == Direction::kIn ? jack_connect(mClient, peer.c_str(), ours)
                                                  : jack_connect(mClient, ours, peer.c_str());
  const bool connected = result == 0 || result == EEXIST;
  mDeliver.store(connected, std::memory_order_release);
  return connected;
}

void JackMidiClient::Disconnect()
{
  mDeliver.store(false, std::memory_order_release);
  if (!ServerGone())
    jack_port_disconnect(mClient, mPort);
}

bool JackMidiClient::ConnectedTo(const std::string& peer) const
{
  return !ServerGone() && jack_port_connected_to(mPort, peer.c_str()) != 0;
}

bool JackMidiClient::Send(const unsigned char* bytes, std::size_t size)
{
  if (mDirection != Direction::kOut || ServerGone() || size == 0 || size >= kRecordSize ||
      jack_ringbuffer_write_space(mRing) < kRecordSize)
    return false;
  unsigned char record[kRecordSize] = {static_cast<unsigned char>(size)};
  for (std::size_t i = 0; i < size; ++i)
    record[1 + i] = bytes[i];
  jack_ringbuffer_write(mRing, reinterpret_cast<const char*>(record), kRecordSize);
  return true;
}
}  // namespace iplug
