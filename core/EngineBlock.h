// The engine side of the audio block: the tempo and beat clock, the requests other threads post for the block, and
// per slice the input, the modulation of the layers and the global stages, head seeks, the smoothed density and
// cutoff, the macro, the gates, the render, the sub oscillator and the output chain.
//
// Threads: the Request* methods and the observers run on any thread; everything else runs on the audio thread (or a
// thread that stands in for it while the host is not processing), which owns the engine objects, the transport
// clock, the work buffers and the modulation activity. Each request is an atomic the block exchanges back: head
// seeks publish their positions before the mask that names them (release), the others are single flags.
#pragma once

#include "core/EngineObjects.h"
#include "core/TransportClock.h"
#include "engine/dsp/MaxBlockFrames.h"
#include "engine/modulation/ModDestinationRules.h"
#include "platform/iplug/IPlug.h"

#include <array>
#include <atomic>
#include <cstdint>

class DisplayPublisher;
class LiveRecorder;
class ParamRouter;
class PresetService;
class SampleSlots;

class EngineBlock
{
public:
  // The engine objects the block runs, and the parts it reads from and hands to.
  struct Parts : EngineObjects
  {
    iplug::IPlug& plug;
    ParamRouter& router;
    DisplayPublisher& publisher;
    LiveRecorder& live;
    SampleSlots& samples;
    PresetService& presets;
  };
  explicit EngineBlock(const Parts& parts) : mParts(parts) {}

  // Audio thread, once per block before the slices: the tempo (host, else the BPM parameter) and the beat clock,
  // then the requests below.
  void SettleTempo();
  void RunTransport();
  void ServeRequests();
  // Audio thread: one slice of at most kMaxBlockFrames (inputs may be null: silence).
  void RunSlice(const iplug::sample* inL, const iplug::sample* inR, iplug::sample* outL, iplug::sample* outR, int n);

  // Any thread: the next block drops every voice's notes and takes (voices off), re-quantises the transport, resets
  // voices and transport (a controller's sync-reset), holds or frees the first voice of both layers, or clears a
  // layer's buffer.
  void RequestVoicesOff() { mVoicesOffRequest.store(true, std::memory_order_release); }
  void RequestTransportResync() { mTransportResetRequest.store(true, std::memory_order_release); }
  void RequestSyncReset() { mSyncResetRequest.store(1, std::memory_order_release); }
  void RequestVoiceHold(bool hold) { mVoiceHoldRequest.store(hold ? 1 : 0, std::memory_order_release); }
  void RequestClearLayer(int layer) { mClearLayerRequest[size_t(layer & 1)].store(true, std::memory_order_release); }
  // Any thread: moves head 0..2 of a layer to a position 0..1 at the next block (other heads, non-finite: nothing).
  void RequestHeadSeek(int layer, int head, float position);
  bool SyncResetPending() const { return mSyncResetRequest.load(std::memory_order_relaxed) != 0; }
  bool ClearLayerPending(int layer) const { return mClearLayerRequest[size_t(layer & 1)].load(); }

  // The beat clock: the audio thread's, set up by the sample-rate preparation; others read it between blocks.
  TransportClock& Transport() { return mTransport; }
  const TransportClock& Transport() const { return mTransport; }

private:
  // RunSlice's steps (BlockModulation.cpp), in its order.
  void ModulateLayer(int layer);
  void ApplyHeadSeeks(int layer);
  void MoveByPositionModulation(int layer, float modulation);
  void ApplyVoiceModulation(int layer, const std::array<float, kModDestinationCount>& m, uint64_t active);
  void ApplySpectralModulation(int layer, const std::array<float, kModDestinationCount>& m, uint64_t active);
  // The parameters of the layer's destinations whose modulation ended in this block, back in their engine fields.
  void RestoreReleased(int layer, uint64_t released);
  void ModulateGlobals();
  void ApplyDensityAndCutoff(int layer, int frames);
  void ApplyLayerMacro(int layer, int frames, double beats);
  void RunGates();
  void SetBlockClock(double beat, double beatsPerSample);
  void SetVoiceTempo(float tempo);
  // Voices off: gate closed, notes released, playheads to the start.
  void SilenceVoice(int layer);
  double Value(int paramIdx) const { return mParts.plug.GetParam(paramIdx)->Value(); }

  Parts mParts;
  TransportClock mTransport;
  // Work buffers of the slice.
  std::array<float, kMaxBlockFrames> mInputL{};
  std::array<float, kMaxBlockFrames> mInputR{};
  std::array<float, kMaxBlockFrames> mOutputL{};
  std::array<float, kMaxBlockFrames> mOutputR{};
  // The modulation's activity per scope (layer 1, layer 2, global), and the host transport as the last block saw it.
  std::array<ModActivity, 3> mModActive;
  bool mLastHostTransport = false;
  // Head seeks per layer: three positions and a mask of the heads asked to move.
  struct HeadSeek
  {
    std::array<std::atomic<float>, 3> position{};
    std::atomic<uint32_t> mask{0};
  };
  std::array<HeadSeek, 2> mHeadSeek;
  std::atomic<bool> mVoicesOffRequest{false};
  std::atomic<bool> mTransportResetRequest{false};
  std::atomic<uint8_t> mSyncResetRequest{0};
  // -1 none, else 0 or 1.
  std::atomic<int> mVoiceHoldRequest{-1};
  std::array<std::atomic<bool>, 2> mClearLayerRequest{};
};
