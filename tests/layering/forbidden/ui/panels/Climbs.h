// Layering fixture: a panel reaching up into the editor's sections, beside the controls and panels it may use.
#pragma once

#include "ui/controls/Slider.h"
#include "ui/editor/sections/SectionContext.h"
#include "ui/panels/PopupCard.h"
