// The host's one JACK client. It carries the audio ports (named as RtAudio's JACK stream named them, so stored
// connections and session managers find them), the MIDI ports, and hears other clients come and go, all in one
// process callback; its server going is heard once, through JACK's shutdown callback.
//
// Threads: made, asked and destroyed on the UI thread; opened and closed on the host's JackLane. The process
// callback runs on libjack's thread: it hands every cycle, at the size JACK gives it, to the Processor and writes the
// queued MIDI, without allocation or locks; a cycle whose ports lack a buffer is passed without reaching the
// Processor or a write to its ports. The other callbacks come on that thread or on another of libjack's, depending
// on the library (JACK2 and PipeWire use another): they only copy names into a fixed ring and set atomic flags.
#pragma once

#include <jack/ringbuffer.h>
#include <jack/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace iplug
{
class JackLane;

// One process cycle as the Processor sees it, every buffer JACK's for this cycle at this cycle's size. MIDI
// input is there while the client has a MIDI input port, but for a moment after the client dropped a connection of
// its own; MIDI output while it has a MIDI output port (cleared, events written in frame order).
struct JackBlock
{
  static constexpr int kMaxAudioPorts = 8;
  jack_nframes_t frames = 0;
  int inputs = 0;
  int outputs = 0;
  std::array<const float*, kMaxAudioPorts> in{};
  std::array<float*, kMaxAudioPorts> out{};
  void* midiIn = nullptr;
  void* midiOut = nullptr;
};

class JackClient
{
public:
  // Runs on libjack's process thread for every cycle of a live server.
  class Processor
  {
  public:
    virtual void ProcessJack(const JackBlock& block) = 0;
    // The cycles' buffer size is now `frames`, while the client has audio ports: called on the process thread
    // before the first cycle of that size reaches ProcessJack, and before the first cycle after new ports; like a
    // cycle it must not allocate or lock.
    virtual void JackBufferSizeChanged(jack_nframes_t frames) {}

  protected:
    ~Processor() = default;
  };
  enum class Direction
  {
    kIn,
    kOut
  };
  // A JACK client with audio ports, as RtAudio listed them: its name, and its ports of each direction.
  struct Device
  {
    std::string name;
    int inputs = 0;  // its output ports, which feed ours (a monitor port does not)
    int outputs = 0;  // its input ports, which ours play into
  };
  struct ClientChange
  {
    std::string name;  // empty: more changes came than were kept, any client may have come or gone
    bool came = false;  // else it went
  };

  // Why an open gave no client.
  enum class OpenFailure
  {
    kNone,
    kNoServer,  // no server answered
    kRefused,  // a server answered, and the client could not be made or activated
    kLaneBusy,  // the lane is busy with a close that did not end, or the open did not end in time
  };
  // An active client of this name (JACK may rename it when the name is taken), its process callback handing blocks
  // to `processor`. Null when no server takes it, or when the lane is busy with a close that did not end; `failure`,
  // when given, says which.
  static std::unique_ptr<JackClient> Open(JackLane& lane, const std::string& name, Processor& processor,
                                          OpenFailure* failure = nullptr);
  // The processor is reached no more once this begins; the close runs on the lane, waited for a bounded time.
  ~JackClient();
  JackClient(const JackClient&) = delete;
  JackClient& operator=(const JackClient&) = delete;

  // True once the server went away; the client is then asked nothing more, and is to be destroyed.
  bool ServerGone() const { return mCore->serverGone.load(); }
  // Cycles of the server the process callback was called for, and those of them whose audio reached the
  // Processor: while the first grows and the second does not, the audio ports play nothing.
  unsigned long Cycles() const { return mCore->cycles.load(std::memory_order_relaxed); }
  unsigned long PlayedCycles() const { return mCore->played.load(std::memory_order_relaxed); }
  const std::string& Name() const { return mName; }
  unsigned SampleRate() const;
  unsigned BufferSize() const;

  // Audio ports, "inport N" and "outport N" from 0; (0, 0) drops them. Once this returns the process callback
  // gives the Processor the new ports only.
  bool SetAudioPorts(int inputs, int outputs);
  // Our inputs from the device's outputs and our outputs into its inputs, in order; an empty device is the sound
  // card: the physical capture and playback ports, whoever's they are. A monitor port is no input. True once each
  // pair is asked for and at least one output is; JACK2 refuses connections to a client that is not active yet,
  // and PipeWire makes them only once it is active. While the server freewheels nothing is connected.
  bool ConnectAudio(const std::string& device);
  // True from the server's word that it freewheels to its word that it stopped.
  bool Freewheeling() const { return mCore->freewheeling.load(); }
  // The client of the first physical playback port (the sound card JACK's convention plays into); empty without
  // one.
  std::string SoundCard() const;
  // True while any of our audio outputs is connected to anything.
  bool AudioOutputsConnected() const;
  // The other clients with audio ports, in the server's order.
  std::vector<Device> Devices() const;

  // The MIDI ports ("MIDI In", "MIDI Out"), registered once.
  bool AddMidiPorts();
  bool HasMidiPorts() const { return mCore->midiIn.load() != nullptr; }
  // The full names of the other clients' ports our port of this direction can connect to.
  std::vector<std::string> MidiPeers(Direction direction) const;
  // Connects the port to this peer port too (an input then delivers); false when that failed. Connections made
  // by others stay: an input delivers whatever is connected to it.
  bool ConnectMidi(Direction direction, const std::string& peer);
  // Drops the port's connection to the peer, or with no peer all of them; an input stops delivering at once, until
  // ConnectMidi or ResumeMidiInput.
  void DisconnectMidi(Direction direction, const std::string& peer = {});
  // After a change of the graph's connections: a stopped input delivers again once anything is connected to it.
  void ResumeMidiInput();
  bool MidiConnectedTo(Direction direction, const std::string& peer) const;
  // The full names of the ports connected to our port of this direction, whoever connected them.
  std::vector<std::string> MidiConnections(Direction direction) const;
  // Queues one message (1 to 3 bytes) for the start of the next cycle; false when it cannot be queued.
  bool SendMidi(const unsigned char* bytes, std::size_t size);

  // The clients that came or went since the last call, in order.
  std::vector<ClientChange> TakeClientChanges();
  // True once per run of connection changes (any port of the graph): the caller looks at those it cares for.
  bool TakeConnectionChange() { return mCore->connectionChanged.exchange(false); }
  // True once after any connection into the MIDI input was removed, by whoever.
  bool TakeMidiInputDrop() { return mCore->midiInputDropped.exchange(false); }
  // The full names of the ports of one type and direction that begin with `prefix`.
  std::vector<std::string> Ports(const std::string& prefix, const char* type, unsigned long flags) const;
  // True when the port is there and connected to a port whose full name begins with `prefix`.
  bool ConnectedTo(const std::string& port, const std::string& prefix) const;

  // How long the UI waits for an open or a close on the lane.
  static constexpr std::chrono::milliseconds kLaneLimit{3000};

private:
  // What libjack's callbacks reach: it outlives the handle while a close that did not end in time runs on.
  struct Core
  {
    jack_client_t* client = nullptr;
    std::atomic<Processor*> processor{nullptr};
    std::atomic<int> inside{0};
    std::atomic<bool> serverGone{false};
    std::atomic<bool> connectionChanged{false};
    std::atomic<bool> midiInputDropped{false};
    std::atomic<bool> freewheeling{false};
    std::atomic<int> inputs{0};
    std::atomic<int> outputs{0};
    std::array<jack_port_t*, JackBlock::kMaxAudioPorts> in{};
    std::array<jack_port_t*, JackBlock::kMaxAudioPorts> out{};
    std::atomic<jack_port_t*> midiIn{nullptr};
    std::atomic<jack_port_t*> midiOut{nullptr};
    std::atomic<bool> deliver{false};
    jack_ringbuffer_t* ring = nullptr;
    // The size the Processor last heard of from a cycle; 0 for new ports.
    std::atomic<jack_nframes_t> toldFrames{0};
    std::atomic<unsigned long> cycles{0};
    std::atomic<unsigned long> played{0};
    // Client changes from libjack's thread to the UI thread, lock-free; those beyond the ring's room are lost, and
    // said so.
    struct Change
    {
      std::array<char, 65> name{};
      bool came = false;
    };
    std::array<Change, 64> changes{};
    std::atomic<std::size_t> changesHead{0};
    std::atomic<std::size_t> changesTail{0};
    std::atomic<bool> changesLost{false};
    ~Core();
  };
  JackClient(JackLane& lane, std::shared_ptr<Core> core);
  // Waits until no process callback is inside the processor's work with the old ports.
  void WaitOutOfCycle() const;
  // Waits until the process callback has been called `count` more times, for at most kCycleWaitLimit.
  void WaitForCycles(unsigned long count) const;
  jack_port_t* MidiPort(Direction direction) const;
  // The port's JACK flags; 0 once it is gone.
  unsigned long PortFlags(const std::string& port) const;
  static int OnProcess(jack_nframes_t frames, void* core);
  static void OnInfoShutdown(jack_status_t code, const char* reason, void* core);
  static void OnShutdown(void* core);
  static void OnClientRegistration(const char* name, int registered, void* core);
  static void OnPortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* core);
  static void OnFreewheel(int starting, void* core);

  // How long the UI waits for the server's next cycles: only a server that runs none takes that long.
  static constexpr std::chrono::milliseconds kCycleWaitLimit{1000};
  // A message in the output ring: its size, then up to three bytes.
  static constexpr std::size_t kRecordSize = 4;
  static constexpr std::size_t kRingSize = 4096;

  JackLane& mLane;
  std::shared_ptr<Core> mCore;
  std::string mName;
};
}  // namespace iplug
