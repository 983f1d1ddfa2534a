// The plug-in's editor opening and closing inside an application editor (no window), its status banner for
// failures, the preset strip's stepping, and the value text rules of bound knobs and sliders.
#include "core/MakePlug.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/PopupMenu.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/storage/AudioFixtures.h"
#include "tests/ui/editor/EditorFixture.h"
#include "tests/ui/editor/PlugEditorFixture.h"
#include "tests/ui/editor/PopupOpeners.h"
#include "ui/controls/Slider.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/editor/host/PresetStripHost.h"
#include "ui/editor/sections/WaveformSection.h"
#include "ui/panels/AboutDialog.h"
#include "ui/panels/PresetStrip.h"
#include "ui/panels/ValueFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

namespace fs = std::filesystem;

namespace
{
class EditorHost : public TessaloomTest::PlugEditorFixture
{
protected:
  void open()
  {
    openEditor();
    ASSERT_NE(shownEditor(), nullptr);
    EditorProbe::clockMs(*shownEditor()) = [this] { return now; };
  }

  bool bannerShown() const
  {
    const auto* editor = shownEditor();
    return editor != nullptr && TessaloomTest::statusBanner(*editor, 0) != nullptr &&
           TessaloomTest::statusBanner(*editor, 0)->isVisible();
  }

  int64_t now = 1000;
};

size_t CountChild(const visage::Frame& parent, const visage::Frame* child)
{
  return size_t(std::count(parent.children().begin(), parent.children().end(), child));
}
}  // namespace

TEST_F(EditorHost, WithoutAnApplicationEditorNothingIsBuilt)
{
  plug.OnUIOpen();
  EXPECT_EQ(shownEditor(), nullptr);
  host.Idle();
}

TEST_F(EditorHost, OpeningPutsOneEditorIntoTheWindowThatFollowsItsSize)
{
  open();
  TessaloomUI::TessaloomEditor* first = shownEditor();
  EXPECT_EQ(CountChild(app, first), 1u);
  EXPECT_EQ(first->width(), 1200.f);
  EXPECT_EQ(first->height(), 750.f);
  const KV::AboutDialog* about = TessaloomTest::findSection<KV::AboutDialog>(*first);
  ASSERT_NE(about, nullptr);
  EXPECT_NE(first->textScale(), 1.f);
  EXPECT_EQ(about->textScale(), 1.f) << "the about dialog keeps its designed text size";
  app.setWindowSize(1400, 820);
  EXPECT_EQ(shownEditor()->width(), 1400.f);
  EXPECT_EQ(shownEditor()->height(), 820.f);

  // A second opening without a close replaces the editor.
  plug.OnUIOpen();
  EXPECT_NE(shownEditor(), nullptr);
  EXPECT_EQ(app.children().size(), 1u);
  EXPECT_EQ(CountChild(app, shownEditor()), 1u);

  plug.OnUIClose();
  EXPECT_EQ(shownEditor(), nullptr);
  EXPECT_TRUE(app.children().empty());
  app.setWindowSize(1300, 800);  // no editor left to follow
  host.Idle();
}

TEST_F(EditorHost, AFailedLoadShowsItsBannerAndOneThatFailedWhileClosedShowsOnTheNextOpening)
{
  open();
  const std::string missing = (fs::temp_directory_path() / "gone.wav").string();
  ASSERT_TRUE(plug.LoadAudioFile(missing, true));
  ASSERT_TRUE(idleUntil([&] { return bannerShown(); }));
  EXPECT_EQ(EditorProbe::bannerPrefix(*shownEditor()), "Couldn't load: ");
  EXPECT_FALSE(EditorProbe::bannerMessage(*shownEditor()).empty());
  now += TessaloomUI::TessaloomEditor::kBannerMilliseconds;
  host.Idle();
  EXPECT_FALSE(bannerShown());

  plug.OnUIClose();
  ASSERT_TRUE(plug.LoadAudioFile(missing, true));
  ASSERT_TRUE(idleUntil([&] { return !TessaloomV2Probe::Samples(plug).AudioMailbox().pending[0].load(); }));
  open();
  host.Idle();
  EXPECT_TRUE(bannerShown());
}

TEST_F(EditorHost, AFailedCopyIsReportedOnTheBanner)
{
  open();
  std::vector<uint8_t> payload(12, 0);
  EXPECT_FALSE(plug.SendArbitraryMsgFromUI(kMsgCopyLayerAudio, -1, int(payload.size()), payload.data()));
  EXPECT_TRUE(bannerShown());
  EXPECT_EQ(EditorProbe::bannerPrefix(*shownEditor()), "Couldn't copy: ");
}

TEST_F(EditorHost, APresetThatFailsToLoadKeepsTheStripsLabelAndSelection)
{
  open();
  const std::string folder = plug.PresetFiles().Library().UserBankFolder();
  ASSERT_FALSE(folder.empty());
  plug.PresetFiles().Library().EnsureFolders();
  fs::create_directories(folder);
  std::ofstream(fs::path(folder) / "Broken.tv2p") << "not a preset";
  plug.PresetFiles().Library().Rescan();
  ASSERT_GE(plug.PresetFiles().Library().Count(), 1);

  auto strip = std::make_unique<TessaloomUI::PresetStrip>();
  TessaloomUI::PresetStrip* raw = strip.get();
  shownEditor()->addChild(std::move(strip), true);
  EditorProbe::presetStrip(*shownEditor()) = raw;
  TessaloomUI::InstallPresetStrip(plug, *shownEditor());
  TessaloomV2Probe::RefreshPresetStripLabel(plug);
  const std::string label = raw->presetName;
  const int32_t index = plug.PresetFiles().Library().CurrentIndex();

  ASSERT_TRUE(raw->onNext);
  for (int i = 0; i < plug.PresetFiles().Library().Count(); ++i)
  {
    const auto entries = plug.PresetFiles().Library().Entries();
    const int32_t next = (plug.PresetFiles().Library().CurrentIndex() + 1) % plug.PresetFiles().Library().Count();
    raw->onNext();
    // The step is applied, or its failure shown, by a later idle tick.
    ASSERT_TRUE(idleUntil([&] { return plug.PresetFiles().Library().CurrentIndex() == next || bannerShown(); }));
    if (entries[size_t(next)].name == "Broken")
    {
      EXPECT_EQ(raw->presetName, label);
      EXPECT_EQ(plug.PresetFiles().Library().CurrentIndex(), index);
      EXPECT_TRUE(bannerShown());
      EXPECT_EQ(EditorProbe::bannerMessage(*shownEditor()), "Broken");
      return;
    }
  }
  FAIL() << "the broken preset was never stepped to";
}

TEST_F(EditorHost, ADroppedFileLoadsIntoItsLanesLayerWithItsPathWhole)
{
  open();
  const fs::path folder = fs::temp_directory_path() / "drops; $(x)";
  fs::create_directories(folder);
  const fs::path file = folder / ("it's a \"long\" name " + std::string(220, 'n') + ".wav");
  fixtures::WriteBytes(file, fixtures::Wav16(std::vector<float>(2205, 0.25f), 1, 44100));
  ASSERT_GT(file.string().size(), 260u) << "longer than the old fixed-length cut";

  TessaloomTest::sectionOf<TessaloomUI::WaveformSection>(*shownEditor()).filesDropped(1, {});
  EXPECT_EQ(EditorProbe::selectedLayer(*shownEditor()), 0) << "an empty drop does nothing";
  TessaloomTest::sectionOf<TessaloomUI::WaveformSection>(*shownEditor())
    .filesDropped(1, {file.string(), "/tmp/second.wav"});
  EXPECT_EQ(EditorProbe::selectedLayer(*shownEditor()), 1);
  EXPECT_EQ(plug.GetParam(kVoiceSel)->Value(), 1.);
  ASSERT_TRUE(idleUntil([&] { return TessaloomV2Probe::Samples(plug).Names().Path(1) == file.string(); }));
  fs::remove_all(folder);
}

// --- Value texts ---

class ValueText : public TessaloomTest::EditorFixture
{
protected:
  std::string knobText(int p, float v)
  {
    TessaloomUI::Knob knob;
    EditorProbe::updateKnobValueText(*editor, &knob, p, v);
    return knob.valueText;
  }
  std::string sliderText(int p, float v)
  {
    TessaloomUI::Slider slider;
    EditorProbe::updateSliderValueText(*editor, &slider, p, v);
    return slider.valueText;
  }
};

TEST_F(ValueText, KnobsShowMusiciansUnits)
{
  open();
  struct Case
  {
    int param;
    float value;
    const char* text;
  };
  const std::vector<Case> cases = {
    {kV1Size, 0.0045f, "4.5 ms"},
    {kV1Size, 0.05f, "50 ms"},
    {kV1Size, 1.5f, "1500 ms"},
    {kV1Size + kLayer2ParamOffset, 0.05f, "50 ms"},
    {kV1FilterCutoff, 999.6f, "1000 Hz"},
    {kV1FilterCutoff, 1000.f, "1.00 kHz"},
    {kMasterFilterCutoff, 12345.f, "12.35 kHz"},
    {kV1Speed, 1.5f, "1.50x"},
    {kV1ResNote, 60.f, "C4"},
    {kV1Spread, 0.5f, "50%"},
    {kDelayMix, 0.333f, "33%"},
    {kV1SpecFocus, 0.25f, "+25%"},
    {kVIDuck, -0.4f, "-40%"},
    {kReverbTone, 10.f, "+10%"},
    {kV1SubLevel, 0.f, "-inf dB"},
    {kV1SubLevel, 1.f, "0.0 dB"},
    {kCompThreshold, 0.5f, "-30.0 dB"},
    {kCompRatio, 0.f, "1.0:1"},
    {kCompAttack, 0.f, "0.1 ms"},
    {kCompAttack, 1.f, "100 ms"},
    {kCompRelease, 0.5f, "100 ms"},
    {kCompRelease, 1.f, "1.00 s"},
    {kCompMakeup, 0.25f, "+10.0 dB"},
    {kVIFollowLag, 120.4f, "120 ms"},
    {kV1PitchRandom, 33.4f, "33 %"},
    {kLayerBalance, 0.256f, "+0.25"},
    {kLayerBalance, -0.256f, "-0.25"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(knobText(c.param, c.value), c.text) << c.param << " at " << c.value;
}

// NaN stands for the current value, but an infinite one never reads "inf": it shows the dash.
TEST_F(ValueText, InfiniteValuesShowADash)
{
  open();
  for (const float v : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
  {
    for (const int p : {kV1Size, kV1FilterCutoff, kV1Speed, kV1ResNote, kV1Spread, kV1SpecFocus, kV1SubLevel,
                        kCompAttack, kCompRelease, kV1Pitch, kV1PitchRandom, kDryWet, kBPM})
      EXPECT_EQ(knobText(p, v), TessaloomUI::kNoValueText) << p << " at " << v;
    for (const int p : {kV1FiltAtk, kV1FiltSus, kDryWet})
      EXPECT_EQ(sliderText(p, v), TessaloomUI::kNoValueText) << p << " at " << v;
  }
}

TEST_F(ValueText, PitchFollowsItsLayersPitchMode)
{
  open();
  TessaloomUI::Knob knob;
  setPlain(kV1PitchMode, 0.);
  EditorProbe::updateKnobValueText(*editor, &knob, kV1Pitch, 0.f);
  EXPECT_EQ(knob.valueText, "0 st");
  EXPECT_EQ(knob.tagText, "OCTAVES");
  EditorProbe::updateKnobValueText(*editor, &knob, kV1Pitch, 12.f);
  EXPECT_EQ(knob.valueText, "+12 st");
  setPlain(kV2PitchMode, 3.);
  EditorProbe::updateKnobValueText(*editor, &knob, kV1Pitch + kLayer2ParamOffset, 0.4f);
  EXPECT_EQ(knob.valueText, "+0.4 st");
  EXPECT_EQ(knob.tagText, "FREE");
  // NaN stands for the parameter's current value.
  setPlain(kV1Pitch, -7.);
  EditorProbe::updateKnobValueText(*editor, &knob, kV1Pitch, std::nanf(""));
  EXPECT_EQ(knob.valueText, "-7 st");
}

TEST_F(ValueText, SlidersAndFormattedKnobs)
{
  open();
  EXPECT_EQ(sliderText(kV1FiltAtk, 0.0068f), "6.8ms");
  EXPECT_EQ(sliderText(kV1FiltAtk, 0.5f), "500ms");
  EXPECT_EQ(sliderText(kV1FiltAtk, 2.f), "2.0s");
  EXPECT_EQ(sliderText(kV1FiltSus, 0.5f), "50%");
  EXPECT_EQ(sliderText(kV1AmpSus + kLayer2ParamOffset, 0.25f), "25%");

  TessaloomUI::Knob formatted;
  formatted.setValueFormatter(TessaloomUI::FormatPercent);
  formatted.valueText = "own";
  EditorProbe::updateKnobValueText(*editor, &formatted, kV1Size, 0.5f);
  EXPECT_EQ(formatted.valueText, "own");

  EXPECT_EQ(TessaloomUI::FormatMidiNoteName(0), "C-1");
  EXPECT_EQ(TessaloomUI::FormatMidiNoteName(127), "G9");
  EXPECT_EQ(TessaloomUI::FormatMidiNoteName(300), "G9");
  EXPECT_EQ(TessaloomUI::FormatMidiNoteName(-4), "C-1");
}
