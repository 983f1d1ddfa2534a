// Controllers-panel operations on the plug-in's controller objects: binding edits, profiles, modes, defaults,
// arc rings, and saving once edits settle.
#include "controllers/DefaultBindings.h"
#include "controllers/PluginControllers.h"

#include "FakeParamAccess.h"
#include "params/ParamChangeRing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace kelvaro;
namespace fs = std::filesystem;

namespace
{
// Binary mode keeps the bytes as they are, so two reads can be compared for equality. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class PanelOperationsTest : public testing::Test
{
protected:
  // XDG_CONFIG_HOME has to be set, since getenv would otherwise hand a null pointer to the path.
  // Each test gets a folder named after itself, and whatever an earlier run left there is removed
  // so that construction starts from defaults.
  void SetUp() override
  {
    folder = fs::path(std::getenv("XDG_CONFIG_HOME")) / "Kelvaro" /
             testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
  }
  // A second call within one test opens the same folder again without clearing it, which is how a
  // restart of the plug-in is imitated.
  std::unique_ptr<PluginControllers> Make()
  {
    return std::make_unique<PluginControllers>(std::optional<fs::path>(folder), access, ring);
  }
  static Binding CC(int channel, int cc, const std::string& param, Curve curve = Curve::Linear)
  {
    Binding b;
    b.source = CCSource{channel, cc};
    b.param = param;
    b.curve = curve;
    return b;
  }
  fs::path file() const { return folder / "controllers.json"; }

  // These belong to the fixture so that they outlive the plug-in objects, which are locals of the
  // test bodies.
  FakeParamAccess access;
  ParamChangeRing ring;
  fs::path folder;
};

// Without a folder there is no store, so saveNow has nowhere to write and returns false. The
// engine still gets its default bindings and the modes their initial values.
TEST_F(PanelOperationsTest, ConstructionWithoutAFolderKeepsBindingsInTheEngineOnly)
{
  PluginControllers plugin(std::nullopt, access, ring);
  EXPECT_EQ(plugin.store(), nullptr);
  EXPECT_EQ(plugin.modes().activeMode("oxi-e16"), "sysex-remote");
  EXPECT_TRUE(plugin.sysExRemote.load());
  EXPECT_EQ(plugin.engine()->SnapshotBindings().bindingsFor("faderfox-uc4").size(), 67u);
  EXPECT_TRUE(plugin.modes().modes("faderfox-uc4").empty());
  EXPECT_EQ(plugin.modes().activeMode("faderfox-uc4"), "");
  EXPECT_EQ(plugin.modes().modes("oxi-e16").size(), 3u);
  EXPECT_FALSE(plugin.saveNow());
}

TEST_F(PanelOperationsTest, StoredOxiModeIsAppliedAtConstruction)
{
  {
    auto plugin = Make();
    SetDeviceMode(*plugin, "oxi-e16", "14bit-cc");
  }
  auto plugin = Make();
  EXPECT_EQ(plugin->modes().activeMode("oxi-e16"), "14bit-cc");
  EXPECT_EQ(plugin->oxiCCMode.load(), 2);
  EXPECT_FALSE(plugin->sysExRemote.load());
  // The mode reaches further than its name: the rebuilt default bindings are 14-bit too, and so is
  // the table made from them.
  const BindingRegistry live = plugin->engine()->SnapshotBindings();
  const Binding* first = live.findBySource("oxi-e16", CCSource{5, 0});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->resolution, Resolution::Bits14);
  // The channel-5 table follows: controller 0 carries its LSB partner.
  EXPECT_EQ(plugin->controllerTable().acquire()[0].lsbCC, 32);
}

TEST_F(PanelOperationsTest, SetBindingMovesTheParameterAndKeepsItsLaw)
{
  auto plugin = Make();
  ControllerBindingEngine& engine = *plugin->engine();
  engine.withBindings(
    [](BindingRegistry& r)
    {
      // Construction has filled in the default bindings; clearing them lets the count below cover
      // just the two added here.
      r.clearDevice("generic-midi");
      r.add("generic-midi", CC(1, 5, "V1Size", Curve::Log));
      r.add("generic-midi", CC(2, 9, "V1Pan"));
    });
  // V1Size moves to channel 2, controller 6 with LSB 38. Its log curve comes from the binding it
  // replaces, as the call passes none.
  SetBinding(engine, "generic-midi", "V1Size", true, 2, 6, 38);
  // This source belongs to V1Pan at this point. One source drives one parameter within the device,
  // so V1Pan is dropped and two bindings remain, V1Size and V1Pitch.
  SetCCBinding(engine, "generic-midi", "V1Pitch", CCSource{2, 9});
  const BindingRegistry r = engine.SnapshotBindings();
  ASSERT_EQ(r.bindingsFor("generic-midi").size(), 2u);
  const Binding* moved = r.findByParam("generic-midi", "V1Size");
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(BindingSourceEquals(moved->source, CCSource{2, 6}));
  EXPECT_EQ(moved->resolution, Resolution::Bits14);
  EXPECT_EQ(moved->lsbCC, 38);
  EXPECT_EQ(moved->msbCC, -1);
  EXPECT_EQ(moved->curve, Curve::Log);
  EXPECT_EQ(r.findByParam("generic-midi", "V1Pan"), nullptr) << "the other parameter lost its controller";
  EXPECT_EQ(plugin->store()->bindings(), r) << "the store follows the engine";
}

TEST_F(PanelOperationsTest, EditsAreSavedOnceTheyPause)
{
  auto plugin = Make();
  // An idle call with a time in the future writes out what construction left pending, so that the
  // text read next is a stable baseline. The clock is passed in, and no test has to sleep.
  plugin->onIdle(PluginControllers::Clock::now() + std::chrono::seconds(1));
  const std::string before = ReadFile(file());
  for (int cc = 0; cc < 20; ++cc)
    SetCCBinding(*plugin->engine(), "generic-midi", "V1Pan", CCSource{3, cc});
  EXPECT_TRUE(plugin->savePending());
  // The delay since the last edit has not passed yet, so the save stays pending and the file keeps
  // its old content.
  plugin->onIdle(PluginControllers::Clock::now());
  EXPECT_EQ(ReadFile(file()), before) << "nothing is written while the drag goes on";
  // The time is taken after the last edit, so adding kSaveDelay reaches the deadline for certain.
  // One write then holds the final state, controller 19, out of twenty edits.
  plugin->onIdle(PluginControllers::Clock::now() + PluginControllers::kSaveDelay);
  EXPECT_FALSE(plugin->savePending());
  ControllerConfigDocument doc;
  ASSERT_TRUE(ParseControllerConfig(ReadFile(file()), doc));
  EXPECT_TRUE(BindingSourceEquals(doc.bindings.findByParam("generic-midi", "V1Pan")->source, CCSource{3, 19}));

  SetCCBinding(*plugin->engine(), "generic-midi", "V1Pan", CCSource{4, 1});
  // Destruction takes the place of the idle call here: no onIdle runs between this edit and the
  // check of the file.
  plugin.reset();
  ASSERT_TRUE(ParseControllerConfig(ReadFile(file()), doc));
  EXPECT_TRUE(BindingSourceEquals(doc.bindings.findByParam("generic-midi", "V1Pan")->source, CCSource{4, 1}))
    << "a pending edit is saved when the plug-in goes";
}

TEST_F(PanelOperationsTest, ProfilesSelectAndDelete)
{
  auto plugin = Make();
  int profileRefreshes = 0;
  std::vector<size_t> shown;
  plugin->panel.refreshProfiles = [&] { ++profileRefreshes; };
  plugin->panel.selectedDevice = [] { return std::string("generic-midi"); };
  plugin->panel.setBindings = [&](const BindingRegistry::List& list) { shown.push_back(list.size()); };

  SetCCBinding(*plugin->engine(), "generic-midi", "V1Pan", CCSource{9, 9});
  ControllerConfigStore& store = *plugin->store();
  // The profile takes the store's current bindings, which follow the engine, so the edit just made
  // is part of it.
  store.saveProfileAs("generic-midi", "Mine");
  // An empty name selects the default set, 16 bindings for this device, and leaves no profile
  // active.
  SelectNamedProfile(*plugin, "generic-midi", "");
  EXPECT_EQ(plugin->engine()->SnapshotBindings().bindingsFor("generic-midi").size(), 16u);
  EXPECT_EQ(store.activeProfile("generic-midi"), "");
  SelectNamedProfile(*plugin, "generic-midi", "Mine");
  EXPECT_NE(plugin->engine()->SnapshotBindings().findByParam("generic-midi", "V1Pan"), nullptr);
  EXPECT_EQ(store.activeProfile("generic-midi"), "Mine");

  // Deleting the active profile removes its name only. The live bindings stay, so V1Pan is still
  // bound afterwards.
  DeleteNamedProfile(*plugin, "generic-midi", "Mine");
  EXPECT_EQ(store.activeProfile("generic-midi"), "");
  EXPECT_TRUE(store.profileNames("generic-midi").empty());
  EXPECT_NE(plugin->engine()->SnapshotBindings().findByParam("generic-midi", "V1Pan"), nullptr);
  // Two selections and one deletion make three; saving straight through the store does not refresh
  // the panel.
  EXPECT_EQ(profileRefreshes, 3);
  EXPECT_FALSE(shown.empty());
}

// A device without a mode list accepts the name in memory, but it reaches neither the store nor
// the file, and no OXI set-up is sent. The same call for the OXI does all of that.
TEST_F(PanelOperationsTest, ModeOfADeviceWithoutModesIsNotStored)
{
  auto plugin = Make();
  plugin->onIdle(PluginControllers::Clock::now() + std::chrono::seconds(1));
  const std::string before = ReadFile(file());
  bool sent = false;
  plugin->sendOxiSetup = [&](bool) { sent = true; };
  SetDeviceMode(*plugin, "faderfox-uc4", "x");
  EXPECT_EQ(plugin->modes().activeMode("faderfox-uc4"), "x");
  EXPECT_EQ(plugin->store()->mode("faderfox-uc4"), "");
  EXPECT_EQ(ReadFile(file()), before);
  EXPECT_FALSE(sent);
  SetDeviceMode(*plugin, "oxi-e16", "7bit-cc");
  EXPECT_TRUE(sent);
  EXPECT_EQ(plugin->oxiCCMode.load(), 1);
  EXPECT_EQ(plugin->store()->mode("oxi-e16"), "7bit-cc");
}

TEST_F(PanelOperationsTest, ResetsToDefaults)
{
  auto plugin = Make();
  ControllerBindingEngine& engine = *plugin->engine();
  SetCCBinding(engine, "oxi-e16", "V1Pan", CCSource{5, 100});
  // V1Pan has no default on this device, so a reset removes its binding instead of restoring one.
  ResetBindingToDefault(engine, "oxi-e16", "V1Pan");
  EXPECT_EQ(engine.SnapshotBindings().findByParam("oxi-e16", "V1Pan"), nullptr);

  SetCCBinding(engine, "generic-midi", "V1Size", CCSource{2, 2});
  SetCCBinding(engine, "generic-midi", "V1Pan", CCSource{1, 1});
  // V1Size goes from 2/2 back to its default 1/1. V1Pan was put there in the meantime and has to
  // give way, or one controller would drive two parameters.
  ResetBindingToDefault(engine, "generic-midi", "V1Size");
  const BindingRegistry r = engine.SnapshotBindings();
  EXPECT_TRUE(BindingSourceEquals(r.findByParam("generic-midi", "V1Size")->source, CCSource{1, 1}));
  EXPECT_EQ(r.findByParam("generic-midi", "V1Pan"), nullptr) << "the default's controller is freed for it";

  SetCCBinding(engine, "faderfox-uc4", "V1Pan", CCSource{7, 1});
  ResetBindingToDefault(engine, "faderfox-uc4", "V1Pan");
  EXPECT_EQ(engine.SnapshotBindings().findByParam("faderfox-uc4", "V1Pan"), nullptr);

  RebuildDeviceDefaults(engine, "oxi-e16");
  EXPECT_EQ(engine.SnapshotBindings().bindingsFor("oxi-e16").size(), 51u);
  EXPECT_TRUE(IsMidiCCDevice("generic-midi"));
  EXPECT_TRUE(IsMidiCCDevice("oxi-e16"));
  EXPECT_FALSE(IsMidiCCDevice("faderfox-uc4"));
}

TEST_F(PanelOperationsTest, ArcRingsFollowTheirBindings)
{
  auto plugin = Make();
  TessaloomControllerAdapter& adapter = *plugin->adapter();
  // The last argument picks the ring's alternate target, which is kept apart from the main one:
  // ring 1's alternate is stored as source 5.
  AddArcRingBinding(*plugin, 1, "V1Pitch", true);
  AddArcRingBinding(*plugin, 2, "V1Pan", false);
  EXPECT_EQ(adapter.altArcRingParam(1), "V1Pitch");
  EXPECT_EQ(adapter.arcRingParam(2), "V1Pan");
  EXPECT_EQ(adapter.ringParamIndex(2, false), kV1Pan);
  ControllerConfigDocument doc;
  // The file is read without an idle call in between, so adding a ring binding has to save at once
  // and not wait for the delay.
  ASSERT_TRUE(ParseControllerConfig(ReadFile(file()), doc));
  EXPECT_EQ(doc.bindings.findBySource("monome-arc", ArcRingSource{5})->param, "V1Pitch");
  {
    // Another instance reads the arc bindings back into its adapter.
    FakeParamAccess otherAccess;
    PluginControllers second(folder, otherAccess, ring);
    EXPECT_EQ(second.adapter()->altArcRingParam(1), "V1Pitch");
    EXPECT_EQ(second.adapter()->arcRingParam(2), "V1Pan");
  }

  // The rebuild empties the registry for this device, but the adapter holds its own ring targets
  // and is not told to clear them.
  RebuildDeviceDefaults(*plugin->engine(), "monome-arc");
  EXPECT_TRUE(plugin->engine()->SnapshotBindings().bindingsFor("monome-arc").empty());
  EXPECT_EQ(adapter.arcRingParam(2), "V1Pan") << "ring targets stay as they were";

  // An unknown parameter name is refused, and ring 0 keeps the target it had.
  AddArcRingBinding(*plugin, 0, "NoSuchParam", false);
  EXPECT_EQ(adapter.arcRingParam(0), "V1Position");
}

TEST_F(PanelOperationsTest, ChannelFiveControllersGoThroughTheTable)
{
  auto plugin = Make();
  // Default OXI set: controller 1 is V1Size on the log curve; the change carries its log position.
  ParamChange change;
  // The result tells whether the controller is bound, and the change is filled in on success. 64
  // gives 64 / 127, about 0.504, passed on as a position on the log curve without conversion to a
  // linear one.
  ASSERT_TRUE(plugin->controllerTable().handleChannel5Controller(1, 64, change));
  EXPECT_EQ(change.param, kV1Size);
  EXPECT_NEAR(change.value, 64. / 127., 1e-6);
  ASSERT_TRUE(plugin->controllerTable().handleChannel5Controller(3, 127, change));
  EXPECT_EQ(change.param, kV1Pitch);
  EXPECT_NEAR(change.value, 1., 1e-6);
  EXPECT_FALSE(plugin->controllerTable().handleChannel5Controller(60, 127, change));
  EXPECT_FALSE(plugin->controllerTable().handleChannel5Controller(64, 127, change));

  // Editing through the engine rebuilds the table, so controller 60, refused a moment ago, now
  // works.
  SetCCBinding(*plugin->engine(), "oxi-e16", "V1Pan", CCSource{5, 60});
  EXPECT_TRUE(plugin->controllerTable().handleChannel5Controller(60, 127, change));
  EXPECT_EQ(change.param, kV1Pan);
}
}  // namespace

namespace
{
// Choosing a profile runs no bindings-changed callback, so the audio thread's table must be rebuilt by the choice.
TEST_F(PanelOperationsTest, ProfileChoiceRebuildsTheAudioThreadsTable)
{
  auto plugin = Make();
  // The table is acquired anew on each call, so the lambda sees a rebuilt one and not a copy from
  // the start.
  const auto tableParam = [&](int cc) { return plugin->controllerTable().acquire()[static_cast<size_t>(cc)].param; };
  ASSERT_EQ(tableParam(3), kV1Pitch);
  ControllerConfigStore& store = *plugin->store();
  // This has to come before the edit, so that the two profiles differ in what controller 3 drives.
  store.saveProfileAs("oxi-e16", "Default set");
  SetCCBinding(*plugin->engine(), "oxi-e16", "V1Pan", CCSource{5, 3});
  ASSERT_EQ(tableParam(3), kV1Pan);
  store.saveProfileAs("oxi-e16", "Pan on 3");

  SelectNamedProfile(*plugin, "oxi-e16", "Default set");
  EXPECT_EQ(tableParam(3), kV1Pitch);
  SelectNamedProfile(*plugin, "oxi-e16", "Pan on 3");
  EXPECT_EQ(tableParam(3), kV1Pan);
}
}  // namespace
