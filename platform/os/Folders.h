// Per-user and shared folders of the system, from the XDG variables with their HOME fallbacks.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace os
{
// The maker folder below every base folder.
inline constexpr std::string_view kMakerFolder = "Kelvaro";

// Each reads the environment at the call. A variable that is unset, empty or not an absolute path counts as
// unset; with neither the XDG variable nor HOME there is no folder (never one relative to the working directory).
// $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<std::filesystem::path> UserDataFolder();
// $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> ConfigFolder();
// $XDG_STATE_HOME, else $HOME/.local/state.
std::optional<std::filesystem::path> StateFolder();
// The absolute entries of $XDG_DATA_DIRS, else /usr/local/share and /usr/share.
std::vector<std::filesystem::path> SharedDataFolders();

// base/Kelvaro/product.
std::filesystem::path ProductFolder(const std::filesystem::path& base, std::string_view product);
}  // namespace os
