// A host that plans with FFTW itself, as hosts with their own spectrum analysis do, and links nothing of ours: the
// modules it loads and unloads leave its FFT library working, whatever lock they installed in it.
#include "tests/vst3/BuiltModule.h"
#include "tests/vst3/ModuleLibrary.h"

#include <dlfcn.h>
#include <fftw3.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(FftHost, PlansAfterTheModulesItLoadedAreUnloaded)
{
  constexpr int kPoints = 256;
#if defined(__SANITIZE_ADDRESS__)
  // Linking none of the system libraries the modules bring in, this host unloads them with the modules, and some
  // (the OpenMP runtime, pixman) leave their start-up memory behind then; what the modules leak is checked where a
  // host keeps those libraries.
  __lsan_disable();
#endif
  for (const vst3test::BuiltModule* module : {&vst3test::kQuillfenModule, &vst3test::kQuillfenFXModule})
  {
    const vst3test::ModuleLibrary library(module->path);
    ASSERT_NE(library.factory, nullptr);
    vst3test::ModuleInstance instance(library.factory, module->classId);
    ASSERT_TRUE(instance.Ok());
    ProcessSetup setup{kOffline, kSample32, kPoints, 48000.};
    ASSERT_EQ(instance.processor->setupProcessing(setup), kResultOk);
    // Activation sets up the spectral stage: the module's first plan.
    ASSERT_EQ(instance.component->setActive(true), kResultOk);
    instance.component->setActive(false);
  }
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  for (const vst3test::BuiltModule* module : {&vst3test::kQuillfenModule, &vst3test::kQuillfenFXModule})
    ASSERT_EQ(dlopen(module->path, RTLD_NOW | RTLD_NOLOAD), nullptr) << module->path << " is still loaded";

  float* samples = fftwf_alloc_real(2 * kPoints + 2);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(kPoints, samples, reinterpret_cast<fftwf_complex*>(samples), FFTW_ESTIMATE);
  EXPECT_NE(plan, nullptr);
  fftwf_destroy_plan(plan);
  fftwf_free(samples);
}
