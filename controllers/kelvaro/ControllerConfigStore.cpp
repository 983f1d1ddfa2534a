// controllers.json: reading, atomic writing, the .bad backup of an unreadable file, the legacy arc conversion and
// the profile operations.
#include "controllers/kelvaro/ControllerConfigStore.h"

#include "controllers/kelvaro/BindingJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace kelvaro
{
namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
// Larger than any real configuration; a bigger file is not read into memory.
constexpr std::uintmax_t kMaxFileBytes = 8u << 20;

constexpr std::array<std::string_view, 21> kLegacyArcParamIds = {
  "V1Position", "V1Size", "V1Speed", "V1Pitch", "V1Density", "V1Jitter", "V1Spread",
  "V1Pan", "V1FilterCutoff", "V1FilterResonance", "V1FilterDrive", "V1FilterEnvDepth", "V1GrainLevel", "V1Macro",
  "MacroKnob", "MorphLfoRate", "DelayMix", "ReverbMix", "V1Play", "V1Freeze", "V1Enable",
};

void Log(const std::string& line)
{
  std::fprintf(stderr, "[Controllers] %s\n", line.c_str());
}

enum class ReadResult
{
  Ok,
  Missing,
  Unreadable,
};

ReadResult ReadWholeFile(const fs::path& path, std::string& text)
{
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec == std::errc::no_such_file_or_directory || (!ec && status.type() == fs::file_type::not_found))
    return ReadResult::Missing;
  if (ec || !fs::is_regular_file(status))
    return ReadResult::Unreadable;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxFileBytes)
    return ReadResult::Unreadable;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return ReadResult::Unreadable;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad())
    return ReadResult::Unreadable;
  text = buffer.str();
  return ReadResult::Ok;
}

bool FsyncPath(const fs::path& path, int flags)
{
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A uniquely named temporary file next to the target (never a fixed name that a stale or concurrent writer
// shares), fsync, rename over the target, fsync of the folder.
bool WriteFileAtomic(const fs::path& target, const std::string& text)
{
  std::string tmp = target.string() + ".tmp.XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0)
  {
    Log("couldn't create a temporary file next to " + target.string() + ": " + std::strerror(errno));
    return false;
  }
  size_t written = 0;
  bool ok = true;
  while (written < text.size())
  {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
    {
      ok = false;
      break;
    }
    written += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  std::error_code ec;
  if (ok)
  {
    fs::rename(tmp, target, ec);
    ok = !ec;
  }
  if (!ok)
  {
    Log("couldn't write " + target.string() + ": " + (ec ? ec.message() : std::string(std::strerror(errno))));
    fs::remove(tmp, ec);
    return false;
  }
  FsyncPath(target.parent_path(), O_RDONLY | O_DIRECTORY);
  return true;
}

// Keeps an unreadable configuration as controllers.json.bad before anything replaces it.
bool BackUpUnreadable(const fs::path& file)
{
  // An older backup is the user's too: the next free name keeps it.
  fs::path bad = file;
  bad += ".bad";
  std::error_code ec;
  for (int n = 1; fs::exists(bad, ec) && n < 100; ++n)
  {
    bad = file;
    bad += ".bad." + std::to_string(n);
  }
  if (fs::exists(bad, ec))
  {
    Log("too many unreadable copies of " + file.string() + " are kept already");
    return false;
  }
  fs::rename(file, bad, ec);
  if (ec)
  {
    Log("couldn't keep the unreadable " + file.string() + " as " + bad.string() + ": " + ec.message());
    return false;
  }
  Log("kept the unreadable " + file.string() + " as " + bad.string());
  return true;
}
} // namespace

bool IsLegacyArcParamId(const std::string& id)
{
  return std::find(kLegacyArcParamIds.begin(), kLegacyArcParamIds.end(), id) != kLegacyArcParamIds.end();
}

bool ParseControllerConfig(const std::string& text, ControllerConfigDocument& out)
{
  out = ControllerConfigDocument{};
  if (!ReadBindingRegistryJson(out.bindings, text))
    return false;
  const json root = json::parse(text, nullptr, false);
  const auto profiles = root.find("profiles");
  if (profiles != root.end() && profiles->is_object())
  {
    for (const auto& [device, set] : profiles->items())
    {
      if (!set.is_object())
        continue;
      const auto active = set.find("active");
      if (active != set.end() && active->is_string() && !active->get<std::string>().empty())
        out.activeProfiles[device] = active->get<std::string>();
      const auto named = set.find("named");
      if (named == set.end() || !named->is_object())
        continue;
      for (const auto& [name, array] : named->items())
      {
        out.namedProfiles[device][name] = ReadBindingListJson(array);
        auto& names = out.profileNames[device];
        if (std::find(names.begin(), names.end(), name) == names.end())
          names.push_back(name);
      }
    }
  }
  const auto modes = root.find("modes");
  if (modes != root.end() && modes->is_object())
    for (const auto& [device, value] : modes->items())
      if (value.is_string() && !value.get<std::string>().empty())
        out.modes[device] = value.get<std::string>();
  return true;
}

std::string FormatControllerConfig(const ControllerConfigDocument& doc)
{
  try
  {
    json root = json::parse(WriteBindingRegistryJson(doc.bindings));
    root["version"] = 3;
    json profiles = json::object();
    for (const auto& [device, named] : doc.namedProfiles)
    {
      json set = json::object();
      const auto active = doc.activeProfiles.find(device);
      set["active"] = active == doc.activeProfiles.end() ? std::string() : active->second;
      json namedOut = json::object();
      const auto names = doc.profileNames.find(device);
      if (names != doc.profileNames.end())
        for (const std::string& name : names->second)
          if (const auto profile = named.find(name); profile != named.end())
            namedOut[name] = WriteBindingListJson(profile->second);
      set["named"] = std::move(namedOut);
      profiles[device] = std::move(set);
    }
    root["profiles"] = std::move(profiles);
    json modes = json::object();
    for (const auto& [device, mode] : doc.modes)
      if (!mode.empty())
        modes[device] = mode;
    root["modes"] = std::move(modes);
    return root.dump(2);
  }
  catch (const std::exception& e)
  {
    // Profiles or modes that cannot be written (a name that is not UTF-8) must not cost the bindings.
    Log(std::string("writing only the bindings: ") + e.what());
    return WriteBindingRegistryJson(doc.bindings);
  }
}

ControllerConfigStore::ControllerConfigStore(fs::path folder, DefaultsFor defaults)
  : mFolder(std::move(folder)), mDefaults(std::move(defaults))
{
}

void ControllerConfigStore::load()
{
  const fs::path file = filePath();
  std::string text;
  bool migrated = false;
  switch (ReadWholeFile(file, text))
  {
  case ReadResult::Missing:
    migrated = migrateArcMapping();
    break;
  case ReadResult::Unreadable:
    Log("couldn't read " + file.string() + "; it is left as it is and nothing will be saved over it");
    mWriteBlocked = true;
    return;
  case ReadResult::Ok:
    if (!ParseControllerConfig(text, mDoc))
    {
      Log(file.string() + " is not a controller configuration");
      if (!BackUpUnreadable(file))
      {
        mWriteBlocked = true;
        return;
      }
    }
    break;
  }

  bool saved = false;
  bool wantSave = migrated;
  for (const char* device : {"generic-midi", "oxi-e16"})
  {
    if (!mDoc.bindings.bindingsFor(device).empty() || !mDefaults)
      continue;
    for (const Binding& b : mDefaults(device))
      mDoc.bindings.add(device, b);
    wantSave = true;
  }
  if (wantSave)
    saved = save();
  if (migrated && saved)
  {
    // Only once the arc bindings are safely in controllers.json does the legacy file stop being read.
    fs::path legacy = mFolder / "arc-mapping.txt";
    fs::path done = legacy;
    done += ".migrated";
    std::error_code ec;
    fs::rename(legacy, done, ec);
    if (ec)
      Log("couldn't rename " + legacy.string() + ": " + ec.message());
  }
}

bool ControllerConfigStore::save()
{
  if (mWriteBlocked)
  {
    Log("not saving over " + filePath().string() + ", which could not be read");
    return false;
  }
  std::error_code ec;
  fs::create_directories(mFolder, ec);
  if (ec)
  {
    Log("couldn't create " + mFolder.string() + ": " + ec.message());
    return false;
  }
  return WriteFileAtomic(filePath(), FormatControllerConfig(mDoc));
}

bool ControllerConfigStore::migrateArcMapping()
{
  const fs::path legacy = mFolder / "arc-mapping.txt";
  std::string text;
  if (ReadWholeFile(legacy, text) != ReadResult::Ok)
    return false;
  std::istringstream lines(text);
  std::string line;
  for (int ring = 0; ring < 8 && std::getline(lines, line); ++ring)
  {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    if (line.empty() || !IsLegacyArcParamId(line))
      continue;
    Binding b;
    b.source = ArcRingSource{ring};
    b.param = line;
    mDoc.bindings.add("monome-arc", b);
  }
  return true;
}

std::string ControllerConfigStore::activeProfile(const std::string& device) const
{
  const auto found = mDoc.activeProfiles.find(device);
  return found == mDoc.activeProfiles.end() ? std::string() : found->second;
}

void ControllerConfigStore::setActiveProfile(const std::string& device, const std::string& name)
{
  mDoc.activeProfiles[device] = name;
}

std::vector<std::string> ControllerConfigStore::profileNames(const std::string& device) const
{
  const auto found = mDoc.profileNames.find(device);
  return found == mDoc.profileNames.end() ? std::vector<std::string>{} : found->second;
}

void ControllerConfigStore::saveProfileAs(const std::string& device, const std::string& name)
{
  auto& named = mDoc.namedProfiles[device];
  const bool existed = named.contains(name);
  named[name] = mDoc.bindings.bindingsFor(device);
  if (!existed)
    mDoc.profileNames[device].push_back(name);
}

void ControllerConfigStore::activateProfile(const std::string& device, const std::string& name)
{
  const auto named = mDoc.namedProfiles.find(device);
  if (named == mDoc.namedProfiles.end())
    return;
  const auto profile = named->second.find(name);
  if (profile == named->second.end())
    return;
  const BindingRegistry::List copy = profile->second;
  mDoc.bindings.clearDevice(device);
  for (const Binding& b : copy)
    mDoc.bindings.add(device, b);
}

void ControllerConfigStore::clearProfile(const std::string& device)
{
  mDoc.bindings.clearDevice(device);
  if (!mDefaults)
    return;
  for (const Binding& b : mDefaults(device))
    mDoc.bindings.add(device, b);
}

void ControllerConfigStore::deleteProfile(const std::string& device, const std::string& name)
{
  const auto named = mDoc.namedProfiles.find(device);
  if (named == mDoc.namedProfiles.end())
    return;
  named->second.erase(name);
  std::erase(mDoc.profileNames[device], name);
}

void ControllerConfigStore::renameProfile(const std::string& device, const std::string& oldName,
                                          const std::string& newName)
{
  if (oldName == newName)
    return;
  const auto named = mDoc.namedProfiles.find(device);
  if (named == mDoc.namedProfiles.end())
    return;
  const auto profile = named->second.find(oldName);
  if (profile == named->second.end())
    return;
  BindingRegistry::List moved = std::move(profile->second);
  named->second.erase(profile);
  named->second[newName] = std::move(moved);
  auto& names = mDoc.profileNames[device];
  // The new name takes the old one's place; an older entry of the new name would otherwise list it twice.
  std::erase(names, newName);
  std::replace(names.begin(), names.end(), oldName, newName);
}

std::string ControllerConfigStore::mode(const std::string& device) const
{
  const auto found = mDoc.modes.find(device);
  return found == mDoc.modes.end() ? std::string() : found->second;
}

void ControllerConfigStore::setMode(const std::string& device, const std::string& modeId)
{
  mDoc.modes[device] = modeId;
}
} // namespace kelvaro
