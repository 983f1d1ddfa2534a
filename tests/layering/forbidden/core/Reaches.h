// Layering fixture: the plug-in naming its editor.
#pragma once

#include "core/DisplaySnapshot.h"
#include "ui/editor/TessaloomEditor.h"
