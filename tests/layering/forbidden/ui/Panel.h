// Layering fixture: a panel with the one engine header the UI may use, and one it may not.
#pragma once

#include "engine/modulation/ModDestinations.h"
#include "engine/grain/GrainVoice.h"
#include "platform/visage/Frame.h"
