// Map of stable string ids, taken from the parameter table so the two can never disagree.
#include "params/ParamIds.h"

#include "params/ParamTable.h"

#include <cassert>

namespace
{

ParamIdMap BuildParamIdMap()
{
  ParamIdMap ids;
  for (int index = 0; index < kNumParams; ++index)
  {
    const std::string& id = GetParamInfo(index).stringId;
    if (id.empty())
      continue;
    [[maybe_unused]] const bool inserted = ids.emplace(id, index).second;
    assert(inserted && "two parameters share a string id");
  }
  return ids;
}

// Builds the map during static initialisation rather than on the first controller lookup.
[[maybe_unused]] const ParamIdMap& kParamIdsAtStartup = ParamIdByString();

}  // namespace

const ParamIdMap& ParamIdByString()
{
  static const ParamIdMap ids = BuildParamIdMap();
  return ids;
}

int FindParamIdByString(std::string_view id)
{
  const ParamIdMap& ids = ParamIdByString();
  const auto found = ids.find(id);
  return found == ids.end() ? -1 : found->second;
}
