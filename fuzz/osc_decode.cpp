// Fuzz target: OSC datagrams through the decoder and the serialosc client, as the daemon and as a device.
#include "controllers/kelvaro/OSC.h"
#include "controllers/kelvaro/UDPSerialOSCClient.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  (void)kelvaro::OSCDecode(data, size);
  // No socket: nothing is sent, every record and listener path still runs.
  static kelvaro::UDPSerialOSCClient client(nullptr, 12002);
  const std::vector<uint8_t> bytes(data, data + size);
  client.onMessage({"127.0.0.1", 12002, bytes});
  client.onMessage({"127.0.0.1", 17000, bytes});
  return 0;
}
