// Test access to the plug-in's parts and steps that only tests drive directly.
#pragma once

#include "core/TessaloomV2.h"

struct TessaloomV2Probe
{
  static SampleSlots& Samples(TessaloomV2& plug) { return plug.mSamples; }
  static LiveRecorder& Live(TessaloomV2& plug) { return plug.mLive; }
  static ParamRouter& Router(TessaloomV2& plug) { return plug.mRouter; }
  static EngineBlock& Block(TessaloomV2& plug) { return plug.mBlock; }
  static ControllerHost& Host(TessaloomV2& plug) { return plug.mHost; }
};
