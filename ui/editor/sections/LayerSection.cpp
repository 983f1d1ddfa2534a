// SKELETON: replaced by the grain work.
#include "ui/editor/TessaloomEditor.h"

namespace TessaloomUI
{
void TessaloomEditor::buildPopups() {}
void TessaloomEditor::buildLayerSection(int) {}
void TessaloomEditor::buildTextureSection(int) {}
} // namespace TessaloomUI
