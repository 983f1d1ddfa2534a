// Finds the resources folder beside the module that contains the code.
#include "ui/controls/ResourcesFolder.h"

#include <dlfcn.h>

#include <filesystem>

namespace TessaloomUI
{
std::string resourcesFolderForModule(const std::string& modulePath)
{
  const std::filesystem::path module(modulePath);
  const std::filesystem::path folder = module.parent_path();
  const std::string folderName = folder.filename().string();
  const bool inBundle =
    folderName.size() > 6 && folderName.ends_with("-linux") && folder.parent_path().filename() == "Contents";
  if (inBundle)
    return (folder.parent_path() / "Resources").string();
  return (folder / "resources").string();
}

std::string resourcesFolder()
{
  Dl_info info{};
  // Any address inside this module will do; this function's own is the one certainly here.
  if (dladdr(reinterpret_cast<const void*>(&resourcesFolder), &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0')
    return {};
  std::filesystem::path module(info.dli_fname);
  // The main program is named as it was started (often relative to a working folder that has changed since);
  // the kernel knows its real path.
  if (!module.is_absolute())
    module = "/proc/self/exe";
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(module, error);
  if (error)
    return {};
  return resourcesFolderForModule(resolved.string());
}
}  // namespace TessaloomUI
