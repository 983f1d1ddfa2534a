// The spectral strip's controls, its live views and dimming, the "more" popover and the layout.
#include "ui/editor/cards/SpectralCard.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/HoldButton.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/PitchReadout.h"
#include "ui/controls/ShownValue.h"
#include "ui/controls/SlotIndicator.h"
#include "ui/controls/SpectrumDisplay.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/TransposeModeSwitch.h"
#include "ui/editor/FrameSetters.h"
#include "ui/editor/cards/LayerSlots.h"
#include "ui/editor/layout/Divider.h"
#include "ui/editor/layout/LayoutRules.h"
#include "ui/panels/Panel.h"
#include "ui/panels/Popovers.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace TessaloomUI
{
namespace
{
static_assert(DisplaySnapshot::kCaptureSlots == SlotIndicator::kSlots);

constexpr int kSwitchRoles[3] = {kV1SpecOn, kV1SAO, kV1SpecFreeze};
constexpr int kUpperKnobRoles[3] = {kV1SpecFocus, kV1FormantShift, kV1SpectralTilt};
constexpr int kLowerKnobRoles[3] = {kV1SpecChar, kV1Partials, kV1Scan};

TransposeModeSwitch::Mode transposeModeFor(double blend)
{
  if (blend >= 0.999)
    return TransposeModeSwitch::Mode::Formant;
  if (blend <= 0.001)
    return TransposeModeSwitch::Mode::Pitch;
  return TransposeModeSwitch::Mode::Both;
}

double blendFor(TransposeModeSwitch::Mode mode)
{
  switch (mode)
  {
    case TransposeModeSwitch::Mode::Formant: return 1.0;
    case TransposeModeSwitch::Mode::Pitch: return 0.0;
    default: return 0.5;
  }
}

// One knob over two parameters: the lower half of its turn is the character, the upper half the peak lock. It
// is bound to the character; the card shows it again when the lock moves. An edit sends both and nothing else
// follows from it: the knob keeps the position the user gave it, which both parameters may not spell exactly.
class ClarityAttachment final : public ParamAttachment
{
public:
  ClarityAttachment(const CardContext& context, Knob& knob, int layer)
    : ParamAttachment(context, kV1SpecChar, ParamScope::kFixed, layer),
      knob_(knob),
      lock_(kV1PeakLock + std::clamp(layer, 0, 1) * kLayer2ParamOffset)
  {
    knob.minValue = 0.0f;
    knob.maxValue = 1.0f;
    knob.defaultValue = 0.0f;
    knob.setValue(position(), false);
    knob.setOnValueChange(
      [this](float x)
      {
        const double v = static_cast<double>(x);
        sendOne(parameter(), clampUnit(v <= 0.5 ? 2.0 * v : 1.0));
        sendOne(lock_, clampUnit(v <= 0.5 ? 0.0 : (v - 0.5) * 2.0));
      });
  }

  visage::Frame& control() override { return knob_; }
  Knob* knob() override { return &knob_; }
  int lock() const { return lock_; }

  // The position from both parameters (a knob in the user's hand keeps it); the text is the character's.
  void show() override
  {
    const float at = position();
    if (!knob_.isDragging() && knob_.value() != at)
      knob_.setValue(at, false);
    showKnobValueText(context().link, knob_, parameter(), static_cast<float>(value()));
  }

private:
  float position() const
  {
    const double lockValue = context().link.paramValue(lock_);
    return static_cast<float>(lockValue > 0.001 ? 0.5 + 0.5 * lockValue : 0.5 * value());
  }
  void sendOne(int parameter, double normalizedValue)
  {
    PluginLink& link = context().link;
    if (!link.hasParam(parameter))
      return;
    link.beginParamChange(parameter);
    link.sendParamValue(parameter, normalizedValue);
    link.endParamChange(parameter);
  }

  Knob& knob_;
  int lock_;
};
}  // namespace

SpectralCard::~SpectralCard() = default;

SpectralCard::SpectralCard(const CardContext& context, int layer)
  : EditorCard(context), layer_(std::clamp(layer, 0, 1)), colour_(kLayerColours[slot(layer)])
{
  panel_ = adopt(std::make_unique<Panel>("SPECTRAL", layer_ == 0 ? "LAYER 1" : "LAYER 2"));
  panel_->setAccentColor(colour_);
  panel_->setRaised(true);

  for (auto [label, role] :
       {std::pair{"Enable", kV1SpecOn}, std::pair{"SAO", kV1SAO}, std::pair{"Freeze", kV1SpecFreeze}})
  {
    Toggle* toggle = addToggle(label, role, ParamScope::kFixed, layer_);
    toggle->lookVariant = Toggle::kIndicatorLight;
    toggle->onColour = colour_;
  }

  spectrum_ = adopt(std::make_unique<SpectrumDisplay>());
  spectrum_->colour = colour_;
  slots_ = adopt(std::make_unique<SlotIndicator>());
  slots_->scanSlot = -1;
  slots_->colour = colour_;
  pitch_ = adopt(std::make_unique<PitchReadout>());
  pitch_->frequency = 110.0f;

  addKnob("Focus", kV1SpecFocus, ParamScope::kFixed, -1.0f, 1.0f, colour_, layer_);
  addKnob("Transpose", kV1FormantShift, ParamScope::kFixed, -24.0f, 24.0f, colour_, layer_);

  transpose_ = adopt(std::make_unique<TransposeModeSwitch>());
  transpose_->mode = transposeModeFor(paramValue(own(kV1FPBlend)));
  transpose_->onChange = [this](TransposeModeSwitch::Mode mode) { send(own(kV1FPBlend), blendFor(mode)); };

  addKnob("Tilt", kV1SpectralTilt, ParamScope::kFixed, -1.0f, 1.0f, colour_, layer_);
  auto clarity = std::make_unique<Knob>();
  clarity->label = "Clarity (cap)";
  attach<ClarityAttachment>(*clarity, layer_);
  clarity_ = adopt(std::move(clarity));
  applyKnobLook(*clarity_, colour_);
  addKnob("Partials", kV1Partials, ParamScope::kFixed, -1.0f, 1.0f, colour_, layer_);
  addKnob("Scan", kV1Scan, ParamScope::kFixed, 0.0f, 1.0f, colour_, layer_);
  for (int role : {kV1SpecFocus, kV1FormantShift, kV1SpectralTilt, kV1SpecChar, kV1Partials, kV1Scan})
    attachment(role).knob()->sectionStyle = true;

  // Capture and Clear are momentary: the parameter goes up and straight back down, two gestures each.
  auto capture = std::make_unique<MomentaryButton>();
  capture->setLabel("Capture");
  capture->colour = colour_;
  capture->bevelLook = true;
  capture->setOnPress(
    [this]
    {
      send(own(kV1Capture), 1.0);
      send(own(kV1Capture), 0.0);
    });
  capture_ = adopt(std::move(capture));

  auto clear = std::make_unique<HoldButton>();
  clear->label = "Clear";
  clear->colour = colour_;
  clear->onHold = [this]
  {
    send(own(kV1Clear), 1.0);
    send(own(kV1Clear), 0.0);
  };
  clear_ = adopt(std::move(clear));

  auto more = std::make_unique<Button>();
  more->label = "\u22EF More";
  more->setOnClick([this] { toggleMore(); });
  more_ = adopt(std::move(more));

  showState();
}

int SpectralCard::own(int role) const { return role + layer_ * kLayer2ParamOffset; }

void SpectralCard::send(int parameter, double normalizedValue)
{
  PluginLink& l = link();
  if (!l.hasParam(parameter))
    return;
  l.beginParamChange(parameter);
  l.sendParamValue(parameter, normalizedValue);
  l.endParamChange(parameter);
}

void SpectralCard::showDisplay(const DisplaySnapshot& shown, uint32_t parts)
{
  if ((parts & kDisplayLive) == 0)
    return;
  const DisplaySnapshot::Spectrum& live = shown.spectra[slot(layer_)];
  spectrum_->setSpectrum(live.live.data(), live.held ? live.frozen.data() : nullptr);
  bool changed = false;
  for (int i = 0; i < SlotIndicator::kSlots; ++i)
    changed |= setShown(slots_->filled[static_cast<std::size_t>(i)], live.filled[static_cast<std::size_t>(i)]);
  changed |= setShown(slots_->writeSlot, std::clamp(live.firstFree, 0, SlotIndicator::kSlots - 1));
  changed |= setShown(slots_->scanSlot, live.scanSlot);
  if (changed)
    slots_->redraw();
  const bool frequencyChanged = setShown(pitch_->frequency, live.detected);
  if (setShown(pitch_->held, live.held) || frequencyChanged)
    pitch_->redraw();
  capture_->tick();
  clear_->tick();
  noCapture_ = std::none_of(live.filled.begin(), live.filled.begin() + SlotIndicator::kSlots, [](bool f) { return f; });
  // The feed runs every tick; the rules run again only for a change they would show, made here or by the host or
  // a controller.
  showState();
}

void SpectralCard::showOwnViews(int parameter)
{
  if (parameter < 0)
    showTransposeMode();
  // The clarity knob is bound to the character; it shows the peak lock too.
  if (parameter == static_cast<ClarityAttachment&>(attachment(kV1SpecChar)).lock())
    attachment(kV1SpecChar).show();
  showState();
}

void SpectralCard::showTransposeMode()
{
  const TransposeModeSwitch::Mode mode = transposeModeFor(paramValue(own(kV1FPBlend)));
  if (transpose_->mode != mode)
  {
    transpose_->mode = mode;
    transpose_->redraw();
  }
}

void SpectralCard::showState()
{
  const StripState state{paramValue(own(kV1SpecOn)) > 0.5, paramValue(own(kV1SAO)) > 0.5,
                         paramValue(own(kV1SpecFreeze)) > 0.5, paramValue(own(kV1Partials)) == 0.0, noCapture_};
  if (stateShown_ == state)
    return;
  stateShown_ = state;

  // Several rules may speak for one frame (the last one wins); each frame then takes its final opacity once, so
  // that a frame whose state did not change is not redrawn.
  std::vector<std::pair<visage::Frame*, float>> opacities;
  auto want = [&opacities](visage::Frame* frame, float alpha)
  {
    if (frame == nullptr)
      return;
    auto it = std::find_if(opacities.begin(), opacities.end(), [frame](const auto& o) { return o.first == frame; });
    if (it == opacities.end())
      opacities.emplace_back(frame, alpha);
    else
      it->second = alpha;
  };
  auto control = [this](int role) { return &attachment(role).control(); };

  const float a = state.on ? 1.0f : 0.35f;
  want(panel_, 1.0f);
  for (visage::Frame* frame : {static_cast<visage::Frame*>(spectrum_), static_cast<visage::Frame*>(slots_),
                               static_cast<visage::Frame*>(pitch_), static_cast<visage::Frame*>(transpose_),
                               static_cast<visage::Frame*>(capture_), static_cast<visage::Frame*>(clear_),
                               static_cast<visage::Frame*>(more_), static_cast<visage::Frame*>(popover_.get())})
    want(frame, a);
  for (int role :
       {kV1SpecFreeze, kV1SAO, kV1FormantShift, kV1SpectralTilt, kV1SpecFocus, kV1SpecChar, kV1Partials, kV1Scan})
    want(control(role), a);
  want(control(kV1SpecFreeze), state.sao ? 0.4f : 1.0f);
  const float held = state.freeze || state.sao ? 1.0f : 0.55f;
  for (int role : kLowerKnobRoles)
    want(control(role), held);
  want(slots_, held);
  if (state.empty)
    want(control(kV1Scan), 0.35f);
  if (setShown(pitch_->dimmed, state.noPartials))
    pitch_->redraw();
  if (setShown(capture_->disabled, !state.on))
    capture_->redraw();
  if (setShown(clear_->disabled, state.empty))
    clear_->redraw();
  for (const auto& [frame, alpha] : opacities)
    setOpacity(frame, alpha);
}

void SpectralCard::toggleMore()
{
  if (popover_ == nullptr)
  {
    popover_ = std::make_unique<SpectralMorePopover>();
    popover_->setBounds(0, 0, 0, 0);
    // Every opening reloads the controls, so a preset loaded meanwhile never leaves them stale.
    popover_->readValues = [this]
    {
      return SpectralMorePopover::Values{static_cast<float>(paramValue(own(kV1FrzBlend))),
                                         static_cast<float>(paramValue(own(kV1Fund))),
                                         paramValue(own(kV1FundMan)) > 0.5};
    };
    auto plainEdit = [this](int parameter)
    {
      return [this, parameter](float x)
      {
        if (link().hasParam(parameter))
          send(parameter, clampUnit(link().toNormalized(parameter, static_cast<double>(x))));
      };
    };
    popover_->blendKnob().setOnValueChange(plainEdit(own(kV1FrzBlend)));
    popover_->fundamentalKnob().setOnValueChange(plainEdit(own(kV1Fund)));
    popover_->pinToggle().setOnToggle([this](bool on) { send(own(kV1FundMan), on ? 1.0 : 0.0); });
    context().popups.hostPopover(*popover_);
    // It takes the strip's dimming from its first opening.
    if (stateShown_.has_value())
      setOpacity(popover_.get(), stateShown_->on ? 1.0f : 0.35f);
  }

  if (moreOpen_)
  {
    moreOpen_ = false;
    popover_->close();
    return;
  }
  placeMore();
}

void SpectralCard::placeMore()
{
  // The button's bounds in the coordinates of the card's parent, where the popover lies.
  const visage::Bounds b = more_->bounds();
  const visage::Bounds a{bounds().x + b.x, bounds().y + b.y, b.width, b.height};
  const float width = SpectralMorePopover::kOpenWidth;
  const float height = SpectralMorePopover::kOpenHeight;
  const float left = std::max(0.0f, std::trunc(a.x + a.width - width));
  float top = std::trunc(a.y - height - 4.0f);
  if (top < 0.0f)
    top = std::trunc(a.y + a.height + 4.0f);
  moreOpen_ = true;
  popover_->open(left, top);
}

void SpectralCard::closeMore()
{
  moreOpen_ = false;
  if (popover_ != nullptr)
  {
    popover_->setOnTop(false);
    popover_->setBounds(0, 0, 0, 0);
  }
}

void SpectralCard::collapseMore()
{
  if (popover_ != nullptr)
    collapse(popover_.get());
}

void SpectralCard::layout(float s, float x, float y, float w, float h)
{
  placeAt(panel_, x, y, w, h);
  const float ix = x + 12.0f * s;
  const float iw = w - 24.0f * s;
  panel_->setDividers({divider(12.0f * s, 35.0f * s, iw)});

  // Side by side while the three captions fit at the readable size; otherwise one above the other, full width,
  // and the display and the upper knob row move down by two toggle rows.
  const float tw = (iw - 12.0f * s) / 3.0f;
  float captions = 0.0f;
  for (int role : kSwitchRoles)
    captions = std::max(captions, static_cast<Toggle&>(attachment(role).control()).widthForCaption(textScale()));
  const bool stacked = textScale() < 1.0f && captions > tw;
  for (int i = 0; i < 3; ++i)
  {
    const float at = static_cast<float>(i);
    visage::Frame* toggle = &attachment(kSwitchRoles[i]).control();
    if (stacked)
      placeAt(toggle, ix, y + 44.0f * s + at * 28.0f * s, iw, 22.0f * s);
    else
      placeAt(toggle, ix + at * (tw + 6.0f * s), y + 44.0f * s, tw, 22.0f * s);
  }
  const float top = y + (stacked ? 56.0f * s : 0.0f);

  const float sh = std::clamp(0.14f * h, 44.0f * s, 90.0f * s);
  placeAt(spectrum_, ix, top + 74.0f * s, iw, sh);
  placeAt(slots_, ix, top + 74.0f * s + sh + 6.0f * s, iw, 18.0f * s);
  placeAt(pitch_, ix, top + 74.0f * s + sh + 30.0f * s, iw, 22.0f * s);

  const float ka = top + 74.0f * s + sh + 30.0f * s + 22.0f * s + 6.0f * s;
  const float kb = y + h - 12.0f * s - 22.0f * s - 10.0f * s;
  const float rh = (kb - ka - 20.0f * s - 6.0f * s) / 2.0f;
  const float k = std::clamp(rh - 31.0f * s, 34.0f * s, 60.0f * s);
  const float ch = std::min(k + 31.0f * s, rh);
  const float u = iw / 3.0f;
  for (int i = 0; i < 3; ++i)
  {
    const float cx = ix + static_cast<float>(i) * u;
    placeAt(&attachment(kUpperKnobRoles[i]).control(), cx, ka + (rh - ch) / 2.0f, u, ch);
    placeAt(&attachment(kLowerKnobRoles[i]).control(), cx, ka + rh + 26.0f * s + (rh - ch) / 2.0f, u, ch);
  }
  // Widened about its centre where its three captions would not fit.
  const float designed = iw / 3.0f - 8.0f * s;
  const float tsw =
    std::max(designed, 3.0f * widthForText(textScale(), 0.0f, {"FMT", "PITCH", "BOTH"}, 9.0f, false, 2.0f));
  placeAt(transpose_, ix + iw / 3.0f + 4.0f * s - (tsw - designed) / 2.0f, ka + rh, tsw, 20.0f * s);

  const float by = y + h - 12.0f * s - 22.0f * s;
  const float bw = std::min((iw - 12.0f * s) / 3.0f, 92.0f * s);
  placeAt(capture_, ix, by, bw, 22.0f * s);
  placeAt(clear_, ix + bw + 6.0f * s, by, bw, 22.0f * s);
  placeAt(more_, ix + iw - 0.8f * bw, by, 0.8f * bw, 22.0f * s);

  // An open popover follows its button.
  if (moreOpen_ && popover_ != nullptr)
    placeMore();
}
}  // namespace TessaloomUI
