// The spectral, interaction, sub, envelope and effect sections on a real plug-in: every control's edit reaches its
// parameter, the full refresh shows new values, and the sections' own rules (pulses, transpose modes, popovers,
// the advanced toggle, the effect sections' look, sub and note-offset routing).
#include "tests/ui/editor/EditorFixture.h"
#include "tests/ui/editor/SectionsInTree.h"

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
using TessaloomUI::ParamBinding;
using TessaloomUI::SpectralSection;
using TessaloomUI::TessaloomEditor;
using TessaloomUI::TransposeModeSwitch;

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
  double normalized(int p, double plain) { return param(p).ToNormalized(plain); }
  double plainAt(int p, double share)
  {
    const ParamInfo& info = GetParamInfo(p);
    return info.minValue + share * (info.maxValue - info.minValue);
  }
  // A click in the middle of a frame that sits directly in the editor (x as a share of its width).
  void click(visage::Frame* frame, float share = 0.5f)
  {
    const visage::Bounds b = frame->bounds();
    visage::FrameHost window(*editor);
    const visage::Point at{b.x + share * b.width, b.y + b.height / 2.0f};
    window.mouseDown(at, visage::kMouseButtonLeft, 0, 0.0);
    window.mouseUp(at, visage::kMouseButtonLeft, 0);
  }
};

TEST_F(SynthFxSections, EveryControlsEditReachesItsParameterAsOneGesture)
{
  open();
  editor->setBounds(0, 0, 1280, 752);
  // Controls are clicked where the SYNTH or FX page puts them.
  const float s = 752.0f / 750.0f, g = 14.0f * s;
  const float top = 60.0f * s + g / 2.0f + 140.0f * s * 1.1f + 20.0f * s;
  for (int p : kSectionParams)
  {
    SCOPED_TRACE(GetParamInfo(p).name);
    ParamBinding* b = EditorProbe::findBindingByParam(*editor, p);
    ASSERT_NE(b, nullptr);
    EditorProbe::pageIndex(*editor) = p > 171 && p < 391 && p != kVIFollow && p != kVocodeAmount && p != kVIDuck
                                        ? TessaloomEditor::kPageFx
                                        : TessaloomEditor::kPageSynth;
    EditorProbe::updatePageVisibility(*editor);
    EditorProbe::layoutAltFxPage(*editor, s, 0, 1248, 0, g, 0);
    EditorProbe::layoutSynthFxPage(*editor, s, top, 1248, 752 - top, g, 16);
    setPlain(p, GetParamInfo(p).minValue);
    EditorProbe::refreshAll(*editor);
    host.ClearRecords();

    double expected = 0.0;
    if (b->knob != nullptr)
    {
      expected = plainAt(p, 0.7);
      b->knob->setValue(static_cast<float>(expected), true);
      expected = b->knob->value();
    }
    else if (b->slider != nullptr)
    {
      // A drag to three quarters up the track.
      b->slider->setFromMouse(0, TessaloomUI::Slider::kVerticalTrackInset +
                                   0.25f * (b->slider->height() - 2 * TessaloomUI::Slider::kVerticalTrackInset));
      expected = b->slider->value;
      EXPECT_GT(expected, plainAt(p, 0.0));
    }
    else if (b->toggle != nullptr)
    {
      click(b->toggle, 0.75f);
      expected = 1.0;
    }
    else if (b->segmented != nullptr)
    {
      const auto n = static_cast<float>(b->segmented->segments.size());
      click(b->segmented, (n - 0.5f) / n);
      expected = n - 1;
    }
    else
    {
      ASSERT_NE(b->dropdown, nullptr);
      b->dropdown->showMenu();
      auto shown = visage::PopupMenu::takeShownMenus();
      ASSERT_EQ(shown.size(), 1u);
      const int last = static_cast<int>(b->dropdown->items().size()) - 1;
      EXPECT_TRUE(shown[0].choose(last));
      expected = last;
    }
    const auto sent = gestures();
    ASSERT_FALSE(sent.empty());
    for (const auto& [q, n] : sent)
      EXPECT_EQ(q, p);
    EXPECT_NEAR(normalized(p, value(p)), normalized(p, expected), 1e-3);
  }
}

TEST_F(SynthFxSections, RefreshAllShowsNewValuesInEveryControl)
{
  open();
  for (const double share : {0.8, 0.3})
  {
    for (int p : kSectionParams)
      setPlain(p, std::round(plainAt(p, share)));
    for (int p : kSpectralParams)
      setPlain(p, std::round(plainAt(p, share)));
    setPlain(kV2FPBlend, share > 0.5 ? 1.0 : 0.0);
    setPlain(kVIVocodeMode, share > 0.5 ? 2.0 : 1.0);
    setPlain(kVIEnabled, share > 0.5 ? 1.0 : 0.0);
    setPlain(kVIDirection, share > 0.5 ? 2.0 : 0.0);
    host.ClearRecords();
    EditorProbe::refreshAll(*editor);
    EXPECT_TRUE(host.ParamEvents().empty());
    for (int p : kSectionParams)
    {
      SCOPED_TRACE(GetParamInfo(p).name);
      const ParamBinding* b = EditorProbe::findBindingByParam(*editor, p);
      ASSERT_NE(b, nullptr);
      const double v = value(p);
      if (b->knob != nullptr)
      {
        // A knob's own range may be narrower than its parameter's (the note offset spans 36..84).
        const double shown =
          std::clamp(v, static_cast<double>(b->knob->minValue), static_cast<double>(b->knob->maxValue));
        EXPECT_NEAR(b->knob->value(), shown, 1e-3 * (1.0 + std::abs(v)));
        // The text is the knob rule's text of the recalled value, not a stale one.
        const std::string refreshed = b->knob->valueText;
        EditorProbe::updateKnobValueText(*editor, b->knob, p, std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(refreshed, b->knob->valueText);
      }
      else if (b->slider != nullptr)
        EXPECT_NEAR(b->slider->value, v, 1e-3 * (1.0 + std::abs(v)));
      else if (b->toggle != nullptr)
        EXPECT_EQ(b->toggle->on, v > 0.5);
      else if (b->segmented != nullptr)
        EXPECT_EQ(b->segmented->selectedIndex, static_cast<int>(v));
      else
        EXPECT_EQ(b->dropdown->selectedIndex, static_cast<int>(v));
    }
    for (int p : kSpectralParams)
    {
      SCOPED_TRACE(GetParamInfo(p).name);
      visage::Frame* control = sectionControlOf(*editor, p);
      ASSERT_NE(control, nullptr);
      if (auto* knob = dynamic_cast<TessaloomUI::Knob*>(control))
        EXPECT_NEAR(knob->value(), value(p), 1e-3 * (1.0 + std::abs(value(p))));
      else
        EXPECT_EQ(dynamic_cast<TessaloomUI::Toggle&>(*control).on, value(p) > 0.5);
    }
    EXPECT_EQ(layerSectionOf<SpectralSection>(*editor, 1).transposeSwitch().mode,
              share > 0.5 ? TransposeModeSwitch::Mode::Formant : TransposeModeSwitch::Mode::Pitch);
    EXPECT_EQ(EditorProbe::interactionPopover(*editor)->vocodeMode.selectedIndex, share > 0.5 ? 2 : 1);
    EXPECT_EQ(EditorProbe::interactionEnableToggle(*editor)->on, share > 0.5);
    EXPECT_EQ(EditorProbe::directionControl(*editor)->selectedIndex, share > 0.5 ? 2 : 0);
    EXPECT_EQ(EditorProbe::xmodBus(*editor)->directionMode, share > 0.5 ? 2 : 0);
  }
}

TEST_F(SynthFxSections, TransposeModesMapTheBlendBothWays)
{
  struct Case
  {
    double blend;
    TransposeModeSwitch::Mode shown;
  };
  const Case cases[] = {{0.9995, TransposeModeSwitch::Mode::Formant},
                        {0.0005, TransposeModeSwitch::Mode::Pitch},
                        {0.3, TransposeModeSwitch::Mode::Both}};
  for (const Case& c : cases)
  {
    setPlain(kV1FPBlend, c.blend);
    open();
    EXPECT_EQ(layerSectionOf<SpectralSection>(*editor, 0).transposeSwitch().mode, c.shown) << c.blend;
  }
  const std::pair<TransposeModeSwitch::Mode, double> writes[] = {{TransposeModeSwitch::Mode::Both, 0.5},
                                                                 {TransposeModeSwitch::Mode::Formant, 1.0},
                                                                 {TransposeModeSwitch::Mode::Pitch, 0.0}};
  for (const auto& [mode, sent] : writes)
  {
    host.ClearRecords();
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
    EditorProbe::refreshAll(*editor);
    host.ClearRecords();
    const visage::Bounds at = boundsIn(*editor, strip.captureButton());
    {
      visage::FrameHost window(*editor);
      const visage::Point middle{at.x + at.width / 2.0f, at.y + at.height / 2.0f};
      window.mouseDown(middle, visage::kMouseButtonLeft, 0, 0.0);
      window.mouseUp(middle, visage::kMouseButtonLeft, 0);
    }
    EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{p + kV1Capture, 1.0}, {p + kV1Capture, 0.0}}));
    EXPECT_EQ(value(p + kV1Capture), 0.0);
    host.ClearRecords();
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
  EditorProbe::advancedToggle(*editor)->setBounds(10, 10, 80, 22);
  host.ClearRecords();
  click(EditorProbe::advancedToggle(*editor));
  EXPECT_FALSE(EditorProbe::advancedToggle(*editor)->on);
  EXPECT_FALSE(EditorProbe::interactionAdvanced(*editor));
  EXPECT_FALSE(EditorProbe::interactionAdvancedChosen(*editor));
  EXPECT_FALSE(EditorProbe::interactionPopover(*editor)->isVisible());
  EXPECT_TRUE(host.ParamEvents().empty());

  setPlain(kVIEnabled, 1.0);
  EditorProbe::pageIndex(*editor) = TessaloomEditor::kPageSynth;
  click(EditorProbe::advancedToggle(*editor));
  EXPECT_TRUE(EditorProbe::advancedToggle(*editor)->on);
  EXPECT_TRUE(EditorProbe::interactionAdvanced(*editor));
  EXPECT_TRUE(EditorProbe::interactionAdvancedChosen(*editor));
  EXPECT_TRUE(EditorProbe::interactionPopover(*editor)->isVisible());
  EXPECT_TRUE(EditorProbe::interactionPopover(*editor)->openFlag);
  EditorProbe::setInteractionAdvanced(*editor, false);
  EXPECT_FALSE(EditorProbe::interactionPopover(*editor)->isVisible());
  EXPECT_EQ(EditorProbe::interactionPopover(*editor)->bounds().width, 0.0f);
}

TEST_F(SynthFxSections, PopoverOpensAtConstructionOnlyForAdvancedSettingsBeyondTheirTolerance)
{
  struct Case
  {
    int parameter;
    double plain;
    bool opens;
  };
  const Case cases[] = {
    {kVIFollowLag, 18.0005, false},  {kVIFollowLag, 18.01, true},   {kVIVocodeIdentity, 0.00005, false},
    {kVIVocodeIdentity, 0.01, true}, {kVIVocodeRelease, 0.6, true}, {kVIFollowSpan, 180.0, false},
  };
  for (const Case& c : cases)
  {
    setPlain(c.parameter, c.plain);
    open();
    EXPECT_EQ(EditorProbe::interactionAdvanced(*editor), c.opens) << GetParamInfo(c.parameter).name << " " << c.plain;
    // It shows with the SYNTH page.
    showPage(TessaloomEditor::kPageSynth);
    EXPECT_EQ(EditorProbe::interactionPopover(*editor)->isVisible(), c.opens);
    setPlain(c.parameter, GetParamInfo(c.parameter).defaultValue);
  }
}

TEST_F(SynthFxSections, DirectionTurnsTheBusAtOnce)
{
  open();
  editor->setBounds(0, 0, 1280, 752);
  showPage(TessaloomEditor::kPageSynth);
  EditorProbe::directionControl(*editor)->setBounds(0, 0, 300, 22);
  host.ClearRecords();
  click(EditorProbe::directionControl(*editor), 5.0f / 6.0f);
  EXPECT_EQ(value(kVIDirection), 2.0);
  EXPECT_EQ(EditorProbe::xmodBus(*editor)->directionMode, 2);
  EXPECT_EQ(gestures().size(), 1u);
}

TEST_F(SynthFxSections, EffectSectionsInTheEditorTakeTheSectionLook)
{
  open();
  auto* mix = dynamic_cast<TessaloomUI::Knob*>(sectionControlOf(*editor, kDelayMix));
  auto* feedback = dynamic_cast<TessaloomUI::Knob*>(sectionControlOf(*editor, kDelayFeedback));
  auto* limiter = dynamic_cast<TessaloomUI::Toggle*>(sectionControlOf(*editor, kCompLimiter));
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
  EditorProbe::setSelectedLayer(*editor, 1);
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
    ParamBinding* b = nullptr;
    for (ParamBinding& r : EditorProbe::paramBindings(*editor))
      if (r.rel == c.rel)
      {
        b = &r;
        break;
      }
    ASSERT_NE(b, nullptr);
    host.ClearRecords();
    if (b->knob != nullptr)
      b->knob->setValue(b->knob->maxValue, true);
    else
      b->slider->setFromMouse(0, 0);
    const auto sent = gestures();
    ASSERT_EQ(sent.size(), 1u) << c.rel;
    EXPECT_EQ(sent[0].first, c.written) << c.rel;
  }
  // The sub note turns in whole notes; the note offset shows its distance from 60.
  TessaloomUI::Knob* note = EditorProbe::findBindingByParam(*editor, kV1SubNote)->knob;
  note->setValue(61.4f, true);
  EXPECT_EQ(note->value(), 61.0f);
  EXPECT_EQ(value(kV1SubNote), 61.0);
  TessaloomUI::Knob* offset = EditorProbe::findBindingByParam(*editor, kV2RootNote)->knob;
  const std::pair<float, const char*> texts[] = {{60.0f, "0"}, {72.0f, "+12"}, {48.0f, "-12"}};
  for (const auto& [v, text] : texts)
  {
    offset->setValue(v, false);
    EXPECT_EQ(offset->valueText, text);
  }
  // The "S" sliders move linearly, the times logarithmically.
  EXPECT_FALSE(EditorProbe::findBindingByParam(*editor, kV1AmpSus)->slider->logScale);
  EXPECT_TRUE(EditorProbe::findBindingByParam(*editor, kV1AmpAtk)->slider->logScale);
}
}  // namespace
}  // namespace TessaloomTest
