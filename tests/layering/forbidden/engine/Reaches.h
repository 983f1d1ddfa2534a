// Layering fixture: an engine header reaching into the UI and the parameter model.
#pragma once

#include "engine/dsp/FastTanh.h"
#include "params/EParams.h"
#include "params/ModDestinationIds.h"
#include "platform/pffft/pffft.h"
#include "ui/controls/Knob.h"
