// The built VST3 modules, and one loaded with dlopen and entered as a host enters it. Tests and benchmarks that
// drive the built modules define QUILLFEN_MODULE and QUILLFENFX_MODULE as the paths of their libraries.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <dlfcn.h>

#include <array>
#include <cstdint>

namespace vst3test
{
// A built module and the class id of its one plug-in class.
struct BuiltModule
{
  const char* path;
  std::array<uint8_t, 16> classId;
};
// On Linux the SDK lays all four words out big-endian: two fixed words, "Tslo", then the edition's code.
inline const BuiltModule kQuillfenModule{
  QUILLFEN_MODULE, {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'T', 's', 'l', 'o', 'T', 's', 'l', '2'}};
inline const BuiltModule kQuillfenFXModule{
  QUILLFENFX_MODULE, {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'T', 's', 'l', 'o', 'T', 's', 'F', '2'}};

// The module's library loaded and entered, holding its factory; left and closed again on destruction. Whatever was
// created through the factory must be released first.
class ModuleLibrary
{
public:
  explicit ModuleLibrary(const char* path)
  {
    mHandle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (mHandle == nullptr)
      return;
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(mHandle, "ModuleEntry"));
    mExit = reinterpret_cast<bool (*)()>(dlsym(mHandle, "ModuleExit"));
    auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(dlsym(mHandle, "GetPluginFactory"));
    if (entry == nullptr || mExit == nullptr || getFactory == nullptr || !entry(mHandle))
      return;
    factory = getFactory();
  }
  ~ModuleLibrary()
  {
    if (factory != nullptr)
      factory->release();
    if (mExit != nullptr)
      mExit();
    if (mHandle != nullptr)
      dlclose(mHandle);
  }
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  // Null when the library did not load or enter.
  Steinberg::IPluginFactory* factory = nullptr;

private:
  void* mHandle = nullptr;
  bool (*mExit)() = nullptr;
};
}  // namespace vst3test
