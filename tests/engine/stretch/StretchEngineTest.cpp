// The stretch engine against its contracts: silence on short buffers, play position, window limits, pitch steps,
// head panning, a measured transposition and finite output whatever the settings.
#include "engine/stretch/StretchEngine.h"

#include "engine/stretch/BitCorrelation.h"
#include "engine/stretch/SemitoneRatio.h"
#include "storage/SampleBuffer.h"
#include "tests/NonFinite.h"
#include "tests/SignalMeasures.h"
#include "tests/engine/EngineRate.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <thread>
#include <vector>

namespace
{
// A buffer built small (its capacity follows the construction rate) that then claims the test rate.
std::unique_ptr<SampleBuffer> MakeBuffer(size_t frames, const std::function<float(size_t)>& left,
                                         const std::function<float(size_t)>& right)
{
  auto buffer = std::make_unique<SampleBuffer>(1000.0f);
  EXPECT_LE(frames, buffer->capacity);
  for (size_t i = 0; i < frames; ++i)
  {
    buffer->left[i] = left(i);
    buffer->right[i] = right(i);
  }
  buffer->length = frames;
  buffer->sampleRate = kRate;
  return buffer;
}

std::unique_ptr<SampleBuffer> MakeSine(size_t frames, double hz)
{
  const auto sine = [hz](size_t i)
  { return static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / static_cast<double>(kRate))); };
  return MakeBuffer(frames, sine, sine);
}

// Deterministic noise, different per channel, so alignment and panning cannot hide behind symmetry.
std::unique_ptr<SampleBuffer> MakeNoise(size_t frames)
{
  const auto noise = [](uint32_t seed)
  {
    return [seed](size_t i)
    {
      uint32_t s = static_cast<uint32_t>(i) * 747796405u + seed;
      s ^= s >> 16;
      s *= 2654435769u;
      s ^= s >> 13;
      return static_cast<float>(s) * 0x1p-31f - 1.0f;
    };
  };
  return MakeBuffer(frames, noise(1u), noise(2u));
}

struct Render
{
  std::vector<float> left;
  std::vector<float> right;
};

Render RenderBlocks(StretchEngine& engine, const StretchParams& params, size_t frames, size_t block = 256)
{
  Render out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  for (size_t done = 0; done < frames; done += block)
  {
    const size_t n = std::min(block, frames - done);
    engine.Render(out.left.data() + done, out.right.data() + done, n, params);
  }
  return out;
}

StretchEngine& Prepared(StretchEngine& engine, const SampleBuffer& buffer)
{
  engine.SetSampleRate(kRate);
  engine.SetBuffer(&buffer);
  engine.Reset();
  return engine;
}
}  // namespace

TEST(SemitoneRatio, MatchesTheExponentialWithinTheFineStep)
{
  // The fine table steps in 1/256 semitone and truncates, so the ratio is low by at most that much.
  for (float s = -60.0f; s <= 60.0f; s += 0.173f)
  {
    const double exact = std::exp2(static_cast<double>(s) / 12.0);
    const double got = SemitoneRatio(s);
    EXPECT_LE(got, exact * (1.0 + 1e-6)) << s;
    EXPECT_GE(got, exact * std::exp2(-1.0 / 3072.0) * (1.0 - 1e-6)) << s;
  }
  EXPECT_EQ(SemitoneRatio(24.0f), 4.0f);
  EXPECT_EQ(SemitoneRatio(kNaN), 1.0f);
  EXPECT_TRUE(std::isfinite(SemitoneRatio(kInf)));
  EXPECT_GT(SemitoneRatio(-kInf), 0.0f);
}

TEST(BitCorrelation, FindsAKnownShiftAndAgreesWithABitwiseReference)
{
  uint32_t seed = 99u;
  const auto next = [&seed]
  {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  std::vector<uint32_t> destination(BitCorrelation::kDestinationWords);
  for (uint32_t& w : destination)
    w = next();
  const auto destinationBit = [&](int32_t bit) { return (destination[bit >> 5] >> (31 - (bit & 31))) & 1u; };

  for (const int32_t shift : {0, 1, 31, 32, 37, 100, 255})
  {
    const int32_t size = 256;
    std::vector<uint32_t> source(BitCorrelation::kSourceWords, 0u);
    for (int32_t b = 0; b < size; ++b)
      source[b >> 5] |= destinationBit(shift + b) << (31 - (b & 31));
    BitCorrelation bc;
    bc.Attach(source.data(), destination.data());
    bc.SetWindow(size, 500, 3 << 16);
    int32_t runs = 0;
    while (!bc.done)
    {
      bc.Compute();
      ++runs;
    }
    EXPECT_EQ(runs, size);
    EXPECT_EQ(bc.bestCandidate, shift);
    EXPECT_EQ(bc.bestScore, static_cast<uint32_t>(size));
    EXPECT_EQ(bc.offset, 500);
  }

  // Random source: the winner must be the first candidate of the highest bitwise agreement count.
  std::vector<uint32_t> source(BitCorrelation::kSourceWords);
  for (uint32_t& w : source)
    w = next();
  const int32_t size = 640;
  uint32_t best = 0;
  int32_t bestCandidate = 0;
  for (int32_t c = 0; c < size; ++c)
  {
    uint32_t score = 0;
    for (int32_t b = 0; b < size; ++b)
      score += ((source[b >> 5] >> (31 - (b & 31))) & 1u) == destinationBit(c + b) ? 1u : 0u;
    if (score > best)
    {
      best = score;
      bestCandidate = c;
    }
  }
  BitCorrelation bc;
  bc.Attach(source.data(), destination.data());
  bc.SetWindow(size, 0, 1 << 16);
  while (!bc.done)
    bc.Compute();
  EXPECT_EQ(bc.bestScore, best);
  EXPECT_EQ(bc.bestCandidate, bestCandidate);

  // A size beyond what the destination holds is cut, so no candidate reads past it.
  bc.SetWindow(1 << 20, 0, 1 << 16);
  EXPECT_EQ(bc.size, BitCorrelation::kMaxSize);
}

TEST(StretchEngine, ShortBuffersPlayNothingAndKeepTheirState)
{
  for (const size_t frames : {size_t{0}, size_t{1}, size_t{255}})
  {
    auto buffer = MakeSine(frames, 440.0);
    StretchEngine engine;
    Prepared(engine, *buffer);
    engine.SetPositionTarget(0.5f);
    StretchParams params;
    params.speed = 1.0f;
    const Render out = RenderBlocks(engine, params, 1024);
    for (size_t i = 0; i < out.left.size(); ++i)
      ASSERT_TRUE(out.left[i] == 0.0f && out.right[i] == 0.0f) << frames << " frames, sample " << i;
    EXPECT_EQ(engine.Phase(), 0.0);
    EXPECT_EQ(engine.CurrentPosition(), 0.0f);
    EXPECT_TRUE(engine.Head(0).segments[0].finished && engine.Head(0).segments[1].finished);
    EXPECT_EQ(engine.Head(0).window, StretchHead::kResetWindow);

    // The position request is still waiting for a buffer that can play.
    for (size_t i = frames; i < 256; ++i)
      buffer->left[i] = buffer->right[i] = 0.5f;
    buffer->length = 256;
    RenderBlocks(engine, StretchParams{.speed = 0.0f}, 32, 32);
    EXPECT_NEAR(engine.CurrentPosition(), 0.5f, 1e-6f) << frames;
  }

  StretchEngine engine;
  RenderBlocks(engine, StretchParams{}, 64);  // no buffer at all
  EXPECT_EQ(engine.CurrentPosition(), 0.0f);
}

TEST(StretchEngine, TwoHundredFiftySixFramesPlay)
{
  auto buffer = MakeSine(256, 375.0);
  StretchEngine engine;
  Prepared(engine, *buffer);
  const Render out = RenderBlocks(engine, StretchParams{}, 4096);
  EXPECT_GT(Rms(out.left, 1024), 0.1);
}

TEST(StretchEngine, SpeedZeroHoldsThePositionWhileSegmentsKeepPlaying)
{
  // Also the position jumps: into the whole buffer, and clamped into a loop region.
  struct Case
  {
    const char* name;
    float regionStart;
    float regionLength;
    float target;
    float expected;
  };
  const Case cases[] = {
    {"whole buffer", 0.0f, 1.0f, 0.3f, 0.3f},
    {"inside the loop", 0.2f, 0.3f, 0.35f, 0.35f},
    {"beyond the loop end", 0.2f, 0.3f, 0.9f, 0.5f},
    {"before the loop start", 0.2f, 0.3f, 0.05f, 0.2f},
  };
  auto buffer = MakeNoise(48000);
  for (const Case& c : cases)
  {
    StretchEngine engine;
    Prepared(engine, *buffer);
    engine.SetPositionTarget(c.target);
    StretchParams params;
    params.speed = 0.0f;
    params.regionStart = c.regionStart;
    params.regionLength = c.regionLength;
    params.size = 0.02f;  // a 960-frame window
    std::vector<int32_t> starts;
    int32_t lastStart[2] = {-1, -1};
    Render all{};
    for (int block = 0; block < 1600; ++block)
    {
      const Render out = RenderBlocks(engine, params, 32, 32);
      ASSERT_NEAR(engine.CurrentPosition(), c.expected, 1e-5f) << c.name;
      for (int k = 0; k < 2; ++k)
      {
        const StretchSegment& s = engine.Head(0).segments[k];
        if (!s.finished && s.start != lastStart[k])
          starts.push_back(lastStart[k] = s.start);
      }
      all.left.insert(all.left.end(), out.left.begin(), out.left.end());
    }
    EXPECT_GT(Rms(all.left, 4096), 0.2) << c.name;
    ASSERT_GT(starts.size(), 20u) << c.name << ": segments keep starting";
    // The first segment comes from the empty search and the second from a search placed while the heads were
    // still fading in; every later one is aligned just behind the held spot, at most two windows (of 2048
    // frames at most, as the window shrinks toward 960) before it.
    const int32_t held = static_cast<int32_t>(c.expected * 48000.0f);
    for (size_t i = 2; i < starts.size(); ++i)
    {
      EXPECT_GE(starts[i], held - 2 * StretchHead::kResetWindow - 8) << c.name << " start " << i;
      EXPECT_LE(starts[i], held) << c.name << " start " << i;
    }
  }
}

TEST(StretchEngine, NegativeSpeedRunsBackAndWrapsAtTheRegionStart)
{
  auto buffer = MakeNoise(48000);
  StretchEngine engine;
  Prepared(engine, *buffer);
  engine.SetPositionTarget(0.3f);
  StretchParams params;
  params.speed = -1.0f;  // one buffer frame per output frame, backwards
  params.regionStart = 0.2f;
  params.regionLength = 0.4f;

  float last = 0.3f;
  bool jumped = false;
  for (int block = 0; block < 40; ++block)  // 40 × 256 frames = 0.21 buffer lengths
  {
    RenderBlocks(engine, params, 256, 256);
    const float pos = engine.CurrentPosition();
    ASSERT_GE(pos, 0.2f);
    ASSERT_LT(pos, 0.6f);
    if (pos > last)
    {
      EXPECT_FALSE(jumped) << "wraps once";
      EXPECT_GT(pos, 0.55f) << "reappears at the region end";
      jumped = true;
    }
    EXPECT_EQ(engine.Wrapped(), jumped) << block;
    last = pos;
  }
  EXPECT_TRUE(jumped);
}

TEST(StretchEngine, PitchMovesAtMostTwelveSemitonesPerSegment)
{
  auto buffer = MakeNoise(48000);
  StretchEngine engine;
  Prepared(engine, *buffer);
  StretchParams params;
  params.pitch = 24.0f;
  params.speed = 0.25f;
  std::vector<float> pitches;
  std::set<int32_t> increments;
  for (int block = 0; block < 200; ++block)
  {
    RenderBlocks(engine, params, 32, 32);
    const StretchHead& head = engine.Head(0);
    if (pitches.empty() || pitches.back() != head.currentPitch)
      pitches.push_back(head.currentPitch);
    for (const StretchSegment& s : head.segments)
      if (!s.finished)
        increments.insert(s.increment);
  }
  EXPECT_EQ(pitches, (std::vector<float>{12.0f, 24.0f}));
  // Each segment plays at the ratio fixed when the previous one started.
  EXPECT_EQ(increments, (std::set<int32_t>{1 << 16, 2 << 16, 4 << 16}));
  EXPECT_NEAR(engine.Head(0).speedRatio, 4.0f, 1e-6f);
}

TEST(StretchEngine, WindowFollowsSizeWithinItsLimits)
{
  struct Case
  {
    float size;
    size_t frames;
    float target;
  };
  const Case cases[] = {
    {0.001f, 48000, 128.0f},  // below the smallest window
    {0.02f, 48000, 960.0f},  // in range: size × rate
    {1.5f, 96000, 4096.0f},  // held at the largest
    {0.1f, 512, 64.0f},  // a short buffer holds it at an eighth of its length
  };
  for (const Case& c : cases)
  {
    auto buffer = MakeNoise(c.frames);
    StretchEngine engine;
    Prepared(engine, *buffer);
    StretchParams params;
    params.size = c.size;
    params.speed = 0.5f;
    RenderBlocks(engine, params, 48000 * 6);
    EXPECT_FLOAT_EQ(engine.TargetWindow(), c.target) << c.size;
    // The head's window steps a 32nd of the way per segment in multiples of 4 until it is within 64 frames; from
    // below, steps shorter than 4 frames round away, so it rests up to 128 frames short.
    const int32_t w = engine.Head(0).window;
    EXPECT_EQ(w % 4, 0) << c.size;
    EXPECT_LE(static_cast<float>(w), c.target + 64.0f) << c.size;
    EXPECT_GE(static_cast<float>(w), c.target - 128.0f) << c.size;
  }
}

TEST(StretchEngine, HeadGainsFollowPanLevelAndHeadCount)
{
  auto buffer = MakeNoise(48000);
  StretchParams centre;
  centre.speed = 0.7f;
  StretchEngine reference;
  Prepared(reference, *buffer);
  const Render one = RenderBlocks(reference, centre, 8192);

  // Two heads: each scaled by 1/sqrt(2); panned hard left, head 1 is level × norm × sqrt(2) × sqrt(1) on the left.
  StretchParams panned = centre;
  panned.headCount = 2;
  panned.level[0] = 0.8f;
  panned.pan[0] = -1.0f;
  panned.level[1] = 0.0f;
  panned.pitchOffset[1] = 5.0f;
  StretchEngine engine;
  Prepared(engine, *buffer);
  const Render two = RenderBlocks(engine, panned, 8192);

  ASSERT_GT(Rms(one.left, 0), 0.1);
  for (size_t i = 0; i < one.left.size(); ++i)
  {
    ASSERT_NEAR(two.left[i], 0.8f * one.left[i], 1e-5f) << i;
    ASSERT_EQ(two.right[i], 0.0f) << i;
  }
}

TEST(StretchEngine, TransposedSineMeasuresTheShiftedPitch)
{
  // 440 Hz at +7 semitones and half speed: 440 × 2^(7/12) = 659.255 Hz, whatever the speed.
  auto buffer = MakeSine(96000, 440.0);
  StretchEngine engine;
  Prepared(engine, *buffer);
  StretchParams params;
  params.speed = 0.5f;
  params.pitch = 7.0f;
  params.size = 0.05f;
  const Render out = RenderBlocks(engine, params, 48000 * 2);

  // Rising zero crossings, interpolated, over the second and later half seconds (after the pitch and window
  // have settled).
  std::vector<double> crossings;
  for (size_t i = 24000; i + 1 < out.left.size(); ++i)
    if (out.left[i] <= 0.0f && out.left[i + 1] > 0.0f)
      crossings.push_back(static_cast<double>(i) + static_cast<double>(out.left[i] / (out.left[i] - out.left[i + 1])));
  ASSERT_GT(crossings.size(), 100u);
  const double hz = static_cast<double>((crossings.size() - 1) * kRate) / (crossings.back() - crossings.front());
  const double cents = 1200.0 * std::log2(hz / (440.0 * std::exp2(7.0 / 12.0)));
  EXPECT_NEAR(cents, 0.0, 3.0) << hz << " Hz";
  // Aligned segments add up to an unbroken sine of the source's level.
  EXPECT_NEAR(Rms(out.left, 24000), std::sqrt(0.5), 0.07);
}

TEST(StretchEngine, PitchSweepsNeverStep)
{
  // A 220 Hz sine swept between 0 and +12 semitones: no sample may move further than the steepest slope of a unit
  // sine at the highest pitch (440 Hz), with a margin for the crossfades of slightly mismatched segments. A segment
  // cut off or started mid-window would show as a step.
  auto buffer = MakeSine(96000, 220.0);
  const double steepest = 2.0 * std::numbers::pi * 440.0 / static_cast<double>(kRate);
  for (const float size : {0.005f, 0.02f, 0.1f})
  {
    StretchEngine engine;
    Prepared(engine, *buffer);
    StretchParams params;
    params.speed = 0.5f;
    params.size = size;
    std::vector<float> left(96000, 0.0f);
    std::vector<float> right(96000, 0.0f);
    for (size_t k = 0; k < left.size(); k += 64)
    {
      params.pitch = static_cast<float>(
        12.0 * std::fabs(std::sin(std::numbers::pi * 1.5 * static_cast<double>(k) / static_cast<double>(kRate))));
      engine.Render(left.data() + k, right.data() + k, 64, params);
    }
    double largest = 0.0;
    for (size_t i = 9600; i < left.size(); ++i)  // after the first segments, which start from the empty search
      largest = std::max(largest, static_cast<double>(std::fabs(left[i] - left[i - 1])));
    EXPECT_LT(largest, 1.1 * steepest) << size;
  }
}

TEST(StretchEngine, NonFiniteSettingsNeverGiveNonFiniteOutput)
{
  auto buffer = MakeNoise(20000);
  struct Case
  {
    const char* name;
    std::function<void(StretchParams&)> spoil;
    float position;
  };
  const Case cases[] = {
    {"speed NaN", [](StretchParams& p) { p.speed = kNaN; }, 0.5f},
    {"speed inf", [](StretchParams& p) { p.speed = kInf; }, 0.5f},
    {"pitch NaN", [](StretchParams& p) { p.pitch = kNaN; }, 0.5f},
    {"pitch -inf", [](StretchParams& p) { p.pitch = -kInf; }, 0.5f},
    {"offset inf", [](StretchParams& p) { p.pitchOffset[1] = kInf; }, 0.5f},
    {"position NaN", [](StretchParams&) {}, kNaN},
    {"position inf", [](StretchParams&) {}, kInf},
    {"region NaN", [](StretchParams& p) { p.regionStart = p.regionLength = kNaN; }, 0.5f},
    {"region huge",
     [](StretchParams& p)
     {
       p.regionStart = 1e30f;
       p.regionLength = -1e30f;
     },
     0.5f},
    {"size NaN", [](StretchParams& p) { p.size = kNaN; }, 0.5f},
    {"size inf", [](StretchParams& p) { p.size = kInf; }, 0.5f},
    {"level and pan NaN", [](StretchParams& p) { p.level[0] = p.pan[1] = kNaN; }, 0.5f},
    {"head count wild", [](StretchParams& p) { p.headCount = -7; }, 0.5f},
  };
  for (const Case& c : cases)
  {
    StretchEngine engine;
    Prepared(engine, *buffer);
    StretchParams params;
    params.headCount = 3;
    params.level[1] = params.level[2] = 0.5f;
    params.pitchOffset[1] = 7.0f;
    c.spoil(params);
    engine.SetPositionTarget(c.position);
    const Render out = RenderBlocks(engine, params, 16384, 200);
    for (size_t i = 0; i < out.left.size(); ++i)
      ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << c.name << " at " << i;
    EXPECT_TRUE(std::isfinite(engine.CurrentPosition())) << c.name;
  }
}

TEST(StretchEngine, WrapCrossfadeOnlyOnceAWholeBufferHasWrapped)
{
  // 8 ms of the buffer's rate (384 frames at 48 kHz); a loop region, a live loop or a buffer shorter than eight
  // crossfades plays its seam as it is.
  struct Case
  {
    const char* name;
    size_t frames;
    float regionLength;
    bool liveLoop;
    int32_t expected;
  };
  const Case cases[] = {
    {"whole buffer", 20000, 1.0f, false, 384},    {"loop region", 20000, 0.5f, false, 0},
    {"live loop", 20000, 1.0f, true, 0},          {"short buffer", 3071, 1.0f, false, 0},
    {"just long enough", 3072, 1.0f, false, 384},
  };
  for (const Case& c : cases)
  {
    auto buffer = MakeNoise(c.frames);
    if (c.liveLoop)
    {
      buffer->loopMode = 1;
      buffer->loopLength = c.frames;
    }
    StretchEngine engine;
    Prepared(engine, *buffer);
    engine.SetPositionTarget(0.9f);
    StretchParams params;
    params.regionLength = c.regionLength;
    params.speed = 1.0f;
    size_t rendered = 0;
    while (!engine.Wrapped() && rendered < 4 * c.frames)
    {
      EXPECT_EQ(engine.WrapCrossfadeFrames(), 0) << c.name << ": nothing has wrapped yet";
      RenderBlocks(engine, params, 32, 32);
      rendered += 32;
    }
    ASSERT_TRUE(engine.Wrapped()) << c.name;
    EXPECT_EQ(engine.WrapCrossfadeFrames(), c.expected) << c.name;
  }
}

TEST(StretchEngine, ConcurrentPositionRequestsWhileRendering)
{
  // The parameter side posts jumps and the editor reads the play position while the audio thread renders.
  auto buffer = MakeNoise(30000);
  StretchEngine engine;
  Prepared(engine, *buffer);
  std::atomic<bool> stop{false};
  std::atomic<int> outside{0};
  std::thread other(
    [&]
    {
      for (int i = 0; !stop.load(); ++i)
      {
        engine.SetPositionTarget(static_cast<float>(i % 100) / 100.0f);
        const float pos = engine.CurrentPosition();
        if (!(pos >= 0.0f && pos < 1.0f))
          outside.fetch_add(1);
        std::this_thread::yield();
      }
    });
  StretchParams params;
  params.speed = -0.8f;
  for (int block = 0; block < 400; ++block)
  {
    const Render out = RenderBlocks(engine, params, 128, 128);
    for (size_t i = 0; i < out.left.size(); ++i)
      ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]));
  }
  stop.store(true);
  other.join();
  EXPECT_EQ(outside.load(), 0);
}
