// The layer engine: which layers are heard and how loud, layer 2's buffer, long host blocks and setters racing blocks.
#include "engine/layer/LayerEngine.h"

#include "tests/engine/EngineRate.h"
#include "tests/engine/layer/LayerTestSignals.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

using namespace LayerTestSignals;

namespace
{
constexpr int kEngineBlock = 512;
constexpr int kBlocks = 94;  // about a second: level smoothers settle, the last block is compared

// Layer 1 plays hard left and layer 2 hard right from the same constant buffer, so each output channel shows one
// layer and both layers produce the same signal.
std::unique_ptr<LayerEngine> MakeEngine()
{
  auto engine = std::make_unique<LayerEngine>();
  FillDc(engine->Layer1Buffer(), 48000, 0.5f);
  engine->SetLayer2OwnBuffer(false);
  engine->Prepare(kRate);
  SteadyVoice(engine->GetLayer(0).Voice(0), -1.0f);
  SteadyVoice(engine->GetLayer(1).Voice(0), 1.0f);
  return engine;
}

void RenderBlocks(LayerEngine& engine, int blocks, std::vector<float>& left, std::vector<float>& right)
{
  left.assign(kEngineBlock, 0.0f);
  right.assign(kEngineBlock, 0.0f);
  for (int b = 0; b < blocks; ++b)
    engine.Render(left.data(), right.data(), kEngineBlock);
}

struct MixCase
{
  const char* name;
  int voiceMode;
  int editedLayer;
  bool muted[2];
  bool soloed[2];
  bool enabled[2];
  float balance;
  float expectLayer1;  // level of layer 1 in the output, after every gain
  float expectLayer2;
};

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

constexpr float kHalf = 0.70710678f;

const MixCase kMixCases[] = {
  // name, mode, edited, muted, soloed, enabled, balance, layer 1, layer 2
  {"SingleFirst", LayerEngine::kSingle, 0, {false, false}, {false, false}, {true, true}, 0.0f, 1.0f, 0.0f},
  {"SingleSecond", LayerEngine::kSingle, 1, {false, false}, {false, false}, {true, true}, 0.0f, 0.0f, 1.0f},
  {"SingleMuted", LayerEngine::kSingle, 0, {true, false}, {false, false}, {true, true}, 0.0f, 0.0f, 0.0f},
  {"SingleMutedOtherSoloed", LayerEngine::kSingle, 0, {true, false}, {false, true}, {true, true}, 0.0f, 0.0f, 0.0f},
  {"SingleIgnoresSoloAndBalance",
   LayerEngine::kSingle,
   0,
   {false, false},
   {false, true},
   {true, true},
   1.0f,
   1.0f,
   0.0f},
  {"LayerBoth", LayerEngine::kLayer, 0, {false, false}, {false, false}, {true, true}, 0.0f, kHalf, kHalf},
  {"LayerSecondMuted", LayerEngine::kLayer, 0, {false, true}, {false, false}, {true, true}, 0.0f, 1.0f, 0.0f},
  {"LayerBothMuted", LayerEngine::kLayer, 0, {true, true}, {false, false}, {true, true}, 0.0f, 0.0f, 0.0f},
  {"LayerSecondSoloed", LayerEngine::kLayer, 0, {false, false}, {false, true}, {true, true}, 0.0f, 0.0f, 1.0f},
  {"LayerBothSoloed", LayerEngine::kLayer, 0, {false, false}, {true, true}, {true, true}, 0.0f, kHalf, kHalf},
  {"LayerSoloedButMuted", LayerEngine::kLayer, 0, {true, false}, {true, false}, {true, true}, 0.0f, 0.0f, 0.0f},
  // A disabled layer is silent but still counts as active, so the other one keeps the two-layer scale.
  {"LayerSecondDisabled", LayerEngine::kLayer, 0, {false, false}, {false, false}, {true, false}, 0.0f, kHalf, 0.0f},
  {"LayerBalanceFullRight", LayerEngine::kLayer, 0, {false, false}, {false, false}, {true, true}, 1.0f, 0.0f, kHalf},
  {"LayerBalanceHalfLeft", LayerEngine::kLayer, 0, {false, false}, {false, false}, {true, true}, -0.5f, kHalf, 0.5f},
  {"LayerBalanceAlone", LayerEngine::kLayer, 0, {false, true}, {false, false}, {true, true}, 0.5f, kHalf, 0.0f},
  {"LayerSoloedAgainstBalance", LayerEngine::kLayer, 0, {false, false}, {true, false}, {true, true}, -1.0f, 1.0f, 0.0f},
};

class LayerEngineMixTest : public ::testing::TestWithParam<MixCase>
{
protected:
  // Layer 1 alone in Single mode: the plain layer signal, in the left channel.
  static void SetUpTestSuite()
  {
    auto engine = MakeEngine();
    engine->SetVoiceMode(LayerEngine::kSingle);
    engine->GetLayer(0).Voice(0).SetGate(true);
    std::vector<float> right;
    RenderBlocks(*engine, kBlocks, sReference, right);
    ASSERT_GT(Peak(sReference.data(), kEngineBlock), 0.05f);
  }

  static std::vector<float> sReference;
};

std::vector<float> LayerEngineMixTest::sReference;

TEST_P(LayerEngineMixTest, HeardLayersAndLevels)
{
  const MixCase& c = GetParam();
  auto engine = MakeEngine();
  engine->SetVoiceMode(c.voiceMode);
  engine->SetEditedLayer(c.editedLayer);
  engine->SetBalance(c.balance);
  for (int i = 0; i < 2; ++i)
  {
    engine->SetMuted(i, c.muted[i]);
    engine->SetSoloed(i, c.soloed[i]);
    if (c.enabled[i])
      engine->GetLayer(i).Voice(0).SetGate(true);
  }
  std::vector<float> left, right;
  RenderBlocks(*engine, kBlocks, left, right);

  for (size_t i = 0; i < size_t(kEngineBlock); ++i)
  {
    ASSERT_NEAR(left[i], c.expectLayer1 * sReference[i], 1e-5f) << "sample " << i;
    ASSERT_NEAR(right[i], c.expectLayer2 * sReference[i], 1e-5f) << "sample " << i;
  }

  // Layer mode moves both level smoothers toward their targets even for silent layers; Single mode leaves them.
  for (int i = 0; i < 2; ++i)
  {
    const double expected = c.voiceMode == LayerEngine::kLayer ? engine->LevelTarget(i) : 1.0;
    EXPECT_NEAR(engine->Level(i), expected, 1e-6) << "layer " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LayerEngineMixTest, ::testing::ValuesIn(kMixCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(LayerEngineTest, BalanceTargets)
{
  LayerEngine engine;
  const struct
  {
    float balance;
    double layer1, layer2;
  } cases[] = {{0.0f, 1.0, 1.0}, {1.0f, 0.0, 1.0}, {-0.5f, 1.0, 0.70710678}, {3.0f, 0.0, 1.0}, {-1.0f, 1.0, 0.0}};
  for (const auto& c : cases)
  {
    engine.SetBalance(c.balance);
    EXPECT_NEAR(engine.LevelTarget(0), c.layer1, 1e-6) << c.balance;
    EXPECT_NEAR(engine.LevelTarget(1), c.layer2, 1e-6) << c.balance;
  }
  engine.SetBalance(std::numeric_limits<float>::quiet_NaN());
  EXPECT_NEAR(engine.LevelTarget(1), 0.0, 1e-6);
}

// Layer 2 reads its own buffer only when "V2 Buffer" is Independent and that buffer exists; otherwise it shares
// layer 1's. Here layer 1's buffer holds sound and layer 2's own buffer is empty.
TEST(LayerEngineTest, Layer2BufferSharedOrIndependent)
{
  auto engine = MakeEngine();
  LayerEngine& e = *engine;
  e.SetLayer2OwnBuffer(true);
  EXPECT_EQ(e.Layer2OwnBuffer(), nullptr);
  EXPECT_EQ(e.EffectiveBuffer(1), &e.Layer1Buffer());  // independent, but there is no own buffer yet

  e.EnsureLayer2Buffer();
  SampleBuffer* own = e.Layer2OwnBuffer();
  ASSERT_NE(own, nullptr);
  EXPECT_FLOAT_EQ(own->sampleRate, kRate);
  EXPECT_EQ(own->length, 0u);
  e.EnsureLayer2Buffer();
  EXPECT_EQ(e.Layer2OwnBuffer(), own);
  EXPECT_EQ(e.EffectiveBuffer(1), own);

  // The voices move only at the next block.
  EXPECT_EQ(e.GetLayer(1).Voice(0).Buffer(), &e.Layer1Buffer());
  e.GetLayer(0).Voice(0).SetGate(true);
  e.GetLayer(1).Voice(0).SetGate(true);
  std::vector<float> left, right;
  RenderBlocks(e, 40, left, right);
  for (int v = 0; v < Layer::kVoices; ++v)
    EXPECT_EQ(e.GetLayer(1).Voice(v).Buffer(), own);
  EXPECT_GT(Peak(left.data(), left.size()), 0.05f);
  EXPECT_EQ(Peak(right.data(), right.size()), 0.0f);

  e.SetLayer2OwnBuffer(false);
  EXPECT_EQ(e.EffectiveBuffer(1), &e.Layer1Buffer());
  RenderBlocks(e, 40, left, right);
  for (int v = 0; v < Layer::kVoices; ++v)
    EXPECT_EQ(e.GetLayer(1).Voice(v).Buffer(), &e.Layer1Buffer());
  EXPECT_GT(Peak(right.data(), right.size()), 0.05f);

  // Back to independent: the own buffer is still there and takes over again.
  e.SetLayer2OwnBuffer(true);
  RenderBlocks(e, 1, left, right);
  EXPECT_EQ(e.GetLayer(1).Voice(0).Buffer(), own);
  EXPECT_EQ(e.GetLayer(0).Voice(0).Buffer(), &e.Layer1Buffer());
}

TEST(LayerEngineTest, PrepareEndsTakesAtAnotherRateAndGivesEmptyBuffersTheEngineRate)
{
  LayerEngine engine;
  engine.EnsureLayer2Buffer();
  SampleBuffer& first = engine.Layer1Buffer();
  first.sampleRate = 44100.0f;
  first.loopMode = 0;
  first.writeIndex = 1000;
  first.recording.store(true);
  engine.Layer2OwnBuffer()->sampleRate = 22050.0f;

  engine.Prepare(96000.0f);
  EXPECT_FALSE(first.recording.load());
  EXPECT_EQ(first.length, 1000u);
  EXPECT_FLOAT_EQ(first.sampleRate, 44100.0f);  // it holds audio at its own rate
  EXPECT_FLOAT_EQ(engine.Layer2OwnBuffer()->sampleRate, 96000.0f);

  // A take at the engine rate goes on.
  first.writeIndex = 0;
  first.length = 0;
  first.sampleRate = 96000.0f;
  first.recording.store(true);
  engine.Prepare(96000.0f);
  EXPECT_TRUE(first.recording.load());
}

// Host blocks longer than the work buffers render in slices: every frame is written.
TEST(LayerEngineTest, LongHostBlockIsRenderedWhole)
{
  auto engine = MakeEngine();
  engine->SetVoiceMode(LayerEngine::kLayer);
  engine->GetLayer(0).Voice(0).SetGate(true);
  constexpr int kFrames = 20000;
  std::vector<float> left(kFrames, std::numeric_limits<float>::quiet_NaN()), right = left;
  engine->Render(left.data(), right.data(), kFrames);
  for (int i = 0; i < kFrames; ++i)
  {
    ASSERT_TRUE(std::isfinite(left[size_t(i)])) << i;
    ASSERT_EQ(right[size_t(i)], 0.0f) << i;
  }
  EXPECT_GT(Peak(left.data() + 16384, kFrames - 16384), 0.05f);
}

TEST(LayerEngineTest, StopRecordRequestsAccumulateUntilTaken)
{
  LayerEngine engine;
  engine.RequestStopRecording(1);
  engine.RequestStopRecording(2);
  EXPECT_EQ(engine.TakeStopRecordRequest(), 3u);
  EXPECT_EQ(engine.TakeStopRecordRequest(), 0u);
}

// Parameter setters from another thread while blocks render and notes arrive on the audio thread.
TEST(LayerEngineTest, ConcurrentSettersWhileRendering)
{
  auto engine = MakeEngine();
  LayerEngine& e = *engine;
  e.GetLayer(0).Voice(0).SetGate(true);
  e.GetLayer(1).Voice(0).SetGate(true);
  std::atomic<bool> done{false};
  std::thread setter(
    [&]
    {
      e.EnsureLayer2Buffer();
      for (int i = 0; !done.load(); ++i)
      {
        e.SetVoiceMode(i % 2);
        e.SetEditedLayer((i / 2) % 2);
        e.SetMuted(i % 2, (i / 3) % 2 == 0);
        e.SetSoloed((i + 1) % 2, (i / 5) % 2 == 0);
        e.SetBalance(float(i % 21) / 10.0f - 1.0f);
        e.SetLayer2OwnBuffer((i / 7) % 2 == 0);
        e.RequestStopRecording(uint32_t(i % 4));
        Layer& layer = e.GetLayer(i % 2);
        layer.SetPolyMode((i / 11) % 2 == 0);
        layer.SetPosition(float(i % 10) / 10.0f);
        layer.SetEngine((i / 13) % 2);
        layer.SetTrim(float(i % 30) - 20.0f);
        if (i % 17 == 0)
          layer.ReleaseVoices();
        (void)e.EffectiveBuffer(1);
        std::this_thread::yield();
      }
    });
  std::vector<float> left(kEngineBlock), right(kEngineBlock);
  for (int b = 0; b < 300; ++b)
  {
    Layer& layer = e.GetLayer(b % 2);
    layer.NoteOn(48 + b % 24, 0.8f, 60.0f);
    if (b % 3 == 0)
      layer.NoteOff(48 + (b + 21) % 24);
    e.Render(left.data(), right.data(), kEngineBlock);
    for (int i = 0; i < kEngineBlock; ++i)
    {
      ASSERT_TRUE(std::isfinite(left[size_t(i)]));
      ASSERT_TRUE(std::isfinite(right[size_t(i)]));
    }
    (void)e.TakeStopRecordRequest();
  }
  done.store(true);
  setter.join();
}

// A load into layer 2 makes it play its own buffer; a replacement (clear or restore) of that buffer leaves the
// "V2 Buffer" choice alone. Both hand the old audio back in the record.
TEST(LayerEngineTest, ReplacingLayer2sOwnAudioKeepsItSharedUnlikeALoad)
{
  for (bool load : {false, true})
  {
    auto engine = MakeEngine();
    LayerEngine& e = *engine;
    e.EnsureLayer2Buffer();
    SampleBuffer& own = *e.Layer2OwnBuffer();
    own.length = 100;
    Tessaloom::PendingAudioLoad record;
    record.left.assign(size_t(own.capacity), 0.25f);
    record.right.assign(size_t(own.capacity), 0.25f);
    record.overview = std::make_shared<WaveformOverview>(own.capacity);
    record.frames = 40;
    record.sampleRate = kRate;
    const bool installed = load ? e.InstallPendingAudio(1, record) != 0 : e.ReplaceBufferAudio(1, record);
    EXPECT_TRUE(installed) << load;
    EXPECT_EQ(own.length, 40u) << load;
    EXPECT_EQ(record.frames, 100u) << load;
    EXPECT_EQ(e.Layer2Independent(), load);
    EXPECT_EQ(e.EffectiveBuffer(1), load ? &own : &e.Layer1Buffer());

    Tessaloom::PendingAudioLoad wrongSize;
    wrongSize.left.assign(10, 0.f);
    wrongSize.right.assign(10, 0.f);
    EXPECT_FALSE(e.ReplaceBufferAudio(0, wrongSize)) << "a record of another capacity changes nothing";
    EXPECT_EQ(e.Layer1Buffer().length, 48000u);
  }
}
}  // namespace
