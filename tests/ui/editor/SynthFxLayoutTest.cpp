// The SYNTH and FX page layouts against golden rectangles at the default and the minimum editor size, and the
// collapse pass that empties every frame of both pages.
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/EditorFixture.h"
#include "ui/editor/EditorFrames.h"
#include "ui/editor/cards/CompressorCard.h"
#include "ui/editor/cards/DelayCard.h"
#include "ui/editor/cards/EnvelopeCard.h"
#include "ui/editor/cards/InteractionCard.h"
#include "ui/editor/cards/MasterFilterCard.h"
#include "ui/editor/cards/ReverbCard.h"
#include "ui/editor/cards/SpectralCard.h"
#include "ui/editor/cards/SubCard.h"

#include "platform/visage/FrameRenderer.h"
#include "ui/controls/Button.h"
#include "ui/controls/EchoPreview.h"
#include "ui/controls/FilterEnvelopePreview.h"
#include "ui/controls/GRMeter.h"
#include "ui/controls/HoldButton.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/PitchReadout.h"
#include "ui/controls/SlotIndicator.h"
#include "ui/controls/SpacePreview.h"
#include "ui/controls/SpectrumDisplay.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/TransposeModeSwitch.h"
#include "ui/controls/XModBus.h"
#include "ui/panels/Panel.h"
#include "ui/panels/Popovers.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::TessaloomEditor;

// One expected rectangle of the tables below, which cover the SYNTH and FX pages at 1280 by 752
// and at 680 by 660. expectGolden() looks the name up in namedFrames() and compares the frame's
// place in the editor. A new control needs a row in both size tables of its page and an entry in
// namedFrames(), or it goes unchecked.
struct GoldenRect
{
  // Has to match a key of namedFrames() exactly, including case: "Transpose0" is the knob and
  // "transpose0" the switch beneath it. The digit is the layer, counted from 0.
  const char* name;
  // Whole pixels in editor coordinates, not relative to the card.
  int x, y, w, h;
};

// Worked out from the page rules by hand-written arithmetic, independent of the layout code.
const GoldenRect kSynthDefault[] = {
  {"spectralPanel0", 30, 255, 302, 482},
  {"Enable0", 42, 299, 88, 22},
  {"SAO0", 136, 299, 88, 22},
  {"Freeze0", 231, 299, 88, 22},
  {"spectrum0", 42, 329, 278, 67},
  {"slots0", 42, 403, 278, 18},
  {"pitch0", 42, 427, 278, 22},
  {"Focus0", 42, 462, 92, 91},
  {"Transpose0", 134, 462, 92, 91},
  {"Tilt0", 227, 462, 92, 91},
  {"Clarity0", 42, 595, 92, 91},
  {"Partials0", 134, 595, 92, 91},
  {"Scan0", 227, 595, 92, 91},
  {"transpose0", 138, 561, 84, 20},
  {"capture0", 42, 703, 88, 22},
  {"clear0", 136, 703, 88, 22},
  {"more0", 249, 703, 71, 22},
  {"spectralPanel1", 535, 255, 302, 482},
  {"Enable1", 547, 299, 88, 22},
  {"SAO1", 642, 299, 88, 22},
  {"Freeze1", 736, 299, 88, 22},
  {"spectrum1", 547, 329, 278, 67},
  {"slots1", 547, 403, 278, 18},
  {"pitch1", 547, 427, 278, 22},
  {"Focus1", 547, 462, 92, 91},
  {"Transpose1", 640, 462, 92, 91},
  {"Tilt1", 732, 462, 92, 91},
  {"Clarity1", 547, 595, 92, 91},
  {"Partials1", 640, 595, 92, 91},
  {"Scan1", 732, 595, 92, 91},
  {"transpose1", 644, 561, 84, 20},
  {"capture1", 547, 703, 88, 22},
  {"clear1", 642, 703, 88, 22},
  {"more1", 754, 703, 71, 22},
  {"voicePanel", 346, 255, 174, 482},
  {"viEnable", 358, 299, 72, 22},
  {"viAdvanced", 436, 299, 72, 22},
  {"bus", 358, 331, 150, 40},
  {"direction", 358, 378, 150, 22},
  {"Follow", 358, 415, 150, 95},
  {"Vocode", 358, 520, 150, 95},
  {"Duck", 358, 625, 150, 95},
  {"advancedPopoverOpen", 333, 457, 200, 270},
  {"subPanel", 851, 255, 128, 482},
  {"subOct", 863, 703, 103, 22},
  {"subWave", 863, 653, 103, 22},
  {"subLevel", 863, 334, 103, 95},
  {"subNote", 863, 498, 103, 95},
  {"envPanel", 993, 255, 256, 482},
  {"vcaPreview", 1005, 317, 167, 41},
  {"ampA", 1011, 362, 46, 88},
  {"ampD", 1069, 362, 46, 88},
  {"ampS", 1127, 362, 46, 88},
  {"ampR", 1185, 362, 46, 88},
  {"filterPreview", 1005, 475, 167, 41},
  {"filtA", 1011, 520, 46, 88},
  {"filtD", 1069, 520, 46, 88},
  {"filtS", 1127, 520, 46, 88},
  {"filtR", 1185, 520, 46, 88},
  {"depth", 1179, 457, 58, 61},
  {"noteOffset", 1005, 639, 115, 86},
  {"glide", 1121, 639, 115, 86},
};

// Here the width limits the scale: (680 - 32) / 1200 = 0.54, against 660 / 750 = 0.88 from the
// height. Cards become narrow but stay tall, so Enable, SAO and Freeze, side by side at the
// default size, stack at y 161, 176 and 191. The advanced popover keeps its 200 by 270 at both
// sizes and stays centred on its card: 166 + 118 / 2 - 100 = 125.
const GoldenRect kSynthMinimum[] = {
  {"spectralPanel0", 23, 137, 134, 514},
  {"Enable0", 30, 161, 121, 11},
  {"SAO0", 30, 176, 121, 11},
  {"Freeze0", 30, 191, 121, 11},
  {"spectrum0", 30, 207, 121, 48},
  {"slots0", 30, 259, 121, 9},
  {"pitch0", 30, 272, 121, 11},
  {"Focus0", 30, 344, 40, 49},
  {"Transpose0", 70, 344, 40, 49},
  {"Tilt0", 111, 344, 40, 49},
  {"Clarity0", 30, 522, 40, 49},
  {"Partials0", 70, 522, 40, 49},
  {"Scan0", 111, 522, 40, 49},
  {"transpose0", 56, 451, 69, 10},
  {"capture0", 30, 634, 38, 11},
  {"clear0", 71, 634, 38, 11},
  {"more0", 121, 634, 30, 11},
  {"spectralPanel1", 292, 137, 134, 514},
  {"Enable1", 298, 161, 121, 11},
  {"SAO1", 298, 176, 121, 11},
  {"Freeze1", 298, 191, 121, 11},
  {"spectrum1", 298, 207, 121, 48},
  {"slots1", 298, 259, 121, 9},
  {"pitch1", 298, 272, 121, 11},
  {"Focus1", 298, 344, 40, 49},
  {"Transpose1", 339, 344, 40, 49},
  {"Tilt1", 379, 344, 40, 49},
  {"Clarity1", 298, 522, 40, 49},
  {"Partials1", 339, 522, 40, 49},
  {"Scan1", 379, 522, 40, 49},
  {"transpose1", 325, 451, 69, 10},
  {"capture1", 298, 634, 38, 11},
  {"clear1", 340, 634, 38, 11},
  {"more1", 389, 634, 30, 11},
  {"voicePanel", 166, 137, 118, 514},
  {"viEnable", 172, 161, 105, 11},
  {"viAdvanced", 172, 176, 105, 11},
  {"bus", 172, 193, 105, 21},
  {"direction", 172, 218, 105, 11},
  {"Follow", 172, 278, 105, 51},
  {"Vocode", 172, 415, 105, 51},
  {"Duck", 172, 551, 105, 51},
  {"advancedPopoverOpen", 125, 377, 200, 270},
  {"subPanel", 434, 137, 66, 514},
  {"subOct", 441, 634, 53, 11},
  {"subWave", 441, 607, 53, 11},
  {"subLevel", 441, 243, 53, 51},
  {"subNote", 441, 459, 53, 51},
  {"envPanel", 508, 137, 147, 514},
  {"vcaPreview", 514, 171, 100, 25},
  {"ampA", 518, 199, 27, 143},
  {"ampD", 552, 199, 27, 143},
  {"ampS", 585, 199, 27, 143},
  {"ampR", 619, 199, 27, 143},
  {"filterPreview", 514, 355, 100, 25},
  {"filtA", 518, 383, 27, 143},
  {"filtD", 552, 383, 27, 143},
  {"filtS", 585, 383, 27, 143},
  {"filtR", 619, 383, 27, 143},
  {"depth", 618, 346, 31, 35},
  {"noteOffset", 514, 571, 67, 46},
  {"glide", 582, 571, 67, 46},
};

// Neighbouring steps can differ by a pixel because positions are cut to whole numbers: the
// compressor's knob rows start at 369, 493 and 616, which is 124 and then 123 apart. The echo and
// space previews and the delay division have no rows, as they are expected to be empty on this
// page.
const GoldenRect kFxDefault[] = {
  {"flow", 30, 248, 1219, 22},          {"mfPanel", 30, 277, 212, 460},
  {"mfModel", 44, 323, 183, 24},        {"mfCutoff", 44, 388, 183, 151},
  {"mfRes", 44, 601, 91, 91},           {"mfDrive", 136, 601, 91, 91},
  {"compPanel", 256, 277, 259, 460},    {"compOn", 270, 321, 83, 22},
  {"compLimiter", 361, 321, 83, 22},    {"grMeter", 457, 371, 44, 343},
  {"compThreshold", 270, 369, 88, 91},  {"compRatio", 358, 369, 88, 91},
  {"compAttack", 270, 493, 88, 91},     {"compRelease", 358, 493, 88, 91},
  {"compMakeup", 270, 616, 88, 91},     {"compMix", 358, 616, 88, 91},
  {"delayPanel", 529, 277, 353, 460},   {"delayModMode", 543, 321, 123, 22},
  {"delaySync", 776, 321, 92, 22},      {"delayLink", 698, 321, 70, 22},
  {"delayTimeL", 543, 381, 108, 95},    {"delayTimeR", 651, 381, 108, 95},
  {"delayFeedback", 760, 381, 108, 95}, {"delayMode", 543, 533, 243, 22},
  {"delayLoop", 796, 533, 72, 22},      {"delayTone", 543, 599, 108, 95},
  {"delaySat", 651, 599, 108, 95},      {"delayMix", 760, 599, 108, 95},
  {"reverbPanel", 896, 277, 353, 460},  {"reverbMode", 910, 343, 325, 24},
  {"reverbSize", 910, 406, 108, 95},    {"reverbDamping", 1019, 406, 108, 95},
  {"reverbWidth", 1127, 406, 108, 95},  {"reverbShimmer", 910, 563, 108, 95},
  {"reverbTone", 1019, 563, 108, 95},   {"reverbMix", 1127, 563, 108, 95},
  {"reverbFreeze", 1013, 697, 120, 26},
};

// These are not simply the default numbers times a factor. compOn and compLimiter are both 83 wide
// at the default size but 42 and 52 here, so a row can't be derived from its counterpart above.
// Cut edges show as well: the flow strip ends at 23 + 632 = 655, the reverb panel at 473 + 183 =
// 656.
const GoldenRect kFxMinimum[] = {
  {"flow", 23, 133, 632, 11},          {"mfPanel", 23, 149, 109, 502},      {"mfModel", 31, 174, 94, 12},
  {"mfCutoff", 31, 283, 94, 81},       {"mfRes", 31, 525, 47, 49},          {"mfDrive", 78, 525, 47, 49},
  {"compPanel", 140, 149, 134, 502},   {"compOn", 148, 173, 42, 11},        {"compLimiter", 195, 173, 52, 11},
  {"grMeter", 243, 200, 23, 440},      {"compThreshold", 148, 241, 44, 49}, {"compRatio", 193, 241, 44, 49},
  {"compAttack", 148, 393, 44, 49},    {"compRelease", 193, 393, 44, 49},   {"compMakeup", 148, 544, 44, 49},
  {"compMix", 193, 544, 44, 49},       {"delayPanel", 282, 149, 183, 502},  {"delayModMode", 290, 173, 63, 11},
  {"delaySync", 408, 173, 49, 11},     {"delayLink", 361, 173, 43, 11},     {"delayTimeL", 290, 269, 55, 51},
  {"delayTimeR", 346, 269, 55, 51},    {"delayFeedback", 402, 269, 55, 51}, {"delayMode", 290, 415, 116, 11},
  {"delayLoop", 412, 415, 46, 11},     {"delayTone", 290, 514, 55, 51},     {"delaySat", 346, 514, 55, 51},
  {"delayMix", 402, 514, 55, 51},      {"reverbPanel", 473, 149, 183, 502}, {"reverbMode", 480, 185, 167, 12},
  {"reverbSize", 480, 282, 55, 51},    {"reverbDamping", 536, 282, 55, 51}, {"reverbWidth", 592, 282, 55, 51},
  {"reverbShimmer", 480, 494, 55, 51}, {"reverbTone", 536, 494, 55, 51},    {"reverbMix", 592, 494, 55, 51},
  {"reverbFreeze", 532, 630, 64, 14},
};

// Every named frame of the two pages.
std::map<std::string, visage::Frame*> namedFrames(TessaloomEditor& e)
{
  // Cards hand out their panels and special controls through accessors, while plain controls are
  // found by the parameter they edit. A lookup by parameter may give null, which is stored as it
  // is; callers check for it. The pointers belong to the editor's tree, and bounds are read
  // through them later, so the map can be built before or after a layout.
  std::map<std::string, visage::Frame*> m;
  for (int l = 0; l < 2; ++l)
  {
    const std::string n = std::to_string(l);
    // The names in the list below are layer 1's parameters; layer 2's lie a fixed offset higher.
    const int p = l * kLayer2ParamOffset;
    auto& strip = layerCardOf<TessaloomUI::SpectralCard>(e, l);
    m["spectralPanel" + n] = &strip.panel();
    m["spectrum" + n] = &strip.spectrum();
    m["slots" + n] = &strip.slotIndicator();
    m["pitch" + n] = &strip.pitchReadout();
    m["transpose" + n] = &strip.transposeSwitch();
    m["capture" + n] = &strip.captureButton();
    m["clear" + n] = &strip.clearButton();
    m["more" + n] = &strip.moreButton();
    const std::pair<const char*, int> controls[] = {{"Enable", kV1SpecOn},
                                                    {"SAO", kV1SAO},
                                                    {"Freeze", kV1SpecFreeze},
                                                    {"Focus", kV1SpecFocus},
                                                    {"Transpose", kV1FormantShift},
                                                    {"Tilt", kV1SpectralTilt},
                                                    {"Clarity", kV1SpecChar},
                                                    {"Partials", kV1Partials},
                                                    {"Scan", kV1Scan}};
    for (const auto& [name, rel] : controls)
      m[name + n] = cardControlOf(e, p + rel);
  }
  auto& interaction = frameOf<TessaloomUI::InteractionCard>(e);
  m["voicePanel"] = &interaction.panel();
  m["viEnable"] = &interaction.enableToggle();
  m["viAdvanced"] = &interaction.advancedToggle();
  m["bus"] = &interaction.bus();
  m["direction"] = &interaction.directionControl();
  m["advancedPopoverOpen"] = &interaction.advancedPopover();
  auto& sub = frameOf<TessaloomUI::SubCard>(e);
  m["subPanel"] = &sub.panel();
  m["subOct"] = &sub.octaveControl();
  m["subWave"] = &sub.waveControl();
  m["subLevel"] = &sub.levelKnob();
  m["subNote"] = &sub.noteKnob();
  auto& envelopes = frameOf<TessaloomUI::EnvelopeCard>(e);
  m["envPanel"] = &envelopes.panel();
  m["vcaPreview"] = &envelopes.vcaPreview();
  m["filterPreview"] = &envelopes.filterPreview();
  // These use layer 1's parameters without an offset, since the page has a single set of sub and
  // envelope controls.
  const std::pair<const char*, int> controls[] = {
    {"Follow", kVIFollow},       {"Vocode", kVocodeAmount}, {"Duck", kVIDuck},     {"ampA", kV1AmpAtk},
    {"ampD", kV1AmpDec},         {"ampS", kV1AmpSus},       {"ampR", kV1AmpRel},   {"filtA", kV1FiltAtk},
    {"filtD", kV1FiltDec},       {"filtS", kV1FiltSus},     {"filtR", kV1FiltRel}, {"depth", kV1FilterEnvDepth},
    {"noteOffset", kV1RootNote}, {"glide", kV1Glide}};
  for (const auto& [name, parameter] : controls)
    m[name] = cardControlOf(e, parameter);
  // A pointer lookup, so a missing strip is reported by name instead of failing inside this
  // function.
  m["flow"] = findFrame<TessaloomUI::FlowStrip>(e);
  m["mfPanel"] = &frameOf<TessaloomUI::MasterFilterCard>(e).panel();
  auto& compressor = frameOf<TessaloomUI::CompressorCard>(e);
  m["compPanel"] = &compressor.panel();
  m["compOn"] = &compressor.enableToggle();
  m["compLimiter"] = &compressor.limiterToggle();
  m["grMeter"] = &compressor.meter();
  auto& delay = frameOf<TessaloomUI::DelayCard>(e);
  auto& reverb = frameOf<TessaloomUI::ReverbCard>(e);
  m["delayPanel"] = &delay.panel();
  m["reverbPanel"] = &reverb.panel();
  // Parameters of the whole plug-in, which have no layer. delayDivision is listed only so that
  // tests can check it stays empty.
  const std::pair<const char*, int> globals[] = {{"mfModel", kMasterFilterModel},   {"mfCutoff", kMasterFilterCutoff},
                                                 {"mfRes", kMasterFilterResonance}, {"mfDrive", kMasterFilterDrive},
                                                 {"compThreshold", kCompThreshold}, {"compRatio", kCompRatio},
                                                 {"compAttack", kCompAttack},       {"compRelease", kCompRelease},
                                                 {"compMakeup", kCompMakeup},       {"compMix", kCompMix},
                                                 {"delayModMode", kDelayModMode},   {"delaySync", kDelaySync},
                                                 {"delayLink", kDelayLinkLR},       {"delayTimeL", kDelayTimeL},
                                                 {"delayTimeR", kDelayTimeR},       {"delayFeedback", kDelayFeedback},
                                                 {"delayMode", kDelayMode},         {"delayLoop", kDelayInfiniteLoop},
                                                 {"delayTone", kDelayTone},         {"delaySat", kDelaySat},
                                                 {"delayMix", kDelayMix},           {"reverbMode", kReverbMode},
                                                 {"reverbSize", kReverbSize},       {"reverbDamping", kReverbDamping},
                                                 {"reverbWidth", kReverbWidth},     {"reverbShimmer", kReverbShimmer},
                                                 {"reverbTone", kReverbTone},       {"reverbMix", kReverbMix},
                                                 {"reverbFreeze", kReverbFreeze},   {"delayDivision", kDelayClockDiv}};
  for (const auto& [name, parameter] : globals)
    m[name] = cardControlOf(e, parameter);
  // Also absent from the golden tables; named for the tests that expect empty frames.
  m["echoPreview"] = &delay.echoPreview();
  m["spacePreview"] = &reverb.spacePreview();
  return m;
}

// The layout's scale at an editor size.
float layoutScale(float w, float h) { return std::min(h / 750.0f, (w - 32.0f) / 1200.0f); }

// Lays the editor out the way a resize and a page choice would, then reads rectangles back from
// the live frames. Tests call open() first, as the helpers use the editor it creates.
class SynthFxLayout : public EditorFixture
{
protected:
  // The user turns interaction on and opens the advanced popover.
  void openAdvanced()
  {
    // Interaction is switched on first, as the user would have to do before opening the popover.
    setPlain(kVIEnabled, 1.0);
    frameOf<TessaloomUI::InteractionCard>(*editor).setAdvanced(true);
  }
  // The window at the size and the page the user picks in the header: the top-level pass empties both pages'
  // frames, then lays out the page.
  void layOut(int page, float w, float h)
  {
    // The size is set before the page, so the page chosen next is laid out for the new size.
    editor->setBounds(0, 0, w, h);
    showPage(page);
  }
  TessaloomUI::FlowStrip& flowStrip() { return frameOf<TessaloomUI::FlowStrip>(*editor); }

  void expectGolden(const GoldenRect* begin, const GoldenRect* end, const std::string& where)
  {
    // Looked up anew on each call, because frames may be moved between parents, as the popover is.
    const auto frames = namedFrames(*editor);
    for (const GoldenRect* r = begin; r != end; ++r)
    {
      const auto it = frames.find(r->name);
      // A fatal check inside a helper leaves only the helper: the rest of this table is skipped,
      // but the caller goes on with its next case.
      ASSERT_TRUE(it != frames.end() && it->second != nullptr) << where << " " << r->name;
      // Controls sit inside cards, so their own bounds are relative to a parent; boundsIn() turns
      // them into the editor coordinates the tables use.
      const visage::Bounds b = boundsIn(*editor, *it->second);
      // Compared as arrays so that a failure prints all four numbers at once. Exact equality works
      // because the layout yields whole pixels.
      EXPECT_EQ((std::array<float, 4>{b.x, b.y, b.width, b.height}),
                (std::array<float, 4>{static_cast<float>(r->x), static_cast<float>(r->y), static_cast<float>(r->w),
                                      static_cast<float>(r->h)}))
        << where << " " << r->name;
    }
  }
};

TEST_F(SynthFxLayout, PagesMatchTheirGoldenRectanglesAtDefaultAndMinimumSize)
{
  // One editor goes through all four cases, so the later ones also show that no rectangle from an
  // earlier size or page is left behind.
  open();
  // The advanced popover takes its place only while open.
  openAdvanced();
  struct Case
  {
    int page;
    float w, h;
    // Begin and end pointers, because the tables have different lengths.
    const GoldenRect* begin;
    const GoldenRect* end;
  };
  const Case cases[] = {
    {TessaloomEditor::kPageSynth, 1280, 752, std::begin(kSynthDefault), std::end(kSynthDefault)},
    {TessaloomEditor::kPageSynth, 680, 660, std::begin(kSynthMinimum), std::end(kSynthMinimum)},
    {TessaloomEditor::kPageFx, 1280, 752, std::begin(kFxDefault), std::end(kFxDefault)},
    {TessaloomEditor::kPageFx, 680, 660, std::begin(kFxMinimum), std::end(kFxMinimum)},
  };
  for (const Case& c : cases)
  {
    layOut(c.page, c.w, c.h);
    // The text names page and width, enough to tell the four tables apart in a failure.
    expectGolden(c.begin, c.end, "page " + std::to_string(c.page) + " at " + std::to_string(static_cast<int>(c.w)));
  }
}

TEST_F(SynthFxLayout, FlowStripLabelsStartInsideTheirColumnsAndFxNeverShowsPreviewsOrDivision)
{
  open();
  layOut(TessaloomEditor::kPageFx, 1280, 752);
  // Fatal, since the loop below indexes four items.
  ASSERT_EQ(flowStrip().items.size(), 4u);
  // Item positions are relative to the strip, so its own x has to be added before comparing with a
  // panel.
  const float stripX = flowStrip().bounds().x;
  const visage::Frame* columns[] = {
    &frameOf<TessaloomUI::MasterFilterCard>(*editor).panel(), &frameOf<TessaloomUI::CompressorCard>(*editor).panel(),
    &frameOf<TessaloomUI::DelayCard>(*editor).panel(), &frameOf<TessaloomUI::ReverbCard>(*editor).panel()};
  const char* labels[] = {"Master Filter", "Compressor", "Delay", "Reverb"};
  // Here the height decides: 752 / 750 = 1.0027, against 1248 / 1200 = 1.04 from the width. The
  // label inset is then 14.04 pixels, which puts the first label near 44 for a panel at 30.
  const float s = layoutScale(1280, 752);
  for (std::size_t i = 0; i < 4; ++i)
  {
    EXPECT_EQ(flowStrip().items[i].label, labels[i]);
    // The column's left edge was truncated; the label is 14 s inside the untruncated one.
    EXPECT_NEAR(stripX + flowStrip().items[i].x, boundsIn(*editor, *columns[i]).x + 14.0f * s, 1.0f) << labels[i];
  }
  // at() throws on an unknown name, so a renamed entry fails here instead of passing as an empty
  // frame.
  const auto frames = namedFrames(*editor);
  for (const char* name : {"echoPreview", "spacePreview", "delayDivision"})
    EXPECT_EQ(frames.at(name)->bounds().width, 0.0f) << name;
  // The SYNTH page's frames are empty on the FX page.
  for (const char* name : {"spectralPanel0", "Focus1", "voicePanel", "subLevel", "ampA", "vcaPreview", "glide"})
    EXPECT_EQ(frames.at(name)->bounds().width, 0.0f) << name;
}

TEST_F(SynthFxLayout, SynthPageLeavesTheFxCardsEmpty)
{
  open();
  // The FX page comes first so that its cards hold real rectangles; otherwise empty frames would
  // prove nothing.
  layOut(TessaloomEditor::kPageFx, 1280, 752);
  showPage(TessaloomEditor::kPageSynth);
  const auto frames = namedFrames(*editor);
  for (const char* name : {"mfPanel", "compPanel", "delayPanel", "reverbPanel", "reverbMode", "reverbFreeze", "compOn",
                           "compLimiter", "grMeter", "compThreshold"})
  {
    // Position counts as well as size, so a frame that is merely shrunk in place fails.
    const visage::Bounds& b = frames.at(name)->bounds();
    EXPECT_TRUE(b.x == 0 && b.y == 0 && b.width == 0 && b.height == 0) << name;
  }
}

TEST_F(SynthFxLayout, BothPagesRenderTheirCardsOverTheBackground)
{
  open();
  auto distance = [](uint32_t a, uint32_t b)
  {
    // The largest difference in any one of the four channels. For the two card colours 0xFFEDE3CF
    // and 0xFFE5D9BF the channels differ by 8, 10 and 16, so the result is 16 and the limit of 10
    // used below tells them apart.
    int worst = 0;
    for (int shift : {0, 8, 16, 24})
      worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
  };
  struct Case
  {
    int page;
    // Points read off the default tables: on SYNTH, y 460 lies between the level knob's end at 429
    // and the note knob's start at 498. On FX, x 875 lies between the mix knob's end at 868 and
    // the panel's edge at 882. Moving a card means choosing them again.
    float faceX, faceY;  // inside a card, clear of its controls
  };
  // The SUB card between its two knobs; the DELAY card in its right margin.
  const Case cases[] = {{TessaloomEditor::kPageSynth, 915, 460}, {TessaloomEditor::kPageFx, 875, 600}};
  for (const Case& c : cases)
  {
    layOut(c.page, 1280, 752);
    // Drawn at scale 1, so image pixels and editor coordinates are the same.
    const visage::Image image = visage::renderFrameToImage(*editor, 1.0f);
    // Fatal, because the pixel reads below rely on this width.
    ASSERT_EQ(image.width(), 1280);
    // A raised card shades from 0xFFEDE3CF at its top to its face colour at the bottom.
    EXPECT_LE(distance(image.straightPixel(static_cast<int>(c.faceX), static_cast<int>(c.faceY)), 0xFFE5D9BF), 10)
      << c.page;
    // The gap between two columns shows the dark band behind the page.
    EXPECT_LE(distance(image.straightPixel(522, 400), 0xFF39332Bu), 6) << c.page;
  }
}

TEST_F(SynthFxLayout, CollapsePassEmptiesEveryFrameOfBothPages)
{
  open();
  // Opened so that the advanced popover receives a rectangle on the SYNTH page and its emptying is
  // tested too.
  openAdvanced();
  // Both pages are laid out in turn, so a frame missed by the collapse pass would still hold an
  // old rectangle.
  layOut(TessaloomEditor::kPageFx, 1280, 752);
  layOut(TessaloomEditor::kPageSynth, 1280, 752);
  // Layer 2's More popover open over the SYNTH page; the MOD page's pass lays out neither page.
  auto& strip = layerCardOf<TessaloomUI::SpectralCard>(*editor, 1);
  // The popover has to be open and sized before the page changes, which the two checks below make
  // sure of.
  strip.toggleMore();
  ASSERT_NE(strip.morePopover(), nullptr);
  ASSERT_GT(strip.morePopover()->bounds().width, 0.0f);
  showPage(TessaloomEditor::kPageMod);
  auto frames = namedFrames(*editor);
  // Not part of namedFrames(), so it is added here to go through the same check.
  frames["spectralMore1"] = strip.morePopover();
  for (const auto& [name, frame] : frames)
  {
    // operator[] and the lookups can leave a null entry; the name tells which one is missing.
    ASSERT_NE(frame, nullptr) << name;
    const visage::Bounds& b = frame->bounds();
    EXPECT_TRUE(b.x == 0 && b.y == 0 && b.width == 0 && b.height == 0) << name;
  }
}

TEST_F(SynthFxLayout, ShortCardsKeepTheirLimits)
{
  open();
  openAdvanced();
  // Scale 1 makes layout units equal pixels, so the limits can be written down directly.
  const float s = 1.0f;
  // A short voice card: the popover never rises above Y + 43 s.
  auto& interaction = frameOf<TessaloomUI::InteractionCard>(*editor);
  // The card runs from y 200 to 320. A popover 270 high that ended at the card's foot would begin
  // at 50 or higher up, so the limit takes over and gives 200 + 43 = 243.
  interaction.layoutIn(s, 100, 200, 150, 120);
  EXPECT_EQ(boundsIn(*editor, interaction.advancedPopover()).y, 243.0f);
  // A narrow sub card caps its knobs at the inner width.
  auto& sub = frameOf<TessaloomUI::SubCard>(*editor);
  // Tall and narrow: at a height of 600 there is ample room, so only the width can limit the knob.
  sub.layoutIn(s, 0, 0, 70, 600);
  // The 46 is the inner width, 70 less 12 on either side. The other three terms are fixed heights
  // added to the dial, giving 77 in all.
  EXPECT_EQ(sub.levelKnob().bounds().height, std::trunc(14.0f + 46.0f + 14.0f + 3.0f));
}
}  // namespace
}  // namespace TessaloomTest
