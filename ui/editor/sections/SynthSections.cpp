// SKELETON: replaced by the synthfx work.
#include "ui/editor/TessaloomEditor.h"

namespace TessaloomUI
{
// Defines eight section builders of the editor with empty bodies: these definitions create no
// frames, bind no parameters and leave the editor's state as it was.
void TessaloomEditor::buildSpectralSection(int) {}
void TessaloomEditor::buildInteractionSection() {}
void TessaloomEditor::buildLevelSection() {}
void TessaloomEditor::buildEnvelopeSection() {}
void TessaloomEditor::buildDelaySection() {}
void TessaloomEditor::buildReverbSection() {}
void TessaloomEditor::buildMasterFilterSection() {}
void TessaloomEditor::buildCompressorSection() {}
} // namespace TessaloomUI
