// Refreshes from the parameters: the full refresh, single parameters, the preview synchronisers and the live
// layer displays the idle tick feeds. Nothing here sends to the plug-in.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/editor/sections/EditorSection.h"
#include "ui/editor/sections/WaveformSection.h"
#include "ui/panels/ModulationPanel.h"
#include "ui/panels/Popovers.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
void TessaloomEditor::refreshAll()
{
  for (const PlacedSection& placed : sections_)
    placed.section->showParams();
  syncSpectralLayer();
  refreshEngineState();
  runPreviewSyncs();

  // The panel keeps the getter for its own later reads; the panel lives inside this editor's tree.
  if (modulationPanel_ != nullptr)
    modulationPanel_->refreshFromParams([this](int parameter) { return param(parameter); });
}

void TessaloomEditor::showMovedParams(const std::vector<int>& parameters)
{
  bool lanes = false;
  for (int parameter : parameters)
  {
    for (const PlacedSection& placed : sections_)
      placed.section->showParam(parameter);
    lanes = lanes || (parameter >= kLane0Source && parameter <= kLane4Reserved && parameter != kReverbShimmer);
  }
  runPreviewSyncs();
  if (lanes && modulationPanel_ != nullptr)
    modulationPanel_->refreshFromParams([this](int parameter) { return param(parameter); });
}

void TessaloomEditor::syncWaveformFromParams()
{
  std::array<float, 2> sizes{};
  for (int lane = 0; lane < 2; ++lane)
  {
    // Each lane follows its own layer's Size: its knob's value, else the parameter.
    const int size = kV1Size + kLayer2ParamOffset * lane;
    float a = static_cast<float>(param(size));
    if (ParamAttachment* attachment = sectionAttachmentOf(size); attachment != nullptr && attachment->knob() != nullptr)
      a = attachment->knob()->value();
    sizes[size_t(lane)] = a;
  }
  waveformSection_->showGrainSizes(sizes);
}

}  // namespace TessaloomUI
