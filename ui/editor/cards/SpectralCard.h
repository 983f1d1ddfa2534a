// The spectral strip of one layer: stage switches, live spectrum, slot lamps, pitch, the spectral knobs (the
// clarity knob over character and peak lock), the transpose modes, capture and clear, and the "more" popover with
// freeze blend and manual fundamental.
#pragma once

#include "ui/editor/cards/EditorCard.h"

#include <optional>

namespace TessaloomUI
{
class Button;
class HoldButton;
class MomentaryButton;
class Panel;
class PitchReadout;
class SlotIndicator;
class SpectralMorePopover;
class SpectrumDisplay;
class TransposeModeSwitch;

class SpectralCard final : public EditorCard
{
public:
  // Every control edits the given layer's parameters, whichever layer the editor focuses on.
  SpectralCard(const CardContext& context, int layer);
  ~SpectralCard() override;

  // The spectrum, slot lamps and pitch follow the live part; the strip dims by what was captured.
  void showDisplay(const DisplaySnapshot& shown, uint32_t parts) override;

  // The More button's action: opens the popover above the button (below it where there is no room), or closes it
  // when open. The popover is made on first use and lies in the popup host's top layer.
  void toggleMore();
  // Leaving the page: the popover closes without a redraw.
  void closeMore();
  // The popover takes empty bounds as the rest of the strip does, open or not.
  void collapseMore();

  int layer() const { return layer_; }
  Panel& panel() { return *panel_; }
  SpectrumDisplay& spectrum() { return *spectrum_; }
  SlotIndicator& slotIndicator() { return *slots_; }
  PitchReadout& pitchReadout() { return *pitch_; }
  TransposeModeSwitch& transposeSwitch() { return *transpose_; }
  Knob& clarityKnob() { return *clarity_; }
  MomentaryButton& captureButton() { return *capture_; }
  HoldButton& clearButton() { return *clear_; }
  Button& moreButton() { return *more_; }
  // Null until the More button opened it once.
  SpectralMorePopover* morePopover() { return popover_.get(); }
  bool moreOpen() const { return moreOpen_; }

private:
  // What the strip's dimming reads: the stage's switches, whether Partials is 0 and whether nothing is captured.
  struct StripState
  {
    bool on = false;
    bool sao = false;
    bool freeze = false;
    bool noPartials = false;
    bool empty = true;
    bool operator==(const StripState&) const = default;
  };

  void layout(float s, float x, float y, float w, float h) override;
  void showOwnViews(int parameter) override;
  // Applies the dimming rules when what they read has changed since they were last applied.
  void showState();
  void showTransposeMode();
  // The layer's parameter of a layer-1 index.
  int own(int role) const;
  // One host gesture to a 0..1 value; a parameter the plug-in lacks is left alone.
  void send(int parameter, double normalizedValue);
  void placeMore();
  ParamAttachment& attachment(int role) { return *attachmentOf(role); }

  int layer_;
  uint32_t colour_;
  Panel* panel_;
  SpectrumDisplay* spectrum_;
  SlotIndicator* slots_;
  PitchReadout* pitch_;
  TransposeModeSwitch* transpose_;
  Knob* clarity_;
  MomentaryButton* capture_;
  HoldButton* clear_;
  Button* more_;
  std::unique_ptr<SpectralMorePopover> popover_;
  bool moreOpen_ = false;
  bool noCapture_ = true;
  std::optional<StripState> stateShown_;
};
}  // namespace TessaloomUI
