// Host state restore from arbitrary bytes: a host project or a shared preset can hold anything.
#include "core/MakePlug.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static std::unique_ptr<TessaloomV2> plug = [] {
    // The plug-in resolves its configuration folder from HOME; keep the fuzzer away from the real one.
    setenv("HOME", "/nonexistent-fuzz-home", 1);
    unsetenv("XDG_CONFIG_HOME");
    return MakePlug(iplug::InstanceInfo{});
  }();
  if (!plug || size > (1u << 20))
    return 0;
  iplug::IByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(size));
  plug->LoadState(chunk, 0);
  return 0;
}
