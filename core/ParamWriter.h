// How code that runs on more than one thread sets a parameter: each caller hands in the writer of its own thread,
// which knows that thread's way to tell the host.
#pragma once

#include "platform/iplug/IPlug.h"

class ParamWriter
{
public:
  // Sets the parameter (normalised value, constrained), routes it and tells the host.
  virtual void Set(int paramIdx, double normalizedValue) = 0;
  // A controller's move (IPlug::MoveParameterValue): sets and routes the parameter, telling the host nothing. The
  // audio block's moves settle by its blocks alone, as the host's timeline goes on.
  virtual void Move(int paramIdx, double normalizedValue) = 0;
  // A controller's move that sets the parameter going without setting it (IPlug::NoteOwnMove): a glide's new aim.
  virtual void NoteMove(int paramIdx) = 0;
  // A step of a glide toward where the parameter goes (IPlug::ValueForHost): sets and routes it, telling the host
  // nothing.
  virtual void Step(int paramIdx, double normalizedValue) = 0;
  // Moves of the parameter settled: tells the host where it ends (IPlug::HostView).
  virtual void Tell(int paramIdx) = 0;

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
  void Move(int paramIdx, double normalizedValue) override
  {
    mPlug.MoveParameterValue(paramIdx, normalizedValue, iplug::kUI, -1);
  }
  void NoteMove(int paramIdx) override { mPlug.NoteOwnMove(paramIdx); }
  void Step(int paramIdx, double normalizedValue) override
  {
    mPlug.StepParameterValue(paramIdx, normalizedValue, iplug::kUI);
  }
  void Tell(int paramIdx) override { mPlug.InformHostOfParamGesture(paramIdx); }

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
  void Move(int paramIdx, double normalizedValue) override
  {
    mPlug.MoveParameterValue(paramIdx, normalizedValue, iplug::kHost, 0, true);
  }
  void NoteMove(int paramIdx) override { mPlug.NoteOwnMove(paramIdx, true); }
  void Step(int paramIdx, double normalizedValue) override
  {
    mPlug.StepParameterValue(paramIdx, normalizedValue, iplug::kHost);
  }
  void Tell(int paramIdx) override { mPlug.InformHostOfParamTargetFromProcessor(paramIdx); }

private:
  iplug::IPlug& mPlug;
};
