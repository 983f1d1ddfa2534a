// Layering fixture: a card reaching the editor root above it, beside the link and the message tags it may
// include.
#pragma once

#include "core/EditorMessageTags.h"
#include "ui/editor/PluginLink.h"
#include "ui/editor/TessaloomEditor.h"
