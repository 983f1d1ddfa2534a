// SKELETON: replaced by the synthfx work.
#include "ui/editor/TessaloomEditor.h"

namespace TessaloomUI
{
// Gives these page and section layout steps empty bodies: the unnamed arguments are ignored, no
// bounds are set and no state changes. A caller such as resized() runs straight through
// layoutAltFxPage and layoutSynthFxPage, and the frames keep the bounds they already had.
void TessaloomEditor::layoutSynthFxPage(float, float, float, float, float, float) {}
void TessaloomEditor::layoutAltFxPage(float, float, float, float, float, float) {}
void TessaloomEditor::layoutSpectralSection(int, float, float, float, float, float) {}
void TessaloomEditor::layoutVoiceSection(float, float, float, float, float) {}
void TessaloomEditor::layoutSubSection(float, float, float, float, float) {}
void TessaloomEditor::layoutEnvelopeSection(float, float, float, float, float) {}
void TessaloomEditor::layoutMasterFilterSection(float, float, float, float, float) {}
void TessaloomEditor::layoutCompressorSection(float, float, float, float, float) {}
void TessaloomEditor::layoutDelaySection(float, float, float, float, float) {}
void TessaloomEditor::layoutReverbSection(float, float, float, float, float) {}
} // namespace TessaloomUI
