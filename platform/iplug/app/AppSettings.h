// The standalone program's device settings and their file in the user's configuration folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace iplug
{
// The name a MIDI port setting holds when no port is chosen.
inline constexpr std::string_view kMidiOffName = "off";

struct AppSettings
{
  std::string audioApi;  // RtAudio's short API name ("jack", "pulse", "alsa"); empty: the first that works
  std::string audioDevice;  // device name; empty: the system's default output
  int sampleRate = 48000;
  int blockSize = 256;
  std::string midiInput{kMidiOffName};
  std::string midiOutput{kMidiOffName};

  bool operator==(const AppSettings&) const = default;

  static constexpr int kMinSampleRate = 8000;
  static constexpr int kMaxSampleRate = 384000;
  static constexpr int kMinBlockSize = 16;
  static constexpr int kMaxBlockSize = 4096;
  static constexpr std::size_t kMaxNameBytes = 512;
  static constexpr std::size_t kMaxFileBytes = 64 * 1024;
};

// Reads the JSON text of a settings file. Fields that are missing, of the wrong type or out of range keep their
// defaults (and set `error`, when given); text that is not JSON gives the defaults. Never throws.
AppSettings ParseAppSettings(std::string_view text, std::string* error = nullptr);
std::string SerializeAppSettings(const AppSettings& settings);

// $XDG_CONFIG_HOME (else ~/.config)/Kelvaro/<product>/settings.json; nothing without either variable.
std::optional<std::filesystem::path> AppSettingsFile(std::string_view product);
// A missing file gives the defaults silently; an unreadable or oversized one the defaults with a reason.
AppSettings LoadAppSettings(const std::filesystem::path& file, std::string* error = nullptr);
// Atomic replace: a temporary file in the same folder, synced, renamed over the old one, folder synced. The old
// file stays whole when anything fails.
bool SaveAppSettings(const std::filesystem::path& file, const AppSettings& settings, std::string* error = nullptr);
}  // namespace iplug
