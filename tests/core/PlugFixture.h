// A plug-in under the test host, prepared at 48 kHz, with a plain-value setter that routes like host automation.
#pragma once

#include "core/MakePlug.h"
#include "engine/modulation/ModulationEngine.h"
#include "params/EParams.h"
#include "platform/iplug/TestHost.h"
#include "storage/SampleBuffer.h"

#include <cmath>
#include <vector>

// One second at 48 kHz of 0.5 * sin(step * i) in both channels, as a loaded sample.
inline void FillTone(SampleBuffer& buffer, float step)
{
  for (size_t i = 0; i < 48000; ++i)
    buffer.left[i] = buffer.right[i] = 0.5f * std::sin(step * float(i));
  buffer.sampleRate = 48000.f;
  buffer.length = 48000;
}

// MakePlug as the factory the test host takes.
inline std::unique_ptr<iplug::IPlug> MakeTestPlug(const iplug::InstanceInfo& info) { return MakePlug(info); }

struct PlugUnderTest
{
  explicit PlugUnderTest(iplug::EEdition edition = iplug::EEdition::Instrument, iplug::EAPI api = iplug::kAPITest)
    : host(MakeTestPlug, edition, api), plug(host.PlugAs<TessaloomV2>())
  {
    host.Reset(48000., 512);
  }

  // A plain value, as the host's automation of that parameter would deliver it.
  void Set(int paramIdx, double plain, iplug::EParamSource source = iplug::kHost)
  {
    plug.GetParam(paramIdx)->Set(plain);
    plug.OnParamChange(paramIdx, source, 0);
  }
  // Lane 0's step sequencer driving the destination at full amount, every step at the same level.
  void SetSteadyStepLane(int destination, double level)
  {
    Set(kLane0Source, kModSourceStepSeq);
    Set(kLane0Dest, destination);
    Set(kLane0Amount, 1.);
    for (int s = 0; s < kLaneNumSteps; ++s)
      Set(kLane0Step0 + s, level);
  }
  double Value(int paramIdx) const { return plug.GetParam(paramIdx)->Value(); }
  // Blocks for longer than a controller's moves take to settle, so the host hears where they ended.
  void SettleMoves() { SettleMovesOf(host); }
  static void SettleMovesOf(iplug::TestHost& host)
  {
    for (int block = 0; block < 30; ++block)
      host.Process(512);
    host.Process(64);
  }
  GrainVoice& Voice(int layer) { return plug.Engine().GetLayer(layer).Voice(0); }

  // Peak and RMS over both output channels of the last block; false when a sample is not finite.
  bool Measure(double& peak, double& rms) const
  {
    peak = 0.;
    double sum = 0.;
    size_t n = 0;
    for (int c = 0; c < 2; ++c)
      for (double s : host.Output(c))
      {
        if (!std::isfinite(s))
          return false;
        peak = std::max(peak, std::fabs(s));
        sum += s * s;
        ++n;
      }
    rms = n > 0 ? std::sqrt(sum / double(n)) : 0.;
    return true;
  }

  // RMS over both output channels of the next `blocks` blocks of `frames` each.
  double RenderedRms(int blocks, int frames)
  {
    double sum = 0.;
    size_t n = 0;
    for (int b = 0; b < blocks; ++b)
    {
      host.Process(frames);
      for (int c = 0; c < 2; ++c)
        for (double s : host.Output(c))
        {
          sum += s * s;
          ++n;
        }
    }
    return n > 0 ? std::sqrt(sum / double(n)) : 0.;
  }

  iplug::TestHost host;
  TessaloomV2& plug;
};
