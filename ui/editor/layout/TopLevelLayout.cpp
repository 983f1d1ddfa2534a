// SKELETON: replaced by the frametree work.
#include "ui/editor/TessaloomEditor.h"

namespace TessaloomUI
{
void TessaloomEditor::layoutHeader(float, float, float, float) {}
void TessaloomEditor::layoutOutputSection(float, float, float, float, float) {}
} // namespace TessaloomUI
