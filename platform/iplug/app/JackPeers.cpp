// JACK clients coming and going, and the connections of the graph, as seen by a client of the host's own.
#include "platform/iplug/app/JackPeers.h"

#include <jack/jack.h>

#include <string_view>

namespace iplug
{
std::unique_ptr<JackPeers> JackPeers::Open(const std::string& clientName)
{
  jack_status_t status{};
  jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
  if (!client)
    return nullptr;
  std::unique_ptr<JackPeers> peers(new JackPeers(client));
  // With a shutdown handler libjack leaves the closing of a client whose server went away to us.
  jack_on_shutdown(client, OnShutdown, peers.get());
  // Only active clients are told of others.
  if (jack_set_client_registration_callback(client, OnClientRegistration, peers.get()) != 0 ||
      jack_activate(client) != 0)
    return nullptr;
  return peers;
}

JackPeers::~JackPeers() { jack_client_close(mClient); }

void JackPeers::OnClientRegistration(const char* name, int registered, void* self)
{
  auto& peers = *static_cast<JackPeers*>(self);
  const std::lock_guard<std::mutex> lock(peers.mChangesLock);
  peers.mChanges.push_back({name ? name : "", registered != 0});
}

void JackPeers::OnShutdown(void* self) { static_cast<JackPeers*>(self)->mServerGone.store(true); }

std::vector<JackPeers::ClientChange> JackPeers::TakeClientChanges()
{
  std::vector<ClientChange> changes;
  const std::lock_guard<std::mutex> lock(mChangesLock);
  changes.swap(mChanges);
  return changes;
}

std::vector<std::string> JackPeers::Ports(const std::string& prefix, const char* type, unsigned long flags) const
{
  std::vector<std::string> names;
  if (ServerGone())
    return names;
  // Listed afresh each time: libjack's port handles found by name outlive the ports they name.
  if (const char** ports = jack_get_ports(mClient, nullptr, type, flags))
  {
    for (const char** p = ports; *p; ++p)
      if (std::string_view(*p).substr(0, prefix.size()) == prefix)
        names.emplace_back(*p);
    jack_free(ports);
  }
  return names;
}

bool JackPeers::ConnectedTo(const std::string& port, const std::string& prefix) const
{
  if (ServerGone())
    return false;
  jack_port_t* handle = jack_port_by_name(mClient, port.c_str());
  if (!handle)
    return false;
  bool connected = false;
  if (const char** others = jack_port_get_all_connections(mClient, handle))
  {
    for (const char** p = others; *p && !connected; ++p)
      connected = std::string_view(*p).substr(0, prefix.size()) == prefix;
    jack_free(others);
  }
  return connected;
}
}  // namespace iplug
