// Test helpers for audio files: Debian's sox, flac and lame run without a shell, hand-made WAV bytes, raw floats.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fixtures
{
// True when the program is on PATH.
inline bool HaveTool(const std::string& name)
{
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= list.size())
  {
    const size_t end = std::min(list.find(':', start), list.size());
    if (::access((list.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// Runs the program with the arguments (no shell), its output silenced; true when it exits with 0.
inline bool RunTool(std::vector<std::string> copies)
{
  std::vector<char*> argv;
  for (auto& a : copies)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid)
    return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh folder below TMPDIR (which the test main points at its own scratch folder).
inline std::filesystem::path ScratchFolder(const std::string& name)
{
  const auto folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Interleaved 32-bit floats as sox writes them with `-t f32`.
inline std::vector<float> ReadFloats(const std::filesystem::path& path)
{
  const auto bytes = ReadBytes(path);
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

inline void Put16(std::vector<uint8_t>& b, uint32_t v)
{
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v)
{
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutId(std::vector<uint8_t>& b, const char* id)
{
  for (int i = 0; i < 4; ++i)
    b.push_back(uint8_t(id[i]));
}

// A 16-byte "fmt " chunk.
inline std::vector<uint8_t> FmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
  std::vector<uint8_t> c;
  PutId(c, "fmt ");
  Put32(c, 16);
  Put16(c, tag);
  Put16(c, channels);
  Put32(c, rate);
  Put32(c, rate * channels * (bits / 8u));
  Put16(c, uint16_t(channels * (bits / 8u)));
  Put16(c, bits);
  return c;
}

inline std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body, bool pad = true)
{
  std::vector<uint8_t> c;
  PutId(c, id);
  Put32(c, uint32_t(body.size()));
  c.insert(c.end(), body.begin(), body.end());
  if (pad && (body.size() & 1))
    c.push_back(0);
  return c;
}

// "RIFF" size "WAVE" followed by the chunks as given.
inline std::vector<uint8_t> Riff(std::initializer_list<std::vector<uint8_t>> chunks, const char* magic = "RIFF")
{
  std::vector<uint8_t> body;
  for (const auto& c : chunks)
    body.insert(body.end(), c.begin(), c.end());
  std::vector<uint8_t> file;
  PutId(file, magic);
  Put32(file, uint32_t(body.size() + 4));
  PutId(file, "WAVE");
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A 16-bit PCM WAV of the samples (one channel, or interleaved stereo).
inline std::vector<uint8_t> Wav16(const std::vector<float>& samples, uint16_t channels, uint32_t rate)
{
  std::vector<uint8_t> data;
  for (float s : samples)
    Put16(data, uint16_t(int16_t(std::lround(std::max(-1.0f, std::min(s, 32767.0f / 32768.0f)) * 32768.0f))));
  return Riff({FmtChunk(1, channels, rate, 16), Chunk("data", data)});
}
}  // namespace fixtures
