// The voice-interaction card: on/off, the cross-modulation direction, follow, vocode and duck, and the
// advanced popover with follower timing and vocoder detail.
#pragma once

#include "ui/editor/cards/EditorCard.h"

namespace TessaloomUI
{
class Knob;
class Panel;
class SegmentedControl;
class Toggle;
class VoiceInteractionAdvancedPopover;
class XModBus;

class InteractionCard final : public EditorCard
{
public:
  // knobFaces is the strip the three amount knobs take once it is complete. The popover starts open for a patch
  // whose advanced settings are off their defaults.
  InteractionCard(const CardContext& context, const FrameStrip& knobFaces);

  // Each tick: the section states again (the full refresh's dimmed Advanced toggle lit), and the bus follows the
  // live interaction amount and each layer's spectrum level.
  void showDisplay(const DisplaySnapshot& shown, uint32_t parts) override;

  // The "Advanced" toggle's change: opens or closes the popover, refused while interaction is off. The root is
  // told through the popup host (kInteractionAdvanced), so that its backdrop and layout follow.
  void setAdvanced(bool on);
  // Whether the popover is wanted (it shows with the card's page), and whether the user has chosen that.
  bool advanced() const { return advanced_; }
  bool advancedChosen() const { return advancedChosen_; }
  bool popoverOpen() const { return popoverOpen_; }
  // The card's page showed (or another page did): the wanted popover shows with it and closes with it. True when
  // the popover showed or closed, so that the root's backdrop follows.
  bool followPage(bool shown);
  // A click outside every popup: an open popover closes as the user's choice. True when it was open.
  bool closeAdvanced();

  Panel& panel() { return *panel_; }
  Toggle& enableToggle() { return *enable_; }
  Toggle& advancedToggle() { return *advancedToggle_; }
  XModBus& bus() { return *bus_; }
  SegmentedControl& directionControl() { return *direction_; }
  // Made as a child of the card; the root lifts it into its own floating layer (a child of the card's
  // parent), over the neighbouring cards, and lays the card out in that parent's coordinates.
  VoiceInteractionAdvancedPopover& advancedPopover() { return *popover_; }

private:
  void layout(float s, float x, float y, float w, float h) override;
  void showOwnViews(int parameter) override;
  // The card dims while interaction is off; its two switches stay lit.
  void showEnabled();
  // The switches, the direction and the popover from the parameters; opens the popover once for a patch that uses
  // its settings, until the user has chosen.
  void showSettings();
  void showPopover(bool open);
  // Bounds for the popover in the parent's coordinates, wherever it lives.
  void placePopover(float x, float y, float w, float h);

  Panel* panel_;
  Toggle* enable_;
  Toggle* advancedToggle_;
  XModBus* bus_;
  SegmentedControl* direction_;
  Knob* amountKnobs_[3];
  VoiceInteractionAdvancedPopover* popover_;
  bool advanced_ = false;
  bool advancedChosen_ = false;
  bool popoverOpen_ = false;
};
}  // namespace TessaloomUI
