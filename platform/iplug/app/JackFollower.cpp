// The chosen JACK peers followed while they quit and come back.
#include "platform/iplug/app/JackFollower.h"

#include <jack/jack.h>

#include <algorithm>

namespace iplug
{
JackFollower::Decision JackFollower::Follow(JackClient* client, bool audioThroughJack, bool playsChosenDevice,
                                            bool linkPending, bool midiThroughJack, const AppSettings& settings)
{
  Decision decision;
  if (!client || client->ServerGone() || (!audioThroughJack && !midiThroughJack))
  {
    Close();
    return decision;
  }
  bool midiIn = false;
  bool midiOut = false;
  bool device = false;
  // The device's going was heard (or may have been, among changes not kept).
  bool deviceWent = false;
  if (mClient != client)
  {
    Close();
    mClient = client;
    // Peers that went before it listened: every chosen one is looked at once.
    midiIn = midiOut = device = true;
  }
  const auto chosen = [](const std::string& port, const std::string& name)
  { return !port.empty() && port != kMidiOffName && ClientOf(port) == name; };
  for (const JackClient::ClientChange& change : mClient->TakeClientChanges())
  {
    // More changes than were kept: every chosen peer is looked at.
    if (change.name.empty())
    {
      midiIn = midiOut = device = deviceWent = true;
      continue;
    }
    const auto gone = std::find(mGonePeers.begin(), mGonePeers.end(), change.name);
    if (change.came && gone != mGonePeers.end())
      mGonePeers.erase(gone);
    else if (!change.came && gone == mGonePeers.end())
      mGonePeers.push_back(change.name);
    midiIn = midiIn || chosen(settings.midiInput, change.name);
    midiOut = midiOut || chosen(settings.midiOutput, change.name);
    device = device || settings.audioDevice == change.name;
    deviceWent = deviceWent || (!change.came && settings.audioDevice == change.name);
  }
  // A peer that quits takes its connections to our ports with it: its chosen MIDI port is checked at once (said
  // missing while it is gone), and again every retry until it is connected.
  if (midiThroughJack && (midiIn || midiOut))
  {
    mFollowMidiIn = mFollowMidiIn || midiIn;
    mFollowMidiOut = mFollowMidiOut || midiOut;
    decision.checkMidi = true;
  }
  // The default device plays meanwhile and the title says so, and the idle tick goes back to the chosen one once
  // it is there. Ports that play into nothing tell of a device that quit and came back only once its going was
  // heard: JACK2 takes the connections of its own ports ("system") away while it freewheels, and gives them back
  // after.
  decision.deviceLost =
    device && audioThroughJack && playsChosenDevice &&
    (PeerGone(settings.audioDevice) || (deviceWent && !linkPending && !PlaysIntoChosenDevice(settings.audioDevice)));
  return decision;
}

void JackFollower::KeepFollowing(const AppSettings& settings)
{
  mFollowMidiIn = mFollowMidiIn && settings.midiInput != kMidiOffName;
  mFollowMidiOut = mFollowMidiOut && settings.midiOutput != kMidiOffName;
}

JackFollower::Reopen JackFollower::CheckFollowedMidiPorts(const AppSettings& settings, bool inOpen, bool outOpen)
{
  const auto connected = [this](JackClient::Direction direction, const std::string& chosen)
  { return !mClient || (!PeerGone(ClientOf(chosen)) && mClient->MidiConnectedTo(direction, chosen)); };
  Reopen reopen;
  if (mFollowMidiIn && inOpen)
  {
    if (connected(JackClient::Direction::kIn, settings.midiInput))
      mFollowMidiIn = false;
    else
      reopen.in = true;
  }
  if (mFollowMidiOut && outOpen)
  {
    if (connected(JackClient::Direction::kOut, settings.midiOutput))
      mFollowMidiOut = false;
    else
      reopen.out = true;
  }
  return reopen;
}

bool JackFollower::PlaysIntoChosenDevice(const std::string& device) const
{
  const std::vector<std::string> ports = mClient->Ports(device + ":", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
  const std::string ours = mClient->Name() + ":";
  return std::any_of(ports.begin(), ports.end(),
                     [&](const std::string& port) { return mClient->ConnectedTo(port, ours); });
}

bool JackFollower::PeerGone(const std::string& client) const
{
  return std::find(mGonePeers.begin(), mGonePeers.end(), client) != mGonePeers.end();
}

void JackFollower::Close()
{
  mClient = nullptr;
  mGonePeers.clear();
}
}  // namespace iplug
