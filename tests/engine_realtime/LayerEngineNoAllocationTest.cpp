// The layer engine renders without touching the heap: both voice modes, instrument notes and mode switches, the
// spectral stage, the engine crossfade, layer 2's buffer switch, follow taps and host blocks longer than the work
// buffers.
#include "engine/dsp/RingBuffer.h"
#include "engine/layer/LayerEngine.h"

#include "tests/HeapCalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

// Sets up a layer engine with a filled sample buffer and two linked layers, then switches modes,
// engines and buffers between renders while heap calls are counted. Everything that may allocate,
// such as layer 2's buffer, the rings and the output vectors, is prepared before the count starts.
// The switches build on each other, so the later ones return from poly, single and stretch to the
// starting kind of set-up. A build without allocation counting skips the test.
TEST(LayerEngineRealtime, RenderNeverTouchesTheHeap)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocation counting needs a build without sanitizers";
#else
  constexpr float kRate = 48000.0f;
  LayerEngine engine;
  SampleBuffer& buffer = engine.Layer1Buffer();
  // Samples are written by index before length is set, so the channel storage must already hold
  // 96000 frames, which is two seconds at kRate.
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
  // The rings are passed crosswise: what is first for one layer is second for the other.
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

  StartCountingHeapCalls();
  first.Spectral().RequestOn(true);
  first.Voice(0).SetGate(true);
  second.Voice(0).SetGate(true);
  engine.Render(left.data(), right.data(), 512);
  second.SetEngine(Layer::kStretch);
  // Twenty blocks of 512 are 10240 frames, about 213 ms, so work spread over several blocks after
  // the switch is counted too.
  for (int b = 0; b < 20; ++b)
    engine.Render(left.data(), right.data(), 512);
  engine.SetLayer2OwnBuffer(false);
  // One call of 20000 frames fills the output vectors exactly; a longer block here would write
  // past their end.
  engine.Render(left.data(), right.data(), 20000);
  first.SetPolyMode(true);
  for (int note : {60, 63, 67, 70, 72})
    first.NoteOn(note, 0.9f, 60.0f);
  first.Sub(1).SetLevel(0.5f);
  for (int b = 0; b < 20; ++b)
    engine.Render(left.data(), right.data(), 512);
  // Note 63 is one of the five started above, so this releases a held note while the others
  // continue.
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
  EXPECT_EQ(StopCountingHeapCalls(), 0);
#endif
}
