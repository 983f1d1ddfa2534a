// The GRAIN page card of one layer: grain-cloud knobs, heads and engine, the morph row with its LFO, and the
// layer's filter and output knobs.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MorphBarGraph.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/editor/sections/LayerSlots.h"
#include "ui/panels/Panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TessaloomUI
{
namespace
{
// Builds one layer's card on the grain page and handles its morph LFO controls. buildLayerSection
// runs the part builders in order; they leave the eight main knobs in grainFrames by position,
// where the grain-only lists and the tempo sync setup pick them up by index. Layer 2's parameters
// are reached either by adding kLayer2ParamOffset to a layer 1 id or by choosing between two named
// ids. The LFO's sync and rate handlers share the morphLfoSync flag, while formatLayerRate
// rebuilds slider and readout from the parameters alone.
constexpr uint32_t kMorphKnobColour = 0xFFA07820;

// Formats with two decimals, so 0.25 gives "0.25 Hz". snprintf cuts a longer text to the buffer
// and does not write past it.
std::string hertzText(double value)
{
  char text[16];
  std::snprintf(text, sizeof text, "%.2f Hz", value);
  return text;
}
}  // namespace

// A click on the card of the layer already selected ends here, so selectLayer runs only on a real
// change.
void TessaloomEditor::selectLayerFromSection(int layer)
{
  if (layer != selectedLayer)
    selectLayer(layer);
}

// The part builders fill the members that the lists below read, so they have to come first.
// installGrainSyncTwins closes the build because it takes its knobs from the same array.
void TessaloomEditor::buildLayerSection(int layer)
{
  const std::size_t l = slot(layer);
  LayerFrames& frames = layerFrames[l];
  GrainSectionFrames& grain = grainFrames[l];
  std::vector<visage::Frame*>& page = pageFrames[kPageGrain];

  auto panel = std::make_unique<Panel>(l == 0 ? "LAYER 1" : "LAYER 2");
  panel->setAccentColor(kLayerColours[l]);
  panel->setRaised(true);
  panel->setSelectable(true);
  // Handlers run long after this call has returned, so the layer number is captured by value.
  panel->setOnClick([this, layer] { selectLayerFromSection(layer); });
  frames.grainPanel = adopt(std::move(panel));
  page.push_back(frames.grainPanel);

  buildGrainCloudKnobs(layer);
  frames.headsButton = makeButton("HEADS", [this, layer] { openHeadsPopup(layer); });
  page.push_back(frames.headsButton);
  buildEngineSwitch(layer);
  buildGrainMixKnobs(layer);
  buildMorphLfoRow(layer);
  buildLayerFilter(layer);

  // The morph and filter builders only store these frames; they join the page here. The list type
  // is spelled out because the pointers have different classes.
  for (visage::Frame* frame : std::initializer_list<visage::Frame*>{
         grain.morphLfoHeader, grain.morphShapeSwitch, frames.morphLfoSyncToggle, grain.morphBarGraph,
         grain.morphLfoRateLabel, grain.morphTargetsButton, grain.filterHeader})
    page.push_back(frame);
  // Slots 0, 2, 3 and 7, which hold Size, Pitch, Speed and Grain level, stay out of this list.
  // Reordering a row in its builder changes which knobs are picked here.
  for (Knob* knob : {grain.knobs[1], grain.knobs[4], grain.knobs[5], grain.knobs[6]})  // Density, Morph, Jitter, Spread
    frames.grainOnlyKnobs.push_back(knob);
  // The same frames as above except the filter header, which belongs to no grain-only group.
  for (visage::Frame* frame :
       std::initializer_list<visage::Frame*>{grain.morphLfoHeader, grain.morphShapeSwitch, frames.morphLfoSyncToggle,
                                             grain.morphBarGraph, grain.morphLfoRateLabel, grain.morphTargetsButton})
    frames.grainOnlyFrames.push_back(frame);

  installGrainSyncTwins(layer);
}

// Size, Density, Pitch and Speed: the silver knobs of the card's first row.
void TessaloomEditor::buildGrainCloudKnobs(int layer)
{
  const std::size_t l = slot(layer);
  // Zero for layer 1 and the full offset for layer 2, so adding it to a layer 1 id gives the
  // matching id of either layer.
  const int p = static_cast<int>(l) * kLayer2ParamOffset;
  const uint32_t colour = kLayerColours[l];
  Knob* size = makeParamKnob("Size", kV1Size, p, 0.001f, 1.5f, colour);
  size->logScale = true;
  Knob* density = makeParamKnob("Density", kV1Density, p, 1.0f, 512.0f, colour);
  // The range covers nine doublings, from 1 to 512; on a linear travel the values up to 32 would
  // share about the first 6 percent.
  density->logScale = true;
  Knob* pitch = makeParamKnob("Pitch", kV1Pitch, p, -24.0f, 24.0f, colour);
  pitch->tagText = "PITCH MODE";
  pitch->setOnTagClick([this, layer](const visage::MouseEvent&) { openPitchModePopup(layer); });
  // A pitch let go between the notes of the layer's scale snaps onto the nearest one.
  const int pitchModeParam = l == 0 ? kV1PitchMode : kV2PitchMode;
  pitch->setOnDragEnd(
    [this, pitch, pitchModeParam, p]
    {
      if (plugin == nullptr)
        return;
      const float v = pitch->value();
      const float q = plugin->quantizePitchToScale(v, static_cast<int>(param(pitchModeParam)),
                                                   static_cast<int>(param(kV1VarScale + p)));
      // A release at 3.4 that quantizes to 3 is off by 0.4 and gets moved. One already on a note
      // differs by less than the tolerance and is left as it is, which avoids a needless second
      // edit.
      if (std::abs(q - v) > 0.0001f)
        pitch->setValue(q, true);
    });
  Knob* speed = makeParamKnob("Speed", kV1Speed, p, -3.0f, 3.0f, colour);
  speed->bipolarSquare = true;
  // This order fixes the slots: Size 0, Density 1, Pitch 2, Speed 3. The sync setup relies on 0, 1
  // and 3.
  const std::array<Knob*, 4> row = {size, density, pitch, speed};
  for (Knob* knob : row)
  {
    knob->sectionStyle = true;
    knob->style = 3;
    if (silverFrames.complete())
      knob->setFilmstrip(silverFrames.frames, 128, 128, 0.94f);
  }
  std::copy(row.begin(), row.end(), grainFrames[l].knobs.begin());
}

void TessaloomEditor::buildEngineSwitch(int layer)
{
  const std::size_t l = slot(layer);
  const int engineParam = l == 0 ? kV1PlaybackEngine : kV2PlaybackEngine;
  auto engine = std::make_unique<SegmentedControl>();
  engine->segments = {"GRAIN", "STRETCH"};
  engine->bevelLook = true;
  engine->accent = kLayerColours[l];
  engine->style = SegmentedControl::kSeparatePills;
  engine->selectedIndex = static_cast<int32_t>(param(engineParam));
  // Kept for the handler, since the unique_ptr is moved away when the control is adopted.
  SegmentedControl* engineSwitch = engine.get();
  // The engine is the instrument's to choose while it plays in Instrument mode: the switch snaps back.
  engine->setOnChange(
    [this, engineSwitch, engineParam](int index)
    {
      if (static_cast<int>(param(kPlayMode)) != 1)
      {
        setParameterFromUI(engineParam, static_cast<double>(index));
        refreshEngineState();
        return;
      }
      // Nothing was sent on this path, so the parameter still holds the engine in force, and
      // copying it back undoes the segment the click selected.
      engineSwitch->selectedIndex = static_cast<int32_t>(param(engineParam));
      engineSwitch->redraw();
    });
  layerFrames[l].engineSwitch = adopt(std::move(engine));
  pageFrames[kPageGrain].push_back(layerFrames[l].engineSwitch);
}

// Morph, Jitter, Spread and Grain level: the card's second row.
void TessaloomEditor::buildGrainMixKnobs(int layer)
{
  const std::size_t l = slot(layer);
  const int p = static_cast<int>(l) * kLayer2ParamOffset;
  const uint32_t colour = kLayerColours[l];
  // Morph takes a colour of its own in both layers, where its neighbours take the layer's colour.
  Knob* morph = makeParamKnob("Morph", kV1Macro, p, 0.0f, 1.0f, kMorphKnobColour);
  morph->lightFace = true;
  Knob* jitter = makeParamKnob("Jitter", kV1Jitter, p, 0.0f, 0.5f, colour);
  Knob* spread = makeParamKnob("Spread", kV1Spread, p, 0.0f, 1.0f, colour);
  Knob* level = makeParamKnob("Grain level", kV1GrainLevel, p, -70.0f, 12.0f, colour);
  const std::array<Knob*, 4> row = {morph, jitter, spread, level};
  for (Knob* knob : row)
    knob->sectionStyle = true;
  // Fills slots 4 to 7 behind the first row. The array has eight places, so neither row can grow
  // without enlarging it.
  std::copy(row.begin(), row.end(), grainFrames[l].knobs.begin() + 4);
}

// The morph LFO row: shape, sync, the target bars, the rate slider with its readout, and the targets button.
void TessaloomEditor::buildMorphLfoRow(int layer)
{
  const std::size_t l = slot(layer);
  const int p = static_cast<int>(l) * kLayer2ParamOffset;
  const uint32_t colour = kLayerColours[l];
  GrainSectionFrames& grain = grainFrames[l];
  grain.morphLfoHeader = makeCardHeader("MORPH LFO", false);

  // Chosen by name, not by adding the offset, so nothing here assumes that the two shape ids lie
  // that far apart.
  const int shapeParam = l == 0 ? kV1MorphShape : kV2MorphShape;
  auto shape = std::make_unique<SegmentedControl>();
  shape->segments = {"SIN", "SAW", "SQR", "S&H"};
  shape->bevelLook = true;
  shape->accent = colour;
  shape->style = SegmentedControl::kPillTrack;
  shape->selectedIndex = static_cast<int32_t>(param(shapeParam));
  shape->setOnChange([this, shapeParam](int index) { setParameterFromUI(shapeParam, static_cast<double>(index)); });
  // Recorded like the makers' controls so that a preset recall shows the shape (the full refresh reads the table).
  ParamBinding shapeRecord{shapeParam, shapeParam};
  // The pointer has to be read before adopt takes the control, because the move leaves shape null.
  shapeRecord.segmented = shape.get();
  paramBindings.push_back(shapeRecord);
  grain.morphShapeSwitch = adopt(std::move(shape));

  auto sync = std::make_unique<Toggle>();
  sync->setLabel("SYNC");
  sync->splitLook = true;
  sync->lookVariant = Toggle::kIndicatorLight;
  sync->onColour = colour;
  sync->on = morphLfoSync[l];
  sync->setOnToggle([this, layer](bool on) { onMorphLfoSyncToggled(layer, on); });
  layerFrames[l].morphLfoSyncToggle = adopt(std::move(sync));

  auto bars = std::make_unique<MorphBarGraph>();
  // Labels go with the targets by position. A smaller kTargets would stop this from compiling,
  // while a larger one would leave null labels at the end.
  static constexpr const char* kBarLabels[MorphBarGraph::kTargets] = {"Jit", "Spd", "Pit", "Dyn", "Rng",
                                                                      "Rev", "ScR", "ScD", "Den"};
  for (int i = 0; i < MorphBarGraph::kTargets; ++i)
  {
    auto& entry = bars->entries[static_cast<std::size_t>(i)];
    entry.label = kBarLabels[i];
    entry.value = 0.0f;
    // Enables all targets but the last: with nine of them, 0 to 7 are on and 8, "Den", is off.
    entry.enabled = i < MorphBarGraph::kTargets - 1;
  }
  bars->colour = colour;
  grain.morphBarGraph = adopt(std::move(bars));

  const int rateParam = kV1MorphLfoRate + p;
  auto rate = std::make_unique<Slider>();
  rate->orientation = 0;
  rate->minValue = 0.0f;
  rate->maxValue = 0.5f;
  rate->defaultValue = plugin != nullptr ? static_cast<float>(plugin->paramDefault(rateParam)) : 0.0f;
  // Keeps a stored rate above 0.5 from placing the slider beyond its end; the parameter itself is
  // not changed.
  rate->value = std::clamp(static_cast<float>(param(rateParam)), 0.0f, 0.5f);
  rate->setOnValueChange([this, layer](float x) { onMorphLfoRateChanged(layer, x); });
  // The first id is this layer's own, the second is the layer 1 id for both layers.
  ParamBinding rateRecord{rateParam, kV1MorphLfoRate, 0.0f, 0.5f};
  rateRecord.slider = rate.get();
  paramBindings.push_back(rateRecord);
  layerFrames[l].morphLfoRateSlider = adopt(std::move(rate));

  auto readout = std::make_unique<StaticLabel>();
  readout->text = hertzText(param(rateParam));
  readout->colour = 0xFF6B5E48;
  readout->fontSize = 9.0f;
  grain.morphLfoRateLabel = adopt(std::move(readout));
  // Replaces the plain hertz text with one that takes sync into account. It reaches the slider and
  // the readout through the frame tables, so both must be stored there by now.
  formatLayerRate(layer);

  grain.morphTargetsButton = makeButton("Edit \xE2\x80\xBA", [this, layer] { toggleMorphSettingsPopup(layer); });
}

void TessaloomEditor::buildLayerFilter(int layer)
{
  const std::size_t l = slot(layer);
  const int p = static_cast<int>(l) * kLayer2ParamOffset;
  const uint32_t colour = kLayerColours[l];
  GrainSectionFrames& grain = grainFrames[l];
  grain.filterHeader = makeCardHeader("FILTER / OUTPUT", true);

  // The same ten names in the same order as the master filter's dropdown; a model added to one
  // list alone would make the two differ.
  grain.filterModel = makeParamDropdown(kV1FiltModel, p,
                                        {"Stilson", "Microtracker", "Krajeski", "Legacy", "Oberheim", "Improved",
                                         "RK Simulation", "Hyperion", "Daisy Ladder", "Cytomic SVF"});
  grain.filterModel->raisedLook = true;
  Knob* cutoff = makeParamKnob("Cutoff", kV1FilterCutoff, p, 20.0f, 20000.0f, colour);
  // The range spans three decades. The middle of a logarithmic travel lies near 632, that of a
  // linear one at 10010.
  cutoff->logScale = true;
  grain.filterKnobs = {cutoff, makeParamKnob("Resonance", kV1FilterResonance, p, 0.0f, 1.0f, colour),
                       makeParamKnob("Drive", kV1FilterDrive, p, 0.0f, 1.0f, colour)};
}

// Size, Density and Speed can run as tempo divisions; each keeps its three twin parameters.
void TessaloomEditor::installGrainSyncTwins(int layer)
{
  // Reads slots 0, 1 and 3, which buildGrainCloudKnobs must have filled: the pointers are used
  // below without a null test.
  const std::size_t l = slot(layer);
  const std::array<Knob*, 8>& knobs = grainFrames[l].knobs;
  Knob* size = knobs[0];
  Knob* density = knobs[1];
  Knob* speed = knobs[3];
  // Groups a knob with the ids of its sync switch, division and feel, which exist beside the
  // parameter the knob shows when it runs free.
  struct SyncTwins
  {
    Knob* knob;
    int sync, division, feel;
  };
  const SyncTwins twins[3] = {
    {size, l == 0 ? kV1SizeSync : kV2SizeSync, l == 0 ? kV1SizeDivision : kV2SizeDivision,
     l == 0 ? kV1SizeFeel : kV2SizeFeel},
    {density, l == 0 ? kV1DensitySync : kV2DensitySync, l == 0 ? kV1DensityDivision : kV2DensityDivision,
     l == 0 ? kV1DensityFeel : kV2DensityFeel},
    {speed, l == 0 ? kV1SpeedSync : kV2SpeedSync, l == 0 ? kV1SpeedDivision : kV2SpeedDivision,
     l == 0 ? kV1SpeedFeel : kV2SpeedFeel},
  };
  // Speed alone is marked bipolar, in line with its range from -3 to 3. Density is given no
  // maxSyncIndex and keeps the one a Knob starts with.
  size->syncEnabled = true;
  size->maxSyncIndex = 13;
  density->syncEnabled = true;
  density->rateSync = true;
  speed->syncEnabled = true;
  speed->bipolarSync = true;
  speed->maxSyncIndex = 13;
  for (const SyncTwins& t : twins)
  {
    Knob* knob = t.knob;
    // The twins are copied into the handler because the local array is gone once this method
    // returns.
    knob->setOnSyncModeChange(
      [this, knob, t](Knob::SyncMode mode, int division, int kind)
      {
        knob->setSyncState(mode, division, kind);
        if (mode == Knob::SyncMode::Sync)
        {
          // Division 5 with kind 1, for example, sends 1, 5 and 1 to the three twins.
          setParameterFromUI(t.sync, 1.0);
          setParameterFromUI(t.division, static_cast<double>(division));
          setParameterFromUI(t.feel, static_cast<double>(kind));
          return;
        }
        // Only the switch is cleared; division and feel keep their last values. A mode that is
        // neither Sync nor Free ends right after this.
        setParameterFromUI(t.sync, 0.0);
        if (mode != Knob::SyncMode::Free)
          return;
        // Back to free: the knob shows its parameter again, without sending it.
        for (const ParamBinding& b : paramBindings)
          if (b.knob == knob)
          {
            knob->setValue(static_cast<float>(param(b.param)), false);
            break;
          }
      });
  }
}

// Stores the flag, swaps the label and sends the sync parameter. Switching on also derives a
// division from the current rate, so the LFO starts on the one that matches the slider; switching
// off leaves rate and division as they were.
void TessaloomEditor::onMorphLfoSyncToggled(int layer, bool on)
{
  const std::size_t l = slot(layer);
  morphLfoSync[l] = on;
  if (Toggle* toggle = layerFrames[l].morphLfoSyncToggle)
  {
    toggle->setLabel(on ? "SYNC" : "FREE");
    toggle->redraw();
  }
  const int syncParam = l == 0 ? kV1MorphLfoSync : kV2MorphLfoSync;
  if (on)
  {
    setParameterFromUI(syncParam, 1.0);
    const int rateParam = kV1MorphLfoRate + kLayer2ParamOffset * static_cast<int>(l);
    const int d = normalizedToSyncDivision(static_cast<float>(param(rateParam)));
    // A negative result means that the rate maps to no division, and the division parameter then
    // keeps its earlier value.
    if (d >= 0)
      setParameterFromUI(l == 0 ? kV1MorphLfoDiv : kV2MorphLfoDiv, static_cast<double>(d));
  }
  else
    setParameterFromUI(syncParam, 0.0);
  // Comes after the writes because the readout text is chosen by the sync parameter.
  formatLayerRate(layer);
}

// Sends the slider's value as the rate in both modes, so the parameter follows the slider even
// while synced; in sync the same value also selects a division. The text is made from the value
// passed in: 0.25 reads "0.25 Hz" when free, and a division name or OFF when synced.
void TessaloomEditor::onMorphLfoRateChanged(int layer, float value)
{
  const std::size_t l = slot(layer);
  setParameterFromUI(kV1MorphLfoRate + kLayer2ParamOffset * static_cast<int>(l), static_cast<double>(value));
  std::string text;
  if (morphLfoSync[l])
  {
    const int d = normalizedToSyncDivision(value);
    if (d < 0)
      text = "OFF";
    else
    {
      setParameterFromUI(l == 0 ? kV1MorphLfoDiv : kV2MorphLfoDiv, static_cast<double>(d));
      // Reached only for d of zero or more; a negative number cast to size_t would become a huge
      // index.
      text = kSyncDivisionNames[static_cast<std::size_t>(d)];
    }
  }
  else
    text = hertzText(static_cast<double>(value));
  // The slider is created before the readout, so a change arriving in between finds no label yet.
  if (StaticLabel* readout = grainFrames[l].morphLfoRateLabel)
  {
    readout->text = text;
    readout->redraw();
  }
}

// Brings slider and readout in line with the parameters and sends nothing. Other layer numbers are
// turned away first, because the offset is multiplied by the raw layer and a 2 would land beyond
// the second layer's ids.
void TessaloomEditor::formatLayerRate(int layer)
{
  if (layer < 0 || layer > 1)
    return;
  const std::size_t l = slot(layer);
  const int rateParam = kV1MorphLfoRate + kLayer2ParamOffset * layer;
  float value = std::clamp(static_cast<float>(param(rateParam)), 0.0f, 0.5f);
  if (Slider* slider = layerFrames[l].morphLfoRateSlider)
  {
    slider->minValue = 0.0f;
    slider->maxValue = 0.5f;
    slider->defaultValue = plugin != nullptr ? static_cast<float>(plugin->paramDefault(rateParam)) : 0.0f;
    // Assigned as a field, so the value-change handler does not run and no edit goes back to the
    // parameter. A stored 0.8 is shown as 0.5.
    slider->value = value;
    slider->redraw();
  }
  // Decided by the parameter, not the editor's flag: the refresh runs before the flag is known to match.
  const bool synced = param(layer == 0 ? kV1MorphLfoSync : kV2MorphLfoSync) > 0.5;
  if (StaticLabel* readout = grainFrames[l].morphLfoRateLabel)
  {
    readout->text = morphLfoRateText(value, synced);
    readout->redraw();
  }
}
}  // namespace TessaloomUI
