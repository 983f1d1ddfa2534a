// The editor's display snapshot and the audio block's hand-overs to it: the modulation indicators, the head
// positions and the grains the voices play. The audio block publishes through atomics and one AtomicRecord per
// layer, never waiting; the UI thread builds the snapshot from them and from what it reads under the shared side of
// the sample swap lock.
#pragma once

#include "core/BlockGate.h"
#include "core/DisplaySnapshot.h"
#include "core/LayerSampleNames.h"
#include "core/RoutedState.h"
#include "engine/dsp/AtomicRecord.h"
#include "engine/grain/GrainVoice.h"
#include "engine/layer/LayerEngine.h"
#include "engine/modulation/LayerMacro.h"
#include "engine/modulation/ModDestinations.h"
#include "engine/modulation/ModulationEngine.h"
#include "engine/output/Compressor.h"
#include "engine/output/OutputChain.h"
#include "platform/iplug/IPluginBase.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

class DisplayPublisher
{
public:
  static constexpr int kGrainMarkers = DisplaySnapshot::kGrainMarkers;

  // What the snapshot reads; the publisher changes none of it.
  struct Sources
  {
    const iplug::IPluginBase& params;
    LayerEngine& engine;
    const OutputChain& output;
    const Compressor& compressor;
    const ModulationEngine& modulation;
    const std::array<LayerMacro, 2>& macros;
    const RoutedState& routed;
    const LayerSampleNames& names;
    const BlockGate& blockGate;
  };
  explicit DisplayPublisher(const Sources& sources) : mSources(sources) {}

  // Audio thread, each slice: a layer's modulation per destination, and its heads' positions and speeds.
  void PublishModulation(int layer, const std::array<float, kModDestinationCount>& modulation);
  void PublishHeads(int layer);
  // Audio thread, after a block: the grains of each layer whose display the UI thread asked for since.
  void PublishGrains();

  // Any thread: the last block's modulation of a layer's destination (0 for an unknown one), and head 0's
  // position as the last block left it.
  float ModIndicator(int layer, int destination) const;
  float PlayheadPosition(int layer) const
  {
    return mHeads[size_t(layer & 1)].position[0].load(std::memory_order_relaxed);
  }

  // UI thread: the grains the layer's voices played after the last block since the previous call, which asks the
  // audio block for the next collection.
  int TakeGrains(int layer, std::array<GrainDisplayInfo, kGrainMarkers>& out);
  // UI thread, holding the shared side of the sample swap lock: meters, waveform lanes, frequency displays,
  // modulation and tempo (the kDisplayLive part).
  void PublishLive();
  // UI thread: the load and controller state (the kDisplayStatus part).
  void PublishStatus(bool loadIdle, const DisplaySnapshot::Controllers& controllers);

  // UI thread: the snapshot, which the plug-in's other publishing steps fill in too (banner, preset label).
  DisplaySnapshot& Snapshot() { return mDisplay; }
  const DisplaySnapshot& Snapshot() const { return mDisplay; }

private:
  void PublishMeters();
  void PublishLanes();
  void PublishFrequencyDisplays();
  void PublishModulationDisplay();
  void PublishTempo();

  Sources mSources;
  DisplaySnapshot mDisplay;
  // Written by the audio block, read by any thread.
  std::array<std::array<std::atomic<float>, kModDestinationCount>, 2> mModIndicators{};
  struct Heads
  {
    std::atomic<int32_t> count{1};
    std::array<std::atomic<float>, 3> position{};
    std::array<std::atomic<float>, 3> speed{};
  };
  std::array<Heads, 2> mHeads;
  // The grains of a layer, stored whole by the audio block after a block the UI thread asked for.
  struct GrainSet
  {
    int32_t count = 0;
    std::array<GrainDisplayInfo, kGrainMarkers> grains{};
  };
  std::array<AtomicRecord<GrainSet>, 2> mGrains;
  std::array<std::atomic<bool>, 2> mGrainsWanted{};
  // UI thread: the BPM parameter as the last tick saw it, and the block clock then: until a block has run since,
  // the tempo field shows the parameter rather than the tempo of the last block.
  double mBpmSeen = std::numeric_limits<double>::quiet_NaN();
  int64_t mBpmSeenAtBlockEnd = 0;
};
