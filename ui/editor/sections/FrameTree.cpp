// The main frame tree: background, header, master strip, waveform display and modulation page, then every section
// in a fixed order and the banners on top; and the effect sections' look.
#include "ui/editor/TessaloomEditor.h"

#include "ui/editor/sections/CompressorSection.h"
#include "ui/editor/sections/EnvelopeSection.h"
#include "ui/editor/sections/InteractionSection.h"
#include "ui/editor/sections/LayerSlots.h"
#include "ui/editor/sections/SubSection.h"
#include "ui/editor/sections/TextureSection.h"

#include "params/EParams.h"
#include "platform/os/OpenUrl.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/VUMeter.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/EditorFrames.h"
#include "ui/editor/FrameSetters.h"
#include "ui/editor/sections/EditorMessages.h"
#include "ui/panels/AboutDialog.h"
#include "ui/panels/ModulationPanel.h"
#include "ui/panels/Panel.h"
#include "ui/panels/Popovers.h"
#include "ui/panels/PresetStrip.h"

#include <algorithm>

namespace TessaloomUI
{
namespace
{
// Creates the editor's frames and connects them to the plug-in's parameters. buildLayout runs the
// steps in order: each frame is configured while a unique_ptr still holds it, then handed to
// adopt, which returns the plain pointer that the members keep. The order of adoption is also the
// drawing order, and later steps use members that earlier ones have set. User changes leave
// through sendGesture, setParameterFromUI or a plug-in message. Bounds are left to the layout
// code, except for the about dialog, which is placed when it is shown.
constexpr uint32_t kAccent = 0xFFB65E45;
constexpr uint32_t kLayer2Accent = 0xFF527F65;
constexpr uint32_t kMuteColour = 0xFFE05040;

// Returned before it joins the tree, so that the caller can still set its state and attach its
// callback.
std::unique_ptr<Toggle> headerToggle(const std::string& label, uint32_t onColour)
{
  auto toggle = std::make_unique<Toggle>();
  toggle->setLabel(label);
  toggle->lookVariant = Toggle::kOutlinedPill;
  toggle->onColour = onColour;
  return toggle;
}

// Starts switched on without reading a parameter. The state is set before the handler is attached,
// so building the toggle sends nothing.
std::unique_ptr<Toggle> powerToggle(std::function<void(bool)> onToggle)
{
  auto toggle = std::make_unique<Toggle>();
  toggle->iconKind = Toggle::kIconPower;
  toggle->lookVariant = Toggle::kTextOnly;
  toggle->on = true;
  toggle->setOnToggle(std::move(onToggle));
  return toggle;
}

// The look is held in plain fields, so the button is told to redraw afterwards. The button must
// not be null.
void setTransportLook(Button* button, int32_t icon)
{
  button->iconKind = icon;
  button->transportLook = true;
  button->redraw();
}

// A null knob is skipped, so a modulation row can be passed through whole even where it has no
// knob of some kind.
void setKnobFilmstrip(Knob* knob, const FrameStrip& strip)
{
  if (knob != nullptr)
    knob->setFilmstrip(strip.frames, 128, 128, 1.7f);
}
}  // namespace

void TessaloomEditor::buildLayout()
{
  // Adopted first, so that everything added later draws above it.
  background = adopt(std::make_unique<PanelBackground>());

  // Read once per opening, before any knob that takes them exists.
  const std::string folder = getResourcesFolder();
  // The silver frames go to the interaction section and the puck frames to the modulation knobs,
  // so both must be loaded before buildSections and buildModulationPage run.
  loadFrameStrip(folder, "silver_frames", 31, silverFrames);
  loadFrameStrip(folder, "puck_frames", 128, puckFrames);

  buildHeader();
  // The power toggles join the tree only after the layer selector, so they draw above it.
  std::array<std::unique_ptr<Toggle>, 2> power;
  for (std::size_t i = 0; i < power.size(); ++i)
  {
    const int parameter = i == 0 ? kV1Enable : kV2Enable;
    // The parameter number is captured by value because the handler outlives this loop.
    power[i] = powerToggle([this, parameter](bool on) { sendGesture(parameter, on ? 1.0 : 0.0); });
  }
  buildMasterStrip();

  waveform = adopt(std::make_unique<WaveformDisplay>());
  installWaveformCallbacks();

  buildLayerSelector();
  powerToggles[0] = adopt(std::move(power[0]));
  powerToggles[1] = adopt(std::move(power[1]));

  // Every opening leaves the plug-in in Layer voice mode.
  setParameterFromUI(kVoiceMode, 1.0);
  // Needs the waveform display created above: the link toggle is handed to it without a null
  // check.
  buildModeControls();
  buildModulationPage();
  buildSections();

  runPreviewSyncs();
  updateLayerButtons();
  // Comes after the sections, so that the banners are adopted last and lie over them.
  buildBanners();
  // The page lists store copies of the frame pointers, so each listed frame must exist by now; a
  // pointer filled in later would stay null in the list. Visibility is worked out from these lists
  // afterwards.
  assignPageFrames();
  updatePageVisibility();
}

void TessaloomEditor::buildHeader()
{
  auto top = std::make_unique<Panel>();
  top->setFaceColor(0xFF39332B);
  top->setOutlined(false);
  // The band's soft shadow spans nearly the whole window; it is painted again only when the band changes size.
  top->setCached(true);
  topPanel = adopt(std::move(top));
  headerBar = adopt(std::make_unique<HeaderBar>());
  presetStrip = adopt(std::make_unique<PresetStrip>());
  actionGroupBg = adopt(std::make_unique<ActionGroupBg>());

  playButton = makeButton("Play", [this] { onPlayClick(); });
  setTransportLook(playButton, Button::kIconPlay);
  stopButton = makeButton("Stop", [this] { onStopClick(); });
  setTransportLook(stopButton, Button::kIconStop);
  recordButton = makeButton("Record", [this] { showRecordMenu(); });
  setTransportLook(recordButton, Button::kIconRecord);
  openButton = makeButton("Open", [this] { showLoadMenu(); });
  setTransportLook(openButton, Button::kIconOpen);

  auto sync = headerToggle("SYNC", kAccent);
  sync->setOnToggle([this](bool on) { sendGesture(kHostSync, on ? 1.0 : 0.0); });
  syncToggle = adopt(std::move(sync));

  auto reset = std::make_unique<MomentaryButton>();
  reset->setLabel("RESET");
  reset->monoFont = true;
  reset->colour = kAccent;
  reset->setOnPress(
    [this]
    {
      // The message has no payload, and without a plug-in the press does nothing.
      if (plugin != nullptr)
        plugin->sendMessage(static_cast<int>(MsgTag::ResetTransport), -1, 0, nullptr);
    });
  resetButton = adopt(std::move(reset));

  auto inst = headerToggle("INST", kAccent);
  // midiToggle does not exist yet at this point. The handler captures the editor and reads the
  // member when clicked, by which time buildModeControls has set it.
  inst->setOnToggle([this](bool on) { setPlayModeFromToggle(on, midiToggle); });
  instToggle = adopt(std::move(inst));

  auto bpm = std::make_unique<NumericField>();
  bpm->setLabel("BPM");
  bpm->setRange(20.0f, 300.0f, 120.0f);
  bpm->style = 1;
  bpm->setFormatter(formatRounded);
  // The stored tempo is put in before the change handler is attached, so opening the editor does
  // not write it back to the plug-in.
  if (plugin != nullptr && plugin->hasParam(kBPM))
    bpm->setValue(static_cast<float>(param(kBPM)));
  bpm->setOnValueChange([this](float v) { setParameterFromUI(kBPM, static_cast<double>(v)); });
  tempoField = adopt(std::move(bpm));
}

// INST and the MIDI toggle are twins: either one switches the play mode and shows it in the other.
void TessaloomEditor::setPlayModeFromToggle(bool on, Toggle* twin)
{
  // The caller's own toggle has already changed; only the parameter and the twin still need the
  // new state. The engine state is refreshed last, after both.
  sendGesture(kPlayMode, on ? 1.0 : 0.0);
  setToggleState(twin, on);
  refreshEngineState();
}

Toggle* TessaloomEditor::makeMasterToggle(const std::string& label, uint32_t onColour, int parameter)
{
  auto toggle = headerToggle(label, onColour);
  // Parameters are plain numbers, and above 0.5 counts as on. The state is read before the handler
  // is attached, so showing it sends no gesture.
  toggle->on = param(parameter) > 0.5;
  toggle->setOnToggle([this, parameter](bool on) { sendGesture(parameter, on ? 1.0 : 0.0); });
  return adopt(std::move(toggle));
}

void TessaloomEditor::buildMasterStrip()
{
  auto master = std::make_unique<Panel>("MASTER");
  master->setRaised(true);
  master->setFaceColor(0xFFE5D9BF);
  master->setTitleColor(kColourText);
  master->setAccentColor(kColourText);
  masterPanel = adopt(std::move(master));
  trimSliders[0] = makeSlider("L1 trim", kV1LayerTrim, -70.0f, 12.0f);
  trimSliders[1] = makeSlider("L2 trim", kV2LayerTrim, -70.0f, 12.0f);
  // Both trims get the same look, set here after makeSlider has returned them.
  for (Slider* trim : trimSliders)
  {
    trim->orientation = 1;
    trim->verticalStyle = 1;
  }
  dryWetSlider = makeSlider("", kDryWet, 0.0f, 1.0f);
  dryWetSlider->orientation = 0;
  dryWetSlider->leftLabel = "DRY";
  dryWetSlider->rightLabel = "WET";

  // A braced list is evaluated left to right, so layer 1's toggle is made and adopted before layer
  // 2's, and index 0 stays layer 1.
  muteToggles = {makeMasterToggle("M", kMuteColour, kV1Mute), makeMasterToggle("M", kMuteColour, kV2Mute)};
  soloToggles = {makeMasterToggle("S", kAccent, kV1Solo), makeMasterToggle("S", kAccent, kV2Solo)};

  panKnobs[0] = makeKnob("Pan", kV1Pan, -1.0f, 1.0f);
  // The value colour tells the layers apart: kAccent for layer 1, kLayer2Accent for layer 2.
  panKnobs[0]->valueColour = kAccent;
  panKnobs[1] = makeKnob("Pan", kV2Pan, -1.0f, 1.0f);
  panKnobs[1]->valueColour = kLayer2Accent;
  levelMeters[0] = adopt(std::make_unique<VUMeter>());
  levelMeters[1] = adopt(std::make_unique<VUMeter>());
}

void TessaloomEditor::buildLayerSelector()
{
  auto layers = std::make_unique<SegmentedControl>();
  layers->segments = {"Layer 1", "Layer 2"};
  layers->style = SegmentedControl::kTabs;
  layers->underline = true;
  // Taken from the parameter before the handler is attached, so the initial choice is shown
  // without being sent.
  layers->selectedIndex = static_cast<int32_t>(param(kVoiceSel));
  layers->setOnChange(
    [this](int c)
    {
      // The gesture treats any index but 0 as layer 2, while the waveform display below is updated
      // for 0 and 1 only, so its layer stays within the two that exist.
      sendGesture(kVoiceSel, c != 0 ? 1.0 : 0.0);
      setSelectedLayer(c);
      if (waveform != nullptr && (c == 0 || c == 1))
      {
        waveform->currentLayer = c;
        waveform->selectedLayer = c;
        waveform->redraw();
      }
    });
  layerSelector = adopt(std::move(layers));
  // Hidden here, yet it keeps its place in the tree beneath the power toggles.
  layerSelector->setVisible(false);
}

void TessaloomEditor::buildModeControls()
{
  auto voiceMode = std::make_unique<SegmentedControl>();
  voiceMode->segments = {"Single", "Layer"};
  // Index 1 is "Layer", in step with the voice mode that buildLayout has just written.
  voiceMode->selectedIndex = 1;
  voiceModeSelector = adopt(std::move(voiceMode));

  auto link = std::make_unique<Toggle>();
  link->iconKind = Toggle::kIconLink;
  link->lookVariant = Toggle::kOutlinedPill;
  link->onColour = kAccent;
  link->setOnToggle(
    [this](bool on)
    {
      // The parameter runs opposite to the toggle: linked sends 0, unlinked sends 1.
      sendGesture(kV2Buffer, on ? 0.0 : 1.0);
      // The comparison saves a redraw when the display already shows this state.
      if (waveform != nullptr && waveform->layer2Linked != on)
      {
        waveform->layer2Linked = on;
        waveform->redraw();
      }
    });
  // The toggle is moved into the waveform display instead of being adopted by the editor, so no
  // member here keeps a pointer to it.
  waveform->setLinkToggle(std::move(link));

  auto midi = headerToggle("\xE2\x99\xAA MIDI", kAccent);
  midi->setOnToggle([this](bool on) { setPlayModeFromToggle(on, instToggle); });
  midiToggle = adopt(std::move(midi));

  auto pages = std::make_unique<SegmentedControl>();
  // The order is fixed: the clicked index becomes pageIndex as it is and is compared with the
  // kPage constants. The colours below follow the same order, one for each name.
  pages->segments = {"GRAIN", "TEXTURE", "SYNTH", "FX", "MOD"};
  pages->segmentColours = {kAccent, 0xFFB58856, 0xFFD4A44A, 0xFF7E9AA7, kLayer2Accent};
  pages->textColour = 0xFF8D7F65;
  pages->style = SegmentedControl::kTabs;
  pages->underline = false;
  pages->selectedIndex = 0;
  pages->setOnChange(
    [this](int index)
    {
      // The index must change first, because both the visibility update and the layout choose the
      // page by it.
      pageIndex = index;
      updatePageVisibility();
      resized();
    });
  pageSelector = adopt(std::move(pages));

  aboutButton = makeButton("", [this] { showAboutDialog(); });
  setTransportLook(aboutButton, Button::kIconGear);
}

void TessaloomEditor::buildModulationPage()
{
  // Without a curve no panel is made and modulationPanel stays as it was; the layout accepts a
  // null panel.
  if (modCurve == nullptr)
    return;
  auto owned = std::make_unique<ModulationPanel>(modCurve);
  // A plain pointer for the set-up below, where owned still holds the panel; it stays valid after
  // the move into adopt.
  ModulationPanel* panel = owned.get();
  // Attached before buildControls, so that the way out to the parameters is in place when the
  // controls are made.
  panel->setParameter = [this](int index, double value) { setParameterFromUI(index, value); };
  panel->buildControls();
  // If the strip did not load completely, the knobs get no frames and keep their built-in look.
  if (puckFrames.complete())
    for (int lane = 0; lane < kModLaneCount; ++lane)
    {
      const ModulationPanel::Row& row = panel->row(lane);
      for (Knob* knob : {row.rate, row.depth, row.attack, row.decay, row.sustain, row.release, row.hits, row.steps,
                         row.rotate, row.length, row.glide})
        setKnobFilmstrip(knob, puckFrames);
      for (Knob* knob : row.stepKnobs)
        setKnobFilmstrip(knob, puckFrames);
    }
  // Has to follow buildControls, since the values go into the controls made there.
  panel->refreshFromParams([this](int parameter) { return param(parameter); });
  panel->setVisible(false);
  modulationPanel = adopt(std::move(owned));
  modulationPanel->setVisible(false);
}

void TessaloomEditor::buildSections()
{
  buildPopups();
  buildLayerSection(0);
  buildLayerSection(1);
  // One texture section for each layer, both on the texture page; slot turns the layer number into
  // the array index.
  for (int layer = 0; layer < 2; ++layer)
    textureSections_[slot(layer)] = addSection(std::make_unique<TextureSection>(sectionContext_, layer), kPageTexture);
  auto filter = std::make_unique<Panel>("FILTER");
  filter->setAccentColor(kColourText);
  filterPanel = adopt(std::move(filter));
  buildSpectralSection(0);
  interactionSection_ = addSection(std::make_unique<InteractionSection>(sectionContext_, silverFrames), kPageSynth);
  // The advanced popover floats over the neighbouring strips, so it lives in the root's own layer.
  VoiceInteractionAdvancedPopover& popover = interactionSection_->advancedPopover();
  // Only the popover's address is passed, and its present visibility goes with it, so adding it to
  // the root does not open or close it.
  addChild(&popover, popover.isVisible());
  buildSpectralSection(1);
  subSection_ = addSection(std::make_unique<SubSection>(sectionContext_), kPageSynth);
  buildDelaySection();
  buildReverbSection();
  envelopeSection_ = addSection(std::make_unique<EnvelopeSection>(sectionContext_), kPageSynth);
  buildMasterFilterSection();
  compressorSection_ = addSection(std::make_unique<CompressorSection>(sectionContext_), kPageFx);
}

void TessaloomEditor::buildBanners()
{
  // On a repeated call the earlier banner leaves the tree before its replacement is made, so two
  // are never stacked. The caution banner below follows the same pattern.
  if (loadStatusBanner != nullptr)
    removeChild(loadStatusBanner);
  loadStatusBanner = adopt(std::make_unique<LoadStatusBannerFrame>(this));
  loadStatusBanner->setOnTop(true);
  loadStatusBanner->setVisible(false);
  if (liveCautionBanner != nullptr)
    removeChild(liveCautionBanner);
  liveCautionBanner = adopt(std::make_unique<LiveCautionBannerFrame>(this));
  liveCautionBanner->setOnTop(true);
  liveCautionBanner->setVisible(false);
}

// Which page a frame belongs to decides whether it shows; the page rules own these.
void TessaloomEditor::assignPageFrames()
{
  // The casts give the list a single element type, as the members are pointers to different
  // classes. push_back only appends, so running this twice on the same lists would enter each
  // frame twice.
  for (visage::Frame* frame : {static_cast<visage::Frame*>(masterPanel), static_cast<visage::Frame*>(levelMeters[0]),
                               static_cast<visage::Frame*>(levelMeters[1]), static_cast<visage::Frame*>(muteToggles[0]),
                               static_cast<visage::Frame*>(muteToggles[1]), static_cast<visage::Frame*>(soloToggles[0]),
                               static_cast<visage::Frame*>(soloToggles[1])})
    pageFrames[kPageGrain].push_back(frame);
  pageFrames[kPageSynth].push_back(filterPanel);
  pageFrames[kPageSynth].push_back(midiToggle);
  // Frames listed here belong to no single page and stay visible whichever page is chosen.
  alwaysShownFrames.push_back(headerBar);
  alwaysShownFrames.push_back(presetStrip);
  alwaysShownFrames.push_back(waveform);
}

void TessaloomEditor::flagSectionParams(const std::vector<int>& ids)
{
  for (int id : ids)
  {
    // Ids without a global binding are skipped, so this has to run after the controls for the
    // given ids have been bound.
    ParamBinding* b = findGlobalBinding(id);
    if (b == nullptr)
      continue;
    // The checks are independent, not alternatives: a binding that holds more than one control has
    // each of them styled.
    if (b->knob != nullptr)
    {
      b->knob->sectionStyle = true;
      // The three mix knobs also get the light face, which sets them apart from the other knobs of
      // their sections.
      if (id == kDelayMix || id == kReverbMix || id == kCompMix)
        b->knob->lightFace = true;
      b->knob->redraw();
    }
    if (b->dropdown != nullptr)
    {
      b->dropdown->raisedLook = true;
      b->dropdown->redraw();
    }
    if (b->segmented != nullptr)
    {
      b->segmented->bevelLook = true;
      b->segmented->accent = kAccent;
      b->segmented->redraw();
    }
    if (b->toggle != nullptr)
    {
      b->toggle->onColour = kAccent;
      b->toggle->redraw();
      b->toggle->checkboxLook = true;
      b->toggle->redraw();
    }
  }
}

void TessaloomEditor::createAboutDialog()
{
  // Creating the dialog again replaces the earlier one instead of adding a second.
  if (aboutDialog != nullptr)
    removeChild(aboutDialog);
  KV::AboutDialog::Callbacks callbacks;
  // Only web and mail links reach the desktop's opener; the dialog offers nothing else.
  callbacks.openUrl = [](const std::string& url) { os::OpenUrl(url); };
  // Closing only hides the dialog, so showAboutDialog can bring the same one back. The editor
  // redraws to clear the area it covered.
  callbacks.close = [this]
  {
    if (aboutDialog != nullptr)
      aboutDialog->setVisible(false);
    redraw();
  };
  aboutDialog = adopt(std::make_unique<KV::AboutDialog>(KV::productInfo(), std::move(callbacks)));
  // A dialog of fixed size keeps its designed text size, as the layout gives it; the layout places it when shown.
  aboutDialog->setTextScale(1.0f);
  aboutDialog->setVisible(false);
}

void TessaloomEditor::showAboutDialog()
{
  // Does nothing until createAboutDialog has run.
  if (aboutDialog == nullptr)
    return;
  const int w = static_cast<int>(width());
  const int h = static_cast<int>(height());
  // The same arithmetic as in resized(), which places the dialog only while it is visible; if the
  // two differed, the dialog would jump at the next resize. A 1280 x 752 window gives 500 x 480 at
  // (390, 136), while one 400 wide gives a width of 384 with a margin of 8 on each side.
  const int dw = std::max(std::min(w - 16, 500), 0);
  const int dh = std::max(std::min(h - 16, 480), 0);
  aboutDialog->setBounds(static_cast<float>((w - dw) / 2), static_cast<float>((h - dh) / 2), static_cast<float>(dw),
                         static_cast<float>(dh));
  aboutDialog->setVisible(true);
  // Focus is requested only once the dialog has its bounds and is visible.
  aboutDialog->requestKeyboardFocus();
  redraw();
}
}  // namespace TessaloomUI
