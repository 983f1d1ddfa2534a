// SKELETON: replaced by the frametree work.
#include "ui/editor/TessaloomEditor.h"

namespace TessaloomUI
{
void TessaloomEditor::buildLayout() {}
void TessaloomEditor::flagSectionParams(const std::vector<int>&) {}
} // namespace TessaloomUI
