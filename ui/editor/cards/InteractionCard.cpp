// The voice-interaction card's controls, popover, dimming and layout.
#include "ui/editor/cards/InteractionCard.h"

#include "params/EParams.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/XModBus.h"
#include "ui/editor/FrameSetters.h"
#include "ui/editor/FrameStrip.h"
#include "ui/editor/layout/Divider.h"
#include "ui/editor/layout/LayoutRules.h"
#include "ui/panels/Panel.h"
#include "ui/panels/Popovers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace TessaloomUI
{
namespace
{
constexpr uint32_t kAmber = 0xFFD4A44A;
constexpr int kAmountParams[3] = {kVIFollow, kVocodeAmount, kVIDuck};

// Redraws only on a change.
void showOpacity(visage::Frame* frame, float alpha)
{
  if (frame->alphaTransparency() != alpha)
  {
    frame->setAlphaTransparency(alpha);
    frame->redraw();
  }
}

Toggle* indicatorToggle(Toggle* toggle)
{
  toggle->lookVariant = Toggle::kIndicatorLight;
  toggle->onColour = kAmber;
  return toggle;
}
}  // namespace

InteractionCard::InteractionCard(const CardContext& context, const FrameStrip& knobFaces) : EditorCard(context)
{
  panel_ = adopt(std::make_unique<Panel>("VOICE", "INTERACTION"));
  panel_->setAccentColor(kAmber);
  panel_->setRaised(true);

  enable_ = indicatorToggle(addToggle("Enable", kVIEnabled, ParamScope::kFixed));

  // The popover starts open for a patch whose advanced settings are off their defaults; the first test that
  // holds decides.
  advanced_ =
    std::abs(paramValue(kVIFollowLag) - 18.0) > 0.001 || std::abs(paramValue(kVIFollowSpan) - 180.0) > 0.001 ||
    std::abs(paramValue(kVIVocodeDetail) - 0.5) > 0.0001 || std::abs(paramValue(kVIVocodeSmooth) - 0.5) > 0.0001 ||
    std::abs(paramValue(kVIVocodeRelease) - 0.5) > 0.0001 || std::abs(paramValue(kVIVocodeIdentity)) > 0.0001 ||
    std::abs(paramValue(kVIVocodeTone) - 0.5) > 0.0001;

  auto advanced = std::make_unique<Toggle>();
  advanced->setLabel("Advanced");
  advanced->on = advanced_;
  advanced->setOnToggle([this](bool on) { setAdvanced(on); });
  advancedToggle_ = indicatorToggle(adopt(std::move(advanced)));

  bus_ = adopt(std::make_unique<XModBus>());
  bus_->directionMode = static_cast<int>(paramValue(kVIDirection));

  auto direction = std::make_unique<SegmentedControl>();
  direction->segments = {"L1 \u2192 L2", "Both", "L2 \u2192 L1"};
  direction->style = SegmentedControl::kDarkTabs;
  direction->bevelLook = true;
  direction->accent = kAmber;
  attach<DropdownAttachment>(*direction, kVIDirection, ParamScope::kFixed)
    .setAfterEdit(
      [this]
      {
        bus_->directionMode = direction_->selectedIndex;
        bus_->redraw();
      });
  direction_ = adopt(std::move(direction));

  // Amber amount knobs with the silver face, not the parameter knobs' puck.
  const char* const labels[3] = {"Follow", "Vocode", "Duck"};
  for (int i = 0; i < 3; ++i)
  {
    auto owned = std::make_unique<Knob>();
    owned->label = labels[i];
    attach<KnobAttachment>(*owned, kAmountParams[i], ParamScope::kFixed, kAmountParams[i] == kVIDuck ? -1.0f : 0.0f,
                           1.0f);
    Knob* knob = adopt(std::move(owned));
    knob->valueColour = kAmber;
    knob->style = 3;
    if (knobFaces.complete())
      knob->setFilmstrip(knobFaces.frames, 128, 128, 0.94f);
    knob->sectionStyle = true;
    amountKnobs_[i] = knob;
  }

  popover_ = adopt(std::make_unique<VoiceInteractionAdvancedPopover>());
  struct Detail
  {
    Knob* knob;
    int parameter;
    float min, max;
  };
  for (const Detail& detail :
       {Detail{popover_->lag, kVIFollowLag, 0.5f, 80.0f}, Detail{popover_->span, kVIFollowSpan, 40.0f, 600.0f},
        Detail{popover_->detail, kVIVocodeDetail, 0.0f, 1.0f}, Detail{popover_->time, kVIVocodeSmooth, 0.0f, 1.0f},
        Detail{popover_->tilt, kVIVocodeTone, 0.0f, 1.0f}})
  {
    attach<KnobAttachment>(*detail.knob, detail.parameter, ParamScope::kFixed, detail.min, detail.max);
    detail.knob->valueColour = kAmber;
  }
  attach<DropdownAttachment>(popover_->vocodeMode, kVIVocodeMode, ParamScope::kFixed);
  showPopover(advanced_);
  showEnabled();
}

void InteractionCard::showPopover(bool open)
{
  if (open)
  {
    popover_->setOnTop(true);
    popover_->openFlag = true;
    popover_->setVisible(true);
    popover_->redraw();
  }
  else
  {
    popover_->close();
    popover_->setVisible(false);
  }
  popoverOpen_ = open;
}

void InteractionCard::setAdvanced(bool on)
{
  if (on && !(paramValue(kVIEnabled) > 0.5))
  {
    // Nothing to tune while interaction is off: the toggle springs back.
    advancedToggle_->on = false;
    advancedToggle_->redraw();
    return;
  }
  advancedChosen_ = true;
  advanced_ = on;
  setToggleState(advancedToggle_, on);
  showPopover(on);
  context().popups.openPopup(PopupHost::Popup::kInteractionAdvanced, 0);
}

bool InteractionCard::followPage(bool shown)
{
  if (shown && advanced_)
  {
    popover_->setOnTop(true);
    popoverOpen_ = true;
    popover_->setVisible(true);
    popover_->redraw();
    return true;
  }
  if (!shown && popoverOpen_)
  {
    popoverOpen_ = false;
    popover_->setOnTop(false);
    popover_->setVisible(false);
    popover_->setBounds(0, 0, 0, 0);
    return true;
  }
  return false;
}

bool InteractionCard::closeAdvanced()
{
  if (!popoverOpen_)
    return false;
  followPage(false);
  // Closed by the user: the refresh must not reopen it for this patch.
  advanced_ = false;
  advancedChosen_ = true;
  advancedToggle_->on = false;
  advancedToggle_->redraw();
  return true;
}

void InteractionCard::showOwnViews(int parameter)
{
  // Any edit or moved parameter (a spectral stage's switch among them) shows the section states again, with both
  // switches lit; the full refresh then dims the Advanced toggle while interaction is off, until the idle tick's
  // section states (showDisplay) light it again.
  showEnabled();
  if (parameter < 0)
    showSettings();
  else if (parameter == kVIDirection)
  {
    bus_->directionMode = static_cast<int>(paramValue(kVIDirection));
    bus_->redraw();
  }
}

void InteractionCard::showEnabled()
{
  const float alpha = paramValue(kVIEnabled) > 0.5 ? 1.0f : 0.38f;
  showOpacity(bus_, alpha);
  showOpacity(direction_, alpha);
  for (Knob* knob : amountKnobs_)
    showOpacity(knob, alpha);
  showOpacity(popover_, alpha);
  showOpacity(enable_, 1.0f);
  showOpacity(advancedToggle_, 1.0f);
}

void InteractionCard::showSettings()
{
  const bool on = paramValue(kVIEnabled) > 0.5;
  showOpacity(advancedToggle_, on ? 1.0f : 0.4f);
  if (advanced_)
    showOpacity(popover_, on ? 1.0f : 0.4f);

  // Opens by itself once for a patch that uses the advanced settings (Follow Lag through Vocode Mode), until the
  // user has chosen.
  bool inUse = false;
  const PluginLink& plugin = link();
  for (int p = kVIFollowLag; p <= kVIVocodeMode; ++p)
    if (plugin.hasParam(p) &&
        std::abs(plugin.paramValue(p) - plugin.paramDefault(p)) > 1e-4 * (plugin.paramMax(p) - plugin.paramMin(p)))
      inUse = true;
  if (!advancedChosen_ && inUse && !advanced_ && on)
  {
    advanced_ = true;
    context().popups.openPopup(PopupHost::Popup::kInteractionAdvanced, 0);
  }
  setToggleState(advancedToggle_, advanced_);

  direction_->selectedIndex = static_cast<int32_t>(paramValue(kVIDirection));
  direction_->redraw();
  bus_->directionMode = direction_->selectedIndex;
  bus_->redraw();
}

void InteractionCard::showDisplay(const DisplaySnapshot& shown, uint32_t parts)
{
  if ((parts & kDisplayLive) == 0)
    return;
  // The section states run with every tick, as the spectral strips' do: a refused Advanced toggle that the full
  // refresh dimmed is drawn at full strength again within a tick.
  showEnabled();
  std::array<float, 2> peak{};
  for (std::size_t layer = 0; layer < 2; ++layer)
    for (float bin : shown.spectra[layer].live)
      peak[layer] = std::max(peak[layer], std::isfinite(bin) ? bin : 0.0f);
  const double amount = paramValue(kVIEnabled) > 0.5
                          ? std::max({paramValue(kVIFollow), paramValue(kVocodeAmount), std::fabs(paramValue(kVIDuck))})
                          : 0.0;
  auto follow = [](float level, float target) { return level + (target - level) * (target > level ? 0.25f : 0.05f); };
  bus_->setLevels(static_cast<float>(std::clamp(amount, 0.0, 1.0)), follow(bus_->forwardLevel, peak[0]),
                  follow(bus_->backwardLevel, peak[1]));
}

void InteractionCard::placePopover(float x, float y, float w, float h)
{
  if (popover_->parent() == this)
    placeAt(popover_, x, y, w, h);
  else
    place(popover_, x, y, w, h);
}

void InteractionCard::layout(float s, float x, float y, float w, float h)
{
  placeAt(panel_, x, y, w, h);
  const float ix = x + 12.0f * s;
  const float iw = w - 24.0f * s;
  panel_->setDividers({divider(12.0f * s, 35.0f * s, iw)});

  // Side by side while both captions fit at the readable size; otherwise one above the other, full width, and
  // the rest of the card moves down by a toggle row.
  const float tw = (iw - 6.0f * s) / 2.0f;
  const float captions = std::max(enable_->widthForCaption(textScale()), advancedToggle_->widthForCaption(textScale()));
  const bool stacked = textScale() < 1.0f && captions > tw;
  const float drop = stacked ? 28.0f * s : 0.0f;
  placeAt(enable_, ix, y + 44.0f * s, stacked ? iw : tw, 22.0f * s);
  placeAt(advancedToggle_, stacked ? ix : ix + tw + 6.0f * s, y + 44.0f * s + drop, stacked ? iw : tw, 22.0f * s);
  placeAt(bus_, ix, y + 76.0f * s + drop, iw, 40.0f * s);
  placeAt(direction_, ix, y + 122.0f * s + drop, iw, 22.0f * s);

  const float e0 = y + 154.0f * s + drop;
  const float b = (y + h - 12.0f * s - e0) / 3.0f;
  const float k = std::clamp(b - 31.0f * s, 36.0f * s, 64.0f * s);
  const float ch = std::min(k + 31.0f * s, b);
  for (int i = 0; i < 3; ++i)
    placeAt(amountKnobs_[i], ix, e0 + static_cast<float>(i) * b + (b - ch) / 2.0f, iw, ch);

  if (advanced_)
  {
    const float pw = VoiceInteractionAdvancedPopover::kOpenWidth;
    const float ph = VoiceInteractionAdvancedPopover::kOpenHeight;
    const float py = std::max(std::min(y + h - ph - 10.0f * s, y + h - 12.0f * s), y + 43.0f * s);
    popover_->openFlag = true;
    placePopover(x + (w - pw) / 2.0f, py, pw, ph);
  }
  else
    collapse(popover_);
}
}  // namespace TessaloomUI
