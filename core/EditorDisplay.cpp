// The editor's display snapshot, published by the idle tick while the editor is open: meters, waveform lanes,
// spectra, modulation and tempo under the sample lock, then the load and controller state, banners and the
// preset label; after each part the editor shows what it names.
#include "core/TessaloomV2.h"

#include "controllers/PluginControllers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

static_assert(DisplaySnapshot::kGrainMarkers == TessaloomV2::kGrainMarkers);

void TessaloomV2::FeedEditor()
{
  {
    // The layers' buffers, grains and spectra stay where they are while the editor reads them: the audio thread
    // skips its buffer swap for the blocks that overlap.
    SampleSwapLock::SharedHold hold(mSampleLock);
    PublishMeters();
    PublishLanes();
    PublishSpectra();
    PublishModulation();
    PublishTempo();
    ShowDisplay(kDisplayLive);
  }
  PublishStatus();
  ShowDisplay(kDisplayStatus);
  for (size_t layer = 0; layer < 2; ++layer)
  {
    if (!mAudioMailbox->failed[layer].load())
      continue;
    std::string error;
    {
      std::lock_guard<std::mutex> lock(mAudioMailbox->mutex);
      error = std::move(mAudioMailbox->error[layer]);
      mAudioMailbox->error[layer].clear();
      mAudioMailbox->failed[layer].store(false);
    }
    ShowEditorBanner("Couldn't load: ", error);
  }
  RefreshPresetStripLabel();
  // An arc ring on the edited layer's Position follows the moving play position rather than the set one.
  if (mControllers != nullptr && mControllers->adapter() != nullptr)
    mControllers->adapter()->setFeedbackOverride(0, mParamBridge.playheadPosition(mParamBridge.currentLayer()));
  if (mParamBridge.TakeRefresh())
    ShowDisplay(kDisplayAllValues);
}

int TessaloomV2::TakeGrainDisplay(int layer, std::array<GrainDisplayInfo, kGrainMarkers>& out)
{
  const auto i = size_t(layer & 1);
  GrainDisplaySet set;
  mGrainDisplay[i].Load(set);
  mGrainDisplayWanted[i].store(true, std::memory_order_release);
  const int count = std::clamp(int(set.count), 0, kGrainMarkers);
  std::copy_n(set.grains.begin(), count, out.begin());
  return count;
}

void TessaloomV2::PublishMeters()
{
  for (int channel = 0; channel < 2; ++channel)
    mDisplay.levelDb[size_t(channel)] = mOutputChain.OutputLevelDb(channel);
  mDisplay.gainReductionDb = mCompressor.GainReductionDb();
}

void TessaloomV2::PublishLanes()
{
  const bool freeMode = mPlayMode.load(std::memory_order_relaxed) == 0;
  for (int layer = 0; layer < 2; ++layer)
  {
    DisplaySnapshot::Lane& lane = mDisplay.lanes[size_t(layer)];
    SampleBuffer* own = mEngine.Layer2OwnBuffer();
    const SampleBuffer* buffer =
      layer == 0 || !mEngine.Layer2Independent() || own == nullptr ? &mEngine.Layer1Buffer() : own;
    lane.recording = buffer->recording.load(std::memory_order_acquire);
    lane.liveLoop = buffer->IsLiveLoop();
    // Never more than both channels hold, so a copy cannot run past the audio.
    lane.length = buffer->ReadableFrames();
    lane.samples = buffer->left.empty() || buffer->right.empty() ? nullptr : buffer->left.data();
    lane.effectiveLength = buffer->EffectiveLength();
    lane.writeIndex = buffer->writeIndex;
    lane.maxRecordFrames = buffer->maxRecordFrames;
    lane.readRate = buffer->ReadRate();

    // Grains, as the audio block collected them after a block this tick asked for.
    Layer& l = mEngine.GetLayer(layer);
    lane.stretchFree = freeMode && l.Engine() == Layer::kStretch;
    lane.grainCount = lane.stretchFree ? 0 : TakeGrainDisplay(layer, lane.grains);

    // Play position and heads as the audio block publishes them.
    const HeadDisplay& heads = mHeadDisplay[size_t(layer)];
    for (size_t h = 0; h < 3; ++h)
    {
      lane.headPositions[h] = heads.position[h].load(std::memory_order_relaxed);
      lane.headSpeeds[h] = heads.speed[h].load(std::memory_order_relaxed);
    }
    lane.headCount = std::clamp(heads.count.load(std::memory_order_relaxed), 1, 3);
    lane.playing = mPlaying.load(std::memory_order_relaxed) && mLayerEnabled[size_t(layer)].load();
    lane.grainSize = l.Voice(0).EffectiveGrainSize();
  }
  // A load installed since the last tick names its file.
  mSampleNames.CopyShownIfChanged(mDisplay.fileName);
}

void TessaloomV2::PublishSpectra()
{
  for (int layer = 0; layer < 2; ++layer)
  {
    DisplaySnapshot::Spectrum& shown = mDisplay.spectra[size_t(layer)];
    const int offset = layer * kLayer2ParamOffset;
    SpectralProcessor& spectral = mEngine.GetLayer(layer).Spectral();
    spectral.ReadLatestFrame(shown.live.data());
    shown.held = spectral.IsFrozen() && spectral.ReadFrozenMagnitudes(shown.frozen.data());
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
    shown.firstFree = std::max(firstFree, 0);
    shown.scanSlot = -1;
    if (GetParam(kV1SAO + offset)->Value() > 0.5 && n > 0)
    {
      const double scan =
        std::clamp(double(ModIndicator(layer, kModScan)) + GetParam(kV1Scan + offset)->Value(), 0., 1.);
      shown.scanSlot = listed[size_t(std::min(static_cast<int>(n * scan), n - 1))];
    }
    // Not a number while the stage is off or its tracker has locked on nothing: the readout then shows its dash.
    const bool stageOn = GetParam(kV1SpecOn + offset)->Value() > 0.5 && spectral.IsOn();
    const float detected = stageOn ? spectral.DetectedFundamental() : 0.f;
    shown.detected = detected > 0.f ? detected : std::numeric_limits<float>::quiet_NaN();
  }
}

void TessaloomV2::PublishModulation()
{
  for (int layer = 0; layer < 2; ++layer)
    for (int d = 0; d < kModDestinationCount; ++d)
      mDisplay.modulation[size_t(layer)][size_t(d)] = ModIndicator(layer, d);
  for (int lane = 0; lane < ModulationEngine::kLanes; ++lane)
  {
    const ModulationEngine::LaneDisplay shown = mModulation.PublishedLaneDisplay(lane);
    mDisplay.laneActivity.sequencerSteps[size_t(lane)] = shown.sequencerStep;
    mDisplay.laneActivity.euclidSteps[size_t(lane)] = shown.euclidStep;
    mDisplay.laneActivity.outputs[size_t(lane)] = shown.output;
  }
  for (int layer = 0; layer < 2; ++layer)
  {
    const LayerMacro& macro = mMacros[size_t(layer)];
    DisplaySnapshot::Macro& shown = mDisplay.macros[size_t(layer)];
    for (int t = 0; t < kMacroDestinationCount; ++t)
    {
      shown.added[size_t(t)] = macro.AddedValue(t);
      shown.weight[size_t(t)] = std::clamp(macro.EffectiveAmount(t), 0.f, 1.f);
      shown.target[size_t(t)] = macro.Target(t);
    }
  }
}

void TessaloomV2::PublishTempo()
{
  // With no audio running (or before the host starts) a typed tempo stays: it is what the next block will use.
  const double bpm = GetParam(kBPM)->Value();
  if (!(bpm == mBpmSeen))
  {
    mBpmSeen = bpm;
    mBpmSeenAtBlockEnd = mBlockGate.LastBlockEndNs();
  }
  mDisplay.tempo = mBlockGate.LastBlockEndNs() == mBpmSeenAtBlockEnd ? static_cast<float>(bpm)
                                                                     : mTempo.load(std::memory_order_relaxed);
}

void TessaloomV2::PublishStatus()
{
  // Open stays off while either layer loads, so a second load cannot overtake the first.
  mDisplay.loadIdle = !LayerLoading(0) && !LayerLoading(1);
  auto present = [](const std::atomic<uint8_t>& flag) { return flag.load(std::memory_order_relaxed) != 0; };
  DisplaySnapshot::Controllers& shown = mDisplay.controllers;
  shown.arc = present(mPresence.arc);
  shown.pedal = present(mPresence.pedal);
  shown.twister = present(mPresence.twister);
  shown.oxi = present(mPresence.oxi);
  shown.faderfox = present(mPresence.faderfox);
  shown.oxiAnswered = OxiDetected();
  shown.oxiMode = OxiShownMode(shown.oxiAnswered, mControllers->oxiCCMode.load());
}
