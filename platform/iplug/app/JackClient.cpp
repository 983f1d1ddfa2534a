// The host's one JACK client: audio, MIDI and the other clients, in one process callback.
#include "platform/iplug/app/JackClient.h"

#include "platform/iplug/app/JackLane.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace iplug
{
namespace
{
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// PipeWire's library lists a sink's monitor ports ("<sink>:monitor_FL") as plain outputs of the sink: they carry
// back what is played into it, so they are never an input device.
bool IsMonitor(const std::string& port, unsigned long flags)
{
  const std::size_t colon = port.find(':');
  return (flags & JackPortIsOutput) && !(flags & JackPortIsPhysical) && colon != std::string::npos &&
         StartsWith(std::string_view(port).substr(colon + 1), "monitor_");
}

// The ports of one type and direction (all with 0) in the server's order.
std::vector<std::string> ListPorts(jack_client_t* client, const char* type, unsigned long flags)
{
  std::vector<std::string> names;
  // Listed afresh each time: libjack's port handles found by name outlive the ports they name.
  if (const char** ports = jack_get_ports(client, nullptr, type, flags))
  {
    for (const char** p = ports; *p; ++p)
      names.emplace_back(*p);
    jack_free(ports);
  }
  return names;
}
}  // namespace

JackClient::Core::~Core()
{
  // A client that was never closed may still call in: what it reaches stays.
  if (ring && !client)
    jack_ringbuffer_free(ring);
}

JackClient::JackClient(JackLane& lane, std::shared_ptr<Core> core) : mLane(lane), mCore(std::move(core))
{
  mName = jack_get_client_name(mCore->client);
}

std::unique_ptr<JackClient> JackClient::Open(JackLane& lane, const std::string& name, Processor& processor,
                                             OpenFailure* failure)
{
  auto core = std::make_shared<Core>();
  // Whoever comes first decides: the job hands an open client over unless the UI gave up waiting, and then closes
  // it itself.
  enum Handover : int
  {
    kPending,
    kTaken,
    kAbandoned
  };
  auto handover = std::make_shared<std::atomic<int>>(kPending);
  auto refused = std::make_shared<std::atomic<bool>>(false);
  const auto open = [core, name, handover, refused]
  {
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client)
    {
      refused->store((status & JackServerFailed) == 0);
      return;
    }
    core->client = client;
    // With a shutdown handler libjack leaves the closing of a client whose server went away to us. Libraries call
    // one of the two, or both: PipeWire's only the plain one.
    jack_on_info_shutdown(client, OnInfoShutdown, core.get());
    jack_on_shutdown(client, OnShutdown, core.get());
    core->ring = jack_ringbuffer_create(kRingSize);
    if (core->ring)
      jack_ringbuffer_mlock(core->ring);
    // Only active clients are told of others.
    const bool ready = core->ring && jack_set_process_callback(client, OnProcess, core.get()) == 0 &&
                       jack_set_client_registration_callback(client, OnClientRegistration, core.get()) == 0 &&
                       jack_set_port_connect_callback(client, OnPortConnect, core.get()) == 0 &&
                       jack_set_freewheel_callback(client, OnFreewheel, core.get()) == 0 && jack_activate(client) == 0;
    int pending = kPending;
    if (ready && handover->compare_exchange_strong(pending, kTaken))
      return;
    refused->store(!ready);
    jack_client_close(client);
    core->client = nullptr;
  };
  const bool done = lane.Run(open, kLaneLimit) == JackLane::Outcome::kDone;
  if (!done)
  {
    int pending = kPending;
    handover->compare_exchange_strong(pending, kAbandoned);
  }
  const bool taken = handover->load() == kTaken;
  if (failure)
    *failure = taken      ? OpenFailure::kNone
               : !done    ? OpenFailure::kLaneBusy
               : *refused ? OpenFailure::kRefused
                          : OpenFailure::kNoServer;
  if (!taken)
    return nullptr;
  // Only a client handed over reaches the processor: one the UI gave up on runs its cycles on the lane's thread
  // until it is closed there, maybe beside another client's or after the processor is gone.
  core->processor.store(&processor);
  return std::unique_ptr<JackClient>(new JackClient(lane, core));
}

JackClient::~JackClient()
{
  mCore->processor.store(nullptr);
  mCore->deliver.store(false);
  WaitOutOfCycle();
  std::shared_ptr<Core> core = mCore;
  const auto close = [core]
  {
    jack_client_close(core->client);
    core->client = nullptr;
  };
  if (mLane.Run(close, kLaneLimit) != JackLane::Outcome::kRefused)
    return;
  // The lane is stuck in an earlier close: this client stays open, and what its callbacks reach stays with it.
  auto* kept = new std::shared_ptr<Core>(std::move(core));
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(kept);
#else
  static_cast<void>(kept);
#endif
}

void JackClient::WaitOutOfCycle() const
{
  while (mCore->inside.load() != 0)
    std::this_thread::yield();
}

void JackClient::WaitForCycles(unsigned long count) const
{
  // A server that runs no cycles (gone, or stopped by the user) is not waited for past the limit.
  const unsigned long from = Cycles();
  const auto limit = std::chrono::steady_clock::now() + kCycleWaitLimit;
  while (!ServerGone() && Cycles() - from < count && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

unsigned JackClient::SampleRate() const { return ServerGone() ? 0 : jack_get_sample_rate(mCore->client); }

unsigned JackClient::BufferSize() const { return ServerGone() ? 0 : jack_get_buffer_size(mCore->client); }

bool JackClient::SetAudioPorts(int inputs, int outputs)
{
  Core& core = *mCore;
  // JACK2 leaves an output's buffer as the last cycle that wrote it: once the cycles stop writing a port that is
  // still connected, its readers hear that cycle again until the port goes. Its connections go first, and the
  // cycles write it until one has run on the graph without them: JACK2 switches to a changed graph at the start of
  // a cycle, so the cycle under way when a disconnect returns may still carry the port to its readers.
  bool linked = false;
  if (!ServerGone())
    for (int i = 0; i < core.outputs.load(); ++i)
    {
      jack_port_t* port = core.out[static_cast<std::size_t>(i)];
      linked = jack_port_connected(port) > 0 || linked;
      jack_port_disconnect(core.client, port);
    }
  if (linked)
    WaitForCycles(2);
  const int oldInputs = core.inputs.exchange(0);
  const int oldOutputs = core.outputs.exchange(0);
  WaitOutOfCycle();
  core.toldFrames.store(0, std::memory_order_relaxed);
  for (int i = 0; i < oldInputs; ++i)
    if (!ServerGone())
      jack_port_unregister(core.client, core.in[static_cast<std::size_t>(i)]);
  for (int i = 0; i < oldOutputs; ++i)
    if (!ServerGone())
      jack_port_unregister(core.client, core.out[static_cast<std::size_t>(i)]);
  inputs = std::clamp(inputs, 0, JackBlock::kMaxAudioPorts);
  outputs = std::clamp(outputs, 0, JackBlock::kMaxAudioPorts);
  if (ServerGone())
    return inputs == 0 && outputs == 0;
  const auto add = [&](int count, const char* kind, unsigned long flags, auto& ports)
  {
    for (int i = 0; i < count; ++i)
    {
      const std::string name = kind + std::to_string(i);
      ports[static_cast<std::size_t>(i)] =
        jack_port_register(core.client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
      if (!ports[static_cast<std::size_t>(i)])
      {
        for (int j = 0; j < i; ++j)
          jack_port_unregister(core.client, ports[static_cast<std::size_t>(j)]);
        return false;
      }
    }
    return true;
  };
  if (!add(inputs, "inport ", JackPortIsInput, core.in))
    return false;
  if (!add(outputs, "outport ", JackPortIsOutput, core.out))
  {
    for (int i = 0; i < inputs; ++i)
      jack_port_unregister(core.client, core.in[static_cast<std::size_t>(i)]);
    return false;
  }
  core.inputs.store(inputs);
  core.outputs.store(outputs);
  return true;
}

bool JackClient::ConnectAudio(const std::string& device)
{
  // JACK2 stops its driver while it freewheels, and once the freewheel ends gives back the connections the graph had
  // when it began. A connection to the driver's ports made meanwhile holds every cycle of ours for a driver that
  // runs none (and with it the freewheel, which waits for every client), and any other would be undone: none is
  // made then. One that went through as the freewheel began is taken back: JACK2 tells a client of the freewheel
  // before it answers the client's next request.
  if (ServerGone() || Freewheeling())
    return false;
  const auto connect = [&](const char* from, const char* to)
  {
    if (Freewheeling())
      return false;
    const int result = jack_connect(mCore->client, from, to);
    if (result == 0 && Freewheeling())
    {
      jack_disconnect(mCore->client, from, to);
      return false;
    }
    return result == 0 || result == EEXIST;
  };
  // No device: the sound card, as JACK's convention has it for a client told nothing.
  const std::string prefix = device.empty() ? std::string() : device + ":";
  const std::string own = mName + ":";
  const auto devicePorts = [&](unsigned long flags)
  {
    std::vector<std::string> ports =
      ListPorts(mCore->client, JACK_DEFAULT_AUDIO_TYPE, device.empty() ? flags | JackPortIsPhysical : flags);
    ports.erase(std::remove_if(ports.begin(), ports.end(),
                               [&](const std::string& p)
                               { return !StartsWith(p, prefix) || StartsWith(p, own) || IsMonitor(p, PortFlags(p)); }),
                ports.end());
    return ports;
  };
  bool all = true;
  const std::vector<std::string> sinks = devicePorts(JackPortIsInput);
  int linked = 0;
  for (int i = 0; i < mCore->outputs.load() && static_cast<std::size_t>(i) < sinks.size(); ++i)
  {
    const bool made =
      connect(jack_port_name(mCore->out[static_cast<std::size_t>(i)]), sinks[static_cast<std::size_t>(i)].c_str());
    all = all && made;
    linked += made;
  }
  const std::vector<std::string> sources = devicePorts(JackPortIsOutput);
  for (int i = 0; i < mCore->inputs.load() && static_cast<std::size_t>(i) < sources.size(); ++i)
    all =
      connect(sources[static_cast<std::size_t>(i)].c_str(), jack_port_name(mCore->in[static_cast<std::size_t>(i)])) &&
      all;
  return all && linked > 0;
}

bool JackClient::AudioOutputsConnected() const
{
  if (ServerGone())
    return false;
  for (int i = 0; i < mCore->outputs.load(); ++i)
    if (jack_port_connected(mCore->out[static_cast<std::size_t>(i)]) > 0)
      return true;
  return false;
}

unsigned long JackClient::PortFlags(const std::string& port) const
{
  jack_port_t* handle = jack_port_by_name(mCore->client, port.c_str());
  return handle ? static_cast<unsigned long>(jack_port_flags(handle)) : 0;
}

std::string JackClient::SoundCard() const
{
  if (ServerGone())
    return {};
  const std::string own = mName + ":";
  for (const std::string& port :
       ListPorts(mCore->client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput))
    if (!StartsWith(port, own))
      return port.substr(0, port.find(':'));
  return {};
}

std::vector<JackClient::Device> JackClient::Devices() const
{
  std::vector<Device> devices;
  if (ServerGone())
    return devices;
  const std::string own = mName + ":";
  for (const std::string& port : ListPorts(mCore->client, JACK_DEFAULT_AUDIO_TYPE, 0))
  {
    const std::size_t colon = port.find(':');
    if (colon == std::string::npos || StartsWith(port, own))
      continue;
    const std::string name = port.substr(0, colon);
    auto device = std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.name == name; });
    if (device == devices.end())
      device = devices.insert(devices.end(), Device{name});
    jack_port_t* handle = jack_port_by_name(mCore->client, port.c_str());
    if (!handle)
      continue;
    const auto flags = static_cast<unsigned long>(jack_port_flags(handle));
    if (flags & JackPortIsInput)
      ++device->outputs;
    else if (!IsMonitor(port, flags))
      ++device->inputs;
  }
  return devices;
}

bool JackClient::AddMidiPorts()
{
  if (HasMidiPorts())
    return true;
  if (ServerGone())
    return false;
  jack_port_t* in = jack_port_register(mCore->client, "MIDI In", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_port_t* out = jack_port_register(mCore->client, "MIDI Out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!in || !out)
  {
    if (in)
      jack_port_unregister(mCore->client, in);
    if (out)
      jack_port_unregister(mCore->client, out);
    return false;
  }
  mCore->midiOut.store(out);
  mCore->midiIn.store(in);
  // Whatever is connected to the input plays, whoever connected it.
  mCore->deliver.store(true, std::memory_order_release);
  return true;
}

jack_port_t* JackClient::MidiPort(Direction direction) const
{
  return direction == Direction::kIn ? mCore->midiIn.load() : mCore->midiOut.load();
}

std::vector<std::string> JackClient::MidiPeers(Direction direction) const
{
  std::vector<std::string> names;
  if (ServerGone())
    return names;
  const std::string own = mName + ":";
  for (std::string& port : ListPorts(mCore->client, JACK_DEFAULT_MIDI_TYPE,
                                     direction == Direction::kIn ? JackPortIsOutput : JackPortIsInput))
    if (!StartsWith(port, own))
      names.push_back(std::move(port));
  return names;
}

bool JackClient::ConnectMidi(Direction direction, const std::string& peer)
{
  jack_port_t* port = MidiPort(direction);
  if (ServerGone() || !port)
    return false;
  // A connection is only added here, never removed to be made again: PipeWire's library crashed in its real-time
  // thread when the connections of an active client were removed just after its server came back, while it made
  // them. One being made may show a moment later; asking for it again meanwhile changes nothing.
  const bool in = direction == Direction::kIn;
  if (!jack_port_connected_to(port, peer.c_str()))
  {
    const char* ours = jack_port_name(port);
    const int result =
      in ? jack_connect(mCore->client, peer.c_str(), ours) : jack_connect(mCore->client, ours, peer.c_str());
    if (result != 0 && result != EEXIST)
      return false;
  }
  if (in)
    mCore->deliver.store(true, std::memory_order_release);
  return true;
}

void JackClient::DisconnectMidi(Direction direction, const std::string& peer)
{
  if (direction == Direction::kIn)
    mCore->deliver.store(false);
  jack_port_t* port = MidiPort(direction);
  if (ServerGone() || !port)
    return;
  if (peer.empty())
    jack_port_disconnect(mCore->client, port);
  else if (direction == Direction::kIn)
    jack_disconnect(mCore->client, peer.c_str(), jack_port_name(port));
  else
    jack_disconnect(mCore->client, jack_port_name(port), peer.c_str());
}

void JackClient::ResumeMidiInput()
{
  jack_port_t* port = MidiPort(Direction::kIn);
  if (!ServerGone() && port && !mCore->deliver.load() && jack_port_connected(port) > 0)
    mCore->deliver.store(true, std::memory_order_release);
}

bool JackClient::MidiConnectedTo(Direction direction, const std::string& peer) const
{
  jack_port_t* port = MidiPort(direction);
  return !ServerGone() && port && jack_port_connected_to(port, peer.c_str());
}

std::vector<std::string> JackClient::MidiConnections(Direction direction) const
{
  std::vector<std::string> peers;
  jack_port_t* port = MidiPort(direction);
  if (ServerGone() || !port)
    return peers;
  if (const char** names = jack_port_get_connections(port))
  {
    for (const char** name = names; *name; ++name)
      peers.emplace_back(*name);
    jack_free(names);
  }
  return peers;
}

bool JackClient::SendMidi(const unsigned char* bytes, std::size_t size)
{
  if (ServerGone() || !mCore->midiOut.load() || size == 0 || size >= kRecordSize ||
      jack_ringbuffer_write_space(mCore->ring) < kRecordSize)
    return false;
  unsigned char record[kRecordSize] = {static_cast<unsigned char>(size)};
  std::memcpy(record + 1, bytes, size);
  jack_ringbuffer_write(mCore->ring, reinterpret_cast<const char*>(record), kRecordSize);
  return true;
}

std::vector<JackClient::ClientChange> JackClient::TakeClientChanges()
{
  std::vector<ClientChange> changes;
  Core& core = *mCore;
  if (core.changesLost.exchange(false))
    changes.push_back({});
  for (std::size_t head = core.changesHead.load(std::memory_order_relaxed);
       head != core.changesTail.load(std::memory_order_acquire); ++head)
  {
    const Core::Change& change = core.changes[head % core.changes.size()];
    changes.push_back({change.name.data(), change.came});
    core.changesHead.store(head + 1, std::memory_order_release);
  }
  return changes;
}

std::vector<std::string> JackClient::Ports(const std::string& prefix, const char* type, unsigned long flags) const
{
  std::vector<std::string> names;
  if (ServerGone())
    return names;
  for (std::string& port : ListPorts(mCore->client, type, flags))
    if (StartsWith(port, prefix))
      names.push_back(std::move(port));
  return names;
}

bool JackClient::ConnectedTo(const std::string& port, const std::string& prefix) const
{
  if (ServerGone())
    return false;
  jack_port_t* handle = jack_port_by_name(mCore->client, port.c_str());
  if (!handle)
    return false;
  bool connected = false;
  if (const char** others = jack_port_get_all_connections(mCore->client, handle))
  {
    for (const char** p = others; *p && !connected; ++p)
      connected = StartsWith(*p, prefix);
    jack_free(others);
  }
  return connected;
}

int JackClient::OnProcess(jack_nframes_t frames, void* arg)
{
  Core& core = *static_cast<Core*>(arg);
  if (core.serverGone.load(std::memory_order_relaxed))
    return 0;
  // Every call is a cycle, at the size it is called with: the frame time, the buffer-size callback and the
  // freewheel callback come at moments the API leaves open (PipeWire's frame time may stand still for a few
  // cycles, and JACK2 tells freewheeling and sizes on another thread), so none of them may keep a cycle's MIDI
  // or audio from the plug-in.
  core.cycles.fetch_add(1, std::memory_order_relaxed);
  core.inside.fetch_add(1);
  JackBlock block;
  block.frames = frames;
  block.inputs = core.inputs.load();
  block.outputs = core.outputs.load();
  for (int i = 0; i < block.inputs; ++i)
    block.in[static_cast<std::size_t>(i)] =
      static_cast<const float*>(jack_port_get_buffer(core.in[static_cast<std::size_t>(i)], frames));
  for (int i = 0; i < block.outputs; ++i)
    block.out[static_cast<std::size_t>(i)] =
      static_cast<float*>(jack_port_get_buffer(core.out[static_cast<std::size_t>(i)], frames));
  jack_port_t* midiOut = core.midiOut.load(std::memory_order_acquire);
  if (midiOut)
    block.midiOut = jack_port_get_buffer(midiOut, frames);
  jack_port_t* midiIn = core.midiIn.load(std::memory_order_acquire);
  const bool delivers = midiIn && core.deliver.load(std::memory_order_acquire);
  if (delivers)
    block.midiIn = jack_port_get_buffer(midiIn, frames);
  // A segment that could not be mapped gives its ports no buffer. Such a cycle is passed without a write through
  // any of its addresses, and the queued MIDI waits for the next.
  const auto missing = [](const auto& buffers, int count)
  { return std::any_of(buffers.begin(), buffers.begin() + count, [](const auto* b) { return b == nullptr; }); };
  const bool whole = !missing(block.in, block.inputs) && !missing(block.out, block.outputs) &&
                     (!midiOut || block.midiOut) && (!delivers || block.midiIn);
  if (!whole)
  {
    core.inside.fetch_sub(1);
    return 0;
  }
  if (block.midiOut)
    jack_midi_clear_buffer(block.midiOut);
  Processor* processor = core.processor.load();
  const bool audio = block.inputs > 0 || block.outputs > 0;
  if (processor)
  {
    // The processor hears of a new size on this thread, before the first cycle of it: JACK2 makes the buffer-size
    // callback on a thread of its own, and PipeWire's library none at activation.
    if (audio && frames != core.toldFrames.load(std::memory_order_relaxed))
    {
      processor->JackBufferSizeChanged(frames);
      core.toldFrames.store(frames, std::memory_order_relaxed);
    }
    // What the UI queued goes at the cycle's start, in the order queued; one that finds the buffer full is
    // dropped.
    unsigned char record[kRecordSize];
    while (block.midiOut && jack_ringbuffer_read_space(core.ring) >= kRecordSize)
    {
      jack_ringbuffer_read(core.ring, reinterpret_cast<char*>(record), kRecordSize);
      jack_midi_event_write(block.midiOut, 0, record + 1, record[0]);
    }
    processor->ProcessJack(block);
    if (audio)
      core.played.fetch_add(1, std::memory_order_relaxed);
  }
  else
    for (int i = 0; i < block.outputs; ++i)
      std::fill_n(block.out[static_cast<std::size_t>(i)], frames, 0.f);
  core.inside.fetch_sub(1);
  return 0;
}

void JackClient::OnInfoShutdown(jack_status_t, const char*, void* core)
{
  static_cast<Core*>(core)->serverGone.store(true);
}

void JackClient::OnShutdown(void* core) { static_cast<Core*>(core)->serverGone.store(true); }

void JackClient::OnClientRegistration(const char* name, int registered, void* arg)
{
  Core& core = *static_cast<Core*>(arg);
  const std::size_t tail = core.changesTail.load(std::memory_order_relaxed);
  if (tail - core.changesHead.load(std::memory_order_acquire) == core.changes.size())
  {
    core.changesLost.store(true);
    return;
  }
  Core::Change& change = core.changes[tail % core.changes.size()];
  change.name.fill('\0');
  if (name)
    std::strncpy(change.name.data(), name, change.name.size() - 1);
  change.came = registered != 0;
  core.changesTail.store(tail + 1, std::memory_order_release);
}

void JackClient::OnPortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* arg)
{
  Core& core = *static_cast<Core*>(arg);
  if (jack_port_t* midiIn = core.midiIn.load();
      !connect && midiIn && (jack_port_by_id(core.client, a) == midiIn || jack_port_by_id(core.client, b) == midiIn))
    core.midiInputDropped.store(true);
  core.connectionChanged.store(true);
}

void JackClient::OnFreewheel(int starting, void* core) { static_cast<Core*>(core)->freewheeling.store(starting != 0); }
}  // namespace iplug
