// A grain voice renders without touching the heap: every mode, a filter-model change, loops, bursts and holds.
#include "engine/GrainVoice.h"
#include "engine/GrainWindows.h"
#include "tests/engine/GrainVoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>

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
}  // namespace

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

TEST(GrainVoiceRealtime, RenderNeverTouchesTheHeap)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocation counting needs a build without sanitizers";
#else
  auto buffer = MakeSineBuffer(96000, 48000.0f, 220.0, 330.0);
  GrainVoice voice;
  voice.Prepare(48000.0f);
  voice.buffer = buffer.get();
  voice.SetHeadCount(3);
  voice.headStagger = 0.5f;
  voice.density = 200.0f;
  voice.jitter = 0.01f;
  voice.spread = 0.5f;
  voice.reverseProbability = 0.5f;
  voice.pitchProbability = 0.5f;
  voice.cutoff = 800.0f;
  voice.resonance = 0.5f;
  voice.filterEnvelope.depth = 0.5f;
  voice.SetLoopIn(0.2f);
  voice.SetLoopOut(0.4f);
  voice.SetLoopEnabled(true);
  voice.tilt = 0.3f;
  std::vector<float> left(kVoiceMaxFrames);
  std::vector<float> right(kVoiceMaxFrames);
  GetWindowTables();

  gHeapCalls = 0;
  gCounting = true;
  voice.SetGate(true);
  voice.Render(left.data(), right.data(), kVoiceMaxFrames);
  for (int32_t model = 0; model < kFilterModelCount; ++model)
  {
    voice.filterModel = model;
    voice.pendingFilterModel = model;
    voice.Render(left.data(), right.data(), 512);
  }
  voice.triggerMode = kTriggerClock;
  voice.burst = 8;
  voice.pendingTriggers.fetch_add(3);
  voice.Render(left.data(), right.data(), 4096);
  voice.triggerMode = kTriggerEuclidean;
  voice.UpdateEuclidPattern();
  voice.pendingTriggers.fetch_add(16);
  voice.Render(left.data(), right.data(), 4096);
  voice.triggerMode = kTriggerFree;
  voice.densitySync = true;
  voice.beatsPerSample = 2.0 / 48000.0;
  voice.Render(left.data(), right.data(), 4096);
  voice.instrumentVoice = true;
  voice.SetGate(false);
  voice.Render(left.data(), right.data(), 4096);
  std::array<GrainDisplayInfo, 64> display{};
  voice.CollectGrainDisplay(display.data(), 64);
  gCounting = false;
  EXPECT_EQ(gHeapCalls, 0);
#endif
}
