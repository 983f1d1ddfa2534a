// SKELETON: replaced by the grain work.
#include "ui/editor/TessaloomEditor.h"

namespace TessaloomUI
{
void TessaloomEditor::layoutGrainTexturePage(float, float, float, float, float, float) {}
void TessaloomEditor::layoutGrainPage(float, float, float, float, float, float) {}
void TessaloomEditor::layoutLayerSection(int, float, float, float, float, float) {}
void TessaloomEditor::layoutTextureSection(int, float, float, float, float, float) {}
} // namespace TessaloomUI
