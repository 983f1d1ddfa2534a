// The FX page's delay: times, link, feedback, tape or fade modulation, routing mode, tone, saturation, tempo sync,
// loop and mix, and the echo preview. While the delay follows the tempo its time knobs name note divisions.
#pragma once

#include "ui/editor/cards/EditorCard.h"

namespace TessaloomUI
{
class Dropdown;
class EchoPreview;
class Knob;
class Panel;
class Toggle;

class DelayCard final : public EditorCard
{
public:
  explicit DelayCard(const CardContext& context);

  // With each live part: the time knobs follow the sync switch's presentation, and the right time knob is inactive
  // while the times are linked.
  void showDisplay(const DisplaySnapshot& shown, uint32_t parts) override;

  Panel& panel() { return *panel_; }
  EchoPreview& echoPreview() { return *echo_; }
  Knob& timeLeftKnob() { return *timeLeft_; }
  Knob& timeRightKnob() { return *timeRight_; }
  Toggle& linkToggle() { return *link_; }
  Toggle& syncToggle() { return *sync_; }
  Dropdown& divisionMenu() { return *division_; }

private:
  void layout(float s, float x, float y, float w, float h) override;
  void showOwnViews(int parameter) override;
  // The time knobs' two presentations: note divisions while synced, milliseconds otherwise.
  void showTimeMode();
  void showEchoes();

  Panel* panel_;
  EchoPreview* echo_;
  Knob* timeLeft_;
  Knob* timeRight_;
  Toggle* link_;
  Knob* feedback_;
  Toggle* sync_;
  Dropdown* division_;
  Toggle* loop_;
  Knob* mix_;
  // What the time knobs and the right time knob show now.
  bool synced_ = false;
  bool linked_ = false;
};
}  // namespace TessaloomUI
