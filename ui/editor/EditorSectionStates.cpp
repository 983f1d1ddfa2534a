// Section states and page visibility: which frames the current page shows, the dimming of the spectral strips
// while they are off, and the grain-only controls while a layer stretches.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/HoldButton.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/PitchReadout.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/ShownValue.h"
#include "ui/controls/Slider.h"
#include "ui/controls/SlotIndicator.h"
#include "ui/controls/SpectrumDisplay.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/controls/TransposeModeSwitch.h"
#include "ui/editor/FrameSetters.h"
#include "ui/editor/sections/EnvelopeSection.h"
#include "ui/editor/sections/InteractionSection.h"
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
  if ((rel >= 55 && rel <= 59) || (rel >= 72 && rel <= 82))
    return kPageSynth;
  if ((rel >= 172 && rel <= 192) || (rel >= 202 && rel <= 205) || rel == 289 || (rel >= 380 && rel <= 387))
    return kPageFx;
  return kPageGrain;
}

int TessaloomEditor::pageOfFixedBinding(int param)
{
  switch (param)
  {
    case 7:
    case 27:
    case 93:
    case 113:
    case 197:
    case 206:
    case 422:
    case 423: return kPageGrain;
    default: return kPageFx;
  }
}

void TessaloomEditor::closeSpectralMorePopovers()
{
  for (LayerFrames& frames : layerFrames)
  {
    frames.spectralMoreOpen = false;
    if (frames.spectralMorePopover != nullptr)
    {
      frames.spectralMorePopover->setOnTop(false);
      frames.spectralMorePopover->setBounds(0, 0, 0, 0);
    }
  }
}

void TessaloomEditor::updatePageVisibility()
{
  show(modulationPanel, pageIndex == kPageMod);
  for (const PlacedSection& placed : sections_)
    show(placed.section, placed.page == kAllPages || placed.page == pageIndex);
  for (const ParamBinding& b : paramBindings)
    show(firstControl(b), pageOfBinding(b.rel) == pageIndex);
  for (const FixedParamBinding& b : fixedParamBindings)
  {
    const bool visible = pageOfFixedBinding(b.param) == pageIndex;
    show(b.slider, visible);
    show(b.knob, visible);
  }
  for (int page = 0; page < kPageCount; ++page)
    for (visage::Frame* frame : pageFrames[static_cast<std::size_t>(page)])
      show(frame, page == pageIndex);

  if (pageIndex != kPageSynth)
    closeSpectralMorePopovers();
  // The advanced interaction popover shows with the SYNTH page while it is wanted, and the backdrop with it.
  if (interactionSection_->followPage(pageIndex == kPageSynth))
    show(popupBackdrop, pageIndex == kPageSynth);
  if (pageIndex != kPageGrain && morphSettingsPopup != nullptr && morphSettingsPopup->isVisible())
  {
    morphSettingsPopup->setVisible(false);
    show(popupBackdrop, false);
  }

  show(layerSelector, false);
  for (visage::Frame* frame : alwaysShownFrames)
    show(frame, true);
  refreshModulationRings();
}

TessaloomEditor::SectionStateInputs TessaloomEditor::sectionStateInputs() const
{
  SectionStateInputs inputs;
  for (int layer = 0; layer < 2; ++layer)
  {
    const int p = layer * kLayer2ParamOffset;
    inputs.layers[static_cast<std::size_t>(layer)] = {param(kV1SpecOn + p) > 0.5, param(kV1SAO + p) > 0.5,
                                                      param(kV1SpecFreeze + p) > 0.5, param(kV1Partials + p) == 0.0,
                                                      noCapture[static_cast<std::size_t>(layer)]};
  }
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
  for (int layer = 0; layer < 2; ++layer)
  {
    const int p = layer * kLayer2ParamOffset;
    LayerFrames& frames = layerFrames[static_cast<std::size_t>(layer)];
    const auto [on, sao, freeze, noPartials, empty] = inputs.layers[static_cast<std::size_t>(layer)];

    const float a = on ? 1.0f : 0.35f;
    want(frames.spectralPanel, 1.0f);
    for (visage::Frame* frame :
         {static_cast<visage::Frame*>(frames.spectrum), static_cast<visage::Frame*>(frames.slotIndicator),
          static_cast<visage::Frame*>(frames.pitchReadout), static_cast<visage::Frame*>(frames.transposeSwitch),
          static_cast<visage::Frame*>(frames.captureButton), static_cast<visage::Frame*>(frames.clearButton),
          static_cast<visage::Frame*>(frames.moreButton), frames.spectralMorePopover})
      want(frame, a);

    auto dim = [this, p, &want](int parameter, float alpha)
    {
      if (ParamBinding* b = findBindingByParam(parameter + p))
      {
        want(b->knob, alpha);
        want(b->toggle, alpha);
        want(b->toggleSwitch, alpha);
      }
    };
    for (int parameter :
         {kV1SpecFreeze, kV1SAO, kV1FormantShift, kV1SpectralTilt, kV1SpecFocus, kV1SpecChar, kV1Partials, kV1Scan})
      dim(parameter, a);
    if (ParamBinding* b = findBindingByParam(kV1SpecFreeze + p))
    {
      want(b->toggle, sao ? 0.4f : 1.0f);
      want(b->toggleSwitch, sao ? 0.4f : 1.0f);
    }
    const float held = freeze || sao ? 1.0f : 0.55f;
    for (int parameter : {kV1SpecChar, kV1Partials, kV1Scan})
      if (ParamBinding* b = findBindingByParam(parameter + p))
        want(b->knob, held);
    want(frames.slotIndicator, held);
    if (empty)
      if (ParamBinding* b = findBindingByParam(kV1Scan + p))
        want(b->knob, 0.35f);
    if (frames.pitchReadout != nullptr && setShown(frames.pitchReadout->dimmed, noPartials))
      frames.pitchReadout->redraw();
    if (frames.captureButton != nullptr && setShown(frames.captureButton->disabled, !on))
      frames.captureButton->redraw();
    if (frames.clearButton != nullptr && setShown(frames.clearButton->disabled, empty))
      frames.clearButton->redraw();
  }
  for (const auto& [frame, alpha] : opacities)
    setOpacity(frame, alpha);
}

void TessaloomEditor::refreshEngineState()
{
  const int play = static_cast<int>(param(kPlayMode));
  const int engines[2] = {static_cast<int>(param(kV1PlaybackEngine)), static_cast<int>(param(kV2PlaybackEngine))};
  for (int layer = 0; layer < 2; ++layer)
  {
    LayerFrames& frames = layerFrames[static_cast<std::size_t>(layer)];
    const bool active = engines[layer] != 1 || play == 1;
    if (frames.engineSwitch != nullptr)
    {
      frames.engineSwitch->selectedIndex = engines[layer];
      frames.engineSwitch->redraw();
      setOpacity(frames.engineSwitch, play == 1 ? 0.4f : 1.0f);
    }
    for (Knob* knob : frames.grainOnlyKnobs)
      setKnobActive(knob, active);
    setSliderActive(frames.morphLfoRateSlider, active);
    for (visage::Frame* frame : frames.grainOnlyFrames)
      setOpacity(frame, active ? 1.0f : 0.4f);
    if (TextureSection* texture = textureSections_[static_cast<std::size_t>(layer)])
      texture->showGrainEngine(active);
  }
  // The envelopes follow the engines and the play mode too.
  envelopeSection_->showEdited(kPlayMode);
  // An open heads popup follows the engine and play mode at once.
  if (headsPopup != nullptr && headsPopup->isVisible())
    syncHeadsPopup(headsPopup->layer);
}
}  // namespace TessaloomUI
