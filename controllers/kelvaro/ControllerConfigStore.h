// The persistent controller configuration: bindings, named profiles per device, the active profile and the
// chosen modes, kept in controllers.json in the configuration folder.
#pragma once

#include "controllers/kelvaro/Binding.h"

#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvaro
{
// The 21 parameter ids that the legacy arc-mapping.txt may name.
bool IsLegacyArcParamId(const std::string& id);

// The parsed content of a controllers.json text, as the store keeps it.
struct ControllerConfigDocument
{
  BindingRegistry bindings;
  std::unordered_map<std::string, std::unordered_map<std::string, BindingRegistry::List>> namedProfiles;
  std::unordered_map<std::string, std::vector<std::string>> profileNames;
  std::unordered_map<std::string, std::string> activeProfiles;
  std::unordered_map<std::string, std::string> modes;
};

// Any thread, pure. False when the text does not parse or its root is not an object (the document is then
// empty); single malformed entries are dropped with a log line and the rest is read.
bool ParseControllerConfig(const std::string& text, ControllerConfigDocument& out);
// The version-3 text: sorted keys, an indent of 2, no line end after the final brace.
std::string FormatControllerConfig(const ControllerConfigDocument& doc);

// Used by the plug-in's constructor and afterwards only on the UI thread; no lock. Nothing throws: file-system
// errors are logged and leave the feature as it was.
class ControllerConfigStore
{
public:
  // The default bindings of a device ("generic-midi" and "oxi-e16" have some; others none). Passed in, since the
  // sets belong to the product.
  using DefaultsFor = std::function<BindingRegistry::List(const std::string& device)>;

  ControllerConfigStore(std::filesystem::path folder, DefaultsFor defaults);

  // Reads controllers.json (or converts arc-mapping.txt once), then fills in and saves missing defaults. A file
  // that cannot be read as a configuration is kept as controllers.json.bad before defaults replace it; one that
  // cannot be opened at all is never overwritten by this store.
  void load();
  // Atomic: a temporary file in the folder, fsync, rename, fsync of the folder. False when nothing was written.
  bool save();

  std::string activeProfile(const std::string& device) const;
  void setActiveProfile(const std::string& device, const std::string& name);
  std::vector<std::string> profileNames(const std::string& device) const;
  void saveProfileAs(const std::string& device, const std::string& name);
  void activateProfile(const std::string& device, const std::string& name);
  void clearProfile(const std::string& device);
  void deleteProfile(const std::string& device, const std::string& name);
  void renameProfile(const std::string& device, const std::string& oldName, const std::string& newName);
  std::string mode(const std::string& device) const;
  void setMode(const std::string& device, const std::string& mode);

  BindingRegistry& bindings() { return mDoc.bindings; }
  const BindingRegistry& bindings() const { return mDoc.bindings; }
  const std::filesystem::path& folder() const { return mFolder; }
  std::filesystem::path filePath() const { return mFolder / "controllers.json"; }

private:
  // Reads arc-mapping.txt into the arc bindings; true when the file was there.
  bool migrateArcMapping();

  std::filesystem::path mFolder;
  DefaultsFor mDefaults;
  ControllerConfigDocument mDoc;
  // Set when controllers.json exists but could not be read: saving would destroy what we could not read.
  bool mWriteBlocked = false;
};
} // namespace kelvaro
