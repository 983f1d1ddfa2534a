// What listing the parameters costs a host: the built module loaded with dlopen, one initialised instance, and per
// iteration every parameter's information (getParameterCount, then getParameterInfo for each, the hidden MIDI
// proxies of the instrument included), or every parameter's current value as text. CPU time per whole listing.
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <array>
#include <cstdint>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
struct Module
{
  const char* name;
  const char* path;
  std::array<uint8_t, 16> cid;
};
const Module kModules[] = {
  {"Quillfen",
   QUILLFEN_MODULE,
   {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'T', 's', 'l', 'o', 'T', 's', 'l', '2'}},
  {"QuillfenFX",
   QUILLFENFX_MODULE,
   {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'T', 's', 'l', 'o', 'T', 's', 'F', '2'}},
};

// The module loaded and one instance of its plug-in initialised, as a host holds it while it lists parameters.
class LoadedInstance
{
public:
  explicit LoadedInstance(const Module& module)
  {
    mHandle = dlopen(module.path, RTLD_NOW | RTLD_LOCAL);
    if (mHandle == nullptr)
      return;
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(mHandle, "ModuleEntry"));
    mExit = reinterpret_cast<bool (*)()>(dlsym(mHandle, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(mHandle, "GetPluginFactory"));
    if (!entry || !mExit || !getFactory || !entry(mHandle))
      return;
    IPluginFactory* factory = getFactory();
    if (factory == nullptr)
      return;
    factory->createInstance(reinterpret_cast<FIDString>(module.cid.data()), IComponent::iid,
                            reinterpret_cast<void**>(&mComponent));
    factory->release();
    if (mComponent == nullptr)
      return;
    mComponent->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
    mComponent->initialize(nullptr);
  }
  ~LoadedInstance()
  {
    if (controller)
      controller->release();
    if (mComponent)
    {
      mComponent->terminate();
      mComponent->release();
    }
    if (mExit)
      mExit();
    if (mHandle)
      dlclose(mHandle);
  }
  LoadedInstance(const LoadedInstance&) = delete;
  LoadedInstance& operator=(const LoadedInstance&) = delete;

  IEditController* controller = nullptr;

private:
  void* mHandle = nullptr;
  bool (*mExit)() = nullptr;
  IComponent* mComponent = nullptr;
};

void ParameterInfoListing(benchmark::State& state)
{
  const Module& module = kModules[state.range(0)];
  state.SetLabel(module.name);
  LoadedInstance instance(module);
  if (instance.controller == nullptr)
  {
    state.SkipWithError("the module did not load or its instance did not initialise");
    return;
  }
  int32 count = 0;
  for (auto _ : state)
  {
    count = instance.controller->getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
      ParameterInfo info{};
      instance.controller->getParameterInfo(i, info);
      benchmark::DoNotOptimize(info);
    }
  }
  state.counters["params"] = count;
  // CPU seconds per parameter, printed with an SI prefix (n for nanoseconds).
  state.counters["per_param"] =
    benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ParameterInfoListing)->ArgName("module")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

void ParameterValueTexts(benchmark::State& state)
{
  const Module& module = kModules[state.range(0)];
  state.SetLabel(module.name);
  LoadedInstance instance(module);
  if (instance.controller == nullptr)
  {
    state.SkipWithError("the module did not load or its instance did not initialise");
    return;
  }
  int32 count = 0;
  for (auto _ : state)
  {
    count = instance.controller->getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
      ParameterInfo info{};
      instance.controller->getParameterInfo(i, info);
      String128 text{};
      instance.controller->getParamStringByValue(info.id, instance.controller->getParamNormalized(info.id), text);
      benchmark::DoNotOptimize(text);
    }
  }
  state.counters["params"] = count;
}
BENCHMARK(ParameterValueTexts)->ArgName("module")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
}  // namespace
