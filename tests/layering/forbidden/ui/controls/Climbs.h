// Layering fixture: a control reaching up into the editor and the panels above it, beside a control it may use.
#pragma once

#include "ui/controls/Slider.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/panels/Panel.h"
