// A small plug-in for tests of the standalone host: no inputs, two outputs, silence, and a record of its editor's
// life; and one that plays a steady level instead.
#pragma once

#include "platform/iplug/IPlug.h"

#include <algorithm>
#include <utility>

inline iplug::Config SilentPlugConfig()
{
  iplug::Config config;
  config.channelIOStr = "0-2";
  config.plugWidth = 400;
  config.plugHeight = 300;
  config.plugMinWidth = 200;
  config.plugMaxWidth = 800;
  config.plugMinHeight = 150;
  config.plugMaxHeight = 600;
  return config;
}

class SilentPlug : public iplug::IPlug
{
public:
  explicit SilentPlug(const iplug::InstanceInfo& info) : IPlug(info, SilentPlugConfig()) {}
  void OnUIOpen() override { opened = GetApplicationEditor() != nullptr; }
  void OnUIClose() override { closed = true; }
  void OnParentWindowResize(int width, int height) override
  {
    IPlug::OnParentWindowResize(width, height);
    lastResize = {width, height};
  }
  bool opened = false;
  bool closed = false;
  std::pair<int, int> lastResize;
};

// A plug-in that plays a steady level on both outputs, so every frame that reaches a device shows whether it was
// processed.
inline constexpr float kSteadyLevel = 0.25f;
class SteadyPlug final : public SilentPlug
{
public:
  using SilentPlug::SilentPlug;
  void ProcessBlock(iplug::sample**, iplug::sample** outputs, int nFrames) override
  {
    for (int c = 0; c < 2; ++c)
      std::fill_n(outputs[c], nFrames, iplug::sample{kSteadyLevel});
  }
};
