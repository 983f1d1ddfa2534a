// The layer a section picked for the editor: the layer selector shows it and the editor follows it.
#include "ui/editor/TessaloomEditor.h"

#include "ui/editor/sections/HeaderSection.h"

namespace TessaloomUI
{
void TessaloomEditor::selectLayer(int layer)
{
  headerSection_->showLayer(layer);
  setSelectedLayer(layer);
}
}  // namespace TessaloomUI
