// The 20 ms idle tick: what worker threads, dialogs, controllers and the audio thread hand to the UI side, with
// or without an editor, and the editor's part when one is open.
#include "core/TessaloomV2.h"

#include "controllers/PluginControllers.h"
#include "controllers/RelativeMoves.h"
#include "core/ParamRegistration.h"
#include "params/ParamTable.h"
#include "core/ValueHelpers.h"
#include "storage/load/ImportLog.h"
#include "ui/controls/Button.h"
#include "ui/controls/GRMeter.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MorphBarGraph.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/VUMeter.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/controls/XModBus.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/panels/ControllersPanel.h"
#include "ui/panels/MidiSettingsPopup.h"
#include "ui/panels/ModulationPanel.h"
#include "ui/panels/MorphSettingsPopup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

void TessaloomV2::OnIdle()
{
  // Dialog results first: a chosen file starts its load before the loads are served below.
  mUiInbox->Drain();
  FollowDelaySync();
  ServeIdleRequests();
  ApplyFinishedProjectLoad();
  DrainPresetSaveResults();
  // A clear or restore asked for just before the host stopped processing waits for no block.
  ServeSampleHandoversWhileNotProcessing();
  ApplyFinishedLoads();
  if (mEditor)
  {
    if (mInputChangedNotice.exchange(false))
      mEditor->syncWidgetsForParam(kInputMode);
    if (mRateChangeNotice.exchange(false))
    {
      mEditor->syncWidgetsForParam(kInputMode);
      ShowEditorBanner("Sample rate changed. ", "Take preserved. Restart recording for a new take.");
    }
  }
  // Analyses the audio thread swapped out are freed here, never on the audio thread.
  mEngine.Layer1Buffer().analysis.ReleaseRetired();
  if (SampleBuffer* own = mEngine.Layer2OwnBuffer())
    own->analysis.ReleaseRetired();
  mPitch.ServeRequests();
  // Controllers, MIDI and pedal changes are applied whether or not a window is open, so they work in a host with
  // the editor closed and nothing stale waits for the next opening.
  DrainParamChangeRing();
  WriteBackControllerMoves();
  mControllers->onIdle();
  StepPositionGlide();
  ServePedalEvents();
  if (mEditor)
    FeedEditor();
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

void TessaloomV2::DrainParamChangeRing()
{
  mParamRing.Drain([this](const ParamChange& change) {
    if (change.param < 0 || change.param >= kNumParams)
      return;
    const int param = GetTempoSyncedParam(change.param, *this);
    double v = change.value;
    if (const auto log = RelativeLogRanges().find(param); log != RelativeLogRanges().end())
      v = PowerCurveSkew(v, log->second.first, log->second.second);
    if (!std::isfinite(v))
      return;
    if (param == kV1Position || param == kV2Position)
    {
      const int layer = param == kV2Position ? 1 : 0;
      PositionGlide& glide = mPositionGlide[size_t(layer)];
      if (glide.target < 0.)
        glide.current = std::clamp(static_cast<double>(mParamBridge.playheadPosition(layer)), 0., 1.);
      glide.target = std::clamp(v, 0., 1.);
      return;
    }
    if (IsTempoSyncDivision(param))
    {
      const iplug::IParam* p = GetParam(param);
      if (static_cast<int>(std::round(p->FromNormalized(v))) == static_cast<int>(p->Value()))
        return;
    }
    BeginInformHostOfParamChangeFromUI(param);
    SendParameterValueFromUI(param, v);
    EndInformHostOfParamChangeFromUI(param);
    mParamBridge.RaiseRefresh();
  });
}

void TessaloomV2::WriteBackControllerMoves()
{
  const int layer = GetParam(kVoiceSel)->Value() > 0.5 ? 1 : 0;
  const auto writeBack = [this](int param, float plain) {
    BeginInformHostOfParamChangeFromUI(param);
    SendParameterValueFromUI(param, GetParam(param)->ToNormalized(static_cast<double>(plain)));
    EndInformHostOfParamChangeFromUI(param);
    mParamBridge.RaiseRefresh();
  };
  if (const float cutoff = mPendingCutoffNorm.exchange(-1.f, std::memory_order_relaxed); cutoff >= 0.f)
    writeBack(layer == 0 ? kV1FilterCutoff : kV2FilterCutoff, cutoff);
  if (const float position = mPendingPositionNorm.exchange(-1.f, std::memory_order_relaxed); position >= 0.f)
    writeBack(layer == 0 ? kV1Position : kV2Position, position);
}

void TessaloomV2::StepPositionGlide()
{
  for (int layer = 0; layer < 2; ++layer)
  {
    PositionGlide& glide = mPositionGlide[size_t(layer)];
    if (glide.target < 0.)
      continue;
    glide.current += (glide.target - glide.current) * 0.35;
    if (std::fabs(glide.target - glide.current) < 0.0001)
    {
      glide.current = glide.target;
      glide.target = -1.;
    }
    const int param = layer == 0 ? kV1Position : kV2Position;
    BeginInformHostOfParamChangeFromUI(param);
    SendParameterValueFromUI(param, GetParam(param)->ToNormalized(glide.current));
    EndInformHostOfParamChangeFromUI(param);
    mParamBridge.RaiseRefresh();
  }
}

void TessaloomV2::FeedEditor()
{
  TessaloomUI::TessaloomEditor& editor = *mEditor;
  {
    // The layers' buffers, grains and spectra stay where they are while the displays read them: the audio thread
    // skips its buffer swap for the blocks that overlap.
    SampleSwapLock::SharedHold hold(mSampleLock);
    FeedMeters();
    FeedWaveform();
    FeedSpectrum();
    FeedModulation();
    FeedTransport();
  }
  FeedControllersPanel();
  // Open stays off while either layer loads, so a second load cannot overtake the first.
  if (editor.openButton != nullptr)
  {
    const bool idle = !LayerLoading(0) && !LayerLoading(1);
    if (editor.openButton->enabled != idle)
    {
      editor.openButton->enabled = idle;
      editor.openButton->redraw();
    }
  }
  if (auto* midi = dynamic_cast<TessaloomUI::MidiSettingsPopup*>(editor.midiSettingsPopup))
    midi->setStatus(mPresence.twister.load(std::memory_order_relaxed) != 0,
                    mPresence.pedal.load(std::memory_order_relaxed) != 0);
  editor.expireLoadStatusBanner();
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
    editor.refreshAll();
}

void TessaloomV2::FeedMeters()
{
  TessaloomUI::TessaloomEditor& editor = *mEditor;
  for (int channel = 0; channel < 2; ++channel)
    if (TessaloomUI::VUMeter* meter = editor.levelMeters[size_t(channel)])
      meter->setLevel(mOutputChain.OutputLevelDb(channel));
  if (editor.grMeter != nullptr)
    editor.grMeter->setReduction(mCompressor.GainReductionDb());
}

void TessaloomV2::FeedWaveform()
{
  TessaloomUI::WaveformDisplay* display = mEditor->waveform;
  if (display == nullptr)
    return;
  const bool freeMode = mPlayMode.load(std::memory_order_relaxed) == 0;
  for (int layer = 0; layer < 2; ++layer)
  {
    WaveformFeedCache& cache = mWaveformFeed[size_t(layer)];
    SampleBuffer* own = mEngine.Layer2OwnBuffer();
    const SampleBuffer* buffer =
      layer == 0 || !mEngine.Layer2Independent() || own == nullptr ? &mEngine.Layer1Buffer() : own;
    const bool recording = buffer->recording.load(std::memory_order_acquire);
    const bool loop = buffer->IsLiveLoop();
    // Never more than both channels hold, so the copy cannot run past the audio.
    const uint64_t length = buffer->ReadableFrames();
    const float* samples = buffer->left.empty() || buffer->right.empty() ? nullptr : buffer->left.data();
    if (samples != nullptr && length > 0)
    {
      if (recording || recording != cache.recording || samples != cache.samples || length != cache.length)
      {
        display->setLayerWaveform(layer, samples, length);
        cache.samples = samples;
        cache.length = length;
      }
    }
    else
    {
      display->setLayerWaveform(layer, nullptr, 0);
      cache.samples = nullptr;
      cache.length = 0;
    }
    cache.recording = recording;
    display->setLiveRecordState(layer, buffer->EffectiveLength(), buffer->writeIndex, buffer->maxRecordFrames,
                                buffer->ReadRate(), recording, loop);
    if (loop)
      mEditor->updateLiveLengthLabel(layer);

    // Grains, as the audio block collected them after a block this tick asked for (at most 64 per lane).
    Layer& l = mEngine.GetLayer(layer);
    const bool stretchFree = freeMode && l.Engine() == Layer::kStretch;
    std::array<TessaloomUI::GrainMarker, kGrainMarkers> markers{};
    int count = 0;
    if (!stretchFree)
    {
      std::array<GrainDisplayInfo, kGrainMarkers> grains;
      count = TakeGrainDisplay(layer, grains);
      for (int g = 0; g < count; ++g)
      {
        const GrainDisplayInfo& in = grains[size_t(g)];
        markers[size_t(g)] = {in.centre, in.phase, in.window, in.pan, in.increment, in.head};
      }
    }
    display->setGrainMarkers(layer, markers.data(), count);

    // Play region and heads from what the audio block publishes; the region's settings from the parameters.
    const int offset = layer * kLayer2ParamOffset;
    const HeadDisplay& heads = mHeadDisplay[size_t(layer)];
    std::array<float, 3> positions{};
    std::array<float, 3> speeds{};
    for (size_t h = 0; h < 3; ++h)
    {
      positions[h] = heads.position[h].load(std::memory_order_relaxed);
      speeds[h] = heads.speed[h].load(std::memory_order_relaxed);
    }
    const bool playing = mPlaying.load(std::memory_order_relaxed) && mLayerEnabled[size_t(layer)].load();
    const float speed = stretchFree ? 0.f : static_cast<float>(GetParam(kV1Speed + offset)->Value());
    display->setLayerRegion(layer, positions[0], static_cast<float>(GetParam(kV1LoopIn + offset)->Value()),
                            static_cast<float>(GetParam(kV1LoopOut + offset)->Value()), speed,
                            GetParam(kV1Loop + offset)->Value() > 0.5, GetParam(kV1Freeze + offset)->Value() > 0.5,
                            playing);
    display->setLayerHeads(layer, positions.data(), std::clamp(heads.count.load(std::memory_order_relaxed), 1, 3),
                           speeds.data());
    if (TessaloomUI::Toggle* enable = display->lane(layer).enableToggle)
    {
      const bool on = GetParam(kV1Enable + layer)->Value() >= 0.5;
      if (enable->on != on)
      {
        enable->on = on;
        enable->redraw();
      }
    }
  }
  // A load installed since the last tick names its file.
  if (display->fileName != mDisplayedFileName)
    mEditor->setWaveformFileName(mDisplayedFileName);
}

void TessaloomV2::FeedSpectrum()
{
  TessaloomUI::TessaloomEditor& editor = *mEditor;
  std::array<float, PublishedSpectrum::kBins> live{};
  std::array<float, PublishedSpectrum::kBins> frozen{};
  std::array<float, 2> peak{};
  for (int layer = 0; layer < 2; ++layer)
  {
    const int offset = layer * kLayer2ParamOffset;
    SpectralProcessor& spectral = mEngine.GetLayer(layer).Spectral();
    spectral.ReadLatestFrame(live.data());
    const bool held = spectral.IsFrozen() && spectral.ReadFrozenMagnitudes(frozen.data());
    std::array<bool, SpectralProcessor::kCaptureSlots> filled{};
    std::array<int, SpectralProcessor::kCaptureSlots> listed{};
    int n = 0;
    int firstFree = -1;
    for (int slot = 0; slot < SpectralProcessor::kCaptureSlots; ++slot)
    {
      filled[size_t(slot)] = spectral.IsSlotFilled(slot);
      if (filled[size_t(slot)])
        listed[size_t(n++)] = slot;
      else if (firstFree < 0)
        firstFree = slot;
    }
    int scanSlot = -1;
    if (GetParam(kV1SAO + offset)->Value() > 0.5 && n > 0)
    {
      const double scan = std::clamp(double(ModIndicator(layer, kModScan)) + GetParam(kV1Scan + offset)->Value(), 0., 1.);
      scanSlot = listed[size_t(std::min(static_cast<int>(n * scan), n - 1))];
    }
    // Not a number while the stage is off or its tracker has locked on nothing: the readout then shows its dash.
    const bool stageOn = GetParam(kV1SpecOn + offset)->Value() > 0.5 && spectral.IsOn();
    const float detected = stageOn ? spectral.DetectedFundamental() : 0.f;
    editor.updateSpectrum(layer, live.data(), held ? frozen.data() : nullptr, filled.data(), std::max(firstFree, 0),
                          detected > 0.f ? detected : std::numeric_limits<float>::quiet_NaN(), held, scanSlot);
    for (float bin : live)
      peak[size_t(layer)] = std::max(peak[size_t(layer)], std::isfinite(bin) ? bin : 0.f);
  }

  if (TessaloomUI::XModBus* bus = editor.xmodBus)
  {
    const double amount = GetParam(kVIEnabled)->Value() > 0.5
                            ? std::max({GetParam(kVIFollow)->Value(), GetParam(kVocodeAmount)->Value(),
                                        std::fabs(GetParam(kVIDuck)->Value())})
                            : 0.;
    auto follow = [](float shown, float level) { return shown + (level - shown) * (level > shown ? 0.25f : 0.05f); };
    bus->setLevels(static_cast<float>(std::clamp(amount, 0., 1.)), follow(bus->forwardLevel, peak[0]),
                   follow(bus->backwardLevel, peak[1]));
  }
}

static_assert(ModulationEngine::kLanes == TessaloomUI::kModLaneCount);

void TessaloomV2::FeedModulation()
{
  TessaloomUI::TessaloomEditor& editor = *mEditor;
  for (int layer = 0; layer < 2; ++layer)
    for (int d = 0; d < kModDestinationCount; ++d)
      editor.modulationAmounts[size_t(layer)][size_t(d)] = ModIndicator(layer, d);
  editor.modulationReady = true;
  editor.refreshModulationRings();
  if (editor.modulationPanel != nullptr)
  {
    std::array<int32_t, TessaloomUI::kModLaneCount> sequencerSteps{};
    std::array<int32_t, TessaloomUI::kModLaneCount> euclidSteps{};
    std::array<float, TessaloomUI::kModLaneCount> outputs{};
    for (int lane = 0; lane < TessaloomUI::kModLaneCount; ++lane)
    {
      const ModulationEngine::LaneDisplay shown = mModulation.PublishedLaneDisplay(lane);
      sequencerSteps[size_t(lane)] = shown.sequencerStep;
      euclidSteps[size_t(lane)] = shown.euclidStep;
      outputs[size_t(lane)] = shown.output;
    }
    editor.modulationPanel->setLaneActivity(sequencerSteps, euclidSteps, outputs);
  }

  // The second ring of each morph target shows what the macro and the Morph LFO add, over the target's scale.
  struct MorphRing
  {
    int param;
    float scale;
  };
  static constexpr std::array<MorphRing, kMacroDestinationCount> kMorphRings = {{{kV1Position + 5, 0.5f},
                                                                              {kV1Position + 6, 1.f},
                                                                              {kV1Position + 16, 1.f},
                                                                              {kV1Position + 28, 1.f},
                                                                              {kV1Position + 29, 1.f},
                                                                              {kV1Position + 66, 1.f},
                                                                              {kV1Position + 65, 5.f},
                                                                              {kV1Position + 64, 0.5f},
                                                                              {kV1Position + 4, 512.f}}};
  static constexpr std::array<uint32_t, 2> kLayerColours = {0xFFB65E45, 0xFF527F65};
  for (int layer = 0; layer < 2; ++layer)
  {
    const LayerMacro& macro = mMacros[size_t(layer)];
    auto& flags = editor.morphTargets[size_t(layer)];
    TessaloomUI::MorphBarGraph* bars = editor.grainFrames[size_t(layer)].morphBarGraph;
    bool barsChanged = false;
    for (int t = 0; t < kMacroDestinationCount; ++t)
    {
      const MorphRing& ring = kMorphRings[size_t(t)];
      const float added = macro.AddedValue(t);
      editor.setModulationAmount(ring.param + layer * kLayer2ParamOffset,
                                 ring.scale > 0.f ? added / ring.scale : 0.f, true);
      flags[size_t(t)] = macro.Target(t);
      if (bars == nullptr)
        continue;
      const float weight = std::clamp(macro.EffectiveAmount(t), 0.f, 1.f);
      auto& shown = bars->entries[size_t(t)];
      if (shown.value != weight || shown.enabled != flags[size_t(t)])
      {
        shown.value = weight;
        shown.enabled = flags[size_t(t)];
        barsChanged = true;
      }
    }
    if (bars != nullptr && (barsChanged || bars->colour != kLayerColours[size_t(layer)]))
    {
      bars->colour = kLayerColours[size_t(layer)];
      bars->redraw();
    }
  }
  auto* popup = dynamic_cast<TessaloomUI::MorphSettingsPopup*>(editor.morphSettingsPopup);
  if (popup != nullptr && popup->isVisible())
    popup->load(popup->layer, editor.morphTargets[size_t(popup->layer & 1)]);
}

void TessaloomV2::FeedTransport()
{
  TessaloomUI::TessaloomEditor& editor = *mEditor;
  // With no audio running (or before the host starts) a typed tempo stays: it is what the next block will use.
  const double bpm = GetParam(kBPM)->Value();
  if (!(bpm == mBpmSeen))
  {
    mBpmSeen = bpm;
    mBpmSeenAtBlockEnd = mBlockGate.LastBlockEndNs();
  }
  const float tempo = mBlockGate.LastBlockEndNs() == mBpmSeenAtBlockEnd ? static_cast<float>(bpm)
                                                                         : mTempo.load(std::memory_order_relaxed);
  editor.tempo = tempo;
  if (editor.tempoField != nullptr && tempo != editor.tempoField->value())
    editor.tempoField->setValue(tempo);
  if (editor.playButton != nullptr)
  {
    const bool playing = GetParam(kGlobalPlay)->Value() > 0.5;
    if (editor.playButton->lit != playing)
    {
      editor.playButton->lit = playing;
      editor.playButton->redraw();
    }
  }
  if (editor.resetButton != nullptr)
    editor.resetButton->tick();

  editor.updateDelayTimeMode();
  const bool linked = GetParam(kDelayLinkLR)->Value() > 0.5;
  if (linked != editor.delayLinkState)
  {
    editor.delayLinkState = linked;
    if (TessaloomUI::ParamBinding* binding = editor.findBindingByParam(kDelayTimeR); binding && binding->knob)
      binding->knob->setActive(!linked);
  }

  // Tempo-synced Size, Density and Speed knobs show their division's value at the current tempo.
  static constexpr std::array<double, 19> kSpeedDivisions = {16., 12., 8., 6., 4., 3., 2., 1.5, 4. / 3., 1., 0.75,
                                                             2. / 3., 0.5, 1. / 3., 0.25, 1. / 6., 0.125, 1. / 12.,
                                                             0.0625};
  for (int layer = 0; layer < 2; ++layer)
  {
    const int twin = layer * 9;
    const std::array<std::pair<int, size_t>, 3> rows = {{{kV1SizeSync + twin, 0}, {kV1DensitySync + twin, 1},
                                                         {kV1SpeedSync + twin, 3}}};
    for (const auto& [syncParam, slot] : rows)
    {
      TessaloomUI::Knob* knob = editor.grainFrames[size_t(layer)].knobs[slot];
      if (knob == nullptr)
        continue;
      knob->tempoBpm = std::clamp(tempo, 20.f, 300.f);
      const bool sync = GetParam(syncParam)->Value() >= 0.5;
      const int n = std::max(knob->maxSyncIndex, 0);
      const int division = std::clamp(static_cast<int>(GetParam(syncParam + 1)->Value()), knob->bipolarSync ? -n : 0, n);
      const int feel = std::clamp(static_cast<int>(GetParam(syncParam + 2)->Value()), 0, 2);
      knob->setSyncState(sync ? TessaloomUI::Knob::SyncMode::Sync : TessaloomUI::Knob::SyncMode::Free, division, feel);
      if (!sync || knob->isDragging())
        continue;
      float value = 0.f;
      if (slot == 3)
      {
        if (division != 0)
        {
          const double d = kSpeedDivisions[size_t(std::min(std::abs(division), 18))];
          const double swing = feel == 1 ? 2. / 3. : feel == 2 ? 1.5 : 1.;
          value = static_cast<float>((division < 0 ? -1. : 1.) / d * swing);
        }
      }
      else
      {
        const float f = n == 0 ? 0.f : std::clamp(static_cast<float>(division) / static_cast<float>(n), 0.f, 1.f);
        if (knob->bipolarSquare)
          value = knob->valueFromBipolarSquare(f);
        else if (knob->logScale && knob->minValue > 0.f)
          value = knob->minValue * std::pow(knob->maxValue / knob->minValue, f);
        else
          value = knob->minValue + (knob->maxValue - knob->minValue) * f;
      }
      // The knob rounds to its step and clamps to its range.
      knob->setValue(value, false);
    }
  }

  // The grain-size line of each lane: the first voice's head-0 size, widened by its size modulation.
  if (TessaloomUI::WaveformDisplay* display = editor.waveform)
    for (int layer = 0; layer < 2; ++layer)
    {
      float size = mEngine.GetLayer(layer).Voice(0).EffectiveGrainSize();
      size *= 1.f + 0.5f * ModIndicator(layer, kModSize);
      const float fraction = std::clamp((std::clamp(size, 0.001f, 3.f) - 0.001f) / 1.499f, 0.f, 1.f);
      if (std::fabs(fraction - display->lane(layer).grainSizeFraction) > 0.0005f)
        display->setGrainSizeFraction(layer, fraction);
    }
}

void TessaloomV2::FeedControllersPanel()
{
  TessaloomUI::ControllersPanel* panel = mEditor->controllersPanel;
  if (panel == nullptr)
    return;
  auto present = [](const std::atomic<uint8_t>& flag) { return flag.load(std::memory_order_relaxed) != 0; };
  std::vector<TessaloomUI::ControllerDeviceEntry> devices = {
    {"monome-arc", "Monome Arc", present(mPresence.arc)},
    {"oxi-e16", "OXI E16", present(mPresence.oxi)},
    {"midi-twister", "MFT Twister", present(mPresence.twister)},
    {"faderfox-uc4", "Faderfox UC4", present(mPresence.faderfox)},
    {"generic-midi", "Generic MIDI", true},
  };
  const auto& shown = panel->devices();
  bool same = shown.size() == devices.size();
  for (size_t i = 0; same && i < devices.size(); ++i)
    same = shown[i].id == devices[i].id && shown[i].label == devices[i].label &&
           shown[i].connected == devices[i].connected;
  if (!same)
    panel->setDeviceList(std::move(devices));

  const bool answered = OxiDetected();
  panel->setRemoteActive(answered);
  if (panel->selectedDevice() == "oxi-e16")
    panel->followDeviceMode(OxiShownMode(answered, mControllers->oxiCCMode.load()));

  if (!panel->isOpen())
    return;
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
  if (mOxiStatusTime != 0 && now - mOxiStatusTime < 500)
    return;
  mOxiStatusTime = now;
  // No edition here owns a MIDI output port to suggest for the E16's ring feedback.
  const OxiMidiStatus status;
  if (!status.suggest)
    mOutputPortFailed = false;
  panel->setRingFeedbackWarning(status.suggest, status.port, mOutputPortFailed);
}
