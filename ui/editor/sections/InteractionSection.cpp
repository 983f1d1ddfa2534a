// The voice-interaction section: on/off, the cross-modulation direction, follow, vocode and duck, and the
// advanced popover with follower timing and vocoder detail.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/XModBus.h"
#include "ui/editor/FrameSetters.h"
#include "ui/panels/Panel.h"
#include "ui/panels/Popovers.h"

#include <cmath>
#include <limits>

namespace TessaloomUI
{
namespace
{
// Builds the voice interaction card on the synth page and runs its advanced popover. The build
// copies current parameter values into the toggles, the direction control and the knobs; the knobs
// of both card and popover pass through bindInteractionKnob, which sets range and value and
// records the binding. interactionAdvanced is the shared state: the build derives it from the
// parameters to decide whether the popover starts open, and setInteractionAdvanced changes it when
// the user works the toggle.
constexpr uint32_t kAmber = 0xFFD4A44A;
}  // namespace

// Attaches an existing knob to a parameter. The default is written first and the live value over
// it, so a knob without a plugin or a known parameter still shows its default. The binding keeps
// the bare pointer, which means the knob must live as long as its record in paramBindings.
void TessaloomEditor::bindInteractionKnob(Knob* knob, int parameter, float min, float max, float def)
{
  if (knob == nullptr)
    return;
  knob->minValue = min;
  knob->maxValue = max;
  knob->defaultValue = def;
  knob->setValue(def, false);
  if (plugin != nullptr && plugin->hasParam(parameter))
    knob->setValue(static_cast<float>(param(parameter)), false);
  updateKnobValueText(knob, parameter, std::numeric_limits<float>::quiet_NaN());
  knob->valueColour = kAmber;
  bindLayerKnobEdits(knob, parameter, min, max);
  paramBindings.push_back({parameter, parameter, min, max, knob});
}

Knob* TessaloomEditor::makeInteractionKnob(const std::string& label, int parameter, float min, float max, float def)
{
  auto owned = std::make_unique<Knob>();
  // Taken before the move, which leaves the unique_ptr null.
  Knob* knob = owned.get();
  knob->label = label;
  adopt(std::move(owned));
  bindInteractionKnob(knob, parameter, min, max, def);
  knob->style = 3;
  if (silverFrames.complete())
    knob->setFilmstrip(silverFrames.frames, 128, 128, 0.94f);
  knob->sectionStyle = true;
  return knob;
}

void TessaloomEditor::buildInteractionSection()
{
  std::vector<visage::Frame*>& page = pageFrames[kPageSynth];

  interactionPanel = adopt(std::make_unique<Panel>("VOICE", "INTERACTION"));
  interactionPanel->setAccentColor(kAmber);
  interactionPanel->setRaised(true);
  page.push_back(interactionPanel);

  auto enable = adopt(std::make_unique<Toggle>());
  enable->setLabel("Enable");
  enable->lookVariant = Toggle::kIndicatorLight;
  enable->onColour = kAmber;
  enable->on = param(kVIEnabled) > 0.5;
  // The section's dimming follows at once, as it does for the bound toggles.
  enable->setOnToggle(
    [this](bool on)
    {
      // The two ends of a normalized range, so no conversion is needed; the vocode mode handler
      // below has to go through toNormalized first.
      sendGesture(kVIEnabled, on ? 1.0 : 0.0);
      refreshSectionStates();
    });
  interactionEnableToggle = enable;
  page.push_back(enable);

  // The popover starts open for a patch whose advanced settings are off their defaults; the first test that
  // holds decides.
  interactionAdvanced =
    std::abs(param(kVIFollowLag) - 18.0) > 0.001 || std::abs(param(kVIFollowSpan) - 180.0) > 0.001 ||
    std::abs(param(kVIVocodeDetail) - 0.5) > 0.0001 || std::abs(param(kVIVocodeSmooth) - 0.5) > 0.0001 ||
    std::abs(param(kVIVocodeRelease) - 0.5) > 0.0001 || std::abs(param(kVIVocodeIdentity)) > 0.0001 ||
    std::abs(param(kVIVocodeTone) - 0.5) > 0.0001;

  auto advanced = adopt(std::make_unique<Toggle>());
  advanced->setLabel("Advanced");
  advanced->lookVariant = Toggle::kIndicatorLight;
  advanced->onColour = kAmber;
  // Starts from the test above so that toggle and popover agree. A lag of 18.0005 still counts as
  // the default, while 20 opens the popover.
  advanced->on = interactionAdvanced;
  advanced->setOnToggle([this](bool on) { setInteractionAdvanced(on); });
  advancedToggle = advanced;
  page.push_back(advanced);

  auto bus = adopt(std::make_unique<XModBus>());
  bus->directionMode = 1;
  bus->directionMode = static_cast<int>(param(kVIDirection));
  xmodBus = bus;
  page.push_back(bus);

  auto direction = adopt(std::make_unique<SegmentedControl>());
  direction->segments = {"L1 \u2192 L2", "Both", "L2 \u2192 L1"};
  direction->style = SegmentedControl::kDarkTabs;
  direction->bevelLook = true;
  direction->accent = kAmber;
  direction->selectedIndex = static_cast<int32_t>(param(kVIDirection));
  direction->setOnChange(
    [this](int i)
    {
      // The parameter and the bus drawing both hold the segment index: 0 for layer 1 to 2, 1 for
      // both, 2 for layer 2 to 1. Reordering the segments would change what stored values mean.
      setParameterFromUI(kVIDirection, static_cast<double>(i));
      if (xmodBus != nullptr)
      {
        xmodBus->directionMode = i;
        xmodBus->redraw();
      }
    });
  directionControl = direction;
  page.push_back(direction);

  makeInteractionKnob("Follow", kVIFollow, 0.0f, 1.0f, 0.0f);
  makeInteractionKnob("Vocode", kVocodeAmount, 0.0f, 1.0f, 0.0f);
  makeInteractionKnob("Duck", kVIDuck, -1.0f, 1.0f, 0.0f);

  interactionPopover = adopt(std::make_unique<VoiceInteractionAdvancedPopover>());
  advancedPopover = interactionPopover;
  // The popover brings its own knobs, so they are bound here, not created. The defaults 18, 180
  // and 0.5 are repeated in the test that decides whether the popover starts open; change them
  // together.
  bindInteractionKnob(interactionPopover->lag, kVIFollowLag, 0.5f, 80.0f, 18.0f);
  bindInteractionKnob(interactionPopover->span, kVIFollowSpan, 40.0f, 600.0f, 180.0f);
  bindInteractionKnob(interactionPopover->detail, kVIVocodeDetail, 0.0f, 1.0f, 0.5f);
  bindInteractionKnob(interactionPopover->time, kVIVocodeSmooth, 0.0f, 1.0f, 0.5f);
  bindInteractionKnob(interactionPopover->tilt, kVIVocodeTone, 0.0f, 1.0f, 0.5f);
  interactionPopover->vocodeMode.selectedIndex = static_cast<int32_t>(param(kVIVocodeMode));
  interactionPopover->vocodeMode.setOnChange(
    [this](int i)
    {
      if (plugin != nullptr && plugin->hasParam(kVIVocodeMode))
        sendGesture(kVIVocodeMode, plugin->toNormalized(kVIVocodeMode, static_cast<double>(i)));
    });

  // Sets the popover state directly. Unlike setInteractionAdvanced, this path does not look at the
  // enable parameter and leaves interactionAdvancedChosen untouched.
  if (interactionAdvanced)
  {
    interactionPopover->setOnTop(true);
    interactionPopover->openFlag = true;
    advancedPopoverOpen = true;
    interactionPopover->setVisible(true);
    interactionPopover->redraw();
  }
  else
  {
    interactionPopover->close();
    advancedPopoverOpen = false;
    interactionPopover->setVisible(false);
  }
}

// Only opening can be refused; closing goes through whatever the enable parameter says.
void TessaloomEditor::setInteractionAdvanced(bool on)
{
  if (on && !(param(kVIEnabled) > 0.5))
  {
    // Nothing to tune while interaction is off: the toggle springs back.
    if (advancedToggle != nullptr)
    {
      // Writing the field does not run the toggle's callback, so this method is not entered again.
      advancedToggle->on = false;
      advancedToggle->redraw();
    }
    return;
  }
  // Set after the refusal test, so a click that springs back does not count as a choice.
  interactionAdvancedChosen = true;
  interactionAdvanced = on;
  setToggleState(advancedToggle, on);
  if (interactionPopover != nullptr)
  {
    if (on)
    {
      interactionPopover->setOnTop(true);
      interactionPopover->openFlag = true;
      interactionPopover->setVisible(true);
      interactionPopover->redraw();
    }
    else
    {
      interactionPopover->close();
      interactionPopover->setVisible(false);
    }
    advancedPopoverOpen = on;
  }
  if (popupBackdrop != nullptr)
    popupBackdrop->setVisible(on);
  // Page visibility and layout are redone last, once the flags, the popover and the backdrop all
  // hold the new state.
  updatePageVisibility();
  resized();
}
}  // namespace TessaloomUI
