// Fuzz target: arbitrary bytes as a preset file, read with the preset reader and, when it accepts them, applied
// to a plug-in instance as its state.
#include "core/MakePlug.h"
#include "fuzz/PlugUntilExit.h"
#include "platform/iplug/TestHost.h"
#include "storage/presets/PresetFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
std::string gRoot;
int gFile = -1;
std::string gPath;
std::unique_ptr<iplug::TestHost> gHost;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // The plug-in creates its preset folders; keep them out of the real home folder.
  char root[] = "/tmp/read-preset-fuzz-XXXXXX";
  if (mkdtemp(root) == nullptr)
    std::abort();
  gRoot = root;
  std::atexit(
    []
    {
      std::error_code ignored;
      std::filesystem::remove_all(gRoot, ignored);
    });
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"})
    setenv(name, root, 1);
  gFile = memfd_create("preset", MFD_CLOEXEC);
  if (gFile < 0)
    std::abort();
  gPath = "/proc/self/fd/" + std::to_string(gFile);
  MakeStaticsThePlugInsThreadsUse();
  // No controller devices: a fuzzing run never asks the machine's serialosc daemon anything.
  gHost = std::make_unique<iplug::TestHost>(
    [](const iplug::InstanceInfo& info)
    {
      iplug::InstanceInfo off = info;
      off.devicesOff = true;
      return MakePlug(off);
    });
  // gHost itself was made before those statics: it is let go by a handler that runs before they are destroyed.
  std::atexit([] { gHost.reset(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (ftruncate(gFile, 0) != 0 || (size > 0 && pwrite(gFile, data, size, 0) != static_cast<ssize_t>(size)))
    return 0;
  std::vector<uint8_t> payload;
  if (!Tessaloom::Persistence::ReadPresetFile(gPath, Tessaloom::Persistence::kPresetMagic, payload,
                                              Tessaloom::Persistence::kPresetPayloadCap))
    return 0;
  iplug::IByteChunk chunk;
  if (chunk.PutBytes(payload.data(), static_cast<int>(payload.size())) > 0)
    gHost->Plug().UnserializeState(chunk, 0);
  return 0;
}
