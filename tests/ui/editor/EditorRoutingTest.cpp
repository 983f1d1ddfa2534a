// Layer routing: re-targeted layer-scoped controls, the remembered Morph and LFO Speed values, the spectral layer.
#include "tests/ui/editor/EditorFixture.h"

#include "tests/ui/editor/PopupOpeners.h"
#include "tests/ui/editor/SectionsInTree.h"

#include "ui/controls/Knob.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/sections/WaveformSection.h"

#include <tuple>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::Knob;

TEST_F(EditorFixture, NoteOffsetFollowsTheSelectedLayerWithoutSending)
{
  setPlain(kV1RootNote, 60);
  setPlain(kV2RootNote, 72);
  openBare();
  Knob* note = EditorProbe::makeLayerKnob(*editor, "Note Offset", kV1RootNote, 0, 127, 0);
  note->setValueFormatter(TessaloomUI::formatNoteOffset);
  EditorProbe::makeParamKnob(*editor, "Size", kV1Size, 86, 0.001f, 1.5f, 0);
  EXPECT_EQ(note->value(), 60.0f);

  host.ClearRecords();
  EditorProbe::setSelectedLayer(*editor, 1);
  EXPECT_TRUE(host.ParamEvents().empty()) << "selecting sends nothing";
  EXPECT_EQ(note->value(), 72.0f);
  EXPECT_EQ(note->valueText, "+12");
  EXPECT_EQ(EditorProbe::paramBindings(*editor)[0].param, kV2RootNote);
  EXPECT_EQ(EditorProbe::paramBindings(*editor)[1].param, kV2Size)
    << "records made for one layer are never re-targeted";

  note->setValue(74.0f, true);
  EXPECT_EQ(value(kV2RootNote), 74.0);
  EXPECT_EQ(value(kV1RootNote), 60.0);

  host.ClearRecords();
  EditorProbe::setSelectedLayer(*editor, 0);
  EXPECT_TRUE(host.ParamEvents().empty());
  EXPECT_EQ(note->value(), 60.0f);
  EXPECT_EQ(note->valueText, "0");
  note->setValue(61.0f, true);
  EXPECT_EQ(gestures().size(), 1u);
  EXPECT_EQ(value(kV1RootNote), 61.0);
  EXPECT_EQ(value(kV2RootNote), 74.0);
}

TEST_F(EditorFixture, MorphAndLfoSpeedShowTheSelectedLayersCachedValues)
{
  open();
  Knob* morph = knobsLabelled(*editor, "Morph").at(0);
  Knob* speed = knobsLabelled(*editor, "LFO Speed").at(0);
  // The user turns both on each layer.
  for (const auto& [layer, morphed, rate] : {std::tuple{0, 0.2f, 0.1f}, std::tuple{1, 0.7f, 0.3f}})
  {
    selectLayerInHeader(layer);
    morph->setValue(morphed, true);
    speed->setValue(rate, true);
  }
  host.ClearRecords();
  selectLayerInHeader(0);
  EXPECT_FLOAT_EQ(morph->value(), 0.2f);
  EXPECT_FLOAT_EQ(speed->value(), 0.1f);
  selectLayerInHeader(1);
  EXPECT_FLOAT_EQ(morph->value(), 0.7f);
  EXPECT_FLOAT_EQ(speed->value(), 0.3f);
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kVoiceSel, 0.0}, {kVoiceSel, 1.0}}))
    << "neither kMacroKnob nor kMorphLfoRate is sent";
}

TEST_F(EditorFixture, SelectedLayerMovesTheSpectralLayerAndTheWaveformLane)
{
  open();
  sectionOf<TessaloomUI::WaveformSection>(*editor).display().setBounds(0, 100, 800, 300);
  ASSERT_EQ(EditorProbe::spectralLayer(*editor), 0);
  EditorProbe::setSelectedLayer(*editor, 1);
  EXPECT_EQ(EditorProbe::spectralLayer(*editor), 1);
  EXPECT_EQ(sectionOf<TessaloomUI::WaveformSection>(*editor).display().selectedLayer, 1);
  EditorProbe::setSelectedLayer(*editor, 0);
  EXPECT_EQ(EditorProbe::spectralLayer(*editor), 0);
  EXPECT_EQ(sectionOf<TessaloomUI::WaveformSection>(*editor).display().selectedLayer, 0);
}

TEST_F(EditorFixture, SpectralLayerFollowsTheStageThatIsOn)
{
  open();
  // The spectral enable control of layer 1's strip shows the stage while the spectral layer is layer 1.
  auto* enable = dynamic_cast<TessaloomUI::Toggle*>(sectionControlOf(*editor, kV1SpecOn));
  ASSERT_NE(enable, nullptr);
  struct Case
  {
    bool on1, on2;
    int startLayer;
    bool expectedOn;
    int expectedLayer;
  };
  for (const Case& c : {Case{false, true, 0, true, 1}, Case{true, false, 1, true, 0}, Case{true, true, 1, true, 1},
                        Case{true, true, 0, true, 0}, Case{false, false, 1, false, 1}})
  {
    setPlain(kV1SpecOn, c.on1 ? 1 : 0);
    setPlain(kV2SpecOn, c.on2 ? 1 : 0);
    EditorProbe::spectralLayer(*editor) = c.startLayer;
    EditorProbe::spectralSynced(*editor) = false;
    EditorProbe::syncSpectralLayer(*editor);
    EXPECT_EQ(EditorProbe::spectralOn(*editor), c.expectedOn) << c.on1 << c.on2 << c.startLayer;
    EXPECT_EQ(EditorProbe::spectralLayer(*editor), c.expectedLayer) << c.on1 << c.on2 << c.startLayer;
    if (c.expectedLayer == 0)
    {
      EXPECT_EQ(enable->on, c.expectedOn) << "the strip's enable control shows the state";
    }
  }
}
}  // namespace
}  // namespace TessaloomTest
