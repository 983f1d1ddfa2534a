// SKELETON: replaced by the frametree work.
#include "ui/editor/TessaloomEditor.h"

namespace TessaloomUI
{
void TessaloomEditor::buildLayout()
{
  buildPopups();
  buildLayerSection(0);
  buildLayerSection(1);
  buildTextureSection(0);
  buildTextureSection(1);
  buildSpectralSection(0);
  buildInteractionSection();
  buildSpectralSection(1);
  buildLevelSection();
  buildDelaySection();
  buildReverbSection();
  buildEnvelopeSection();
  buildMasterFilterSection();
  buildCompressorSection();
}
void TessaloomEditor::flagSectionParams(const std::vector<int>&) {}
} // namespace TessaloomUI
