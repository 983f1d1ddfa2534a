// The display snapshot's live and status parts, and the audio block's hand-overs they read.
#include "core/DisplayPublisher.h"

#include "params/EParams.h"

#include "engine/spectral/PublishedSpectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The snapshot's records hold what the engine publishes, at the engine's sizes.
static_assert(DisplaySnapshot::kSpectrumBins == PublishedSpectrum::kBins);
// PublishFrequencyDisplays loops to the engine's slot count and PublishModulationDisplay to its
// lane and target counts, writing into arrays of the snapshot's sizes. If the two sides differed,
// those loops would run past the arrays or leave entries unfilled.
static_assert(DisplaySnapshot::kCaptureSlots == SpectralProcessor::kCaptureSlots);
static_assert(DisplaySnapshot::kModLanes == ModulationEngine::kLanes);
static_assert(DisplaySnapshot::kMacroTargets == kMacroDestinationCount);

// Relaxed stores are enough because each value stands alone: a reader may see some destinations
// from this slice and others from the one before. The mask keeps the index on 0 or 1, so a layer
// of 2 would land on 0.
void DisplayPublisher::PublishModulation(int layer, const std::array<float, kModDestinationCount>& modulation)
{
  auto& shown = mModIndicators[size_t(layer & 1)];
  for (size_t d = 0; d < shown.size(); ++d)
    shown[d].store(modulation[d], std::memory_order_relaxed);
}

// Only voice 0 feeds the display, in instrument mode too. All three heads are written whatever the
// count, so the reader must use the count to know which ones play.
void DisplayPublisher::PublishHeads(int layer)
{
  Layer& l = mSources.engine.GetLayer(layer);
  GrainVoice& voice = l.Voice(0);
  Heads& heads = mHeads[size_t(layer & 1)];
  heads.count.store(voice.headCount, std::memory_order_relaxed);
  const bool stretch = !l.InstrumentMode() && l.Engine() == Layer::kStretch;
  for (size_t h = 0; h < 3; ++h)
  {
    float pos = h == 0 ? voice.Position() : voice.HeadPosition(int32_t(h));
    // Head 0 is published with speed 0 in every mode, and a stretch layer publishes 0 for all
    // three heads.
    float speed = h == 0 || stretch ? 0.f : voice.headSpeed[h].Load();
    // Outside instrument mode a stretch layer plays from its own engine, so that engine's position
    // replaces the voice's for each head.
    if (stretch)
      pos = l.Stretch().engine.CurrentPosition();
    heads.position[h].store(pos, std::memory_order_relaxed);
    heads.speed[h].store(speed, std::memory_order_relaxed);
  }
}

void DisplayPublisher::PublishGrains()
{
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
  {
    // Clearing the flag before collecting makes each request good for one collection, and a
    // request that arrives during the work stays set for the next block. With nobody asking, the
    // audio thread skips the voices altogether.
    if (!mGrainsWanted[size_t(layer)].exchange(false, std::memory_order_acq_rel))
      continue;
    Layer& l = mSources.engine.GetLayer(layer);
    GrainSet set;
    const int voices = l.InstrumentMode() ? Layer::kVoices : 1;
    // The voices share one array: each writes behind the grains already there and is told how much
    // room is left. If voice 0 gives 40 of the 64, voice 1 may add 24, and a full array ends the
    // loop.
    for (int v = 0; v < voices && set.count < kGrainMarkers; ++v)
      set.count += l.Voice(v).CollectGrainDisplay(set.grains.data() + set.count, kGrainMarkers - set.count);
    // A set with no grains is stored as well, so the markers of grains that have ended do not
    // linger.
    mGrains[size_t(layer)].Store(set);
  }
}

float DisplayPublisher::ModIndicator(int layer, int destination) const
{
  if (destination < 0 || destination >= kModDestinationCount)
    return 0.f;
  return mModIndicators[size_t(layer & 1)][size_t(destination)].load(std::memory_order_relaxed);
}

// Reads first and asks afterwards, so what comes back answers an earlier request and the markers
// trail the audio a little. Entries of out past the returned count are left as they were.
int DisplayPublisher::TakeGrains(int layer, std::array<GrainDisplayInfo, kGrainMarkers>& out)
{
  const auto i = size_t(layer & 1);
  GrainSet set;
  mGrains[i].Load(set);
  mGrainsWanted[i].store(true, std::memory_order_release);
  const int count = std::clamp(int(set.count), 0, kGrainMarkers);
  std::copy_n(set.grains.begin(), count, out.begin());
  return count;
}

// None of these steps reads what another wrote into the snapshot, so their order is free; what
// they do need is the caller's hold on the sample lock.
void DisplayPublisher::PublishLive()
{
  PublishMeters();
  PublishLanes();
  PublishFrequencyDisplays();
  PublishModulationDisplay();
  PublishTempo();
}

void DisplayPublisher::PublishStatus(bool loadIdle, const DisplaySnapshot::Controllers& controllers)
{
  mDisplay.loadIdle = loadIdle;
  mDisplay.controllers = controllers;
}

void DisplayPublisher::PublishMeters()
{
  for (int channel = 0; channel < 2; ++channel)
    mDisplay.levelDb[size_t(channel)] = mSources.output.OutputLevelDb(channel);
  mDisplay.gainReductionDb = mSources.compressor.GainReductionDb();
}

void DisplayPublisher::PublishLanes()
{
  LayerEngine& engine = mSources.engine;
  const bool freeMode = mSources.routed.PlayMode() == 0;
  for (int layer = 0; layer < 2; ++layer)
  {
    DisplaySnapshot::Lane& lane = mDisplay.lanes[size_t(layer)];
    SampleBuffer* own = engine.Layer2OwnBuffer();
    // Layer 2 shows its own buffer only when it is independent and that buffer exists; otherwise
    // both lanes show layer 1's.
    const SampleBuffer* buffer =
      layer == 0 || !engine.Layer2Independent() || own == nullptr ? &engine.Layer1Buffer() : own;
    lane.recording = buffer->recording.load(std::memory_order_acquire);
    lane.liveLoop = buffer->IsLiveLoop();
    // Never more than both channels hold, so the display never draws past the audio.
    lane.length = buffer->ReadableFrames();
    // With either channel empty the lane lets go of its peaks. Otherwise the pointer is copied
    // only when the buffer has a different overview; peaks added to the same one show through the
    // shared pointer.
    if (buffer->left.empty() || buffer->right.empty())
      lane.overview.reset();
    else if (lane.overview != buffer->overview)
      lane.overview = buffer->overview;
    lane.effectiveLength = buffer->EffectiveLength();
    lane.writeIndex = buffer->writeIndex;
    lane.maxRecordFrames = buffer->maxRecordFrames;
    lane.readRate = buffer->ReadRate();

    // Grains, as the audio block collected them after a block this tick asked for.
    Layer& l = engine.GetLayer(layer);
    lane.stretchFree = freeMode && l.Engine() == Layer::kStretch;
    std::array<GrainDisplayInfo, kGrainMarkers> grains;
    // Skipping TakeGrains also skips its request, so the audio block collects nothing for a
    // free-running stretch layer. The local array starts unset, and only its first grainCount
    // entries are read.
    lane.grainCount = lane.stretchFree ? 0 : TakeGrains(layer, grains);
    for (int g = 0; g < lane.grainCount; ++g)
    {
      const GrainDisplayInfo& in = grains[size_t(g)];
      lane.grains[size_t(g)] = {in.centre, in.phase, in.window, in.pan, in.head};
    }

    // Play position and heads as the audio block publishes them.
    const Heads& heads = mHeads[size_t(layer)];
    for (size_t h = 0; h < 3; ++h)
    {
      lane.headPositions[h] = heads.position[h].load(std::memory_order_relaxed);
      lane.headSpeeds[h] = heads.speed[h].load(std::memory_order_relaxed);
    }
    // The count is kept within 1 to 3 to match the three-entry position and speed arrays.
    lane.headCount = std::clamp(heads.count.load(std::memory_order_relaxed), 1, 3);
    lane.playing = mSources.routed.Playing() && mSources.routed.LayerEnabled(layer);
    lane.grainSize = l.Voice(0).EffectiveGrainSize();
  }
  // A load installed since the last tick names its file.
  mSources.names.CopyShownIfChanged(mDisplay.fileName);
}

void DisplayPublisher::PublishFrequencyDisplays()
{
  const iplug::IPluginBase& params = mSources.params;
  for (int layer = 0; layer < 2; ++layer)
  {
    DisplaySnapshot::Spectrum& shown = mDisplay.spectra[size_t(layer)];
    // Layer 2's parameters repeat layer 1's at a fixed distance, so one set of ids serves both
    // layers.
    const int offset = layer * kLayer2ParamOffset;
    SpectralProcessor& spectral = mSources.engine.GetLayer(layer).Spectral();
    spectral.ReadLatestFrame(shown.live.data());
    // The frozen magnitudes are read only while the stage is frozen. When held is false the array
    // may still carry an older spectrum, so held has to be checked first.
    shown.held = spectral.IsFrozen() && spectral.ReadFrozenMagnitudes(shown.frozen.data());
    // The filled slots are packed in order so that the scan moves over them alone and skips the
    // gaps.
    std::array<int, SpectralProcessor::kCaptureSlots> listed{};
    int n = 0;
    int firstFree = -1;
    for (int slot = 0; slot < SpectralProcessor::kCaptureSlots; ++slot)
    {
      shown.filled[size_t(slot)] = spectral.IsSlotFilled(slot);
      if (shown.filled[size_t(slot)])
        listed[size_t(n++)] = slot;
      else if (firstFree < 0)
        firstFree = slot;
    }
    // When every slot is filled none is free, and the -1 becomes slot 0.
    shown.firstFree = std::max(firstFree, 0);
    shown.scanSlot = -1;
    if (params.GetParam(kV1SAO + offset)->Value() > 0.5 && n > 0)
    {
      // The scan shown is the parameter plus the last block's modulation, limited to 0 to 1 so
      // that it can index the list.
      const double scan =
        std::clamp(double(ModIndicator(layer, kModScan)) + params.GetParam(kV1Scan + offset)->Value(), 0., 1.);
      // With slots 1, 4 and 6 filled, n is 3: a scan of 0.5 gives entry 1, slot 4. A scan of 1
      // would give entry 3, one past the last, so it is held to entry 2, slot 6.
      shown.scanSlot = listed[size_t(std::min(static_cast<int>(n * scan), n - 1))];
    }
    // Not a number while the stage is off or its tracker has locked on nothing: the readout then shows its dash.
    const bool stageOn = params.GetParam(kV1SpecOn + offset)->Value() > 0.5 && spectral.IsOn();
    const float detected = stageOn ? spectral.DetectedFundamental() : 0.f;
    shown.detected = detected > 0.f ? detected : std::numeric_limits<float>::quiet_NaN();
  }
}

void DisplayPublisher::PublishModulationDisplay()
{
  for (int layer = 0; layer < 2; ++layer)
    for (int d = 0; d < kModDestinationCount; ++d)
      mDisplay.modulation[size_t(layer)][size_t(d)] = ModIndicator(layer, d);
  for (int lane = 0; lane < ModulationEngine::kLanes; ++lane)
  {
    const ModulationEngine::LaneDisplay shown = mSources.modulation.PublishedLaneDisplay(lane);
    mDisplay.laneActivity.sequencerSteps[size_t(lane)] = shown.sequencerStep;
    mDisplay.laneActivity.euclidSteps[size_t(lane)] = shown.euclidStep;
    mDisplay.laneActivity.outputs[size_t(lane)] = shown.output;
  }
  for (int layer = 0; layer < 2; ++layer)
  {
    const LayerMacro& macro = mSources.macros[size_t(layer)];
    DisplaySnapshot::Macro& shown = mDisplay.macros[size_t(layer)];
    for (int t = 0; t < kMacroDestinationCount; ++t)
    {
      shown.added[size_t(t)] = macro.AddedValue(t);
      // The weight is limited to 0 to 1 for display, while the added value beside it is passed on
      // unlimited.
      shown.weight[size_t(t)] = std::clamp(macro.EffectiveAmount(t), 0.f, 1.f);
      shown.target[size_t(t)] = macro.Target(t);
    }
  }
}

void DisplayPublisher::PublishTempo()
{
  // With no audio running (or before the host starts) a typed tempo stays: it is what the next block will use.
  const double bpm = mSources.params.GetParam(kBPM)->Value();
  const int64_t lastBlockEnd = mSources.blockGate.LastBlockEndNs();
  // The remembered value starts as not a number, which equals nothing, so the first tick always
  // counts as a change.
  if (!(bpm == mBpmSeen))
  {
    mBpmSeen = bpm;
    mBpmSeenAtBlockEnd = lastBlockEnd;
  }
  // If the parameter goes from 120 to 140 while the last block ended at 5000, the field shows 140
  // until that clock moves. From then on it shows the routed tempo, which may differ from the
  // parameter.
  mDisplay.tempo = lastBlockEnd == mBpmSeenAtBlockEnd ? static_cast<float>(bpm) : mSources.routed.Tempo();
}
