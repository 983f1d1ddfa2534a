// The preset file container: "TV2P", a 32-bit little-endian payload size, then one state chunk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Tessaloom::Persistence
{
inline constexpr char kPresetMagic[4] = {'T', 'V', '2', 'P'};
// The one payload limit: the reader's cap and the largest payload the writer and the save queue accept, so
// nothing is saved that cannot be read back.
inline constexpr int32_t kPresetPayloadCap = 0x20000000;  // 512 MiB
// The suffix a saved file gets when its name carries neither preset suffix.
inline constexpr const char* kPresetExtension = ".tv2p";
// The suffix the file dialogs offer; the same container, listed and loaded like kPresetExtension.
inline constexpr const char* kPresetDialogExtension = ".tessapreset";

// Reads the payload of the file at path (UTF-8) into chunk. magic: the four bytes the file must begin with.
// cap: the largest payload accepted. On failure the result is false, chunk is untouched and one "[Preset] " line
// goes to standard error. Only regular files are opened, and a declared size is checked against the file's own
// size before anything is allocated. Any thread; touches only the file and chunk. The payload is read in pieces,
// and memory is taken only as they arrive; when stop (if given) returns true between two pieces the read ends
// there, silently, with false. why (when given) receives a failure's reason in a few words for the user ("not a
// preset file").
bool ReadPresetFile(const std::string& path, const char magic[4], std::vector<uint8_t>& chunk, int32_t cap,
                    const std::function<bool()>& stop = nullptr, std::string* why = nullptr);

// Writes magic, size and payload to a temporary beside target and moves it over target in one step. True: target
// holds the complete new file. False: target is untouched and no temporary is left. Refuses an empty payload and
// one above kPresetPayloadCap. Silent; never throws. Called by the preset save thread.
bool WritePresetFileAtomic(const std::string& target, const uint8_t* payload, int64_t size);
}  // namespace Tessaloom::Persistence
