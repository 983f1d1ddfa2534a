// The main frame tree: background, header, master strip, waveform display and modulation page, then every card
// in a fixed order and the banners on top.
#include "ui/editor/TessaloomEditor.h"

#include "ui/editor/StatusBanners.h"
#include "ui/editor/cards/CompressorCard.h"
#include "ui/editor/cards/DelayCard.h"
#include "ui/editor/cards/EnvelopeCard.h"
#include "ui/editor/cards/HeaderCard.h"
#include "ui/editor/cards/InteractionCard.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/LayerSlots.h"
#include "ui/editor/cards/MasterFilterCard.h"
#include "ui/editor/cards/MasterStripCard.h"
#include "ui/editor/cards/ReverbCard.h"
#include "ui/editor/cards/SpectralCard.h"
#include "ui/editor/cards/SubCard.h"
#include "ui/editor/cards/TextureCard.h"
#include "ui/editor/cards/WaveformCard.h"

#include "params/EParams.h"
#include "platform/os/OpenUrl.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/SegmentedControl.h"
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
void setKnobFilmstrip(Knob* knob, const FrameStrip& strip)
{
  if (knob != nullptr)
    knob->setFilmstrip(strip.frames, 128, 128, 1.7f);
}
}  // namespace

void TessaloomEditor::buildLayout()
{
  background_ = adopt(std::make_unique<PanelBackground>());

  // Read once per opening, before any knob that takes them exists.
  const std::string folder = getResourcesFolder();
  loadFrameStrip(folder, "silver_frames", 31, silverFrames_);
  loadFrameStrip(folder, "puck_frames", 128, puckFrames_);

  buildHeader();
  buildMasterStrip();

  WaveformCard::Hooks waveformHooks;
  waveformHooks.selectLayer = [this](int layer) { selectLayer(layer); };
  waveformHooks.toggleRecording = [this]
  {
    headerCard_->setRecording(!headerCard_->recording());
    setParameterFromUI(kInputMode, headerCard_->recording() ? 1.0 : 0.0);
  };
  waveformCard_ = addCard(std::make_unique<WaveformCard>(cardContext_, std::move(waveformHooks)), kAllPages);

  // Every opening leaves the plug-in in Layer voice mode.
  setParameterFromUI(kVoiceMode, 1.0);
  buildModulationPage();
  buildCards();

  syncWaveformFromParams();
  banners_ = std::make_unique<StatusBanners>(*this, clockMs_);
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
  topPanel_ = adopt(std::move(top));

  HeaderCard::Hooks hooks;
  hooks.selectorChoseLayer = [this](int layer) { selectorChoseLayer(layer); };
  hooks.selectLayer = [this](int layer) { selectLayer(layer); };
  hooks.pageChosen = [this](int page)
  {
    pageIndex_ = page;
    updatePageVisibility();
    resized();
  };
  hooks.liveModeStarted = [this] { banners_->showLiveCaution(); };
  hooks.aboutClicked = [this] { showAboutDialog(); };
  headerCard_ = addCard(std::make_unique<HeaderCard>(cardContext_, std::move(hooks)), kAllPages);
  presetStrip_ = adopt(std::make_unique<PresetStrip>());
}

void TessaloomEditor::buildMasterStrip()
{
  masterStripCard_ = addCard(std::make_unique<MasterStripCard>(cardContext_), kPageGrain);
}

void TessaloomEditor::buildModulationPage()
{
  if (modCurve_ == nullptr)
    return;
  auto owned = std::make_unique<ModulationPanel>(modCurve_);
  ModulationPanel* panel = owned.get();
  panel->setParameter = [this](int index, double value) { setParameterFromUI(index, value); };
  panel->buildControls();
  if (puckFrames_.complete())
    for (int lane = 0; lane < kModLaneCount; ++lane)
    {
      const ModulationPanel::Row& row = panel->row(lane);
      for (Knob* knob : {row.rate, row.depth, row.attack, row.decay, row.sustain, row.release, row.hits, row.steps,
                         row.rotate, row.length, row.glide})
        setKnobFilmstrip(knob, puckFrames_);
      for (Knob* knob : row.stepKnobs)
        setKnobFilmstrip(knob, puckFrames_);
    }
  panel->refreshFromParams([this](int parameter) { return param(parameter); });
  panel->setVisible(false);
  modulationPanel_ = adopt(std::move(owned));
  modulationPanel_->setVisible(false);
}

void TessaloomEditor::buildCards()
{
  buildPopups();
  for (int layer = 0; layer < 2; ++layer)
    layerCards_[slot(layer)] = addCard(std::make_unique<LayerCard>(cardContext_, layer, silverFrames_), kPageGrain);
  for (int layer = 0; layer < 2; ++layer)
    textureCards_[slot(layer)] = addCard(std::make_unique<TextureCard>(cardContext_, layer), kPageTexture);
  auto filter = std::make_unique<Panel>("FILTER");
  filter->setAccentColor(kColourMutedHeader);
  filterPanel_ = adopt(std::move(filter));
  spectralCards_[0] = addCard(std::make_unique<SpectralCard>(cardContext_, 0), kPageSynth);
  interactionCard_ = addCard(std::make_unique<InteractionCard>(cardContext_, silverFrames_), kPageSynth);
  // The advanced popover floats over the neighbouring strips, so it lives in the root's own layer.
  VoiceInteractionAdvancedPopover& popover = interactionCard_->advancedPopover();
  addChild(&popover, popover.isVisible());
  spectralCards_[1] = addCard(std::make_unique<SpectralCard>(cardContext_, 1), kPageSynth);
  subCard_ = addCard(std::make_unique<SubCard>(cardContext_), kPageSynth);
  delayCard_ = addCard(std::make_unique<DelayCard>(cardContext_), kPageFx);
  reverbCard_ = addCard(std::make_unique<ReverbCard>(cardContext_), kPageFx);
  envelopeCard_ = addCard(std::make_unique<EnvelopeCard>(cardContext_), kPageSynth);
  masterFilterCard_ = addCard(std::make_unique<MasterFilterCard>(cardContext_), kPageFx);
  flowStrip_ = adopt(std::make_unique<FlowStrip>());
  pageFrames_[kPageFx].push_back(flowStrip_);
  compressorCard_ = addCard(std::make_unique<CompressorCard>(cardContext_), kPageFx);
}

// Which page a frame belongs to decides whether it shows; the page rules own these.
void TessaloomEditor::assignPageFrames()
{
  pageFrames_[kPageSynth].push_back(filterPanel_);
  alwaysShownFrames_.push_back(presetStrip_);
}

void TessaloomEditor::createAboutDialog()
{
  if (aboutDialog_ != nullptr)
    removeChild(aboutDialog_);
  KV::AboutDialog::Callbacks callbacks;
  // Only web and mail links reach the desktop's opener; the dialog offers nothing else.
  callbacks.openUrl = [](const std::string& url) { os::OpenUrl(url); };
  callbacks.close = [this]
  {
    if (aboutDialog_ != nullptr)
      aboutDialog_->setVisible(false);
    redraw();
  };
  aboutDialog_ = adopt(std::make_unique<KV::AboutDialog>(KV::productInfo(), std::move(callbacks)));
  // A dialog of fixed size keeps its designed text size, as the layout gives it; the layout places it when shown.
  aboutDialog_->setTextScale(1.0f);
  aboutDialog_->setVisible(false);
}

void TessaloomEditor::showAboutDialog()
{
  if (aboutDialog_ == nullptr)
    return;
  const int w = static_cast<int>(width());
  const int h = static_cast<int>(height());
  const int dw = std::max(std::min(w - 16, 500), 0);
  const int dh = std::max(std::min(h - 16, 480), 0);
  aboutDialog_->setBounds(static_cast<float>((w - dw) / 2), static_cast<float>((h - dh) / 2), static_cast<float>(dw),
                          static_cast<float>(dh));
  aboutDialog_->setVisible(true);
  aboutDialog_->requestKeyboardFocus();
  redraw();
}
}  // namespace TessaloomUI
