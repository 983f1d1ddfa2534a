// The destination table's value texts and picker tree.
#include "ui/panels/ModDestinationTable.h"

#include "ui/controls/ValueFormatters.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace TessaloomUI
{
// Turns destination ids and lane values into display text, and the shared destination table into
// the picker's menu tree. Labels are looked up by using the id as a table index, while the tree is
// built by walking the table in order.
std::string modDestinationLabel(int destination)
{
  if (destination < 0 || destination >= kModDestinationCount)
    return "None";
  return kModDestinations[static_cast<std::size_t>(destination)].label;
}

std::string modDestinationValueText(int destination, float v)
{
  // Checked first because the pitch case converts to int, which is undefined for NaN or infinity.
  if (!std::isfinite(v))
    return kNoValueText;
  char buffer[32];
  const double x = v;
  switch (destination)
  {
    case kModSpeed: std::snprintf(buffer, sizeof buffer, "%+.2f", 3.0 * x); break;
    // Pitch shows whole semitones: 0.3 scales to 3.6 and reads "+4st".
    case kModPitch: std::snprintf(buffer, sizeof buffer, "%+dst", static_cast<int>(std::round(12.0 * x))); break;
    case kModSize: std::snprintf(buffer, sizeof buffer, "%+.2fs", x); break;
    case kModDensity: std::snprintf(buffer, sizeof buffer, "%+.0fHz", 100.0 * x); break;
    case kModMorphRate: std::snprintf(buffer, sizeof buffer, "%+.1fHz", 20.0 * x); break;
    case kModCutoff:
    case kModMasterCutoff: std::snprintf(buffer, sizeof buffer, "%+.2foct", 4.0 * x); break;
    case kModTranspose: std::snprintf(buffer, sizeof buffer, "%+.1fst", 12.0 * x); break;
    default: std::snprintf(buffer, sizeof buffer, "%+.0f%%", 100.0 * x); break;
  }
  return buffer;
}

std::vector<DropdownItem> buildModDestinationItems()
{
  std::vector<DropdownItem> items;
  items.push_back({"None", -1, {}});
  const char* currentGroup = nullptr;
  for (const ModDestinationInfo& d : kModDestinations)
  {
    // Skipped before the group check, so no empty submenu is opened for it.
    if (std::strcmp(d.group, "Resonator") == 0)
      continue;
    // A submenu starts whenever the group differs from the previous entry's, so the entries of a
    // group must be adjacent in the table; a group that resumed later would get a second submenu.
    if (currentGroup == nullptr || std::strcmp(currentGroup, d.group) != 0)
    {
      items.push_back({d.group, -1, {}});
      currentGroup = d.group;
    }
    std::vector<DropdownItem>& group = items.back().children;
    if (std::strcmp(d.group, "Effects") == 0)
    {
      group.push_back({d.label, ModDestinationMenuId(d.id, 0), {}});
      continue;
    }
    group.push_back({d.label,
                     -1,
                     {{"Both", ModDestinationMenuId(d.id, 0), {}},
                      {"Voice 1", ModDestinationMenuId(d.id, 1), {}},
                      {"Voice 2", ModDestinationMenuId(d.id, 2), {}}}});
  }
  return items;
}
}  // namespace TessaloomUI
