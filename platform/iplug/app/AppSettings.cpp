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
void Note(std::string* error, const std::string& why)
{
  if (error && error->empty())
    *error = why;
}

void ReadName(const nlohmann::json& object, const char* key, std::string& out, std::string* error)
{
  const auto it = object.find(key);
  if (it == object.end())
    return;
  if (!it->is_string() || it->get_ref<const std::string&>().size() > AppSettings::kMaxNameBytes)
  {
    Note(error, std::string("settings: ignored ") + key);
    return;
  }
  out = it->get<std::string>();
}

void ReadInt(const nlohmann::json& object, const char* key, int low, int high, int& out, std::string* error)
{
  const auto it = object.find(key);
  if (it == object.end())
    return;
  if (!it->is_number_integer() || it->get<long long>() < low || it->get<long long>() > high)
  {
    Note(error, std::string("settings: ignored ") + key);
    return;
  }
  out = static_cast<int>(it->get<long long>());
}
}  // namespace

AppSettings ParseAppSettings(std::string_view text, std::string* error)
{
  AppSettings settings;
  if (text.size() > AppSettings::kMaxFileBytes)
  {
    Note(error, "settings: file too large");
    return settings;
  }
  const nlohmann::json root = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!root.is_object())
  {
    Note(error, "settings: not a JSON object");
    return settings;
  }
  if (const auto audio = root.find("audio"); audio != root.end() && audio->is_object())
  {
    ReadName(*audio, "api", settings.audioApi, error);
    ReadName(*audio, "device", settings.audioDevice, error);
    ReadInt(*audio, "sampleRate", AppSettings::kMinSampleRate, AppSettings::kMaxSampleRate, settings.sampleRate, error);
    ReadInt(*audio, "blockSize", AppSettings::kMinBlockSize, AppSettings::kMaxBlockSize, settings.blockSize, error);
  }
  if (const auto midi = root.find("midi"); midi != root.end() && midi->is_object())
  {
    ReadName(*midi, "input", settings.midiInput, error);
    ReadName(*midi, "output", settings.midiOutput, error);
  }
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
  // Only a regular file is read: opening a FIFO would wait for a writer forever, and a device is nobody's
  // settings. Checked before the open, and again on the open descriptor (the name may change in between).
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found)
    return {};
  if (status.type() == std::filesystem::file_type::directory)
  {
    Note(error, "settings: " + file.string() + " is a folder, not a file");
    return {};
  }
  if (ec || status.type() != std::filesystem::file_type::regular)
  {
    Note(error, "settings: " + file.string() + " is not a regular file");
    return {};
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info
  {
  };
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
  {
    Note(error, "settings: cannot read " + file.string());
    if (fd >= 0)
      ::close(fd);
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
    {
      Note(error, "settings: cannot read " + file.string());
      ::close(fd);
      return {};
    }
    if (n == 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > AppSettings::kMaxFileBytes)
    {
      Note(error, "settings: file too large");
      ::close(fd);
      return {};
    }
  }
  ::close(fd);
  return ParseAppSettings(text, error);
}

bool SaveAppSettings(const std::filesystem::path& file, const AppSettings& settings, std::string* error)
{
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::string text = SerializeAppSettings(settings);
  // The shared writer's temporary names are the ones a start-up sweep may remove after a crash.
  const os::AtomicWriteResult result = os::WriteFileAtomically(
    file, os::AtomicWriteMode::Replace, [&](int fd) { return os::WriteAll(fd, text.data(), text.size()); });
  if (result != os::AtomicWriteResult::Written)
  {
    Note(error, "settings: cannot write " + file.string() + ": " + std::strerror(errno));
    return false;
  }
  return true;
}
}  // namespace iplug
