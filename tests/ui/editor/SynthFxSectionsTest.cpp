// The spectral, interaction, sub, envelope and effect sections on a real plug-in: every control's edit reaches its
// parameter, the full refresh shows new values, and the sections' own rules (pulses, transpose modes, popovers,
// the advanced toggle, the effect sections' look, sub and note-offset routing).
#include "tests/ui/editor/EditorFixture.h"

#include "tests/ui/editor/SectionsInTree.h"
#include "ui/editor/sections/SpectralSection.h"

#include "params/ParamTable.h"
#include "platform/visage/FrameHost.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/HoldButton.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/TransposeModeSwitch.h"
#include "ui/controls/XModBus.h"
#include "ui/editor/attachments/ParamAttachment.h"
#include "ui/editor/sections/InteractionSection.h"
#include "ui/panels/Popovers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::SpectralSection;
using TessaloomUI::TessaloomEditor;
using TessaloomUI::TransposeModeSwitch;

// Added to a layer 1 parameter id, this gives the same parameter of layer 2; a strip's ids can
// thus be built as layer * P2 + id, with layer 0 adding nothing.
constexpr int P2 = kLayer2ParamOffset;

// Every parameter of these sections that one control of the root's edits on its own.
const int kSectionParams[] = {
  kVIFollow,       kVocodeAmount, kVIDuck,           kVIFollowLag, kVIFollowSpan, kVIVocodeDetail,
  kVIVocodeSmooth, kVIVocodeTone, kV1SubLevel,       kV1SubNote,   kV1SubWave,    kV1SubOct,
  kV1AmpAtk,       kV1AmpDec,     kV1AmpSus,         kV1AmpRel,    kV1FiltAtk,    kV1FiltDec,
  kV1FiltSus,      kV1FiltRel,    kV1FilterEnvDepth, kV1RootNote,  kV1Glide,
};

// The spectral strips' parameters that one control edits on its own, both layers.
const int kSpectralParams[] = {kV1SpecOn,
                               kV1SAO,
                               kV1SpecFreeze,
                               kV1SpecFocus,
                               kV1FormantShift,
                               kV1SpectralTilt,
                               kV1Partials,
                               kV1Scan,
                               P2 + kV1SpecOn,
                               P2 + kV1SAO,
                               P2 + kV1SpecFreeze,
                               P2 + kV1SpecFocus,
                               P2 + kV1FormantShift,
                               P2 + kV1SpectralTilt,
                               P2 + kV1Partials,
                               P2 + kV1Scan};

class SynthFxSections : public EditorFixture
{
protected:
  // Comparing in normalized units lets one tolerance serve parameters whose plain ranges differ
  // widely.
  double normalized(int p, double plain) { return param(p).ToNormalized(plain); }
  double plainAt(int p, double share)
  {
    // The share is taken linearly over the plain range, not through the parameter's own normalized
    // curve: with a range of 0 to 10, a share of 0.7 gives 7.
    const ParamInfo& info = GetParamInfo(p);
    return info.minValue + share * (info.maxValue - info.minValue);
  }
  // The control that edits p now.
  visage::Frame* controlOf(int p) { return sectionControlOf(*editor, p); }
  // Looked up in the current editor on each call, so tests that call open() in a loop never hold a
  // section from an earlier round.
  TessaloomUI::InteractionSection& interaction() { return sectionOf<TessaloomUI::InteractionSection>(*editor); }
  // A click in the middle of a frame of the editor's tree (x as a share of its width).
  void click(visage::Frame* frame, float share = 0.5f)
  {
    // The bounds are in the editor's coordinates because the window host below is built on the
    // editor. They are only meaningful once the editor has a size and the frame's page is showing.
    const visage::Bounds b = boundsIn(*editor, *frame);
    visage::FrameHost window(*editor);
    const visage::Point at{b.x + share * b.width, b.y + b.height / 2.0f};
    window.mouseDown(at, visage::kMouseButtonLeft, 0, 0.0);
    window.mouseUp(at, visage::kMouseButtonLeft, 0);
  }
};

TEST_F(SynthFxSections, EveryControlsEditReachesItsParameterAsOneGesture)
{
  open();
  // The size comes before any click, since the click positions are computed from laid-out bounds.
  editor->setBounds(0, 0, 1280, 752);
  // Controls are clicked where the SYNTH or FX page puts them.
  for (int p : kSectionParams)
  {
    SCOPED_TRACE(GetParamInfo(p).name);
    visage::Frame* control = controlOf(p);
    ASSERT_NE(control, nullptr);
    // Ids 172 to 390 sit on the FX page, except the three interaction parameters named here, which
    // are edited on the SYNTH page. A new entry in kSectionParams has to fit this rule, or its
    // click is aimed while the wrong page shows.
    showPage(p > 171 && p < 391 && p != kVIFollow && p != kVocodeAmount && p != kVIDuck ? TessaloomEditor::kPageFx
                                                                                        : TessaloomEditor::kPageSynth);
    // Each control starts from its parameter's minimum, and every branch below aims above it, so
    // the edit is a real change. The refresh carries that minimum into the control, and the
    // records are cleared last so that only the edit itself is counted.
    setPlain(p, GetParamInfo(p).minValue);
    editor->showDisplay(kDisplayAllValues);
    host.ClearRecords();

    double expected = 0.0;
    if (auto* knob = dynamic_cast<TessaloomUI::Knob*>(control))
    {
      expected = plainAt(p, 0.7);
      knob->setValue(static_cast<float>(expected), true);
      // Read back because the knob may change what it is given: the sub note knob, for one,
      // settles on whole notes.
      expected = knob->value();
    }
    else if (auto* slider = dynamic_cast<TessaloomUI::Slider*>(control))
    {
      // A drag to three quarters up the track.
      slider->setFromMouse(0, TessaloomUI::Slider::kVerticalTrackInset +
                                0.25f * (slider->height() - 2 * TessaloomUI::Slider::kVerticalTrackInset));
      // Y grows downwards, so a quarter of the track below its top is three quarters up. The value
      // is read from the slider because a logarithmic one does not land on 75% of its range.
      expected = slider->value;
      // Without this check, a drag that moved nothing would still pass, as slider and parameter
      // would agree on the minimum.
      EXPECT_GT(expected, plainAt(p, 0.0));
    }
    else if (dynamic_cast<TessaloomUI::Toggle*>(control) != nullptr)
    {
      // The toggle was refreshed to its minimum, so a single click has to turn it on.
      click(control, 0.75f);
      expected = 1.0;
    }
    else if (auto* segmented = dynamic_cast<TessaloomUI::SegmentedControl*>(control))
    {
      // This aims at the centre of the last segment: with three segments, 2.5 / 3 = 0.83 of the
      // width, which selects index 2.
      const auto n = static_cast<float>(segmented->segments.size());
      click(control, (n - 0.5f) / n);
      expected = n - 1;
    }
    else
    {
      // Whatever is none of the four kinds above must be a dropdown; another type stops the test
      // here.
      auto* dropdown = dynamic_cast<TessaloomUI::Dropdown*>(control);
      ASSERT_NE(dropdown, nullptr);
      const int last = chooseLastItem(*dropdown);
      ASSERT_GE(last, 0);
      expected = last;
    }
    const auto sent = gestures();
    ASSERT_FALSE(sent.empty());
    // Each entry pairs a parameter id with the value sent, so an edit that also leaks into another
    // parameter fails here.
    for (const auto& [q, n] : sent)
      EXPECT_EQ(q, p);
    EXPECT_NEAR(normalized(p, value(p)), normalized(p, expected), 1e-3);
  }
}

TEST_F(SynthFxSections, RefreshAllShowsNewValuesInEveryControl)
{
  open();
  // Two rounds with different values, so a control that refreshes once and then sticks is caught
  // in the second.
  for (const double share : {0.8, 0.3})
  {
    // Rounding keeps switches and choices on whole values: a 0 to 1 parameter gets 1 in the first
    // round and 0 in the second, and a 0 to 3 one gets 2 and then 1.
    for (int p : kSectionParams)
      setPlain(p, std::round(plainAt(p, share)));
    for (int p : kSpectralParams)
      setPlain(p, std::round(plainAt(p, share)));
    // These four are set apart from the lists because they are checked through particular controls
    // at the end of the round, with values picked to give each a distinct state.
    setPlain(kV2FPBlend, share > 0.5 ? 1.0 : 0.0);
    setPlain(kVIVocodeMode, share > 0.5 ? 2.0 : 1.0);
    setPlain(kVIEnabled, share > 0.5 ? 1.0 : 0.0);
    setPlain(kVIDirection, share > 0.5 ? 2.0 : 0.0);
    // Cleared after the values are set, so any event found below was sent by the refresh. Showing
    // a value must not write it back to the host.
    host.ClearRecords();
    editor->showDisplay(kDisplayAllValues);
    EXPECT_TRUE(host.ParamEvents().empty());
    for (int p : kSectionParams)
    {
      SCOPED_TRACE(GetParamInfo(p).name);
      visage::Frame* control = controlOf(p);
      ASSERT_NE(control, nullptr);
      const double v = value(p);
      if (auto* knob = dynamic_cast<TessaloomUI::Knob*>(control))
      {
        // A knob's own range may be narrower than its parameter's (the note offset spans 36..84).
        const double shown = std::clamp(v, static_cast<double>(knob->minValue), static_cast<double>(knob->maxValue));
        // The tolerance is about 0.001 near zero and grows with the value, which leaves room for
        // the knob's float. A note offset parameter at 90 is expected to show as 84, the end of
        // the knob's range.
        EXPECT_NEAR(knob->value(), shown, 1e-3 * (1.0 + std::abs(v)));
        // The text is the knob rule's text of the recalled value, not a stale one.
        const std::string refreshed = knob->valueText;
        // This call rewrites the knob's text, so the text left by the refresh had to be copied
        // first.
        TessaloomUI::showKnobValueText(link, *knob, p, std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(refreshed, knob->valueText);
      }
      else if (auto* slider = dynamic_cast<TessaloomUI::Slider*>(control))
        EXPECT_NEAR(slider->value, v, 1e-3 * (1.0 + std::abs(v)));
      else if (auto* toggle = dynamic_cast<TessaloomUI::Toggle*>(control))
        EXPECT_EQ(toggle->on, v > 0.5);
      else if (auto* segmented = dynamic_cast<TessaloomUI::SegmentedControl*>(control))
        EXPECT_EQ(segmented->selectedIndex, static_cast<int>(v));
      else
        EXPECT_EQ(dynamic_cast<TessaloomUI::Dropdown&>(*control).selectedIndex, static_cast<int>(v));
    }
    for (int p : kSpectralParams)
    {
      SCOPED_TRACE(GetParamInfo(p).name);
      visage::Frame* control = sectionControlOf(*editor, p);
      ASSERT_NE(control, nullptr);
      // The spectral list holds only knobs and toggles. The reference cast below throws for any
      // other type, which ends the test as a failure.
      if (auto* knob = dynamic_cast<TessaloomUI::Knob*>(control))
        EXPECT_NEAR(knob->value(), value(p), 1e-3 * (1.0 + std::abs(value(p))));
      else
        EXPECT_EQ(dynamic_cast<TessaloomUI::Toggle&>(*control).on, value(p) > 0.5);
    }
    EXPECT_EQ(layerSectionOf<SpectralSection>(*editor, 1).transposeSwitch().mode,
              share > 0.5 ? TransposeModeSwitch::Mode::Formant : TransposeModeSwitch::Mode::Pitch);
    EXPECT_EQ(interaction().advancedPopover().vocodeMode.selectedIndex, share > 0.5 ? 2 : 1);
    EXPECT_EQ(interaction().enableToggle().on, share > 0.5);
    EXPECT_EQ(interaction().directionControl().selectedIndex, share > 0.5 ? 2 : 0);
    // The bus draws on the same parameter as the direction control, so the two must agree after a
    // refresh.
    EXPECT_EQ(interaction().bus().directionMode, share > 0.5 ? 2 : 0);
  }
}

TEST_F(SynthFxSections, TransposeModesMapTheBlendBothWays)
{
  struct Case
  {
    double blend;
    TransposeModeSwitch::Mode shown;
  };
  // Values very near an end count as that end: 0.9995 shows Formant and 0.0005 shows Pitch, while
  // 0.3 is clearly between and shows Both.
  const Case cases[] = {{0.9995, TransposeModeSwitch::Mode::Formant},
                        {0.0005, TransposeModeSwitch::Mode::Pitch},
                        {0.3, TransposeModeSwitch::Mode::Both}};
  for (const Case& c : cases)
  {
    // The blend is set before open(), so the mode checked is the one the switch shows on opening,
    // with no separate refresh.
    setPlain(kV1FPBlend, c.blend);
    open();
    EXPECT_EQ(layerSectionOf<SpectralSection>(*editor, 0).transposeSwitch().mode, c.shown) << c.blend;
  }
  // The way back is not an exact inverse: a blend of 0.3 reads as Both, but choosing Both writes
  // 0.5.
  const std::pair<TransposeModeSwitch::Mode, double> writes[] = {{TransposeModeSwitch::Mode::Both, 0.5},
                                                                 {TransposeModeSwitch::Mode::Formant, 1.0},
                                                                 {TransposeModeSwitch::Mode::Pitch, 0.0}};
  for (const auto& [mode, sent] : writes)
  {
    host.ClearRecords();
    // Calling the handler directly tests the mapping without the mouse. Strip 1 is used here, so
    // the write must go to layer 2's blend.
    layerSectionOf<SpectralSection>(*editor, 1).transposeSwitch().onChange(mode);
    EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{P2 + kV1FPBlend, sent}}));
  }
}

TEST_F(SynthFxSections, CaptureAndClearPulseTheirLayersParameter)
{
  open();
  editor->setBounds(0, 0, 1280, 752);
  showPage(TessaloomEditor::kPageSynth);
  for (int layer = 0; layer < 2; ++layer)
  {
    SpectralSection& strip = layerSectionOf<SpectralSection>(*editor, layer);
    const int p = layer * P2;
    // The capture button answers only while the stage is on; it is clicked where the page puts it.
    setPlain(p + kV1SpecOn, 1.0);
    // The refresh brings the stage's new state to the strip before the click, and the records are
    // cleared after it so that only the pulse remains.
    editor->showDisplay(kDisplayAllValues);
    host.ClearRecords();
    const visage::Bounds at = boundsIn(*editor, strip.captureButton());
    {
      visage::FrameHost window(*editor);
      const visage::Point middle{at.x + at.width / 2.0f, at.y + at.height / 2.0f};
      window.mouseDown(middle, visage::kMouseButtonLeft, 0, 0.0);
      window.mouseUp(middle, visage::kMouseButtonLeft, 0);
    }
    // The order matters: 1 first, then 0. The parameter comes to rest at 0, so the next press is
    // again a change from 0 to 1.
    EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{p + kV1Capture, 1.0}, {p + kV1Capture, 0.0}}));
    EXPECT_EQ(value(p + kV1Capture), 0.0);
    host.ClearRecords();
    // The handler is called directly, so the test need not wait out a hold.
    strip.clearButton().onHold();
    EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{p + kV1Clear, 1.0}, {p + kV1Clear, 0.0}}));
    EXPECT_EQ(value(p + kV1Clear), 0.0);
  }
}

TEST_F(SynthFxSections, AdvancedToggleIsRefusedWhileInteractionIsOff)
{
  open();
  editor->setBounds(0, 0, 1280, 752);
  showPage(TessaloomEditor::kPageSynth);
  setPlain(kVIEnabled, 0.0);
  TessaloomUI::InteractionSection& section = interaction();
  host.ClearRecords();
  // A refused click must leave no trace: the toggle, the section's state, its remembered choice
  // and the popover all stay off, and nothing reaches the host.
  click(&section.advancedToggle());
  EXPECT_FALSE(section.advancedToggle().on);
  EXPECT_FALSE(section.advanced());
  EXPECT_FALSE(section.advancedChosen());
  EXPECT_FALSE(section.advancedPopover().isVisible());
  EXPECT_TRUE(host.ParamEvents().empty());

  // No full refresh follows, so the section has to take up the new enabled state by itself before
  // the same click is accepted.
  setPlain(kVIEnabled, 1.0);
  click(&section.advancedToggle());
  EXPECT_TRUE(section.advancedToggle().on);
  EXPECT_TRUE(section.advanced());
  EXPECT_TRUE(section.advancedChosen());
  EXPECT_TRUE(section.advancedPopover().isVisible());
  EXPECT_TRUE(section.advancedPopover().openFlag);
  EXPECT_TRUE(sectionOf<TessaloomUI::TessaloomEditor::PopupBackdrop>(*editor).isVisible());
  // Laid out at once, floating in the editor over the neighbouring strips.
  EXPECT_EQ(section.advancedPopover().parent(), editor.get());
  EXPECT_EQ(section.advancedPopover().bounds().width, 200.0f);
  // Closing undoes all of it: the popover is hidden and shrinks to zero width, and the backdrop
  // goes with it.
  section.setAdvanced(false);
  EXPECT_FALSE(section.advancedPopover().isVisible());
  EXPECT_EQ(section.advancedPopover().bounds().width, 0.0f);
  EXPECT_FALSE(sectionOf<TessaloomUI::TessaloomEditor::PopupBackdrop>(*editor).isVisible());
}

TEST_F(SynthFxSections, PopoverOpensAtConstructionOnlyForAdvancedSettingsBeyondTheirTolerance)
{
  struct Case
  {
    int parameter;
    double plain;
    bool opens;
  };
  // The pairs bracket each tolerance: a follow lag of 18.0005 stays closed and 18.01 opens, so the
  // limit lies between them. Vocode identity is bracketed likewise by 0.00005 and 0.01.
  const Case cases[] = {
    {kVIFollowLag, 18.0005, false},  {kVIFollowLag, 18.01, true},   {kVIVocodeIdentity, 0.00005, false},
    {kVIVocodeIdentity, 0.01, true}, {kVIVocodeRelease, 0.6, true}, {kVIFollowSpan, 180.0, false},
  };
  for (const Case& c : cases)
  {
    // Set before open(), because the section decides on opening whether its advanced settings call
    // for the popover.
    setPlain(c.parameter, c.plain);
    open();
    EXPECT_EQ(interaction().advanced(), c.opens) << GetParamInfo(c.parameter).name << " " << c.plain;
    // It shows with the SYNTH page.
    showPage(TessaloomEditor::kPageSynth);
    EXPECT_EQ(interaction().advancedPopover().isVisible(), c.opens);
    // Parameter values outlast the editor, so each case is undone. A lag left at 18.01 would open
    // the popover in the next case, which expects it closed.
    setPlain(c.parameter, GetParamInfo(c.parameter).defaultValue);
  }
}

TEST_F(SynthFxSections, DirectionTurnsTheBusAtOnce)
{
  open();
  editor->setBounds(0, 0, 1280, 752);
  showPage(TessaloomEditor::kPageSynth);
  host.ClearRecords();
  // The centre of the last of three segments: 2.5 / 3 = 5 / 6, which selects index 2.
  click(&interaction().directionControl(), 5.0f / 6.0f);
  EXPECT_EQ(value(kVIDirection), 2.0);
  // Read without a refresh in between, so the bus must have turned as part of the click itself.
  EXPECT_EQ(interaction().bus().directionMode, 2);
  // Exactly one gesture: turning the bus must not write the direction a second time.
  EXPECT_EQ(gestures().size(), 1u);
}

TEST_F(SynthFxSections, EffectSectionsInTheEditorTakeTheSectionLook)
{
  open();
  auto* mix = dynamic_cast<TessaloomUI::Knob*>(sectionControlOf(*editor, kDelayMix));
  auto* feedback = dynamic_cast<TessaloomUI::Knob*>(sectionControlOf(*editor, kDelayFeedback));
  auto* limiter = dynamic_cast<TessaloomUI::Toggle*>(sectionControlOf(*editor, kCompLimiter));
  // The casts give null both for a missing control and for one of another type, so this one check
  // covers both.
  ASSERT_TRUE(mix != nullptr && feedback != nullptr && limiter != nullptr);
  EXPECT_TRUE(mix->sectionStyle);
  EXPECT_TRUE(mix->lightFace) << "the mix knobs take the alternate images";
  EXPECT_TRUE(feedback->sectionStyle);
  EXPECT_FALSE(feedback->lightFace);
  EXPECT_TRUE(limiter->checkboxLook);
  EXPECT_EQ(limiter->onColour, 0xFFB65E45u);
}

TEST_F(SynthFxSections, SubAndEnvelopesKeepLayerOneWhileNoteOffsetFollowsTheLayer)
{
  open();
  selectLayerInHeader(1);
  // The layer 1 id serves to label failures; the other is the id the edit must reach while layer 2
  // is selected. They differ only for the note offset.
  struct Case
  {
    int rel;
    int written;
  };
  const Case cases[] = {{kV1SubLevel, kV1SubLevel},
                        {kV1AmpAtk, kV1AmpAtk},
                        {kV1Glide, kV1Glide},
                        {kV1FilterEnvDepth, kV1FilterEnvDepth},
                        {kV1RootNote, kV2RootNote}};
  for (const Case& c : cases)
  {
    // Looked up by the id it should write, so a control still bound to the wrong layer shows up as
    // a missing one.
    visage::Frame* control = sectionControlOf(*editor, c.written);
    ASSERT_NE(control, nullptr) << c.rel;
    host.ClearRecords();
    if (auto* knob = dynamic_cast<TessaloomUI::Knob*>(control))
      knob->setValue(knob->maxValue, true);
    else
      dynamic_cast<TessaloomUI::Slider&>(*control).setFromMouse(0, 0);
    // Only the target is checked, not the value: the knob goes to its maximum and the slider to
    // the top of its frame simply to cause an edit.
    const auto sent = gestures();
    ASSERT_EQ(sent.size(), 1u) << c.rel;
    EXPECT_EQ(sent[0].first, c.written) << c.rel;
  }
  EXPECT_EQ(sectionControlOf(*editor, kV1RootNote), nullptr) << "no control edits layer 1's note offset";
  // The sub note turns in whole notes; the note offset shows its distance from 60.
  auto* note = dynamic_cast<TessaloomUI::Knob*>(sectionControlOf(*editor, kV1SubNote));
  // The rounding must reach the parameter too, so 61.4 ends as 61 in both the knob and the
  // plug-in.
  note->setValue(61.4f, true);
  EXPECT_EQ(note->value(), 61.0f);
  EXPECT_EQ(value(kV1SubNote), 61.0);
  auto* offset = dynamic_cast<TessaloomUI::Knob*>(sectionControlOf(*editor, kV2RootNote));
  const std::pair<float, const char*> texts[] = {{60.0f, "0"}, {72.0f, "+12"}, {48.0f, "-12"}};
  for (const auto& [v, text] : texts)
  {
    // Set without notifying, so only the text changes. The sign is written for both directions, 72
    // - 60 giving "+12", but a distance of zero has none.
    offset->setValue(v, false);
    EXPECT_EQ(offset->valueText, text);
  }
  // The "S" sliders move linearly, the times logarithmically.
  EXPECT_FALSE(dynamic_cast<TessaloomUI::Slider&>(*sectionControlOf(*editor, kV1AmpSus)).logScale);
  EXPECT_TRUE(dynamic_cast<TessaloomUI::Slider&>(*sectionControlOf(*editor, kV1AmpAtk)).logScale);
}
}  // namespace
}  // namespace TessaloomTest
