// The preset list: its folders under the XDG variables, the scan's order, names, banks and groups, selection
// by load and by save, and readers racing the UI thread.
#include "storage/presets/PresetLibrary.h"
#include "tests/platform/os/EnvGuard.h"
#include "tests/storage/presets/PresetTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Each test plants files under a scratch user root and a scratch shared root, then builds a
// PresetLibrary, which scans them on construction. Files or variables changed afterwards don't
// affect a library already built, so the planting has to come first. The tests then compare the
// entries, groups and selection with what was planted.
class PresetLibraryTest : public testing::Test
{
protected:
  void SetUp() override
  {
    mEnv.Set("XDG_DATA_HOME", (mRoot / "data").c_str());
    // The value is a colon-separated list of two folders. The first doesn't exist, so the factory
    // presets are found only if the search goes on to the second.
    mEnv.Set("XDG_DATA_DIRS", (mRoot / "none:" + mRoot / "shared").c_str());
  }
  std::string UserRoot() const { return mRoot / "data/Kelvaro/Quillfen/Presets"; }
  std::string FactoryRoot() const { return mRoot / "shared/Kelvaro/Quillfen/Presets/Factory"; }
  // The content is no valid preset. The scan must list files by name and place alone, without
  // reading them.
  void Touch(const std::string& path) { WriteText(path, "x"); }

  ScratchFolder mRoot;
  EnvGuard mEnv;
};

TEST_F(PresetLibraryTest, ScanListsEveryFolderInOrderWithNamesBanksAndGroups)
{
  const std::string f = FactoryRoot();
  const std::string uf = UserRoot() + "/Factory";
  const std::string uu = UserRoot() + "/User";
  // Planted out of order and mixed with files that must not be listed: hidden files and folders, a
  // preset two folders deep, an upper-case extension, a save's temporary and an extension that
  // wasn't asked for.
  for (const std::string& path :
       {f + "/b.tv2p", f + "/A.tv2p", f + "/10 Bells.tv2p", f + "/9 Bells.tv2p", f + "/Bass/Sub.tv2p",
        f + "/Bass/Deep/Too.tv2p", f + "/Bass/.hidden.tv2p", f + "/.Hidden/Skip.tv2p", f + "/.dot.tv2p",
        f + "/Lead.TV2P", f + "/notes.txt", f + "/Warm.Pad.tv2p.tmp-1-0", uf + "/Old.tv2p", uu + "/Mine.tv2p",
        uu + "/Warm.Pad.tv2p", uu + "/Keys/Rhodes.tv2p", uu + "/Keys/Wurli.tessapreset"})
    Touch(path);

  const PresetLibrary library("Quillfen", {".tv2p"});
  EXPECT_EQ(library.UserRoot(), UserRoot());
  EXPECT_EQ(library.FactoryRoot(), FactoryRoot());
  EXPECT_EQ(library.UserBankFolder(), uu);

  struct Expected
  {
    std::string name, bank, path;
    bool isFactory;
  };
  // The shared factory folder comes first, then the user's own Factory folder, then User; in each,
  // loose files precede those in subfolders. Names compare as text, so "10 Bells" sorts before "9
  // Bells". Old lies in the user's data but in its Factory folder, so it counts as factory.
  const std::vector<Expected> expected = {
    {"10 Bells", "Factory", f + "/10 Bells.tv2p", true},
    {"9 Bells", "Factory", f + "/9 Bells.tv2p", true},
    {"A", "Factory", f + "/A.tv2p", true},
    {"b", "Factory", f + "/b.tv2p", true},
    {"Sub", "Bass", f + "/Bass/Sub.tv2p", true},
    {"Old", "Factory", uf + "/Old.tv2p", true},
    {"Mine", "User", uu + "/Mine.tv2p", false},
    {"Warm.Pad", "User", uu + "/Warm.Pad.tv2p", false},
    {"Rhodes", "Keys", uu + "/Keys/Rhodes.tv2p", false},
  };
  const std::vector<PresetEntry> entries = library.Entries();
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
  {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].bank, expected[i].bank);
    EXPECT_EQ(entries[i].path, expected[i].path);
    EXPECT_EQ(entries[i].isFactory, expected[i].isFactory);
  }
  const std::vector<PresetGroup> groups = library.Groups();
  ASSERT_EQ(groups.size(), 5u);
  // A group is a run of neighbouring entries with the same bank and origin in the list, so the two
  // Factory folders stay two groups although they share a name. The indices point into Entries().
  const std::vector<std::pair<std::string, std::vector<int32_t>>> expectedGroups = {
    {"Factory", {0, 1, 2, 3}}, {"Bass", {4}}, {"Factory", {5}}, {"User", {6, 7}}, {"Keys", {8}}};
  for (size_t i = 0; i < groups.size(); ++i)
  {
    EXPECT_EQ(groups[i].bank, expectedGroups[i].first);
    EXPECT_EQ(groups[i].indices, expectedGroups[i].second);
  }
  // A scan selects nothing: index -1, the name "Init" and no modification.
  EXPECT_EQ(library.CurrentIndex(), -1);
  EXPECT_EQ(library.CurrentPresetName(), "Init");
  EXPECT_FALSE(library.IsModified());
}

TEST_F(PresetLibraryTest, EveryGivenExtensionIsListedUnderItsName)
{
  const std::string uu = UserRoot() + "/User";
  for (const std::string& path : {uu + "/Foo.tessapreset", uu + "/Bar.tv2p", uu + "/Odd.TESSAPRESET",
                                  uu + "/Keys/Wurli.tessapreset", uu + "/Keys/Rhodes.tv2p"})
    Touch(path);
  const PresetLibrary library("Quillfen", {".tv2p", ".tessapreset"});
  std::vector<std::pair<std::string, std::string>> listed;
  for (const PresetEntry& e : library.Entries())
    listed.emplace_back(e.name, e.path);
  // The extensions are sorted together by name, so Bar.tv2p precedes Foo.tessapreset.
  // Odd.TESSAPRESET is missing because the case of the extension must match.
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"Bar", uu + "/Bar.tv2p"},
                                                                      {"Foo", uu + "/Foo.tessapreset"},
                                                                      {"Rhodes", uu + "/Keys/Rhodes.tv2p"},
                                                                      {"Wurli", uu + "/Keys/Wurli.tessapreset"}}));
}

TEST_F(PresetLibraryTest, FoldersAreMadeAndAMissingFactoryRootIsSkipped)
{
  // This folder is never created, so the search for factory presets finds nothing.
  mEnv.Set("XDG_DATA_DIRS", (mRoot / "nowhere").c_str());
  const PresetLibrary library("Quillfen", {".tv2p"});
  EXPECT_EQ(library.FactoryRoot(), "");
  // Nothing was planted in this test, so the two folders can only come from the library's
  // constructor.
  EXPECT_TRUE(std::filesystem::is_directory(UserRoot() + "/Factory"));
  EXPECT_TRUE(std::filesystem::is_directory(UserRoot() + "/User"));
  EXPECT_EQ(library.Count(), 0);
}

TEST_F(PresetLibraryTest, WithoutAUserDataFolderNothingIsMadeAnywhere)
{
  mEnv.Set("XDG_DATA_HOME", nullptr);
  mEnv.Set("HOME", nullptr);
  // With an empty user root, joining folder names to it could give a path relative to the working
  // folder. Comparing that folder's listing before and after shows that nothing was made there.
  const auto before = FolderNames(std::filesystem::current_path());
  PresetLibrary library("Quillfen", {".tv2p"});
  EXPECT_EQ(library.UserRoot(), "");
  EXPECT_EQ(library.UserBankFolder(), "");
  EXPECT_EQ(FolderNames(std::filesystem::current_path()), before);
  // The last valid index of an empty list is -1, so clamping 5 gives no selection.
  library.SetCurrentIndex(5);
  EXPECT_EQ(library.CurrentIndex(), -1);
  EXPECT_EQ(library.CurrentPresetName(), "Init");
}

TEST_F(PresetLibraryTest, LoadingMovesTheSelectionOnlyWhenTheStateWasApplied)
{
  Touch(UserRoot() + "/User/A.tv2p");
  Touch(UserRoot() + "/User/B.tv2p");
  PresetLibrary library("Quillfen", {".tv2p"});
  // A is entry 0 and B is entry 1. The test starts with A selected and modified, so an unwanted
  // change to either the selection or the flag becomes visible.
  library.SelectLoadedPreset(UserRoot() + "/User/A.tv2p");
  library.SetModified(true);

  std::vector<std::string> asked;
  const auto failing = [&](const std::string& path)
  {
    asked.push_back(path);
    return false;
  };
  // Both indices lie just outside the two entries. They must be refused before the loader is
  // called, which the empty list of asked paths confirms.
  EXPECT_FALSE(library.LoadPresetAt(-1, failing));
  EXPECT_FALSE(library.LoadPresetAt(2, failing));
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(library.LoadPresetAt(1, failing));
  EXPECT_EQ(asked, std::vector<std::string>{UserRoot() + "/User/B.tv2p"});
  // A loader that reports failure must leave both the old selection and its modified flag alone.
  EXPECT_EQ(library.CurrentPresetName(), "A");
  EXPECT_TRUE(library.IsModified());

  EXPECT_TRUE(library.LoadPresetAt(1, [](const std::string&) { return true; }));
  EXPECT_EQ(library.CurrentIndex(), 0) << "a started load selects nothing until it is applied";
  // Loading takes two steps: LoadPresetAt only starts it, and the caller reports the path here
  // once the state is applied. This second step moves the selection and clears the flag.
  library.SelectLoadedPreset(UserRoot() + "/User/B.tv2p");
  EXPECT_EQ(library.CurrentPresetName(), "B");
  EXPECT_FALSE(library.IsModified());
  // A loaded path that isn't listed clears the selection. It is not appended, unlike a saved path.
  library.SelectLoadedPreset("/elsewhere/C.tessapreset");
  EXPECT_EQ(library.CurrentIndex(), -1);
}

TEST_F(PresetLibraryTest, SavedPathsAreSelectedOrAppended)
{
  Touch(UserRoot() + "/User/A.tv2p");
  PresetLibrary library("Quillfen", {".tv2p"});
  library.SetModified(true);
  // The path is already listed, so it is selected in place and the count stays at 1.
  EXPECT_TRUE(library.SelectSavedPreset(UserRoot() + "/User/A.tv2p"));
  EXPECT_EQ(library.Count(), 1);
  EXPECT_EQ(library.CurrentIndex(), 0);
  EXPECT_FALSE(library.IsModified());

  struct Case
  {
    std::string path, name, bank;
  };
  // The bank is the name of the folder holding the file, and only the last extension is cut from
  // the name. A path without a folder name, whether it has no slash or just a leading one, falls
  // back to "User". Between the two slashes of "/a//" the folder name is empty, and so is the
  // bank.
  const std::vector<Case> cases = {
    {"/a/b/My.New.tessapreset", "My.New", "b"},
    {"Loose.tv2p", "Loose", "User"},
    {"/Top.tv2p", "Top", "User"},
    {"/a//Empty.tv2p", "Empty", ""},
  };
  // The library is kept across the rows, so they become entries 1 to 4 after A, which the group
  // checks below rely on.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(library.SelectSavedPreset(c.path));
    const auto current = library.CurrentEntry();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->name, c.name);
    EXPECT_EQ(current->bank, c.bank);
    EXPECT_EQ(current->path, c.path);
    EXPECT_FALSE(current->isFactory);
  }
  const std::vector<PresetGroup> groups = library.Groups();
  // Loose and Top are neighbours in the same bank and share a group, but entry 1 separates them
  // from A, so User appears twice.
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].bank, "User");
  EXPECT_EQ(groups[1].bank, "b");
  EXPECT_EQ(groups[2].bank, "User");
  EXPECT_EQ(groups[2].indices, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(groups[3].bank, "");
  EXPECT_EQ(groups[3].indices, std::vector<int32_t>{4});

  // An empty-bank entry first in the list still gets a group.
  mEnv.Set("XDG_DATA_HOME", (mRoot / "empty").c_str());
  PresetLibrary fresh("Quillfen", {".tv2p"});
  fresh.SelectSavedPreset("/a//Empty.tv2p");
  ASSERT_EQ(fresh.Groups().size(), 1u);
  EXPECT_EQ(fresh.Groups()[0].indices, std::vector<int32_t>{0});
}

TEST_F(PresetLibraryTest, SetCurrentIndexClampsAndDisplayNamesAndExtensions)
{
  Touch(UserRoot() + "/User/A.tv2p");
  Touch(UserRoot() + "/User/B.tv2p");
  PresetLibrary library("Quillfen", {".tv2p"});
  // With two entries, 5 is clamped to the last index, 1, and any negative value such as -7 becomes
  // -1.
  for (const auto& [in, out] : std::vector<std::pair<int32_t, int32_t>>{{5, 1}, {0, 0}, {-7, -1}, {1, 1}})
  {
    library.SetCurrentIndex(in);
    EXPECT_EQ(library.CurrentIndex(), out) << in;
  }
  // The name is cut at its last dot, so "Warm.Pad.tv2p" keeps its first dot, and a name that
  // starts with its only dot becomes empty.
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
         {"Warm.Pad.tv2p", "Warm.Pad"}, {"Plain", "Plain"}, {".tv2p", ""}, {"a.", "a"}})
    EXPECT_EQ(PresetDisplayName(in), out) << in;
  // A path that already ends in one of the two known extensions is kept. Anything else, including
  // the same extension in another case, gets ".tv2p" added: "/u/Lead.TV2P" becomes
  // "/u/Lead.TV2P.tv2p".
  for (const auto& [in, out] :
       std::vector<std::pair<std::string, std::string>>{{"/u/Pad.tv2p", "/u/Pad.tv2p"},
                                                        {"/u/Pad", "/u/Pad.tv2p"},
                                                        {"/u/Untitled.tessapreset", "/u/Untitled.tessapreset"},
                                                        {"/u/Foo.tv2p.tessapreset", "/u/Foo.tv2p.tessapreset"},
                                                        {"/u/Foo.Tessapreset", "/u/Foo.Tessapreset.tv2p"},
                                                        {"/u/Lead.TV2P", "/u/Lead.TV2P.tv2p"}})
    EXPECT_EQ(WithPresetExtension(in), out) << in;
}

TEST_F(PresetLibraryTest, ConcurrentReadersWhileTheUiThreadAppendsAndSelects)
{
  PresetLibrary library("Quillfen", {".tv2p"});
  std::atomic<bool> done{false};
  std::thread reader(
    [&]
    {
      while (!done.load())
      {
        const std::string name = library.CurrentPresetName();
        // Names are "Init" or start with "Saved" at every moment, so anything else would be a
        // half-updated entry.
        EXPECT_TRUE(name == "Init" || name.rfind("Saved", 0) == 0) << name;
        // The count is one past the last entry and may be out of date by the time it is used. The
        // clamp has to happen together with the current list, whatever was appended in between.
        library.SetCurrentIndex(library.Count());
        (void)library.Entries();
        (void)library.IsModified();
      }
    });
  for (int i = 0; i < 300; ++i)
  {
    library.SelectSavedPreset("/p/User/Saved" + std::to_string(i) + ".tv2p");
    library.SetModified(i % 2 == 0);
    (void)library.Groups();
  }
  // Must be set before the join, because the reader loops until it sees the flag.
  done = true;
  reader.join();
  // Each of the 300 paths is different and was appended once. They all lie in a folder called
  // User, so they form a single group.
  EXPECT_EQ(library.Count(), 300);
  EXPECT_EQ(library.Groups().size(), 1u);
}
}  // namespace
