// Where layer 1's grains start while a host plays the plug-in block by block, and the host's transport to play it.
#pragma once

#include "tests/core/PlugFixture.h"
#include "tests/engine/grain/GrainVoiceTestAccess.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

struct GrainOnset
{
  int voice;
  double at;  // the sample at which the grain started
  double length;  // in samples
};

// The grains that each voice of layer 1 starts, read off the grains' phases after each block: a slot holds a new
// grain when it became active or its phase went back.
class GrainOnsetLog
{
public:
  explicit GrainOnsetLog(PlugUnderTest& p) : mPlug(p)
  {
    for (auto& voice : mPhase)
      voice.fill(-1.f);
  }

  void Process(int frames)
  {
    mPlug.host.Process(frames);
    mNow += frames;
    for (int v = 0; v < Layer::kVoices; ++v)
    {
      const auto& grains = GrainVoiceTestAccess::Grains(mPlug.plug.Engine().GetLayer(0).Voice(v));
      for (size_t k = 0; k < grains.size(); ++k)
      {
        const Grain& g = grains[k];
        float& phase = mPhase[size_t(v)][k];
        const float before = phase;
        phase = g.active ? g.phase : -1.f;
        if (g.active && (before < 0.f || g.phase < before))
          onsets.push_back({v, double(mNow) - double(g.phase) * double(g.length), double(g.length)});
      }
    }
  }

  // Where one voice's grains started, in the order they were seen.
  std::vector<double> Starts(int voice) const
  {
    std::vector<double> out;
    for (const GrainOnset& o : onsets)
      if (o.voice == voice)
        out.push_back(o.at);
    return out;
  }

  std::vector<GrainOnset> onsets;

private:
  PlugUnderTest& mPlug;
  int64_t mNow = 0;
  std::array<std::array<float, kGrainPoolSize>, Layer::kVoices> mPhase{};
};

// The host's transport running at `bpm`, the block's first sample at `samplePos` on beat `ppq`.
inline iplug::ITimeInfo Running(double bpm, int64_t samplePos, double ppq)
{
  iplug::ITimeInfo info;
  info.mTransportIsRunning = true;
  info.mTempo = bpm;
  info.mSamplePos = double(samplePos);
  info.mPPQPos = ppq;
  return info;
}

// The first whole sample at or after the point `beats` past the transport's start; the margin keeps a point that
// the beat arithmetic puts a hair past a whole sample on that sample.
inline double FirstSampleAtOrAfter(double beats, double samplesPerBeat)
{
  return std::ceil(beats * samplesPerBeat - 1e-6);
}
