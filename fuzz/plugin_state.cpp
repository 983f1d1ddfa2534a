// Host state restore from arbitrary bytes (a host project or a shared preset can hold anything); an accepted
// state must also save and restore again.
#include "core/MakePlug.h"
#include "fuzz/PlugUntilExit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static std::unique_ptr<TessaloomV2> plug = []
  {
    UsePrivateHome("/tmp/plugin-state-fuzz-XXXXXX");
    MakeStaticsThePlugInsThreadsUse();
    // No controller devices: a fuzzing run never asks the machine's serialosc daemon anything.
    iplug::InstanceInfo info;
    info.devicesOff = true;
    return MakePlug(info);
  }();
  if (!plug || size > (1u << 20))
    return 0;
  iplug::IByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(size));
  if (plug->LoadState(chunk, 0) < 0)
    return 0;
  // Whatever was accepted must save and load back.
  iplug::IByteChunk saved;
  if (!plug->SaveState(saved) || plug->LoadState(saved, 0) != saved.Size())
    std::abort();
  return 0;
}
