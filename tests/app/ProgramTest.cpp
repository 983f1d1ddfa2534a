// The built program under a private Xvfb server: the screenshot option end to end (read back with libpng), the
// window's size hints and class, a clean quit with the devices off, and the single instance per user.
#include <gtest/gtest.h>

#include "core/TessaloomV2.h"
#include "platform/iplug/app/AppSettings.h"
#include "platform/visage/PopupMenuFrame.h"
#include "tests/PrivateXServerSuite.h"
#include "tests/WaitUntil.h"
#include "tests/app/ProgramRunner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The editor root's fill, or (while the window holds no editor root yet) the plug-in's own background.
bool IsEditorBackground(uint32_t argb) { return argb == 0xFF302A23u || argb == TessaloomV2::kEditorBackgroundColor; }

int CountLines(const std::string& text)
{
  int lines = 0;
  for (char c : text)
    lines += c == '\n';
  return lines;
}

class ProgramUnderX : public testing::Test
{
protected:
  // Each suite starts the server on its own screen.
  static void TearDownTestSuite() { server.stop(); }

  void SetUp() override
  {
    REQUIRE_PRIVATE_X_SERVER(server);
    // A runtime folder of this test alone, so that the instance lock of one test never meets another's.
    std::string base = std::string(std::getenv("TMPDIR")) + "/program-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    folder = base;
    fs::create_directory(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    env = {{"XDG_RUNTIME_DIR", (folder / "runtime").string()}, {"DISPLAY", server.display()}};
  }
  void TearDown() override
  {
    if (first.pid > 0)
      StopProgram(first.pid);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // The limit only guards against a hang: a screenshot at twice the scale takes seconds of CPU, and on a machine
  // busy with many times its cores it gets a small share of them.
  int Run(const std::vector<std::string>& args, std::string* errors = nullptr)
  {
    return RunProgram(TESSALOOM_PROGRAM, args, env, 180s, errors);
  }
  // The program's top-level windows, by class.
  int CountWindows()
  {
    return CountLines(CommandOutput("xdotool search --onlyvisible --class '^Tessaloom$' 2>/dev/null"));
  }
  // Starts the program with the devices off (or as a shell's command line, program and args, names) and waits
  // until its window is on the screen.
  std::string StartFirst(const std::string& program = TESSALOOM_PROGRAM,
                         const std::vector<std::string>& args = {"--no-io"})
  {
    first = StartProgram(program, args, env);
    EXPECT_GT(first.pid, 0);
    for (int i = 0; i < 500; ++i)
    {
      const std::string ids = CommandOutput("xdotool search --onlyvisible --class '^Tessaloom$' 2>/dev/null");
      if (!ids.empty())
        return ids.substr(0, ids.find('\n'));
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the window never showed: " << ReadFile(first.stderrFile);
    return {};
  }

  static inline PrivateXServer server;
  fs::path folder;
  std::vector<std::pair<std::string, std::string>> env;
  ChildProgram first;
};

class Program : public ProgramUnderX
{
protected:
  static void SetUpTestSuite() { server.start("1920x1200x24"); }
};

TEST_F(Program, ScreenshotWritesTheWholeWindowAsAnOpaquePng)
{
  const fs::path shot = folder / "out.png";
  std::string errors;
  ASSERT_EQ(Run({"--no-io", "--screenshot", shot.string()}, &errors), 0) << errors;
  // With the devices off nothing was opened.
  EXPECT_EQ(errors.find("audio through"), std::string::npos) << errors;
  const auto png = DecodePngFile(shot.string());
  ASSERT_TRUE(png) << "not a PNG libpng reads";
  EXPECT_EQ(png->width, 1280);
  EXPECT_EQ(png->height, 752);
  bool opaque = true, allBlack = true;
  for (int y = 0; y < png->height; ++y)
    for (int x = 0; x < png->width; ++x)
    {
      const uint32_t p = png->argb(x, y);
      opaque = opaque && (p >> 24) == 0xFF;
      allBlack = allBlack && (p & 0xFFFFFF) == 0;
    }
  EXPECT_TRUE(opaque);
  EXPECT_FALSE(allBlack);
  // Left of the top panel, below the header bar.
  EXPECT_PRED1(IsEditorBackground, png->argb(5, 400)) << std::hex << png->argb(5, 400);
  // Nothing else was left in the folder (no temporary file).
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
    ++entries;
  EXPECT_EQ(entries, 2);  // runtime/ and out.png
}

TEST_F(Program, ScreenshotThatCannotBeWrittenFailsAndLeavesNoFile)
{
  std::string errors;
  const fs::path missing = folder / "missing" / "out.png";
  EXPECT_NE(Run({"--screenshot", missing.string()}, &errors), 0);
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  EXPECT_NE(errors.find("screenshot failed"), std::string::npos) << errors;
  EXPECT_EQ(CountLines(errors), 1) << errors;
  // A folder where the file should go is not replaced, and no partial file is left beside it.
  const fs::path occupied = folder / "occupied.png";
  fs::create_directories(occupied / "inside");
  EXPECT_NE(Run({"--screenshot", occupied.string()}), 0);
  EXPECT_TRUE(fs::is_directory(occupied / "inside"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
    ++entries;
  EXPECT_EQ(entries, 2);  // runtime/ and occupied.png/
}

TEST_F(Program, WindowCarriesTheEditorLimitsAndClassAndASecondStartDefers)
{
  const std::string window = StartFirst();
  ASSERT_FALSE(window.empty());
  const std::string props = CommandOutput("xprop -id " + window + " WM_CLASS WM_NORMAL_HINTS WM_NAME");
  EXPECT_NE(props.find("WM_CLASS(STRING) = \"Tessaloom\", \"Tessaloom\""), std::string::npos) << props;
  EXPECT_NE(props.find("minimum size: 680 by 660"), std::string::npos) << props;
  EXPECT_NE(props.find("maximum size: 2400 by 1500"), std::string::npos) << props;
  EXPECT_NE(props.find("WM_NAME(STRING) = \"Quillfen\""), std::string::npos) << props;
  // Centred on the 1920 x 1200 screen.
  EXPECT_NE(props.find("location: 320, 224"), std::string::npos) << props;

  std::string errors;
  EXPECT_EQ(Run({"--no-io"}, &errors), 0) << errors;
  EXPECT_NE(errors.find("already running"), std::string::npos) << errors;
  EXPECT_EQ(CountWindows(), 1);
  // A screenshot run cannot take its picture while the first instance runs: it says so and fails.
  const fs::path shot = folder / "second.png";
  EXPECT_EQ(Run({"--screenshot", shot.string()}), 1);
  EXPECT_FALSE(fs::exists(shot));
  EXPECT_EQ(CountWindows(), 1);

  // The first instance quits cleanly on SIGTERM, and the lock is free again.
  EXPECT_EQ(StopProgram(first.pid), 0) << ReadFile(first.stderrFile);
  first.pid = -1;
  EXPECT_EQ(Run({"--screenshot", shot.string()}), 0);
  EXPECT_TRUE(fs::exists(shot));
}

TEST_F(Program, AWindowDestroyedByAnotherClientEndsTheProgramAndFreesTheLock)
{
  const std::string window = StartFirst();
  ASSERT_FALSE(window.empty());
  Display* other = XOpenDisplay(server.display().c_str());
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, std::stoul(window));
  XSync(other, False);
  XCloseDisplay(other);
  const std::optional<int> status = WaitForExit(first.pid, 10s);
  ASSERT_TRUE(status) << "the program ran on without its window";
  first.pid = -1;
  EXPECT_EQ(*status, 0) << ReadFile(first.stderrFile);
  // The single-instance lock went with it: a new start is not deferred.
  const fs::path shot = folder / "after.png";
  EXPECT_EQ(Run({"--screenshot", shot.string()}), 0);
  EXPECT_TRUE(fs::exists(shot));
}

// Under a file-size limit smaller than its files (`ulimit -f`), SIGXFSZ does not end the program: a save that
// meets the limit fails with its message, and the program runs on and quits cleanly.
TEST_F(Program, AFileSizeLimitFailsSavesWithTheirMessageInsteadOfEndingTheProgram)
{
  // A configuration folder of its own: the first start writes the controller configuration (kilobytes of
  // defaults), and a dash block is 512 bytes.
  env.emplace_back("XDG_CONFIG_HOME", (folder / "config").string());
  ASSERT_FALSE(StartFirst("/bin/sh", {"-c", "ulimit -f 4 && exec \"$0\" --no-io", TESSALOOM_PROGRAM}).empty());
  EXPECT_EQ(StopProgram(first.pid), 0) << ReadFile(first.stderrFile);
  first.pid = -1;
  const std::string errors = ReadFile(first.stderrFile);
  EXPECT_NE(errors.find("File too large"), std::string::npos) << errors;
  for (const auto& entry : fs::recursive_directory_iterator(folder / "config"))
    EXPECT_EQ(entry.path().filename().string().find(".tessaloom-save-"), std::string::npos) << entry.path();
}

TEST_F(Program, InstancesOfDifferentRuntimeFoldersDoNotMeet)
{
  // Another user has another runtime folder: their running program never stops this one from starting.
  ASSERT_FALSE(StartFirst().empty());
  fs::create_directory(folder / "other-runtime");
  fs::permissions(folder / "other-runtime", fs::perms::owner_all, fs::perm_options::replace);
  env[0].second = (folder / "other-runtime").string();
  const fs::path shot = folder / "other.png";
  EXPECT_EQ(Run({"--screenshot", shot.string()}), 0);
  EXPECT_TRUE(fs::exists(shot));
}

// The window's title, as the program last set it.
std::string WindowTitle(Display* display, unsigned long window)
{
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name)
    return {};
  std::string title = name;
  XFree(name);
  return title;
}

// The colour (0xRRGGBB) at a point of the window, as its last paint left it.
uint32_t PixelAt(Display* display, unsigned long window, int x, int y)
{
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image)
    return 0;
  const auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return pixel;
}

// Whether the window's title is the program's name and " - " followed by statement.
bool TitleLeadsWith(const std::string& title, const std::string& statement)
{
  const std::size_t dash = title.find(" - ");
  return dash != std::string::npos && title.compare(dash + 3, statement.size(), statement) == 0;
}

// Chooses Preferences (Ctrl+,), Block size, 512 frames with the mouse, as a user does. The preferences menu opens
// at (16, 16) at a scale of 1; "Block size" is its fourth row, and a row's sub-menu opens beside it with its first
// row level with it.
void ChooseFrames512(Display* display, const std::string& id)
{
  std::vector<visage::PopupMenu::Item> rows;
  for (const char* text :
       {"Audio system", "Audio device", "Sample rate", "Block size", "", "MIDI input", "MIDI output"})
  {
    visage::PopupMenu::Item& row = rows.emplace_back();
    row.kind = *text ? visage::PopupMenu::Item::Kind::SubMenu : visage::PopupMenu::Item::Kind::Separator;
    row.text = text;
  }
  const visage::Bounds blockRow = visage::PopupMenuFrame::layout(rows).rows[3].translated({16.0f, 16.0f});
  const int rowY = static_cast<int>(blockRow.y + blockRow.height / 2);
  const int subMenuX = static_cast<int>(blockRow.right());
  const int frames512Y = rowY + 3 * static_cast<int>(visage::PopupMenuFrame::kItemHeight);
  constexpr uint32_t kMenuFace = 0xE5D9BF;
  const unsigned long window = std::stoul(id);
  CommandOutput("xdotool mousemove --window " + id + " 640 400 key ctrl+comma");
  ASSERT_TRUE(WaitUntil([&] { return PixelAt(display, window, 20, rowY) == kMenuFace; }, 30s))
    << "the preferences menu never showed";
  CommandOutput("xdotool mousemove --window " + id + " 40 " + std::to_string(rowY));
  ASSERT_TRUE(WaitUntil([&] { return PixelAt(display, window, subMenuX + 4, frames512Y) == kMenuFace; }, 30s))
    << "the block sizes never showed";
  CommandOutput("xdotool mousemove --window " + id + " " + std::to_string(subMenuX + 30) + " " +
                std::to_string(frames512Y) + " click 1");
}

// The program as a user meets it with a settings file it cannot read whole (or one that is a symbolic link into a
// dotfiles folder): the title says so, and after the first menu choice (Preferences, Block size, 512 frames, with
// the mouse) the user's file is kept as a copy the title names, or the link stays and its target holds the choice.
TEST_F(Program, ASettingsFileItCannotReadIsKeptAndALinkStaysALink)
{
  struct Case
  {
    const char* what;
    std::string text;
    bool linked;
  };
  const Case cases[] = {
    {"a trailing comma", R"({"audio":{"device":"hw:7","blockSize":128,},"midi":{"input":"Keys"}})", false},
    {"a field of the wrong type", R"({"audio":{"device":"hw:7","blockSize":"128"},"midi":{"input":"Keys"}})", false},
    {"a symbolic link", R"({"audio":{"device":"hw:7","blockSize":128},"midi":{"input":"Keys"}})", true},
  };

  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  env.emplace_back("XDG_CONFIG_HOME", (folder / "config").string());
  // No JACK server of the machine's is met, nor started.
  env.emplace_back("JACK_DEFAULT_SERVER", "tessaloom-test-" + std::to_string(getpid()));
  const fs::path settingsFolder = folder / "config" / "Kelvaro" / "Tessaloom";
  const fs::path file = settingsFolder / "settings.json";
  const fs::path target = folder / "dotfiles" / "settings.json";
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder / "config");
    fs::remove_all(folder / "dotfiles");
    fs::create_directories(settingsFolder);
    fs::create_directories(target.parent_path());
    std::ofstream(c.linked ? target : file) << c.text;
    if (c.linked)
      fs::create_symlink("../../../dotfiles/settings.json", file);

    const std::string id = StartFirst(TESSALOOM_PROGRAM, {});
    ASSERT_FALSE(id.empty());
    const unsigned long window = std::stoul(id);
    const std::string unreadable = "settings.json could not be read whole";
    if (!c.linked)
    {
      EXPECT_TRUE(WaitUntil([&] { return TitleLeadsWith(WindowTitle(display, window), unreadable); }, 30s))
        << WindowTitle(display, window);
    }

    ChooseFrames512(display, id);
    EXPECT_TRUE(WaitUntil([&] { return iplug::LoadAppSettings(file).blockSize == 512; }, 30s))
      << ReadFile(first.stderrFile);
    const iplug::AppSettings saved = iplug::LoadAppSettings(file);
    EXPECT_EQ(saved.blockSize, 512);
    if (c.linked)
    {
      EXPECT_TRUE(fs::is_symlink(file));
      EXPECT_FALSE(fs::exists(settingsFolder / "settings.json.bad"));
      EXPECT_EQ(WindowTitle(display, window).find("settings.json"), std::string::npos) << WindowTitle(display, window);
    }
    else
    {
      EXPECT_EQ(ReadFile((settingsFolder / "settings.json.bad").string()), c.text) << "the user's file is kept";
      const std::string kept = unreadable + "; a copy is kept beside it as settings.json.bad";
      // A title bar of a 1280-pixel window shows about its first 144 characters: the statement is within them.
      EXPECT_LE(WindowTitle(display, window).find(kept) + kept.size(), 144u) << WindowTitle(display, window);
      EXPECT_TRUE(WaitUntil([&] { return TitleLeadsWith(WindowTitle(display, window), kept); }, 30s))
        << WindowTitle(display, window);
      // The details close the title in the only bracket, named as the settings': no note before them has one.
      const std::string title = WindowTitle(display, window);
      const std::size_t details = title.find(" (settings: " + file.string() + ": ");
      EXPECT_NE(details, std::string::npos) << "the details name the file: " << title;
      EXPECT_EQ(title.find('('), details + 1) << title;
      // With no sound card nor a JACK server, no audio system has a device: JACK, asked first, is not named.
      if (!fs::exists("/dev/snd"))
      {
        EXPECT_NE(title.find("; no audio device: Ctrl+, to choose a device"), std::string::npos) << title;
      }
    }
    EXPECT_EQ(StopProgram(first.pid), 0) << ReadFile(first.stderrFile);
    first.pid = -1;
  }
  XCloseDisplay(display);
}

// A choice the program cannot write (its settings folder is read-only: a read-only bind mount, as root ignores
// permission bits) is said in the title, with the file's name first, and the file stays as it was.
TEST_F(Program, AChoiceThatCannotBeSavedIsSaidInTheTitle)
{
  const fs::path settingsFolder = folder / "config" / "Kelvaro" / "Tessaloom";
  const fs::path file = settingsFolder / "settings.json";
  fs::create_directories(settingsFolder);
  const std::string text = R"({"audio":{"blockSize":128}})";
  std::ofstream(file) << text;
  env.emplace_back("XDG_CONFIG_HOME", (folder / "config").string());
  env.emplace_back("JACK_DEFAULT_SERVER", "tessaloom-test-" + std::to_string(getpid()));
  std::string program = TESSALOOM_PROGRAM;
  std::vector<std::string> args;
  std::string why = "Permission denied";
  if (geteuid() == 0)
  {
    std::string unshare = CommandOutput("command -v unshare");
    unshare = unshare.substr(0, unshare.find('\n'));
    if (unshare.empty() || std::system("unshare -m --propagation private true 2>/dev/null") != 0)
      GTEST_SKIP() << "no mount namespace here: a read-only folder cannot be made for root";
    args = {"-m",
            "--propagation",
            "private",
            "sh",
            "-c",
            R"(mount --bind -o ro "$0" "$0" && exec "$1")",
            settingsFolder.string(),
            program};
    program = unshare;
    why = "Read-only file system";
  }
  else
    fs::permissions(settingsFolder, fs::perms::owner_read | fs::perms::owner_exec);

  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  const std::string id = StartFirst(program, args);
  ASSERT_FALSE(id.empty());
  const unsigned long window = std::stoul(id);
  ChooseFrames512(display, id);
  const std::string notSaved = "settings.json could not be written: the last choice is not saved";
  EXPECT_TRUE(WaitUntil([&] { return TitleLeadsWith(WindowTitle(display, window), notSaved); }, 30s))
    << WindowTitle(display, window) << ReadFile(first.stderrFile);
  EXPECT_NE(WindowTitle(display, window).find("cannot write " + file.string() + ": " + why), std::string::npos)
    << WindowTitle(display, window);
  EXPECT_EQ(StopProgram(first.pid), 0) << ReadFile(first.stderrFile);
  first.pid = -1;
  XCloseDisplay(display);
  fs::permissions(settingsFolder, fs::perms::owner_all);
  EXPECT_EQ(ReadFile(file.string()), text);
}

class ProgramOnASmallScreen : public ProgramUnderX
{
protected:
  static void SetUpTestSuite() { server.start("1024x700x24"); }
};

TEST_F(ProgramOnASmallScreen, WindowIsLimitedToTheScreen)
{
  const fs::path shot = folder / "small.png";
  ASSERT_EQ(Run({"--screenshot", shot.string()}), 0);
  const auto png = DecodePngFile(shot.string());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 1024);
  EXPECT_EQ(png->height, 700);
}

class ProgramAtDoubleScale : public ProgramUnderX
{
protected:
  static void SetUpTestSuite()
  {
    // What a desktop set to 200 % publishes: Xft.dpi in the root window's resource database, which stays there
    // since the server never resets.
    if (!server.start("3000x2000x24"))
      return;
    if (Display* display = XOpenDisplay(server.display().c_str()))
    {
      const char resources[] = "Xft.dpi:\t192\n";
      XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(resources), sizeof(resources) - 1);
      XSync(display, False);
      XCloseDisplay(display);
    }
  }
};

TEST_F(ProgramAtDoubleScale, WindowAndScreenshotAreTwiceTheEditorSize)
{
  const std::string window = StartFirst();
  ASSERT_FALSE(window.empty());
  const std::string props = CommandOutput("xprop -id " + window + " WM_NORMAL_HINTS");
  EXPECT_NE(props.find("minimum size: 1360 by 1320"), std::string::npos) << props;
  EXPECT_NE(props.find("maximum size: 4800 by 3000"), std::string::npos) << props;
  EXPECT_NE(props.find("location: 220, 248"), std::string::npos) << props;
  EXPECT_EQ(StopProgram(first.pid), 0);
  first.pid = -1;

  const fs::path shot = folder / "double.png";
  ASSERT_EQ(Run({"--screenshot", shot.string()}), 0);
  const auto png = DecodePngFile(shot.string());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 2560);
  EXPECT_EQ(png->height, 1504);
  EXPECT_PRED1(IsEditorBackground, png->argb(10, 800));
}

// A server that a busy machine starves of CPU, here one stopped as the window shows and its first paint at twice
// the scale goes out, holds neither the paint (its strips wait for the connection, looking for a stop request) nor
// the closing of the connection, the program's last step, which waits for the server to handle all it was sent.
TEST_F(ProgramAtDoubleScale, ASigtermEndsTheProgramWhileTheXServerDoesNotAnswer)
{
  ASSERT_FALSE(StartFirst().empty());
  ASSERT_TRUE(server.pause());
  const int status = StopProgram(first.pid);
  server.resume();
  first.pid = -1;
  const std::string errors = ReadFile(first.stderrFile);
  EXPECT_EQ(status, 0) << errors;
  EXPECT_NE(errors.find("the X server did not answer"), std::string::npos) << errors;
}

TEST(ProgramWithoutDisplay, SaysSoInOneLineAndFails)
{
  std::string errors;
  EXPECT_EQ(RunProgram(TESSALOOM_PROGRAM, {"--no-io"}, {{"DISPLAY", ":999"}}, 30s, &errors), 1);
  EXPECT_EQ(CountLines(errors), 1) << errors;
  EXPECT_NE(errors.find("xvfb-run"), std::string::npos) << errors;
}
}  // namespace
