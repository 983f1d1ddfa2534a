// Folder decisions from the environment.
#include "platform/os/Folders.h"

#include <cstdlib>
#include <string>

namespace os
{
namespace
{
std::optional<std::filesystem::path> AbsoluteEnv(const char* name)
{
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    return std::nullopt;
  std::filesystem::path path(value);
  // A relative value would depend on the working directory, so it counts as unset.
  if (!path.is_absolute())
    return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> XdgOrHome(const char* xdgName, const char* homeRelative)
{
  // With XDG_DATA_HOME set to "data" and HOME to "/home/u", the first is dropped and the result is
  // /home/u/.local/share.
  if (auto xdg = AbsoluteEnv(xdgName))
    return xdg;
  if (auto home = AbsoluteEnv("HOME"))
    return *home / homeRelative;
  return std::nullopt;
}
}  // namespace

std::optional<std::filesystem::path> UserDataFolder() { return XdgOrHome("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> ConfigFolder() { return XdgOrHome("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> StateFolder() { return XdgOrHome("XDG_STATE_HOME", ".local/state"); }

std::vector<std::filesystem::path> SharedDataFolders()
{
  std::vector<std::filesystem::path> folders;
  if (const char* dirs = std::getenv("XDG_DATA_DIRS"))
  {
    const std::string list(dirs);
    size_t start = 0;
    while (start <= list.size())
    {
      // The last entry has no colon after it, so npos is cut to the list's size; start then
      // becomes size + 1 and ends the loop. "/a::b:/c" yields /a and /c, as the empty entry and
      // "b" are not absolute.
      const size_t end = std::min(list.find(':', start), list.size());
      std::filesystem::path entry(list.substr(start, end - start));
      if (entry.is_absolute())
        folders.push_back(entry);
      start = end + 1;
    }
  }
  // Reached also when the variable is set but holds no absolute entry.
  if (folders.empty())
    folders = {"/usr/local/share", "/usr/share"};
  return folders;
}

std::filesystem::path ProductFolder(const std::filesystem::path& base, std::string_view product)
{
  // product must be relative, since operator/ drops the left side for an absolute right side.
  return base / kMakerFolder / product;
}
}  // namespace os
