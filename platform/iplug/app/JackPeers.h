// A JACK client of the host's own, without ports, that hears other clients come and go and tells what the graph
// holds now. RtAudio and the host's MIDI clients connect the chosen ports once, when they open them: a peer that
// quits takes those connections with it, and nothing there notices that it came back.
//
// Threads: made, asked and destroyed on the UI thread. libjack calls its callbacks on the client's own thread
// (never an audio thread of ours); they only note names under a mutex and set a flag.
#pragma once

#include <jack/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace iplug
{
class JackPeers
{
public:
  // Null when no JACK server takes the client.
  static std::unique_ptr<JackPeers> Open(const std::string& clientName);
  ~JackPeers();
  JackPeers(const JackPeers&) = delete;
  JackPeers& operator=(const JackPeers&) = delete;

  // True once the server went away; the client is then asked nothing more.
  bool ServerGone() const { return mServerGone.load(); }
  struct ClientChange
  {
    std::string name;
    bool came = false;  // else it went
  };
  // The clients that came or went since the last call, in order. The server says a client went before it lets go
  // of the client's ports, and takes a new client of that name only once they are gone.
  std::vector<ClientChange> TakeClientChanges();
  // The full names of the ports of one type and direction that begin with `prefix`.
  std::vector<std::string> Ports(const std::string& prefix, const char* type, unsigned long flags) const;
  // True when the port is there and connected to a port whose full name begins with `prefix`.
  bool ConnectedTo(const std::string& port, const std::string& prefix) const;

private:
  explicit JackPeers(jack_client_t* client) : mClient(client) {}
  static void OnClientRegistration(const char* name, int registered, void* self);
  static void OnShutdown(void* self);

  jack_client_t* mClient;
  std::atomic<bool> mServerGone{false};
  std::mutex mChangesLock;
  std::vector<ClientChange> mChanges;
};
}  // namespace iplug
