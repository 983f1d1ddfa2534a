// The SUB card (sub oscillator level, note, wave and octave) and the ENVELOPES card (amplifier and filter
// envelopes with their previews, filter envelope depth, note offset and glide).
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/FilterEnvelopePreview.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/panels/Panel.h"

namespace TessaloomUI
{
// Builds the sub oscillator card and the envelopes card of the synth page. Panels and previews are
// adopted and listed in pageFrames here, while knobs, sliders and segmented controls come from the
// makeLayer helpers, which take a layer 1 parameter index. Styling is applied after creation,
// through the returned pointer or, for the envelope depth knob, through its entry in
// paramBindings.
void TessaloomEditor::buildLevelSection()
{
  subPanel = adopt(std::make_unique<Panel>("SUB"));
  subPanel->setAccentColor(0xFF30281F);
  subPanel->setRaised(true);
  pageFrames[kPageSynth].push_back(subPanel);

  // None of these indices follows the selected layer: the sub oscillator is one for the whole instrument.
  Knob* level = makeLayerKnob("Level", kV1SubLevel, 0.0f, 1.0f, 0);
  Knob* note = makeLayerKnob("Note", kV1SubNote, 0.0f, 127.0f, 0);
  SegmentedControl* wave = makeLayerSegmented(kV1SubWave, {"Sine", "Tri", "Saw", "Sqr"});
  SegmentedControl* octave = makeLayerSegmented(kV1SubOct, {"-2", "-1", "0"});
  level->sectionStyle = true;
  note->sectionStyle = true;
  for (SegmentedControl* control : {wave, octave})
  {
    control->bevelLook = true;
    control->accent = kColourAccent;
  }
}

void TessaloomEditor::buildEnvelopeSection()
{
  envelopesPanel = adopt(std::make_unique<Panel>("ENVELOPES", "& MIDI"));
  envelopesPanel->setRaised(true);
  envelopesPanel->setMutedRowLabels(true);

  vcaEnvelopePreview = adopt(std::make_unique<FilterEnvelopePreview>());
  vcaEnvelopePreview->compact = true;
  vcaEnvelopePreview->colour = kColourAccent;
  filterEnvelopePreview = adopt(std::make_unique<FilterEnvelopePreview>());
  filterEnvelopePreview->compact = true;
  for (visage::Frame* frame :
       {static_cast<visage::Frame*>(envelopesPanel), static_cast<visage::Frame*>(vcaEnvelopePreview),
        static_cast<visage::Frame*>(filterEnvelopePreview)})
    pageFrames[kPageSynth].push_back(frame);

  struct Stage
  {
    const char* label;
    int rel;
    float max;
    bool log;
  };
  // The first four rows belong to the amplifier envelope and the last four to the filter envelope.
  // The captions repeat, so only the parameter index tells the two sets apart. Sustain is a level
  // from 0 to 1 on a linear scale; the other stages are logarithmic.
  static constexpr Stage kStages[] = {
    {"A", kV1AmpAtk, 3.0f, true},   {"D", kV1AmpDec, 5.0f, true},  {"S", kV1AmpSus, 1.0f, false},
    {"R", kV1AmpRel, 5.0f, true},   {"A", kV1FiltAtk, 3.0f, true}, {"D", kV1FiltDec, 5.0f, true},
    {"S", kV1FiltSus, 1.0f, false}, {"R", kV1FiltRel, 5.0f, true},
  };
  for (const Stage& stage : kStages)
  {
    // A logarithmic scale has no place for zero, so those sliders start at 0.001, while sustain
    // can reach 0.
    Slider* slider = makeLayerSlider(stage.label, stage.rel, stage.log ? 0.001f : 0.0f, stage.max);
    slider->orientation = 1;
    slider->trackScale = 2.0f;
    slider->valueColour = kColourAccent;
    slider->logScale = stage.log;
  }

  makeLayerKnob("Depth", kV1FilterEnvDepth, -1.0f, 1.0f, 0);
  Knob* noteOffset = makeLayerKnob("Note Offset", kV1RootNote, 36.0f, 84.0f, 0);
  noteOffset->setValueFormatter(formatNoteOffset);
  // Setting the value again runs it through the formatter.
  noteOffset->setValue(noteOffset->value(), false);
  Knob* glide = makeLayerKnob("Glide", kV1Glide, 0.0f, 2.0f, 0);

  glide->sectionStyle = true;
  noteOffset->sectionStyle = true;
  // The Depth knob is found again through its binding, so this must come after its creation. The
  // loop stops at the first record that holds a knob; the record is const, but the knob it points
  // to can still be changed.
  for (const ParamBinding& b : paramBindings)
    if (b.rel == kV1FilterEnvDepth && b.knob != nullptr)
    {
      b.knob->sectionStyle = true;
      break;
    }
}
}  // namespace TessaloomUI
