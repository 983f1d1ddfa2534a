// Loopback-only UDP over POSIX sockets.
#include "controllers/kelvaro/PosixUDPSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvaro
{
namespace
{
// Larger than any OSC message the library reads; a longer datagram is cut and then fails to decode.
constexpr size_t kMaxDatagram = 65536;
}  // namespace

// Wraps one socket descriptor, with -1 standing for closed, in which state sending and receiving
// return false. Opening binds the socket and records its port; it then serves until another port
// is opened or the object is destroyed. Sending and receiving do not wait, so a false from receive
// can mean an empty socket as well as an error.
std::unique_ptr<UDPSocket> MakeUDPSocket() { return std::make_unique<PosixUDPSocket>(); }

PosixUDPSocket::~PosixUDPSocket() { close(); }

void PosixUDPSocket::close()
{
  if (mFd >= 0)
    ::close(mFd);
  mFd = -1;
  mPort = 0;
}

bool PosixUDPSocket::open(int localPort)
{
  if (localPort < 0 || localPort > 65535)
    return false;
  if (mFd >= 0 && (localPort == 0 || localPort == mPort))
    return true;
  // The old socket goes first, so a failure further down leaves this object closed.
  close();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(localPort));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // Port 0 lets the kernel choose, so the port actually bound is read back into addr.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
  {
    ::close(fd);
    return false;
  }
  mFd = fd;
  mPort = ntohs(addr.sin_port);
  return true;
}

bool PosixUDPSocket::sendTo(const UDPEndpoint& to, const std::vector<uint8_t>& data)
{
  if (mFd < 0 || to.port <= 0 || to.port > 65535)
    return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(to.port));
  // inet_pton takes only numeric addresses, so a name such as "localhost" is refused too.
  if (::inet_pton(AF_INET, to.host.c_str(), &addr.sin_addr) != 1 || addr.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
    return false;
  ssize_t sent;
  do
    sent = ::sendto(mFd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(data.size());
}

bool PosixUDPSocket::receive(UDPDatagram& out)
{
  if (mFd < 0)
    return false;
  if (!mBuffer)
    mBuffer = std::make_unique_for_overwrite<uint8_t[]>(kMaxDatagram);
  sockaddr_in from{};
  socklen_t len = sizeof(from);
  ssize_t got;
  do
  {
    // recvfrom overwrites len, so each retry has to set it again.
    len = sizeof(from);
    got = ::recvfrom(mFd, mBuffer.get(), kMaxDatagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  } while (got < 0 && errno == EINTR);
  if (got < 0)
  {
    out.data.clear();
    return false;
  }
  // An empty datagram has got == 0 and still counts as received, with no data.
  out.data.assign(mBuffer.get(), mBuffer.get() + got);
  char text[INET_ADDRSTRLEN] = {};
  out.host = ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text)) ? text : "";
  out.port = ntohs(from.sin_port);
  return true;
}
}  // namespace kelvaro
