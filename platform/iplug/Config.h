// The settings record a plug-in hands to the framework: identity, I/O, MIDI, editor size and limits.
#pragma once

#include <cstdint>
#include <string>

namespace iplug
{
struct Config
{
  int nParams = 0;
  int nPresets = 0;
  std::string channelIOStr = "2-2";  // "in-out" pairs separated by spaces, e.g. "1-2 2-2"
  std::string pluginName;
  std::string productName;
  std::string mfrName;
  int vendorVersion = 0;  // major in the upper 16 bits, then minor and patch one byte each
  int32_t uniqueID = 0;
  int32_t mfrID = 0;
  int latency = 0;
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = false;
  int plugType = 0;
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  bool plugHostResize = false;
  std::string bundleID;
  std::string appGroupID;
};

// Largest input and output channel counts that the channel I/O string allows (0 for a malformed string).
struct ChannelLimits
{
  int maxInputs = 0;
  int maxOutputs = 0;
};
ChannelLimits ParseChannelIO(const std::string& channelIOStr);
}  // namespace iplug
