// Layering fixture: an editor header reaching the engine through a header it may include.
#pragma once

#include "core/DisplaySnapshot.h"
