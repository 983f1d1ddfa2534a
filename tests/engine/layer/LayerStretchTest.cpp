// A layer's stretch path: the engine fed from voice 0, the stretch filter, the level, and the key corrections with
// their snap, glide, hold and fade.
#include "engine/grain/PitchQuantisation.h"
#include "engine/layer/Layer.h"
#include "engine/stretch/PitchCorrectionGlide.h"

#include "storage/PitchAnalysis.h"
#include "tests/engine/EngineRate.h"
#include "tests/engine/layer/LayerTestSignals.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
constexpr size_t kStretchBlock = 64;
constexpr double kStretchBlockSeconds = kStretchBlock / 48000.0;
constexpr double kPi = std::numbers::pi;

void FillNoise(SampleBuffer& buffer, size_t frames)
{
  uint32_t seed = 5u;
  for (size_t i = 0; i < frames; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    buffer.left[i] = static_cast<float>(seed) * 0x1p-31f - 1.0f;
    seed = seed * 1664525u + 1013904223u;
    buffer.right[i] = static_cast<float>(seed) * 0x1p-31f - 1.0f;
  }
  buffer.length = frames;
  buffer.sampleRate = kRate;
}

struct StretchLayer
{
  SampleBuffer buffer{1000.0f};
  Layer layer;

  StretchLayer()
  {
    FillNoise(buffer, 48000);
    layer.Prepare(kRate);
    layer.SetBuffer(&buffer);
  }

  GrainVoice& Voice() { return layer.Voice(0); }

  void Start()
  {
    layer.SetEngine(Layer::kStretch);
    Voice().SetGate(true);
  }

  void Process(std::vector<float>& left, std::vector<float>& right)
  {
    left.assign(kStretchBlock, 0.0f);
    right.assign(kStretchBlock, 0.0f);
    layer.Process(left.data(), right.data(), kStretchBlock);
  }
};
}  // namespace

TEST(PitchCorrectionGlide, SnapsHoldsFadesAndGlidesBack)
{
  PitchCorrectionGlide glide;
  const size_t ms = 48;  // frames per millisecond
  const PitchCorrectionGlide::Corrections first{1.0f, -2.0f, 0.5f};
  EXPECT_EQ(glide.Update(true, first, ms, kRate), first) << "the first correction is taken at once";

  // Off: held for 10 ms, then faded to nothing over 30 ms.
  PitchCorrectionGlide::Corrections faded{};
  for (int k = 1; k <= 45; ++k)
  {
    faded = glide.Update(false, {9.0f, 9.0f, 9.0f}, ms, kRate);
    const double gain = std::clamp(1.0 - (k * 0.001 - 0.01) / 0.03, 0.0, 1.0);
    for (int h = 0; h < 3; ++h)
      ASSERT_NEAR(faded[h], static_cast<double>(first[h]) * gain, 1e-5) << k << " ms, head " << h;
    if (k == 25)
      break;  // halfway through the fade
  }

  // On again mid-fade: a 20 ms line from where the fade had got to.
  const PitchCorrectionGlide::Corrections next{-1.0f, 3.0f, 0.0f};
  for (int k = 1; k <= 25; ++k)
  {
    const PitchCorrectionGlide::Corrections now = glide.Update(true, next, ms, kRate);
    const double f = std::min(k / 20.0, 1.0);
    for (int h = 0; h < 3; ++h)
      ASSERT_NEAR(now[h], static_cast<double>(faded[h]) + static_cast<double>(next[h] - faded[h]) * f, 1e-5)
        << k << " ms, head " << h;
  }
  EXPECT_EQ(glide.Update(true, first, ms, kRate), first) << "after the glide the corrections follow at once";

  glide.Clear();
  EXPECT_FALSE(glide.Active());
  EXPECT_EQ(glide.Update(false, first, ms, kRate), (PitchCorrectionGlide::Corrections{}));
}

TEST(LayerStretch, PlaysTheEngineThroughTheFilterAtTheVoiceLevel)
{
  // The layer's stretch output against the same engine and filter stage run by hand, for the bypassed filter and
  // for a driven resonant one.
  struct Case
  {
    const char* name;
    float cutoff;
    float resonance;
    float drive;
    int model;
  };
  const Case cases[] = {{"bypassed", 20000.0f, 0.0f, 0.0f, 9}, {"filtered", 900.0f, 0.4f, 0.3f, 2}};
  for (const Case& c : cases)
  {
    StretchLayer s;
    GrainVoice& voice = s.Voice();
    voice.speed = 0.6f;
    voice.SeekHead(0, 0.25f);
    voice.size = 0.04f;
    voice.grainLevel = 0.5f;
    voice.voiceLevel = 0.8f;
    voice.pan = -0.3f;
    voice.cutoff = c.cutoff;
    voice.resonance = c.resonance;
    voice.drive = c.drive;
    voice.filterModel = c.model;
    s.Start();

    StretchEngine engine;
    engine.SetSampleRate(kRate);
    engine.SetBuffer(&s.buffer);
    engine.Reset();
    FilterStage filter(FilterStageKind::Voice);
    filter.Prepare(kRate);
    filter.RequestModel(c.model);
    filter.SetCutoff(c.cutoff);
    filter.SetResonance(c.resonance);
    filter.SetDrive(c.drive);
    StretchParams params;
    params.speed = 0.6f;
    params.regionStart = 0.25f;
    params.size = 0.04f;
    params.pan[0] = -0.3f;
    params.level[1] = params.level[2] = 1.0f;
    LevelSmoother level;
    level.Prepare(kRate, 0.02);
    level.target = 0.5;

    std::vector<float> left;
    std::vector<float> right;
    double energy = 0.0;
    for (int block = 0; block < 200; ++block)
    {
      s.Process(left, right);
      // While the crossfade still renders the grains, their play position (the stretch region's start) moves.
      params.regionStart = voice.Position();
      std::vector<float> refLeft(kStretchBlock, 0.0f);
      std::vector<float> refRight(kStretchBlock, 0.0f);
      engine.Render(refLeft.data(), refRight.data(), kStretchBlock, params);
      filter.BeginBlock();
      filter.ProcessBlock(refLeft.data(), refRight.data(), static_cast<int>(kStretchBlock));
      for (size_t i = 0; i < kStretchBlock; ++i)
      {
        const float gain = static_cast<float>(level.Step()) * 0.8f;
        refLeft[i] *= gain;
        refRight[i] *= gain;
      }
      if (block < 10)
        continue;  // the 10 ms crossfade from the grains
      ASSERT_FLOAT_EQ(s.layer.EngineMix(), 1.0f);
      for (size_t i = 0; i < kStretchBlock; ++i)
      {
        ASSERT_NEAR(left[i], refLeft[i], 1e-6f) << c.name << " block " << block << " frame " << i;
        ASSERT_NEAR(right[i], refRight[i], 1e-6f) << c.name << " block " << block << " frame " << i;
        energy += static_cast<double>(left[i] * left[i]);
      }
    }
    EXPECT_GT(energy, 1.0) << c.name;
    EXPECT_EQ(s.layer.Stretch().lastParams.pan[0], -0.3f);
  }
}

TEST(LayerStretch, KeyCorrectionSnapsFollowsJumpsAndFadesOnUnvoicedMaterial)
{
  // Material 30 cents above A4 in its first half and unpitched after it; key A, Scale mode, Major: the head is
  // corrected down by 0.3 semitone, and head 2's fifth above keeps its interval.
  StretchLayer s;
  auto analysis = std::make_unique<PitchAnalysis>();
  const uint64_t voicedHops = 47;
  for (uint64_t hop = 0; hop < 94; ++hop)
    analysis->pitch.push_back(hop < voicedHops ? static_cast<float>(440.0 * std::exp2(0.3 / 12.0)) : 0.0f);
  analysis->key = 9;
  s.buffer.analysis.Publish(std::move(analysis));

  GrainVoice& voice = s.Voice();
  voice.SeekHead(0, 0.45f);
  voice.speed = 1.0f;
  voice.key = 13;  // "Auto": the analysis' A
  voice.pitchMode = kPitchScale;
  voice.varScale = 0;
  voice.headCount = 2;
  voice.headPitch[1] = 7.0f;
  s.Start();

  const float unvoicedFrom = static_cast<float>(voicedHops * PitchAnalysis::kHopSize) / 48000.0f;
  std::vector<float> left;
  std::vector<float> right;
  int fadeBlock = -1;  // blocks since the first one that found no pitch
  for (int block = 0; block < 80; ++block)
  {
    const bool unvoiced = s.layer.Stretch().engine.CurrentPosition() >= unvoicedFrom;
    s.Process(left, right);
    const StretchParams& p = s.layer.Stretch().lastParams;
    ASSERT_NEAR(p.pitchOffset[1], 7.0f, 1e-4f) << block;
    if (unvoiced && fadeBlock < 0)
      fadeBlock = 0;
    if (fadeBlock < 0)
    {
      ASSERT_NEAR(p.pitch, -0.3f, 1e-4f) << block;
      continue;
    }
    ++fadeBlock;
    const double gain = std::clamp(1.0 - (fadeBlock * kStretchBlockSeconds - 0.01) / 0.03, 0.0, 1.0);
    ASSERT_NEAR(p.pitch, -0.3 * gain, 1e-4) << "block " << fadeBlock << " of the fade";
  }
  ASSERT_GT(fadeBlock, 40) << "the position passed into the unpitched half and the fade ran out";

  // A jump back onto pitched material restarts the corrections at once; the key "Off" drops them at once.
  s.layer.SetStretchPosition(0.1f);
  s.Process(left, right);
  s.Process(left, right);
  EXPECT_NEAR(s.layer.Stretch().lastParams.pitch, -0.3f, 1e-4f);
  voice.key = 0;
  s.Process(left, right);
  EXPECT_EQ(s.layer.Stretch().lastParams.pitch, 0.0f);
}

TEST(LayerStretch, FreezeHoldsThePositionAndLoopsConfineIt)
{
  StretchLayer s;
  GrainVoice& voice = s.Voice();
  voice.speed = 1.5f;
  voice.SeekHead(0, 0.6f);
  voice.freeze = true;
  s.Start();
  std::vector<float> left;
  std::vector<float> right;
  for (int block = 0; block < 40; ++block)
    s.Process(left, right);
  EXPECT_NEAR(s.layer.Stretch().engine.CurrentPosition(), 0.6f, 1e-6f);
  EXPECT_EQ(s.layer.Stretch().lastParams.speed, 0.0f);

  voice.freeze = false;
  voice.loopEnabled = true;
  voice.loopIn = 0.2f;
  voice.loopOut = 0.3f;
  for (int block = 0; block < 400; ++block)  // half a second: the 0.1 loop wraps several times
  {
    s.Process(left, right);
    const float pos = s.layer.Stretch().engine.CurrentPosition();
    ASSERT_GE(pos, 0.2f - 1e-6f) << block;
    ASSERT_LE(pos, 0.3f) << block;
  }
  EXPECT_EQ(s.layer.Stretch().lastParams.regionStart, 0.2f);
  EXPECT_NEAR(s.layer.Stretch().lastParams.regionLength, 0.1f, 1e-6f);
  EXPECT_TRUE(s.layer.Stretch().engine.Wrapped());
}
