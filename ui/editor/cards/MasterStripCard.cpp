// The master strip's controls, meters and layout.
#include "ui/editor/cards/MasterStripCard.h"

#include "params/EParams.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/VUMeter.h"
#include "ui/editor/cards/HeaderCard.h"
#include "ui/editor/layout/LayoutRules.h"
#include "ui/panels/Panel.h"

#include <algorithm>

namespace TessaloomUI
{
namespace
{
constexpr uint32_t kStripAccent = 0xFFB65E45;
constexpr uint32_t kStripLayer2Accent = 0xFF527F65;
constexpr uint32_t kStripMuteColour = 0xFFE05040;
}  // namespace

// Makes and styles the controls but gives them no position; layout does that. In the per-layer
// arrays index 0 is L1 and index 1 is L2, an order the slot() accessors and the loops in layout
// rely on. The panel and meters pass to adopt as unique_ptr, so the card keeps plain pointers and
// must not delete them.
MasterStripCard::MasterStripCard(const CardContext& context) : EditorCard(context)
{
  panel_ = adopt(std::make_unique<Panel>("MASTER"));
  panel_->setRaised(true);
  panel_->setFaceColor(0xFFE5D9BF);
  panel_->setTitleColor(kColourText);
  panel_->setAccentColor(kColourMutedHeader);
  trims_[0] = addSlider("L1 trim", kV1LayerTrim, ParamScope::kFixed, -70.0f, 12.0f);
  trims_[1] = addSlider("L2 trim", kV2LayerTrim, ParamScope::kFixed, -70.0f, 12.0f);
  for (Slider* trim : trims_)
  {
    trim->orientation = 1;
    trim->verticalStyle = 1;
  }
  dryWet_ = addSlider("", kDryWet, ParamScope::kFixed, 0.0f, 1.0f);
  dryWet_->orientation = 0;
  dryWet_->leftLabel = "DRY";
  dryWet_->rightLabel = "WET";

  mutes_ = {pillToggle(addToggle("M", kV1Mute, ParamScope::kFixed), kStripMuteColour),
            pillToggle(addToggle("M", kV2Mute, ParamScope::kFixed), kStripMuteColour)};
  solos_ = {pillToggle(addToggle("S", kV1Solo, ParamScope::kFixed), kStripAccent),
            pillToggle(addToggle("S", kV2Solo, ParamScope::kFixed), kStripAccent)};

  pans_[0] = addKnob("Pan", kV1Pan, ParamScope::kFixed, -1.0f, 1.0f, kStripAccent);
  pans_[1] = addKnob("Pan", kV1Pan, ParamScope::kFixed, -1.0f, 1.0f, kStripLayer2Accent, 1);
  for (Knob* pan : pans_)
    pan->sectionStyle = true;
  meters_[0] = adopt(std::make_unique<VUMeter>());
  meters_[1] = adopt(std::make_unique<VUMeter>());

  for (std::size_t i = 0; i < powers_.size(); ++i)
  {
    powers_[i] = addToggle("", i == 0 ? kV1Enable : kV2Enable, ParamScope::kFixed);
    powers_[i]->iconKind = Toggle::kIconPower;
    powers_[i]->lookVariant = Toggle::kTextOnly;
  }
}

void MasterStripCard::showDisplay(const DisplaySnapshot& shown, uint32_t parts)
{
  // Without the live bit the meters keep the last level they were given.
  if ((parts & kDisplayLive) == 0)
    return;
  // Needs a levelDb entry for each meter, so adding a meter means widening the snapshot too.
  for (std::size_t channel = 0; channel < meters_.size(); ++channel)
    meters_[channel]->setLevel(shown.levelDb[channel]);
}

void MasterStripCard::layout(float s, float x, float y, float w, float h)
{
  placeAt(panel_, x, y, w, h);

  const float m = 8.0f * s;
  // The 3.6 is not multiplied by s, unlike the margins. With s = 1 and w = 203.6, iw is 200 - 16 =
  // 184.
  const float iw = std::max(w - 3.6f, 0.0f) - 2.0f * m;
  const float ih = std::max(h - 3.6f, 0.0f) - 43.0f * s - 3.0f * m;
  const float mw = 2.0f * 12.0f * s + 2.0f * s;
  // The width left of the meters, shared by the two layer columns. Continuing with iw = 184: mw is
  // 26, v is 150, cw is 73 and pk stops at its cap of 52.
  const float v = iw - mw - m;
  const float cw = (v - 4.0f * s) / 2.0f;
  const float pk = std::min(cw, 52.0f * s);
  const float slack = std::max((v - (2.0f * cw + 4.0f * s)) / 2.0f, 0.0f);
  const float columns[2] = {x + m + slack, x + m + slack + cw + 4.0f * s};
  // Top of the dry/wet row, which is 32 s high; the trims and meters above are sized to end one
  // margin short of it.
  const float dy = y + 43.0f * s + ih - 32.0f * s;

  // The strip never shows the switches.
  for (Toggle* toggle : {mutes_[0], mutes_[1], solos_[0], solos_[1], powers_[0], powers_[1]})
    collapse(toggle);

  const float ph = pk + 9.0f * s + 9.0f * s + 27.0f * s / 14.0f;
  // Below the default size a trim fader widens about its column's centre until its caption fits; the columns are
  // 4 s apart, which leaves room for the few pixels this takes.
  const float tw = widthForText(textScale(), std::max(cw, 30.0f * s), {"L1 trim", "L2 trim"}, 9.0f, true, 0.0f);
  const float ty = y + 43.0f * s + ph + m;
  for (std::size_t i = 0; i < 2; ++i)
  {
    // Both controls are centred on the column. A trim wider than its column gets a negative offset
    // and overhangs equally: cw = 30 and tw = 32 move it 1 to the left.
    const float c = columns[i];
    placeAt(pans_[i], c + (cw - pk) / 2.0f, y + 43.0f * s, pk, ph);
    // The floor of 20 s keeps a fader on a short card, even where it then reaches into the dry/wet
    // row.
    placeAt(trims_[i], c + (cw - tw) / 2.0f, ty, tw, std::max(dy - ty - m, 20.0f * s));
  }

  // Dividers are measured from the panel's corner, so x and y are left out here.
  panel_->setDividers({{8.0f * s, 35.0f * s, iw, 0.65f},
                       {iw - mw + 4.0f * s, 43.0f * s, 0.65f, ih - 32.0f * s},
                       {8.0f * s, 43.0f * s + ih - 35.0f * s, iw, 0.65f}});

  // Puts the meters 4 s right of the upright divider, with the second one ending at the inner
  // right edge, x + m + iw.
  const float meterX = x + iw - mw + 8.0f * s;
  const float meterY = y + 61.0f * s;
  for (std::size_t i = 0; i < 2; ++i)
    placeAt(meters_[i], meterX + static_cast<float>(i) * (12.0f * s + 2.0f * s), meterY, 12.0f * s, dy - meterY - m);
  placeAt(dryWet_, x + m, dy, iw, 32.0f * s);
}
}  // namespace TessaloomUI
