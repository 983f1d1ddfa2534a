// The standalone program's device settings and their file in the user's configuration folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/iplug/IPlugConstants.h"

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
  static constexpr bool TakesSampleRate(long long rate) { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }

  // The session rates the plug-in runs at: every rate the Sample rate menu offers is in this range, and the file
  // takes each of them back.
  static constexpr int kMinSampleRate = static_cast<int>(kMinSessionSampleRate);
  static constexpr int kMaxSampleRate = static_cast<int>(kMaxSessionSampleRate);
  static constexpr int kMinBlockSize = 16;
  static constexpr int kMaxBlockSize = 4096;
  static constexpr std::size_t kMaxNameBytes = 512;
  static constexpr std::size_t kMaxFileBytes = 64 * 1024;
};

// Reads the JSON text of a settings file. Fields that are missing keep their defaults; fields (and sections) of the
// wrong type or out of range keep them too and set `error`, when given, as text that is not JSON does, which gives
// the defaults. Never throws.
AppSettings ParseAppSettings(std::string_view text, std::string* error = nullptr);
std::string SerializeAppSettings(const AppSettings& settings);

// $XDG_CONFIG_HOME (else ~/.config)/Kelvaro/<product>/settings.json; nothing without either variable.
std::optional<std::filesystem::path> AppSettingsFile(std::string_view product);
// A missing file gives the defaults silently; an unreadable or oversized one the defaults with a reason.
AppSettings LoadAppSettings(const std::filesystem::path& file, std::string* error = nullptr);

// What one run found in its settings file, for the saves that follow: a file that was there but could not be read
// whole (not JSON, too large, a field of the wrong type or out of range) must not be lost to the first save, and
// one that is not a regular file or cannot be opened is not saved over at all.
struct AppSettingsFileState
{
  enum class Kind
  {
    Fine,  // read whole, missing, or already copied
    Damaged,
    LeftAlone,
  };
  Kind kind = Kind::Fine;
  std::string reason;  // why the file could not be read
  // What the window tells the user, in two parts: a short statement that names only file names (what happened to
  // the file, where its copy is, whether choices are saved), and the details after it (the full paths, the
  // parser's or the system's words). Both empty while all is well.
  std::string note;
  std::string details;
  // The last save's failure, in the same two parts; a save that succeeds clears them.
  std::string saveNote;
  std::string saveDetails;

  // The statement and the details, each part joined with "; ", for a title that leads with the statement.
  std::string Statement() const;
  std::string Details() const;
};
// As LoadAppSettings, filling state.
AppSettings LoadAppSettings(const std::filesystem::path& file, AppSettingsFileState& state);
// Atomic replace: a temporary file in the same folder, synced, renamed over the old one, folder synced. The old
// file stays whole when anything fails. Through a symbolic link the link's target is replaced so, in its own
// folder, and the link stays; a FIFO, device or folder in the file's place is never replaced. As far as state
// allows: before the first save over a Damaged file a copy of it is kept (os::KeepUnreadableCopy), and nothing
// is written while none can be; a LeftAlone file is never written. The state's note then names the copy, or
// says that choices are not saved; a write that fails (a read-only folder, a full disk, a link whose target
// folder is missing) sets its save note.
bool SaveAppSettings(const std::filesystem::path& file, const AppSettings& settings, AppSettingsFileState& state,
                     std::string* error = nullptr);
}  // namespace iplug
