// The compressor card's controls, meter and layout.
#include "ui/editor/cards/CompressorCard.h"

#include "params/EParams.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/GRMeter.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/cards/FxLook.h"
#include "ui/editor/layout/Divider.h"
#include "ui/editor/layout/LayoutRules.h"
#include "ui/panels/Panel.h"

#include <algorithm>

namespace TessaloomUI
{
namespace
{
// The knobs by rows of two.
constexpr int kKnobRows[3][2] = {{kCompThreshold, kCompRatio}, {kCompAttack, kCompRelease}, {kCompMakeup, kCompMix}};
}  // namespace

// Each add call makes a control, binds it to its parameter and hands it to the card, so the raw
// pointers kept here stay valid as long as the card.
CompressorCard::CompressorCard(const CardContext& context) : EditorCard(context)
{
  panel_ = styleFxPanel(adopt(std::make_unique<Panel>("COMPRESSOR")), kColourText);
  meter_ = adopt(std::make_unique<GRMeter>());
  meter_->setReduction(0.0f);
  addKnob("Threshold", kCompThreshold, ParamScope::kFixed, 0.0f, 1.0f);
  addKnob("Ratio", kCompRatio, ParamScope::kFixed, 0.0f, 1.0f);
  addKnob("Attack", kCompAttack, ParamScope::kFixed, 0.0f, 1.0f);
  addKnob("Release", kCompRelease, ParamScope::kFixed, 0.0f, 1.0f);
  addKnob("Makeup", kCompMakeup, ParamScope::kFixed, 0.0f, 1.0f);
  addKnob("Mix", kCompMix, ParamScope::kFixed, 0.0f, 1.0f);
  limiter_ = accentToggle(addToggle("Limiter", kCompLimiter, ParamScope::kFixed));
  enable_ = accentToggle(addToggle("On", kCompEnabled, ParamScope::kFixed));
  // Visits only attachments that already exist, so it has to follow the last add call. It also
  // turns on the check-box look of both toggles, on top of their indicator-light variant.
  forEachAttachment(applySectionLook);
}

void CompressorCard::showDisplay(const DisplaySnapshot& shown, uint32_t parts)
{
  // Without the live bit the meter keeps its last reading.
  if ((parts & kDisplayLive) != 0)
    meter_->setReduction(shown.gainReductionDb);
}

void CompressorCard::layout(float s, float x, float y, float w, float h)
{
  placeAt(panel_, x, y, w, h);
  const float ix = x + 14.0f * s;
  const float iw = w - 28.0f * s;
  // Divider offsets count from the panel's corner, hence 14 * s and not ix.
  panel_->setDividers({divider(14.0f * s, 35.0f * s, iw)});

  const float tw = std::min(0.36f * iw, 84.0f * s);
  placeAt(enable_, ix, y + 44.0f * s, tw, 22.0f * s);
  placeAt(limiter_, ix + tw + 8.0f * s, y + 44.0f * s, widthForText(textScale(), tw, {"Limiter"}, 10.0f, false, 30.0f),
          22.0f * s);

  const float mw = std::min(0.22f * iw, 44.0f * s);
  // Right-aligned in the inner width. The floor of 0 keeps the height from going negative on a
  // card shorter than 116 * s.
  placeAt(meter_, ix + iw - mw, y + 94.0f * s, mw, std::max(h - 116.0f * s, 0.0f));

  // The rows start 76 * s down and end 14 * s above the bottom, which makes the 90 * s taken off
  // here.
  const float rh = (h - 90.0f * s) / 3.0f;
  const float rw = iw - mw - 10.0f * s;
  // With s = 1 and h = 390, rh is 100 and 69 is cut to 60; an rh of 60 gives 29, raised to 34.
  const float k = std::clamp(rh - 31.0f * s, 34.0f * s, 60.0f * s);
  const float top = y + 76.0f * s;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 2; ++column)
      if (ParamAttachment* knob = attachmentOf(kKnobRows[row][column]))
        knobCellAt(&knob->control(), s, k, ix + static_cast<float>(column) * rw / 2.0f,
                   top + static_cast<float>(row) * rh, rw / 2.0f, rh);
}
}  // namespace TessaloomUI
