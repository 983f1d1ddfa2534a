// Layering fixture: a panel reaching up into the editor's cards, beside the controls and panels it may use.
#pragma once

#include "ui/controls/Slider.h"
#include "ui/editor/cards/CardContext.h"
#include "ui/panels/PopupCard.h"
