// Basic types and enumerations shared by every part of the plug-in framework layer.
#pragma once

#include <cstdint>

namespace iplug
{
// Audio samples cross the framework as doubles; wrappers convert from the host's format.
using sample = double;

// The session sample rates an instance runs at, in Hz: a state stores its audio at one of them, so every save
// restores. Wrappers refuse a set-up outside the range.
inline constexpr double kMinSessionSampleRate = 1000.;
inline constexpr double kMaxSessionSampleRate = 768000.;
// The largest state chunk a wrapper reads, so that a garbage stream cannot exhaust memory; a plug-in writes none
// larger, so every save restores.
inline constexpr uint64_t kMaxStateChunkBytes = uint64_t{512} << 20;

// Who changed a parameter. The numbers are part of the framework's contract with the plug-in.
enum EParamSource
{
  kReset = 0,
  kHost = 1,
  kPresetRecall = 2,
  kUI = 3,
  kDelegate = 4,
  kRecompile = 5,
  kUnknown = 6,
};

enum ERoute
{
  kInput = 0,
  kOutput = 1,
};

// The hosting API the plug-in object runs under.
enum EAPI
{
  kAPIAPP = 0,  // the standalone program
  kAPIVST3 = 1,  // a VST3 module inside a host
  kAPITest = 2,  // the headless test host
};

// Which of the two product editions an instance belongs to.
enum class EEdition
{
  Instrument,
  Effect,
};

// Four-character code as a 32-bit integer, first character in the top byte ('Tsl2').
constexpr int32_t FourCC(const char (&code)[5])
{
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(code[3])));
}
}  // namespace iplug
