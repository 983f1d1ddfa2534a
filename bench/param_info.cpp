// What listing the parameters costs a host: the built module loaded with dlopen, one initialised instance, and per
// iteration every parameter's information (getParameterCount, then getParameterInfo for each, the hidden MIDI
// proxies of the instrument included), or every parameter's current value as text. CPU time per whole listing.
#include "tests/vst3/BuiltModule.h"
#include "tests/vst3/ModuleLibrary.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <benchmark/benchmark.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
struct Module
{
  const char* name;
  const vst3test::BuiltModule& built;
};
const Module kModules[] = {
  {"Quillfen", vst3test::kQuillfenModule},
  {"QuillfenFX", vst3test::kQuillfenFXModule},
};

// The module loaded and one instance of its plug-in initialised, as a host holds it while it lists parameters.
struct LoadedInstance
{
  explicit LoadedInstance(const vst3test::BuiltModule& module)
    : library(module.path), instance(library.factory, module.classId)
  {
  }
  vst3test::ModuleLibrary library;
  vst3test::ModuleInstance instance;  // after the library, so released before the library closes
};

// Per iteration, the parameter count and each parameter's information, handed to visit with the controller.
// Returns the count, or -1 when the benchmark was skipped because the module did not load.
template <typename Visit> int32 ListEveryParameter(benchmark::State& state, Visit visit)
{
  const Module& module = kModules[state.range(0)];
  state.SetLabel(module.name);
  LoadedInstance loaded(module.built);
  if (!loaded.instance.Ok())
  {
    state.SkipWithError("the module did not load or its instance did not initialise");
    return -1;
  }
  IEditController& controller = *loaded.instance.controller;
  int32 count = 0;
  for (auto _ : state)
  {
    count = controller.getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
      ParameterInfo info{};
      controller.getParameterInfo(i, info);
      visit(controller, info);
    }
  }
  state.counters["params"] = count;
  return count;
}

void ParameterInfoListing(benchmark::State& state)
{
  const int32 count =
    ListEveryParameter(state, [](IEditController&, ParameterInfo& info) { benchmark::DoNotOptimize(info); });
  if (count < 0)
    return;
  // CPU seconds per parameter, printed with an SI prefix (n for nanoseconds).
  state.counters["per_param"] =
    benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ParameterInfoListing)->ArgName("module")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

void ParameterValueTexts(benchmark::State& state)
{
  ListEveryParameter(state,
                     [](IEditController& controller, const ParameterInfo& info)
                     {
                       String128 text{};
                       controller.getParamStringByValue(info.id, controller.getParamNormalized(info.id), text);
                       benchmark::DoNotOptimize(text);
                     });
}
BENCHMARK(ParameterValueTexts)->ArgName("module")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
}  // namespace
