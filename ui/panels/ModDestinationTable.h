// What the editor's panels add to the shared modulation destination table: the text of a lane value in the
// destination's units, and the destination picker's menu tree.
#pragma once

#include "engine/modulation/ModDestinations.h"
#include "ui/controls/Dropdown.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TessaloomUI
{
// "None" for -1 or an id outside the table, else the destination's label.
std::string modDestinationLabel(int destination);

// A lane value v (-1..1) as text in the units of the destination; ids without a rule of their own (and -1) show
// percent.
std::string modDestinationValueText(int destination, float v);

// The picker tree: "None", then one submenu per group in table order; the resonator destinations are never offered,
// the effects ones are leaves with voice target 0, every other one offers "Both", "Voice 1" and "Voice 2".
std::vector<DropdownItem> buildModDestinationItems();
}  // namespace TessaloomUI
