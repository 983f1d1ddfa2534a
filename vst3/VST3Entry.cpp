// The exports of one plug-in module: the factory, and the module entry and exit a Linux host calls. Compiled once
// per module; TESSALOOM_VST3_EFFECT selects the edition.
#include "core/MakePlug.h"
#include "platform/iplug/vst3/IPlugVST3.h"
#include "platform/iplug/vst3/VST3Factory.h"
#include "platform/os/FileSizeSignal.h"
#include "ui/editor/host/EditorHost.h"
#include "vst3/ModuleInfo.h"

#include <atomic>
#include <mutex>

namespace
{
constexpr iplug::EEdition kModuleEdition =
  TESSALOOM_VST3_EFFECT ? iplug::EEdition::Effect : iplug::EEdition::Instrument;

// Guards the module's factory pointer: hosts may ask for the factory on several threads at once, and the last
// release clears the pointer while another thread may be asking.
std::mutex& FactoryMutex()
{
  static std::mutex mutex;
  return mutex;
}
iplug::VST3Factory* gFactory = nullptr;
std::atomic<int> gModuleEntries{0};

void ForgetFactory(iplug::VST3Factory* factory)
{
  std::lock_guard lock(FactoryMutex());
  if (gFactory == factory)
    gFactory = nullptr;
}

// One instance, made under the process-wide creation lock. Null when anything fails; nothing is thrown.
Steinberg::FUnknown* CreatePluginInstance(void* /*context*/)
{
  return iplug::IPlugVST3::Create(
    [](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug>
    {
      auto plug = std::make_unique<TessaloomV2>(info);
      plug->UseEditorFactory(&TessaloomUI::MakeEditorHost);
      return plug;
    },
    kModuleEdition, PlugCreationMutex());
}
}  // namespace

extern "C"
{
  __attribute__((visibility("default"))) Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
  {
    // Before any instance writes: a save past the host's file-size limit then fails with its message instead of
    // ending the host, unless the host chose what the signal does.
    os::FailWritesPastFileSizeLimit();
    try
    {
      std::lock_guard lock(FactoryMutex());
      if (gFactory && gFactory->TryAddRef())
        return gFactory;
      // The class information is made once per process; a later factory (after the last was released) reuses it.
      static const iplug::VST3ClassDescription description = MakeClassDescription(kModuleEdition);
      gFactory = new iplug::VST3Factory(description, CreatePluginInstance, ForgetFactory);
      return gFactory;
    }
    catch (...)
    {
      return nullptr;
    }
  }

  __attribute__((visibility("default"))) bool ModuleEntry(void* sharedLibraryHandle)
  {
    os::FailWritesPastFileSizeLimit();
    ++gModuleEntries;
    return true;
  }

  __attribute__((visibility("default"))) bool ModuleExit()
  {
    int entries = gModuleEntries.load();
    while (entries > 0)
      if (gModuleEntries.compare_exchange_weak(entries, entries - 1))
        return true;
    return false;
  }
}
