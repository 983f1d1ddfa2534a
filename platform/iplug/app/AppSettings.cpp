// Reading and atomically writing the standalone program's settings file.
#include "platform/iplug/app/AppSettings.h"

#include "platform/os/Folders.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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

bool WriteAll(int fd, const std::string& bytes)
{
  std::size_t done = 0;
  while (done < bytes.size())
  {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}
} // namespace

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
    ReadInt(*audio, "sampleRate", AppSettings::kMinSampleRate, AppSettings::kMaxSampleRate, settings.sampleRate,
            error);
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
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    return {};
  std::ifstream in(file, std::ios::binary);
  if (!in)
  {
    Note(error, "settings: cannot read " + file.string());
    return {};
  }
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
  {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > AppSettings::kMaxFileBytes)
    {
      Note(error, "settings: file too large");
      return {};
    }
  }
  return ParseAppSettings(text, error);
}

bool SaveAppSettings(const std::filesystem::path& file, const AppSettings& settings, std::string* error)
{
  const std::filesystem::path folder = file.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string temp = (folder / (file.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temp.data(), O_CLOEXEC); // O_EXCL, mode 0600
  if (fd < 0)
  {
    Note(error, "settings: cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    return false;
  }
  const bool written = WriteAll(fd, SerializeAppSettings(settings)) && fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temp.c_str(), file.c_str()) != 0)
  {
    Note(error, "settings: cannot write " + file.string() + ": " + std::strerror(errno));
    ::unlink(temp.c_str());
    return false;
  }
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0)
  {
    fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}
} // namespace iplug
