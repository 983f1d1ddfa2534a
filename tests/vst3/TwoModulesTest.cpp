// Both editions' modules loaded in one host process, as a session with an instrument track and an effect insert has
// them: their instances come and go in any order while the other's spectral stage keeps running on the one FFT
// library the process shares.
#include "tests/vst3/SpectralRender.h"
#include "tests/vst3/WorkerThreadHost.h"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <string>
#include <vector>

using vst3test::BuiltModule;
using vst3test::WorkerThreadHost;

namespace
{
constexpr int kSessionBlock = 256;
constexpr int kSessionFrames = 4800;

// One step of a session: an instance of an edition created (and rendering with its spectral stage on) or the
// oldest live one of that edition removed.
struct Step
{
  bool instrument;
  bool create;
};

struct Order
{
  const char* name;
  std::vector<Step> steps;
};

const std::vector<Order> kOrders = {
  {"EffectGoesFirst", {{true, true}, {false, true}, {false, false}, {true, false}}},
  {"InstrumentGoesFirst", {{true, true}, {false, true}, {true, false}, {false, false}}},
  {"LastOfOneThenAnother", {{false, true}, {false, true}, {true, true}, {false, false}, {false, false}, {true, false}}},
  {"AgainAfterTheOtherLeft", {{false, true}, {true, true}, {true, false}, {true, true}, {false, false}, {true, false}}},
};

class TwoModules : public testing::TestWithParam<Order>
{
};

// Renders noise through every live instance with both layers' spectral stage on; false when a render failed or its
// output was not finite.
bool RenderAll(std::array<std::list<WorkerThreadHost>, 2>& live)
{
  for (auto& edition : live)
    for (auto& host : edition)
      if (!vst3test::RendersFiniteWithSpectralStages(host, kSessionFrames))
        return false;
  return true;
}
}  // namespace

TEST_P(TwoModules, InstancesOfBothComeAndGoInAnyOrder)
{
  // As a host keeps the modules it loaded, both stay loaded between their instances.
  const vst3test::ModuleLibrary instrumentModule(vst3test::kQuillfenModule.path);
  const vst3test::ModuleLibrary effectModule(vst3test::kQuillfenFXModule.path);
  ASSERT_NE(instrumentModule.factory, nullptr);
  ASSERT_NE(effectModule.factory, nullptr);
  // Index 0 holds the instrument's instances, 1 the effect's.
  std::array<std::list<WorkerThreadHost>, 2> live;
  for (const Step& step : GetParam().steps)
  {
    auto& edition = live[step.instrument ? 0 : 1];
    if (step.create)
    {
      const BuiltModule& module = step.instrument ? vst3test::kQuillfenModule : vst3test::kQuillfenFXModule;
      edition.emplace_back(module);
      ASSERT_TRUE(edition.back().Ok());
      ASSERT_TRUE(edition.back().Start(kSessionBlock));
    }
    else
    {
      ASSERT_FALSE(edition.empty());
      edition.pop_front();
    }
    ASSERT_TRUE(RenderAll(live));
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoModules, testing::ValuesIn(kOrders),
                         [](const auto& test) { return std::string(test.param.name); });
