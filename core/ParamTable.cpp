// Builds the parameter tables once from the per-block rows below.
#include "core/ParamTable.h"

#include <cassert>
