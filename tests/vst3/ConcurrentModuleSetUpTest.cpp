// Both editions' modules in one host process that loads a session in parallel: each edition's instances are set up,
// activated, rendered and removed on a thread of its own at the same time, so both modules plan and destroy FFT plans
// at once in the one FFT library the process shares.
#include "tests/vst3/SpectralRender.h"
#include "tests/vst3/WorkerThreadHost.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

using vst3test::BuiltModule;
using vst3test::WorkerThreadHost;

namespace
{
constexpr int kSetUpRounds = 100;
constexpr int kSetUpBlock = 256;
// Long enough for the spectral stage to run its transforms a few times.
constexpr int kSetUpFrames = 2048;

// One round on this thread: a fresh instance set up, activated (which plans the spectral stage's transform, the
// module's first plan since its last instance went), rendered with both layers' spectral stage on, and removed (which
// destroys the plans). False when any of it failed or the output was not finite.
bool SetUpRenderAndRemove(const BuiltModule& module)
{
  WorkerThreadHost host(module);
  if (!host.Ok())
    return false;
  host.Start(kSetUpBlock);
  return vst3test::RendersFiniteWithSpectralStages(host, kSetUpFrames);
}
}  // namespace

TEST(ModuleSetUpConcurrent, BothEditionsSetUpRenderAndRemoveOnTheirOwnThreadsAtOnce)
{
  // As a host keeps the modules it loaded; each instance enters its module again, as a host's loader would.
  const vst3test::ModuleLibrary instrumentModule(vst3test::kQuillfenModule.path);
  const vst3test::ModuleLibrary effectModule(vst3test::kQuillfenFXModule.path);
  ASSERT_NE(instrumentModule.factory, nullptr);
  ASSERT_NE(effectModule.factory, nullptr);
  // Each round starts on both threads together, so the two activations overlap.
  std::barrier roundStart(2);
  const BuiltModule* modules[2] = {&vst3test::kQuillfenModule, &vst3test::kQuillfenFXModule};
  int failedRound[2] = {-1, -1};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back(
      [&, t]
      {
        for (int round = 0; round < kSetUpRounds; ++round)
        {
          roundStart.arrive_and_wait();
          if (failedRound[t] < 0 && !SetUpRenderAndRemove(*modules[t]))
            failedRound[t] = round;
        }
      });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(failedRound[0], -1) << "the instrument failed first in this round";
  EXPECT_EQ(failedRound[1], -1) << "the effect failed first in this round";
}
