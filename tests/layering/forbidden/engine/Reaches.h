// Layering fixture: an engine header reaching into the UI.
#pragma once

#include "engine/dsp/FastTanh.h"
#include "platform/pffft/pffft.h"
#include "ui/controls/Knob.h"
