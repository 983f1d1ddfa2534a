// How code that runs on more than one thread sets a parameter: each caller hands in the writer of its own thread,
// which knows that thread's way to tell the host.
#pragma once

#include "platform/iplug/IPlug.h"

class ParamWriter
{
public:
  // Sets the parameter (normalised value, constrained), routes it and tells the host.
  virtual void Set(int paramIdx, double normalizedValue) = 0;
  // A motion of the plug-in's own: Aim tells the host where the parameter goes (IPlug::ValueForHost) as it sets off
  // or turns, and each Step sets and routes the parameter on its way there, telling the host nothing.
  virtual void Aim(int paramIdx) = 0;
  virtual void Step(int paramIdx, double normalizedValue) = 0;

protected:
  ~ParamWriter() = default;
};

// UI thread, or a thread of the plug-in's own standing in for it: a whole host gesture per value (the VST3 wrapper
// delivers notifications raised off the UI thread on it).
class GestureParamWriter final : public ParamWriter
{
public:
  explicit GestureParamWriter(iplug::IPlug& plug) : mPlug(plug) {}
  void Set(int paramIdx, double normalizedValue) override { mPlug.SetParameterValue(paramIdx, normalizedValue); }
  void Aim(int paramIdx) override { mPlug.InformHostOfParamGesture(paramIdx); }
  void Step(int paramIdx, double normalizedValue) override
  {
    mPlug.StepParameterValue(paramIdx, normalizedValue, iplug::kUI);
  }

private:
  iplug::IPlug& mPlug;
};

// Audio thread, inside a block: the host hears of the value through the block's output, from its start.
class ProcessorParamWriter final : public ParamWriter
{
public:
  explicit ProcessorParamWriter(iplug::IPlug& plug) : mPlug(plug) {}
  void Set(int paramIdx, double normalizedValue) override
  {
    mPlug.SetParameterValueFromProcessor(paramIdx, normalizedValue, 0);
  }
  void Aim(int paramIdx) override { mPlug.InformHostOfParamTargetFromProcessor(paramIdx); }
  void Step(int paramIdx, double normalizedValue) override
  {
    mPlug.StepParameterValue(paramIdx, normalizedValue, iplug::kHost);
  }

private:
  iplug::IPlug& mPlug;
};
