// Reading and atomically writing the standalone program's settings file.
#include "platform/iplug/app/AppSettings.h"

#include "platform/os/AtomicFile.h"
#include "platform/os/Folders.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace iplug
{
namespace
{
namespace fs = std::filesystem;

void Note(std::string* error, const std::string& why)
{
  if (error && error->empty())
    *error = why;
}

void ReadName(const nlohmann::json& object, const char* section, const char* key, std::string& out, std::string* error)
{
  const auto it = object.find(key);
  if (it == object.end())
    return;
  if (!it->is_string() || it->get_ref<const std::string&>().size() > AppSettings::kMaxNameBytes)
  {
    Note(error, std::string(section) + "." + key + " is not a name of at most " +
                  std::to_string(AppSettings::kMaxNameBytes) + " bytes");
    return;
  }
  out = it->get<std::string>();
}

void ReadInt(const nlohmann::json& object, const char* section, const char* key, int low, int high, int& out,
             std::string* error)
{
  const auto it = object.find(key);
  if (it == object.end())
    return;
  if (!it->is_number_integer() || it->get<long long>() < low || it->get<long long>() > high)
  {
    Note(error, std::string(section) + "." + key + " is not a whole number from " + std::to_string(low) + " to " +
                  std::to_string(high));
    return;
  }
  out = static_cast<int>(it->get<long long>());
}

// The section's object, when the root holds one by that name; a section of another type is named in error.
const nlohmann::json* Section(const nlohmann::json& root, const char* name, std::string* error)
{
  const auto it = root.find(name);
  if (it == root.end())
    return nullptr;
  if (!it->is_object())
  {
    Note(error, std::string(name) + " is not an object");
    return nullptr;
  }
  return &*it;
}

// The settings parsed from text; why names the first part that could not be read.
AppSettings Parse(std::string_view text, std::string* why)
{
  AppSettings settings;
  if (text.size() > AppSettings::kMaxFileBytes)
  {
    Note(why, "larger than " + std::to_string(AppSettings::kMaxFileBytes) + " bytes");
    return settings;
  }
  nlohmann::json root;
  try
  {
    root = nlohmann::json::parse(text.begin(), text.end());
  }
  catch (const nlohmann::json::exception& e)
  {
    // "[json.exception.parse_error.101] parse error at line 3, column 1: ...": the part after the tag.
    const std::string what = e.what();
    const std::size_t tagEnd = what.find("] ");
    Note(why, "not JSON: " + (tagEnd == std::string::npos ? what : what.substr(tagEnd + 2)));
    return settings;
  }
  if (!root.is_object())
  {
    Note(why, "not a JSON object");
    return settings;
  }
  if (const nlohmann::json* audio = Section(root, "audio", why))
  {
    ReadName(*audio, "audio", "api", settings.audioApi, why);
    ReadName(*audio, "audio", "device", settings.audioDevice, why);
    ReadInt(*audio, "audio", "sampleRate", AppSettings::kMinSampleRate, AppSettings::kMaxSampleRate,
            settings.sampleRate, why);
    ReadInt(*audio, "audio", "blockSize", AppSettings::kMinBlockSize, AppSettings::kMaxBlockSize, settings.blockSize,
            why);
  }
  if (const nlohmann::json* midi = Section(root, "midi", why))
  {
    ReadName(*midi, "midi", "input", settings.midiInput, why);
    ReadName(*midi, "midi", "output", settings.midiOutput, why);
  }
  return settings;
}

// Reads the file: Fine when it was read whole or is missing, Damaged when it was read but not whole, LeftAlone when
// it could not be read at all; why says what went wrong.
AppSettings Load(const fs::path& file, AppSettingsFileState::Kind& kind, std::string& why)
{
  using Kind = AppSettingsFileState::Kind;
  kind = Kind::LeftAlone;
  // Only a regular file is read: opening a FIFO would wait for a writer forever, and a device is nobody's
  // settings. Checked before the open, and again on the open descriptor (the name may change in between).
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (status.type() == fs::file_type::not_found)
  {
    kind = Kind::Fine;
    return {};
  }
  if (status.type() == fs::file_type::directory)
  {
    why = file.string() + " is a folder, not a file";
    return {};
  }
  if (ec || status.type() != fs::file_type::regular)
  {
    why = file.string() + " is not a regular file";
    return {};
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const auto cannotRead = [&]
  {
    why = "cannot read " + file.string() + " (" + std::strerror(errno) + ")";
    if (fd >= 0)
      ::close(fd);
    return AppSettings{};
  };
  struct stat info
  {
  };
  if (fd < 0 || ::fstat(fd, &info) != 0)
    return cannotRead();
  if (!S_ISREG(info.st_mode))
  {
    ::close(fd);
    why = file.string() + " is not a regular file";
    return {};
  }
  std::string text;
  char buffer[4096];
  for (;;)
  {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return cannotRead();
    if (n == 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > AppSettings::kMaxFileBytes)
      break;
  }
  ::close(fd);
  const AppSettings settings = Parse(text, &why);
  kind = why.empty() ? Kind::Fine : Kind::Damaged;
  return settings;
}
}  // namespace

AppSettings ParseAppSettings(std::string_view text, std::string* error)
{
  std::string why;
  const AppSettings settings = Parse(text, &why);
  if (!why.empty())
    Note(error, "settings: " + why);
  return settings;
}

std::string SerializeAppSettings(const AppSettings& settings)
{
  nlohmann::json root;
  root["audio"] = {{"api", settings.audioApi},
                   {"device", settings.audioDevice},
                   {"sampleRate", settings.sampleRate},
                   {"blockSize", settings.blockSize}};
  root["midi"] = {{"input", settings.midiInput}, {"output", settings.midiOutput}};
  // Names come from device drivers and may hold invalid UTF-8; they are replaced rather than thrown over.
  return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<std::filesystem::path> AppSettingsFile(std::string_view product)
{
  const auto config = os::ConfigFolder();
  if (!config)
    return std::nullopt;
  return os::ProductFolder(*config, product) / "settings.json";
}

AppSettings LoadAppSettings(const std::filesystem::path& file, std::string* error)
{
  AppSettingsFileState::Kind kind;
  std::string why;
  const AppSettings settings = Load(file, kind, why);
  if (!why.empty())
    Note(error, "settings: " + why);
  return settings;
}

namespace
{
std::string Joined(const std::string& first, const std::string& second)
{
  return first.empty() ? second : second.empty() ? first : first + "; " + second;
}
}  // namespace

std::string AppSettingsFileState::Statement() const { return Joined(note, saveNote); }

std::string AppSettingsFileState::Details() const { return Joined(details, saveDetails); }

AppSettings LoadAppSettings(const std::filesystem::path& file, AppSettingsFileState& state)
{
  state = {};
  const AppSettings settings = Load(file, state.kind, state.reason);
  const std::string name = file.filename().string();
  if (state.kind == AppSettingsFileState::Kind::Damaged)
  {
    state.note = name + " could not be read whole";
    state.details = file.string() + ": " + state.reason;
  }
  else if (state.kind == AppSettingsFileState::Kind::LeftAlone)
  {
    state.note = name + " is left as it is and choices are not saved";
    state.details = state.reason;
  }
  return settings;
}

bool SaveAppSettings(const std::filesystem::path& file, const AppSettings& settings, AppSettingsFileState& state,
                     std::string* error)
{
  using Kind = AppSettingsFileState::Kind;
  if (state.kind == Kind::LeftAlone)
  {
    Note(error, "settings: not saving over " + file.string() + ", which could not be read");
    return false;
  }
  const std::string name = file.filename().string();
  if (state.kind == Kind::Damaged)
  {
    std::error_code ec;
    // A file removed since has nothing left to lose.
    if (fs::status(file, ec).type() != fs::file_type::not_found)
    {
      std::string why;
      const std::optional<fs::path> copy = os::KeepUnreadableCopy(file, &why);
      if (!copy)
      {
        state.note = name + " could not be read whole and no copy of it could be kept: choices are not saved";
        state.details = file.string() + ": " + state.reason + "; no copy: " + why;
        Note(error, "settings: " + state.note + " (" + state.details + ")");
        return false;
      }
      state.note = name + " could not be read whole; a copy is kept beside it as " + copy->filename().string();
      state.details = file.string() + ": " + state.reason;
    }
    state.kind = Kind::Fine;
  }
  const std::string text = SerializeAppSettings(settings);
  // The shared writer's temporary names are the ones a start-up sweep may remove after a crash.
  std::string why;
  if (!os::ReplaceThroughSymbolicLinks(
        file, [&](int fd) { return os::WriteAll(fd, text.data(), text.size()); }, &why))
  {
    state.saveNote = name + " could not be written: the last choice is not saved";
    state.saveDetails = why;
    Note(error, "settings: " + why);
    return false;
  }
  state.saveNote.clear();
  state.saveDetails.clear();
  return true;
}
}  // namespace iplug
