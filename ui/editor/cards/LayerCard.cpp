// The GRAIN page card of one layer: its controls, the morph LFO row's rules, its feeds and its layout.
#include "ui/editor/cards/LayerCard.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MorphBarGraph.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/editor/EditorFrames.h"
#include "ui/editor/FrameSetters.h"
#include "ui/editor/FrameStrip.h"
#include "ui/editor/cards/LayerSlots.h"
#include "ui/editor/layout/LayoutRules.h"
#include "ui/panels/Panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace TessaloomUI
{
namespace
{
constexpr uint32_t kMorphKnobColour = 0xFFA07820;
// Thickness of the panel rules.
constexpr float kRule = 0.65f;

std::string hertzText(double value)
{
  // Sixteen characters hold the rates shown here, such as "0.25 Hz"; snprintf cuts a longer text
  // off instead of overrunning the buffer.
  char text[16];
  std::snprintf(text, sizeof text, "%.2f Hz", value);
  return text;
}

// The card's measures, which the steps of the layout share.
struct GrainCard
{
  float s;  // the layout scale
  float y;  // the card's top
  float m;  // the inner margin
  float ix, iw;  // the inner left edge and width
  float ky;  // the top of the cloud knob row
  float r1, r2, r3;  // the heights of the cloud knob row, the modulation group and the filter row
  float split;  // where the modulation group's variation column starts, from the inner left edge
};

GrainCard measureGrainCard(float s, float x, float y, float w, float h)
{
  // Traced with s = 1, w = 400 and h = 352: iw is 371, T is 300, and the rows come to 96, 132 and
  // 72. The 5 taken off the width and the floor of 210 are not multiplied by the scale.
  GrainCard c{};
  c.s = s;
  c.y = y;
  c.m = 12.0f * s;
  c.ix = x + c.m;
  c.iw = w - 2.0f * c.m - 5.0f;
  // Below this the rows keep their proportions and run past the card's bottom rather than shrink further.
  const float T = std::max(h - 52.0f * s, 210.0f);
  c.r1 = 0.32f * T;
  c.r2 = 0.44f * T;
  // The remainder rather than a third factor, so that the three heights add up to T exactly.
  c.r3 = T - c.r1 - c.r2;
  c.ky = y + 38.0f * s;
  c.split = 0.68f * c.iw;
  return c;
}

// What the card draws itself: the modulation group, its variation caption and the rules between the rows.
void decorateGrainCard(Panel& panel, const GrainCard& c, float filterRuleX)
{
  // Positions here are relative to the panel, so they start from 12 and 38 scaled units where the
  // layout adds the card's x and y. A change to the top offset in measureGrainCard has to be
  // repeated here, or the rules drift away from the controls.
  const float s = c.s, iw = c.iw, split = c.split, r1 = c.r1, r2 = c.r2, r3 = c.r3;
  panel.setGroups({{12.0f * s, r1 + 38.0f * s, iw, r2 - 6.0f * s, "MODULATION"}});
  panel.setRowLabels({{"VARIATION", r1 + 38.0f * s + 7.0f * s, split + 12.0f * s + 8.0f * s, iw - split - 12.0f * s}});
  panel.setMutedRowLabels(true);
  // Entries are x, y, width and height. A rule is horizontal when kRule is the height and vertical
  // when it is the width.
  panel.setDividers({{12.0f * s, 35.0f * s, iw, kRule},
                     {split + 14.0f * s, r1 + 46.0f * s, kRule, r2 - 48.0f * s},
                     {20.0f * s, r1 + r2 - s, iw - 16.0f * s, kRule},
                     {filterRuleX, r1 + r2 + 61.0f * s, kRule, r3 - 25.0f * s}});
}
}  // namespace

LayerCard::LayerCard(const CardContext& context, int layer, const FrameStrip& silverFrames)
  : EditorCard(context), layer_(static_cast<int>(slot(layer))), colour_(kLayerColours[slot(layer)])
{
  auto panel = std::make_unique<Panel>(layer_ == 0 ? "LAYER 1" : "LAYER 2");
  panel->setAccentColor(colour_);
  panel->setRaised(true);
  panel->setSelectable(true);
  panel->setSelected(context.focus.layer() == layer_);
  panel->setOnClick(
    [this]
    {
      if (this->context().cardChoseLayer)
        this->context().cardChoseLayer(layer_);
    });
  panel_ = adopt(std::move(panel));

  buildGrainCloudKnobs(silverFrames);
  auto heads = std::make_unique<Button>();
  heads->label = "HEADS";
  heads->setOnClick([this] { this->context().popups.openPopup(PopupHost::Popup::kHeads, layer_); });
  headsButton_ = adopt(std::move(heads));
  buildEngineSwitch();
  buildGrainMixKnobs();
  buildMorphLfoRow();
  buildLayerFilter();
  // Has to follow buildGrainCloudKnobs, which fills the knobs_ entries for Size, Density and Speed
  // that are dereferenced there.
  installGrainSyncTwins();
}

// Size, Density, Pitch and Speed: the silver knobs of the card's first row.
void LayerCard::buildGrainCloudKnobs(const FrameStrip& silverFrames)
{
  Knob* size = addKnob("Size", kV1Size, ParamScope::kFixed, 0.001f, 1.5f, colour_, layer_);
  size->logScale = true;
  Knob* density = addKnob("Density", kV1Density, ParamScope::kFixed, 1.0f, 512.0f, colour_, layer_);
  density->logScale = true;
  Knob* pitch = addKnob("Pitch", kV1Pitch, ParamScope::kFixed, -24.0f, 24.0f, colour_, layer_);
  pitch->tagText = "PITCH MODE";
  pitch->setOnTagClick([this](const visage::MouseEvent&)
                       { context().popups.openPopup(PopupHost::Popup::kPitchMode, layer_); });
  // A pitch let go between the notes of the layer's scale snaps onto the nearest one.
  const int pitchModeParam = layer_ == 0 ? kV1PitchMode : kV2PitchMode;
  // Layer 2 parameters are reached in two ways: some lie kLayer2ParamOffset after their layer 1
  // twin, as the scale does here, while others are picked by name, as the pitch mode is above. A
  // new parameter needs the form that its ids follow.
  const int p = layer_ * kLayer2ParamOffset;
  pitch->setOnDragEnd(
    [this, pitch, pitchModeParam, p]
    {
      // Mode and scale are read on release, so a scale changed since the card was built applies. A
      // pitch of 3.4 that the scale maps to 3 is set to 3 and sent; one that already sits on its
      // note falls within the tolerance and sends no second edit.
      const float v = pitch->value();
      const float q = link().quantizePitchToScale(v, static_cast<int>(paramValue(pitchModeParam)),
                                                  static_cast<int>(paramValue(kV1VarScale + p)));
      if (std::abs(q - v) > 0.0001f)
        pitch->setValue(q, true);
    });
  Knob* speed = addKnob("Speed", kV1Speed, ParamScope::kFixed, -3.0f, 3.0f, colour_, layer_);
  speed->bipolarSquare = true;
  // The order has to agree with GrainKnob, whose values index knobs_, and it is also the
  // left-to-right order in which the layout places the first four entries.
  const std::array<Knob*, 4> row = {size, density, pitch, speed};
  for (Knob* knob : row)
  {
    knob->sectionStyle = true;
    knob->style = 3;
    // With an incomplete strip the knob simply gets no filmstrip and keeps its other settings.
    if (silverFrames.complete())
      knob->setFilmstrip(silverFrames.frames, 128, 128, 0.94f);
  }
  std::copy(row.begin(), row.end(), knobs_.begin());
}

void LayerCard::buildEngineSwitch()
{
  const int engineParam = layer_ == 0 ? kV1PlaybackEngine : kV2PlaybackEngine;
  auto engine = std::make_unique<SegmentedControl>();
  engine->segments = {"GRAIN", "STRETCH"};
  engine->bevelLook = true;
  engine->accent = colour_;
  engine->style = SegmentedControl::kSeparatePills;
  engine->selectedIndex = static_cast<int32_t>(paramValue(engineParam));
  // The engine is the instrument's to choose while it plays in Instrument mode: the switch snaps back.
  engine->setOnChange(
    [this, engineParam](int index)
    {
      // Only play mode 1 refuses the choice. By then the control already shows the new segment, so
      // the refusal has to write the parameter's engine back and redraw.
      if (static_cast<int>(paramValue(kPlayMode)) != 1)
      {
        sendPlainEdit(context(), engineParam, static_cast<double>(index));
        return;
      }
      engineSwitch_->selectedIndex = static_cast<int32_t>(paramValue(engineParam));
      engineSwitch_->redraw();
    });
  engineSwitch_ = adopt(std::move(engine));
}

// Morph, Jitter, Spread and Grain level: the card's second row.
void LayerCard::buildGrainMixKnobs()
{
  Knob* morph = addKnob("Morph", kV1Macro, ParamScope::kFixed, 0.0f, 1.0f, kMorphKnobColour, layer_);
  morph->lightFace = true;
  Knob* jitter = addKnob("Jitter", kV1Jitter, ParamScope::kFixed, 0.0f, 0.5f, colour_, layer_);
  Knob* spread = addKnob("Spread", kV1Spread, ParamScope::kFixed, 0.0f, 1.0f, colour_, layer_);
  Knob* level = addKnob("Grain level", kV1GrainLevel, ParamScope::kFixed, -70.0f, 12.0f, colour_, layer_);
  const std::array<Knob*, 4> row = {morph, jitter, spread, level};
  for (Knob* knob : row)
    knob->sectionStyle = true;
  // These take entries 4 to 7, behind the cloud knobs. Grain level keeps its entry here although
  // the layout places it beside the filter knobs.
  std::copy(row.begin(), row.end(), knobs_.begin() + 4);
}

// The morph LFO row: shape, sync, the target bars, the rate slider with its readout, and the targets button.
void LayerCard::buildMorphLfoRow()
{
  morphLfoHeader_ = adopt(makeCardHeader("MORPH LFO", false));

  auto shape = std::make_unique<SegmentedControl>();
  shape->segments = {"SIN", "SAW", "SQR", "S&H"};
  shape->bevelLook = true;
  shape->accent = colour_;
  shape->style = SegmentedControl::kPillTrack;
  attach<DropdownAttachment>(*shape, layer_ == 0 ? kV1MorphShape : kV2MorphShape, ParamScope::kFixed);
  morphShapeSwitch_ = adopt(std::move(shape));

  auto sync = std::make_unique<Toggle>();
  sync->setLabel("SYNC");
  sync->splitLook = true;
  sync->lookVariant = Toggle::kIndicatorLight;
  sync->onColour = colour_;
  // A starting state from the card's flag. showMorphLfoSync later sets the flag, the switch and
  // its caption from the parameter.
  sync->on = morphLfoSynced_;
  sync->setOnToggle([this](bool on) { morphLfoSyncToggled(on); });
  morphLfoSyncToggle_ = adopt(std::move(sync));

  auto bars = std::make_unique<MorphBarGraph>();
  static constexpr const char* kBarLabels[MorphBarGraph::kTargets] = {"Jit", "Spd", "Pit", "Dyn", "Rng",
                                                                      "Rev", "ScR", "ScD", "Den"};
  // The labels stand in the order of the snapshot's macro targets, because showMorphBars matches
  // the two by index. The last bar starts disabled, until a snapshot says otherwise.
  for (int i = 0; i < MorphBarGraph::kTargets; ++i)
  {
    auto& entry = bars->entries[static_cast<std::size_t>(i)];
    entry.label = kBarLabels[i];
    entry.value = 0.0f;
    entry.enabled = i < MorphBarGraph::kTargets - 1;
  }
  bars->colour = colour_;
  morphBarGraph_ = adopt(std::move(bars));

  auto rate = std::make_unique<Slider>();
  rate->orientation = 0;
  // The attachment covers the rate parameter itself; the callback adds what depends on it, the
  // sync division and the readout. It reads morphLfoRateSlider_ when an edit happens, by which
  // time the assignment below has been made.
  attach<SliderAttachment>(*rate, kV1MorphLfoRate, ParamScope::kFixed, 0.0f, 0.5f, layer_)
    .setAfterEdit([this] { morphLfoRateEdited(morphLfoRateSlider_->value); });
  morphLfoRateSlider_ = adopt(std::move(rate));

  auto readout = std::make_unique<StaticLabel>();
  readout->text = hertzText(paramValue(kV1MorphLfoRate + layer_ * kLayer2ParamOffset));
  readout->colour = 0xFF6B5E48;
  readout->fontSize = 9.0f;
  morphLfoRateLabel_ = adopt(std::move(readout));
  // Must come after both the slider and the readout are adopted, since it writes through both
  // pointers. It also replaces the plain Hz text with a division's name when the LFO is synced.
  showMorphLfoRate();

  auto targets = std::make_unique<Button>();
  targets->label = "Edit \xE2\x80\xBA";
  targets->setOnClick([this] { context().popups.openPopup(PopupHost::Popup::kMorphSettings, layer_); });
  morphTargetsButton_ = adopt(std::move(targets));
}

void LayerCard::buildLayerFilter()
{
  filterHeader_ = adopt(makeCardHeader("FILTER / OUTPUT", true));
  filterModel_ = addDropdown(kV1FiltModel, ParamScope::kFixed,
                             {"Stilson", "Microtracker", "Krajeski", "Legacy", "Oberheim", "Improved", "RK Simulation",
                              "Hyperion", "Daisy Ladder", "Cytomic SVF"},
                             layer_);
  filterModel_->raisedLook = true;
  Knob* cutoff = addKnob("Cutoff", kV1FilterCutoff, ParamScope::kFixed, 20.0f, 20000.0f, colour_, layer_);
  cutoff->logScale = true;
  // The order is the one that kCutoff, kResonance and kDrive index in the layout. The row's fourth
  // knob, Grain level, lives in knobs_.
  filterKnobs_ = {cutoff, addKnob("Resonance", kV1FilterResonance, ParamScope::kFixed, 0.0f, 1.0f, colour_, layer_),
                  addKnob("Drive", kV1FilterDrive, ParamScope::kFixed, 0.0f, 1.0f, colour_, layer_)};
}

// Size, Density and Speed can run as tempo divisions; each keeps its three twin parameters.
void LayerCard::installGrainSyncTwins()
{
  // The ids are spelled out for both layers, so the callbacks below need no offset arithmetic.
  const bool first = layer_ == 0;
  struct SyncTwins
  {
    Knob* knob;
    int parameter, sync, division, feel;
  };
  const SyncTwins twins[3] = {
    {knobs_[kSize], first ? kV1Size : kV2Size, first ? kV1SizeSync : kV2SizeSync,
     first ? kV1SizeDivision : kV2SizeDivision, first ? kV1SizeFeel : kV2SizeFeel},
    {knobs_[kDensity], first ? kV1Density : kV2Density, first ? kV1DensitySync : kV2DensitySync,
     first ? kV1DensityDivision : kV2DensityDivision, first ? kV1DensityFeel : kV2DensityFeel},
    {knobs_[kSpeed], first ? kV1Speed : kV2Speed, first ? kV1SpeedSync : kV2SpeedSync,
     first ? kV1SpeedDivision : kV2SpeedDivision, first ? kV1SpeedFeel : kV2SpeedFeel},
  };
  // maxSyncIndex bounds the divisions that showTempoSyncedKnobs accepts: 0 to 13 for Size, and -13
  // to 13 for Speed, because bipolarSync admits negative ones. Density gets no limit here and
  // keeps the knob's own.
  knobs_[kSize]->syncEnabled = true;
  knobs_[kSize]->maxSyncIndex = 13;
  knobs_[kDensity]->syncEnabled = true;
  knobs_[kDensity]->rateSync = true;
  knobs_[kSpeed]->syncEnabled = true;
  knobs_[kSpeed]->bipolarSync = true;
  knobs_[kSpeed]->maxSyncIndex = 13;
  for (const SyncTwins& t : twins)
  {
    Knob* knob = t.knob;
    // t is captured by value. twins is a local array, so a reference would dangle once this method
    // returns, while the callback lives on in the knob.
    knob->setOnSyncModeChange(
      [this, knob, t](Knob::SyncMode mode, int division, int kind)
      {
        // The knob's own state is set first, so it shows the new mode whatever is sent afterwards.
        knob->setSyncState(mode, division, kind);
        if (mode == Knob::SyncMode::Sync)
        {
          sendPlainEdit(context(), t.sync, 1.0);
          sendPlainEdit(context(), t.division, static_cast<double>(division));
          sendPlainEdit(context(), t.feel, static_cast<double>(kind));
          return;
        }
        // Reached in any mode but Sync. The division and feel parameters keep their values, so
        // they are still there when sync returns.
        sendPlainEdit(context(), t.sync, 0.0);
        // Back to free: the knob shows its parameter again, without sending it.
        if (mode == Knob::SyncMode::Free)
          knob->setValue(static_cast<float>(paramValue(t.parameter)), false);
      });
  }
}

void LayerCard::morphLfoSyncToggled(bool on)
{
  // Runs on the user's switch and sends edits, unlike showMorphLfoSync, which brings the same
  // controls in line with the parameter and sends nothing.
  morphLfoSynced_ = on;
  morphLfoSyncToggle_->setLabel(on ? "SYNC" : "FREE");
  morphLfoSyncToggle_->redraw();
  const int syncParam = layer_ == 0 ? kV1MorphLfoSync : kV2MorphLfoSync;
  if (on)
  {
    sendPlainEdit(context(), syncParam, 1.0);
    // Switching to sync takes the division from the rate the slider already has. A negative result
    // means that no division fits the rate; then none is sent and the previous one stays.
    const int d =
      normalizedToSyncDivision(static_cast<float>(paramValue(kV1MorphLfoRate + layer_ * kLayer2ParamOffset)));
    if (d >= 0)
      sendPlainEdit(context(), layer_ == 0 ? kV1MorphLfoDiv : kV2MorphLfoDiv, static_cast<double>(d));
  }
  else
    sendPlainEdit(context(), syncParam, 0.0);
  // Comes after the edits, because showMorphLfoRate reads the sync parameter rather than
  // morphLfoSynced_.
  showMorphLfoRate();
}

void LayerCard::morphLfoRateEdited(float value)
{
  std::string text;
  if (morphLfoSynced_)
  {
    // A negative division reads as OFF and is not sent. The check also guards the index into
    // kSyncDivisionNames.
    const int d = normalizedToSyncDivision(value);
    if (d < 0)
      text = "OFF";
    else
    {
      sendPlainEdit(context(), layer_ == 0 ? kV1MorphLfoDiv : kV2MorphLfoDiv, static_cast<double>(d));
      text = kSyncDivisionNames[static_cast<std::size_t>(d)];
    }
  }
  else
    text = hertzText(static_cast<double>(value));
  morphLfoRateLabel_->text = text;
  morphLfoRateLabel_->redraw();
}

void LayerCard::showMorphLfoSync()
{
  // Only the views change here: the switch's state is assigned directly, so morphLfoSyncToggled
  // does not run and no edit goes back to the parameter.
  morphLfoSynced_ = paramValue(layer_ == 0 ? kV1MorphLfoSync : kV2MorphLfoSync) > 0.5;
  if (morphLfoSyncToggle_->on != morphLfoSynced_)
  {
    morphLfoSyncToggle_->on = morphLfoSynced_;
    morphLfoSyncToggle_->redraw();
  }
  morphLfoSyncToggle_->setLabel(morphLfoSynced_ ? "SYNC" : "FREE");
  morphLfoSyncToggle_->redraw();
  showMorphLfoRate();
}

void LayerCard::showMorphLfoRate()
{
  const int rateParam = kV1MorphLfoRate + kLayer2ParamOffset * layer_;
  // Clamped to the slider's range, so a stored rate of 0.8 would be drawn and read out as 0.5
  // while the parameter itself stays untouched.
  const float value = std::clamp(static_cast<float>(paramValue(rateParam)), 0.0f, 0.5f);
  Slider& slider = *morphLfoRateSlider_;
  slider.minValue = 0.0f;
  slider.maxValue = 0.5f;
  // Without the parameter there is no default to ask for, so zero, the bottom of the range, stands
  // in.
  slider.defaultValue = link().hasParam(rateParam) ? static_cast<float>(link().paramDefault(rateParam)) : 0.0f;
  slider.value = value;
  slider.redraw();
  // Decided by the parameter, not the card's flag: the refresh runs before the flag is known to match.
  const bool synced = paramValue(layer_ == 0 ? kV1MorphLfoSync : kV2MorphLfoSync) > 0.5;
  morphLfoRateLabel_->text = morphLfoRateText(value, synced);
  morphLfoRateLabel_->redraw();
}

void LayerCard::showHeadsSummary()
{
  // The clamp keeps the summary between one and three heads: a stored 0 shows as 1, and 7 shows as
  // 3.
  const int count = std::clamp(static_cast<int>(paramValue(layer_ == 0 ? kV1HeadCount : kV2HeadCount)), 1, 3);
  // The layout calls this each time it runs, so an unchanged count and colour return before the
  // caption is rebuilt and the button redrawn.
  if (headsButton_->headCount() == count && headsButton_->accent() == colour_)
    return;
  headsButton_->setHeadCount(count, colour_);
  headsButton_->label = "Heads: " + std::to_string(count) + " active";
  headsButton_->redraw();
}

void LayerCard::showOwnViews(int parameter)
{
  // Only a full refresh, marked by a negative parameter, updates the summary and the LFO row;
  // changes to single parameters are ignored here.
  if (parameter >= 0)
    return;
  showHeadsSummary();
  showMorphLfoSync();
}

void LayerCard::focusChanged()
{
  EditorCard::focusChanged();
  // setSelected redraws only on a change.
  panel_->setSelected(context().focus.layer() == layer_);
}

void LayerCard::showEngineState()
{
  const int play = static_cast<int>(paramValue(kPlayMode));
  const int engine = static_cast<int>(paramValue(layer_ == 0 ? kV1PlaybackEngine : kV2PlaybackEngine));
  // Engine 1 is STRETCH, the switch's second segment. The grain controls go inactive only when it
  // is chosen outside play mode 1: engine 1 with play mode 0 gives false, while engine 0, or play
  // mode 1 with either engine, gives true.
  const bool active = engine != 1 || play == 1;
  engineSwitch_->selectedIndex = engine;
  engineSwitch_->redraw();
  // Dimmed in play mode 1, where the change callback refuses a choice and snaps back.
  setOpacity(engineSwitch_, play == 1 ? 0.4f : 1.0f);
  // Size, Pitch, Speed and Grain level are left out, so they stay active with either engine.
  for (GrainKnob grainOnly : {kDensity, kMorph, kJitter, kSpread})
    knobs_[grainOnly]->setActive(active);
  if (morphLfoRateSlider_->active != active)
  {
    morphLfoRateSlider_->active = active;
    setOpacity(morphLfoRateSlider_, active ? 1.0f : 0.4f);
  }
  // The element type is written out because the members point to different classes, from which a
  // braced list could not deduce a common one.
  for (visage::Frame* frame :
       std::initializer_list<visage::Frame*>{morphLfoHeader_, morphShapeSwitch_, morphLfoSyncToggle_, morphBarGraph_,
                                             morphLfoRateLabel_, morphTargetsButton_})
    setOpacity(frame, active ? 1.0f : 0.4f);
}

void LayerCard::showDisplay(const DisplaySnapshot& shown, uint32_t parts)
{
  if ((parts & kDisplayLive) == 0)
    return;
  showMorphBars(shown);
  showTempoSyncedKnobs(shown.tempo);
}

void LayerCard::showMorphBars(const DisplaySnapshot& shown)
{
  const DisplaySnapshot::Macro& macro = shown.macros[slot(layer_)];
  MorphBarGraph& bars = *morphBarGraph_;
  bool changed = false;
  // Both containers are indexed without a check, so the graph must have at least kMacroTargets
  // entries.
  for (int t = 0; t < DisplaySnapshot::kMacroTargets; ++t)
  {
    const float weight = macro.weight[static_cast<std::size_t>(t)];
    const bool enabled = macro.target[static_cast<std::size_t>(t)];
    auto& entry = bars.entries[static_cast<std::size_t>(t)];
    if (entry.value != weight || entry.enabled != enabled)
    {
      entry.value = weight;
      entry.enabled = enabled;
      changed = true;
    }
  }
  // One redraw covers all the changed bars, and a snapshot equal to what is shown costs none.
  if (changed || bars.colour != colour_)
  {
    bars.colour = colour_;
    bars.redraw();
  }
}

// Tempo-synced Size, Density and Speed knobs show their division's value at the tempo.
void LayerCard::showTempoSyncedKnobs(float tempo)
{
  // Indexed by the size of the division, and the speed is the reciprocal of the entry. Index 9
  // holds 1, for speed 1; index 13 holds 1/3, for speed 3, which is the top of the Speed knob's
  // range.
  static constexpr std::array<double, 19> kSpeedDivisions = {16.,  12.,     8.,    6.,       4.,      3.,  2.,
                                                             1.5,  4. / 3., 1.,    0.75,     2. / 3., 0.5, 1. / 3.,
                                                             0.25, 1. / 6., 0.125, 1. / 12., 0.0625};
  // Assumes the parameter order in which each knob's sync, division and feel follow one another,
  // three knobs to a layer, so layer 2 starts 9 ids later. The + 1 and + 2 below rest on the same
  // order; reordering the ids breaks this method, though not installGrainSyncTwins, which uses
  // names.
  const int twin = layer_ * 9;
  const std::array<std::pair<int, GrainKnob>, 3> rows = {
    {{kV1SizeSync + twin, kSize}, {kV1DensitySync + twin, kDensity}, {kV1SpeedSync + twin, kSpeed}}};
  for (const auto& [syncParam, which] : rows)
  {
    Knob* knob = knobs_[which];
    knob->tempoBpm = std::clamp(tempo, 20.f, 300.f);
    const bool sync = paramValue(syncParam) >= 0.5;
    const int n = std::max(knob->maxSyncIndex, 0);
    // With n = 13, a stored -20 becomes -13 on the bipolar Speed knob and 0 on Size.
    const int division = std::clamp(static_cast<int>(paramValue(syncParam + 1)), knob->bipolarSync ? -n : 0, n);
    const int feel = std::clamp(static_cast<int>(paramValue(syncParam + 2)), 0, 2);
    // Set for unsynced knobs too, so that a knob leaves sync when its parameter is switched off
    // elsewhere.
    knob->setSyncState(sync ? Knob::SyncMode::Sync : Knob::SyncMode::Free, division, feel);
    // A free knob keeps its own value, and one being dragged is left to the hand that holds it.
    if (!sync || knob->isDragging())
      continue;
    float value = 0.f;
    if (which == kSpeed)
    {
      // Division 0 has no reciprocal to look up and leaves the value at zero, which is standstill.
      if (division != 0)
      {
        const double d = kSpeedDivisions[static_cast<std::size_t>(std::min(std::abs(division), 18))];
        // Feel 1 scales the speed by 2/3 and feel 2 by 3/2. Division -9 gives -1 with feel 0 and
        // -1.5 with feel 2, since the sign comes from the division alone.
        const double swing = feel == 1 ? 2. / 3. : feel == 2 ? 1.5 : 1.;
        value = static_cast<float>((division < 0 ? -1. : 1.) / d * swing);
      }
    }
    else
    {
      // The division becomes a fraction of the knob's travel, and n == 0 would divide by zero, so
      // it maps to the minimum. Size at division 5 of 13 travels 0.385 of its logarithmic range:
      // 0.001 * 1500^0.385, about 0.017. The logarithmic branch needs a minimum above zero for its
      // ratio.
      const float f = n == 0 ? 0.f : std::clamp(static_cast<float>(division) / static_cast<float>(n), 0.f, 1.f);
      if (knob->bipolarSquare)
        value = knob->valueFromBipolarSquare(f);
      else if (knob->logScale && knob->minValue > 0.f)
        value = knob->minValue * std::pow(knob->maxValue / knob->minValue, f);
      else
        value = knob->minValue + (knob->maxValue - knob->minValue) * f;
    }
    // The knob rounds to its step and clamps to its range.
    knob->setValue(value, false);
  }
}

void LayerCard::layout(float s, float x, float y, float w, float h)
{
  placeAt(panel_, x, y, w, h);
  const GrainCard c = measureGrainCard(s, x, y, w, h);
  const float ix = c.ix, iw = c.iw, split = c.split;
  // Kept for placing the card's popups: the inner left edge and width, the card's top, and the
  // bottom of the cloud knob row.
  popupPlaces_ = {ix, iw, y, c.ky + c.r1};

  // The heads button at the top right, widened leftwards where its caption would run into its dots, and the engine
  // switch left of it.
  const float hw = widthToFit(textScale(), 104.0f * s, Button::widthForHeadCount(textScale()));
  // The right edge is fixed, so a wider button moves headsX left, and the engine switch, placed
  // from headsX, moves with it.
  const float headsX = ix + iw - hw - c.m;
  placeAt(headsButton_, headsX, y + c.m, hw, 20.0f * s);
  // The segments are equally wide, so the wider caption's width is doubled to make both fit.
  const float ew =
    std::max(104.0f * s, 2.0f * widthForText(textScale(), 0.0f, {"GRAIN", "STRETCH"}, 9.0f, false, 2.0f));
  placeAt(engineSwitch_, headsX - ew - 8.0f * s, y + c.m, ew, 20.0f * s);
  // The summary is checked again with the new layout; an unchanged one returns early.
  showHeadsSummary();

  for (Knob* knob : knobs_)
  {
    knob->sectionStyle = true;
    knob->ringRadiusFactor = 0.41f;
  }
  for (Knob* knob : filterKnobs_)
  {
    knob->sectionStyle = true;
    knob->ringRadiusFactor = 0.41f;
  }

  // Size, Density, Pitch and Speed in four equal cells.
  const float kw = 0.25f * iw;
  // The floors at zero here and below keep a very small card from handing out negative sizes.
  for (std::size_t i = 0; i < 4; ++i)
    placeAt(knobs_[i], ix + static_cast<float>(i) * kw, c.ky, std::max(kw, 0.0f), std::max(c.r1 - 8.0f * s, 0.0f));

  // The morph knob, its bar graph and Edit button, and the variation column's Jitter and Spread knobs.
  const float y2 = std::trunc(c.ky + c.r1 + 22.0f * s);
  const float mh = c.r2 - 59.0f * s;
  const float kx = 0.26f * split;
  placeAt(knobs_[kMorph], ix, y2, std::max(kx, 0.0f), std::max(mh, 0.0f));
  const float barX = ix + kx + 3.0f * s;
  // The bars take what the morph knob leaves of the split, less the gaps on both sides. Their
  // height is 18 scaled units short of the knob's.
  const float bw = split - kx - 10.0f * s;
  placeAt(morphBarGraph_, barX, y2, std::max(bw, 0.0f), std::max(mh - 18.0f * s, 0.0f));
  const float tw = widthForText(textScale(), 42.0f * s, {"Edit \xE2\x80\xBA"}, 9.0f, true, 2.0f);
  // Subtracting the extra width tw - 42 * s makes the button grow leftwards: its right edge stays
  // 4 scaled units inside the end of the bars at any caption width.
  placeAt(morphTargetsButton_, barX + bw - 46.0f * s - (tw - 42.0f * s), std::trunc(c.ky + c.r1 + 22.0f * s + 4.0f * s),
          tw, 18.0f * s);
  const float jw = iw - split - 8.0f * s;
  // kJitter + j reaches Spread only while kSpread directly follows kJitter in GrainKnob.
  for (std::size_t j = 0; j < 2; ++j)
    placeAt(knobs_[kJitter + j], ix + split + 6.0f * s + static_cast<float>(j) * jw / 2.0f, y2,
            std::max(jw / 2.0f, 0.0f), std::max(mh, 0.0f));

  // The morph LFO row along the bottom of the modulation group: header, shape switch, FREE/SYNC, rate.
  const float y3 = c.ky + c.r1 + c.r2 - 31.0f * s;
  const float rowH = 21.0f * s;
  placeAt(morphLfoHeader_, ix + 8.0f * s, y3, 77.0f * s, rowH);
  placeAt(morphShapeSwitch_, ix + 8.0f * s + 77.0f * s, y3, 0.26f * iw, rowH);
  const float xs = ix + 77.0f * s + 0.26f * iw + 15.0f * s;
  const float sw = widthToFit(textScale(), 66.0f * s, morphLfoSyncToggle_);
  placeAt(morphLfoSyncToggle_, xs, y3, sw, rowH);
  placeAt(morphLfoRateLabel_, xs + sw, y3, 45.0f * s, rowH);
  // The slider comes last and takes the rest of the row, so a toggle widened for its caption
  // shortens the slider and not the readout.
  const float sliderX = xs + sw + 45.0f * s + 3.0f * s;
  placeAt(morphLfoRateSlider_, sliderX, y3, std::max(ix + iw - sliderX - 9.0f * s, 0.0f), rowH);

  // The filter row: header, model menu, and the Cutoff, Resonance, Drive and Level knobs.
  const float p = c.ky + c.r1 + c.r2;
  placeAt(filterHeader_, ix, std::trunc(p + s), std::max(0.44f * iw, 0.0f), 18.0f * s);
  // The filter model's column widens, narrowing the knob cells, where its menu's items would not fit.
  const float fw = widthToFit(textScale(), 0.25f * iw, filterModel_->widthForItems(textScale()) + 10.0f * s);
  placeAt(filterModel_, ix + 5.0f * s, std::trunc(p + 36.0f * s), std::max(fw - 10.0f * s, 0.0f), 27.0f * s);
  // Four equal cells share what the model column leaves. With iw = 371 and fw at its usual
  // quarter, 92.75, each is about 69.6 wide; a wider column takes the space evenly from all four.
  const float v = (iw - fw) * 0.25f;
  const std::array<Knob*, 4> outputKnobs = {filterKnobs_[kCutoff], filterKnobs_[kResonance], filterKnobs_[kDrive],
                                            knobs_[kGrainLevel]};
  for (std::size_t k = 0; k < outputKnobs.size(); ++k)
    placeAt(outputKnobs[k], ix + fw + static_cast<float>(k) * v, std::trunc(p + 20.0f * s), std::max(v, 0.0f),
            std::max(c.r3 - 20.0f * s, 0.0f));
  // The rule falls on the left edge of the fourth cell, setting Grain level apart from the three
  // filter knobs. The 12 scaled units replace ix, since the panel counts from its own edge.
  decorateGrainCard(*panel_, c, fw + 12.0f * s + 3.0f * v);
}
}  // namespace TessaloomUI
