// One project or preset load read on its own thread: the file's state chunk, handed over with its ticket.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tessaloom
{
struct ProjectLoadResult
{
  uint64_t ticket = 0;
  std::string path;
  // The payload; null when the file could not be read (the reader has said why on standard error). Owned by one
  // holder at a time, so the state is restored from these very bytes.
  std::unique_ptr<std::vector<uint8_t>> chunk;
  // Without a chunk: why, in a few words for the user.
  std::string error;
};

struct ProjectLoadJob
{
  uint64_t ticket = 0;
  std::string path;
  // Receives the result on the load thread. It must drop a result whose ticket is no longer the newest.
  std::function<void(ProjectLoadResult&&)> publish;
  // Load thread: true once a newer request has taken over; the read then ends early and nothing is published.
  std::function<bool()> stop;

  // Body of the load thread: reads path as a preset file (magic "TV2P", cap kPresetPayloadCap) and publishes
  // once, also when reading failed or threw, unless stop ended the read. Never throws.
  void Run();
};
}  // namespace Tessaloom
