// The FX page's compressor: threshold, ratio, attack, release, makeup and mix, the on and limiter switches, and the
// gain-reduction meter.
#pragma once

#include "ui/editor/cards/EditorCard.h"

namespace TessaloomUI
{
class GRMeter;
class Panel;
class Toggle;

class CompressorCard final : public EditorCard
{
public:
  explicit CompressorCard(const CardContext& context);

  // The meter follows the live part's gain reduction.
  void showDisplay(const DisplaySnapshot& shown, uint32_t parts) override;

  Panel& panel() { return *panel_; }
  GRMeter& meter() { return *meter_; }
  Toggle& enableToggle() { return *enable_; }
  Toggle& limiterToggle() { return *limiter_; }

private:
  void layout(float s, float x, float y, float w, float h) override;

  Panel* panel_;
  GRMeter* meter_;
  Toggle* limiter_;
  Toggle* enable_;
};
}  // namespace TessaloomUI
