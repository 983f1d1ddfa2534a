// In-memory stand-ins for the controller library's transports: a UDP socket, a serialosc client and a MIDI port
// scanner that record what is sent and let a test feed input.
#pragma once

#include "controllers/kelvaro/OSC.h"
#include "controllers/kelvaro/Transports.h"

#include <deque>
#include <string>
#include <vector>

namespace kelvaro::test
{
// Lets tests run the controller code without sockets or MIDI hardware, keeping outgoing traffic in
// public fields. FakeUDPSocket works on encoded OSC datagrams and decodes what it is sent, so
// tests compare messages and not bytes. The two other fakes sit a level higher: they record calls,
// and a test delivers input by calling the listener's methods itself. Listeners are plain pointers
// that the fakes do not own.
class FakeUDPSocket final : public UDPSocket
{
public:
  struct Sent
  {
    UDPEndpoint to;
    OSCMessage message;
  };

  bool open(int port) override
  {
    opened = true;
    // Port 0 asks for any free port, so the preset 40000 stays as the one the system would have
    // picked.
    if (port != 0)
      bound = port;
    return openResult;
  }
  int localPort() const override { return opened ? bound : 0; }
  bool sendTo(const UDPEndpoint& to, const std::vector<uint8_t>& data) override
  {
    // Data that OSCDecode refuses is left out of the record, although the send still counts as
    // done. The test must set sent before the first send.
    if (auto m = OSCDecode(data))
      sent->push_back({to, *m});
    return true;
  }
  bool receive(UDPDatagram& out) override
  {
    // Datagrams come out in the order they were queued. An empty inbox leaves out untouched and
    // returns false.
    if (inbox->empty())
      return false;
    out = inbox->front();
    inbox->pop_front();
    return true;
  }

  bool openResult = true;
  bool opened = false;
  int bound = 40000;
  // Shared with the test, which keeps them after the client took the socket over.
  std::vector<Sent>* sent = nullptr;
  std::deque<UDPDatagram>* inbox = nullptr;
};

class FakeSerialOSCClient final : public SerialOSCClient
{
public:
  // One record serves both map calls: a grid map stores x and y in a and b, a ring map stores the
  // ring in a and -1 in b.
  struct Map
  {
    std::string id;
    int a = 0;
    int b = 0;
    LevelMap levels{};
  };

  void setListener(Listener* l) override { mListener = l; }
  Listener* listener() const override { return mListener; }
  void start() override { ++starts; }
  // Does nothing, so no input arrives unless the test calls the listener.
  void poll() override {}
  int localPort() const override { return port; }
  void connectDevice(const std::string& id, int p) override { connects.push_back(id + ":" + std::to_string(p)); }
  void sendGridLevelMap(const std::string& id, int x, int y, const LevelMap& levels) override
  {
    maps.push_back({id, x, y, levels});
  }
  void sendRingMap(const std::string& id, int ring, const LevelMap& levels) override
  {
    maps.push_back({id, ring, -1, levels});
  }

  // Stays 0 until a test sets it; tests that look at connects set it first, since the port is part
  // of the recorded text.
  int port = 0;
  int starts = 0;
  std::vector<std::string> connects;
  std::vector<Map> maps;

private:
  Listener* mListener = nullptr;
};

class FakeMIDIPortScanner final : public MIDIPortScanner
{
public:
  struct Sent
  {
    std::string port;
    MIDIPortMessage message;
  };

  void setListener(Listener* l) override { mListener = l; }
  Listener* listener() const override { return mListener; }
  void scan() override { ++scans; }
  void send(const std::string& port, const MIDIPortMessage& m) override { sent.push_back({port, m}); }

  int scans = 0;
  std::vector<Sent> sent;

private:
  Listener* mListener = nullptr;
};

inline MIDIPortMessage CC(int channel, int number, int value)
{
  return {MIDIPortMessage::kControlChange, channel, number, value, {}};
}
}  // namespace kelvaro::test
