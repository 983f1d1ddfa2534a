// Host state restore from arbitrary bytes (a host project or a shared preset can hold anything), read from a chunk
// and read in order from a source as from a host's stream, and the parameter values alone as a VST3 controller
// takes them: all three accept or refuse the same states, and an accepted state must also save and restore again.
#include "core/MakePlug.h"
#include "fuzz/PlugUntilExit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static std::unique_ptr<TessaloomV2> plug = []
  {
    UsePrivateHome("/tmp/plugin-state-fuzz-XXXXXX");
    MakeStaticsThePlugInsThreadsUse();
    // No controller devices: a fuzzing run never asks the machine's serialosc daemon anything.
    iplug::InstanceInfo info;
    info.devicesOff = true;
    auto made = MakePlug(info);
    // Processing at a host's rate, so that stored audio at other rates is converted as it is in a session.
    if (made)
    {
      made->SetSampleRate(44100.);
      made->ResetProcessing();
    }
    return made;
  }();
  if (!plug || size > (1u << 20))
    return 0;
  iplug::IByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(size));
  std::vector<double> values;
  iplug::IByteChunkSource valuesSource(chunk, 0);
  const bool valuesRead = plug->LoadStateParamValues(valuesSource, values);
  iplug::IByteChunkSource source(chunk, 0);
  const int streamed = plug->LoadStateFrom(source);
  const int loaded = plug->LoadState(chunk, 0);
  if (valuesRead != (loaded >= 0) || streamed != loaded)
    std::abort();
  if (loaded < 0)
    return 0;
  // Whatever was accepted must save and load back.
  iplug::IByteChunk saved;
  if (!plug->SaveState(saved) || plug->LoadState(saved, 0) != saved.Size())
    std::abort();
  return 0;
}
