// The preferences menu of the standalone host in a window under a private Xvfb: what it offers, that a choice
// is kept in the settings file even when no device can be opened, and that with the I/O off nothing changes.
#include <gtest/gtest.h>

#include "platform/iplug/IdleTimer.h"
#include "platform/iplug/app/AppHost.h"
#include "platform/iplug/editor/EditorWindow.h"
#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/PopupMenu.h"
#include "tests/PrivateXServerSuite.h"
#include "tests/app/HostXServer.h"
#include "tests/app/SilentPlug.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <new>
#include <thread>
#include <utility>

namespace
{
class Preferences : public testing::Test
{
protected:
  void SetUp() override
  {
    REQUIRE_PRIVATE_X_SERVER(HostXServer());
    visage::PopupMenu::setHeadless(true);
    visage::PopupMenu::takeShownMenus();
  }
  void TearDown() override
  {
    visage::PopupMenu::setHeadless(false);
    if (host.SettingsFile())
      std::filesystem::remove(*host.SettingsFile());
  }
  // The id of the first option whose text contains `text`.
  static int OptionId(const std::vector<visage::PopupMenu::Item>& items, const std::string& text)
  {
    for (const auto& item : items)
    {
      if (item.kind == visage::PopupMenu::Item::Kind::Option && item.text.find(text) != std::string::npos)
        return item.id;
      if (const int id = OptionId(item.children, text); id >= 0)
        return id;
    }
    return -1;
  }

  iplug::AppHost host{[](const iplug::InstanceInfo& info) { return std::make_unique<SilentPlug>(info); },
                      {"TessaloomPrefs", "TessaloomPrefs"}};
  SilentPlug& plug() { return static_cast<SilentPlug&>(host.Plug()); }
};

TEST_F(Preferences, WindowOpensTheEditorAndFollowsResizes)
{
  host.noIO = true;
  ASSERT_TRUE(host.OpenWindow("Prefs"));
  EXPECT_TRUE(plug().opened);
  EXPECT_EQ(plug().lastResize, std::make_pair(400, 300));
  host.Editor()->setWindowSize(1000, 500);  // limited to the editor's maximum width
  EXPECT_EQ(plug().lastResize, std::make_pair(800, 500));
  EXPECT_EQ(plug().GetEditorWidth(), 800);
  host.CloseWindow();
  EXPECT_TRUE(plug().closed);
  EXPECT_EQ(plug().GetApplicationEditor(), nullptr);
}

// Calls the released window made into its plug-in after the plug-in was destroyed.
int gCallsAfterDestruction = 0;

// What the released window's plug-in leaves in its storage when it is destroyed: a plug-in that counts every
// callback the window could make, so that a call into the destroyed plug-in is counted, not undefined.
class DestroyedPlug final : public iplug::IPlug
{
public:
  DestroyedPlug() : IPlug(iplug::InstanceInfo{}, SilentPlugConfig()) {}
  void OnUIOpen() override { ++gCallsAfterDestruction; }
  void OnUIClose() override { ++gCallsAfterDestruction; }
  void OnIdle() override { ++gCallsAfterDestruction; }
  void DrawEditorBackground(visage::Canvas&) override { ++gCallsAfterDestruction; }
  void OnParentWindowResize(int, int) override { ++gCallsAfterDestruction; }
};

// The released window's plug-in: its storage is not freed but keeps a DestroyedPlug until the test ends.
class OutlivedPlug final : public SilentPlug
{
public:
  using SilentPlug::SilentPlug;
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* storage)
  {
    static_assert(sizeof(DestroyedPlug) <= sizeof(OutlivedPlug));
    destroyed = new (storage) DestroyedPlug();
  }
  static inline DestroyedPlug* destroyed = nullptr;
};

// A program that ends lets go of its window after the host and the plug-in: the window, drawn, resized and ticked
// after them (its idle timer due), reaches neither.
TEST(ReleasedWindow, ClosedItsEditorAndOutlivesTheHostAndThePlugIn)
{
  REQUIRE_PRIVATE_X_SERVER(HostXServer());
  gCallsAfterDestruction = 0;
  // Frees the destroyed plug-in's storage once the window has gone.
  struct FreeDestroyed
  {
    ~FreeDestroyed()
    {
      if (DestroyedPlug* destroyed = std::exchange(OutlivedPlug::destroyed, nullptr))
      {
        destroyed->~DestroyedPlug();
        ::operator delete(destroyed);
      }
    }
  } freeDestroyed;
  std::unique_ptr<iplug::EditorWindow> window;
  {
    iplug::AppHost host([](const iplug::InstanceInfo& info) { return std::make_unique<OutlivedPlug>(info); },
                        {"TessaloomReleased", "TessaloomReleased"});
    host.noIO = true;
    ASSERT_TRUE(host.OpenWindow("Released"));
    const auto& plug = static_cast<const SilentPlug&>(host.Plug());
    window = host.ReleaseWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(plug.closed);
    EXPECT_EQ(plug.GetApplicationEditor(), nullptr);
    EXPECT_EQ(host.Window(), nullptr);
    EXPECT_EQ(host.ReleaseWindow(), nullptr);
  }
  ASSERT_NE(OutlivedPlug::destroyed, nullptr) << "the host destroyed its plug-in";
  visage::Window* shown = window->Window();
  ASSERT_NE(shown, nullptr);
  window->Editor()->frameHost().invalidateAll();
  shown->paint();
  window->Editor()->setWindowSize(500, 400);
  std::this_thread::sleep_for(2 * iplug::kIdleTimerPeriod);
  shown->tick();
  window.reset();
  EXPECT_EQ(gCallsAfterDestruction, 0);
}

TEST_F(Preferences, ChoiceIsKeptEvenWithoutADevice)
{
  host.Init();
  host.TryToChangeAudio();
  ASSERT_TRUE(host.OpenWindow("Prefs"));
  host.ShowPreferences();
  auto menus = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(menus.size(), 1u);
  std::vector<std::string> titles;
  for (const auto& item : menus[0].items)
    if (item.kind == visage::PopupMenu::Item::Kind::SubMenu)
      titles.push_back(item.text);
  EXPECT_EQ(titles, (std::vector<std::string>{"Audio system", "Audio device", "Sample rate", "Block size", "MIDI input",
                                              "MIDI output"}));
  const int block512 = OptionId(menus[0].items, "512 frames");
  ASSERT_GE(block512, 0);
  EXPECT_TRUE(menus[0].choose(block512));
  ASSERT_TRUE(host.SettingsFile());
  EXPECT_EQ(iplug::LoadAppSettings(*host.SettingsFile()).blockSize, 512);
  // Whatever the machine offers, the program still runs: with a device it plays, without one it says why.
  EXPECT_TRUE(host.IsAudioRunning() || !host.AudioProblem().empty());
}

TEST_F(Preferences, WithTheIoOffChoicesAreRefusedAndNothingIsSaved)
{
  host.noIO = true;
  ASSERT_TRUE(host.OpenWindow("Prefs"));
  host.ShowPreferences();
  auto menus = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(menus.size(), 1u);
  const int block512 = OptionId(menus[0].items, "512 frames");
  ASSERT_GE(block512, 0);
  EXPECT_FALSE(menus[0].choose(block512));  // offered disabled
  EXPECT_EQ(host.Settings().blockSize, iplug::AppSettings{}.blockSize);
  ASSERT_TRUE(host.SettingsFile());
  EXPECT_FALSE(std::filesystem::exists(*host.SettingsFile()));
}
}  // namespace
