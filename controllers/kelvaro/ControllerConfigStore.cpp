// controllers.json: reading, atomic writing, the .bad backup of an unreadable file, the legacy arc conversion and
// the profile operations.
#include "controllers/kelvaro/ControllerConfigStore.h"

#include "controllers/kelvaro/BindingJson.h"
#include "platform/os/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

namespace kelvaro
{
namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
// The arc conversion accepts only these ids, matched exactly and with case, so "v1pan" does not
// pass for "V1Pan". The array size has to match the list: std::array would fill unused places with
// empty views, and IsLegacyArcParamId would then accept an empty string.
constexpr std::array<std::string_view, 21> kLegacyArcParamIds = {
  "V1Position", "V1Size",         "V1Speed",           "V1Pitch",       "V1Density",        "V1Jitter",     "V1Spread",
  "V1Pan",      "V1FilterCutoff", "V1FilterResonance", "V1FilterDrive", "V1FilterEnvDepth", "V1GrainLevel", "V1Macro",
  "MacroKnob",  "MorphLfoRate",   "DelayMix",          "ReverbMix",     "V1Play",           "V1Freeze",     "V1Enable",
};

void Log(const std::string& line) { std::fprintf(stderr, "[Controllers] %s\n", line.c_str()); }

// load() treats each result differently: Missing allows the arc conversion and a new file,
// TooLarge leads to a backup copy and a rewrite, and Unreadable blocks every later save.
enum class ReadResult
{
  Ok,
  Missing,
  Unreadable,
  TooLarge,
};

// Sets text only when the result is Ok; on the other results the caller's string stays as it was.
ReadResult ReadWholeFile(const fs::path& path, std::string& text)
{
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A missing file can show up as an error code or as the not_found type, and both count. Other
  // errors, such as a folder without access rights, must not pass for Missing, or load() would go
  // on to save over a file it merely failed to see.
  if (ec == std::errc::no_such_file_or_directory || (!ec && status.type() == fs::file_type::not_found))
    return ReadResult::Missing;
  // The status follows symbolic links, so a link to a regular file passes here while a directory
  // or a pipe does not.
  if (ec || !fs::is_regular_file(status))
    return ReadResult::Unreadable;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec)
    return ReadResult::Unreadable;
  // Checked before any content is read. The limit is 8 << 20 = 8388608 bytes: a file of exactly
  // that size is read, one byte more is TooLarge.
  if (size > kMaxControllerConfigBytes)
    return ReadResult::TooLarge;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return ReadResult::Unreadable;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // Only bad() is tested. An empty file gives the insertion no characters, which sets the failbit
  // of the buffer but is no read error, so it ends as Ok with an empty text and
  // ParseControllerConfig judges it.
  if (in.bad())
    return ReadResult::Unreadable;
  text = buffer.str();
  return ReadResult::Ok;
}

// The shared atomic writer, through the user's symbolic links as the settings file's: its temporary names are the
// ones a start-up sweep removes after a crash.
bool WriteFileAtomic(const fs::path& file, const std::string& text)
{
  std::string why;
  if (os::ReplaceThroughSymbolicLinks(
        file, [&](int fd) { return os::WriteAll(fd, text.data(), text.size()); }, &why))
    return true;
  Log("couldn't save " + file.string() + ": " + why);
  return false;
}

// The pretty form when it fits the reader's limit, else the compact one; empty when neither does.
std::string DumpWithinLimit(const json& root)
{
  // dump() throws on a string that is not UTF-8; FormatControllerConfig calls this inside its try
  // block for that reason.
  std::string text = root.dump(2);
  if (text.size() <= kMaxControllerConfigBytes)
    return text;
  text = root.dump();
  if (text.size() <= kMaxControllerConfigBytes)
    return text;
  Log("not writing a configuration of " + std::to_string(text.size()) + " bytes: the reader takes at most " +
      std::to_string(kMaxControllerConfigBytes));
  return {};
}

// Keeps a copy of a configuration that could not be read whole as controllers.json.bad (an older copy is the
// user's too: the next free name keeps it) before the store rewrites it.
bool BackUpUnreadable(const fs::path& file)
{
  std::string why;
  if (const auto copy = os::KeepUnreadableCopy(file, &why))
  {
    Log("kept a copy of " + file.string() + " as " + copy->string());
    return true;
  }
  Log("couldn't keep a copy of " + file.string() + ": " + why);
  return false;
}
}  // namespace

bool IsControllerConfigFileName(const std::string& name)
{
  return name == kControllerConfigFileName || os::IsUnreadableCopyName(name, kControllerConfigFileName);
}

bool IsLegacyArcParamId(const std::string& id)
{
  return std::find(kLegacyArcParamIds.begin(), kLegacyArcParamIds.end(), id) != kLegacyArcParamIds.end();
}

bool ParseControllerConfig(const std::string& text, ControllerConfigDocument& out, std::string* problem)
{
  // Keeps the first problem and ignores later ones, so the caller must pass an empty string. A
  // filled problem together with a true result still means that some content was lost.
  const auto note = [&](const std::string& why)
  {
    if (problem && problem->empty())
      *problem = why;
  };
  out = ControllerConfigDocument{};
  const json root = ParseJsonText(text);
  if (root.is_discarded())
  {
    note("it is not JSON, or nests deeper than " + std::to_string(kMaxJsonNesting) + " levels");
    return false;
  }
  // The registry reader gets the problem pointer first; the note below takes effect only when it
  // has recorded nothing itself.
  if (!ReadBindingRegistryJson(out.bindings, root, problem))
  {
    note("it is not a JSON object");
    return false;
  }
  // An absent key is no problem, since a configuration may have no profiles or modes. Only a key
  // of the wrong type is noted.
  const auto profiles = root.find("profiles");
  if (profiles != root.end() && !profiles->is_object())
    note("\"profiles\" is not an object");
  if (profiles != root.end() && profiles->is_object())
  {
    for (const auto& [device, set] : profiles->items())
    {
      if (!set.is_object())
      {
        note("the profiles of \"" + device + "\" are not an object");
        continue;
      }
      const auto active = set.find("active");
      // FormatControllerConfig writes an empty string for a device without an active profile.
      // Skipping it here brings back the same state: no entry, and activeProfile() returns an
      // empty string.
      if (active != set.end() && active->is_string() && !active->get<std::string>().empty())
        out.activeProfiles[device] = active->get<std::string>();
      const auto named = set.find("named");
      if (named == set.end())
        continue;
      if (!named->is_object())
      {
        note("the named profiles of \"" + device + "\" are not an object");
        continue;
      }
      for (const auto& [name, array] : named->items())
      {
        if (!array.is_array())
          note("the profile \"" + name + "\" of \"" + device + "\" is not a list");
        out.namedProfiles[device][name] = ReadBindingListJson(array);
        // The map of profiles has no order, so this list carries it. A json object iterates by
        // sorted key, so loaded names start out sorted, and saveProfileAs() later appends new ones
        // at the end.
        auto& names = out.profileNames[device];
        if (std::find(names.begin(), names.end(), name) == names.end())
          names.push_back(name);
      }
    }
  }
  const auto modes = root.find("modes");
  if (modes != root.end() && !modes->is_object())
    note("\"modes\" is not an object");
  // A single mode that is empty or not a string is skipped without a note, so it does not make
  // load() copy and rewrite the file.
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
    // The registry writer returns text. It is parsed back so that the version, profiles and modes
    // can join the bindings under one root.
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
    return DumpWithinLimit(root);
  }
  catch (const std::exception& e)
  {
    // Profiles or modes that cannot be written (a name that is not UTF-8) must not cost the bindings.
    Log(std::string("writing only the bindings: ") + e.what());
    // Starts again from the bindings alone, because root may already hold the part that failed to
    // serialise.
    return DumpWithinLimit(json::parse(WriteBindingRegistryJson(doc.bindings)));
  }
}

ControllerConfigStore::ControllerConfigStore(fs::path folder, DefaultsFor defaults, KnownParam knownParam)
  : mFolder(std::move(folder)), mDefaults(std::move(defaults)), mKnownParam(std::move(knownParam))
{
}

// Fills the document from controllers.json or, when that is missing, from the arc file, then gives
// defaults to devices without bindings. One save at the end covers the conversion, the rewrite
// after a backup and the defaults together.
void ControllerConfigStore::load()
{
  const fs::path file = filePath();
  std::string text;
  bool migrated = false;
  bool backedUp = false;
  const ReadResult result = ReadWholeFile(file, text);
  switch (result)
  {
    case ReadResult::Missing: migrated = migrateArcMapping(); break;
    case ReadResult::Unreadable:
      Log("couldn't read " + file.string() + "; it is left as it is and nothing will be saved over it");
      // Nothing in this class clears the flag again, so later changes live in memory only.
      // Returning here also skips the defaults.
      mWriteBlocked = true;
      return;
    case ReadResult::TooLarge:
    case ReadResult::Ok:
    {
      std::string problem;
      if (result == ReadResult::TooLarge)
        problem = "it is larger than the " + std::to_string(kMaxControllerConfigBytes) + " bytes read";
      // The order of the tests matters. A problem set above for an oversized file skips the
      // parser, which would only see an empty text. The last test runs after the parser and
      // catches a text that parsed but had a container of the wrong shape.
      if (!problem.empty() || !ParseControllerConfig(text, mDoc, &problem) || !problem.empty())
      {
        // Rewriting the file would lose what could not be read: a copy is kept first, or nothing is written.
        Log(file.string() + " could not be read whole: " + problem);
        if (!BackUpUnreadable(file))
        {
          mWriteBlocked = true;
          return;
        }
        // The rewrite right away, so the next start reads a whole file instead of copying it again.
        backedUp = true;
      }
      logUnknownParams();
      break;
    }
  }

  bool saved = false;
  bool wantSave = migrated || backedUp;
  for (const char* device : {"generic-midi", "oxi-e16"})
  {
    // An empty list counts as not set up, so a device whose bindings were all removed gets its
    // defaults again at the next load.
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
    // If the save failed, this is not reached: controllers.json is still missing and the next
    // start converts again. If only the rename fails, the next start finds controllers.json and
    // does not look at the arc file.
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
  const std::string text = FormatControllerConfig(mDoc);
  // An empty text means that even the compact form was over the limit; the file on disk then keeps
  // its previous content.
  return !text.empty() && WriteFileAtomic(filePath(), text);
}

void ControllerConfigStore::logUnknownParams() const
{
  if (!mKnownParam)
    return;
  // Shared by all the lists checked below, so an id bound on several devices and in several
  // profiles is logged once.
  std::vector<std::string> unknown;
  const auto check = [&](const BindingRegistry::List& list)
  {
    for (const Binding& b : list)
      if (!mKnownParam(b.param) && std::find(unknown.begin(), unknown.end(), b.param) == unknown.end())
        unknown.push_back(b.param);
  };
  for (const auto& [device, list] : mDoc.bindings.devices())
    check(list);
  for (const auto& [device, named] : mDoc.namedProfiles)
    for (const auto& [name, list] : named)
      check(list);
  for (const std::string& id : unknown)
    Log(filePath().string() + " binds \"" + id + "\", which this product does not have; the binding is kept");
}

bool ControllerConfigStore::migrateArcMapping()
{
  const fs::path legacy = mFolder / "arc-mapping.txt";
  std::string text;
  if (ReadWholeFile(legacy, text) != ReadResult::Ok)
    return false;
  std::istringstream lines(text);
  std::string line;
  // The line number is the ring number, and a skipped line still uses up its ring: the lines
  // "V1Pan", "" and "V1Speed" bind rings 0 and 2. Lines after the eighth are not read.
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
  // True even when no line named a known id, so load() still saves and then renames the arc file
  // instead of reading it at each start.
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

// Stores a copy of the device's current bindings, so later edits do not reach the profile until it
// is saved again. Saving under an existing name replaces its bindings and keeps its place in the
// list.
void ControllerConfigStore::saveProfileAs(const std::string& device, const std::string& name)
{
  auto& named = mDoc.namedProfiles[device];
  const bool existed = named.contains(name);
  named[name] = mDoc.bindings.bindingsFor(device);
  if (!existed)
    mDoc.profileNames[device].push_back(name);
}

// Both lookups come before clearDevice(), so an unknown device or profile name leaves the current
// bindings untouched. The active name is separate state, set through setActiveProfile().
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

// Puts the device back to its defaults, or to no bindings when no defaults function was given. The
// named profiles stay as they are.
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
  // The bindings are moved out before the erase, which destroys the entry and invalidates the
  // iterator. A profile already stored under the new name is overwritten.
  BindingRegistry::List moved = std::move(profile->second);
  named->second.erase(profile);
  named->second[newName] = std::move(moved);
  auto& names = mDoc.profileNames[device];
  // The new name takes the old one's place; an older entry of the new name would otherwise list it twice.
  std::erase(names, newName);
  // With the names A, B, C, renaming A to C first removes the old C, leaving A, B, and then gives
  // C, B.
  std::replace(names.begin(), names.end(), oldName, newName);
}

std::string ControllerConfigStore::mode(const std::string& device) const
{
  const auto found = mDoc.modes.find(device);
  return found == mDoc.modes.end() ? std::string() : found->second;
}

// An empty id amounts to no mode: mode() returns an empty string for it, and
// FormatControllerConfig leaves it out.
void ControllerConfigStore::setMode(const std::string& device, const std::string& modeId)
{
  mDoc.modes[device] = modeId;
}
}  // namespace kelvaro
