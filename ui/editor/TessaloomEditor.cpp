// The editor root: construction, opening, destruction, background, the outside-click rule and the preset menu.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/editor/FrameSetters.h"
#include "ui/editor/StatusBanners.h"
#include "ui/editor/cards/EditorCard.h"
#include "ui/editor/cards/InteractionCard.h"
#include "ui/editor/cards/WaveformCard.h"
#include "ui/panels/MidiSettingsPopup.h"
#include "ui/panels/MorphSettingsPopup.h"
#include "ui/panels/PresetStrip.h"

#include <chrono>

namespace TessaloomUI
{
namespace
{
int64_t steadyClockMilliseconds()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
    .count();
}

bool outside(const visage::Frame& frame, visage::Point p)
{
  const visage::Bounds& b = frame.bounds();
  return p.x - b.x < 0 || p.y - b.y < 0 || p.x - b.x >= b.width || p.y - b.y >= b.height;
}
}  // namespace

TessaloomEditor::TessaloomEditor(PluginLink* pluginLink, LFOWaveformDisplay::ModCurveFunction engineModCurve,
                                 std::function<int64_t()> clockMs)
  : plugin_(pluginLink),
    modCurve_(engineModCurve),
    cardContext_{*pluginLink,
                 focus_,
                 *this,
                 puckFrames_,
                 [this](int parameter) { cardEdited(parameter); },
                 [this](const std::string& id)
                 {
                   if (onLearn_)
                     onLearn_(id);
                 },
                 [this](int layer) { cardChoseLayer(layer); }},
    clockMs_(clockMs != nullptr ? std::move(clockMs) : steadyClockMilliseconds)
{
  // The build ends with the layer, preview and waveform syncs; the states below read what they set.
  buildLayout();

  refreshEngineState();
  // Does nothing until the idle tick has written the amounts once.
  refreshModulationRings();
}

TessaloomEditor::~TessaloomEditor()
{
  onLearn_ = nullptr;
  onMorphTarget_ = nullptr;
  // The frames (banners, controls, popups) are children owned by the frame base and go with it.
}

void TessaloomEditor::open(Opening opening)
{
  waveformCard_->setClipboardReader(std::move(opening.readClipboardFilePath));
  createAboutDialog();
  // The opening counts the live caution as dismissed already.
  banners_->open(opening.standalone, true);

  refreshAll();
  if (!opening.fileName.empty())
    waveformCard_->setFileName(opening.fileName);
  onMorphTarget_ = std::move(opening.onMorphTarget);
  morphTargets_ = opening.morphTargets;
  onLearn_ = std::move(opening.onLearn);
  // The morph settings popup opens on the edited layer's switches.
  const int edited = opening.editedLayer & 1;
  if (MorphSettingsPopup* popup = morphSettingsPopup_)
    popup->load(edited, morphTargets_[size_t(edited)]);
}

void TessaloomEditor::openPopup(Popup popup, int layer)
{
  switch (popup)
  {
    case Popup::kHeads: openHeadsPopup(layer); break;
    case Popup::kMorphSettings: toggleMorphSettingsPopup(layer); break;
    case Popup::kLiveLength: openLiveLengthPopup(layer); break;
    case Popup::kLiveFeedback: openLiveFeedbackPopup(layer); break;
    case Popup::kPitchMode: openPitchModePopup(layer); break;
    case Popup::kInteractionAdvanced:
      if (!interactionCard_->advanced())
        showFrame(popupBackdrop_, false);
      updatePageVisibility();
      resized();
      break;
  }
}

void TessaloomEditor::hostPopover(visage::Frame& popover) { addChild(&popover); }

void TessaloomEditor::cardEdited(int parameter)
{
  for (const PlacedCard& placed : cards_)
    placed.card->showEdited(parameter);
  // The play mode and the layers' engines decide which layer controls are in use.
  if (parameter == kPlayMode || parameter == kV1PlaybackEngine || parameter == kV2PlaybackEngine)
    refreshEngineState();
  syncWaveformFromParams();
}

PresetStrip* TessaloomEditor::presetStripPanel() { return presetStrip_; }

void TessaloomEditor::draw(visage::Canvas& canvas)
{
  const visage::Bounds clip = canvas.clipBounds();
  canvas.setColour(kBackgroundColour);
  canvas.rectangle(clip.x, clip.y, clip.width, clip.height);
}

void TessaloomEditor::mouseDown(const visage::MouseEvent& e)
{
  const visage::Point p = e.position;
  if (morphSettingsPopup_ != nullptr && morphSettingsPopup_->isVisible() && outside(*morphSettingsPopup_, p))
  {
    morphSettingsPopup_->setVisible(false);
    if (popupBackdrop_ != nullptr)
      popupBackdrop_->setVisible(false);
  }
  if (midiSettingsPopup_ != nullptr && midiSettingsPopup_->isVisible() && outside(*midiSettingsPopup_, p))
    midiSettingsPopup_->setVisible(false);
}

void TessaloomEditor::showPresetDropdown(std::vector<DropdownItem> items, std::function<void(int)> onChoice)
{
  // The drop-down only anchors the menu: its box stays hidden, so no empty box shows under the preset strip.
  if (presetDropdown_ == nullptr)
  {
    presetDropdown_ = adopt(std::make_unique<Dropdown>());
    presetDropdown_->setVisible(false);
  }
  presetDropdown_->itemTree = std::move(items);
  presetDropdown_->useItemTree = true;
  presetDropdown_->redraw();
  presetDropdown_->onItemSelected = std::move(onChoice);
  if (presetStrip_ != nullptr)
  {
    const visage::Point at = presetStrip_->positionInWindow() - positionInWindow();
    presetDropdown_->setBounds(at.x + 68.0f, at.y + presetStrip_->height(), 100.0f, 20.0f);
  }
  presetDropdown_->showItemTree();
}
}  // namespace TessaloomUI
