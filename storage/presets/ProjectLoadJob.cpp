// The project load thread's body.
#include "storage/presets/ProjectLoadJob.h"

#include "storage/presets/PresetFile.h"

#include <cstdio>
#include <new>

namespace Tessaloom
{
void ProjectLoadJob::Run()
{
  ProjectLoadResult result{ticket, path, nullptr, {}};
  try
  {
    auto chunk = std::make_unique<std::vector<uint8_t>>();
    if (Persistence::ReadPresetFile(path, Persistence::kPresetMagic, *chunk, Persistence::kPresetPayloadCap, stop,
                                    &result.error))
      result.chunk = std::move(chunk);
  }
  catch (const std::bad_alloc&)
  {
    std::fprintf(stderr, "[Preset] read failed: %s\n", path.c_str());
    result.error = "out of memory";
  }
  catch (...)
  {
    std::fprintf(stderr, "[Preset] read failed: %s\n", path.c_str());
    result.error = "unexpected error";
  }
  try
  {
    if (stop && stop())
      return;
    if (publish)
      publish(std::move(result));
  }
  catch (...)
  {
    // A receiver that throws has lost this result; the thread must still end normally.
  }
}
}  // namespace Tessaloom
