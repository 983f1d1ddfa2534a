// What the standalone host does about the chosen JACK peers (MIDI source, MIDI sink, audio device client) that quit
// or come back while the server runs: a JackPeers client of its own hears them, and this tells the host which of
// its chosen ports and device to look at again. The host opens and closes; this only decides.
//
// Threads: the UI thread only.
#pragma once

#include "platform/iplug/app/AppSettings.h"
#include "platform/iplug/app/JackPeers.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace iplug
{
class JackFollower
{
public:
  // `product` names the host's own clients ("<product> Peers", the stream's "<product>", "<product> MIDI In").
  explicit JackFollower(std::string product) : mProduct(std::move(product)) {}

  // What the host is to do after a look at the peers.
  struct Decision
  {
    // A chosen MIDI port's peer came or went: the host checks the followed ports at once.
    bool checkMidi = false;
    // The chosen device's client quit (or quit and came back) under a stream that runs on into nothing.
    bool deviceLost = false;
    // The server went away: every JACK client of the host's is dead.
    bool serverGone = false;
  };
  // Idle tick: keeps the peers client while JACK carries audio or MIDI and its server runs, and notes the chosen
  // peers that came or went. `midiThroughJack` is false while the MIDI clients are those of a server that went;
  // `playsChosenDevice` is true while a JACK stream plays into the chosen device, no stand-in in its place.
  Decision Follow(bool audioThroughJack, bool playsChosenDevice, bool midiThroughJack, const AppSettings& settings);
  // The chosen MIDI ports that are followed: one whose peer came or went, until it is connected again.
  bool FollowsMidiIn() const { return mFollowMidiIn; }
  bool FollowsMidiOut() const { return mFollowMidiOut; }
  // Forgets a followed port that is no longer chosen.
  void KeepFollowing(const AppSettings& settings);
  // The followed ports, open under the host's clients, to open anew: those not connected to their chosen peer.
  // One that is connected again is no longer followed.
  struct Reopen
  {
    bool in = false;
    bool out = false;
  };
  Reopen CheckFollowedMidiPorts(const AppSettings& settings, bool inOpen, bool outOpen);
  // True when a JACK client of this name went and has not come back; its ports may linger a moment.
  bool PeerGone(const std::string& client) const;
  // Drops the peers client and what it heard.
  void Close();

private:
  // True while the stream plays into the chosen JACK device's ports, or when that cannot be told.
  bool PlaysIntoChosenDevice(const std::string& device) const;

  static constexpr std::chrono::seconds kRetryInterval{2};

  std::string mProduct;
  // Present while JACK carries audio or MIDI and its server runs.
  std::unique_ptr<JackPeers> mPeers;
  std::vector<std::string> mGonePeers;
  std::chrono::steady_clock::time_point mLastPeersAttempt;
  bool mFollowMidiIn = false;
  bool mFollowMidiOut = false;
};

// The JACK client of a full port name.
inline std::string ClientOf(const std::string& port) { return port.substr(0, port.find(':')); }
}  // namespace iplug
