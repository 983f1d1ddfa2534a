// The platform's UDP socket: IPv4, bound to 127.0.0.1 only, non-blocking.
#pragma once

#include "controllers/kelvaro/Transports.h"

#include <cstdint>
#include <memory>

namespace kelvaro
{
class PosixUDPSocket final : public UDPSocket
{
public:
  PosixUDPSocket() = default;
  ~PosixUDPSocket() override;
  PosixUDPSocket(const PosixUDPSocket&) = delete;
  PosixUDPSocket& operator=(const PosixUDPSocket&) = delete;

  // Opening again keeps the bound socket when port is 0 or its own port, so peers that know it still reach it.
  bool open(int localPort) override;
  int localPort() const override { return mPort; }
  // Loopback destinations only: any other host is refused.
  bool sendTo(const UDPEndpoint& to, const std::vector<uint8_t>& data) override;
  bool receive(UDPDatagram& out) override;

private:
  void close();

  int mFd = -1;
  int mPort = 0;
  // Where a datagram lands before it is copied out: made at the first receive and kept, so that polling an empty
  // socket allocates and clears nothing.
  std::unique_ptr<uint8_t[]> mBuffer;
};
}  // namespace kelvaro
