// Private temporary files for handing data to other programs: a per-user folder, exclusive creation, and a sweep
// that removes files no running process still holds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace os
{
// base/Kelvaro-<name> with base $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp; the uid joins the name outside the
// runtime folder, which is per-user already. Created with mode 0700; refused (no folder) when it is a link,
// belongs to another user or is open to others, so nobody else can plant or read files in it.
std::optional<std::filesystem::path> PrivateTemporaryFolder(std::string_view name);

// An open, newly created file: exclusive (mkstemps), mode 0600, holding a shared lock for as long as fd stays
// open, which keeps SweepUnheldFiles of any process away from it. fd is -1 when creation failed.
struct HeldTemporaryFile
{
  int fd = -1;
  std::filesystem::path path;
};
// Name: prefix, six random characters, suffix.
HeldTemporaryFile CreateHeldTemporaryFile(const std::filesystem::path& folder, std::string_view prefix,
                                          std::string_view suffix);

// Removes the regular files in folder named prefix...suffix that no process holds open with its lock: files left
// by a program that ended or crashed while offering them.
void SweepUnheldFiles(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix);

// Removes the file and closes the descriptor (in that order, so the lock covers the removal).
void RemoveHeldFile(HeldTemporaryFile& file);
}  // namespace os
