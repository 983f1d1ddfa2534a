// First-run migration: the older product folder's data copied into the current product folder, once.
#pragma once

#include <string>
#include <vector>

namespace Tessaloom::Persistence
{
// The user state folder (standing in for local application data), then the user data folder, each followed by
// the maker folder; each only when it exists in the environment, and once when both are the same.
std::vector<std::string> MakerDataFolders();

// Copies source into destination, creating folders as needed. Files already present are never overwritten, and
// each copied file appears whole or not at all. False, with one "[Migration] " line on standard error, at the
// first failure; what was copied stays.
bool CopyDirectoryTree(const std::string& source, const std::string& destination);

// For each maker data folder without a regular file newName/migration-complete and with a folder oldName:
// copies oldName into newName and writes the marker on success. False when a copy failed somewhere.
bool MigrateUserData(const std::string& oldName, const std::string& newName);

// Runs MigrateUserData("Tessaloom", "Quillfen") the first time it is called in the process; later calls return
// at once. Never throws. Called before the preset library scans.
void MigrateUserDataOnce();
}  // namespace Tessaloom::Persistence
