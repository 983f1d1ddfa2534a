// First-run migration over temporary XDG folders: what is copied, what is kept, when the marker is written.
#include "storage/presets/Migration.h"
#include "platform/os/AtomicFile.h"
#include "tests/platform/os/EnvGuard.h"
#include "tests/storage/presets/PresetTestFiles.h"

#include <gtest/gtest.h>

namespace
{
using namespace Tessaloom::Persistence;
namespace fs = std::filesystem;

// Each test gets its own scratch root with home, data and state folders. It plants an old tree and
// perhaps part of a new one, calls Migrate, then judges the outcome from the files on disk, the
// returned flag and mLog. Members are destroyed in reverse order, so mEnv goes before the folder
// its values point into.
class MigrationTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // HOME points into the scratch root too, so a fallback from the XDG variables to the home
    // folder would stay inside it.
    mEnv.Set("HOME", (mRoot / "home").c_str());
    mEnv.Set("XDG_DATA_HOME", (mRoot / "data").c_str());
    mEnv.Set("XDG_STATE_HOME", (mRoot / "state").c_str());
  }
  std::string Data(const std::string& rest) const { return mRoot / ("data/Kelvaro/" + rest); }
  std::string State(const std::string& rest) const { return mRoot / ("state/Kelvaro/" + rest); }
  // Runs the real migration with the old folder name first and the new one second. The capture is
  // closed before returning, so a failed expectation in the calling test still prints to the real
  // stderr.
  bool Migrate()
  {
    testing::internal::CaptureStderr();
    const bool ok = MigrateUserData("Tessaloom", "Quillfen");
    mLog = testing::internal::GetCapturedStderr();
    return ok;
  }

  ScratchFolder mRoot;
  EnvGuard mEnv;
  // What the latest Migrate call wrote to stderr; each call replaces it.
  std::string mLog;
};

TEST_F(MigrationTest, MakerFoldersFollowTheEnvironment)
{
  // The order is part of the check: the state folder comes before the data folder.
  EXPECT_EQ(MakerDataFolders(), (std::vector<std::string>{mRoot / "state/Kelvaro", mRoot / "data/Kelvaro"}));
  // With both variables naming the same folder, it must be listed once, or one tree would be
  // migrated twice.
  mEnv.Set("XDG_STATE_HOME", (mRoot / "data").c_str());
  EXPECT_EQ(MakerDataFolders(), std::vector<std::string>{mRoot / "data/Kelvaro"});
  // With null given for all three variables there is no folder to look in. That is an empty list
  // and a successful migration, not an error.
  mEnv.Set("XDG_STATE_HOME", nullptr);
  mEnv.Set("XDG_DATA_HOME", nullptr);
  mEnv.Set("HOME", nullptr);
  EXPECT_TRUE(MakerDataFolders().empty());
  EXPECT_TRUE(Migrate());
}

TEST_F(MigrationTest, CopiesTheOldTreeOnceAndNeverOverwrites)
{
  WriteText(Data("Tessaloom/Presets/User/Pad.tv2p"), "old pad");
  WriteText(Data("Tessaloom/Presets/User/Lead.tv2p"), "old lead");
  WriteText(Data("Tessaloom/Presets/User/Keys/Rhodes.tv2p"), "old rhodes");
  fs::create_directories(Data("Tessaloom/Empty"));
  // Lead.tv2p exists in both trees with different text, so the check below can tell a kept file
  // from an overwritten one.
  WriteText(Data("Quillfen/Presets/User/Lead.tv2p"), "new lead");
  WriteText(State("Tessaloom/tessaloom-import.log"), "log");

  EXPECT_TRUE(Migrate());
  EXPECT_EQ(mLog, "");
  EXPECT_EQ(ReadText(Data("Quillfen/Presets/User/Pad.tv2p")), "old pad");
  EXPECT_EQ(ReadText(Data("Quillfen/Presets/User/Lead.tv2p")), "new lead");
  EXPECT_EQ(ReadText(Data("Quillfen/Presets/User/Keys/Rhodes.tv2p")), "old rhodes");
  EXPECT_TRUE(fs::is_directory(Data("Quillfen/Empty")));
  // The data and state folders are migrated separately, and each gets its own marker.
  EXPECT_TRUE(fs::is_regular_file(Data("Quillfen/migration-complete")));
  EXPECT_EQ(ReadText(State("Quillfen/tessaloom-import.log")), "log");
  EXPECT_TRUE(fs::is_regular_file(State("Quillfen/migration-complete")));
  EXPECT_EQ(ReadText(Data("Tessaloom/Presets/User/Pad.tv2p")), "old pad") << "the old folder stays";
  // The exact listing also shows that the copy left no extra files, such as temporaries, beside
  // the presets.
  EXPECT_EQ(FolderNames(Data("Quillfen/Presets/User")), (std::vector<std::string>{"Keys", "Lead.tv2p", "Pad.tv2p"}));

  // Once done, later changes to the old folder are not followed.
  WriteText(Data("Tessaloom/Presets/User/Later.tv2p"), "later");
  // Pad.tv2p was copied by the first run. If the second run copied again it would come back, so
  // its absence shows that the marker stops the whole copy, not just the new files.
  fs::remove(Data("Quillfen/Presets/User/Pad.tv2p"));
  EXPECT_TRUE(Migrate());
  EXPECT_FALSE(fs::exists(Data("Quillfen/Presets/User/Later.tv2p")));
  EXPECT_FALSE(fs::exists(Data("Quillfen/Presets/User/Pad.tv2p")));
}

TEST_F(MigrationTest, MarkerRules)
{
  struct Case
  {
    const char* label;
    bool oldFolder;
    bool markerFile;
    bool markerFolder;
    bool copied;
    bool markerAfter;
  };
  // In the last row a folder sits at the marker's path. It doesn't count as a marker, so Pad.tv2p
  // is copied and the run succeeds, but no regular file can appear there and markerAfter stays
  // false.
  const std::vector<Case> cases = {
    {"nothing to migrate", false, false, false, false, false},
    {"marker present", true, true, false, false, true},
    {"a folder is no marker", true, false, true, true, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    std::error_code ignored;
    // The rows share one scratch root, so the data tree is cleared first; otherwise a marker or
    // copied preset from one row would decide the next.
    fs::remove_all(mRoot / "data", ignored);
    if (c.oldFolder)
      WriteText(Data("Tessaloom/Presets/User/Pad.tv2p"), "pad");
    if (c.markerFile)
      WriteText(Data("Quillfen/migration-complete"), "");
    if (c.markerFolder)
      fs::create_directories(Data("Quillfen/migration-complete"));
    EXPECT_TRUE(Migrate());
    EXPECT_EQ(fs::exists(Data("Quillfen/Presets/User/Pad.tv2p")), c.copied);
    // Testing for existence alone would accept the folder planted in the last row.
    EXPECT_EQ(fs::is_regular_file(Data("Quillfen/migration-complete")), c.markerAfter);
  }
}

TEST_F(MigrationTest, AFailedCopyWritesNoMarkerAndTheNextRunCompletes)
{
  // One file lies at the top and one below the blocked folder, so the second run must complete the
  // tree whatever the first managed to copy.
  WriteText(Data("Tessaloom/A.tv2p"), "a");
  WriteText(Data("Tessaloom/Presets/User/B.tv2p"), "b");
  // A file where the copy needs a folder.
  WriteText(Data("Quillfen/Presets"), "in the way");
  EXPECT_FALSE(Migrate());
  EXPECT_NE(mLog.find("[Migration] "), std::string::npos);
  EXPECT_FALSE(fs::exists(Data("Quillfen/migration-complete")));

  fs::remove(Data("Quillfen/Presets"));
  EXPECT_TRUE(Migrate());
  EXPECT_EQ(ReadText(Data("Quillfen/A.tv2p")), "a");
  EXPECT_EQ(ReadText(Data("Quillfen/Presets/User/B.tv2p")), "b");
  EXPECT_TRUE(fs::is_regular_file(Data("Quillfen/migration-complete")));
}

TEST_F(MigrationTest, ADanglingLinkFailsTheWalkAndLeavesNoTemporaries)
{
  WriteText(Data("Tessaloom/Presets/A.tv2p"), "a");
  // The link's target is never created, so the entry shows up in the walk but can't be read as a
  // file.
  fs::create_symlink(mRoot / "nowhere", Data("Tessaloom/Presets/Broken.tv2p"));
  EXPECT_FALSE(Migrate());
  EXPECT_FALSE(fs::exists(Data("Quillfen/migration-complete")));
  // The iterator throws if the new folder doesn't exist, so this loop also needs the failed run to
  // have created it.
  for (const auto& entry : fs::recursive_directory_iterator(Data("Quillfen")))
    EXPECT_EQ(entry.path().filename().string().find(os::kAtomicTemporaryMarker), std::string::npos) << entry.path();
}
}  // namespace
