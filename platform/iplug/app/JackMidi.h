// A JACK MIDI client of the host's own with one port, in or out, connected to one chosen peer port. It hears its
// server go (JACK's shutdown callback, and before that the calls of a killed server's last cycle repeated) and from
// then on touches neither its port nor the server again; closing it then waits a bounded time. RtMidi's JACK clients have no such callback: when their server dies libjack closes
// them from its own thread while they may still be read or closed again.
//
// Threads: made, asked and destroyed on the UI thread. The process callback runs on libjack's thread: it only
// reads the port's events into the receive function (input) or writes the queued messages (output), without
// allocation or locks.
#pragma once

#include <jack/ringbuffer.h>
#include <jack/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace iplug
{
class JackMidiClient
{
public:
  enum class Direction
  {
    kIn,
    kOut
  };
  // Called on libjack's thread with the bytes of one event, while the port is connected on purpose.
  using Receive = void (*)(void* user, const unsigned char* bytes, std::size_t size);

  // A client of this name with one MIDI port of this name (an input delivers to `receive`), active. Null when no
  // JACK server takes it.
  static std::unique_ptr<JackMidiClient> Open(const std::string& clientName, const std::string& portName,
                                              Direction direction, Receive receive = nullptr, void* user = nullptr);
  ~JackMidiClient();
  JackMidiClient(const JackMidiClient&) = delete;
  JackMidiClient& operator=(const JackMidiClient&) = delete;

  // True once the server went away; the client is then asked nothing more.
  bool ServerGone() const { return mServerGone.load(); }
  // The full names of the ports it can connect to: MIDI outputs for an input, MIDI inputs for an output.
  std::vector<std::string> Peers() const;
  // Connects the port to this peer port alone (an input starts delivering); false when that failed.
  bool Connect(const std::string& peer);
  // Drops the port's connections (an input stops delivering at once).
  void Disconnect();
  // True when the port is connected to this peer port.
  bool ConnectedTo(const std::string& peer) const;
  // Output: queues one message (1 to 3 bytes) for the next cycle; false when it cannot be queued.
  bool Send(const unsigned char* bytes, std::size_t size);

private:
  JackMidiClient(jack_client_t* client, Direction direction, Receive receive, void* user);
  static int OnProcess(jack_nframes_t frames, void* self);
  static void OnShutdown(jack_status_t code, const char* reason, void* self);

  // A message in the output ring: its size, then up to three bytes.
  static constexpr std::size_t kRecordSize = 4;
  static constexpr std::size_t kRingSize = 4096;

  jack_client_t* mClient;
  Direction mDirection;
  Receive mReceive;
  void* mUser;
  jack_port_t* mPort = nullptr;
  jack_ringbuffer_t* mRing = nullptr;
  std::atomic<bool> mServerGone{false};
  std::atomic<bool> mDeliver{false};
  // libjack's thread only: the start of the last cycle run.
  bool mCycleSeen = false;
  jack_nframes_t mLastCycleStart = 0;
};
}  // namespace iplug
