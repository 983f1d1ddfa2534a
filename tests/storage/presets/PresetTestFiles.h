// Test helpers for the preset tests: a private scratch folder and whole-file reads and writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// Gives a test a directory of its own on disk and the means to fill and inspect it. A
// ScratchFolder makes the directory when constructed and deletes it with its contents when
// destroyed, and its slash operator turns a bare name into a full path string that the free
// functions accept. Text travels through the byte functions in both directions, so it is stored
// without newline translation. The preset builder works in memory, and the caller writes its
// result out.
class ScratchFolder
{
public:
  ScratchFolder()
  {
    // mkdtemp replaces the six X characters in place, so the buffer must be writable, and the same
    // string holds the real path afterwards.
    std::string name = std::filesystem::temp_directory_path().string() + "/preset-XXXXXX";
    if (mkdtemp(name.data()) == nullptr)
      std::abort();
    mPath = name;
  }
  ~ScratchFolder()
  {
    // The error_code overload reports a failed removal here instead of throwing, since an
    // exception leaving a destructor would end the test process.
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  // A copy would delete the same folder a second time, possibly while the other object still uses
  // it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return mPath; }
  std::string operator/(const std::string& name) const { return (mPath / name).string(); }

private:
  std::filesystem::path mPath;
};

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
  // A file that cannot be opened yields an empty vector, just as an empty file does.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::filesystem::path& path)
{
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// "TV2P", the declared size little-endian, then the payload.
inline std::vector<uint8_t> PresetFileBytes(int32_t declaredSize, const std::vector<uint8_t>& payload)
{
  // The declared size is independent of the payload, so 9 with three bytes gives 09 00 00 00 and a
  // file that is too short.
  const auto size = static_cast<uint32_t>(declaredSize);
  std::vector<uint8_t> bytes(8 + payload.size());
  const uint8_t header[8] = {'T',
                             'V',
                             '2',
                             'P',
                             static_cast<uint8_t>(size),
                             static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 24)};
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = i < 8 ? header[i] : payload[i - 8];
  return bytes;
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
  std::vector<std::string> names;
  // Directory iteration has no specified order, so the names are sorted before a test compares
  // them.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
