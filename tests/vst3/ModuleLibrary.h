// A built VST3 module's library loaded with dlopen and entered as a host enters it, and instances of its class.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <initializer_list>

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

  // Null when the library did not load or enter.
  Steinberg::IPluginFactory* factory = nullptr;

private:
  LoadedModule mModule;
};

// One instance of a plug-in class with its processor and controller, initialised with the host context given (none
// by default); terminated and released on destruction, which must come before the factory's module is unloaded.
class ModuleInstance
{
public:
  // Nothing is created when the factory is null or refuses the class.
  ModuleInstance(Steinberg::IPluginFactory* factory, const std::array<uint8_t, 16>& classId,
                 Steinberg::FUnknown* context = nullptr)
  {
    if (factory == nullptr)
      return;
    factory->createInstance(reinterpret_cast<Steinberg::FIDString>(classId.data()), Steinberg::Vst::IComponent::iid,
                            reinterpret_cast<void**>(&component));
    if (component == nullptr)
      return;
    component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
    component->queryInterface(Steinberg::Vst::IEditController::iid, reinterpret_cast<void**>(&controller));
    mInitialised = component->initialize(context) == Steinberg::kResultOk;
  }
  ~ModuleInstance()
  {
    if (component == nullptr)
      return;
    component->terminate();
    for (Steinberg::FUnknown* held : std::initializer_list<Steinberg::FUnknown*>{controller, processor, component})
      if (held != nullptr)
        held->release();
  }
  ModuleInstance(const ModuleInstance&) = delete;
  ModuleInstance& operator=(const ModuleInstance&) = delete;

  // Created with both interfaces and initialised.
  bool Ok() const { return mInitialised && processor != nullptr && controller != nullptr; }

  Steinberg::Vst::IComponent* component = nullptr;
  Steinberg::Vst::IAudioProcessor* processor = nullptr;
  Steinberg::Vst::IEditController* controller = nullptr;

private:
  bool mInitialised = false;
};
}  // namespace vst3test
