// A small plug-in that records what the VST3 wrapper hands it: blocks, parameter changes, MIDI, state and the
// opening and closing of its editor, which holds one button that toggles the Switch parameter.
#pragma once

#include "platform/iplug/IPlug.h"
#include "platform/visage/ApplicationEditor.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace vst3test
{
// Toggles a switch parameter as one editor gesture per click.
class ProbeButton final : public visage::Frame
{
public:
  // Keeps only a reference to the plug-in, which owns the button and so outlives it.
  ProbeButton(iplug::IPlugAPIBase& plug, int paramIdx) : Frame("probeButton"), mPlug(plug), mParamIdx(paramIdx) {}
  void draw(visage::Canvas& canvas) override
  {
    canvas.setColour(0xFF30A0F0u);
    canvas.rectangle(0, 0, width(), height());
  }
  void mouseDown(const visage::MouseEvent&) override
  {
    // A value above 0.5 counts as on and goes to 0, anything else goes to 1, so each press flips
    // the switch.
    mPlug.SetParameterValue(mParamIdx, mPlug.GetParam(mParamIdx)->GetNormalized() > 0.5 ? 0. : 1.);
  }

private:
  iplug::IPlugAPIBase& mPlug;
  int mParamIdx;
};

class ProbePlug final : public iplug::IPlug
{
public:
  // Indices for GetParam, with the count last; MakeConfig passes that count on, so a new parameter
  // belongs before it.
  enum
  {
    kGain,
    kMode,
    kSwitch,
    kLongName,
    kNumProbeParams
  };
  // Written in front of the parameters and compared on both ways of loading, so foreign bytes are
  // refused before any value is taken from them.
  static constexpr int32_t kStateMagic = 0x50524F42;

  struct Change
  {
    int paramIdx;
    iplug::EParamSource source;
    int sampleOffset;
  };

  // Static, because its result is an argument for the base class's constructor. Only the MIDI
  // input depends on the edition.
  static iplug::Config MakeConfig(iplug::EEdition edition)
  {
    iplug::Config config;
    config.nParams = kNumProbeParams;
    config.channelIOStr = "2-2";
    config.pluginName = "Probe";
    config.plugDoesMidiIn = edition == iplug::EEdition::Instrument;
    config.plugDoesMidiOut = true;
    config.plugDoesChunks = true;
    config.plugWidth = 300;
    config.plugHeight = 200;
    config.plugMinWidth = 200;
    config.plugMinHeight = 150;
    config.plugMaxWidth = 600;
    config.plugMaxHeight = 400;
    return config;
  }

  explicit ProbePlug(const iplug::InstanceInfo& info) : IPlug(info, MakeConfig(info.edition))
  {
    GetParam(kGain)->InitDouble("Gain", 0., -24., 24., 0.1, "dB");
    GetParam(kMode)->InitEnum("Mode", 1, {"V1→V2", "Both", "V2→V1"});
    GetParam(kSwitch)->InitBool("Switch", false);
    // A name of 200 characters is longer than the 127 that a VST3 title can hold.
    GetParam(kLongName)->InitDouble(std::string(200, 'n').c_str(), 0.5, 0., 1., 0.01);
  }

  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override
  {
    blockSizes.push_back(nFrames);
    // The MXCSR belongs to the thread, so it is read here, where the audio is rendered. With both
    // modes on the entry is 0x8040.
    flushModeAtBlock.push_back(_mm_getcsr() & 0x8040u);
    // Decibels to a factor: 0 dB gives 1, -20 dB gives 0.1. It is computed once and holds for the
    // whole block.
    const double gain = std::pow(10., GetParam(kGain)->Value() / 20.);
    gainAtBlock.push_back(GetParam(kGain)->Value());
    tempoAtBlock.push_back(GetTempo());
    framesProcessed += nFrames;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < nFrames; ++i)
        outputs[c][i] = inputs[c][i] * gain;
  }
  void ProcessMidiMsg(const iplug::IMidiMsg& msg) override
  {
    midi.push_back(msg);
    // The count grows only at the end of ProcessBlock, so a message that arrives after one
    // finished block of 512 frames is noted with 512.
    midiAtFrame.push_back(framesProcessed);
    if (echoMidi)
      SendMidiMsg(msg);
    // The 7-bit controller value becomes a normalised one, 127 giving 1 and 0 giving 0, and keeps
    // the message's offset in the block.
    if (controllerSets >= 0 && msg.StatusMsg() == iplug::IMidiMsg::kControlChange)
      SetParameterValueFromProcessor(controllerSets, msg.mData2 / 127., msg.mOffset);
  }
  using iplug::IPlug::OnParamChange;
  // The using-declaration above keeps the base class's other overloads visible, which this one
  // would otherwise hide.
  void OnParamChange(int paramIdx, iplug::EParamSource source, int sampleOffset) override
  {
    changes.push_back({paramIdx, source, sampleOffset});
  }
  void OnReset() override
  {
    ++resets;
    // Reported only on a reset, so a test that changes latencyToReport sees the effect after the
    // next one.
    SetLatency(latencyToReport);
  }
  bool SerializeState(iplug::IByteChunk& chunk) const override
  {
    return chunk.Put(&kStateMagic) > 0 && SerializeParams(chunk);
  }
  // Returns -1 for a short chunk or a wrong first word, before any parameter is touched.
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override
  {
    int32_t magic = 0;
    const int pos = chunk.Get(&magic, startPos);
    if (pos < 0 || magic != kStateMagic)
      return -1;
    return UnserializeParams(chunk, pos);
  }
  // Reads the layout that SerializeState writes, but from a stream and into values. The first word
  // is put together as little-endian explicitly.
  bool ReadStateParamValues(iplug::IByteSource& source, std::vector<double>& values) override
  {
    uint8_t bytes[4];
    int32_t magic = 0;
    if (!source.Read(bytes, 4))
      return false;
    iplug::IByteChunk::LoadLittleEndian(bytes, &magic);
    return magic == kStateMagic && iplug::IPlug::ReadStateParamValues(source, values);
  }

  void OnUIOpen() override
  {
    ++uiOpens;
    // Without an application editor the opening is still counted, but no button is made and button
    // stays null.
    if (visage::ApplicationEditor* root = GetApplicationEditor())
    {
      button = std::make_unique<ProbeButton>(*this, kSwitch);
      root->addChild(button.get());
      button->setBounds(kButtonBounds);
    }
  }
  void OnUIClose() override
  {
    ++uiCloses;
    // A test that holds a copy of this pointer can still read the count after the plug-in is
    // destroyed, which uiCloses does not allow.
    ++*closesSeen;
    button.reset();  // leaves the application editor
  }
  void OnIdle() override { ++idleTicks; }

  static constexpr visage::Bounds kButtonBounds{20, 30, 60, 40};
  std::unique_ptr<ProbeButton> button;
  int uiOpens = 0;
  int uiCloses = 0;
  std::shared_ptr<int> closesSeen = std::make_shared<int>(0);  // outlives the plug-in
  int idleTicks = 0;
  std::vector<int> blockSizes;
  std::vector<unsigned> flushModeAtBlock;  // FTZ and DAZ bits of the MXCSR
  std::vector<double> gainAtBlock;
  std::vector<double> tempoAtBlock;
  std::vector<iplug::IMidiMsg> midi;
  std::vector<long> midiAtFrame;  // frames processed before each message arrived
  long framesProcessed = 0;
  std::vector<Change> changes;
  int resets = 0;
  bool echoMidi = false;
  int controllerSets = -1;  // the parameter a control change sets from the audio thread, -1 none
  int latencyToReport = 0;
};
}  // namespace vst3test
