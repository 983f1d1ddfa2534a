// The byte carriers between the library and the devices: the serialosc client over a UDP socket, and the MIDI
// port scanner.
#pragma once

#include "controllers/kelvaro/ControllerEvents.h"
#include "controllers/kelvaro/Surfaces.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvaro
{
class SerialOSCClient
{
public:
  class Listener
  {
  public:
    virtual ~Listener() = default;
    // A device appeared or its record changed.
    virtual void deviceChanged(const SerialOSCDevice& device) = 0;
    // Only the id is meaningful.
    virtual void deviceRemoved(const SerialOSCDevice& device) = 0;
    virtual void gridKey(const SerialOSCDevice& device, int x, int y, bool down) = 0;
    virtual void encoderDelta(const SerialOSCDevice& device, int ring, int delta) = 0;
    virtual void encoderKey(const SerialOSCDevice& device, int ring, bool down) = 0;
  };

  virtual ~SerialOSCClient() = default;
  virtual void setListener(Listener* listener) = 0;
  virtual Listener* listener() const = 0;
  // Opens the socket and asks the daemon for its devices.
  virtual void start() = 0;
  // Handles every datagram waiting; never blocks.
  virtual void poll() = 0;
  // 0 without a usable socket.
  virtual int localPort() const = 0;
  virtual void connectDevice(const std::string& id, int localPort) = 0;
  virtual void sendGridLevelMap(const std::string& id, int xOffset, int yOffset, const LevelMap& levels) = 0;
  virtual void sendRingMap(const std::string& id, int ring, const LevelMap& levels) = 0;
};

class UDPSocket
{
public:
  virtual ~UDPSocket() = default;
  // Binds for sending and receiving; port 0 takes any free port. May be called again on an open socket.
  virtual bool open(int localPort) = 0;
  virtual int localPort() const = 0;
  virtual bool sendTo(const UDPEndpoint& to, const std::vector<uint8_t>& data) = 0;
  // Takes one waiting datagram without blocking; false when none waits.
  virtual bool receive(UDPDatagram& out) = 0;
};

class MIDIPortScanner
{
public:
  class Listener
  {
  public:
    virtual ~Listener() = default;
    virtual void portAdded(const MIDIPortInfo& port) = 0;
    virtual void portRemoved(const MIDIPortInfo& port) = 0;
    virtual void messageReceived(const MIDIPortInfo& port, const MIDIPortMessage& message) = 0;
  };

  virtual ~MIDIPortScanner() = default;
  virtual void setListener(Listener* listener) = 0;
  virtual Listener* listener() const = 0;
  // Reports each new port with portAdded and each vanished one with portRemoved.
  virtual void scan() = 0;
  virtual void send(const std::string& portId, const MIDIPortMessage& message) = 0;
};

// A new, unopened socket of the platform.
std::unique_ptr<UDPSocket> MakeUDPSocket();
// The platform's MIDI port scanner, or null where the platform has none.
std::unique_ptr<MIDIPortScanner> MakeMIDIPortScanner();
}  // namespace kelvaro
