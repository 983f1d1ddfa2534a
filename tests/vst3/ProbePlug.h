// A small plug-in that records what the VST3 wrapper hands it: blocks, parameter changes, MIDI and state.
#pragma once

#include "platform/iplug/IPlug.h"

#include <cmath>
#include <xmmintrin.h>
#include <string>
#include <vector>

namespace vst3test
{
class ProbePlug final : public iplug::IPlug
{
public:
  enum
  {
    kGain,
    kMode,
    kSwitch,
    kLongName,
    kNumProbeParams
  };
  static constexpr int32_t kStateMagic = 0x50524F42;

  struct Change
  {
    int paramIdx;
    iplug::EParamSource source;
    int sampleOffset;
  };

  static iplug::Config MakeConfig(iplug::EEdition edition)
  {
    iplug::Config config;
    config.nParams = kNumProbeParams;
    config.channelIOStr = "2-2";
    config.pluginName = "Probe";
    config.plugDoesMidiIn = edition == iplug::EEdition::Instrument;
    config.plugDoesMidiOut = true;
    config.plugDoesChunks = true;
    return config;
  }

  explicit ProbePlug(const iplug::InstanceInfo& info) : IPlug(info, MakeConfig(info.edition))
  {
    GetParam(kGain)->InitDouble("Gain", 0., -24., 24., 0.1, "dB");
    GetParam(kMode)->InitEnum("Mode", 1, {"V1→V2", "Both", "V2→V1"});
    GetParam(kSwitch)->InitBool("Switch", false);
    GetParam(kLongName)->InitDouble(std::string(200, 'n').c_str(), 0.5, 0., 1., 0.01);
  }

  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override
  {
    blockSizes.push_back(nFrames);
    flushModeAtBlock.push_back(_mm_getcsr() & 0x8040u);
    const double gain = std::pow(10., GetParam(kGain)->Value() / 20.);
    gainAtBlock.push_back(GetParam(kGain)->Value());
    tempoAtBlock.push_back(GetTempo());
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < nFrames; ++i)
        outputs[c][i] = inputs[c][i] * gain;
  }
  void ProcessMidiMsg(const iplug::IMidiMsg& msg) override
  {
    midi.push_back(msg);
    if (echoMidi)
      SendMidiMsg(msg);
  }
  using iplug::IPlug::OnParamChange;
  void OnParamChange(int paramIdx, iplug::EParamSource source, int sampleOffset) override
  {
    changes.push_back({paramIdx, source, sampleOffset});
  }
  void OnReset() override
  {
    ++resets;
    SetLatency(latencyToReport);
  }
  bool SerializeState(iplug::IByteChunk& chunk) const override
  {
    return chunk.Put(&kStateMagic) > 0 && SerializeParams(chunk);
  }
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override
  {
    int32_t magic = 0;
    const int pos = chunk.Get(&magic, startPos);
    if (pos < 0 || magic != kStateMagic)
      return -1;
    return UnserializeParams(chunk, pos);
  }

  std::vector<int> blockSizes;
  std::vector<unsigned> flushModeAtBlock; // FTZ and DAZ bits of the MXCSR
  std::vector<double> gainAtBlock;
  std::vector<double> tempoAtBlock;
  std::vector<iplug::IMidiMsg> midi;
  std::vector<Change> changes;
  int resets = 0;
  bool echoMidi = false;
  int latencyToReport = 0;
};
} // namespace vst3test
