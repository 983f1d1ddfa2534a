// Folder decisions: XDG variables first, HOME fallbacks, nothing without either, relative paths ignored.
#include "platform/os/Folders.h"
#include "tests/platform/os/EnvGuard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{
// One row of the config folder table: the two variables as set for the case, with null meaning
// unset, and the folder expected from them. The tests set the variables through EnvGuard, call the
// folder functions and compare paths; none of them creates a folder.
struct FolderCase
{
  const char* xdg;
  const char* home;
  std::optional<std::string> expected;
};

TEST(FoldersTest, ConfigFolderPrefersXdgThenHomeAndNeverRelative)
{
  // An empty or relative XDG value counts as unset and falls back to HOME, and a relative HOME
  // gives no folder at all.
  const FolderCase cases[] = {
    {"/x/config", "/h", "/x/config"},        {nullptr, "/h", "/h/.config"},    {"", "/h", "/h/.config"},
    {"relative/config", "/h", "/h/.config"}, {nullptr, nullptr, std::nullopt}, {nullptr, "relative-home", std::nullopt},
    {"/x/config", nullptr, "/x/config"},
  };
  for (const FolderCase& c : cases)
  {
    // Made anew for each row, so every case starts from the real environment.
    EnvGuard env;
    env.Set("XDG_CONFIG_HOME", c.xdg);
    env.Set("HOME", c.home);
    const auto folder = os::ConfigFolder();
    ASSERT_EQ(folder.has_value(), c.expected.has_value()) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    if (folder)
    {
      EXPECT_EQ(folder->string(), *c.expected);
    }
  }
}

TEST(FoldersTest, DataAndStateFoldersFollowTheSameRule)
{
  EnvGuard env;
  env.Set("XDG_DATA_HOME", nullptr);
  env.Set("XDG_STATE_HOME", "/s");
  env.Set("HOME", "/h");
  EXPECT_EQ(os::UserDataFolder()->string(), "/h/.local/share");
  EXPECT_EQ(os::StateFolder()->string(), "/s");
  env.Set("HOME", nullptr);
  env.Set("XDG_STATE_HOME", nullptr);
  EXPECT_FALSE(os::UserDataFolder());
  EXPECT_FALSE(os::StateFolder());
}

TEST(FoldersTest, SharedDataFoldersKeepAbsoluteEntriesOnly)
{
  EnvGuard env;
  // Splits into four entries; the relative one and the empty one between the two colons are
  // dropped, and the other two keep their order.
  env.Set("XDG_DATA_DIRS", "/opt/share:relative::/usr/share");
  const auto folders = os::SharedDataFolders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].string(), "/opt/share");
  EXPECT_EQ(folders[1].string(), "/usr/share");
  env.Set("XDG_DATA_DIRS", nullptr);
  // Unset gives two default folders, not an empty list.
  EXPECT_EQ(os::SharedDataFolders().size(), 2u);
  EXPECT_EQ(os::SharedDataFolders()[0].string(), "/usr/local/share");
}

TEST(FoldersTest, ProductFolderSitsBelowTheMakerFolder)
{
  EXPECT_EQ(os::ProductFolder("/h/.config", "Quillfen").string(), "/h/.config/Kelvaro/Quillfen");
}
}  // namespace
