// A grain voice renders without touching the heap: every mode, a filter-model change, loops, bursts and holds.
#include "engine/grain/GrainVoice.h"
#include "engine/grain/GrainWindows.h"
#include "tests/engine/grain/GrainVoiceTestSupport.h"

#include "tests/HeapCalls.h"
#include "tests/engine/grain/GrainVoiceTestAccess.h"

#include <gtest/gtest.h>

#include <cstddef>

// Builds a grain voice and its sample buffer, touches the window tables and sizes the output
// vectors first, then counts heap calls while one voice runs through its render paths. The same
// voice carries its state from step to step, so each render starts from whatever the previous
// settings left behind. The count must be zero at the end. Without TESSALOOM_COUNT_ALLOCATIONS the
// body is replaced by a skip.
TEST(GrainVoiceRealtime, RenderNeverTouchesTheHeap)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocation counting needs a build without sanitizers";
#else
  auto buffer = MakeSineBuffer(96000, 48000.0f, 220.0, 330.0);
  GrainVoice voice;
  voice.Prepare(48000.0f);
  voice.SetBuffer(buffer.get());
  voice.SetHeadCount(3);
  voice.headStagger = 0.5f;
  voice.density = 200.0f;
  voice.jitter = 0.01f;
  voice.spread = 0.5f;
  voice.reverseProbability = 0.5f;
  voice.pitchProbability = 0.5f;
  voice.cutoff = 800.0f;
  voice.resonance = 0.5f;
  voice.FilterEnvelope().depth = 0.5f;
  voice.SetLoopIn(0.2f);
  voice.SetLoopOut(0.4f);
  voice.SetLoopEnabled(true);
  voice.tilt = 0.3f;
  std::vector<float> left(kMaxBlockFrames);
  std::vector<float> right(kMaxBlockFrames);
  // Called ahead of the count so that any work done on first use of the tables falls outside it.
  GetWindowTables();

  StartCountingHeapCalls();
  voice.SetGate(true);
  voice.Render(left.data(), right.data(), kMaxBlockFrames);
  for (int32_t model = 0; model < kFilterModelCount; ++model)
  {
    voice.filterModel = model;
    voice.RequestFilterModel(model);
    voice.Render(left.data(), right.data(), 512);
  }
  voice.triggerMode = kTriggerClock;
  voice.burst = 8;
  voice.QueueTriggers(3);
  voice.Render(left.data(), right.data(), 4096);
  voice.triggerMode = kTriggerEuclidean;
  voice.UpdateEuclidPattern();
  voice.QueueTriggers(16);
  voice.Render(left.data(), right.data(), 4096);
  voice.triggerMode = kTriggerFree;
  voice.densitySync = true;
  // 2.0 / 48000.0 is two beats per second, or 120 BPM, so the 4096-frame render below spans about
  // 0.17 beat.
  GrainVoiceTestAccess::BeatsPerSample(voice) = 2.0 / 48000.0;
  voice.Render(left.data(), right.data(), 4096);
  voice.SetRole(kGrainPoolSize, true);
  voice.SetGate(false);
  voice.Render(left.data(), right.data(), 4096);
  // The array lives on the stack, so creating it inside the counted section adds no heap call.
  std::array<GrainDisplayInfo, 64> display{};
  voice.CollectGrainDisplay(display.data(), 64);
  EXPECT_EQ(StopCountingHeapCalls(), 0);
#endif
}
