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
  static std::unique_ptr<TessaloomV2> plug = [] {
    // The plug-in creates its preset and configuration folders: keep them out of the real home folder.
    char root[] = "/tmp/plugin-state-fuzz-XXXXXX";
    if (mkdtemp(root) == nullptr)
      std::abort();
    static const std::string home = root;
    std::atexit([] { std::filesystem::remove_all(home); });
    setenv("HOME", home.c_str(), 1);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS"})
      unsetenv(variable);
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
