// Wraps libjack's jack_set_process_callback and jack_client_close for every JACK client of the test process, the
// hosts' included: the definitions here come first, and pass each call on to the library's.
#ifdef TESSALOOM_TEST_JACK

#include "tests/app/JackCycleWatch.h"

#include <jack/jack.h>

#include <array>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace
{
struct WatchSlot
{
  jack_client_t* client = nullptr;
  // Kept here: a client may be closed, and freed, before its slot is given back.
  std::string name;
  JackProcessCallback process = nullptr;
  void* arg = nullptr;
  CycleWatch watch;
};
// A client beyond these goes unwatched. The slots are taken and given back off the process threads only.
std::array<WatchSlot, 32> watchSlots;
std::mutex watchSlotsLock;

template <typename Function> Function LibraryFunction(const char* name)
{
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int WatchedProcess(jack_nframes_t frames, void* arg)
{
  WatchSlot& slot = *static_cast<WatchSlot*>(arg);
  const jack_nframes_t cycle = jack_last_frame_time(slot.client);
  const int result = slot.process(frames, slot.arg);
  slot.watch.Finish(cycle);
  return result;
}
}  // namespace

const CycleWatch* WatchOfClient(const std::string& name)
{
  const std::lock_guard lock(watchSlotsLock);
  for (const WatchSlot& slot : watchSlots)
    if (slot.client && slot.process && name == slot.name)
      return &slot.watch;
  return nullptr;
}

extern "C" int jack_set_process_callback(jack_client_t* client, JackProcessCallback process, void* arg)
{
  static const auto library =
    LibraryFunction<int (*)(jack_client_t*, JackProcessCallback, void*)>("jack_set_process_callback");
  const std::lock_guard lock(watchSlotsLock);
  WatchSlot* slot = nullptr;
  for (WatchSlot& candidate : watchSlots)
    if (candidate.client == client || (!slot && !candidate.client))
      slot = &candidate;
  if (!slot || !process)
    return library(client, process, arg);
  slot->client = client;
  slot->name = jack_get_client_name(client);
  slot->process = process;
  slot->arg = arg;
  slot->watch.Clear();
  return library(client, WatchedProcess, slot);
}

extern "C" int jack_client_close(jack_client_t* client)
{
  static const auto library = LibraryFunction<int (*)(jack_client_t*)>("jack_client_close");
  const int result = library(client);
  const std::lock_guard lock(watchSlotsLock);
  for (WatchSlot& slot : watchSlots)
    if (slot.client == client)
    {
      slot.client = nullptr;
      slot.name.clear();
      slot.process = nullptr;
      slot.arg = nullptr;
    }
  return result;
}

#endif
