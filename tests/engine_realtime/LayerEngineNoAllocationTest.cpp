// The layer engine renders without touching the heap: both voice modes, instrument notes and mode switches, the
// spectral stage, the engine crossfade, layer 2's buffer switch, follow taps and host blocks longer than the work
// buffers.
#include "engine/LayerEngine.h"
#include "engine/RingBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

// The sanitizers own malloc themselves; the count is only taken in plain builds.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TESSALOOM_COUNT_ALLOCATIONS 1

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace
{
thread_local bool gCounting = false;
thread_local long gHeapCalls = 0;

void Note()
{
  if (gCounting)
    ++gHeapCalls;
}
} // namespace

extern "C" {
void* malloc(size_t n)
{
  Note();
  return __libc_malloc(n);
}
void* calloc(size_t count, size_t n)
{
  Note();
  return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n)
{
  Note();
  return __libc_realloc(p, n);
}
void free(void* p)
{
  Note();
  __libc_free(p);
}
void* memalign(size_t alignment, size_t n)
{
  Note();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n)
{
  Note();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, size_t alignment, size_t n)
{
  Note();
  *p = __libc_memalign(alignment, n);
  return *p != nullptr ? 0 : 12;
}
}
#endif

TEST(LayerEngineRealtime, RenderNeverTouchesTheHeap)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocation counting needs a build without sanitizers";
#else
  constexpr float kRate = 48000.0f;
  LayerEngine engine;
  SampleBuffer& buffer = engine.Layer1Buffer();
  for (size_t i = 0; i < 96000; ++i)
  {
    buffer.left[i] = 0.5f * std::sin(0.03f * float(i));
    buffer.right[i] = 0.5f * std::sin(0.021f * float(i));
  }
  buffer.length = 96000;
  buffer.sampleRate = kRate;
  engine.Prepare(kRate);
  engine.EnsureLayer2Buffer();
  RingBuffer ringA, ringB;
  ringA.Reset(kRate);
  ringB.Reset(kRate);
  Layer& first = engine.GetLayer(0);
  Layer& second = engine.GetLayer(1);
  first.SetInteractionRings(&ringA, &ringB);
  second.SetInteractionRings(&ringB, &ringA);
  second.SetFollow(0.7f, 0.018f, 0.18f);
  second.SetDuckGain(0.6f);
  for (int layer = 0; layer < 2; ++layer)
  {
    GrainVoice& voice = engine.GetLayer(layer).Voice(0);
    voice.SetHeadCount(3);
    voice.density = 200.0f;
    voice.cutoff = 900.0f;
    voice.resonance = 0.4f;
    voice.UpdateFilter();
  }
  std::vector<float> left(20000), right(20000);

  gHeapCalls = 0;
  gCounting = true;
  first.Spectral().RequestOn(true);
  first.Voice(0).SetGate(true);
  second.Voice(0).SetGate(true);
  engine.Render(left.data(), right.data(), 512);
  second.SetEngine(Layer::kStretch);
  for (int b = 0; b < 20; ++b)
    engine.Render(left.data(), right.data(), 512);
  engine.SetLayer2OwnBuffer(false);
  engine.Render(left.data(), right.data(), 20000);
  first.SetPolyMode(true);
  for (int note : {60, 63, 67, 70, 72})
    first.NoteOn(note, 0.9f, 60.0f);
  first.Sub(1).SetLevel(0.5f);
  for (int b = 0; b < 20; ++b)
    engine.Render(left.data(), right.data(), 512);
  first.NoteOff(63);
  first.SetPosition(0.4f);
  first.ReleaseVoices();
  engine.SetVoiceMode(LayerEngine::kSingle);
  engine.Render(left.data(), right.data(), 4096);
  first.SetPolyMode(false);
  engine.SetVoiceMode(LayerEngine::kLayer);
  engine.SetSoloed(1, true);
  engine.SetBalance(-0.3f);
  second.SetEngine(Layer::kGrain);
  engine.SetLayer2OwnBuffer(true);
  for (int b = 0; b < 20; ++b)
    engine.Render(left.data(), right.data(), 512);
  gCounting = false;
  EXPECT_EQ(gHeapCalls, 0);
#endif
}
