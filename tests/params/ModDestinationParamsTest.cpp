// The parameter each modulation destination moves: one existing parameter of the destination's scope, checked
// against the parameter table and the engine's destination table.
#include "params/ModDestinationParams.h"
#include "params/ParamTable.h"

#include "engine/modulation/ModDestinations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace
{
// The picker groups of the output chain and the voice interaction; every other group moves a layer.
bool IsGlobalGroup(std::string_view group)
{
  return group == "Master" || group == "Effects" || group == "Voice FX" || group == "Compressor";
}

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

TEST(ModDestinationParams, EachDestinationMovesOneParameterOfItsScope)
{
  std::set<int> moved;
  for (int d = 0; d < kModDestinationCount; ++d)
  {
    const ModDestinationParam& row = kModDestinationParams[size_t(d)];
    const ModDestinationInfo& shown = kModDestinations[size_t(d)];
    SCOPED_TRACE(std::string(shown.group) + " " + shown.label);
    EXPECT_EQ(row.destination, shown.id) << "the engine's table names the same destination in the same row";
    ASSERT_TRUE(row.param >= 0 && row.param < kNumParams);
    const std::string name = GetParamInfo(row.param).name;
    EXPECT_TRUE(moved.insert(row.param).second) << "another destination moves " << name;

    const bool layer = row.scope == ModParamScope::Layer;
    EXPECT_EQ(layer, !IsGlobalGroup(shown.group));
    if (layer)
    {
      // The layer-1 parameter, and layer 2's twin of the same name.
      ASSERT_TRUE(StartsWith(name, "V1 ")) << name;
      EXPECT_EQ(GetParamInfo(row.param + kLayer2ParamOffset).name, "V2 " + name.substr(3));
      EXPECT_EQ(ModDestinationLayerParam(d), row.param);
      EXPECT_EQ(ModDestinationGlobalParam(d), -1);
    }
    else
    {
      EXPECT_FALSE(StartsWith(name, "V1 ") || StartsWith(name, "V2 ")) << name;
      EXPECT_EQ(ModDestinationGlobalParam(d), row.param);
      EXPECT_EQ(ModDestinationLayerParam(d), -1);
    }
  }
}

TEST(ModDestinationParams, IdsOutsideTheTableMoveNothing)
{
  for (const int d : {kNoModDestination, kModDestinationCount, 1000})
  {
    EXPECT_EQ(ModDestinationLayerParam(d), -1) << d;
    EXPECT_EQ(ModDestinationGlobalParam(d), -1) << d;
  }
}
}  // namespace
