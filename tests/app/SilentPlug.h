// A small plug-in for tests of the standalone host: no inputs, two outputs, silence, and a record of its editor's
// life.
#pragma once

#include "platform/iplug/IPlug.h"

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
