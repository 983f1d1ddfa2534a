// The header across the top of the window: the title bar, SYNC, INST, the tempo field and RESET beside the preset
// strip's slot, the transport (Play, Stop, Record, Open) with its load and record menus, the page tabs and the
// about button; and the controls it keeps without a place: the layer selector, the voice mode and INST's MIDI twin.
#pragma once

#include "ui/editor/cards/EditorCard.h"

#include <functional>

namespace TessaloomUI
{
class Button;
class HeaderBar;
class MomentaryButton;
class NumericField;
class SegmentedControl;
class Toggle;

// The header's outlined pill look, lit in onColour; returns the toggle.
Toggle* pillToggle(Toggle* toggle, uint32_t onColour);

class HeaderCard final : public EditorCard
{
public:
  // What the header asks of the root. UI thread.
  struct Hooks
  {
    // The layer selector chose a layer (Voice Sel already sent): the editor follows it.
    std::function<void(int layer)> selectorChoseLayer;
    // A load or record menu picked a layer: the editor shows it in the selector (showLayer) and follows it.
    std::function<void(int layer)> selectLayer;
    // The page tabs chose a page.
    std::function<void(int page)> pageChosen;
    // The record menu started live mode.
    std::function<void()> liveModeStarted;
    std::function<void()> aboutClicked;
  };
  HeaderCard(const CardContext& context, Hooks hooks);
  // A menu still open from the header would answer into a header that is gone.
  ~HeaderCard() override;

  // The tempo field follows the live tempo, Play whether it plays, RESET's flash its end; Open stays off while a
  // layer loads.
  void showDisplay(const DisplaySnapshot& shown, uint32_t parts) override;

  // The layer selector shows the layer; sends nothing.
  void showLayer(int layer);
  // Whether a recording the header started (or the parameters report) runs; Record is lit while it does.
  bool recording() const { return recording_; }
  void setRecording(bool on);
  // The record menu's choice: 0 and 1 record a layer, 2 and 3 start live mode on one.
  void startRecordOrLive(int id);
  // Where the preset strip goes, by the parent's coordinates, after the last layout.
  const visage::Bounds& presetSlot() const { return presetSlot_; }

  HeaderBar& bar() { return *bar_; }
  Button& playButton() { return *play_; }
  Button& stopButton() { return *stop_; }
  Button& recordButton() { return *record_; }
  Button& openButton() { return *open_; }
  Button& aboutButton() { return *about_; }
  Toggle& syncToggle() { return *sync_; }
  Toggle& instToggle() { return *inst_; }
  Toggle& midiToggle() { return *midi_; }
  MomentaryButton& resetButton() { return *reset_; }
  NumericField& tempoField() { return *tempo_; }
  SegmentedControl& layerSelector() { return *layers_; }
  SegmentedControl& voiceModeSelector() { return *voiceMode_; }
  SegmentedControl& pageSelector() { return *pages_; }

private:
  void layout(float s, float x, float y, float w, float h) override;
  // The voice mode, and with every parameter the transport's lit states.
  void showOwnViews(int parameter) override;

  Button* makeButton(const std::string& label, int32_t icon, std::function<void()> onClick);
  void sendMessage(int tag);
  void setLit(Button& button, bool lit);
  void onPlayClick();
  void onStopClick();
  void showLoadMenu();
  void showRecordMenu();
  // A menu's layer: selected (the selectLayer hook), then sent as Voice Sel.
  void selectLayer(int layer);

  Hooks hooks_;
  bool recording_ = false;
  visage::Bounds presetSlot_;
  HeaderBar* bar_;
  Button* play_;
  Button* stop_;
  Button* record_;
  Button* open_;
  Toggle* sync_;
  MomentaryButton* reset_;
  Toggle* inst_;
  NumericField* tempo_;
  SegmentedControl* layers_;
  SegmentedControl* voiceMode_;
  Toggle* midi_;
  SegmentedControl* pages_;
  Button* about_;
};
}  // namespace TessaloomUI
