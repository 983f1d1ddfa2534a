// Section states and page visibility: which frames the current page shows, the dimming of the voice-interaction
// section while it is off, and the grain-only controls while a layer stretches.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/controls/XModBus.h"
#include "ui/editor/FrameSetters.h"
#include "ui/editor/sections/LayerSection.h"
#include "ui/editor/sections/SpectralSection.h"
#include "ui/editor/sections/TextureSection.h"
#include "ui/panels/HeadsPopup.h"
#include "ui/panels/ModulationPanel.h"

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

void TessaloomEditor::setOpacity(visage::Frame* frame, float alpha) { TessaloomUI::setOpacity(frame, alpha); }

void TessaloomEditor::setKnobActive(Knob* knob, bool active)
{
  if (knob != nullptr)
    knob->setActive(active);
}

void TessaloomEditor::setSliderActive(Slider* slider, bool active)
{
  if (slider == nullptr || slider->active == active)
    return;
  slider->active = active;
  setOpacity(slider, active ? 1.0f : 0.4f);
}

int TessaloomEditor::pageOfBinding(int rel) const
{
  if (rel >= kVIFollow && rel <= kVIDuck)
    return kPageSynth;
  // The advanced interaction controls live in the popover, which the SYNTH page shows only while it is open.
  if (rel >= kVIFollowLag && rel <= kVIVocodeMode)
    return interactionAdvanced ? kPageSynth : -1;
  if ((rel >= 60 && rel <= 63) || (rel >= 67 && rel <= 70) || rel == 17 || (rel >= 41 && rel <= 45) || rel == 71 ||
      rel == 157)
    return kPageSynth;
  return kPageGrain;
}

void TessaloomEditor::updatePageVisibility()
{
  show(modulationPanel, pageIndex == kPageMod);
  for (const PlacedSection& placed : sections_)
    show(placed.section, placed.page == kAllPages || placed.page == pageIndex);
  for (const ParamBinding& b : paramBindings)
    show(firstControl(b), pageOfBinding(b.rel) == pageIndex);
  for (int page = 0; page < kPageCount; ++page)
    for (visage::Frame* frame : pageFrames[static_cast<std::size_t>(page)])
      show(frame, page == pageIndex);

  if (pageIndex == kPageSynth)
  {
    if (advancedPopover != nullptr && interactionAdvanced)
    {
      advancedPopover->setOnTop(true);
      advancedPopoverOpen = true;
      advancedPopover->setVisible(true);
      advancedPopover->redraw();
      show(popupBackdrop, true);
    }
  }
  else
  {
    for (SpectralSection* strip : spectralSections_)
      if (strip != nullptr)
        strip->closeMore();
    if (advancedPopover != nullptr && advancedPopoverOpen)
    {
      advancedPopoverOpen = false;
      advancedPopover->setOnTop(false);
      advancedPopover->setVisible(false);
      advancedPopover->setBounds(0, 0, 0, 0);
      show(popupBackdrop, false);
    }
  }
  if (pageIndex != kPageGrain && morphSettingsPopup != nullptr && morphSettingsPopup->isVisible())
  {
    morphSettingsPopup->setVisible(false);
    show(popupBackdrop, false);
  }

  for (visage::Frame* frame : alwaysShownFrames)
    show(frame, true);
  refreshModulationRings();
}

TessaloomEditor::SectionStateInputs TessaloomEditor::sectionStateInputs() const
{
  SectionStateInputs inputs;
  inputs.interaction = param(kVIEnabled) > 0.5;
  return inputs;
}

void TessaloomEditor::refreshSectionStates()
{
  const SectionStateInputs inputs = sectionStateInputs();
  sectionStatesShown_ = inputs;
  // Several rules may speak for one frame (the last one wins); each frame then takes its final opacity once, so
  // that a frame whose state did not change is not redrawn.
  std::vector<std::pair<visage::Frame*, float>> opacities;
  auto want = [&opacities](visage::Frame* frame, float alpha)
  {
    if (frame == nullptr)
      return;
    auto it = std::find_if(opacities.begin(), opacities.end(), [frame](const auto& o) { return o.first == frame; });
    if (it == opacities.end())
      opacities.emplace_back(frame, alpha);
    else
      it->second = alpha;
  };
  const float interaction = inputs.interaction ? 1.0f : 0.38f;
  want(xmodBus, interaction);
  want(directionControl, interaction);
  for (int parameter : {kVIFollow, kVocodeAmount, kVIDuck})
    if (ParamBinding* b = findBinding(parameter))
      want(b->knob, interaction);
  for (visage::Frame* frame : interactionFrames)
    want(frame, interaction);
  want(advancedPopover, interaction);
  want(interactionEnableToggle, 1.0f);
  want(advancedToggle, 1.0f);
  for (const auto& [frame, alpha] : opacities)
    setOpacity(frame, alpha);
}

void TessaloomEditor::refreshEngineState()
{
  const int play = static_cast<int>(param(kPlayMode));
  const int engines[2] = {static_cast<int>(param(kV1PlaybackEngine)), static_cast<int>(param(kV2PlaybackEngine))};
  const bool envelopesActive = engines[0] != 1 || engines[1] != 1 || play == 1;
  for (int layer = 0; layer < 2; ++layer)
  {
    const bool active = engines[layer] != 1 || play == 1;
    if (LayerSection* section = layerSections_[static_cast<std::size_t>(layer)])
      section->showEngineState();
    if (TextureSection* texture = textureSections_[static_cast<std::size_t>(layer)])
      texture->showGrainEngine(active);
  }
  for (int rel : {kV1FiltAtk, kV1FiltDec, kV1FiltSus, kV1FiltRel, kV1FilterEnvDepth, kV1AmpAtk, kV1AmpDec, kV1AmpSus,
                  kV1AmpRel, kV1Glide})
  {
    for (ParamBinding& b : paramBindings)
      if (b.rel == rel)
      {
        setKnobActive(b.knob, envelopesActive);
        setSliderActive(b.slider, envelopesActive);
        break;
      }
  }
  // An open heads popup follows the engine and play mode at once.
  if (headsPopup != nullptr && headsPopup->isVisible())
    syncHeadsPopup(headsPopup->layer);
}
}  // namespace TessaloomUI
