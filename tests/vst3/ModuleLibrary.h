// A built VST3 module's library loaded with dlopen and entered as a host enters it.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <dlfcn.h>

#include <cstdint>

namespace vst3test
{
// The module's library loaded and entered as a host enters it; left and closed again on destruction. Every
// reference taken from its factory must be handed back first.
class LoadedModule
{
public:
  using GetFactoryFn = Steinberg::IPluginFactory* (*)();

  explicit LoadedModule(const char* path)
  {
    mHandle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (mHandle == nullptr)
      return;
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(mHandle, "ModuleEntry"));
    mExit = reinterpret_cast<bool (*)()>(dlsym(mHandle, "ModuleExit"));
    auto get = reinterpret_cast<GetFactoryFn>(dlsym(mHandle, "GetPluginFactory"));
    if (entry != nullptr && mExit != nullptr && get != nullptr && entry(mHandle))
      getFactory = get;
  }
  ~LoadedModule()
  {
    if (getFactory != nullptr)
      mExit();
    if (mHandle != nullptr)
      dlclose(mHandle);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // Null when the library did not load or enter.
  GetFactoryFn getFactory = nullptr;

private:
  void* mHandle = nullptr;
  bool (*mExit)() = nullptr;
};

// A loaded module holding its factory for the whole of its life. Whatever was created through the factory must be
// released first.
class ModuleLibrary
{
public:
  explicit ModuleLibrary(const char* path) : mModule(path)
  {
    if (mModule.getFactory != nullptr)
      factory = mModule.getFactory();
  }
  ~ModuleLibrary()
  {
    if (factory != nullptr)
      factory->release();
  }
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  // A new instance of the class, its reference the caller's to release; null when the library did not load or the
  // factory refused.
  Steinberg::Vst::IComponent* CreateComponent(const uint8_t* classId) const
  {
    Steinberg::Vst::IComponent* component = nullptr;
    if (factory != nullptr)
      factory->createInstance(reinterpret_cast<Steinberg::FIDString>(classId), Steinberg::Vst::IComponent::iid,
                              reinterpret_cast<void**>(&component));
    return component;
  }

  // Null when the library did not load or enter.
  Steinberg::IPluginFactory* factory = nullptr;

private:
  LoadedModule mModule;
};
}  // namespace vst3test
