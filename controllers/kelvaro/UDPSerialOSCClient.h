// The serialosc client over one UDP socket on 127.0.0.1: asks the daemon for its devices, keeps one record per
// device, points each device at the socket, turns device messages into listener calls and sends light maps.
#pragma once

#include "controllers/kelvaro/OSC.h"
#include "controllers/kelvaro/Transports.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvaro
{
// Rings of an arc type text ("monome arc 4"), 0 for anything else.
int ArcRingCount(const std::string& type);
struct GridSize
{
  int width = 0;
  int height = 0;
};
// The grid size a type text names ("monome 128" is 16 x 8); 0 x 0 when it names none.
GridSize GridSizeFromType(const std::string& type);
// A leading "/", no trailing "/" (but "/" alone stays); "/monome" for an empty text.
std::string NormalizeOSCPrefix(const std::string& text);

// The environment variable that points the plug-in at a serialosc daemon on another port: tests set it, so that
// no test ever asks the machine's real daemon (which could repoint a user's arc).
inline constexpr const char* kDaemonPortVariable = "TESSALOOM_SERIALOSC_PORT";
// The daemon port: kDaemonPortVariable when it holds a port number (1..65535), else 12002.
int SerialOSCDaemonPort();

// Only the controller worker uses it once the runtime exists (start also runs on the building thread first).
// Every peer is on this machine: the socket binds 127.0.0.1, the daemon's messages count only from its own
// port, a device's only from the port it was announced with, and nothing is sent anywhere but 127.0.0.1.
class UDPSerialOSCClient final : public SerialOSCClient
{
public:
  static constexpr int kDefaultDaemonPort = 12002;
  // More devices than anyone plugs in; further announcements are dropped.
  static constexpr size_t kMaxDevices = 32;
  // Sizes above this are clamped: no grid is larger.
  static constexpr int kMaxGridSide = 32;
  static constexpr const char* kLoopback = "127.0.0.1";

  UDPSerialOSCClient(std::unique_ptr<UDPSocket> socket, int daemonPort);

  void setListener(Listener* listener) override { mListener = listener; }
  Listener* listener() const override { return mListener; }
  void start() override;
  void poll() override;
  int localPort() const override;
  void connectDevice(const std::string& id, int localPort) override;
  void sendGridLevelMap(const std::string& id, int xOffset, int yOffset, const LevelMap& levels) override;
  void sendRingMap(const std::string& id, int ring, const LevelMap& levels) override;

  // One datagram, whoever sent it; malformed or unexpected ones are dropped.
  void onMessage(const UDPDatagram& datagram);
  const std::vector<SerialOSCDevice>& devices() const { return mDevices; }

private:
  SerialOSCDevice* findDevice(const std::string& id);
  SerialOSCDevice* findDeviceByPort(const UDPEndpoint& endpoint);
  void announce(const std::string& id, const std::string& type, int port, const std::string& host);
  void send(const UDPEndpoint& to, const std::string& address, const std::vector<OSCArgument>& args);
  bool fromDaemon(const UDPDatagram& datagram) const;
  // The daemon reports one arrival or removal per request; asked again after each one it reported.
  void askForNotification();

  std::unique_ptr<UDPSocket> mSocket;
  Listener* mListener = nullptr;
  int mDaemonPort;
  std::vector<SerialOSCDevice> mDevices;
};
}  // namespace kelvaro
