// Serialised plug-in creation.
#include "core/MakePlug.h"

#include <cstdio>
#include <exception>

// Builds plug-in instances one at a time under a mutex shared across the process, and turns a
// construction that throws into a line on stderr and a null result.
std::mutex& PlugCreationMutex()
{
  static std::once_flag once;
  static std::unique_ptr<std::mutex> mutex;
  std::call_once(once, [] { mutex = std::make_unique<std::mutex>(); });
  return *mutex;
}

std::unique_ptr<TessaloomV2> MakePlug(const iplug::InstanceInfo& info)
{
  try
  {
    // Unwinding releases the lock before a handler logs.
    std::lock_guard lock(PlugCreationMutex());
    return std::make_unique<TessaloomV2>(info);
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "[Tessaloom] creating the plug-in failed: %s\n", e.what());
  }
  catch (...)
  {
    std::fprintf(stderr, "[Tessaloom] creating the plug-in failed\n");
  }
  return nullptr;
}
