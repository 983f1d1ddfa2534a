// Layering fixture: a section reaching the editor root above it, beside the link it may include.
#pragma once

#include "ui/editor/PluginLink.h"
#include "ui/editor/TessaloomEditor.h"
