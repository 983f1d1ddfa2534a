// The header's controls, transport actions and menus, and its layout.
#include "ui/editor/cards/HeaderCard.h"

#include "core/EditorMessageTags.h"
#include "params/EParams.h"
#include "platform/visage/PopupMenu.h"
#include "ui/controls/Button.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/editor/EditorFrames.h"
#include "ui/editor/FrameSetters.h"
#include "ui/editor/layout/LayoutRules.h"

#include <algorithm>
#include <utility>

namespace TessaloomUI
{
namespace
{
constexpr uint32_t kHeaderAccent = 0xFFB65E45;
constexpr uint32_t kHeaderLayer2Accent = 0xFF527F65;
}  // namespace

// Only sets fields, without a redraw, and hands the pointer back so that a call can wrap addToggle
// or adopt and still assign the member in one expression.
Toggle* pillToggle(Toggle* toggle, uint32_t onColour)
{
  toggle->lookVariant = Toggle::kOutlinedPill;
  toggle->onColour = onColour;
  return toggle;
}

// Controls made here are configured through a local unique_ptr and then handed to adopt, and the
// member keeps the raw pointer. Callbacks read the members when they fire, so one may name a
// control that is assigned further down. They write this->context() because the constructor's
// parameter hides the member function of that name.
HeaderCard::HeaderCard(const CardContext& context, Hooks hooks) : EditorCard(context), hooks_(std::move(hooks))
{
  bar_ = adopt(std::make_unique<HeaderBar>());
  play_ = makeButton("Play", Button::kIconPlay, [this] { onPlayClick(); });
  stop_ = makeButton("Stop", Button::kIconStop, [this] { onStopClick(); });
  record_ = makeButton("Record", Button::kIconRecord, [this] { showRecordMenu(); });
  open_ = makeButton("Open", Button::kIconOpen, [this] { showLoadMenu(); });

  sync_ = pillToggle(addToggle("SYNC", kHostSync, ParamScope::kFixed), kHeaderAccent);

  auto reset = std::make_unique<MomentaryButton>();
  reset->setLabel("RESET");
  reset->monoFont = true;
  reset->colour = kHeaderAccent;
  reset->setOnPress([this] { sendMessage(kMsgResetTransport); });
  reset_ = adopt(std::move(reset));

  // INST and its MIDI twin: either one switches the play mode and shows it in the other.
  inst_ = pillToggle(addToggle("INST", kPlayMode, ParamScope::kFixed), kHeaderAccent);

  auto bpm = std::make_unique<NumericField>();
  bpm->setLabel("BPM");
  bpm->setRange(20.0f, 300.0f, 120.0f);
  bpm->style = 1;
  bpm->setFormatter(formatRounded);
  // The attachment is bound to the object, not to the unique_ptr, so moving bpm into adopt
  // afterwards leaves it valid.
  attach<FieldAttachment>(*bpm, kBPM);
  tempo_ = adopt(std::move(bpm));

  auto layers = std::make_unique<SegmentedControl>();
  layers->segments = {"Layer 1", "Layer 2"};
  layers->style = SegmentedControl::kTabs;
  layers->underline = true;
  layers->selectedIndex = static_cast<int32_t>(paramValue(kVoiceSel));
  layers->setOnChange(
    [this](int layer)
    {
      sendEdit(this->context(), kVoiceSel, layer != 0 ? 1.0 : 0.0);
      if (hooks_.selectorChoseLayer)
        hooks_.selectorChoseLayer(layer);
    });
  layers_ = adopt(std::move(layers));
  layers_->setVisible(false);

  auto voiceMode = std::make_unique<SegmentedControl>();
  voiceMode->segments = {"Single", "Layer"};
  // A starting value until showOwnViews sets the index from Voice Mode.
  voiceMode->selectedIndex = 1;
  voiceMode_ = adopt(std::move(voiceMode));

  auto midi = std::make_unique<Toggle>();
  midi->setLabel("\xE2\x99\xAA MIDI");
  attach<ToggleAttachment>(*midi, kPlayMode, ParamScope::kFixed)
    .setAfterEdit([this] { setToggleState(inst_, midi_->on); });
  midi_ = pillToggle(adopt(std::move(midi)), kHeaderAccent);
  // The other direction of the pair. Two attachments now share kPlayMode, and this relies on
  // attachmentOf returning the INST one, because the callback copies inst_ into midi_.
  attachmentOf(kPlayMode)->setAfterEdit([this] { setToggleState(midi_, inst_->on); });

  auto pages = std::make_unique<SegmentedControl>();
  pages->segments = {"GRAIN", "TEXTURE", "SYNTH", "FX", "MOD"};
  pages->segmentColours = {kHeaderAccent, 0xFFB58856, 0xFFD4A44A, 0xFF7E9AA7, kHeaderLayer2Accent};
  pages->textColour = 0xFF8D7F65;
  pages->style = SegmentedControl::kTabs;
  pages->underline = false;
  pages->selectedIndex = 0;
  pages->setOnChange(
    [this](int page)
    {
      if (hooks_.pageChosen)
        hooks_.pageChosen(page);
    });
  pages_ = adopt(std::move(pages));

  about_ = makeButton("", Button::kIconGear,
                      [this]
                      {
                        if (hooks_.aboutClicked)
                          hooks_.aboutClicked();
                      });
}

HeaderCard::~HeaderCard()
{
  // These are the two buttons that menus are shown from, and the menus' callbacks capture this. A
  // menu added on another button needs its own dismissal here.
  visage::PopupMenu::dismissMenusFrom(open_);
  visage::PopupMenu::dismissMenusFrom(record_);
}

Button* HeaderCard::makeButton(const std::string& label, int32_t icon, std::function<void()> onClick)
{
  auto button = std::make_unique<Button>();
  button->label = label;
  button->setOnClick(std::move(onClick));
  button->iconKind = icon;
  button->transportLook = true;
  return adopt(std::move(button));
}

void HeaderCard::showDisplay(const DisplaySnapshot& shown, uint32_t parts)
{
  // The parts are bits tested independently, so one call may bring live values, load status, both
  // or neither.
  if ((parts & kDisplayLive) != 0)
  {
    if (shown.tempo != tempo_->value())
      tempo_->setValue(shown.tempo);
    const bool playing = paramValue(kGlobalPlay) > 0.5;
    // setLit redraws unconditionally, so the comparison keeps an unchanged Play button from being
    // redrawn on each live update.
    if (play_->lit != playing)
      setLit(*play_, playing);
    reset_->tick();
  }
  // Open stays off while either layer loads, so a second load cannot overtake the first.
  if ((parts & kDisplayStatus) != 0 && open_->enabled != shown.loadIdle)
  {
    open_->enabled = shown.loadIdle;
    open_->redraw();
  }
}

void HeaderCard::showOwnViews(int parameter)
{
  // A negative parameter means a full refresh, which goes on to the transport below. A single
  // parameter matters here only when it is Voice Mode.
  if (parameter >= 0 && parameter != kVoiceMode)
    return;
  voiceMode_->selectedIndex = static_cast<int32_t>(paramValue(kVoiceMode)) != 0 ? 1 : 0;
  voiceMode_->redraw();
  if (parameter >= 0)
    return;
  // Recording sends Input Mode 1 and live mode sends 2, so both count as recording here and light
  // the button.
  recording_ = paramValue(kInputMode) > 0.5;
  setLit(*record_, recording_);
  setLit(*play_, paramValue(kGlobalPlay) > 0.5);
}

void HeaderCard::showLayer(int layer)
{
  // Writes the index directly instead of going through the change callback, which would send Voice
  // Sel and call the hook.
  layers_->selectedIndex = layer;
  layers_->redraw();
}

void HeaderCard::setRecording(bool on)
{
  // Changes just the flag and the light. Callers that start or stop a recording send Input Mode
  // themselves.
  recording_ = on;
  setLit(*record_, on);
}

void HeaderCard::setLit(Button& button, bool lit)
{
  button.lit = lit;
  button.redraw();
}

void HeaderCard::sendMessage(int tag) { link().sendMessage(tag, -1, 0, nullptr); }

void HeaderCard::onPlayClick()
{
  // 0.5 itself already counts as playing here, while Stop reads only values above 0.5 as playing.
  const bool on = paramValue(kGlobalPlay) < 0.5;
  sendEdit(context(), kGlobalPlay, on ? 1.0 : 0.0);
  // Lit from the value just sent, without waiting for the next live update to confirm it.
  setLit(*play_, on);
}

void HeaderCard::onStopClick()
{
  // Both states are read before any edit goes out. The last test needs the state from before the
  // click; read afterwards, one click could stop playback and silence the voices as well.
  const bool playing = paramValue(kGlobalPlay) > 0.5;
  // Either source is enough: the header's own flag, or the parameter when the recording was not
  // started from here.
  const bool stopRecording = recording_ || paramValue(kInputMode) > 0.5;
  if (playing)
  {
    sendEdit(context(), kGlobalPlay, 0.0);
    setLit(*play_, false);
  }
  if (stopRecording)
  {
    setRecording(false);
    sendEdit(context(), kInputMode, 0.0);
  }
  if (!playing && !stopRecording)
    sendMessage(kMsgAllVoicesOff);
}

void HeaderCard::selectLayer(int layer)
{
  if (hooks_.selectLayer)
    hooks_.selectLayer(layer);
  // Any layer other than 1 is sent as 0.0; the menus clamp their ids to 0 or 1 before calling.
  sendEdit(context(), kVoiceSel, layer == 1 ? 1.0 : 0.0);
}

void HeaderCard::showLoadMenu()
{
  visage::PopupMenu menu;
  menu.addOption(0, "Load Layer 1");
  menu.addOption(1, "Load Layer 2");
  // The plug-in runs the open dialog for the layer Voice Sel names and receives the path on its own UI thread, so
  // no dialog result ever reaches the plug-in or this editor from the dialog's thread.
  menu.setOnSelection(
    [this](int id)
    {
      // Voice Sel has to go out before the message, because the dialog loads into the layer it
      // names.
      selectLayer(std::clamp(id, 0, 1));
      link().sendMessage(kMsgOpenAudioDialog, 1, 0, nullptr);
    });
  menu.show(open_);
}

void HeaderCard::showRecordMenu()
{
  // While a recording runs, the button ends it and no menu opens.
  if (recording_)
  {
    setRecording(false);
    sendEdit(context(), kInputMode, 0.0);
    return;
  }
  visage::PopupMenu menu;
  menu.addOption(0, "Record Layer 1");
  menu.addOption(1, "Record Layer 2");
  menu.addOption(2, "Start Live Mode \xE2\x80\x94 Layer 1");
  menu.addOption(3, "Start Live Mode \xE2\x80\x94 Layer 2");
  menu.setOnSelection([this](int id) { startRecordOrLive(id); });
  menu.show(record_);
}

void HeaderCard::startRecordOrLive(int id)
{
  // Ids 2 and 3 are live mode, and subtracting 2 gives the layer. Id 3 selects layer 1 and sends
  // Input Mode 2.0; id 1 selects the same layer and sends 1.0. The clamp keeps an unexpected id on
  // a real layer.
  const bool live = id > 1;
  selectLayer(live ? std::clamp(id - 2, 0, 1) : std::clamp(id, 0, 1));
  setRecording(true);
  sendPlainEdit(context(), kInputMode, live ? 2.0 : 1.0);
  if (live && hooks_.liveModeStarted)
    hooks_.liveModeStarted();
}

void HeaderCard::layout(float s, float x, float y, float w, float h)
{
  const float left = x;
  const float width = w;
  const float hh = h;
  const float m = 14.0f * s;
  const float rh = 28.0f * s;
  const float ry = y + (hh - rh) / 2.0f;
  const float f = std::max(hh - 2.0f * m, 20.0f * s);

  placeAt(bar_, x, y, w, h);
  collapse(layers_);
  collapse(voiceMode_);
  collapse(midi_);

  // px walks the left group from left to right; each step adds the width of the item just placed
  // and a gap of 6 scaled units. The preset slot is only recorded, not placed.
  float px = left + m + 122.0f * s;
  presetSlot_ = {px, ry, 0.19f * width, rh};
  px += 0.19f * width + 6.0f * s;
  placeAt(sync_, px, ry, 48.0f * s, rh);
  px += 6.0f * s + 48.0f * s;
  placeAt(inst_, px, ry, 48.0f * s, rh);
  px += 6.0f * s + 48.0f * s;
  placeAt(tempo_, px, ry, 50.0f * s, rh);
  px += 6.0f * s + 50.0f * s;
  placeAt(reset_, px, ry, 54.0f * s, rh);
  const float resetX = px;

  // The about button and the page tabs are measured from the right edge, independently of px. The
  // floors keep them usable when the header is low.
  const float q = std::max(f, 22.0f * s);
  const float aboutX = left + width - m - q;
  placeAt(about_, aboutX, y + (hh - q) / 2.0f, q, q);
  const float ph = std::max(4.0f * s + f, 30.0f * s);
  placeAt(pages_, aboutX - 6.0f * s - 360.0f * s, y + (hh - ph) / 2.0f, 360.0f * s, ph);

  // Centred in the header unless that would run into the left group.
  float tx =
    std::max(resetX + 54.0f * s + 3.0f * 6.0f * s, (width - (4.0f * 36.0f * s + 3.0f * 6.0f * s)) / 2.0f + left);
  // With s = 1 and left = 0, a width of 1600 gives a centred start of 719, beyond the 682 that the
  // left group requires. At 1400 the centre would be 619, so the group's 644 wins and the row
  // moves right.
  for (Button* button : {play_, stop_, record_, open_})
  {
    placeAt(button, tx, ry, 36.0f * s, rh);
    tx += 36.0f * s + 6.0f * s;
  }
}
}  // namespace TessaloomUI
