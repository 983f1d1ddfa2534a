// Section states and page visibility: which frames the current page shows, and the grain-only controls while a
// layer stretches.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/controls/TransposeModeSwitch.h"
#include "ui/editor/FrameSetters.h"
#include "ui/editor/cards/EnvelopeCard.h"
#include "ui/editor/cards/InteractionCard.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/SpectralCard.h"
#include "ui/editor/cards/TextureCard.h"
#include "ui/panels/HeadsPopup.h"
#include "ui/panels/ModulationPanel.h"
#include "ui/panels/MorphSettingsPopup.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace TessaloomUI
{
namespace
{
void show(visage::Frame* frame, bool visible)
{
  if (frame != nullptr)
    frame->setVisible(visible);
}
}  // namespace

void TessaloomEditor::updatePageVisibility()
{
  show(modulationPanel_, pageIndex_ == kPageMod);
  for (const PlacedCard& placed : cards_)
    show(placed.card, placed.page == kAllPages || placed.page == pageIndex_);
  for (int page = 0; page < kPageCount; ++page)
    for (visage::Frame* frame : pageFrames_[static_cast<std::size_t>(page)])
      show(frame, page == pageIndex_);

  if (pageIndex_ != kPageSynth)
    for (SpectralCard* strip : spectralCards_)
      if (strip != nullptr)
        strip->closeMore();
  // The advanced interaction popover shows with the SYNTH page while it is wanted, and the backdrop with it.
  if (interactionCard_->followPage(pageIndex_ == kPageSynth))
    show(popupBackdrop_, pageIndex_ == kPageSynth);
  if (pageIndex_ != kPageGrain && morphSettingsPopup_ != nullptr && morphSettingsPopup_->isVisible())
  {
    morphSettingsPopup_->setVisible(false);
    show(popupBackdrop_, false);
  }

  for (visage::Frame* frame : alwaysShownFrames_)
    show(frame, true);
  refreshModulationRings();
}

void TessaloomEditor::refreshEngineState()
{
  const int play = static_cast<int>(param(kPlayMode));
  const int engines[2] = {static_cast<int>(param(kV1PlaybackEngine)), static_cast<int>(param(kV2PlaybackEngine))};
  for (int layer = 0; layer < 2; ++layer)
  {
    const bool active = engines[layer] != 1 || play == 1;
    if (LayerCard* card = layerCards_[static_cast<std::size_t>(layer)])
      card->showEngineState();
    if (TextureCard* texture = textureCards_[static_cast<std::size_t>(layer)])
      texture->showGrainEngine(active);
  }
  // The envelopes follow the engines and the play mode too.
  envelopeCard_->showEdited(kPlayMode);
  // An open heads popup follows the engine and play mode at once.
  if (headsPopup_ != nullptr && headsPopup_->isVisible())
    syncHeadsPopup(headsPopup_->layer);
}
}  // namespace TessaloomUI
