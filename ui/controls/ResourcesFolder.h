// The resources folder of the module (program or plug-in) that contains this code.
#pragma once

#include <string>

namespace TessaloomUI
{
// For a module path: a plug-in inside a bundle (".../Contents/<arch>-linux/X.so") reads its bundle's
// Contents/Resources; anything else reads the folder "resources" beside the module file.
std::string resourcesFolderForModule(const std::string& modulePath);

// The resources folder of the module this code was linked into (found with dladdr, so a plug-in never reads the
// host program's folder); empty when the module path cannot be found.
std::string resourcesFolder();
}  // namespace TessaloomUI
