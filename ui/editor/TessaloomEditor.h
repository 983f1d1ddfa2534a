// The editor root: the frame that holds the whole editor window while it is open. It owns its frames, takes edits
// and reads the plug-in's display snapshot through its plug-in link; within: the cards it composes into pages,
// the layer focus it moves, the popups and banners, the display's feeds and the modulation indicators.
#pragma once

#include "platform/visage/Frame.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/LFOWaveformDisplay.h"
#include "ui/editor/EditorFrames.h"
#include "ui/editor/FrameStrip.h"
#include "ui/editor/PluginLink.h"
#include "ui/editor/cards/CardContext.h"
#include "ui/editor/layout/LayoutRules.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KV
{
class AboutDialog;
}

namespace TessaloomUI
{
class Button;
class ControllersPanel;
class PanelBackground;
class GRMeter;
class HeadsPopup;
class LiveFeedbackPopup;
class LiveLengthPopup;
class MidiSettingsPopup;
class ModulationPanel;
class MomentaryButton;
class MorphSettingsPopup;
class Panel;
class PitchModePopup;
class PresetStrip;
class SegmentedControl;
class StatusBanners;
class Toggle;
class EditorCard;
class ParamAttachment;
class CompressorCard;
class WaveformCard;
class DelayCard;
class EnvelopeCard;
class MasterFilterCard;
class ReverbCard;
class HeaderCard;
class LayerCard;
class InteractionCard;
class MasterStripCard;
class MorphKnobsCard;
class SpectralCard;
class SubCard;
class TextureCard;

class TessaloomEditor : public visage::Frame, private PopupHost
{
public:
  static constexpr int kPageCount = 5;
  enum Page : int32_t
  {
    kPageGrain = 0,
    kPageTexture = 1,
    kPageSynth = 2,
    kPageFx = 3,
    kPageMod = 4,
  };
  static constexpr uint32_t kBackgroundColour = 0xFF302A23;

  // Catches clicks behind open popups; draws nothing.
  class PopupBackdrop : public visage::Frame
  {
  public:
    void mouseDown(const visage::MouseEvent& e) override;
    std::function<void()> onClick;
  };

  // UI thread, from the plug-in's editor opening. The link must outlive the editor. modCurve is the sound engine's
  // lane curve, which the modulation page draws through; without it the editor has no modulation page. clockMs
  // is the steady clock the banners time by, in milliseconds; unset, the system's.
  explicit TessaloomEditor(PluginLink* plugin, LFOWaveformDisplay::ModCurveFunction modCurve = nullptr,
                           std::function<int64_t()> clockMs = nullptr);
  ~TessaloomEditor() override;

  void draw(visage::Canvas& canvas) override;
  void resized() override;
  void mouseDown(const visage::MouseEvent& e) override;

  // What the plug-in's side gives the editor when it opens it in the plug-in's window, besides the link.
  struct Opening
  {
    // Whether the editor runs in the standalone program.
    bool standalone = false;
    // The file the waveform display names; empty for none.
    std::string fileName;
    // The layer the morph settings popup opens on, and each layer's morph target switches.
    int editedLayer = 0;
    std::array<std::array<bool, DisplaySnapshot::kMacroTargets>, 2> morphTargets{};
    // Reads the file the desktop clipboard offers ("Paste Audio"); false when it offers none. Unset, pasting does
    // nothing.
    std::function<bool(std::string& path)> readClipboardFilePath;
    // A morph target switch the user flipped, and a MIDI learn the user started on a knob (its parameter's id).
    std::function<void(int layer, int target, bool on)> onMorphTarget;
    std::function<void(const std::string& paramId)> onLearn;
  };
  // UI thread, once, after the editor has its bounds: the about dialog, the opener's callbacks, and every control
  // at the parameters' values.
  void open(Opening opening);

  // UI thread, each time the plug-in publishes parts of its display snapshot (DisplayPart bits): reads the snapshot
  // through the link and shows those parts.
  void showDisplay(uint32_t parts);

  // Opens the preset menu under the preset strip; one drop-down serves every call.
  void showPresetDropdown(std::vector<DropdownItem> items, std::function<void(int)> onChoice);
  // The panels whose actions the plug-in's side installs; null while the editor has none.
  PresetStrip* presetStripPanel();
  ControllersPanel* controllersPanelView() { return controllersPanel_; }

private:
  // Parameter setters: each ends in the host-gesture triple.
  void setParameterFromUI(int parameter, double plainValue);
  void setEitherParameterFromUI(int layer, int parameterLayer0, int parameterLayer1, double plainValue);

  // A button the editor owns, running onClick on a click.
  Button* makeButton(const std::string& label, std::function<void()> onClick);

  // Layer selection, in three ways, each ending in followLayer:
  // the layer selector chose the layer (it shows it, and Voice Sel is sent): the waveform lanes follow as well;
  void selectorChoseLayer(int layer);
  // a menu, the waveform display or a card picked it: the layer selector shows it first;
  void selectLayer(int layer);
  // a click on a layer's GRAIN or TEXTURE card: selects it as selectLayer does unless it is selected already.
  void cardChoseLayer(int layer);
  // The layer focus moves: the scoped controls, the Morph and LFO Speed knobs' remembered values, the waveform
  // lanes' sizes and the modulation rings follow. Sends nothing.
  void followLayer(int layer);

  // Refreshes from the parameters; none sends anything.
  void refreshAll();
  // Parameters that moved without an edit of the editor's (the host's automation, a controller): each bound control
  // follows, then the previews, the section states and the modulation page that read them.
  void showMovedParams(const std::vector<int>& parameters);
  // The waveform lanes show each layer's grain size; run after every edit, move and refresh.
  void syncWaveformFromParams();
  // Load a layer's values into a popup; the first two also show it (with the backdrop) and lay the editor out,
  // the heads popup is only loaded. Each does nothing while its popup does not exist.
  void openLiveLengthPopup(int layer);
  void openPitchModePopup(int layer);
  void syncHeadsPopup(int layer);

  // Modulation indicators.
  void setModulationAmount(int parameter, float amount, bool secondRing);
  // The first control of the cards bound to the parameter now; null when none.
  ParamAttachment* cardAttachmentOf(int parameter);
  void refreshModulationRings();

  // --- Frame tree (built once by the constructor) ---
  void buildLayout();
  // The popups, the backdrop and the controllers panel, created hidden; the first step of buildCards.
  void buildPopups();

  // --- Layout. Page layouts take s, the page top, width, height, the gap and the page's left x. ---
  void layoutGrainTexturePage(float s, float pageTop, float pageWidth, float pageHeight, float g, float pageLeft);
  void layoutSynthFxPage(float s, float pageTop, float pageWidth, float pageHeight, float g, float pageLeft);
  void layoutAltFxPage(float s, float pageTop, float pageWidth, float pageHeight, float g, float pageLeft);
  void layoutGrainPage(float s, float pageTop, float pageWidth, float pageHeight, float g, float pageLeft);
  // The heads and pitch-mode popups, while open for the layer, inside its GRAIN card.
  void placeGrainCardPopups(int layer, float s);

  // A control's width below the default size: its designed width, widened where its texts (each given `padding`)
  // would not fit even at the readable size.
  float widthForText(float designed, std::initializer_list<const char*> texts, float size, bool numbers,
                     float padding) const;
  // A control's width below the default size: its designed width, or the width its texts need when that is more.
  // At and above the default size, the designed width.
  float widthToFit(float designed, float needed) const;
  // The same for a toggle and the width its caption needs; a missing toggle keeps the designed width.
  float widthToFit(float designed, const Toggle* toggle) const;

  // Section states and page visibility.
  void updatePageVisibility();
  void refreshEngineState();

  // The display's feeds (EditorFeeds.cpp), each from the snapshot into the widgets it names.
  void feedModulation(const DisplaySnapshot& shown);
  void feedMorphTargets(const DisplaySnapshot& shown);
  void feedStatus(const DisplaySnapshot& shown);
  void feedPresetLabel(const DisplaySnapshot& shown);

  // --- State, in the order the feeds and the builders reach it (UI thread only) ---
  PluginLink* plugin_;
  bool modulationReady_ = false;
  std::array<std::array<float, kModDestinationCount>, 2> modulationAmounts_{};
  int32_t pageIndex_ = kPageGrain;
  FrameStrip silverFrames_;
  FrameStrip puckFrames_;
  std::array<std::array<bool, 9>, 2> morphTargets_{};

  // Frames the card builders create and the refreshes reach; every one is optional. Each is owned by the frame
  // tree (a child of the editor or of one of its frames, added as an owned child), never by these pointers.
  // The SYNTH page's FILTER panel.
  Panel* filterPanel_ = nullptr;
  // The MOD page.
  ModulationPanel* modulationPanel_ = nullptr;
  // Frames shown on one page only (panels, previews, meters), by page.
  std::array<std::vector<visage::Frame*>, kPageCount> pageFrames_;
  // Frames shown on every page (preset strip, header bar).
  std::vector<visage::Frame*> alwaysShownFrames_;
  // Popups: the outside-click rule closes these two; the backdrop sits behind every open popup.
  MorphSettingsPopup* morphSettingsPopup_ = nullptr;
  MidiSettingsPopup* midiSettingsPopup_ = nullptr;
  PopupBackdrop* popupBackdrop_ = nullptr;
  // Per-layer popups: each carries the layer it was last loaded for.
  LiveLengthPopup* liveLengthPopup_ = nullptr;
  LiveFeedbackPopup* liveFeedbackPopup_ = nullptr;
  PitchModePopup* pitchModePopup_ = nullptr;
  HeadsPopup* headsPopup_ = nullptr;
  PresetStrip* presetStrip_ = nullptr;
  Dropdown* presetDropdown_ = nullptr;

  std::function<void(int layer, int target, bool on)> onMorphTarget_;
  std::function<void(const std::string& paramId)> onLearn_;

  // --- The background, the dark band, the about dialog, the controllers panel ---
  PanelBackground* background_ = nullptr;
  Panel* topPanel_ = nullptr;
  // Created hidden by the opening (createAboutDialog), above every other frame.
  KV::AboutDialog* aboutDialog_ = nullptr;
  // The button that opens the controllers panel, and the panel; the popup builder makes both.
  Button* controllersButton_ = nullptr;
  ControllersPanel* controllersPanel_ = nullptr;

  void createAboutDialog();
  void showAboutDialog();
  // The sound engine's lane curve, from the constructor.
  LFOWaveformDisplay::ModCurveFunction modCurve_ = nullptr;

  // The floating layer: the backdrop's click, and the openers the cards' controls call.
  void closeAllPopups() override;
  void openHeadsPopup(int layer);
  void toggleMorphSettingsPopup(int layer);
  void openLiveFeedbackPopup(int layer);
  void toggleControllersPanel();

  FlowStrip* flowStrip_ = nullptr;

  // The cards, each a frame of the tree shown on one page (or on every page, kAllPages), in the order made.
  static constexpr int kAllPages = -1;
  struct PlacedCard
  {
    EditorCard* card;
    int page;
  };
  template <class S> S* addCard(std::unique_ptr<S> card, int page)
  {
    S* raw = adopt(std::move(card));
    cards_.push_back({raw, page});
    return raw;
  }
  // The popups a card's control opens.
  void openPopup(Popup popup, int layer) override;
  void hostPopover(visage::Frame& popover) override;
  // An edit a card's control sent: every card and the root's previews show what follows from it.
  void cardEdited(int parameter);
  LayerFocus focus_;
  CardContext cardContext_;
  std::vector<PlacedCard> cards_;
  CompressorCard* compressorCard_ = nullptr;
  WaveformCard* waveformCard_ = nullptr;
  InteractionCard* interactionCard_ = nullptr;
  SubCard* subCard_ = nullptr;
  EnvelopeCard* envelopeCard_ = nullptr;
  MasterFilterCard* masterFilterCard_ = nullptr;
  DelayCard* delayCard_ = nullptr;
  ReverbCard* reverbCard_ = nullptr;
  HeaderCard* headerCard_ = nullptr;
  MasterStripCard* masterStripCard_ = nullptr;
  MorphKnobsCard* morphKnobsCard_ = nullptr;
  std::array<LayerCard*, 2> layerCards_{};
  std::array<SpectralCard*, 2> spectralCards_{};
  std::array<TextureCard*, 2> textureCards_{};

  std::function<int64_t()> clockMs_;
  std::unique_ptr<StatusBanners> banners_;

  // Steps of the layouts (the layout sources), members so that they reach the frames.
  struct FxLayoutSteps;

  // Owned by this frame; the pointer stays valid as long as the editor.
  template <class T> T* adopt(std::unique_ptr<T> frame, visage::Frame* parent = nullptr);
  void sendGesture(int parameter, double normalizedValue);
  double param(int index) const;

  // Steps of buildLayout, in the order it takes them.
  void buildHeader();
  void buildMasterStrip();
  void buildModulationPage();
  void buildCards();
  void assignPageFrames();
  // Steps of buildPopups.
  void buildMorphSettingsPopup();
  void buildPitchModePopup();
  void buildHeadsPopup();

  // What each layer's morph rings were last given; empty until the first feed.
  using MorphAdded = decltype(DisplaySnapshot::Macro::added);
  std::array<std::optional<MorphAdded>, 2> morphRingsShown_{};
};
}  // namespace TessaloomUI

namespace TessaloomUI
{
template <class T> T* TessaloomEditor::adopt(std::unique_ptr<T> frame, visage::Frame* parent)
{
  T* raw = frame.get();
  (parent != nullptr ? parent : this)->addChild(std::unique_ptr<visage::Frame>(std::move(frame)), true);
  return raw;
}
}  // namespace TessaloomUI
