// The standalone's MIDI ports: the ALSA sequencer's through RtMidi, or JACK's on the host's one JACK client. It
// lists the ports a chosen port can be (never the program's own), opens and closes the chosen ones, and says what
// failed; the host decides when (JackFollower tells it which peers came or went).
//
// Threads: the UI thread, except OutputOpen (any thread) and the sink's calls: RtMidi's input thread delivers ALSA
// input to MidiSink::ReceiveMidiBytes; JACK input reaches the host through the JACK client's process callback.
#pragma once

#include "platform/iplug/app/JackClient.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RtMidiIn;
class RtMidiOut;

namespace iplug
{
// Where MIDI input goes.
class MidiSink
{
public:
  // The input thread: one message's bytes.
  virtual void ReceiveMidiBytes(const unsigned char* bytes, std::size_t size) = 0;
  // Any thread: the source went (or its port closed); the notes it passed on as held end.
  virtual void ReleaseHeldNotes() = 0;

protected:
  ~MidiSink() = default;
};

class AppMidi
{
public:
  using Direction = JackClient::Direction;

  // `product` names RtMidi's clients ("<product> MIDI In", "<product> MIDI Out") and their ports.
  AppMidi(std::string product, MidiSink& sink);
  ~AppMidi();
  AppMidi(const AppMidi&) = delete;
  AppMidi& operator=(const AppMidi&) = delete;

  // The system's default MIDI first (ALSA's sequencer); where it has none, or (as RtMidi's own choice goes) no port
  // of a kind while a JACK server runs, JACK's MIDI ports on the client `jack` gives (null without a server).
  // False with the reason when neither works.
  bool Make(const std::function<JackClient*()>& jack, std::string& why);
  // Closes the ports, and forgets the clients (the JACK client is the host's).
  void Close();
  bool Made() const { return (mAlsaIn && mAlsaOut) || mJack; }
  bool ThroughJack() const { return mJack != nullptr; }
  // The JACK client's server went: nothing is sent through it, the held notes end, and the ports are made anew
  // before they are listed or opened.
  void ServerLost();
  bool Stale() const { return mStale; }

  // The ports a port of ours of this direction can be connected to, the program's own left out.
  std::vector<std::string> Ports(Direction direction);
  enum class Opened
  {
    kYes,
    kMissing,
    kFailed
  };
  // Closes the port of this direction, then (unless `name` is empty) opens it connected to that peer. Through JACK a
  // port open on that peer already is not closed: what is missing of its connection is made.
  Opened Open(Direction direction, const std::string& name);
  bool IsOpen(Direction direction) const { return mOpen[Index(direction)].load(); }
  // Any thread: true while the output is open.
  bool OutputOpen() const { return mOpen[Index(Direction::kOut)].load(std::memory_order_relaxed); }
  // Sends one message to the open output.
  void Send(const unsigned char* bytes, std::size_t size);
  // Through JACK, after a change of the graph's connections: the notes held through the input end once any source
  // connected to it is gone, the chosen one or one connected by hand, whoever removed it; and an input stopped while
  // the program changed its own connection takes what others connected to it again.
  void CheckInputConnection();

private:
  static std::size_t Index(Direction direction) { return direction == Direction::kIn ? 0 : 1; }
  // RtMidi's list of the ports of this direction, the program's own among them.
  std::vector<std::string> AlsaPorts(Direction direction);
  void CloseAlsaInput();

  std::string mProduct;
  MidiSink& mSink;
  std::unique_ptr<RtMidiIn> mAlsaIn;
  std::unique_ptr<RtMidiOut> mAlsaOut;
  JackClient* mJack = nullptr;
  std::array<std::atomic<bool>, 2> mOpen{};
  // The peer each port was last opened on; through JACK the one connection that is the program's own, where
  // connections others made are not.
  std::array<std::string, 2> mOpenName;
  bool mStale = false;
  // Through JACK: the sources connected to the input at the last look, and the chosen one from its connection on.
  std::vector<std::string> mInputSources;
};
}  // namespace iplug
