// What the standalone host does about the chosen JACK peers (MIDI source, MIDI sink, audio device client) that quit
// or come back while the server runs: the host's JACK client hears them, and this tells the host which of its
// chosen ports and device to look at again. The host opens and closes; this only decides.
//
// Threads: the UI thread only.
#pragma once

#include "platform/iplug/app/AppSettings.h"
#include "platform/iplug/app/JackClient.h"

#include <string>
#include <vector>

namespace iplug
{
class JackFollower
{
public:
  // What the host is to do after a look at the peers.
  struct Decision
  {
    // A chosen MIDI port's peer came or went: the host checks the followed ports at once.
    bool checkMidi = false;
    // The chosen device's client quit (or quit and came back) under ports that play on into nothing.
    bool deviceLost = false;
  };
  // Idle tick: notes the chosen peers that came or went, as the host's JACK client (null without one) heard them.
  // `playsChosenDevice` is true while the client plays into the chosen device, no stand-in in its place;
  // `linkPending` while its ports wait for that device to take the connection, which only its going ends.
  Decision Follow(JackClient* client, bool audioThroughJack, bool playsChosenDevice, bool linkPending,
                  bool midiThroughJack, const AppSettings& settings);
  // The chosen MIDI ports that are followed: one whose peer came or went, until it is connected again.
  bool FollowsMidiIn() const { return mFollowMidiIn; }
  bool FollowsMidiOut() const { return mFollowMidiOut; }
  // Forgets a followed port that is no longer chosen.
  void KeepFollowing(const AppSettings& settings);
  // The followed ports, open on the host's client, to open anew: those not connected to their chosen peer.
  // One that is connected again is no longer followed.
  struct Reopen
  {
    bool in = false;
    bool out = false;
  };
  Reopen CheckFollowedMidiPorts(const AppSettings& settings, bool inOpen, bool outOpen);
  // True when a JACK client of this name went and has not come back; its ports may linger a moment.
  bool PeerGone(const std::string& client) const;
  // Forgets the client (the host closes it) and what it heard.
  void Close();

private:
  // True while the stream plays into the chosen JACK device's ports, or when that cannot be told.
  bool PlaysIntoChosenDevice(const std::string& device) const;

  // The host's client, from the first Follow that gives it until Close.
  JackClient* mClient = nullptr;
  std::vector<std::string> mGonePeers;
  bool mFollowMidiIn = false;
  bool mFollowMidiOut = false;
};

// The JACK client of a full port name.
inline std::string ClientOf(const std::string& port) { return port.substr(0, port.find(':')); }
}  // namespace iplug
