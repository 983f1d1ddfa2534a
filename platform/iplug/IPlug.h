// The base every plug-in class derives from: the API-facing base and the processor in one object. The hosting
// API and the edition are data in the instance info, so one class serves the standalone program and both modules.
#pragma once

#include "platform/iplug/IPlugAPIBase.h"
#include "platform/iplug/IPlugProcessor.h"

namespace iplug
{
class IPlug : public IPlugAPIBase, public IPlugProcessor
{
public:
  IPlug(const InstanceInfo& info, const Config& config) : IPlugAPIBase(info, config), IPlugProcessor(info, config) {}
};
}  // namespace iplug
