// The modulation page: five lane rows on the left (source, destination, curve, amount) and an editor for the
// selected lane on the right. It keeps no parameter values of its own: edits leave through one setter as
// (parameter index, plain value) and refreshes load through a getter.
#pragma once

#include "ui/controls/Dropdown.h"
#include "ui/controls/EnvelopeDisplay.h"
#include "ui/controls/Knob.h"
#include "ui/controls/LFOWaveformDisplay.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"

#include "platform/visage/Frame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TessaloomUI
{
inline constexpr int kModLaneCount = 5;
// Parameter blocks of the lanes, as the plug-in core numbers them.
inline constexpr int kModLaneFirstParam = 219;
inline constexpr int kModLaneParamStride = 14;
inline constexpr int kModLaneFirstExtraParamIndex = 290;
inline constexpr int kModLaneExtraStride = 18;
constexpr int ModLaneFirstExtraParam(int lane) { return kModLaneFirstExtraParamIndex + kModLaneExtraStride * lane; }

// Source values of the five picker positions.
inline constexpr std::array<int32_t, 5> kModSourcePickerValues{0, 1, 2, 6, 7};

struct ModulationPanelLayout
{
  float listWidth, editorX, editorWidth, listTop, rowHeight, rowGap;
  float slotNumberX, checkboxX, iconX, sourceX, destinationX, curveX, amountX, pillX, rowInnerRight;
  float sourceWidth, destinationWidth, curveWidth, amountWidth;
  // The source icon's and the amount pill's widths, and the gap between the source and destination columns
  // that the arrow sits in.
  float iconWidth, pillWidth, arrowWidth;
  float editorContentX, previewTop, editorContentWidth, previewHeight, controlsTop;
  float rowY(int i) const { return listTop + static_cast<float>(i) * (rowHeight + rowGap); }
};

class ModulationPanel : public visage::Frame
{
public:
  enum Source : int32_t
  {
    kSourceOff = 0,
    kSourceLFO = 1,
    kSourceEnvelope = 2,
    kSourceEuclid = 6,
    kSourceStepSeq = 7,
  };

  // The controls of one lane, in order of creation.
  struct Row
  {
    Dropdown* source = nullptr;
    Dropdown* destination = nullptr;
    Slider* amount = nullptr;
    Dropdown* curve = nullptr;
    Knob* rate = nullptr;
    Dropdown* shape = nullptr;
    Knob* depth = nullptr;
    ToggleSwitch* retrig = nullptr;
    LFOWaveformDisplay* lfoDisplay = nullptr;
    Knob* attack = nullptr;
    Knob* decay = nullptr;
    Knob* sustain = nullptr;
    Knob* release = nullptr;
    EnvelopeDisplay* envelopeDisplay = nullptr;
    Toggle* enable = nullptr;
    ToggleSwitch* sync = nullptr;
    Knob* hits = nullptr;
    Knob* steps = nullptr;
    Knob* rotate = nullptr;
    Dropdown* euclidShape = nullptr;
    std::array<Knob*, 8> stepKnobs{};
    Knob* length = nullptr;
    Knob* glide = nullptr;
  };

  // modCurve: the engine's lane curve function, which the LFO displays draw through.
  explicit ModulationPanel(LFOWaveformDisplay::ModCurveFunction modCurve);
  ~ModulationPanel() override;

  // Receives every edit; assigned before buildControls (UI thread).
  std::function<void(int parameter, double value)> setParameter;
  // The getter of the last refresh.
  std::function<double(int parameter)> getParameter;
  // Written by the editor's idle tick; any integer is safe.
  std::array<int32_t, kModLaneCount> stepSeqPosition{};
  std::array<int32_t, kModLaneCount> euclidPosition{};
  std::array<float, kModLaneCount> laneOutput{};
  // Idle tick: the lanes' sequencer and euclid steps and their outputs as the sound engine last published them;
  // redraws once when any of them moved.
  void setLaneActivity(const std::array<int32_t, kModLaneCount>& sequencerSteps,
                       const std::array<int32_t, kModLaneCount>& euclidSteps,
                       const std::array<float, kModLaneCount>& outputs);

  void buildControls();
  void refreshFromParams(const std::function<double(int)>& getter);
  void updateRowVisibility(int lane);
  void setupSlotKnob(int lane);
  void updateRowPreview(int lane);
  void layoutRows();
  ModulationPanelLayout computeLayout() const;

  int selectedLane() const { return selectedLane_; }
  int laneDestination(int lane) const { return laneDestination_[static_cast<std::size_t>(lane)]; }
  const Row& row(int lane) const { return rows_[static_cast<std::size_t>(lane)]; }
  // The lane's source as this page shows it: the value of its source picker's position.
  int32_t laneSource(int lane) const;
  uint32_t laneColour(int lane) const;

  // Euc Shape value of a picker position and the position a value reads back as.
  static double euclidShapeValue(int index);
  static int euclidShapeIndex(double value);
  static int sourcePickerPosition(double source);

  void draw(visage::Canvas& canvas) override;
  void resized() override { layoutRows(); }
  void mouseDown(const visage::MouseEvent& e) override;

private:
  template <typename T> T* make();
  Knob* makeKnob(const char* label, float min, float max, float def, bool log);
  Dropdown* makePicker(std::vector<std::string> items);
  void send(int parameter, double value) const;
  void wireRow(int lane);
  void wireLfoControls(int lane);
  void wireSequencerControls(int lane);
  void onDestinationChosen(int lane, int id);
  void applyTag(int lane, int target);
  void updateAllRows();
  // The width of a list heading as drawn under the panel's text scale.
  float headingWidth(const char* heading) const;
  // The least width of each list column for what it shows (source, destination, curve, amount) under the
  // panel's text scale: the widest picker item, the heading, the amount scale's three numbers.
  struct ColumnNeeds
  {
    std::array<float, 4> widths{};
    float total() const { return widths[0] + widths[1] + widths[2] + widths[3]; }
  };
  const ColumnNeeds& columnNeeds() const;

  // The designed size of the list's headings and slot counter, and of the amount scale under each slider.
  static constexpr float kHeadingTextSize = 10.0f;
  static constexpr float kAmountScaleTextSize = 8.0f;
  // A row's width outside its four columns (the slot number, checkbox and source icon, the arrow, the gaps, the
  // pill, the margin), and how much of that (the icon, pill and gaps) narrows when the columns need it.
  static constexpr float kFixedRowWidth = 254.0f;
  static constexpr float kShrinkableRowWidth = 166.0f;
  // The lane editor's least width: its widest row holds the 64 px sync and the 80 px retrig switch, 8 px apart,
  // inside its 18 px margins.
  static constexpr float kLaneEditorMinWidth = 36.0f + 64.0f + 8.0f + 80.0f;

  void drawCardShadow(visage::Canvas& canvas, float x, float y, float w, float h) const;
  void drawSourceIcon(visage::Canvas& canvas, int lane, float x, float y, float w, float h) const;
  void drawEuclidPreview(visage::Canvas& canvas, int lane, const ModulationPanelLayout& l) const;
  void drawStepPreview(visage::Canvas& canvas, int lane, const ModulationPanelLayout& l) const;
  void drawKnobValue(visage::Canvas& canvas, const Knob* knob, const visage::Font& font) const;
  void drawLaneRow(visage::Canvas& canvas, int lane, const ModulationPanelLayout& l) const;

  LFOWaveformDisplay::ModCurveFunction modCurve_;
  int32_t selectedLane_ = 0;
  std::array<Row, kModLaneCount> rows_{};
  std::vector<DropdownItem> destinationItems_;
  std::array<int32_t, kModLaneCount> laneDestination_{-1, -1, -1, -1, -1};
  // The column needs at the text scale they were measured at.
  mutable ColumnNeeds columnNeeds_;
  mutable float columnNeedsScale_ = -1.0f;
};
}  // namespace TessaloomUI
