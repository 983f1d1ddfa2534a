// Test entry point: every test binary runs with HOME, the XDG folders and TMPDIR in a fresh temporary folder,
// so no test ever reads or writes the real home folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
std::string MakeScratchRoot()
{
  std::string base = std::filesystem::temp_directory_path().string() + "/tessaloom-test-XXXXXX";
  if (mkdtemp(base.data()) == nullptr)
    std::abort();
  return base;
}

void PointEnvironmentAt(const std::string& root)
{
  const std::pair<const char*, const char*> folders[] = {
    {"HOME", "/home"},
    {"XDG_DATA_HOME", "/home/.local/share"},
    {"XDG_CONFIG_HOME", "/home/.config"},
    {"XDG_STATE_HOME", "/home/.local/state"},
    {"XDG_CACHE_HOME", "/home/.cache"},
    {"XDG_RUNTIME_DIR", "/runtime"},
    {"XDG_DATA_DIRS", "/shared"},
    {"TMPDIR", "/tmp"},
  };
  for (const auto& [name, sub] : folders)
  {
    const std::string path = root + sub;
    std::filesystem::create_directories(path);
    setenv(name, path.c_str(), 1);
  }
  std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
}
} // namespace

int main(int argc, char** argv)
{
  const std::string root = MakeScratchRoot();
  PointEnvironmentAt(root);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
