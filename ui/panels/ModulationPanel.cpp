// The modulation panel's controls: building them, their change handlers, refresh from the parameters, and which
// of them a lane shows.
#include "ui/panels/ModulationPanel.h"

#include "ui/controls/ValueFormatters.h"

#include "ui/panels/ModDestinationTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TessaloomUI
{
namespace
{
// Offsets in a lane's main block and in its extra block.
enum LaneParam : int
{
  kSource = 0,
  kDest = 1,
  kAmount = 2,
  kCurve = 3,
  kShape = 5,
  kDepth = 6,
  kRetrig = 7,
  // First of four consecutive offsets, 8 to 11, for attack, decay, sustain and release; loops add
  // 0 to 3 to it.
  kEnvA = 8,
  kVoiceTarget = 12,
  kEnabled = 13,
};
enum LaneExtraParam : int
{
  kSync = 0,
  kSyncDiv = 1,
  kFreeRate = 2,
  // First of three consecutive offsets, 3 to 5, for hits, steps and rotate.
  kEucHits = 3,
  kEucShape = 6,
  // First of eight step offsets, 7 to 14, which end just before kSeqLen.
  kStep0 = 7,
  kSeqLen = 15,
  kGlide = 16,
};

int base(int lane) { return kModLaneFirstParam + kModLaneParamStride * lane; }
int extra(int lane) { return ModLaneFirstExtraParam(lane); }

// Adding a half and truncating rounds a non-negative count: 7.4 gives 7 and 7.6 gives 8. A missing
// knob gives the fallback.
int roundCount(const Knob* knob, int fallback)
{
  return knob != nullptr ? static_cast<int>(knob->value() + 0.5f) : fallback;
}

// Skips the redraw when nothing changes, which matters because updateAllRows() passes through here
// for every lane.
void setOpacity(visage::Frame* f, float alpha)
{
  if (f == nullptr || f->alphaTransparency() == alpha)
    return;
  f->setAlphaTransparency(alpha);
  f->redraw();
}

void setShown(visage::Frame* f, bool shown)
{
  if (f != nullptr)
    f->setVisible(shown);
}
}  // namespace

ModulationPanel::ModulationPanel(LFOWaveformDisplay::ModCurveFunction modCurve) : modCurve_(modCurve) {}

// Removes the children while the panel's members still exist, since the controls' handlers capture
// the panel and references into rows_.
ModulationPanel::~ModulationPanel() { removeAllChildren(); }

double ModulationPanel::euclidShapeValue(int index)
{
  constexpr double kValues[4] = {0.0, 0.33, 0.66, 1.0};
  return kValues[std::clamp(index, 0, 3)];
}

// Inverse of euclidShapeValue() for stored values that may be slightly off. The limits lie close
// to the midpoints between neighbours, so 0.33 gives 1, 0.6 gives 2 and 0.9 gives 3.
int ModulationPanel::euclidShapeIndex(double value)
{
  if (value < 0.17)
    return 0;
  if (value < 0.5)
    return 1;
  if (value < 0.83)
    return 2;
  return 3;
}

// Converts a stored source value to a picker position. The positions must follow the item order
// given to the source picker in buildControls(); an unknown value falls back to "Off".
int ModulationPanel::sourcePickerPosition(double source)
{
  switch (static_cast<int>(source))
  {
    case kSourceLFO: return 1;
    case kSourceEnvelope: return 2;
    case kSourceEuclid: return 3;
    case kSourceStepSeq: return 4;
    default: return 0;
  }
}

// Reads the picker and not the parameter, so the rows follow what the picker shows. A missing
// picker or a position outside 0 to 4 counts as off.
int32_t ModulationPanel::laneSource(int lane) const
{
  const Dropdown* picker = rows_[static_cast<std::size_t>(lane)].source;
  if (picker == nullptr)
    return kSourceOff;
  const int p = picker->selectedIndex;
  return p >= 0 && p < 5 ? kModSourcePickerValues[static_cast<std::size_t>(p)] : kSourceOff;
}

// Ownership passes to the panel's child list. The returned raw pointer stays usable until that
// child is removed.
template <typename T> T* ModulationPanel::make()
{
  auto owned = std::make_unique<T>();
  T* raw = owned.get();
  addChild(std::move(owned));
  return raw;
}

// Sets the limits and scale before loading the default, which is loaded with false so that
// building a knob reports no edit.
Knob* ModulationPanel::makeKnob(const char* text, float min, float max, float def, bool log)
{
  Knob* k = make<Knob>();
  k->style = 3;
  k->sectionStyle = true;
  k->label = text;
  k->minValue = min;
  k->maxValue = max;
  k->defaultValue = def;
  k->logScale = log;
  k->setValue(def, false);
  return k;
}

Dropdown* ModulationPanel::makePicker(std::vector<std::string> items)
{
  Dropdown* d = make<Dropdown>();
  d->raisedLook = true;
  d->setItems(std::move(items));
  d->selectedIndex = 0;
  return d;
}

void ModulationPanel::send(int parameter, double value) const
{
  if (setParameter)
    setParameter(parameter, value);
}

// Builds and wires the controls of every lane. Meant to run once: a second run would add another
// set of children and leave the earlier ones in the panel with no row pointing at them.
void ModulationPanel::buildControls()
{
  destinationItems_ = buildModDestinationItems();
  for (int lane = 0; lane < kModLaneCount; ++lane)
  {
    Row& r = rows_[static_cast<std::size_t>(lane)];
    r.source = makePicker({"Off", "LFO", "Envelope", "EuclidLFO", "StepSeq"});
    r.destination = make<Dropdown>();
    r.destination->raisedLook = true;
    r.destination->useItemTree = true;
    r.destination->itemTree = destinationItems_;
    r.destination->setSelectedId(-1);
    r.amount = make<Slider>();
    r.amount->minValue = -1.0f;
    r.amount->maxValue = 1.0f;
    r.amount->bipolar = true;
    r.curve = makePicker({"Linear", "Exponential", "Logarithmic", "S-Curve", "Stepped", "RandomSmooth", "Threshold",
                          "Inverted", "Bipolar"});
    r.rate = makeKnob("Rate", 0.01f, 50.0f, 1.0f, true);
    r.shape = makePicker({"Sine", "Triangle", "Saw", "Square", "Random", "S&H"});
    r.depth = makeKnob("Depth", 0.0f, 1.0f, 1.0f, false);
    r.depth->setValueFormatter(formatPercent);
    r.depth->setValue(1.0f, false);
    r.retrig = make<ToggleSwitch>();
    r.retrig->setLabel("Retrig");
    // Created by hand because make() passes no constructor arguments and this display takes the
    // curve function.
    auto display = std::make_unique<LFOWaveformDisplay>(modCurve_);
    r.lfoDisplay = display.get();
    r.lfoDisplay->seed = lane;
    addChild(std::move(display));
    r.attack = makeKnob("A", 0.001f, 10.0f, 0.01f, true);
    r.decay = makeKnob("D", 0.001f, 10.0f, 0.3f, true);
    r.sustain = makeKnob("S", 0.0f, 1.0f, 0.6f, false);
    r.release = makeKnob("R", 0.001f, 10.0f, 0.25f, true);
    for (Knob* k : {r.attack, r.decay, r.release})
    {
      k->setValueFormatter(formatTime);
      k->setValue(k->defaultValue, false);
    }
    r.sustain->setValueFormatter(formatPercent);
    r.sustain->setValue(0.6f, false);
    r.envelopeDisplay = make<EnvelopeDisplay>();
    r.enable = make<Toggle>();
    r.enable->checkboxLook = true;
    r.enable->lookVariant = Toggle::kIndicatorLight;
    r.enable->onColour = 0xFFB65E45;
    r.enable->setLabel("");
    r.enable->on = true;
    r.sync = make<ToggleSwitch>();
    r.sync->setLabel("Sync");
    r.hits = makeKnob("Hits", 0.0f, 16.0f, 4.0f, false);
    r.steps = makeKnob("Steps", 1.0f, 16.0f, 8.0f, false);
    r.rotate = makeKnob("Rotate", 0.0f, 15.0f, 0.0f, false);
    r.euclidShape = makePicker({"Gate", "G\xE2\x86\x92P", "Pulse", "Ramp"});
    for (int k = 0; k < 8; ++k)
      r.stepKnobs[static_cast<std::size_t>(k)] = makeKnob(std::to_string(k + 1).c_str(), -1.0f, 1.0f, 0.0f, false);
    r.length = makeKnob("Length", 1.0f, 8.0f, 8.0f, false);
    r.length->setValueFormatter(
      [](float v)
      {
        if (!std::isfinite(v))
          return std::string(kNoValueText);
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(v));
        return std::string(buffer);
      });
    r.length->setValue(8.0f, false);
    r.glide = makeKnob("Glide", 0.0f, 1.0f, 0.0f, false);
    r.glide->setValueFormatter(formatPercent);
    r.glide->setValue(0.0f, false);
    for (Knob* k : {r.hits, r.steps, r.rotate})
      k->showValue = false;
    for (Knob* k : r.stepKnobs)
      k->showValue = false;
    // The order matters: wireRow() dereferences the lane's controls without null checks, so they
    // must all exist by now, and setupSlotKnob() needs the sync switch to choose the rate knob's
    // range.
    wireRow(lane);
    setupSlotKnob(lane);
    updateRowVisibility(lane);
  }
}

// Connects one lane's controls to its parameters. Handlers send the new value first and then
// update whatever display depends on it; the LFO and sequencer groups are wired by their own
// helpers.
void ModulationPanel::wireRow(int lane)
{
  Row& r = rows_[static_cast<std::size_t>(lane)];
  const int b = base(lane), x = extra(lane);
  r.source->setOnChange(
    [this, lane, b](int p)
    {
      send(b + kSource, p >= 0 && p < 5 ? kModSourcePickerValues[static_cast<std::size_t>(p)] : 0);
      // Changing a source also selects its lane. This comes before updateAllRows(), which shows
      // detail controls for the selected lane alone and so hides those of the lane selected
      // before.
      selectedLane_ = lane;
      updateAllRows();
      layoutRows();
    });
  r.destination->onItemSelected = [this, lane](int id) { onDestinationChosen(lane, id); };
  wireLfoControls(lane);
  // The array order has to match the parameter order from kEnvA on, because the index is added to
  // that offset.
  const std::array<Knob*, 4> envelope{r.attack, r.decay, r.sustain, r.release};
  for (int i = 0; i < 4; ++i)
    envelope[static_cast<std::size_t>(i)]->setOnValueChange(
      [this, lane, b, i](float v)
      {
        send(b + kEnvA + i, v);
        updateRowPreview(lane);
      });
  r.enable->setOnToggle(
    [this, lane, b](bool on)
    {
      send(b + kEnabled, on ? 1.0 : 0.0);
      updateRowVisibility(lane);
      redraw();
    });
  r.sync->setOnToggle(
    [this, lane, x](bool on)
    {
      send(x + kSync, on ? 1.0 : 0.0);
      // Switches the rate knob to the other range and reloads it. Synced division and free rate
      // are separate parameters, and the reload writes neither, so toggling back and forth keeps
      // both values.
      setupSlotKnob(lane);
      updateRowVisibility(lane);
      layoutRows();
      redraw();
    });
  wireSequencerControls(lane);
}

// The handlers here capture r by reference, so the elements of rows_ must stay where they are for
// as long as the controls can call back.
void ModulationPanel::wireLfoControls(int lane)
{
  Row& r = rows_[static_cast<std::size_t>(lane)];
  const int b = base(lane), x = extra(lane);
  // Curve, shape and depth send their change, then show it in the lane's LFO preview.
  const auto sendAndPreview = [this, &r]<class T>(int parameter, T LFOWaveformDisplay::*field)
  {
    return [this, &r, parameter, field](T v)
    {
      send(parameter, v);
      r.lfoDisplay->*field = v;
      r.lfoDisplay->redraw();
    };
  };
  // Not made with sendAndPreview because a change of amount also redraws the panel itself.
  r.amount->setOnValueChange(
    [this, &r, b](float v)
    {
      send(b + kAmount, v);
      r.lfoDisplay->amount = v;
      r.lfoDisplay->redraw();
      redraw();
    });
  r.curve->setOnChange(sendAndPreview(b + kCurve, &LFOWaveformDisplay::curve));
  r.rate->setOnValueChange(
    [this, &r, x](float v)
    {
      // When synced, the knob runs opposite to the division index: position 15 sends 0, 12.4
      // rounds to 12 and sends 3, and 0 sends 15. setupSlotKnob() applies the same reversal when
      // loading, so the two must change together.
      if (r.sync->on)
        send(x + kSyncDiv, std::clamp(15 - static_cast<int>(std::round(v)), 0, 15));
      else
        send(x + kFreeRate, v);
    });
  r.shape->setOnChange(sendAndPreview(b + kShape, &LFOWaveformDisplay::shape));
  r.depth->setOnValueChange(sendAndPreview(b + kDepth, &LFOWaveformDisplay::depth));
  r.retrig->setOnToggle([this, b](bool on) { send(b + kRetrig, on ? 1.0 : 0.0); });
}

// Euclid hits, steps, rotate and shape; the step sequencer's steps (snapped to semitones on a pitch lane), length
// and glide.
void ModulationPanel::wireSequencerControls(int lane)
{
  Row& r = rows_[static_cast<std::size_t>(lane)];
  const int x = extra(lane);
  const std::array<Knob*, 3> euclid{r.hits, r.steps, r.rotate};
  for (int i = 0; i < 3; ++i)
    euclid[static_cast<std::size_t>(i)]->setOnValueChange([this, x, i](float v) { send(x + kEucHits + i, v); });
  r.euclidShape->setOnChange([this, x](int i) { send(x + kEucShape, euclidShapeValue(i)); });
  for (int k = 0; k < 8; ++k)
  {
    Knob* knob = r.stepKnobs[static_cast<std::size_t>(k)];
    knob->setOnValueChange(
      [this, lane, x, k, knob](float v)
      {
        double value = v;
        // The destination is looked up on each edit, so snapping follows later destination
        // changes. An edit to 0.3 becomes 3.6 semitones, rounds to 4 and is sent as 4 / 12, about
        // 0.333. The knob is set with false so that showing the snapped value does not trigger
        // this handler again.
        if (laneDestination_[static_cast<std::size_t>(lane)] == kModPitch)
        {
          value = std::clamp(std::round(12.0 * value), -12.0, 12.0) / 12.0;
          knob->setValue(static_cast<float>(value), false);
        }
        send(x + kStep0 + k, value);
      });
  }
  r.length->setOnValueChange(
    [this, lane, x](float v)
    {
      send(x + kSeqLen, v);
      // The length decides which step knobs are dimmed.
      updateRowVisibility(lane);
    });
  r.glide->setOnValueChange([this, x](float v) { send(x + kGlide, v); });
}

void ModulationPanel::applyTag(int lane, int target)
{
  Dropdown* d = rows_[static_cast<std::size_t>(lane)].destination;
  if (d == nullptr)
    return;
  if (target == 1)
  {
    d->badgeText = "V1";
    d->badgeColour = 0xFFD98265;
  }
  else if (target == 2)
  {
    d->badgeText = "V2";
    d->badgeColour = 0xFF6FA980;
  }
  else
  {
    d->badgeText.clear();
    d->badgeColour = 0;
  }
  d->redraw();
}

// Splits a menu id into destination and voice target: 14 gives destination 4 and target 2. The
// cached destination is updated here as well, because the step knobs' handlers consult it for
// pitch snapping.
void ModulationPanel::onDestinationChosen(int lane, int id)
{
  Row& r = rows_[static_cast<std::size_t>(lane)];
  const int b = base(lane), x = extra(lane);
  // Handled before the split because -1 / 3 truncates to 0 and would be taken for the first
  // destination. The voice target parameter is left as it was.
  if (id == -1)
  {
    send(b + kDest, -1);
    laneDestination_[static_cast<std::size_t>(lane)] = -1;
    applyTag(lane, 0);
    redraw();
    return;
  }
  const int d = id / 3, t = id % 3;
  send(b + kDest, d);
  send(b + kVoiceTarget, t);
  laneDestination_[static_cast<std::size_t>(lane)] = d;
  // Steps entered under another destination may lie between semitones, so all eight are rounded to
  // twelfths, sent and shown again, as later edits will be.
  if (d == kModPitch)
  {
    for (int k = 0; k < 8; ++k)
    {
      Knob* knob = r.stepKnobs[static_cast<std::size_t>(k)];
      if (knob == nullptr)
        continue;
      const double value = std::clamp(std::round(12.0 * static_cast<double>(knob->value())) / 12.0, -1.0, 1.0);
      send(x + kStep0 + k, value);
      knob->setValue(static_cast<float>(value), false);
    }
  }
  if (d >= 0 && d < kModDestinationCount && r.destination != nullptr)
  {
    // The chosen leaf reads "Both", "Voice 1" or "Voice 2"; the row names the destination, the tag the voice.
    r.destination->setSelectedLabel(modDestinationLabel(d));
  }
  applyTag(lane, t);
  redraw();
}

// Gives the rate knob one of two roles, chosen by the sync switch: a whole-number position from 0
// to 15, or a free rate from 0.01 to 50 on a log scale. Range and formatter are set before the
// value, which is loaded silently. Until refreshFromParams() has supplied a getter, a fixed value
// is used.
void ModulationPanel::setupSlotKnob(int lane)
{
  Row& r = rows_[static_cast<std::size_t>(lane)];
  if (r.rate == nullptr || r.sync == nullptr)
    return;
  Knob& k = *r.rate;
  const int x = extra(lane);
  if (r.sync->on)
  {
    k.minValue = 0.0f;
    k.maxValue = 15.0f;
    k.step = 1.0f;
    k.defaultValue = 0.0f;
    k.logScale = false;
    // The knob runs backwards over the divisions, so turning it up gives shorter ones.
    k.setValueFormatter(formatReversedDivision);
    // Reverses the stored index, so division 3 puts the knob at 12; with no getter, 15 stands for
    // division 0.
    k.setValue(getParameter ? static_cast<float>(15.0 - getParameter(x + kSyncDiv)) : 15.0f, false);
  }
  else
  {
    k.minValue = 0.01f;
    k.maxValue = 50.0f;
    k.step = 0.0f;
    k.defaultValue = 1.0f;
    k.logScale = true;
    k.setValueFormatter(formatFrequency);
    k.setValue(getParameter ? static_cast<float>(getParameter(x + kFreeRate)) : 0.0f, false);
  }
}

// Copies the envelope knobs into the preview. Silent loads do not run the knobs' handlers, so
// refreshFromParams() has to call this itself.
void ModulationPanel::updateRowPreview(int lane)
{
  const Row& r = rows_[static_cast<std::size_t>(lane)];
  if (!r.attack || !r.decay || !r.sustain || !r.release || !r.envelopeDisplay)
    return;
  r.envelopeDisplay->attack = r.attack->value();
  r.envelopeDisplay->decay = r.decay->value();
  r.envelopeDisplay->sustain = r.sustain->value();
  r.envelopeDisplay->release = r.release->value();
  r.envelopeDisplay->redraw();
}

void ModulationPanel::updateAllRows()
{
  for (int lane = 0; lane < kModLaneCount; ++lane)
    updateRowVisibility(lane);
}

// Works in three tiers: the source picker always shows; destination, amount, curve and enable show
// once the lane has a source; the source's own controls show just for the selected lane. Opacity
// is then set separately, whether or not a control is visible.
void ModulationPanel::updateRowVisibility(int lane)
{
  const Row& r = rows_[static_cast<std::size_t>(lane)];
  const int32_t s = laneSource(lane);
  const bool active = s != kSourceOff;
  const bool editing = lane == selectedLane_;
  for (visage::Frame* f : std::initializer_list<visage::Frame*>{r.destination, r.amount, r.curve, r.enable})
    setShown(f, active);
  setShown(r.source, true);

  const bool lfo = editing && s == kSourceLFO;
  for (visage::Frame* f : std::initializer_list<visage::Frame*>{r.shape, r.depth, r.retrig, r.lfoDisplay})
    setShown(f, lfo);
  // The rate knob and sync switch are shared by the LFO, Euclid and step sequencer sources; the
  // envelope has no use for them.
  const bool clocked = editing && (s == kSourceLFO || s == kSourceEuclid || s == kSourceStepSeq);
  setShown(r.rate, clocked);
  setShown(r.sync, clocked);
  const bool envelope = editing && s == kSourceEnvelope;
  for (visage::Frame* f :
       std::initializer_list<visage::Frame*>{r.attack, r.decay, r.sustain, r.release, r.envelopeDisplay})
    setShown(f, envelope);
  const bool euclid = editing && s == kSourceEuclid;
  for (visage::Frame* f : std::initializer_list<visage::Frame*>{r.hits, r.steps, r.rotate, r.euclidShape})
    setShown(f, euclid);
  const bool sequence = editing && s == kSourceStepSeq;
  for (Knob* k : r.stepKnobs)
    setShown(k, sequence);
  setShown(r.length, sequence);
  setShown(r.glide, sequence);

  const bool enabled = r.enable == nullptr || r.enable->on;
  // Dims a lane that has a source but is switched off. The source picker and the enable light are
  // left out of the list below, so they keep full opacity.
  const float a = active && !enabled ? 0.4f : 1.0f;
  for (visage::Frame* f : std::initializer_list<visage::Frame*>{
         r.destination, r.amount,      r.curve,   r.rate,    r.shape,           r.depth, r.retrig, r.lfoDisplay,
         r.attack,      r.decay,       r.sustain, r.release, r.envelopeDisplay, r.sync,  r.hits,   r.steps,
         r.rotate,      r.euclidShape, r.length,  r.glide})
    setOpacity(f, a);
  // Steps beyond the sequence length are dimmed further. With length 5, knobs 6 to 8 get 0.35, or
  // 0.4 * 0.35 = 0.14 when the lane is also disabled.
  const int n = roundCount(r.length, 8);
  for (int k = 0; k < 8; ++k)
    setOpacity(r.stepKnobs[static_cast<std::size_t>(k)], k < n ? a : a * 0.35f);
  redraw();
}

void ModulationPanel::setLaneActivity(const std::array<int32_t, kModLaneCount>& sequencerSteps,
                                      const std::array<int32_t, kModLaneCount>& euclidSteps,
                                      const std::array<float, kModLaneCount>& outputs)
{
  // Redraws only when at least one of the three arrays differs from the stored copy, so repeated
  // identical reports cost no painting.
  if (sequencerSteps == stepSeqPosition && euclidSteps == euclidPosition && outputs == laneOutput)
    return;
  stepSeqPosition = sequencerSteps;
  euclidPosition = euclidSteps;
  laneOutput = outputs;
  redraw();
}

// Loads the controls from the parameters. Knobs are set with false so that their handlers do not
// send the values straight back. The getter is kept for setupSlotKnob(), so whatever it refers to
// must stay valid after this call.
void ModulationPanel::refreshFromParams(const std::function<double(int)>& getter)
{
  getParameter = getter;
  const auto get = [&getter](int p) { return getter(p); };
  for (int lane = 0; lane < kModLaneCount; ++lane)
  {
    Row& r = rows_[static_cast<std::size_t>(lane)];
    const int b = base(lane), x = extra(lane);
    if (r.source)
      r.source->selectedIndex = sourcePickerPosition(get(b + kSource));
    const int d = static_cast<int>(get(b + kDest));
    const int t = static_cast<int>(get(b + kVoiceTarget));
    // Cached so that step edits know whether this lane drives pitch.
    laneDestination_[static_cast<std::size_t>(lane)] = d;
    if (r.destination)
    {
      if (d < 0)
        r.destination->setSelectedId(-1);
      else
      {
        // Rebuilds the menu id that onDestinationChosen() splits: destination 4 with target 2
        // gives 14.
        r.destination->setSelectedId(3 * d + t);
        if (d < kModDestinationCount)
          r.destination->setSelectedLabel(modDestinationLabel(d));
      }
      r.destination->redraw();
    }
    applyTag(lane, t);
    if (r.enable)
    {
      r.enable->on = get(b + kEnabled) > 0.5;
      r.enable->redraw();
    }
    if (r.amount)
    {
      r.amount->value = static_cast<float>(std::clamp(get(b + kAmount), -1.0, 1.0));
      r.amount->redraw();
    }
    if (r.curve)
      r.curve->selectedIndex = static_cast<int>(get(b + kCurve));
    if (r.shape)
      r.shape->selectedIndex = static_cast<int>(get(b + kShape));
    if (r.depth)
      r.depth->setValue(static_cast<float>(get(b + kDepth)), false);
    if (r.retrig)
    {
      r.retrig->on = get(b + kRetrig) > 0.5;
      r.retrig->redraw();
    }
    const std::array<Knob*, 4> envelope{r.attack, r.decay, r.sustain, r.release};
    for (int i = 0; i < 4; ++i)
      if (Knob* k = envelope[static_cast<std::size_t>(i)])
        k->setValue(static_cast<float>(get(b + kEnvA + i)), false);
    if (r.lfoDisplay)
    {
      r.lfoDisplay->shape = static_cast<int>(get(b + kShape));
      r.lfoDisplay->depth = static_cast<float>(get(b + kDepth));
      r.lfoDisplay->amount = static_cast<float>(get(b + kAmount));
      r.lfoDisplay->curve = static_cast<int>(get(b + kCurve));
      r.lfoDisplay->redraw();
    }
    if (r.sync)
    {
      r.sync->on = get(x + kSync) > 0.5;
      r.sync->redraw();
    }
    // Has to follow the sync switch's update above, since the switch decides which parameter and
    // range the rate knob takes.
    setupSlotKnob(lane);
    const std::array<Knob*, 3> euclid{r.hits, r.steps, r.rotate};
    for (int i = 0; i < 3; ++i)
      if (Knob* k = euclid[static_cast<std::size_t>(i)])
        k->setValue(static_cast<float>(get(x + kEucHits + i)), false);
    if (r.euclidShape)
      r.euclidShape->selectedIndex = euclidShapeIndex(get(x + kEucShape));
    for (int k = 0; k < 8; ++k)
      if (Knob* knob = r.stepKnobs[static_cast<std::size_t>(k)])
        knob->setValue(static_cast<float>(get(x + kStep0 + k)), false);
    if (r.length)
      r.length->setValue(static_cast<float>(get(x + kSeqLen)), false);
    if (r.glide)
      r.glide->setValue(static_cast<float>(get(x + kGlide)), false);
    updateRowPreview(lane);
    for (Dropdown* picker : {r.source, r.curve, r.shape, r.euclidShape})
      if (picker)
        picker->redraw();
  }
  // Runs after the loop because laneSource() reads the pickers just loaded. If the selected lane
  // is off, the first lane with a source is selected; if every lane is off, the selection stays.
  if (laneSource(selectedLane_) == kSourceOff)
  {
    for (int lane = 0; lane < kModLaneCount; ++lane)
      if (laneSource(lane) != kSourceOff)
      {
        selectedLane_ = lane;
        break;
      }
  }
  updateAllRows();
  layoutRows();
}

// Takes the voice target from the picker's id, as id % 3: 13 gives 1 and 14 gives 2, with a colour
// for each. Target 0 (both voices), no destination and a missing picker share the dark default.
uint32_t ModulationPanel::laneColour(int lane) const
{
  const Dropdown* d = rows_[static_cast<std::size_t>(lane)].destination;
  const int m = d != nullptr ? d->selectedId() : -1;
  if (m >= 1 && m % 3 == 1)
    return 0xFFB65E45;
  if (m >= 1 && m % 3 == 2)
    return 0xFF527F65;
  return 0xFF30281F;
}
}  // namespace TessaloomUI
