// The layer engine: mute, solo, balance and the mix of the two layers.
#include "engine/layer/LayerEngine.h"

#include "engine/dsp/MaxBlockFrames.h"
#include "engine/dsp/SafeSampleRate.h"

#include <algorithm>
#include <cmath>
#include <memory>

// Mixes two layers into one stereo block and decides which sample buffer each of them plays.
// Setters store mute, solo, balance and buffer choice in atomics; Render points the layers at
// their buffers, cuts the block into slices and has each slice play either the edited layer alone
// or the sum of the active ones. Prepare has to come first, since it sizes the scratch arrays. New
// audio is installed into an existing buffer, after which the layers playing it restart their
// stretch engines.
static_assert(std::atomic<double>::is_always_lock_free, "level targets are shared with the audio thread");
static_assert(std::atomic<SampleBuffer*>::is_always_lock_free, "the layer 2 buffer is published to the audio thread");

namespace
{
void FitBufferToRate(SampleBuffer& buffer, float sampleRate)
{
  // A take recorded at the old rate would play back at the wrong speed if it went on at the new one.
  if (buffer.recording.load(std::memory_order_acquire) && buffer.sampleRate != sampleRate)
    buffer.StopRecording();
  // Only an empty buffer takes the new rate; audio already held keeps the rate it was recorded at.
  if (buffer.EffectiveLength() == 0)
    buffer.sampleRate = std::max(sampleRate, 1.0f);
}
}  // namespace

LayerEngine::LayerEngine() : mLayer1Buffer(SampleBuffer::kConstructionRate)
{
  // The array's own initialiser leaves the targets at 0, which would mean silence.
  for (auto& target : mLevelTargets)
    target.store(1.0, std::memory_order_relaxed);
}

// The engine owns this buffer through the raw pointer; deleting null is harmless if it was never
// created.
LayerEngine::~LayerEngine() { delete mLayer2Buffer.load(std::memory_order_acquire); }

void LayerEngine::Prepare(float rate)
{
  const float sampleRate = SafeSampleRate(rate);
  mSampleRate.store(sampleRate, std::memory_order_relaxed);
  mScratchLeft.assign(kMaxBlockFrames, 0.0f);
  mScratchRight.assign(kMaxBlockFrames, 0.0f);
  for (size_t i = 0; i < mLevels.size(); ++i)
  {
    mLevels[i].Prepare(sampleRate, 15.0 * 0.001);
    // This also puts the balance back to the centre, so it has to be set again after preparation.
    mLevelTargets[i].store(1.0, std::memory_order_relaxed);
  }
  FitBufferToRate(mLayer1Buffer, sampleRate);
  if (SampleBuffer* own = Layer2OwnBuffer())
    FitBufferToRate(*own, sampleRate);
  for (auto& layer : mLayers)
    layer.Prepare(sampleRate);
  PointLayersAtBuffers();
}

void LayerEngine::SetMuted(int layer, bool muted) { mMuted[size_t(layer & 1)].store(muted, std::memory_order_relaxed); }

void LayerEngine::SetSoloed(int layer, bool soloed)
{
  mSoloed[size_t(layer & 1)].store(soloed, std::memory_order_relaxed);
}

void LayerEngine::SetBalance(float balance)
{
  if (std::isnan(balance))
    return;
  const float b = std::clamp(balance, -1.0f, 1.0f);
  constexpr float kHalfPi = 1.5707964f;
  // Only the layer on the far side is turned down: at 0.5 layer 1 goes to cos(45°), about 0.71,
  // while layer 2 stays at 1. At 0 both play at full level.
  mLevelTargets[0].store(b > 0.0f ? double(std::cos(b * kHalfPi)) : 1.0, std::memory_order_relaxed);
  mLevelTargets[1].store(b < 0.0f ? double(std::cos(-b * kHalfPi)) : 1.0, std::memory_order_relaxed);
}

void LayerEngine::EnsureLayer2Buffer()
{
  if (Layer2OwnBuffer() != nullptr)
    return;
  auto buffer = std::make_unique<SampleBuffer>(SampleBuffer::kConstructionRate);
  // The rate has to be set before the exchange below publishes the pointer, because other threads
  // may use the buffer from then on.
  buffer->sampleRate = std::max(SampleRate(), 1.0f);
  SampleBuffer* expected = nullptr;
  // Two threads may race here (sample-rate preparation and a load); the loser's buffer is dropped on its own thread.
  if (mLayer2Buffer.compare_exchange_strong(expected, buffer.get(), std::memory_order_acq_rel))
    buffer.release();
}

void LayerEngine::SetLayer2OwnBuffer(bool independent)
{
  mLayer2Independent.store(independent, std::memory_order_relaxed);
}

uint32_t LayerEngine::InstallPendingAudio(int layer, Tessaloom::PendingAudioLoad& record)
{
  if (layer < 0 || layer >= kLayers)
    return 0;
  SampleBuffer* target = layer == 0 ? &mLayer1Buffer : Layer2OwnBuffer();
  if (target == nullptr || !Tessaloom::InstallIntoBuffer(*target, record))
    return 0;
  if (layer == 1)
  {
    // The choice has to change before RestartLayersPlaying, which asks EffectiveBuffer what layer
    // 2 plays; with Shared still set, layer 2 would be missed and the result would be 0.
    mLayer2Independent.store(true, std::memory_order_relaxed);
    mLayers[1].SetBuffer(target);
  }
  // A load into layer 1's buffer returns 1, or 3 when layer 2 shares it; a load into layer 2's own
  // buffer returns 2.
  return RestartLayersPlaying(target);
}

bool LayerEngine::ReplaceBufferAudio(int layer, Tessaloom::PendingAudioLoad& record)
{
  if (layer < 0 || layer >= kLayers)
    return false;
  SampleBuffer* target = layer == 0 ? &mLayer1Buffer : Layer2OwnBuffer();
  if (target == nullptr || !Tessaloom::InstallIntoBuffer(*target, record))
    return false;
  // The mask is dropped on purpose: with layer 2 on Shared, its own buffer can be replaced while
  // no layer plays it, and that still counts as installed.
  RestartLayersPlaying(target);
  return true;
}

uint32_t LayerEngine::RestartLayersPlaying(const SampleBuffer* buffer)
{
  uint32_t mask = 0;
  for (int i = 0; i < kLayers; ++i)
    if (EffectiveBuffer(i) == buffer)
    {
      mLayers[size_t(i)].ResetStretchEngine();
      mask |= 1u << i;
    }
  return mask;
}

SampleBuffer* LayerEngine::EffectiveBuffer(int layer)
{
  if ((layer & 1) == 0)
    return &mLayer1Buffer;
  SampleBuffer* own = Layer2OwnBuffer();
  return Layer2Independent() && own != nullptr ? own : &mLayer1Buffer;
}

void LayerEngine::PointLayersAtBuffers()
{
  mLayers[0].SetBuffer(&mLayer1Buffer);
  mLayers[1].SetBuffer(EffectiveBuffer(1));
}

void LayerEngine::Render(float* left, float* right, int frames)
{
  // Done once per call, so a buffer choice that changes during the block cannot split its slices
  // between two buffers.
  PointLayersAtBuffers();
  int done = 0;
  while (done < frames)
  {
    const int slice = std::min(frames - done, kMaxBlockFrames);
    RenderSlice(left + done, right + done, slice);
    done += slice;
  }
}

void LayerEngine::RenderSlice(float* left, float* right, int frames)
{
  const size_t n = size_t(frames);
  std::fill_n(left, n, 0.0f);
  std::fill_n(right, n, 0.0f);

  if (VoiceMode() == kSingle)
  {
    // The other layer stands still and the level smoothers keep their state: Single mode plays one layer as is.
    const int edited = EditedLayer();
    // Solo and balance play no part here, and a muted layer leaves the zeros written above.
    if (!Muted(edited))
      mLayers[size_t(edited)].Process(left, right, n);
    return;
  }

  const bool anySolo = Soloed(0) || Soloed(1);
  std::array<bool, kLayers> active{};
  int count = 0;
  for (int i = 0; i < kLayers; ++i)
  {
    // Mute wins over solo: a layer that is both is silent, and its solo still silences the other
    // one.
    active[size_t(i)] = !Muted(i) && (!anySolo || Soloed(i));
    count += active[size_t(i)] ? 1 : 0;
  }

  // Layer 1 renders first: layer 2's follow taps read what layer 1 wrote in this block.
  for (size_t i = 0; i < mLayers.size(); ++i)
  {
    LevelSmoother& level = mLevels[i];
    level.target = mLevelTargets[i].load(std::memory_order_relaxed);
    if (!active[i])
    {
      // The level of a silent layer keeps moving, so when it returns it follows the current
      // balance and not the one from when it stopped.
      level.Advance(frames);
      continue;
    }
    // Layer::Process expects zeroed arrays, and both layers use the same scratch.
    std::fill_n(mScratchLeft.data(), n, 0.0f);
    std::fill_n(mScratchRight.data(), n, 0.0f);
    mLayers[i].Process(mScratchLeft.data(), mScratchRight.data(), n);
    for (size_t s = 0; s < n; ++s)
    {
      const float g = float(level.Step());
      left[s] += g * mScratchLeft[s];
      right[s] += g * mScratchRight[s];
    }
  }

  if (count >= 2)
  {
    // Two active layers are each scaled by about 0.71. The count goes by mute and solo, so a layer
    // that is active but has nothing sounding still lowers the other.
    const float scale = 1.0f / std::sqrt(float(count));
    for (size_t s = 0; s < n; ++s)
    {
      left[s] *= scale;
      right[s] *= scale;
    }
  }
}
