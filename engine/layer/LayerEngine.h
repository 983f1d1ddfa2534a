// The root of grain playback: two layers, their sample memory, and how they are mixed into one stereo block.
#pragma once

#include "engine/dsp/LevelSmoother.h"
#include "engine/layer/Layer.h"
#include "storage/SampleBuffer.h"
#include "storage/load/PendingAudioLoad.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class LayerEngine
{
public:
  enum VoiceMode
  {
    kSingle = 0,
    kLayer = 1,
  };

  static constexpr int kLayers = 2;

  LayerEngine();
  ~LayerEngine();
  LayerEngine(const LayerEngine&) = delete;
  LayerEngine& operator=(const LayerEngine&) = delete;

  // Sample-rate preparation (OnReset), while no block renders: sizes every work array, ends live takes recorded at
  // another rate, gives empty buffers the engine rate, prepares both layers and points them at their buffers.
  void Prepare(float sampleRate);

  // Audio thread, once per block: overwrites both arrays. Blocks longer than kMaxBlockFrames render in slices.
  void Render(float* left, float* right, int frames);

  // Parameter setters, any thread: they record the value, the next block uses it.
  void SetVoiceMode(int mode) { mVoiceMode.store(mode, std::memory_order_relaxed); }
  void SetEditedLayer(int layer) { mEditedLayer.store(layer, std::memory_order_relaxed); }
  void SetMuted(int layer, bool muted);
  void SetSoloed(int layer, bool soloed);
  // Layer Balance -1..1: positive turns layer 1 down, negative layer 2 (equal-power).
  void SetBalance(float balance);

  // Creates layer 2's own buffer once (a full-capacity allocation), so never on the audio thread; the sample-rate
  // preparation calls it first, and after that every call, from any thread, finds the buffer and does nothing.
  void EnsureLayer2Buffer();
  // Any thread: "V2 Buffer" Independent (true) or Shared. Layer 2 reads its own buffer when independent and that
  // buffer exists, else layer 1's; the voices are re-pointed at the start of the next block.
  void SetLayer2OwnBuffer(bool independent);

  // Audio thread, holding the swap lock exclusively: swaps a finished load into layer 1's buffer (layer 0) or layer
  // 2's own buffer (layer 1; layer 2 then plays its own buffer). The record takes the buffer's old audio. Returns
  // bit i for each layer that plays the changed buffer (its stretch engine starts over); 0 when nothing was
  // installed. Never allocates or frees.
  uint32_t InstallPendingAudio(int layer, Tessaloom::PendingAudioLoad& record);
  // As InstallPendingAudio, but layer 2 keeps playing the buffer the "V2 Buffer" choice names (a clear or a state
  // restore replaces the audio of a buffer without choosing which one layer 2 plays). True when installed.
  bool ReplaceBufferAudio(int layer, Tessaloom::PendingAudioLoad& record);

  // Live-recording toggle, any thread: bit 0 = layer 1's buffer, bit 1 = layer 2's own buffer.
  void RequestStopRecording(uint32_t bits) { mStopRecordRequest.fetch_or(bits, std::memory_order_acq_rel); }
  // Audio thread: the bits requested since the last call.
  uint32_t TakeStopRecordRequest() { return mStopRecordRequest.exchange(0, std::memory_order_acq_rel); }

  Layer& GetLayer(int layer) { return mLayers[size_t(layer & 1)]; }
  const Layer& GetLayer(int layer) const { return mLayers[size_t(layer & 1)]; }
  SampleBuffer& Layer1Buffer() { return mLayer1Buffer; }
  // Null until EnsureLayer2Buffer has run.
  SampleBuffer* Layer2OwnBuffer() const { return mLayer2Buffer.load(std::memory_order_acquire); }
  // The buffer a layer plays by the current "V2 Buffer" choice (any thread).
  SampleBuffer* EffectiveBuffer(int layer);

  float SampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  int VoiceMode() const { return mVoiceMode.load(std::memory_order_relaxed); }
  int EditedLayer() const { return mEditedLayer.load(std::memory_order_relaxed) == 1 ? 1 : 0; }
  bool Layer2Independent() const { return mLayer2Independent.load(std::memory_order_relaxed); }
  bool Muted(int layer) const { return mMuted[size_t(layer & 1)].load(std::memory_order_relaxed); }
  bool Soloed(int layer) const { return mSoloed[size_t(layer & 1)].load(std::memory_order_relaxed); }
  // Audio thread (or tests between blocks): the level a layer is mixed at right now.
  double Level(int layer) const { return mLevels[size_t(layer & 1)].current; }
  double LevelTarget(int layer) const { return mLevelTargets[size_t(layer & 1)].load(std::memory_order_relaxed); }

private:
  void RenderSlice(float* left, float* right, int frames);
  void PointLayersAtBuffers();
  // Starts the stretch engine over for each layer that plays the buffer; bit i per such layer.
  uint32_t RestartLayersPlaying(const SampleBuffer* buffer);

  std::atomic<uint32_t> mStopRecordRequest{0};
  std::atomic<float> mSampleRate{44100.0f};
  std::atomic<int> mVoiceMode{kLayer};
  std::atomic<int> mEditedLayer{0};
  std::array<Layer, kLayers> mLayers;
  SampleBuffer mLayer1Buffer;
  // Created once, off the audio thread, and kept until the engine goes; the audio thread only reads the pointer.
  std::atomic<SampleBuffer*> mLayer2Buffer{nullptr};
  std::atomic<bool> mLayer2Independent{true};
  std::array<std::atomic<bool>, kLayers> mMuted{};
  std::array<std::atomic<bool>, kLayers> mSoloed{};
  std::vector<float> mScratchLeft;
  std::vector<float> mScratchRight;
  std::array<std::atomic<double>, kLayers> mLevelTargets{};
  std::array<LevelSmoother, kLayers> mLevels;
};
