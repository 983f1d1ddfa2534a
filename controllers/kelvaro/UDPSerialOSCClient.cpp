// serialosc discovery, device set-up, device input and light maps over OSC.
#include "controllers/kelvaro/UDPSerialOSCClient.h"
#include "controllers/kelvaro/LowerCase.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace kelvaro
{
namespace
{
// Talks OSC over one UDP socket to the serialosc daemon and to the devices it announces. After
// start has asked for the device list and a notification, poll drains the waiting datagrams into
// onMessage, which updates mDevices and calls the listener on the thread that polls. Discovery
// messages count only from the daemon's port, device messages only from a port held in a record.
// Light maps and connectDevice do nothing for an id without a record, and connectDevice sets the
// prefix that light map addresses begin with.
bool EndsWith(const std::string& s, const std::string& suffix)
{
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

// The numbered names are tested before the bare "arc", which would otherwise match them too and
// give an "arc 2" four rings. 0 means no arc, and announce then goes by the grid size.
int ArcRingCount(const std::string& type)
{
  const std::string t = Lower(type);
  if (t.find("arc 4") != std::string::npos)
    return 4;
  if (t.find("arc 2") != std::string::npos)
    return 2;
  if (t.find("arc") != std::string::npos)
    return 4;
  return 0;
}

// The first match wins, so a type holding both 128 and 64 gives 16 x 8. Without a match the
// default size goes back, and announce treats a side below 1 as unknown.
GridSize GridSizeFromType(const std::string& type)
{
  if (type.find("256") != std::string::npos)
    return {16, 16};
  if (type.find("128") != std::string::npos)
    return {16, 8};
  if (type.find("64") != std::string::npos || type.find("40h") != std::string::npos)
    return {8, 8};
  return {};
}

// Gives one leading slash and no trailing one, so that "/ring/map" can be appended: "grid/"
// becomes "/grid". A lone "/" stays as it is.
std::string NormalizeOSCPrefix(const std::string& text)
{
  if (text.empty())
    return "/monome";
  std::string p = text[0] == '/' ? text : "/" + text;
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  return p;
}

int SerialOSCDaemonPort()
{
  const char* text = std::getenv(kDaemonPortVariable);
  if (text == nullptr || *text == '\0')
    return UDPSerialOSCClient::kDefaultDaemonPort;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an older error would otherwise reject a
  // good port.
  errno = 0;
  const long port = std::strtol(text, &end, 10);
  // The whole text must be a number: "12002x" falls back to the default, as do "0" and "70000".
  if (errno != 0 || *end != '\0' || port < 1 || port > 65535)
    return UDPSerialOSCClient::kDefaultDaemonPort;
  return static_cast<int>(port);
}

UDPSerialOSCClient::UDPSerialOSCClient(std::unique_ptr<UDPSocket> socket, int daemonPort)
  : mSocket(std::move(socket)), mDaemonPort(daemonPort)
{
}

int UDPSerialOSCClient::localPort() const { return mSocket ? mSocket->localPort() : 0; }

void UDPSerialOSCClient::start()
{
  if (!mSocket)
    return;
  mSocket->open(0);
  // Read only after open, which picks the port; both requests carry it to tell the daemon where to
  // answer.
  const int port = mSocket->localPort();
  const UDPEndpoint daemon{kLoopback, mDaemonPort};
  send(daemon, "/serialosc/list", {std::string(kLoopback), port});
  askForNotification();
}

void UDPSerialOSCClient::askForNotification()
{
  send({kLoopback, mDaemonPort}, "/serialosc/notify", {std::string(kLoopback), localPort()});
}

void UDPSerialOSCClient::poll()
{
  if (!mSocket)
    return;
  UDPDatagram datagram;
  // Listener callbacks run inside this loop, so a slow one delays the datagrams behind it.
  while (mSocket->receive(datagram))
    onMessage(datagram);
}

bool UDPSerialOSCClient::fromDaemon(const UDPDatagram& datagram) const
{
  return datagram.host == kLoopback && datagram.port == mDaemonPort;
}

void UDPSerialOSCClient::onMessage(const UDPDatagram& datagram)
{
  const std::optional<OSCMessage> decoded = OSCDecode(datagram.data);
  if (!decoded)
    return;
  const OSCMessage& msg = *decoded;
  const std::string& a = msg.address;

  if (a == "/serialosc/device" || a == "/serialosc/add")
  {
    const std::string* id = msg.stringArg(0);
    const std::string* type = msg.stringArg(1);
    const int32_t* port = msg.intArg(2);
    if (!id || !type || !port || !fromDaemon(datagram))
      return;
    // A port out of range leaves no record, but an add still renews the notification request
    // below.
    if (*port > 0 && *port <= 65535)
      announce(*id, *type, *port, datagram.host);
    // The daemon answers one notification per request: without asking again the next arrival goes unheard.
    if (a == "/serialosc/add")
      askForNotification();
    return;
  }
  if (a == "/serialosc/remove")
  {
    const std::string* id = msg.stringArg(0);
    if (!id || !fromDaemon(datagram))
      return;
    // Erased before the listener hears of it, so a call it makes back with this id finds no
    // record. The listener is told even when the id was unknown.
    std::erase_if(mDevices, [&](const SerialOSCDevice& d) { return d.id == *id; });
    askForNotification();
    if (mListener)
    {
      SerialOSCDevice gone;
      gone.id = *id;
      mListener->deviceRemoved(gone);
    }
    return;
  }

  // Device messages: only from the port a device was announced with, on this machine.
  SerialOSCDevice* device = datagram.host == kLoopback ? findDeviceByPort({datagram.host, datagram.port}) : nullptr;
  if (a == "/sys/prefix")
  {
    // Later light maps go out under the prefix the device reports here, replacing the one
    // connectDevice stored.
    if (const std::string* prefix = msg.stringArg(0); prefix && device)
      device->prefix = NormalizeOSCPrefix(*prefix);
    return;
  }
  if (a == "/sys/size")
  {
    const int32_t* w = msg.intArg(0);
    const int32_t* h = msg.intArg(1);
    if (!w || !h || !device || *w < 1 || *h < 1)
      return;
    const int width = std::min<int>(*w, kMaxGridSide);
    const int height = std::min<int>(*h, kMaxGridSide);
    // A repeated reply with the same size stays silent; the comparison uses the capped sides, so
    // an oversized grid does not report a change each time.
    if (width != device->width || height != device->height)
    {
      device->width = width;
      device->height = height;
      // A grid that has told its size can be driven like one whose type named it.
      if (device->kind == SerialOSCDevice::kKindGridUnknownSize)
        device->kind = SerialOSCDevice::kKindGrid;
      if (mListener)
        mListener->deviceChanged(*device);
    }
    return;
  }
  // Devices put their prefix in front, as in "/monome/grid/key", so the ending decides and any
  // prefix is accepted. The sender's port, not the prefix, tells which device it was.
  if (a == "/grid/key" || EndsWith(a, "/grid/key"))
  {
    const int32_t* x = msg.intArg(0);
    const int32_t* y = msg.intArg(1);
    const int32_t* state = msg.intArg(2);
    if (x && y && state && device && mListener)
      mListener->gridKey(*device, *x, *y, *state != 0);
    return;
  }
  if (a == "/enc/delta" || EndsWith(a, "/enc/delta"))
  {
    const int32_t* ring = msg.intArg(0);
    const int32_t* delta = msg.intArg(1);
    if (ring && delta && device && mListener)
      mListener->encoderDelta(*device, *ring, *delta);
    return;
  }
  if (a == "/enc/key" || EndsWith(a, "/enc/key"))
  {
    const int32_t* ring = msg.intArg(0);
    const int32_t* state = msg.intArg(1);
    if (ring && state && device && mListener)
      mListener->encoderKey(*device, *ring, *state != 0);
  }
}

// Builds a fresh record, merges in what the stored one has learned, stores it, asks a grid of
// unknown size for its size, and tells the listener last. By then the record is in mDevices, so
// the listener can call connectDevice straight away.
void UDPSerialOSCClient::announce(const std::string& id, const std::string& type, int port, const std::string& host)
{
  SerialOSCDevice candidate;
  candidate.id = id;
  candidate.type = type;
  candidate.host = host;
  candidate.port = port;
  candidate.ringCount = ArcRingCount(type);
  const GridSize size = GridSizeFromType(type);
  candidate.width = size.width;
  candidate.height = size.height;
  // Rings are tested first, so an arc stays an arc even if its type also holds a grid number.
  candidate.kind = candidate.ringCount >= 1                        ? SerialOSCDevice::kKindArc
                   : candidate.width >= 1 && candidate.height >= 1 ? SerialOSCDevice::kKindGrid
                                                                   : SerialOSCDevice::kKindGridUnknownSize;

  bool changed = true;
  if (SerialOSCDevice* stored = findDevice(id))
  {
    // A size learned from /sys/size survives later announcements.
    if ((candidate.width < 1 || candidate.height < 1) && stored->width > 0 && stored->height > 0)
    {
      candidate.width = stored->width;
      candidate.height = stored->height;
      if (candidate.kind == SerialOSCDevice::kKindGridUnknownSize)
        candidate.kind = SerialOSCDevice::kKindGrid;
    }
    // Must be compared before the stored record is overwritten. The prefix is left out, so a new
    // prefix alone is not reported.
    changed = stored->type != candidate.type || stored->host != candidate.host || stored->port != candidate.port ||
              stored->kind != candidate.kind || stored->width != candidate.width ||
              stored->height != candidate.height || stored->ringCount != candidate.ringCount;
    // The announcement carries no prefix; without this copy a repeated one would reset the address
    // the light maps use.
    candidate.prefix = stored->prefix;
    *stored = candidate;
  }
  else
  {
    // The limit stops only new ids, which are dropped without a callback; known devices took the
    // branch above and still update.
    if (mDevices.size() >= kMaxDevices)
      return;
    mDevices.push_back(candidate);
  }

  if (candidate.kind == SerialOSCDevice::kKindGridUnknownSize && mSocket && mSocket->localPort() > 0)
  {
    // The port goes first so that the answers to /sys/info come to this socket. The /sys/size
    // among them turns the record into a plain grid in onMessage.
    const UDPEndpoint to{candidate.host, candidate.port};
    send(to, "/sys/port", {mSocket->localPort()});
    send(to, "/sys/info", {});
  }
  if (changed && mListener)
    mListener->deviceChanged(candidate);
}

void UDPSerialOSCClient::connectDevice(const std::string& id, int port)
{
  SerialOSCDevice* device = findDevice(id);
  if (!device)
    return;
  // Stored as well as sent, so light maps use the new prefix at once without waiting for the
  // device to confirm it.
  device->prefix = device->kind == SerialOSCDevice::kKindArc ? "/arc" : "/monome";
  const UDPEndpoint to{device->host, device->port};
  const std::string prefix = device->prefix;
  send(to, "/sys/host", {std::string(kLoopback)});
  send(to, "/sys/port", {port});
  send(to, "/sys/prefix", {prefix});
}

void UDPSerialOSCClient::sendRingMap(const std::string& id, int ring, const LevelMap& levels)
{
  SerialOSCDevice* device = findDevice(id);
  if (!device)
    return;
  std::vector<OSCArgument> args;
  // Room for the ring number and 64 levels.
  args.reserve(65);
  args.emplace_back(ring);
  for (uint8_t level : levels)
    args.emplace_back(int32_t{level});
  send({device->host, device->port}, device->prefix + "/ring/map", args);
}

void UDPSerialOSCClient::sendGridLevelMap(const std::string& id, int xOffset, int yOffset, const LevelMap& levels)
{
  SerialOSCDevice* device = findDevice(id);
  if (!device)
    return;
  std::vector<OSCArgument> args;
  // Room for the two offsets and 64 levels.
  args.reserve(66);
  args.emplace_back(xOffset);
  args.emplace_back(yOffset);
  for (uint8_t level : levels)
    args.emplace_back(int32_t{level});
  send({device->host, device->port}, device->prefix + "/grid/led/level/map", args);
}

void UDPSerialOSCClient::send(const UDPEndpoint& to, const std::string& address, const std::vector<OSCArgument>& args)
{
  // Anything not addressed to this machine is dropped silently, as is everything when there is no
  // socket.
  if (mSocket && to.host == kLoopback)
    mSocket->sendTo(to, OSCEncode(address, args));
}

// The pointer leads into mDevices and holds only until a record is added or erased; null means an
// unknown id.
SerialOSCDevice* UDPSerialOSCClient::findDevice(const std::string& id)
{
  const auto it = std::find_if(mDevices.begin(), mDevices.end(), [&](const SerialOSCDevice& d) { return d.id == id; });
  return it == mDevices.end() ? nullptr : &*it;
}

SerialOSCDevice* UDPSerialOSCClient::findDeviceByPort(const UDPEndpoint& endpoint)
{
  const auto it =
    std::find_if(mDevices.begin(), mDevices.end(),
                 [&](const SerialOSCDevice& d) { return d.host == endpoint.host && d.port == endpoint.port; });
  return it == mDevices.end() ? nullptr : &*it;
}
}  // namespace kelvaro
