// What the plug-in shows in its editor, published by the plug-in on the UI thread and read by the editor through
// its plug-in link. Plain records with their own sizes (the publisher checks them against the engine's): the
// editor never reaches the engine, the buffers or the controllers to draw them, nor compiles their headers. The
// exceptions are the modulation destinations' plain ids, whose count every reader shares, and each lane's waveform
// overview, plain storage of the buffer's peaks that the display shares.
#pragma once

#include "params/ModDestinationIds.h"
#include "storage/WaveformOverview.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The parts of the snapshot a publication changed; the open editor redraws only what they name.
enum DisplayPart : uint32_t
{
  // Meters, waveform lanes, spectra, modulation and transport; published under the sample lock, whose hold lasts
  // the editor's call.
  kDisplayLive = 1u << 0,
  // Load state, controller presence and the controllers panel's port state.
  kDisplayStatus = 1u << 1,
  // The banner (a failure the user should know of) or a failed save.
  kDisplayBanner = 1u << 2,
  kDisplaySaveError = 1u << 3,
  kDisplayPresetLabel = 1u << 4,
  // The parameters in changedParams moved since the editor last showed them (the host, a controller, the plug-in's
  // own rules); their controls follow.
  kDisplayChangedParams = 1u << 5,
  // Every parameter may have changed (a preset file), or one whose change other controls follow (a switch, a choice).
  kDisplayAllValues = 1u << 6,
  // A preset load or save, or an export of a layer's audio, succeeded (settledBanner): the banner of a failure of
  // that kind goes.
  kDisplayBannerSettled = 1u << 7,
};

// What a banner says failed: a later success of the same kind takes its banner down at once.
enum class BannerKind : uint8_t
{
  kOther,
  kPresetLoad,
  kPresetSave,
  kAudioExport,
};

struct DisplaySnapshot
{
  static constexpr int kGrainMarkers = 64;
  static constexpr int kSpectrumBins = 1024;
  static constexpr int kCaptureSlots = 8;
  static constexpr int kModLanes = 5;
  static constexpr int kMacroTargets = 9;

  // One grain a layer's voices play, over the layer's audio.
  struct Grain
  {
    float centre = 0.f;  // position / buffer frames
    float phase = 0.f;
    float window = 0.f;
    float pan = 0.f;
    int32_t head = 0;
  };

  // One waveform lane: the peaks of the audio the layer plays (shared with the plug-in's buffer, which a live take
  // keeps extending), its take and its grains.
  struct Lane
  {
    std::shared_ptr<const WaveformOverview> overview;
    uint64_t length = 0;
    bool recording = false;
    bool liveLoop = false;
    uint64_t effectiveLength = 0;
    uint64_t writeIndex = 0;
    uint64_t maxRecordFrames = 0;
    float readRate = 0.f;
    // A free-running stretch layer shows no grains and no speed.
    bool stretchFree = false;
    bool playing = false;
    int32_t grainCount = 0;
    std::array<Grain, kGrainMarkers> grains{};
    int32_t headCount = 1;
    std::array<float, 3> headPositions{};
    std::array<float, 3> headSpeeds{};
    // The first voice's head-0 grain size in seconds, before its size modulation.
    float grainSize = 0.f;
  };

  struct Spectrum
  {
    std::array<float, kSpectrumBins> live{};
    std::array<float, kSpectrumBins> frozen{};
    bool held = false;
    std::array<bool, kCaptureSlots> filled{};
    int firstFree = 0;
    // Not a number while the stage is off or its tracker has locked on nothing.
    float detected = 0.f;
    int scanSlot = -1;
  };

  struct LaneActivity
  {
    std::array<int32_t, kModLanes> sequencerSteps{};
    std::array<int32_t, kModLanes> euclidSteps{};
    std::array<float, kModLanes> outputs{};
  };

  // Per layer: what the macro and Morph LFO add to each target, the target's effective weight and its switch.
  struct Macro
  {
    std::array<float, kMacroTargets> added{};
    std::array<float, kMacroTargets> weight{};
    std::array<bool, kMacroTargets> target{};
  };

  struct Controllers
  {
    bool arc = false;
    bool pedal = false;
    bool twister = false;
    bool oxi = false;
    bool faderfox = false;
    // The OXI E16 answered its set-up, and the mode its panel page shows.
    bool oxiAnswered = false;
    std::string oxiMode;
  };

  // The banner's line: prefix, message (shortened where the line does not fit), then the reason whole in brackets
  // when there is one.
  struct Banner
  {
    std::string prefix;
    std::string message;
    std::string reason;
    BannerKind kind = BannerKind::kOther;
  };

  // Output level per channel and the compressor's reduction, in dB.
  std::array<float, 2> levelDb{};
  float gainReductionDb = 0.f;
  std::array<Lane, 2> lanes;
  std::string fileName;
  std::array<Spectrum, 2> spectra;
  std::array<std::array<float, kModDestinationCount>, 2> modulation{};
  LaneActivity laneActivity;
  std::array<Macro, 2> macros;
  // The tempo the editor shows: the BPM parameter until a block has run since it changed, else the block's.
  float tempo = 120.f;
  // Neither layer loads, so Open may start another.
  bool loadIdle = true;
  Controllers controllers;
  Banner banner;
  // A failed preset save: its path and why.
  std::string failedSave;
  std::string failedSaveReason;
  BannerKind settledBanner = BannerKind::kOther;
  std::string presetName;
  bool presetModified = false;
  std::vector<int> changedParams;
};
