// The delay card's controls, echo preview, time presentation and layout.
#include "ui/editor/cards/DelayCard.h"

#include "params/EParams.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/EchoPreview.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/editor/cards/FxLook.h"
#include "ui/editor/layout/Divider.h"
#include "ui/editor/layout/LayoutRules.h"
#include "ui/panels/Panel.h"

#include <algorithm>

namespace TessaloomUI
{
namespace
{
// The 5..2730 ms range in 16 equal steps, one per division.
constexpr float kDivisionStepMs = 2725.0f / 15.0f;
// The knobs by rows of three.
constexpr int kDelayKnobRows[2][3] = {{kDelayTimeL, kDelayTimeR, kDelayFeedback}, {kDelayTone, kDelaySat, kDelayMix}};
}  // namespace

DelayCard::DelayCard(const CardContext& context) : EditorCard(context)
{
  panel_ = styleFxPanel(adopt(std::make_unique<Panel>("DELAY")), kColourMutedHeader);
  panel_->setMutedRowLabels(true);
  echo_ = adopt(std::make_unique<EchoPreview>());
  echo_->leftTimeMs = 500.0f;
  echo_->rightTimeMs = 500.0f;
  echo_->feedback = 0.3f;
  echo_->mix = 0.0f;
  echo_->linked = true;

  timeLeft_ = addKnob("Time L", kDelayTimeL, ParamScope::kFixed, 5.0f, 2730.0f);
  timeLeft_->logScale = true;
  timeRight_ = addKnob("Time R", kDelayTimeR, ParamScope::kFixed, 5.0f, 2730.0f);
  timeRight_->logScale = true;
  link_ = accentToggle(addToggle("Link", kDelayLinkLR, ParamScope::kFixed));
  feedback_ = addKnob("Feedback", kDelayFeedback, ParamScope::kFixed, 0.0f, 1.25f);
  addSegmented(kDelayModMode, ParamScope::kFixed, {"Tape", "Fade"});
  addSegmented(kDelayMode, ParamScope::kFixed, {"Dual", "Ping", "Single", "Cascade"});
  addKnob("Tone", kDelayTone, ParamScope::kFixed, -1.0f, 1.0f);
  addKnob("Saturation", kDelaySat, ParamScope::kFixed, 0.0f, 1.0f);
  sync_ = accentToggle(addToggle("Sync", kDelaySync, ParamScope::kFixed));
  division_ = addDropdown(kDelayClockDiv, ParamScope::kFixed,
                          {"1/4", "1/3", "1/2", "2/3", "3/4", "1/1", "3/2", "2/1", "3/1", "4/1"});
  loop_ = accentToggle(addToggle("Loop", kDelayInfiniteLoop, ParamScope::kFixed));
  mix_ = addKnob("Mix", kDelayMix, ParamScope::kFixed, 0.0f, 1.0f);
  // The division menu keeps its plain look: the page never shows it.
  forEachAttachment(
    [](ParamAttachment& attachment)
    {
      if (attachment.parameter() != kDelayClockDiv)
        applySectionLook(attachment);
    });
  // Sync reads as a two-sided switch (free on the left, synced on the right), not a check box.
  sync_->checkboxLook = false;
  sync_->splitLook = true;
  sync_->redraw();
  showOwnViews(-1);
}

void DelayCard::showDisplay(const DisplaySnapshot& shown, uint32_t parts)
{
  (void)shown;
  if ((parts & kDisplayLive) == 0)
    return;
  showTimeMode();
  const bool linked = paramValue(kDelayLinkLR) > 0.5;
  if (linked != linked_)
  {
    linked_ = linked;
    timeRight_->setActive(!linked);
  }
}

void DelayCard::showTimeMode()
{
  const bool synced = paramValue(kDelaySync) > 0.5;
  if (synced == synced_)
    return;
  synced_ = synced;
  for (const auto& [knob, parameter] : {std::pair{timeLeft_, kDelayTimeL}, std::pair{timeRight_, kDelayTimeR}})
  {
    if (synced)
    {
      knob->logScale = false;
      knob->step = kDivisionStepMs;
      knob->setValueFormatter(DelayDivisionLabel);
      // Snaps the knob to its division and shows the name; the parameter keeps its value.
      knob->setValue(knob->value(), false);
    }
    else
    {
      knob->step = 0.0f;
      knob->logScale = true;
      knob->setValueFormatter({});
      // When sync turns off the plug-in keeps the delay's time by writing the division's milliseconds into the
      // parameter (with or without an editor); the knob shows whatever the parameter holds now.
      const auto v = static_cast<float>(paramValue(parameter));
      knob->setValue(v, false);
      showKnobValueText(link(), *knob, parameter, v);
    }
  }
}

void DelayCard::showOwnViews(int parameter)
{
  if (parameter < 0 || parameter == kDelayTimeL || parameter == kDelayTimeR || parameter == kDelayFeedback ||
      parameter == kDelayMix || parameter == kDelayLinkLR)
    showEchoes();
}

void DelayCard::showEchoes()
{
  // The preview draws what the knobs show.
  echo_->leftTimeMs = std::max(timeLeft_->value(), 5.0f);
  echo_->rightTimeMs = std::max(timeRight_->value(), 5.0f);
  echo_->feedback = std::clamp(feedback_->value(), 0.0f, 1.0f);
  echo_->mix = std::clamp(mix_->value(), 0.0f, 1.0f);
  echo_->linked = link_->on;
  echo_->redraw();
}

void DelayCard::layout(float s, float x, float y, float w, float h)
{
  placeAt(panel_, x, y, w, h);
  // Neither the echo preview nor the division menu has a place on this page.
  collapse(echo_);
  collapse(division_);
  const float ix = x + 14.0f * s;
  const float iw = w - 28.0f * s;

  placeAt(&attachmentOf(kDelayModMode)->control(), ix, y + 44.0f * s, std::min(0.38f * iw, 128.0f * s), 22.0f * s);
  placeAt(sync_, ix + iw - 92.0f * s, y + 44.0f * s, 92.0f * s, 22.0f * s);
  const float linkW = widthToFit(textScale(), 70.0f * s, link_);
  placeAt(link_, ix + iw - 92.0f * s - 8.0f * s - linkW, y + 44.0f * s, linkW, 22.0f * s);

  const float rh = (h - 152.0f * s) / 2.0f;
  const float k = std::clamp(rh - 31.0f * s, 36.0f * s, 64.0f * s);
  const float r1 = y + 74.0f * s;
  const float rows[2] = {r1, r1 + rh + 64.0f * s};
  const float u = iw / 3.0f;
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column)
      knobCellAt(&attachmentOf(kDelayKnobRows[row][column])->control(), s, k, ix + static_cast<float>(column) * u,
                 rows[row], u, rh);

  const float lw = widthForText(textScale(), 72.0f * s, {"Loop"}, 10.0f, false, 30.0f);
  placeAt(&attachmentOf(kDelayMode)->control(), ix, r1 + rh + 28.0f * s, std::max(iw - lw - 10.0f * s, 0.0f),
          22.0f * s);
  placeAt(loop_, ix + iw - lw, r1 + rh + 28.0f * s, lw, 22.0f * s);

  panel_->setRowLabels({{"ROUTING", 80.0f * s + rh, 14.0f * s, iw}});
  panel_->setDividers({divider(14.0f * s, 35.0f * s, iw)});
}
}  // namespace TessaloomUI
