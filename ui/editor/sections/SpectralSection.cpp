// The spectral strip of one layer: stage switches, live spectrum, slot lamps, pitch, the spectral knobs, capture
// and clear, and the "more" popover with freeze blend and manual fundamental.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/HoldButton.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/PitchReadout.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/SlotIndicator.h"
#include "ui/controls/SpectrumDisplay.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/TransposeModeSwitch.h"
#include "ui/editor/sections/LayerSlots.h"
#include "ui/panels/Panel.h"
#include "ui/panels/Popovers.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Builds a layer's spectral strip on the synth page and keeps its switches and popover in step
// with the parameters. Layer 1 indices serve both layers: adding layer * kLayer2ParamOffset
// selects the right set, and the controls are remembered in that layer's LayerFrames. User input
// leaves through sendGesture, while syncSectionSwitches carries values back to the transpose
// switches. The popover is created the first time it is asked for, so the build has to run first
// to provide the button that anchors it.
TransposeModeSwitch::Mode transposeModeFor(double blend)
{
  // The ends are matched with a margin of 0.001, so a rounded value still counts as an end: 0.9995
  // gives Formant, 0.0004 gives Pitch and 0.3 gives Both.
  if (blend >= 0.999)
    return TransposeModeSwitch::Mode::Formant;
  if (blend <= 0.001)
    return TransposeModeSwitch::Mode::Pitch;
  return TransposeModeSwitch::Mode::Both;
}

// Each value returned here maps back to the same mode in transposeModeFor. The other direction
// loses detail: a blend of 0.3 shows as Both, but picking Both sends 0.5.
double blendFor(TransposeModeSwitch::Mode mode)
{
  switch (mode)
  {
    case TransposeModeSwitch::Mode::Formant: return 1.0;
    case TransposeModeSwitch::Mode::Pitch: return 0.0;
    default: return 0.5;
  }
}
}  // namespace

void TessaloomEditor::buildSpectralSection(int layer)
{
  // The layer indexes per-layer arrays below, so it is forced into range first; 5 builds layer
  // index 1.
  layer = std::clamp(layer, 0, 1);
  const auto index = static_cast<std::size_t>(layer);
  const int p = layer * kLayer2ParamOffset;
  const uint32_t colour = kLayerColours[index];
  LayerFrames& frames = layerFrames[index];
  std::vector<visage::Frame*>& page = pageFrames[kPageSynth];

  auto panel = adopt(std::make_unique<Panel>("SPECTRAL", layer == 0 ? "LAYER 1" : "LAYER 2"));
  panel->setAccentColor(colour);
  panel->setRaised(true);
  spectralPanels[index] = panel;
  frames.spectralPanel = panel;
  page.push_back(panel);

  for (auto [label, rel] :
       {std::pair{"Enable", kV1SpecOn}, std::pair{"SAO", kV1SAO}, std::pair{"Freeze", kV1SpecFreeze}})
  {
    Toggle* toggle = makeParamToggle(label, rel, p);
    toggle->lookVariant = Toggle::kIndicatorLight;
    toggle->onColour = colour;
  }

  auto spectrum = adopt(std::make_unique<SpectrumDisplay>());
  spectrum->colour = colour;
  frames.spectrum = spectrum;
  auto slots = adopt(std::make_unique<SlotIndicator>());
  slots->scanSlot = -1;
  slots->colour = colour;
  frames.slotIndicator = slots;
  auto pitch = adopt(std::make_unique<PitchReadout>());
  pitch->frequency = 110.0f;
  frames.pitchReadout = pitch;

  makeParamKnob("Focus", kV1SpecFocus, p, -1.0f, 1.0f, colour);
  makeParamKnob("Transpose", kV1FormantShift, p, -24.0f, 24.0f, colour);

  auto transpose = adopt(std::make_unique<TransposeModeSwitch>());
  transpose->mode = transposeModeFor(param(p + kV1FPBlend));
  // p is captured by value because the callback runs long after this function's locals are gone.
  transpose->onChange = [this, p](TransposeModeSwitch::Mode mode) { sendGesture(p + kV1FPBlend, blendFor(mode)); };
  frames.transposeSwitch = transpose;

  makeParamKnob("Tilt", kV1SpectralTilt, p, -1.0f, 1.0f, colour);
  makeClarityKnob(p, colour);
  makeParamKnob("Partials", kV1Partials, p, -1.0f, 1.0f, colour);
  makeParamKnob("Scan", kV1Scan, p, 0.0f, 1.0f, colour);

  // This has to follow the knobs above: styling finds controls through their parameter bindings
  // and skips a parameter that has none yet.
  styleSpectralControls(p, colour);

  // Capture and Clear are momentary: the parameter goes up and straight back down, two gestures each.
  auto capture = adopt(std::make_unique<MomentaryButton>());
  capture->setLabel("Capture");
  capture->colour = colour;
  capture->bevelLook = true;
  capture->setOnPress(
    [this, p]
    {
      // The order matters: ending on 0 leaves the parameter low, so the next press is a rise from
      // 0 to 1 again.
      sendGesture(p + kV1Capture, 1.0);
      sendGesture(p + kV1Capture, 0.0);
    });
  frames.captureButton = capture;

  auto clear = adopt(std::make_unique<HoldButton>());
  clear->label = "Clear";
  clear->colour = colour;
  clear->onHold = [this, p]
  {
    sendGesture(p + kV1Clear, 1.0);
    sendGesture(p + kV1Clear, 0.0);
  };
  frames.clearButton = clear;

  // The callback looks moreButton up when it runs instead of capturing it, because the field is
  // assigned only after makeButton has returned.
  frames.moreButton =
    makeButton("\u22EF More", [this, layer]
               { toggleSpectralMorePopover(layer, layerFrames[static_cast<std::size_t>(layer)].moreButton); });

  // The casts give the braced list a single element type; with mixed pointer types the loop would
  // not compile.
  for (visage::Frame* frame :
       {static_cast<visage::Frame*>(spectrum), static_cast<visage::Frame*>(slots), static_cast<visage::Frame*>(pitch),
        static_cast<visage::Frame*>(transpose), static_cast<visage::Frame*>(capture),
        static_cast<visage::Frame*>(clear), static_cast<visage::Frame*>(frames.moreButton)})
    page.push_back(frame);
}

// The strip's knobs (and any other control bound to their parameters) take the section look in the layer's colour.
void TessaloomEditor::styleSpectralControls(int layerOffset, uint32_t colour)
{
  // These are layer 1 indices, so the offset is added before the lookup. A binding may hold a
  // knob, dropdown, segmented control or toggle, which is why each pointer is tested on its own.
  for (int rel : {kV1SpecFocus, kV1FormantShift, kV1SpectralTilt, kV1SpecChar, kV1Partials, kV1Scan})
  {
    ParamBinding* b = findBindingByParam(layerOffset + rel);
    if (b == nullptr)
      continue;
    if (b->knob != nullptr)
      b->knob->sectionStyle = true;
    if (b->dropdown != nullptr)
      b->dropdown->raisedLook = true;
    if (b->segmented != nullptr)
    {
      b->segmented->bevelLook = true;
      b->segmented->accent = colour;
    }
    if (b->toggle != nullptr)
    {
      b->toggle->onColour = colour;
      b->toggle->lookVariant = Toggle::kIndicatorLight;
    }
  }
}

// Switches the layer's popover between open and closed, with spectralMoreOpen as the deciding
// state. An invalid layer is ignored here, not clamped as in the builder.
void TessaloomEditor::toggleSpectralMorePopover(int layer, visage::Frame* anchor)
{
  if (layer < 0 || layer > 1)
    return;
  const auto index = static_cast<std::size_t>(layer);
  const int p = layer * kLayer2ParamOffset;
  LayerFrames& frames = layerFrames[index];
  // This is a reference to the stored pointer, so the assignment below fills the array slot. With
  // a plain copy the slot would stay null and each click would create another popover.
  SpectralMorePopover*& popover = spectralMorePopovers[index];
  if (popover == nullptr)
  {
    popover = adopt(std::make_unique<SpectralMorePopover>());
    frames.spectralMorePopover = popover;
    popover->setBounds(0, 0, 0, 0);
    // Every opening reloads the controls, so a preset loaded meanwhile never leaves them stale.
    popover->readValues = [this, p]
    {
      return SpectralMorePopover::Values{static_cast<float>(param(p + kV1FrzBlend)),
                                         static_cast<float>(param(p + kV1Fund)), param(p + kV1FundMan) > 0.5};
    };
    // The knob's value goes through normalizeForControl before it is sent, whereas the pin toggle
    // below sends 0 or 1 directly.
    popover->blendKnob().setOnValueChange(
      [this, p](float x)
      { sendGesture(p + kV1FrzBlend, normalizeForControl(p + kV1FrzBlend, static_cast<double>(x), 0.0f, 0.0f)); });
    popover->fundamentalKnob().setOnValueChange(
      [this, p](float x)
      { sendGesture(p + kV1Fund, normalizeForControl(p + kV1Fund, static_cast<double>(x), 0.0f, 0.0f)); });
    popover->pinToggle().setOnToggle([this, p](bool on) { sendGesture(p + kV1FundMan, on ? 1.0 : 0.0); });
  }

  if (frames.spectralMoreOpen)
  {
    frames.spectralMoreOpen = false;
    popover->close();
    return;
  }
  const visage::Bounds a = anchor != nullptr ? anchor->bounds() : visage::Bounds{};
  const float width = SpectralMorePopover::kOpenWidth;
  const float height = SpectralMorePopover::kOpenHeight;
  // The right edges are aligned, but never past the left border: with an anchor at x 300, 60 wide,
  // and a popover 200 wide, left is 160.
  const float left = std::max(0.0f, std::trunc(a.x + a.width - width));
  // The place above the anchor is tried first, with a gap of 4. For an anchor at y 100, 20 high,
  // and a popover 150 high, that gives -54, so it goes below at 124 instead.
  float top = std::trunc(a.y - height - 4.0f);
  if (top < 0.0f)
    top = std::trunc(a.y + a.height + 4.0f);
  frames.spectralMoreOpen = true;
  popover->open(left, top);
}

void TessaloomEditor::syncSectionSwitches()
{
  // A layer whose switch has not been built has a null pointer and is passed over.
  for (int layer = 0; layer < 2; ++layer)
    if (TransposeModeSwitch* transpose = layerFrames[static_cast<std::size_t>(layer)].transposeSwitch)
    {
      const TransposeModeSwitch::Mode mode = transposeModeFor(param(layer * kLayer2ParamOffset + kV1FPBlend));
      // Only a change of mode causes a redraw: a blend moving from 0.3 to 0.4 stays Both. The
      // field is set directly and onChange is not called, so syncing sends no gesture back.
      if (transpose->mode != mode)
      {
        transpose->mode = mode;
        transpose->redraw();
      }
    }
}
}  // namespace TessaloomUI
