// What the idle tick shows in an open editor: loaded audio in the waveform display, the output and gain-reduction
// meters, the spectrum, and the controllers panel and preset menu the editor opening wires up.
#include "controllers/PluginControllers.h"
#include "core/MakePlug.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/FrameHost.h"
#include "platform/visage/PopupMenu.h"
#include "platform/visage/RecordingCanvas.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/storage/AudioFixtures.h"
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/PlugEditorFixture.h"
#include "tests/ui/editor/PopupOpeners.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/GRMeter.h"
#include "ui/controls/Knob.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/PitchReadout.h"
#include "ui/controls/SpectrumDisplay.h"
#include "ui/controls/VUMeter.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/editor/cards/CompressorCard.h"
#include "ui/editor/cards/DelayCard.h"
#include "ui/editor/cards/HeaderCard.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/MasterStripCard.h"
#include "ui/editor/cards/SpectralCard.h"
#include "ui/editor/cards/WaveformCard.h"
#include "ui/panels/ControllersPanel.h"
#include "ui/panels/PresetMenu.h"
#include "ui/panels/PresetStrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// Drives a real plug-in with its editor open and checks what reaches the controls. Files,
// parameters, audio blocks and controller messages go in at the plug-in or host side, and
// host.Idle() carries the results to the editor, so most checks follow a tick. Work that finishes
// on another thread is awaited with idleUntil, which repeats until its condition holds. Other
// tests go the opposite way: they press a control or fire a panel callback and then read the
// plug-in, the controller store or the preset library.
class EditorFeeds : public TessaloomTest::PlugEditorFixture
{
protected:
  using PlugEditorFixture::PlugEditorFixture;
  TessaloomUI::TessaloomEditor& open() { return openEditor(); }

  // Looks the editor up again on each call, so after a close and reopen the same expression reads
  // the new editor's lane. A reference kept from an earlier call would belong to the closed
  // editor.
  const TessaloomUI::WaveformDisplay::Lane& lane(int layer) const
  {
    return TessaloomTest::frameOf<TessaloomUI::WaveformCard>(*shownEditor()).display().lane(layer);
  }

  fs::path writeWav(const std::string& name, size_t frames)
  {
    const fs::path file = fs::temp_directory_path() / name;
    std::vector<float> samples(frames);
    // Samples alternate between 0.5 and -0.5, so a range of two or more neighbouring samples has a
    // high of exactly 0.5, and the signal is loud enough to drive the spectrum and the compressor.
    for (size_t i = 0; i < frames; ++i)
      samples[i] = i % 2 == 0 ? 0.5f : -0.5f;
    fixtures::WriteBytes(file, fixtures::Wav16(samples, 1, 48000));
    return file;
  }
};

TEST_F(EditorFeeds, ALoadedFileShowsInTheWaveformAndAgainInTheNextEditor)
{
  open();
  ASSERT_NE(TessaloomTest::findFrame<TessaloomUI::WaveformCard>(*shownEditor()), nullptr);
  EXPECT_EQ(lane(0).cache.sampleCount, 0u);
  const fs::path file = writeWav("feeds shown.wav", 4800);
  ASSERT_TRUE(plug.LoadAudioFile(file.string(), true));
  // One tick straight after the request is meant to catch the load still under way. The waits
  // below then cover its end: first the audio in the lane, then the Open button, which need not
  // come back on the same tick.
  host.Idle();
  EXPECT_FALSE(TessaloomTest::frameOf<TessaloomUI::HeaderCard>(*shownEditor()).openButton().enabled)
    << "Open waits while a load runs";
  ASSERT_TRUE(idleUntil([&] { return lane(0).cache.sampleCount == 4800; }));
  ASSERT_TRUE(
    idleUntil([&] { return TessaloomTest::frameOf<TessaloomUI::HeaderCard>(*shownEditor()).openButton().enabled; }));
  ASSERT_NE(lane(0).cache.overview, nullptr);
  EXPECT_FLOAT_EQ(lane(0).cache.overview->Range(0, 1).high, 0.5f);
  EXPECT_TRUE(TessaloomTest::frameOf<TessaloomUI::WaveformCard>(*shownEditor()).display().hasAudio(0));
  // find() returning 0 means that the shown name starts with the file's name, so the check accepts
  // whatever text the display puts after it.
  EXPECT_EQ(TessaloomTest::frameOf<TessaloomUI::WaveformCard>(*shownEditor()).display().fileName.find("feeds shown"),
            0u)
    << TessaloomTest::frameOf<TessaloomUI::WaveformCard>(*shownEditor()).display().fileName;

  // A new editor starts empty and gets the audio on its first tick, without a new load.
  plug.OnUIClose();
  open();
  EXPECT_EQ(lane(0).cache.sampleCount, 0u);
  host.Idle();
  EXPECT_EQ(lane(0).cache.sampleCount, 4800u);
  fs::remove(file);
}

TEST_F(EditorFeeds, PlayPositionAndTransportFollowTheEngine)
{
  open();
  const fs::path file = writeWav("feeds play.wav", 48000);
  ASSERT_TRUE(plug.LoadAudioFile(file.string(), true));
  ASSERT_TRUE(idleUntil([&] { return lane(0).cache.sampleCount == 48000; }));
  plug.SetParameterValue(kV1Speed, plug.GetParam(kV1Speed)->ToNormalized(1.));
  host.SetParamFromHost(kGlobalPlay, 1.);
  // 40 blocks of 512 are 20480 frames, less than half of the 48000-frame file, so at speed 1 there
  // is still material left to play when the tick reads the position.
  for (int i = 0; i < 40; ++i)
    host.Process(512);
  host.Idle();
  EXPECT_TRUE(lane(0).play.playing);
  EXPECT_GT(lane(0).play.playhead, 0.f) << "the play position moved through the file";
  fs::remove(file);
}

TEST_F(EditorFeeds, APlayingLayerShowsItsSpectrumAndTheCompressorsReduction)
{
  TessaloomUI::TessaloomEditor& editor = open();
  TessaloomUI::SpectrumDisplay& spectrum = TessaloomTest::layerCardOf<TessaloomUI::SpectralCard>(editor, 0).spectrum();
  const fs::path file = writeWav("feeds spectrum.wav", 48000);
  ASSERT_TRUE(plug.LoadAudioFile(file.string(), true));
  ASSERT_TRUE(idleUntil([&] { return lane(0).cache.sampleCount == 48000; }));
  host.SetParamFromHost(kV1SpecOn, 1.);
  host.SetParamFromHost(kCompEnabled, 1.);
  // The value is normalized, so 0 puts the threshold at the bottom of its range and the playing
  // layer is well above it. That makes a reduction of more than 1 dB a fair thing to wait for.
  host.SetParamFromHost(kCompThreshold, 0.);
  host.SetParamFromHost(kGlobalPlay, 1.);
  // Reads the bands afresh at each poll. Playback and analysis need some time after the parameters
  // change, so a single reading here could still find every band at zero.
  auto loudest = [&]
  {
    const auto& bands = spectrum.liveBands;
    return *std::max_element(bands.begin(), bands.end());
  };
  EXPECT_TRUE(idleUntil([&] { return loudest() > 0.f; }));
  EXPECT_TRUE(idleUntil(
    [&] { return TessaloomTest::frameOf<TessaloomUI::CompressorCard>(editor).meter().shownReduction() > 1.f; }))
    << "engine reduction " << TessaloomV2Probe::Comp(plug).GainReductionDb();
  fs::remove(file);
}

TEST_F(EditorFeeds, ATypedTempoStaysWhileNoAudioRunsAndTheFirstBlockTakesItUp)
{
  TessaloomUI::TessaloomEditor& editor = open();
  TessaloomUI::NumericField* field = &TessaloomTest::frameOf<TessaloomUI::HeaderCard>(editor).tempoField();
  ASSERT_NE(field, nullptr);
  visage::MouseEvent click;
  // The events go straight to the field, without a window to find the frame under the pointer, so
  // the position is in the field's own coordinates and `frame` has to be filled in by hand.
  click.position = {1.f, 1.f};
  click.button = visage::kMouseButtonLeft;
  click.buttonState = visage::kMouseButtonLeft;
  click.frame = field;
  field->mouseDown(click);
  field->mouseUp(click);
  field->textInput("90");
  field->commitEdit();
  for (int i = 0; i < 5; ++i)
    host.Idle();
  EXPECT_EQ(plug.GetParam(kBPM)->Value(), 90.);
  EXPECT_FLOAT_EQ(field->value(), 90.f) << "no block has run, so the field keeps the typed tempo";
  // What the editor takes as the published tempo: the tempo-synced knobs count their divisions at it.
  EXPECT_FLOAT_EQ(
    TessaloomTest::layerCardOf<TessaloomUI::LayerCard>(editor, 0).knob(TessaloomUI::LayerCard::kSpeed).tempoBpm, 90.f);
  // The typed tempo is already in kBPM and on the field while the engine still holds 120. This
  // shows that the edit does not reach the engine by itself and that the block processed below is
  // what brings 90 across.
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Routed(plug).Tempo(), 120.f);

  // The host's transport is stopped, so the first block plays at the typed tempo.
  host.Process(64);
  host.Idle();
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Routed(plug).Tempo(), 90.f);
  EXPECT_FLOAT_EQ(field->value(), 90.f);
}

TEST_F(EditorFeeds, ThePitchReadoutShowsTheDetectedPitchAndOtherwiseItsDash)
{
  TessaloomUI::TessaloomEditor& editor = open();
  TessaloomUI::PitchReadout* readout = &TessaloomTest::layerCardOf<TessaloomUI::SpectralCard>(editor, 0).pitchReadout();
  const fs::path file = fs::temp_directory_path() / "feeds pitch.wav";
  // 96000 samples at 48000 per second give two seconds of a steady 220 Hz tone.
  std::vector<float> sine(96000);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = 0.5f * std::sin(2.f * 3.14159265f * 220.f * float(i) / 48000.f);
  fixtures::WriteBytes(file, fixtures::Wav16(sine, 1, 48000));
  ASSERT_TRUE(plug.LoadAudioFile(file.string(), true));
  ASSERT_TRUE(idleUntil([&] { return lane(0).cache.sampleCount == 96000; }));
  host.SetParamFromHost(kGlobalPlay, 1.);
  for (int i = 0; i < 20; ++i)
    host.Process(512);
  host.Idle();
  // The readout marks "no pitch" with NaN, which compares unequal to everything, itself included.
  // Checks on it therefore use isnan and isfinite rather than a comparison with a value.
  EXPECT_TRUE(std::isnan(readout->frequency)) << "the spectral stage is off";

  host.SetParamFromHost(kV1SpecOn, 1.);
  ASSERT_TRUE(idleUntil([&] { return std::isfinite(readout->frequency); }));
  // The tolerance allows 205 to 235 Hz, which takes in the neighbouring semitones at about 207.7
  // and 233.1 Hz. The note name checked next is the tighter test of the two.
  EXPECT_NEAR(readout->frequency, 220.f, 15.f);
  EXPECT_EQ(TessaloomUI::noteNameForFrequency(readout->frequency), "A3");

  host.SetParamFromHost(kV1SpecOn, 0.);
  EXPECT_TRUE(idleUntil([&] { return std::isnan(readout->frequency); }));
  fs::remove(file);
}

TEST_F(EditorFeeds, DelayLinkAndGrainSizeFollowTheTick)
{
  TessaloomUI::TessaloomEditor& editor = open();
  auto& delay = TessaloomTest::frameOf<TessaloomUI::DelayCard>(editor);
  // Linking, unlinking and linking again covers both directions of the change, so a knob that was
  // only ever switched off, or never switched back, would fail.
  for (bool linked : {true, false, true})
  {
    host.SetParamFromHost(kDelayLinkLR, linked ? 1. : 0.);
    host.Idle();
    EXPECT_EQ(delay.timeRightKnob().isActive(), !linked) << linked;
  }
  // The delay's tempo sync turns its time knobs to divisions; when it ends, the plug-in's tick converts the time
  // and the knob shows the parameter.
  host.SetParamFromHost(kDelaySync, 1.);
  host.Idle();
  EXPECT_TRUE(delay.timeLeftKnob().hasValueFormatter());
  host.SetParamFromHost(kDelaySync, 0.);
  host.Idle();
  EXPECT_FALSE(delay.timeLeftKnob().hasValueFormatter());
  EXPECT_NEAR(delay.timeLeftKnob().value(), plug.GetParam(kDelayTimeL)->Value(), 0.01);
  EXPECT_GT(lane(0).grainSizeFraction, 0.f) << "the default grain size shows";

  // Speed synced to a quarter note (division 9 of the table) at the host's tempo shows one beat per beat.
  TessaloomUI::Knob* speed =
    &TessaloomTest::layerCardOf<TessaloomUI::LayerCard>(editor, 0).knob(TessaloomUI::LayerCard::kSpeed);
  host.SetParamFromHost(kV1SpeedSync, 1.);
  // Hosts set parameters as normalized values, so the division's index 9 is converted first.
  // Passing 9 directly would be outside the 0 to 1 range.
  host.SetParamFromHost(kV1SpeedDivision, plug.GetParam(kV1SpeedDivision)->ToNormalized(9.));
  host.Idle();
  EXPECT_EQ(speed->syncMode(), TessaloomUI::Knob::SyncMode::Sync);
  EXPECT_EQ(speed->syncIndex(), 9);
  EXPECT_NEAR(speed->value(), 1.f, 0.01f);
}

// Same fixture built around the effect edition, because the meter test sends its signal in through
// the plug-in's inputs.
class EditorMeterFeeds : public EditorFeeds
{
protected:
  EditorMeterFeeds() : EditorFeeds(iplug::EEdition::Effect) {}
};

TEST_F(EditorMeterFeeds, OutputMetersMoveWithSignal)
{
  TessaloomUI::TessaloomEditor& editor = open();
  host.Idle();
  // The level before any signal serves as the reference, so the checks below ask for a rise of 20
  // dB and do not depend on where the meter's scale begins.
  const float quiet = TessaloomTest::frameOf<TessaloomUI::MasterStripCard>(editor).meter(0).shownLevel();
  host.SetChannelConnections(2, 2);
  auto setPlain = [&](int p, double v) { host.SetParamFromHost(p, plug.GetParam(p)->ToNormalized(v)); };
  setPlain(kDryWet, 0.);
  for (int i = 0; i < 20; ++i)
  {
    // Both input channels are filled to exactly the 512 frames that Process is asked for. No file
    // is loaded, so this input is the signal the meters have to show.
    host.Input(0).assign(512, 0.5);
    host.Input(1).assign(512, 0.5);
    host.Process(512);
    host.Idle();
  }
  EXPECT_GT(TessaloomTest::frameOf<TessaloomUI::MasterStripCard>(editor).meter(0).shownLevel(), quiet + 20.f);
  EXPECT_GT(TessaloomTest::frameOf<TessaloomUI::MasterStripCard>(editor).meter(1).shownLevel(), quiet + 20.f);
}

// Each panel callback, as a press in the panel would fire it, and what the controller side then holds.
TEST_F(EditorFeeds, ControllersPanelCallbacksReachTheControllerStore)
{
  TessaloomUI::TessaloomEditor& editor = open();
  ASSERT_NE(editor.controllersPanelView(), nullptr);
  TessaloomUI::ControllersPanel& panel = *editor.controllersPanelView();
  PluginControllers& c = *plug.Controllers();
  ASSERT_NE(c.engine(), nullptr);
  ASSERT_NE(c.store(), nullptr);
  EXPECT_FALSE(panel.bindableParams().empty()) << "the adapter's parameters are offered";
  host.Idle();
  ASSERT_EQ(panel.devices().size(), 5u) << "the idle tick lists the devices";
  EXPECT_EQ(panel.devices()[4].id, "generic-midi");
  EXPECT_TRUE(panel.devices()[4].connected);
  // An arc coming and going shows at the next tick.
  ASSERT_EQ(panel.devices()[0].id, "monome-arc");
  EXPECT_FALSE(panel.devices()[0].connected);
  // The same object is announced and then removed, so the removal names the device that was
  // connected.
  kelvaro::SerialOSCDevice arc;
  TessaloomV2Probe::Host(plug).Ports().ArcObserver().arcConnected(arc);
  host.Idle();
  EXPECT_TRUE(panel.devices()[0].connected);
  TessaloomV2Probe::Host(plug).Ports().ArcObserver().arcRemoved(arc);
  host.Idle();
  EXPECT_FALSE(panel.devices()[0].connected);
  // A click on the device row, as the panel's own drawing lays the rows out.
  auto clickDevice = [&](const std::string& device)
  {
    panel.open();
    panel.setBounds(0, 0, TessaloomUI::ControllersPanel::kDefaultWidth, TessaloomUI::ControllersPanel::kDefaultHeight);
    visage::RecordingCanvas canvas;
    // Drawing is what lays out the device rows, so the panel gets its bounds and is drawn into a
    // recording canvas before the hit zones are read. The click lands 20 right of and 10 below the
    // matching row's corner, and the result tells whether the panel then has that device selected.
    panel.draw(canvas);
    for (const auto& zone : panel.deviceHitZones())
      if (zone.deviceId == device)
      {
        visage::MouseEvent e;
        e.position = {zone.rect.x + 20, zone.rect.y + 10};
        e.button = visage::kMouseButtonLeft;
        e.buttonState = visage::kMouseButtonLeft;
        panel.mouseDown(e);
      }
    return panel.selectedDevice() == device;
  };
  auto live = [&](const std::string& device, const std::string& param)
  {
    // The snapshot is a local copy and findByParam returns a pointer into it, so the binding is
    // copied into the optional before the snapshot goes away. Callers get an empty optional when
    // the parameter has no binding on that device.
    const kelvaro::BindingRegistry all = c.engine()->SnapshotBindings();
    const kelvaro::Binding* b = all.findByParam(device, param);
    return b != nullptr ? std::optional<kelvaro::Binding>(*b) : std::nullopt;
  };
  auto profiles = [&] { return c.store()->profileNames("generic-midi"); };
  auto has = [](const std::vector<std::string>& list, const std::string& name)
  { return std::find(list.begin(), list.end(), name) != list.end(); };

  struct Step
  {
    const char* what;
    std::function<void()> press;
    std::function<bool()> holds;
  };
  // The steps share one plug-in and build on each other, so their order matters. The 14-bit
  // binding must exist before it is reset, and "Stage A" must be saved before it can be renamed to
  // "Stage B", selected and deleted. The device is selected before the rename because the rename
  // also checks the panel's own profile list. Learn comes last since it leaves the engine armed
  // for the message sent after the loop.
  const std::vector<Step> steps = {
    {"set source",
     [&] {
       panel.onSetSource("generic-midi", "V1Pitch", TessaloomUI::CCSource{4, 21});
     },
     [&]
     {
       const auto b = live("generic-midi", "V1Pitch");
       return b && kelvaro::BindingSourceEquals(b->source, kelvaro::CCSource{4, 21});
     }},
    {"14-bit binding", [&] { panel.onSetCC14("generic-midi", "V1Size", true, 2, 10, 42); },
     [&]
     {
       // MIDI pairs a coarse controller with the fine one 32 numbers above it, so controller 10
       // goes with 10 + 32 = 42.
       const auto b = live("generic-midi", "V1Size");
       return b && b->resolution == kelvaro::Resolution::Bits14 && b->lsbCC == 42;
     }},
    {"reset binding", [&] { panel.onResetBinding("generic-midi", "V1Size"); },
     [&]
     {
       // A reset may leave the parameter with no binding or with a 7-bit one. Either counts, so
       // the step does not depend on what the default map holds for V1Size.
       const auto b = live("generic-midi", "V1Size");
       return !b || b->resolution == kelvaro::Resolution::Bits7;
     }},
    {"arc ring", [&] { panel.onSetArcRing("monome-arc", 2, "V1Density", false); },
     [&]
     {
       const auto b = live("monome-arc", "V1Density");
       return b && kelvaro::BindingSourceEquals(b->source, kelvaro::ArcRingSource{2});
     }},
    {"save profile as", [&] { panel.onSaveProfileAs("generic-midi", "Stage A"); },
     [&] { return has(profiles(), "Stage A") && c.store()->activeProfile("generic-midi") == "Stage A"; }},
    {"select device", [&] { EXPECT_TRUE(clickDevice("generic-midi")); },
     [&] { return has(panel.profiles(), "Stage A") && panel.bindings().count("V1Pitch") == 1; }},
    {"rename the active profile", [&] { panel.onRenameProfile("generic-midi", "Stage A", "Stage B"); },
     [&]
     {
       return has(profiles(), "Stage B") && !has(profiles(), "Stage A") &&
              c.store()->activeProfile("generic-midi") == "Stage B" && has(panel.profiles(), "Stage B");
     }},
    {"select profile", [&] { panel.onSelectProfile("generic-midi", "Stage B"); },
     [&] { return c.store()->activeProfile("generic-midi") == "Stage B"; }},
    {"delete profile", [&] { panel.onDeleteProfile("generic-midi", "Stage B"); },
     [&] { return !has(profiles(), "Stage B"); }},
    {"select mode", [&] { panel.onSelectMode("oxi-e16", "14bit-cc"); },
     [&] { return c.modes().activeMode("oxi-e16") == "14bit-cc" && c.oxiCCMode.load() == 2; }},
    {"reset device", [&] { panel.onResetAll("generic-midi"); },
     [&]
     {
       // As with the single reset, having no binding or a different source both pass; only the
       // source set in the first step must be gone.
       const auto b = live("generic-midi", "V1Pitch");
       return !b || !kelvaro::BindingSourceEquals(b->source, kelvaro::CCSource{4, 21});
     }},
    {"learn", [&] { panel.onLearn("generic-midi", "V1Speed"); }, [&] { return c.engine()->learnArmed(); }},
  };
  for (const Step& step : steps)
  {
    ASSERT_TRUE(step.press) << step.what;
    step.press();
    // The result is read straight after the press with no tick between, so these callbacks have to
    // take effect before they return.
    EXPECT_TRUE(step.holds()) << step.what;
  }
  // The learn armed by the last step takes the next message as its source: 7 and 33 come back as
  // CCSource{7, 33}, while 64 is just the value sent. The engine has the binding at once, but the
  // panel's indicator is checked only after a tick.
  c.engine()->dispatchMidi(7, 33, 64, "generic-midi");
  host.Idle();
  const auto learned = live("generic-midi", "V1Speed");
  ASSERT_TRUE(learned.has_value());
  EXPECT_TRUE(kelvaro::BindingSourceEquals(learned->source, kelvaro::CCSource{7, 33}));
  EXPECT_TRUE(panel.learnParam().empty()) << "the finished learn clears the panel's indicator";
}

TEST_F(EditorFeeds, AFirstStartWithoutPresetsOpensTheMenuOnItsActions)
{
  TessaloomUI::TessaloomEditor& editor = open();
  // The library is rescanned so that the emptiness check reflects the folders as they are now. It
  // holds only if tests that save presets also remove them, as the menu test below does.
  plug.PresetFiles().Library().Rescan();
  ASSERT_TRUE(plug.PresetFiles().Library().Entries().empty()) << "no preset anywhere yet";
  // The user clicks the name box of the preset strip.
  const visage::Bounds strip = TessaloomTest::boundsIn(editor, *editor.presetStripPanel());
  const visage::Point name{strip.x + 80.0f, strip.y + strip.height / 2.0f};
  {
    // The click passes through a window host on the editor, so it has to find the strip by
    // position as a real one would. The block ends the host before the recorded menus are read.
    visage::FrameHost window(editor);
    window.mouseDown(name, visage::kMouseButtonLeft, 0, 0.0);
    window.mouseUp(name, visage::kMouseButtonLeft, 0);
  }
  const std::vector<visage::PopupMenu::Shown> menus = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(menus.size(), 1u);
  std::vector<std::string> rows;
  for (const visage::PopupMenu::Item& item : menus[0].items)
    rows.push_back(item.kind == visage::PopupMenu::Item::Kind::Separator ? "separator" : item.text);
  // With no banks there is no separator either: the list starts directly with the actions, where a
  // library with presets would put its banks and a separator first.
  EXPECT_EQ(rows, (std::vector<std::string>{"Default", "Save", "Save As...", "Open..."}));
}

TEST_F(EditorFeeds, ThePresetMenuOpensAndAChosenEntryLoads)
{
  TessaloomUI::TessaloomEditor& editor = open();
  TessaloomUI::PresetStrip* strip = editor.presetStripPanel();
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(strip->onOpenMenu);
  const fs::path folder = plug.PresetFiles().Library().UserBankFolder();
  ASSERT_FALSE(folder.empty());
  plug.PresetFiles().Library().EnsureFolders();
  for (const char* name : {"Alpha", "Beta"})
  {
    const fs::path file = folder / (std::string(name) + ".tv2p");
    ASSERT_TRUE(plug.PresetFiles().SavePresetFile(file.string()));
    // SavePresetFile can return before the file is on disk, so the test waits for each file. A
    // rescan that came too early would miss it.
    ASSERT_TRUE(idleUntil([&] { return fs::exists(file); }));
  }
  plug.PresetFiles().Library().Rescan();
  const std::vector<PresetEntry> entries = plug.PresetFiles().Library().Entries();
  ASSERT_GE(entries.size(), 2u);
  // In headless mode the menu is recorded instead of opened. The mode is process-wide, so it is
  // switched off again as soon as the recorded menus have been taken.
  visage::PopupMenu::setHeadless(true);
  strip->onOpenMenu();
  const std::vector<visage::PopupMenu::Shown> menus = visage::PopupMenu::takeShownMenus();
  visage::PopupMenu::setHeadless(false);
  // The banks, a separator line (not an item reading "--"), then the four actions.
  ASSERT_EQ(menus.size(), 1u);
  std::vector<std::string> kinds;
  for (const visage::PopupMenu::Item& item : menus[0].items)
    kinds.push_back(item.kind == visage::PopupMenu::Item::Kind::Separator ? "separator"
                    : item.kind == visage::PopupMenu::Item::Kind::SubMenu ? "bank"
                                                                          : item.text);
  // Five rows are fixed, the separator and four actions, so at least six means one bank or more.
  // It also keeps end() - 5 below inside the vector.
  ASSERT_GE(kinds.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(kinds.end() - 5, kinds.end()),
            (std::vector<std::string>{"separator", "Default", "Save", "Save As...", "Open..."}));
  // Every row before the last five must be a bank: with seven rows, for example, exactly two.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "bank"), long(kinds.size()) - 5);
  ASSERT_NE(TessaloomTest::presetDropdownOf(editor), nullptr);
  ASSERT_TRUE(TessaloomTest::presetDropdownOf(editor)->onItemSelected);
  ASSERT_FALSE(TessaloomTest::presetDropdownOf(editor)->itemTree.empty());
  EXPECT_FALSE(TessaloomTest::presetDropdownOf(editor)->itemTree.front().children.empty())
    << "entries sit in bank groups";

  // The chosen file is read on a loader thread; a later idle tick applies it and selects its entry.
  TessaloomTest::presetDropdownOf(editor)->onItemSelected(1);
  EXPECT_TRUE(idleUntil([&] { return plug.PresetFiles().Library().CurrentIndex() == 1; }));
  EXPECT_EQ(strip->presetName, entries[1].name);

  TessaloomTest::presetDropdownOf(editor)->onItemSelected(TessaloomUI::PresetMenuIds::kDefault);
  // Choosing Default needs no file and so no tick: the index is read straight after the call, and
  // -1 stands for no library entry being selected.
  EXPECT_EQ(plug.PresetFiles().Library().CurrentIndex(), -1);
  EXPECT_EQ(strip->presetName, "Init");
  // The user folder is shared by every test of this program.
  for (const char* name : {"Alpha", "Beta"})
    fs::remove(folder / (std::string(name) + ".tv2p"));
  // Without the removal and this rescan, the test that expects an empty library could find Alpha
  // and Beta, depending on the order in which the tests run.
  plug.PresetFiles().Library().Rescan();
}
// A host restores a state while it is not processing, on its own thread, and the restore writes the buffers in
// place or hands them over; the editor's feed on the UI thread meanwhile reads the layers' lanes. Neither sees the
// other half done (ThreadSanitizer checks the hand-over).
TEST_F(EditorFeeds, ConcurrentRestoresWhileStoppedAndTheEditorFeed)
{
  SampleBuffer& buffer = plug.Engine().Layer1Buffer();
  buffer.sampleRate = 44100.f;
  for (size_t i = 0; i < 4410; ++i)
    buffer.left[i] = buffer.right[i] = std::sin(float(i) * 0.05f);
  // 4410 frames at 44100 per second are a tenth of a second. The buffer is filled and serialized
  // before the editor opens and the thread starts, so nothing else touches it yet.
  buffer.length = 4410;
  iplug::IByteChunk chunk;
  ASSERT_TRUE(plug.SerializeState(chunk));
  openEditor();
  std::atomic<bool> done{false};
  std::thread hostThread(
    [&]
    {
      for (int i = 0; i < 20; ++i)
        EXPECT_EQ(plug.UnserializeState(chunk, 0), chunk.Size());
      done = true;
    });
  while (!done.load())
    host.Idle();
  hostThread.join();
  // The extra tick after the join lets the editor meet the last restore. The checks then ask the
  // engine for its buffer again instead of using the earlier reference, and expect 4410 * 48000 /
  // 44100 = 4800 frames.
  host.Idle();
  // The restored tenth of a second, at the session's rate.
  EXPECT_EQ(plug.Engine().Layer1Buffer().length, 4800u);
  EXPECT_EQ(plug.Engine().Layer1Buffer().sampleRate, 48000.f);
}
}  // namespace
