// The plug-in class under the test host: edition settings, registration, the controller configuration folder,
// constrained parameter writes, gestures, MIDI, idle, restore, creation lock, twin lookup.
#include "core/ParamRegistration.h"
#include "platform/iplug/TestHost.h"
#include "platform/visage/RasterCanvas.h"
#include "tests/NonFinite.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/platform/os/EnvGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using iplug::EEdition;
using iplug::TestHost;

namespace
{
// Builds both editions from the same parameter and preset counts, so the differences checked here
// come from the edition argument alone. The size limits matter beyond this test: the window resize
// test relies on the maximum width of 2400.
TEST(PluginConfigTest, EditionsDifferOnlyInNameCodeAndMidiInput)
{
  const PluginConfig instrument = MakeConfig(kNumParams, kNumPresets, EEdition::Instrument);
  const PluginConfig effect = MakeConfig(kNumParams, kNumPresets, EEdition::Effect);
  EXPECT_EQ(instrument.nParams, 469);
  EXPECT_EQ(instrument.nPresets, 9);
  EXPECT_EQ(instrument.channelIOStr, "1-2 2-2");
  EXPECT_EQ(instrument.pluginName, "Quillfen");
  EXPECT_EQ(instrument.productName, "Quillfen");
  EXPECT_EQ(instrument.mfrName, "Kelvaro");
  EXPECT_EQ(instrument.vendorVersion, 0x1010F);
  // The ID packs four ASCII characters with the first in the highest byte: 'T' 0x54, 's' 0x73, 'l'
  // 0x6C, '2' 0x32. The effect has 'F' (0x46) in the third place, so the two editions get distinct
  // IDs while sharing one manufacturer ID.
  EXPECT_EQ(instrument.uniqueID, 0x54736C32);  // 'Tsl2'
  EXPECT_EQ(instrument.mfrID, 0x54736C6F);  // 'Tslo'
  EXPECT_TRUE(instrument.plugDoesMidiIn);
  EXPECT_TRUE(instrument.plugDoesMidiOut);
  EXPECT_TRUE(instrument.plugDoesChunks);
  EXPECT_FALSE(instrument.plugDoesMPE);
  EXPECT_EQ(instrument.plugWidth, 1280);
  EXPECT_EQ(instrument.plugHeight, 752);
  EXPECT_EQ(instrument.plugMinWidth, 680);
  EXPECT_EQ(instrument.plugMaxWidth, 2400);
  EXPECT_EQ(instrument.plugMinHeight, 660);
  EXPECT_EQ(instrument.plugMaxHeight, 1500);

  EXPECT_EQ(effect.pluginName, "Quillfen FX");
  EXPECT_EQ(effect.productName, "Quillfen FX");
  EXPECT_EQ(effect.uniqueID, 0x54734632);  // 'TsF2'
  EXPECT_FALSE(effect.plugDoesMidiIn);

  // Starts from the effect and overwrites the four fields where the editions differ; the fields
  // compared afterwards still hold the effect's own values.
  PluginConfig same = effect;
  same.pluginName = instrument.pluginName;
  same.productName = instrument.productName;
  same.uniqueID = instrument.uniqueID;
  same.plugDoesMidiIn = true;
  EXPECT_EQ(same.mfrID, instrument.mfrID);
  EXPECT_EQ(same.plugHostResize, instrument.plugHostResize);
  EXPECT_EQ(same.latency, instrument.latency);
}

TEST(TessaloomV2Test, EffectEditionSettings)
{
  TestHost effect(MakeTestPlug, EEdition::Effect, iplug::kAPIVST3);
  auto& plug = effect.PlugAs<TessaloomV2>();
  EXPECT_EQ(plug.GetPluginName(), "Quillfen FX");
  EXPECT_EQ(plug.GetUniqueID(), iplug::FourCC("TsF2"));
  EXPECT_FALSE(plug.DoesMIDIIn());
  EXPECT_EQ(plug.GetParam(kDryWet)->GetDefault(), 0.5);
  EXPECT_EQ(plug.GetParam(kDryWet)->Value(), 0.5);
  // The effect takes no MIDI input, so a note sent to it must not reach the output. The instrument
  // echoes its input, as the pitch bend test shows.
  iplug::IMidiMsg note;
  note.MakeNoteOnMsg(60, 100, 0);
  effect.SendMidi(note);
  EXPECT_TRUE(effect.MidiOut().empty());

  // Without an edition argument the host builds the instrument, whose dry/wet starts at 1 where
  // the effect starts at 0.5.
  TestHost instrument(MakeTestPlug);
  EXPECT_EQ(instrument.PlugAs<TessaloomV2>().GetParam(kDryWet)->Value(), 1.);
}

TEST(TessaloomV2Test, ParametersAreRegisteredByKind)
{
  TestHost host(MakeTestPlug);
  auto& plug = host.PlugAs<TessaloomV2>();
  ASSERT_EQ(plug.NParams(), kNumParams);
  const iplug::IParam& cutoff = *plug.GetParam(kV1FilterCutoff);
  EXPECT_EQ(cutoff.GetName(), "V1 Cutoff");
  EXPECT_TRUE(std::holds_alternative<iplug::IParam::ShapeExp>(cutoff.GetShape()));
  EXPECT_EQ(cutoff.Unit(), iplug::IParam::kUnitFrequency);
  const iplug::IParam& trim = *plug.GetParam(kV1LayerTrim);
  EXPECT_EQ(trim.Unit(), iplug::IParam::kUnitDB);
  // std::get throws if the shape holds another alternative, so this line checks the kind of curve
  // as well as its exponent.
  EXPECT_EQ(std::get<iplug::IParam::ShapePowCurve>(trim.GetShape()).mExponent, 0.5);
  EXPECT_TRUE(plug.GetParam(kInputMode)->GetMeta());
  EXPECT_EQ(plug.GetParam(kV2FiltModel)->Type(), iplug::IParam::kTypeEnum);
  EXPECT_EQ(plug.GetParam(kV2FiltModel)->GetDisplayText(plug.GetParam(kV2FiltModel)->Value()), "CytomicSVF");
  EXPECT_EQ(plug.GetParam(kV1Play)->GetDisplayText(0.), "off");
  EXPECT_EQ(plug.GetParam(kV1SpeedDivision)->GetMin(), -13.);
  EXPECT_EQ(plug.GetParam(kV1GrainLevel)->GetLabel(), "dB");
}

TEST(TessaloomV2Test, ControllerConfigFolderNeedsXdgConfigHomeOrHome)
{
  {
    // Each case has its own block, with the guard declared before the host: the variables are set
    // before the plug-in is built, and the host is destroyed before the guard.
    EnvGuard env;
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("HOME", nullptr);
    TestHost host(MakeTestPlug);
    EXPECT_FALSE(TessaloomV2Probe::Host(host.PlugAs<TessaloomV2>()).ConfigFolder());
  }
  {
    EnvGuard env;
    env.Set("XDG_CONFIG_HOME", nullptr);
    // With only HOME set, the folder falls under its .config directory; XDG_CONFIG_HOME, when set,
    // is used directly with no .config level added.
    env.Set("HOME", "/home/musician");
    TestHost host(MakeTestPlug);
    EXPECT_EQ(TessaloomV2Probe::Host(host.PlugAs<TessaloomV2>()).ConfigFolder()->string(),
              "/home/musician/.config/Kelvaro/Quillfen");
  }
  {
    EnvGuard env;
    env.Set("XDG_CONFIG_HOME", "/xdg");
    TestHost effect(MakeTestPlug, EEdition::Effect);
    // The effect shares the instrument's folder: the last path element is Quillfen, not the
    // effect's own name with FX.
    EXPECT_EQ(TessaloomV2Probe::Host(effect.PlugAs<TessaloomV2>()).ConfigFolder()->string(), "/xdg/Kelvaro/Quillfen");
  }
}

TEST(TessaloomV2Test, HostAndEditorWritesAreConstrained)
{
  TestHost host(MakeTestPlug);
  auto& plug = host.PlugAs<TessaloomV2>();
  host.SetParamFromHost(kV1Density, kNaNDouble);
  EXPECT_EQ(plug.GetParam(kV1Density)->Value(), 1.);
  host.SetParamFromHost(kV1ESteps, 0.5);
  // The raw result is 16.5, so this also pins that a half step goes up to 17.
  EXPECT_EQ(plug.GetParam(kV1ESteps)->Value(), 17.);  // 1 + 0.5 * 31 rounded to a whole step
  host.SetParamFromHost(kNumParams, 0.5);  // not a parameter: ignored

  // A UI edit is a begin, value, end sequence. Infinity is turned into normalized 0, not 1, so the
  // host is told 0 and the parameter lands on -24, the bottom of its range.
  plug.BeginInformHostOfParamChangeFromUI(kV1Pitch);
  plug.SendParameterValueFromUI(kV1Pitch, std::numeric_limits<double>::infinity());
  plug.EndInformHostOfParamChangeFromUI(kV1Pitch);
  using Event = TestHost::ParamEvent;
  const std::vector<Event> expected = {
    {Event::Kind::Begin, kV1Pitch, 0.}, {Event::Kind::Value, kV1Pitch, 0.}, {Event::Kind::End, kV1Pitch, 0.}};
  EXPECT_EQ(host.ParamEvents(), expected);
  EXPECT_EQ(plug.GetParam(kV1Pitch)->Value(), -24.);

  // Writes NaN straight to each parameter, bypassing the host path, and expects the default back.
  // Checking in a second loop means a later write that disturbed an earlier parameter would also
  // be caught.
  for (int i = 0; i < kNumParams; ++i)
    plug.GetParam(i)->Set(kNaNDouble);
  for (int i = 0; i < kNumParams; ++i)
    ASSERT_EQ(plug.GetParam(i)->Value(), plug.GetParam(i)->GetDefault()) << i;
}

TEST(TessaloomV2Test, MidiIsEchoedAndIdleTicksRun)
{
  TestHost host(MakeTestPlug);
  iplug::IMidiMsg bend;
  bend.MakePitchWheelMsg(0.5, 3, 7);
  host.SendMidi(bend);
  ASSERT_EQ(host.MidiOut().size(), 1u);
  EXPECT_EQ(host.MidiOut()[0].mStatus, bend.mStatus);
  EXPECT_EQ(host.MidiOut()[0].mData1, bend.mData1);
  EXPECT_EQ(host.MidiOut()[0].mData2, bend.mData2);
  // Idle ticks with no edits must not report parameter changes to the host.
  host.Idle(3);
  EXPECT_TRUE(host.ParamEvents().empty());
}

TEST(TessaloomV2Test, StandaloneSelectsLayerOneOnlyAtTheFirstRestore)
{
  TestHost app(MakeTestPlug, EEdition::Instrument, iplug::kAPIAPP);
  auto& standalone = app.PlugAs<TessaloomV2>();
  EXPECT_EQ(standalone.GetParam(kVoiceSel)->Value(), 0.);
  // Moves the selection off 0 so that the reset made by the first restore is visible. The same
  // value set before the second restore has to survive.
  standalone.GetParam(kVoiceSel)->Set(1.);
  standalone.OnRestoreState();
  EXPECT_EQ(standalone.GetParam(kVoiceSel)->Value(), 0.);
  EXPECT_EQ(standalone.Engine().EditedLayer(), 0);
  standalone.GetParam(kVoiceSel)->Set(1.);
  standalone.OnRestoreState();
  EXPECT_EQ(standalone.GetParam(kVoiceSel)->Value(), 1.);

  // As a VST3 module, even the first restore keeps the selected layer.
  TestHost module(MakeTestPlug, EEdition::Instrument, iplug::kAPIVST3);
  auto& plug = module.PlugAs<TessaloomV2>();
  plug.GetParam(kVoiceSel)->Set(1.);
  plug.OnRestoreState();
  EXPECT_EQ(plug.GetParam(kVoiceSel)->Value(), 1.);
}

TEST(TessaloomV2Test, WindowResizeWithoutEditorOnlyResizes)
{
  TestHost host(MakeTestPlug);
  auto& plug = host.PlugAs<TessaloomV2>();
  EXPECT_EQ(plug.GetEditorWidth(), 1280);
  // No editor is open here. The width 5000 is cut to the maximum 2400, while 700 lies within 660
  // to 1500 and is kept.
  plug.OnParentWindowResize(5000, 700);
  EXPECT_EQ(plug.GetEditorWidth(), 2400);
  EXPECT_EQ(plug.GetEditorHeight(), 700);
}

TEST(TessaloomV2Test, TempoSyncedParamFollowsTheSyncToggle)
{
  TestHost host(MakeTestPlug);
  auto& plug = host.PlugAs<TessaloomV2>();
  EXPECT_EQ(GetTempoSyncedParam(kV1Size, plug), kV1Size);
  plug.GetParam(kV1SizeSync)->Set(1.);
  EXPECT_EQ(GetTempoSyncedParam(kV1Size, plug), kV1SizeDivision);
  // Passing the division parameter itself returns it unchanged, and so does an index with no
  // synced twin, such as 0 below.
  EXPECT_EQ(GetTempoSyncedParam(kV1SizeDivision, plug), kV1SizeDivision);
  EXPECT_EQ(GetTempoSyncedParam(0, plug), 0);
  // Each layer has its own toggle: syncing V2 speed leaves V1 speed on its free-running parameter.
  plug.GetParam(kV2SpeedSync)->Set(1.);
  EXPECT_EQ(GetTempoSyncedParam(kV2Speed, plug), kV2SpeedDivision);
  EXPECT_EQ(GetTempoSyncedParam(kV1Speed, plug), kV1Speed);
}

TEST(MakePlugTest, ConcurrentCreationsWaitForTheCreationLock)
{
  std::atomic<bool> created{false};
  std::unique_ptr<TessaloomV2> plug;
  {
    std::unique_lock lock(PlugCreationMutex());
    std::thread creator(
      [&]
      {
        plug = MakePlug({});
        created = true;
      });
    // Gives the creator time to finish if it ignored the lock. A slow thread start cannot make the
    // check below fail, since created simply stays false.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(created.load());
    // The lock must be released before the join; otherwise the creator would wait for the mutex
    // while this thread waits for the creator.
    lock.unlock();
    creator.join();
  }
  EXPECT_TRUE(created.load());
  EXPECT_NE(plug, nullptr);

  // The vector has its full size before any thread starts, so each thread writes its own slot and
  // nothing is reallocated. The index is captured by value because the loop changes it.
  std::vector<std::unique_ptr<TessaloomV2>> plugs(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < plugs.size(); ++i)
    threads.emplace_back([&plugs, i] { plugs[i] = MakePlug({}); });
  for (auto& t : threads)
    t.join();
  for (const auto& p : plugs)
    EXPECT_NE(p, nullptr);
}
}  // namespace

TEST(TessaloomV2Test, EditorBackgroundFillsTheWindowAtEveryScale)
{
  TestHost host(MakeTestPlug);
  auto& plug = static_cast<TessaloomV2&>(host.Plug());
  for (const float scale : {1.f, 2.f})
  {
    visage::RasterCanvas canvas(64, 48, scale);
    // Clears to 0 first, so the colour found in the corners must come from the draw call. The same
    // pixel corners, up to 63 and 47, are read at both scales.
    canvas.clear(0);
    plug.DrawEditorBackground(canvas);
    for (const auto& [x, y] : {std::pair{0, 0}, {63, 0}, {0, 47}, {63, 47}})
      EXPECT_EQ(canvas.target().pixel(x, y), TessaloomV2::kEditorBackgroundColor) << scale << " " << x << "," << y;
  }
}

TEST(TessaloomV2Test, DelayTimesFollowTheTimeParametersWithLinkedSides)
{
  TestHost host(MakeTestPlug);
  auto& plug = static_cast<TessaloomV2&>(host.Plug());
  plug.GetParam(kDelayTimeL)->Set(250.);
  // The right time differs from the left on purpose: without the link the result would be 250 and
  // 900.
  plug.GetParam(kDelayTimeR)->Set(900.);
  TessaloomV2Probe::Router(plug).UpdateDelayTimes();
  // Link L/R is on by default, so the right side takes the left time.
  EXPECT_EQ(TessaloomV2Probe::Delay(plug).RequestedTimesMs(), (std::pair<double, double>{250., 250.}));
}
