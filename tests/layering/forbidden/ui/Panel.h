// Layering fixture: a panel with the one engine header the UI may use, and one it may not.
#pragma once

#include "engine/grain/GrainVoice.h"
#include "engine/modulation/ModDestinations.h"
#include "platform/visage/Frame.h"
