// The persistent controller configuration: bindings, named profiles per device, the active profile and the
// chosen modes, kept in controllers.json in the configuration folder.
#pragma once

#include "controllers/kelvaro/Binding.h"

#include <cstddef>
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

// The largest controllers.json that is read, and so the largest that is written.
inline constexpr std::size_t kMaxControllerConfigBytes = 8u << 20;
// The file the store keeps in its folder.
inline constexpr const char* kControllerConfigFileName = "controllers.json";
// Whether name is one the store writes in its folder: controllers.json, or a kept copy of an unreadable one
// (controllers.json.bad, controllers.json.bad.1 .. controllers.json.bad.99). Any thread, pure.
bool IsControllerConfigFileName(const std::string& name);

// Any thread, pure. The text is parsed once, with a nesting limit. False when it does not parse, nests too deep or
// its root is not an object (the document is then empty; problem says which). True otherwise, with problem (when
// given) naming the first container of the wrong shape ("devices" missing or not an object, bindings that are
// not a list, profiles or modes that are not objects): what it held could not be read and a save would drop it.
// Single malformed entries are dropped with a log line and the rest is read.
bool ParseControllerConfig(const std::string& text, ControllerConfigDocument& out, std::string* problem = nullptr);
// The version-3 text: sorted keys, an indent of 2, no line end after the final brace; without the indent when
// that would exceed kMaxControllerConfigBytes; empty (with a log line) when even that would, since the reader
// refuses such a file.
std::string FormatControllerConfig(const ControllerConfigDocument& doc);

// Used by the plug-in's constructor and afterwards only on the UI thread; no lock. Nothing throws: file-system
// errors are logged and leave the feature as it was.
class ControllerConfigStore
{
public:
  // The default bindings of a device ("generic-midi" and "oxi-e16" have some; others none). Passed in, since the
  // sets belong to the product.
  using DefaultsFor = std::function<BindingRegistry::List(const std::string& device)>;
  // Whether a parameter id belongs to this product; bindings of other ids are kept (other products share the
  // file) and named once in the log when loaded.
  using KnownParam = std::function<bool(const std::string& id)>;

  ControllerConfigStore(std::filesystem::path folder, DefaultsFor defaults, KnownParam knownParam = {});

  // Reads controllers.json (or converts arc-mapping.txt once), then fills in and saves missing defaults. A file
  // that cannot be read as a configuration, or holds a part of the wrong shape, is copied to controllers.json.bad
  // (with a log line saying why) before the store rewrites it with what could be read and the defaults; one that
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
  std::filesystem::path filePath() const { return mFolder / kControllerConfigFileName; }

private:
  // Reads arc-mapping.txt into the arc bindings; true when the file was there.
  bool migrateArcMapping();
  // One log line per parameter id the product does not know, over the bindings and the stored profiles.
  void logUnknownParams() const;

  std::filesystem::path mFolder;
  DefaultsFor mDefaults;
  KnownParam mKnownParam;
  ControllerConfigDocument mDoc;
  // Set when controllers.json exists but could not be read: saving would destroy what we could not read.
  bool mWriteBlocked = false;
};
}  // namespace kelvaro
