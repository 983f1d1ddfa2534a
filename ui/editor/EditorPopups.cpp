// The editor's floating layer: the global Morph and LFO Speed knobs, the popup backdrop, the per-layer popups with
// their parameter writes, the MIDI settings card, the Controllers button and panel, and how each opens and closes.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/editor/FrameSetters.h"
#include "ui/editor/MorphTargets.h"
#include "ui/editor/cards/InteractionCard.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/LayerSlots.h"
#include "ui/editor/cards/MorphKnobsCard.h"
#include "ui/editor/cards/TextureCard.h"
#include "ui/editor/cards/WaveformCard.h"
#include "ui/panels/ControllersPanel.h"
#include "ui/panels/HeadsPopup.h"
#include "ui/panels/LivePopups.h"
#include "ui/panels/MidiSettingsPopup.h"
#include "ui/panels/MorphSettingsPopup.h"
#include "ui/panels/PitchModePopup.h"

#include <algorithm>
#include <array>

namespace TessaloomUI
{
namespace
{
// Popups are built once, start closed, and report edits through callbacks that write the chosen
// layer's parameters and, where needed, update other views of the same values. The per-layer
// popups load their values before they are shown. The backdrop lies behind an open popup's
// workflow: its click runs closeAllPopups. Some popups open and close by frame visibility, others
// by their own open flag, so closing everything has to handle both kinds.
struct HeadPreset
{
  int32_t count;
  float head2Pitch, head3Pitch, head2Speed, head3Speed, spread;
};
// The popup's preset number is the row index, so the order matters. With fewer rows than
// kPresetCount the rest would silently be all zeros; too many rows fail to compile.
constexpr std::array<HeadPreset, HeadsPopup::kPresetCount> kHeadPresets{{
  {1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
  {3, 3.0f, 7.0f, 0.0f, 0.0f, 0.4f},
  {3, 4.0f, 7.0f, 0.0f, 0.0f, 0.4f},
  {3, 12.0f, -12.0f, 0.0f, 0.0f, 0.3f},
  {2, 7.0f, 0.0f, 0.0f, 0.0f, 0.3f},
  {3, 0.0f, 0.0f, 0.03f, -0.03f, 0.6f},
}};

// Target numbers are checked against kTargetCount but then index kMorphTargets, so the two sizes
// must agree.
static_assert(kMorphTargets.size() == MorphSettingsPopup::kTargetCount);

// Head 2 and head 3 parameters by field (size, spread, speed, pitch, level), per layer.
constexpr int kHead2Fields[2][5] = {{kV1Head2Size, kV1Head2Spread, kV1Head2Speed, kV1Head2Pitch, kV1Head2Level},
                                    {kV2Head2Size, kV2Head2Spread, kV2Head2Speed, kV2Head2Pitch, kV2Head2Level}};
// The column is the HeadsPopup::Field value cast to int, and the preset code uses columns 1 to 4
// directly, so both depend on this order.
constexpr int kHead3Fields[2][5] = {{kV1Head3Size, kV1Head3Spread, kV1Head3Speed, kV1Head3Pitch, kV1Head3Level},
                                    {kV2Head3Size, kV2Head3Spread, kV2Head3Speed, kV2Head3Pitch, kV2Head3Level}};

// Popups start hidden, above every card.
void raiseHidden(visage::Frame* frame)
{
  frame->setOnTop(true);
  frame->setVisible(false);
}
}  // namespace

void TessaloomEditor::buildPopups()
{
  morphKnobsCard_ = addCard(std::make_unique<MorphKnobsCard>(cardContext_, silverFrames_), kPageGrain);

  auto backdrop = std::make_unique<PopupBackdrop>();
  backdrop->onClick = [this] { closeAllPopups(); };
  popupBackdrop_ = adopt(std::move(backdrop));
  raiseHidden(popupBackdrop_);

  buildMorphSettingsPopup();

  auto lengthPopup = std::make_unique<LiveLengthPopup>();
  lengthPopup->onChange = [this](int layer, int mode, int division, float seconds)
  {
    // Whichever of the three values changed, all are written, each as its own gesture. The badges
    // are refreshed after the writes.
    setEitherParameterFromUI(layer, kV1LiveLenMode, kV2LiveLenMode, static_cast<double>(mode));
    setEitherParameterFromUI(layer, kV1LiveLenDiv, kV2LiveLenDiv, static_cast<double>(division));
    setEitherParameterFromUI(layer, kV1LiveLen, kV2LiveLen, static_cast<double>(seconds));
    waveformCard_->showLiveBadges(layer);
  };
  liveLengthPopup_ = adopt(std::move(lengthPopup));
  raiseHidden(liveLengthPopup_);

  buildPitchModePopup();
  buildHeadsPopup();

  auto feedback = std::make_unique<LiveFeedbackPopup>();
  feedback->onChange = [this](int layer, float amount)
  {
    setEitherParameterFromUI(layer, kV1LiveFB, kV2LiveFB, static_cast<double>(amount));
    waveformCard_->showLiveBadges(layer);
  };
  liveFeedbackPopup_ = adopt(std::move(feedback));
  raiseHidden(liveFeedbackPopup_);

  // Closed with empty bounds rather than hidden: the layout gives it a place only while its open flag is set.
  midiSettingsPopup_ = adopt(std::make_unique<MidiSettingsPopup>());
  midiSettingsPopup_->setOnTop(true);
  midiSettingsPopup_->close();

  controllersButton_ = makeButton("Controllers", [this] { toggleControllersPanel(); });
  controllersButton_->setOnTop(true);

  controllersPanel_ = adopt(std::make_unique<ControllersPanel>());
  controllersPanel_->setOnTop(true);
  controllersPanel_->close();
}

void TessaloomEditor::buildMorphSettingsPopup()
{
  auto morphPopup = std::make_unique<MorphSettingsPopup>();
  morphPopup->onTargetChange = [this](int layer, int target, bool on)
  {
    // The callback hears of the change before the range check below, which protects the array
    // accesses that follow.
    if (onMorphTarget_)
      onMorphTarget_(layer, target, on);
    if (layer < 0 || layer > 1 || target < 0 || target >= MorphSettingsPopup::kTargetCount)
      return;
    const auto t = static_cast<std::size_t>(target);
    // Recording the flag now lets a reopened popup show it at once; feedMorphTargets later
    // replaces it with the snapshot's flag.
    morphTargets_[static_cast<std::size_t>(layer)][t] = on;
    // A target switched off leaves its morph ring at once; one switched on waits for the next modulation update.
    if (!on)
      setModulationAmount(layer * kLayer2ParamOffset + kMorphTargets[t].param, 0.0f, true);
  };
  morphSettingsPopup_ = adopt(std::move(morphPopup));
  raiseHidden(morphSettingsPopup_);
}

void TessaloomEditor::buildPitchModePopup()
{
  auto pitchPopup = std::make_unique<PitchModePopup>();
  pitchPopup->onChange = [this](int layer, int mode, int scale, int key, int noteMode)
  {
    setEitherParameterFromUI(layer, kV1PitchMode, kV2PitchMode, static_cast<double>(mode));
    setEitherParameterFromUI(layer, kV1VarScale, kV2VarScale, static_cast<double>(scale));
    setEitherParameterFromUI(layer, kV1Key, kV2Key, static_cast<double>(key));
    setEitherParameterFromUI(layer, kV1NoteMode, kV2NoteMode, static_cast<double>(noteMode));
    // Follows the same rule as setEitherParameterFromUI, so the cards refreshed below belong to
    // the layer just written.
    const std::size_t l = layer != 0 ? 1 : 0;
    // The texture card's scale box shows the same scale without a second write, and the GRAIN card's pitch
    // knob its text by the new mode.
    textureCards_[l]->showParam(l == 0 ? kV1VarScale : kV2VarScale);
    layerCards_[l]->showParam(l == 0 ? kV1Pitch : kV2Pitch);
  };
  pitchModePopup_ = adopt(std::move(pitchPopup));
  raiseHidden(pitchModePopup_);
}

void TessaloomEditor::buildHeadsPopup()
{
  auto heads = std::make_unique<HeadsPopup>();
  heads->onHeadCountChange = [this](int layer, int count)
  {
    setEitherParameterFromUI(layer, kV1HeadCount, kV2HeadCount, static_cast<double>(count));
    // The popup's height follows the count.
    resized();
  };
  heads->onHeadValueChange = [this](int layer, int head, HeadsPopup::Field field, float value)
  {
    const std::size_t l = layer != 0 ? 1 : 0;
    // Head 1 offers only its level here, so the field argument is ignored for it.
    if (head == 1)
    {
      setEitherParameterFromUI(layer, kV1Head1Level, kV2Head1Level, static_cast<double>(value));
      return;
    }
    const int f = static_cast<int>(field);
    if (f < 0 || f > 4)
      return;
    // Layer 1, head 3, field 3 selects kV2Head3Pitch. Any head other than 1 and 2 is treated as
    // head 3.
    const int parameter = head == 2 ? kHead2Fields[l][f] : kHead3Fields[l][f];
    // The table has already picked the layer's parameter, so the single-parameter setter is
    // enough.
    setParameterFromUI(parameter, static_cast<double>(value));
  };
  heads->onStaggerChange = [this](int layer, float stagger)
  { setEitherParameterFromUI(layer, kV1HeadStagger, kV2HeadStagger, static_cast<double>(stagger)); };
  heads->onPresetChoose = [this](int layer, int preset)
  {
    if (preset < 0 || preset >= HeadsPopup::kPresetCount)
      return;
    const HeadPreset& row = kHeadPresets[static_cast<std::size_t>(preset)];
    const std::size_t l = layer != 0 ? 1 : 0;
    // A preset writes both extra heads even when its count leaves one out: preset 4 has a count of
    // 2, yet head 3 still gets pitch 0, spread 0.3 and level 1. Sizes, stagger and head 1's level
    // keep their values.
    setEitherParameterFromUI(layer, kV1HeadCount, kV2HeadCount, static_cast<double>(row.count));
    setParameterFromUI(kHead2Fields[l][3], static_cast<double>(row.head2Pitch));
    setParameterFromUI(kHead3Fields[l][3], static_cast<double>(row.head3Pitch));
    setParameterFromUI(kHead2Fields[l][2], static_cast<double>(row.head2Speed));
    setParameterFromUI(kHead3Fields[l][2], static_cast<double>(row.head3Speed));
    setParameterFromUI(kHead2Fields[l][1], static_cast<double>(row.spread));
    setParameterFromUI(kHead3Fields[l][1], static_cast<double>(row.spread));
    setParameterFromUI(kHead2Fields[l][4], 1.0);
    setParameterFromUI(kHead3Fields[l][4], 1.0);
    // The writes above bypass the popup's own controls, so it is reloaded from the parameters. The
    // layout runs after that, when the popup has the new count.
    syncHeadsPopup(layer);
    resized();
  };
  headsPopup_ = adopt(std::move(heads));
  raiseHidden(headsPopup_);
}

void TessaloomEditor::closeAllPopups()
{
  showFrame(morphSettingsPopup_, false);
  // This popup and the controllers panel keep their own open flag, so they are closed through it
  // rather than hidden.
  if (midiSettingsPopup_ != nullptr && midiSettingsPopup_->isOpen())
    midiSettingsPopup_->close();
  if (controllersPanel_ != nullptr && controllersPanel_->isOpen())
  {
    controllersPanel_->close();
    if (controllersButton_ != nullptr)
    {
      // The button's light mirrors the panel's open state; without this it would stay lit after a
      // click on the backdrop.
      controllersButton_->lit = false;
      controllersButton_->redraw();
    }
  }
  // Page visibility and layout are worked out again only when closeAdvanced returns true.
  if (interactionCard_->closeAdvanced())
  {
    updatePageVisibility();
    resized();
  }
  showFrame(liveLengthPopup_, false);
  showFrame(liveFeedbackPopup_, false);
  showFrame(pitchModePopup_, false);
  showFrame(headsPopup_, false);
  showFrame(popupBackdrop_, false);
}

void TessaloomEditor::openHeadsPopup(int layer)
{
  if (headsPopup_ == nullptr)
    return;
  // Loads before showing, and before the layout, since the popup's height follows the head count
  // just loaded.
  syncHeadsPopup(layer);
  showFrame(liveLengthPopup_, false);
  showFrame(liveFeedbackPopup_, false);
  showFrame(pitchModePopup_, false);
  headsPopup_->setVisible(true);
  showFrame(popupBackdrop_, true);
  resized();
}

void TessaloomEditor::toggleMorphSettingsPopup(int layer)
{
  MorphSettingsPopup* popup = morphSettingsPopup_;
  if (popup == nullptr)
    return;
  // Loading fires no target callback; the toggles take the layer's colour.
  popup->load(layer, morphTargets_[slot(layer)]);
  popup->redraw();
  // A call while the popup is visible closes it, even if it names the other layer.
  if (popup->isVisible())
  {
    popup->setVisible(false);
    showFrame(popupBackdrop_, false);
    return;
  }
  popup->setVisible(true);
  showFrame(popupBackdrop_, true);
  resized();
}

void TessaloomEditor::openLiveFeedbackPopup(int layer)
{
  if (liveFeedbackPopup_ == nullptr)
    return;
  // The value is read from the same layer that onChange writes to, with any nonzero layer taken as
  // the second.
  liveFeedbackPopup_->load(layer, static_cast<float>(param(layer != 0 ? kV2LiveFB : kV1LiveFB)));
  showFrame(liveLengthPopup_, false);
  liveFeedbackPopup_->setVisible(true);
  showFrame(popupBackdrop_, true);
  resized();
}

void TessaloomEditor::toggleControllersPanel()
{
  if (controllersPanel_ == nullptr)
    return;
  // The open flag decides the direction, so the button also works correctly after closeAllPopups
  // has closed the panel.
  if (controllersPanel_->isOpen())
  {
    controllersPanel_->close();
    showFrame(popupBackdrop_, false);
  }
  else
  {
    // Raises it, sets its open flag, lays out its header and redraws.
    controllersPanel_->open();
    showFrame(popupBackdrop_, true);
    resized();
  }
  if (controllersButton_ != nullptr)
  {
    // Reading the state back after either branch keeps the light in step with the panel.
    controllersButton_->lit = controllersPanel_->isOpen();
    controllersButton_->redraw();
  }
}
}  // namespace TessaloomUI
