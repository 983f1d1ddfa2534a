// Voice interaction: who follows, ducks and vocodes whom, the leader envelopes and the duck law.
#include "engine/interaction/VoiceInteraction.h"
#include "engine/layer/Layer.h"
#include "tests/engine/EngineRate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace
{
// Drives a VoiceInteraction between two real layers and checks what each layer receives for
// follow, duck and vocode. A test sets the parameters, writes a level into the two leader rings,
// runs the per-block calls and then reads the result back from the layers. Levels have to be
// written before the block runs, because the envelopes are measured from the newest samples in the
// rings. Envelopes carry over from block to block, so tests that loop over several cases call
// Prepare again before each one.
class VoiceInteractionTest : public ::testing::Test
{
protected:
  void SetUp() override { interaction.Prepare(kRate, *layer1, *layer2); }

  // Both rings hear a steady level for `frames` samples, as the layers' previous block would have written.
  void WriteLeaders(float level, int frames)
  {
    for (int i = 0; i < frames; ++i)
    {
      interaction.Ring(0).Write(level);
      // The opposite sign checks that an envelope follows magnitude: layer 1 ducks from this ring,
      // and the duck law test expects the same gain for both layers.
      interaction.Ring(1).Write(-level);
    }
  }

  // Pass the same `frames` as were written, or more: a longer block reaches back past the written
  // samples.
  void RunBlock(int frames)
  {
    interaction.ApplyVocodeSettings(*layer1, *layer2);
    interaction.ApplyCrossFeed(*layer1, *layer2);
    interaction.ApplyFollowAndDuck(*layer1, *layer2, frames);
  }

  std::unique_ptr<Layer> layer1 = std::make_unique<Layer>();
  std::unique_ptr<Layer> layer2 = std::make_unique<Layer>();
  VoiceInteraction interaction;
};
}  // namespace

TEST_F(VoiceInteractionTest, DirectionDecidesWhoFollowsDucksAndIsVocoded)
{
  struct Row
  {
    int direction;
    bool layer1Follows;
    bool layer2Follows;
  };
  // An unknown direction such as 7 must select no follower at all, yet cross-feed is still
  // expected on, as it is for the layer that only leads.
  const Row rows[] = {{VoiceInteraction::kOneToTwo, false, true},
                      {VoiceInteraction::kBoth, true, true},
                      {VoiceInteraction::kTwoToOne, true, false},
                      {7, false, false}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.direction);
    interaction.Prepare(kRate, *layer1, *layer2);
    interaction.SetEnabled(true);
    interaction.SetFollow(1.0f);
    interaction.SetVocodeAmount(0.7f);
    interaction.SetDuck(1.0f);
    interaction.SetDirection(row.direction);
    // At 48 kHz, 256 samples are about 1.8 time constants of the 3 ms attack, so the envelope gets
    // to roughly 0.42, enough to push a follower's gain well below 0.9.
    WriteLeaders(0.5f, 256);
    RunBlock(256);
    Layer* layers[2] = {layer1.get(), layer2.get()};
    const bool follows[2] = {row.layer1Follows, row.layer2Follows};
    for (int l = 0; l < 2; ++l)
    {
      EXPECT_EQ(layers[l]->FollowAmount(), follows[l] ? 1.0f : 0.0f) << "layer " << l + 1;
      EXPECT_EQ(layers[l]->Spectral().VocodeAmount(), follows[l] ? 0.7f : 0.0f) << "layer " << l + 1;
      if (follows[l])
        EXPECT_LT(layers[l]->DuckGain(), 0.9f) << "layer " << l + 1;
      else
        EXPECT_EQ(layers[l]->DuckGain(), 1.0f) << "layer " << l + 1;
      EXPECT_TRUE(layers[l]->Spectral().CrossFeed());
    }
  }
}

TEST_F(VoiceInteractionTest, SwitchedOffLeavesBothLayersAlone)
{
  interaction.SetEnabled(false);
  interaction.SetFollow(1.0f);
  interaction.SetVocodeAmount(1.0f);
  interaction.SetDuck(1.0f);
  // Modulation is set as well, so an offset added to the amounts must not get past the switch
  // either.
  interaction.SetModulation(0.5f, 0.5f, 0.5f);
  WriteLeaders(1.0f, 512);
  RunBlock(512);
  for (Layer* layer : {layer1.get(), layer2.get()})
  {
    EXPECT_EQ(layer->FollowAmount(), 0.0f);
    EXPECT_EQ(layer->DuckGain(), 1.0f);
    EXPECT_EQ(layer->Spectral().VocodeAmount(), 0.0f);
    EXPECT_FALSE(layer->Spectral().CrossFeed());
  }
  EXPECT_GT(interaction.LeaderEnvelope(0), 0.0f) << "the leaders are still measured";
}

TEST_F(VoiceInteractionTest, DuckLawAgainstALoudLeader)
{
  const struct
  {
    float duck;
    // Positive duck d gives 1 - d * 0.99 * e / (e + 0.05) for envelope e, so full duck at e = 100
    // leaves 0.0105. Negative duck boosts instead: at -1 the gain is 1 + 3 * 100 / 100.05 =
    // 3.9985, close to four times.
    float gain;
  } rows[] = {{1.0f, 0.0105f}, {-1.0f, 3.9985f}, {0.5f, 1.0f - 0.5f * 0.99f * (100.0f / 100.05f)}, {0.0f, 1.0f}};
  for (const auto& row : rows)
  {
    interaction.Prepare(kRate, *layer1, *layer2);
    interaction.SetEnabled(true);
    interaction.SetDuck(row.duck);
    // 4800 samples last 100 ms, over thirty attack time constants, so the envelope has settled on
    // the level before the gain is compared.
    WriteLeaders(100.0f, 4800);
    RunBlock(4800);
    EXPECT_NEAR(interaction.LeaderEnvelope(0), 100.0f, 0.01f);
    EXPECT_NEAR(layer1->DuckGain(), row.gain, 1e-3f) << row.duck;
    EXPECT_NEAR(layer2->DuckGain(), row.gain, 1e-3f) << row.duck;
  }
}

TEST_F(VoiceInteractionTest, RightAfterResetTheLeadersAreSilent)
{
  interaction.SetEnabled(true);
  interaction.SetDuck(1.0f);
  RunBlock(256);
  EXPECT_EQ(interaction.LeaderEnvelope(0), 0.0f);
  EXPECT_EQ(interaction.LeaderEnvelope(1), 0.0f);
  EXPECT_EQ(layer1->DuckGain(), 1.0f);

  // A block longer than what was written reads zeros before the first sample.
  WriteLeaders(1.0f, 10);
  // The block reads 246 zeros and then the ten ones. Starting from 0, the envelope takes ten
  // attack steps and ends near 0.067; with the ones first, it would have decayed again by the end.
  RunBlock(256);
  // One-pole coefficient for a 3 ms time constant: after n samples of level 1 the envelope is 1 -
  // (1 - attack)^n.
  const float attack = 1.0f - std::exp(-1.0f / (kRate * 0.003f));
  EXPECT_NEAR(interaction.LeaderEnvelope(0), 1.0f - std::pow(1.0f - attack, 10.0f), 1e-4f);
}

TEST_F(VoiceInteractionTest, ModulationAndLimits)
{
  interaction.SetEnabled(true);
  interaction.SetFollow(0.8f);
  interaction.SetVocodeAmount(0.2f);
  interaction.SetDuck(-0.5f);
  interaction.SetFollowLagMs(0.0f);
  interaction.SetFollowSpanMs(10000.0f);
  interaction.SetFollow(std::numeric_limits<float>::quiet_NaN());  // ignored
  // Offsets are added to the set amounts and the sums clamped: follow 0.8 + 0.5 stops at 1, vocode
  // 0.2 - 0.5 at 0 and duck -0.5 - 1 at -1.
  interaction.SetModulation(0.5f, -0.5f, -1.0f);
  RunBlock(64);
  EXPECT_EQ(interaction.EffectiveFollow(), 1.0f);
  EXPECT_EQ(interaction.EffectiveVocode(), 0.0f);
  EXPECT_EQ(interaction.EffectiveDuck(), -1.0f);
  // Setters take milliseconds but layers hold seconds: a lag of 0 ms is raised to 0.5 ms, and a
  // span of 10000 ms is cut to 1.5 s.
  EXPECT_EQ(layer1->FollowLag(), 0.0005f);
  EXPECT_EQ(layer1->FollowSpan(), 1.5f);
  EXPECT_FALSE(layer1->Spectral().CrossFeed()) << "vocode modulated down to 0";

  // With the offsets back at zero the set amounts must return unchanged, which shows that
  // modulation never overwrites them. Follow is still 0.8, so the NaN left no trace.
  interaction.SetModulation(0.0f, 0.0f, 0.0f);
  interaction.SetFollowLagMs(18.0f);
  interaction.SetFollowSpanMs(180.0f);
  RunBlock(64);
  EXPECT_FLOAT_EQ(layer2->FollowAmount(), 0.8f);
  EXPECT_FLOAT_EQ(layer2->FollowLag(), 0.018f);
  EXPECT_FLOAT_EQ(layer2->FollowSpan(), 0.18f);
  EXPECT_FLOAT_EQ(layer2->Spectral().VocodeAmount(), 0.2f);
}

TEST_F(VoiceInteractionTest, RingsAreWiredCrosswise)
{
  // Two seconds at 48 kHz are 96000 samples; 65536 is too short, so the length becomes 131072.
  EXPECT_EQ(interaction.Ring(0).Length(), 131072u);  // the power of two at or above two seconds
  EXPECT_EQ(interaction.Ring(0).SampleRate(), 48000);
  layer1->Prepare(kRate);
  std::vector<float> left(128, 0.25f), right(128, 0.75f);
  // No note is playing, yet the ring must advance by all 128 frames, since it counts samples and
  // not sound.
  layer1->Process(left.data(), right.data(), left.size());
  EXPECT_EQ(interaction.Ring(0).Counter(), 128u) << "layer 1 writes ring A";
  EXPECT_EQ(interaction.Ring(1).Counter(), 0u);
}

TEST_F(VoiceInteractionTest, ConcurrentSettersWhileTheBlockRuns)
{
  std::atomic<bool> done{false};
  std::thread writer(
    [&]
    {
      for (int i = 0; i < 5000; ++i)
      {
        interaction.SetEnabled((i & 1) != 0);
        interaction.SetFollow(float(i % 10) / 10.0f);
        interaction.SetVocodeAmount(float(i % 5) / 5.0f);
        // Sweeps duck from -1 to 0.9, so both the boosting and the ducking branch of the law run
        // while blocks are in progress.
        interaction.SetDuck(float(i % 20) / 10.0f - 1.0f);
        interaction.SetDirection(i % 3);
        interaction.SetFollowLagMs(float(i % 80));
        interaction.SetFollowSpanMs(float(i % 600));
        interaction.SetVocodeDetail(0.3f);
        interaction.SetVocodeMode(i % 3);
      }
      done = true;
    });
  while (!done)
  {
    WriteLeaders(0.3f, 64);
    RunBlock(64);
    // Values change mid-block, so no exact gain can be expected; the check is only that no mix of
    // old and new settings yields NaN or infinity.
    ASSERT_TRUE(std::isfinite(layer1->DuckGain()));
  }
  writer.join();
}
