// The output-chain sections of the FX page: master filter with the signal-flow strip, compressor, delay and
// reverb, and the reverb's algorithm-dependent knob names.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/EchoPreview.h"
#include "ui/controls/GRMeter.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/SpacePreview.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/sections/FxLook.h"
#include "ui/panels/Panel.h"

#include <algorithm>

namespace TessaloomUI
{

// Builds the master filter, delay and reverb cards of the effects page. Each builder adopts a
// panel, appends its frames to the page's list, creates its controls through the shared makers and
// hands a list of parameter ids to flagSectionParams. The delay and reverb cards also get a
// preview drawing that starts from fixed values. The reverb's knobs are renamed and dimmed
// afterwards by updateReverbLabels, which finds them through their bindings, so the knobs have to
// exist before it runs. It runs once at the end of the build and again when the user picks another
// algorithm.
void TessaloomEditor::buildMasterFilterSection()
{
  masterFilterPanel = styleFxPanel(adopt(std::make_unique<Panel>("MASTER FILTER")));
  pageFrames[kPageFx].push_back(masterFilterPanel);
  makeLayerDropdown(kMasterFilterModel, {"Stilson", "Microtracker", "Krajeski", "Legacy", "Oberheim", "Improved",
                                         "RK Simulation", "Hyperion", "Daisy Ladder", "Cytomic SVF"});
  makeLayerKnob("Cutoff", kMasterFilterCutoff, 20.0f, 20000.0f, 0)->logScale = true;
  makeLayerKnob("Resonance", kMasterFilterResonance, 0.0f, 1.0f, 0);
  makeLayerKnob("Drive", kMasterFilterDrive, 0.0f, 1.0f, 0);
  flagSectionParams({kMasterFilterModel, kMasterFilterCutoff, kMasterFilterResonance, kMasterFilterDrive});
  flowStrip = adopt(std::make_unique<FlowStrip>());
  pageFrames[kPageFx].push_back(flowStrip);
}

void TessaloomEditor::buildDelaySection()
{
  delayPanel = styleFxPanel(adopt(std::make_unique<Panel>("DELAY")));
  delayPanel->setMutedRowLabels(true);
  echoPreview = adopt(std::make_unique<EchoPreview>());
  // Literal starting values for the drawing, not read from the parameters: equal times of 500 on
  // both sides, feedback at 0.3 and no wet signal.
  echoPreview->leftTimeMs = 500.0f;
  echoPreview->rightTimeMs = 500.0f;
  echoPreview->feedback = 0.3f;
  echoPreview->mix = 0.0f;
  echoPreview->linked = true;
  // The casts give the braced list a single element type; a Panel pointer beside an EchoPreview
  // pointer would not compile here.
  for (visage::Frame* frame : {static_cast<visage::Frame*>(delayPanel), static_cast<visage::Frame*>(echoPreview)})
    pageFrames[kPageFx].push_back(frame);

  // On a linear travel the times from 5 to 100 would share the first 3.5 percent of a range that
  // ends at 2730.
  makeLayerKnob("Time L", kDelayTimeL, 5.0f, 2730.0f, 0)->logScale = true;
  makeLayerKnob("Time R", kDelayTimeR, 5.0f, 2730.0f, 0)->logScale = true;
  accentToggle(makeLayerToggle("Link", kDelayLinkLR));
  makeLayerKnob("Feedback", kDelayFeedback, 0.0f, 1.25f, 0);
  makeLayerSegmented(kDelayModMode, {"Tape", "Fade"});
  makeLayerSegmented(kDelayMode, {"Dual", "Ping", "Single", "Cascade"});
  makeLayerKnob("Tone", kDelayTone, -1.0f, 1.0f, 0);
  makeLayerKnob("Saturation", kDelaySat, 0.0f, 1.0f, 0);
  accentToggle(makeLayerToggle("Sync", kDelaySync));
  makeLayerDropdown(kDelayClockDiv, {"1/4", "1/3", "1/2", "2/3", "3/4", "1/1", "3/2", "2/1", "3/1", "4/1"});
  accentToggle(makeLayerToggle("Loop", kDelayInfiniteLoop));
  makeLayerKnob("Mix", kDelayMix, 0.0f, 1.0f, 0);
  flagSectionParams({kDelayTimeL, kDelayTimeR, kDelayLinkLR, kDelayFeedback, kDelayModMode, kDelayMode, kDelayTone,
                     kDelaySat, kDelaySync, kDelayInfiniteLoop, kDelayMix});
  // Sync reads as a two-sided switch (free on the left, synced on the right), not a check box.
  if (ParamBinding* sync = findGlobalBinding(kDelaySync); sync != nullptr && sync->toggle != nullptr)
  {
    // The two looks are separate flags, so one is cleared as the other is set. Without a binding
    // for the sync parameter the restyling is skipped silently.
    sync->toggle->checkboxLook = false;
    sync->toggle->splitLook = true;
    sync->toggle->redraw();
  }
}

void TessaloomEditor::buildReverbSection()
{
  reverbPanel = styleFxPanel(adopt(std::make_unique<Panel>("REVERB")));
  spacePreview = adopt(std::make_unique<SpacePreview>());
  spacePreview->size = 0.5f;
  spacePreview->damping = 0.5f;
  spacePreview->mix = 0.0f;
  for (visage::Frame* frame : {static_cast<visage::Frame*>(reverbPanel), static_cast<visage::Frame*>(spacePreview)})
    pageFrames[kPageFx].push_back(frame);

  SegmentedControl* algorithm = makeLayerSegmented(kReverbMode, {"Misty", "Cloudy", "Stormy"});
  algorithm->setOnChange(
    [this](int index)
    {
      // The handler sends the parameter itself and passes the index on to the labels, so the new
      // names do not depend on reading the parameter back.
      setParameterFromUI(kReverbMode, static_cast<double>(index));
      updateReverbLabels(index);
    });
  makeLayerKnob("Size", kReverbSize, 0.0f, 1.0f, 0);
  makeLayerKnob("Damp", kReverbDamping, 0.0f, 1.0f, 0);
  makeLayerKnob("Width", kReverbWidth, 0.0f, 1.0f, 0);
  makeLayerKnob("Shimmer", kReverbShimmer, 0.0f, 1.0f, 0);
  makeLayerKnob("Tone", kReverbTone, -100.0f, 100.0f, 0);
  makeLayerKnob("Mix", kReverbMix, 0.0f, 1.0f, 0);
  accentToggle(makeLayerToggle("Freeze", kReverbFreeze));
  flagSectionParams(
    {kReverbMode, kReverbSize, kReverbDamping, kReverbWidth, kReverbShimmer, kReverbTone, kReverbMix, kReverbFreeze});
  // A negative argument asks for the stored algorithm. This stays last because names and opacity
  // are applied through the bindings of the controls made above, and a missing one is passed over
  // without notice.
  updateReverbLabels(-1);
}

// Reaches the knob through its parameter's binding. A parameter without a binding, or one bound to
// another kind of control, is left alone.
void TessaloomEditor::setGlobalKnobLabel(int parameter, const std::string& text)
{
  ParamBinding* b = findGlobalBinding(parameter);
  if (b == nullptr || b->knob == nullptr)
    return;
  b->knob->label = text;
  b->knob->redraw();
}

// Turns the algorithm into one row of the name table, then applies its labels and opacity.
// Algorithm 1, for example, shows Time, Color and Diffuse and dims Shimmer and Freeze to 0.4.
void TessaloomEditor::updateReverbLabels(int algorithm)
{
  struct Names
  {
    const char* size;
    const char* damping;
    const char* width;
    bool shimmerApplies;
  };
  // Rows follow the segment order Misty, Cloudy, Stormy, because the segment index selects the
  // row.
  static constexpr Names kNames[] = {
    {"Size", "Damp", "Diffuse", false},
    {"Time", "Color", "Diffuse", false},
    {"Size", "Damp", "Width", true},
  };
  if (algorithm < 0)
    algorithm = static_cast<int>(param(kReverbMode));
  // An index outside the table takes the nearest row, so 7 reads as Stormy. The upper bound has to
  // grow with the table, or an added row is never reached.
  const Names& names = kNames[std::clamp(algorithm, 0, 2)];
  setGlobalKnobLabel(kReverbSize, names.size);
  setGlobalKnobLabel(kReverbDamping, names.damping);
  setGlobalKnobLabel(kReverbWidth, names.width);
  setGlobalKnobLabel(kReverbShimmer, "Shimmer");
  setGlobalKnobLabel(kReverbTone, "Tone");
  setGlobalKnobLabel(kReverbMix, "Mix");

  // Shimmer and freeze act in Stormy alone; elsewhere they stay usable but dimmed.
  const float opacity = names.shimmerApplies ? 1.0f : 0.4f;
  // Yields null when the parameter has no binding or its binding holds no knob.
  auto knobOfGlobal = [this](int parameter) -> Knob*
  {
    const ParamBinding* b = findGlobalBinding(parameter);
    return b != nullptr ? b->knob : nullptr;
  };
  setOpacity(knobOfGlobal(kReverbShimmer), opacity);
  setOpacity(knobOfGlobal(kReverbTone), 1.0f);
  setOpacity(knobOfGlobal(kReverbMix), 1.0f);
  if (const ParamBinding* freeze = findGlobalBinding(kReverbFreeze); freeze != nullptr && freeze->toggle != nullptr)
  {
    freeze->toggle->setLabel("Freeze");
    freeze->toggle->redraw();
    setOpacity(freeze->toggle, opacity);
  }
}
}  // namespace TessaloomUI
