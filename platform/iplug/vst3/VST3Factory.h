// A VST3 plug-in factory describing one plug-in class and creating its instances.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <atomic>
#include <string>

namespace iplug
{
// Everything the factory tells a host, as plain data; texts are UTF-8 and cut to their fields when copied.
struct VST3ClassDescription
{
  std::string vendor;
  std::string url;
  std::string email;
  Steinberg::int32 factoryFlags = Steinberg::PFactoryInfo::kUnicode;

  Steinberg::TUID cid = {};
  Steinberg::int32 cardinality = Steinberg::PClassInfo::kManyInstances;
  std::string category;
  std::string name;
  Steinberg::uint32 classFlags = 0;
  std::string subCategories;
  std::string classVendor;  // empty: the factory's vendor applies
  std::string version;
  std::string sdkVersion;
};

class VST3Factory final : public Steinberg::IPluginFactory3
{
public:
  // Creates one instance with a single reference, or returns null; must not throw. The context is the one given
  // at registration.
  using CreateFunction = Steinberg::FUnknown* (*)(void* context);
  // Runs once when the last reference goes, before the factory is deleted.
  using ReleaseHook = void (*)(VST3Factory*);

  // The new factory holds one reference, for the caller.
  VST3Factory(const VST3ClassDescription& description, CreateFunction create, ReleaseHook onLastRelease);
  VST3Factory(const VST3Factory&) = delete;
  VST3Factory& operator=(const VST3Factory&) = delete;

  // Adds a reference unless the count already reached zero (the factory is then being destroyed).
  bool TryAddRef();

  // FUnknown
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override;
  Steinberg::uint32 PLUGIN_API release() override;

  // IPluginFactory
  Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
  Steinberg::int32 PLUGIN_API countClasses() override { return 1; }
  Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid, void** obj) override;
  // IPluginFactory2
  Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
  // IPluginFactory3
  Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
  Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

private:
  ~VST3Factory() = default;

  VST3ClassDescription mDescription;
  CreateFunction mCreate;
  ReleaseHook mOnLastRelease;
  std::atomic<Steinberg::uint32> mRefCount{1};
};
}  // namespace iplug
