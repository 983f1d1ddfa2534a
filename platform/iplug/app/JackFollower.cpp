// The chosen JACK peers followed while they quit and come back.
#include "platform/iplug/app/JackFollower.h"

#include <jack/jack.h>

#include <algorithm>

namespace iplug
{
JackFollower::Decision JackFollower::Follow(bool audioThroughJack, bool playsChosenDevice, bool midiThroughJack,
                                            const AppSettings& settings)
{
  Decision decision;
  decision.serverGone = mPeers && mPeers->ServerGone();
  if (decision.serverGone || (!audioThroughJack && !midiThroughJack))
  {
    Close();
    return decision;
  }
  const auto now = std::chrono::steady_clock::now();
  bool midiIn = false;
  bool midiOut = false;
  bool device = false;
  if (!mPeers)
  {
    if (now - mLastPeersAttempt < kRetryInterval)
      return decision;
    mLastPeersAttempt = now;
    mPeers = JackPeers::Open(mProduct + " Peers");
    if (!mPeers)
      return decision;
    // Peers that went before it listened: every chosen one is looked at once.
    midiIn = midiOut = device = true;
  }
  for (const JackPeers::ClientChange& change : mPeers->TakeClientChanges())
  {
    const auto gone = std::find(mGonePeers.begin(), mGonePeers.end(), change.name);
    if (change.came && gone != mGonePeers.end())
      mGonePeers.erase(gone);
    else if (!change.came && gone == mGonePeers.end())
      mGonePeers.push_back(change.name);
    midiIn = midiIn || (settings.midiInput != kMidiOffName && ClientOf(settings.midiInput) == change.name);
    midiOut = midiOut || (settings.midiOutput != kMidiOffName && ClientOf(settings.midiOutput) == change.name);
    device = device || settings.audioDevice == change.name;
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
  // it is there.
  decision.deviceLost = device && audioThroughJack && playsChosenDevice &&
                        (PeerGone(settings.audioDevice) || !PlaysIntoChosenDevice(settings.audioDevice));
  return decision;
}

void JackFollower::KeepFollowing(const AppSettings& settings)
{
  mFollowMidiIn = mFollowMidiIn && settings.midiInput != kMidiOffName;
  mFollowMidiOut = mFollowMidiOut && settings.midiOutput != kMidiOffName;
}

JackFollower::Reopen JackFollower::CheckFollowedMidiPorts(const AppSettings& settings, bool inOpen, bool outOpen)
{
  // The host's JACK MIDI clients carry the names given to them; where JACK had to rename a client, its
  // connections cannot be told and the port is taken to be connected.
  const auto connected = [this](const std::string& chosen, const std::string& ours)
  {
    return !mPeers || mPeers->Ports(ours, JACK_DEFAULT_MIDI_TYPE, 0).empty() ||
           (!PeerGone(ClientOf(chosen)) && mPeers->ConnectedTo(chosen, ours));
  };
  Reopen reopen;
  if (mFollowMidiIn && inOpen)
  {
    if (connected(settings.midiInput, mProduct + " MIDI In:"))
      mFollowMidiIn = false;
    else
      reopen.in = true;
  }
  if (mFollowMidiOut && outOpen)
  {
    if (connected(settings.midiOutput, mProduct + " MIDI Out:"))
      mFollowMidiOut = false;
    else
      reopen.out = true;
  }
  return reopen;
}

bool JackFollower::PlaysIntoChosenDevice(const std::string& device) const
{
  const std::vector<std::string> ports = mPeers->Ports(device + ":", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
  const std::string ours = mProduct + ":";
  // RtAudio names the stream's client after the stream; a client JACK had to rename cannot be told apart.
  if (mPeers->Ports(ours, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput).empty())
    return true;
  return std::any_of(ports.begin(), ports.end(),
                     [&](const std::string& port) { return mPeers->ConnectedTo(port, ours); });
}

bool JackFollower::PeerGone(const std::string& client) const
{
  return std::find(mGonePeers.begin(), mGonePeers.end(), client) != mGonePeers.end();
}

void JackFollower::Close()
{
  mPeers.reset();
  mGonePeers.clear();
}
}  // namespace iplug
