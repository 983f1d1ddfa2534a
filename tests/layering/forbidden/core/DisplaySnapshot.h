// Layering fixture: a core header the editor may include, which includes an engine header.
#pragma once

#include "engine/grain/GrainVoice.h"
