// A layer: note slots and stealing, the instrument voice sum, mode switches, the spectral gate, trim and position.
#include "engine/layer/Layer.h"

#include "engine/dsp/MaxBlockFrames.h"
#include "engine/dsp/RingBuffer.h"
#include "tests/engine/EngineRate.h"
#include "tests/engine/grain/GrainVoiceTestAccess.h"
#include "tests/engine/layer/LayerTestSignals.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace LayerTestSignals;

namespace
{
constexpr size_t kLayerBlock = 256;

class LayerTest : public ::testing::Test
{
protected:
  // A small buffer (capacity from a low construction rate) holding one second of a constant at 48 kHz.
  LayerTest() : buffer(1000.0f) { FillDc(buffer, 48000, 0.5f); }

  std::unique_ptr<Layer> MakeLayer(bool instrument)
  {
    auto layer = std::make_unique<Layer>();
    layer->Prepare(kRate);
    layer->SetBuffer(&buffer);
    SteadyVoice(layer->Voice(0), 0.0f);
    layer->SetPolyMode(instrument);
    Render(*layer, 1);  // applies the mode
    return layer;
  }

  // Renders blocks; returns the last one's left channel.
  std::vector<float> Render(Layer& layer, int blocks, size_t frames = kLayerBlock)
  {
    std::vector<float> left(frames), right(frames);
    for (int b = 0; b < blocks; ++b)
    {
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      layer.Process(left.data(), right.data(), frames);
    }
    return left;
  }

  SampleBuffer buffer;
};

TEST_F(LayerTest, NoteSlotsFillThenStealOldestReleasedThenOldestHeld)
{
  auto layer = MakeLayer(true);
  Layer& l = *layer;
  for (int note : {60, 62, 64, 65})
    l.NoteOn(note, 1.0f, 60.0f);
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_TRUE(l.Slot(i).held);
    EXPECT_EQ(l.Slot(i).stamp, uint32_t(i + 1));
    EXPECT_TRUE(l.Voice(i).Gate());
  }
  EXPECT_FLOAT_EQ(GrainVoiceTestAccess::NoteOffsetTarget(l.Voice(2)), 4.0f);
  EXPECT_FLOAT_EQ(GrainVoiceTestAccess::NoteOffsetCurrent(l.Voice(2)), 4.0f);  // no glide
  EXPECT_FLOAT_EQ(l.Voice(2).voiceLevel, 1.0f);

  // All four held: the fifth note takes the oldest held slot.
  l.NoteOn(67, 0.5f, 60.0f);
  EXPECT_EQ(l.Slot(0).note, 67);
  EXPECT_EQ(l.Slot(0).stamp, 5u);
  EXPECT_FLOAT_EQ(l.Voice(0).voiceLevel, 0.65f);

  // Released slots go before held ones, the oldest released first.
  l.NoteOff(64);
  l.NoteOff(62);
  EXPECT_FALSE(l.Slot(1).held);
  EXPECT_FALSE(l.Voice(1).Gate());
  l.NoteOn(71, 1.0f, 60.0f);
  EXPECT_EQ(l.Slot(1).note, 71);
  EXPECT_EQ(l.Slot(2).note, 64);

  // A note that already has a slot, held or released, strikes it again.
  l.NoteOn(65, 1.0f, 60.0f);
  EXPECT_EQ(l.Slot(3).stamp, 7u);
  l.NoteOn(64, 1.0f, 60.0f);
  EXPECT_EQ(l.Slot(2).stamp, 8u);
  EXPECT_TRUE(l.Slot(2).held);
  EXPECT_TRUE(l.AnyNoteHeld());
}

TEST_F(LayerTest, NoteOnSetsTheVoiceSubOscillatorAndFollowsVoice0Position)
{
  auto layer = MakeLayer(true);
  layer->Voice(0).SeekHead(0, 0.42f);
  layer->Voice(1).glideTime = 0.5f;
  layer->NoteOn(60, 1.0f, 60.0f);
  layer->NoteOn(69, 1.0f, 57.0f);
  EXPECT_FLOAT_EQ(layer->Sub(1).Frequency(), 220.0f);  // octave -1
  EXPECT_FLOAT_EQ(layer->Voice(1).Position(), 0.42f);
  EXPECT_FLOAT_EQ(GrainVoiceTestAccess::NoteOffsetTarget(layer->Voice(1)), 12.0f);
  EXPECT_FLOAT_EQ(GrainVoiceTestAccess::NoteOffsetCurrent(layer->Voice(1)), 0.0f);  // glides
  layer->NoteOn(150, 1.0f, 0.0f);  // 23.7 kHz an octave down
  EXPECT_FLOAT_EQ(layer->Sub(2).Frequency(), 20000.0f);
}

TEST_F(LayerTest, FreeModeIgnoresNotes)
{
  auto layer = MakeLayer(false);
  layer->NoteOn(60, 1.0f, 60.0f);
  EXPECT_EQ(layer->Slot(0).note, -1);
  EXPECT_FALSE(layer->Voice(0).Gate());
}

// With a constant buffer every note voice renders the same signal whatever its pitch, so the layer output of n
// notes is n voices times 1/sqrt(n) for n >= 2.
TEST_F(LayerTest, InstrumentVoicesSumWithEqualPowerScale)
{
  std::vector<float> single;
  for (int count = 1; count <= 4; ++count)
  {
    auto layer = MakeLayer(true);
    for (int i = 0; i < count; ++i)
      layer->NoteOn(60 + 2 * i, 1.0f, 60.0f);
    const std::vector<float> out = Render(*layer, 60);
    if (count == 1)
    {
      single = out;
      ASSERT_GT(Peak(single.data(), single.size()), 0.05f);
      continue;
    }
    const float gain = float(count) / std::sqrt(float(count));
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_NEAR(out[i], gain * single[i], 1e-5f) << count << " notes, sample " << i;
  }
}

TEST_F(LayerTest, SlotIsFreedInTheBlockWhereItsVoiceFallsSilent)
{
  auto layer = MakeLayer(true);
  layer->Voice(0).AmpEnvelope().release = 0.005f;
  layer->NoteOn(60, 1.0f, 60.0f);
  layer->NoteOn(64, 1.0f, 60.0f);
  Render(*layer, 20);
  layer->NoteOff(64);
  EXPECT_EQ(layer->Slot(1).note, 64);  // released, still sounding
  int blocks = 0;
  for (; blocks < 400 && layer->Slot(1).note >= 0; ++blocks)
  {
    Render(*layer, 1);
    EXPECT_EQ(layer->Slot(1).note >= 0, layer->Voice(1).IsSounding()) << "block " << blocks;
  }
  EXPECT_EQ(layer->Slot(1).note, -1);
  EXPECT_EQ(layer->Slot(0).note, 60);
}

TEST_F(LayerTest, LeavingInstrumentModeReleasesNoteVoicesAndFreesEverySlot)
{
  auto layer = MakeLayer(true);
  for (int note : {60, 62, 64, 65})
    layer->NoteOn(note, 1.0f, 60.0f);
  Render(*layer, 10);
  layer->SetPolyMode(false);
  EXPECT_EQ(layer->Slot(3).note, 65);  // recorded, applied at the next block
  Render(*layer, 1);
  EXPECT_FALSE(layer->InstrumentMode());
  for (int i = 0; i < Layer::kVoices; ++i)
    EXPECT_EQ(layer->Slot(i).note, -1);
  for (int i = 1; i < Layer::kVoices; ++i)
  {
    EXPECT_FALSE(layer->Voice(i).Gate());
    EXPECT_EQ(layer->Voice(i).PoolSize(), 0u);
    EXPECT_FALSE(layer->Voice(i).IsInstrumentVoice());
    EXPECT_TRUE(GrainVoiceTestAccess::ClearRequested(layer->Voice(i)));  // its kept grains go before it plays again
  }
  EXPECT_TRUE(layer->Voice(0).Gate());  // voice 0 carries on as the free voice
  EXPECT_EQ(layer->Voice(0).PoolSize(), uint64_t(kGrainPoolSize));
  EXPECT_FALSE(layer->Voice(0).IsInstrumentVoice());

  layer->SetPolyMode(true);
  layer->NoteOn(60, 1.0f, 60.0f);  // a note event serves the pending switch first
  EXPECT_TRUE(layer->InstrumentMode());
  EXPECT_EQ(layer->Voice(3).PoolSize(), kInstrumentGrainPoolSize);
  EXPECT_EQ(layer->Slot(0).note, 60);
}

TEST_F(LayerTest, ReleaseVoicesReleasesHeldNotesAndKeepsSlotsUntilSilent)
{
  auto layer = MakeLayer(true);
  layer->NoteOn(60, 1.0f, 60.0f);
  layer->NoteOn(62, 1.0f, 60.0f);
  Render(*layer, 10);
  layer->ReleaseVoices();
  Render(*layer, 1);
  EXPECT_FALSE(layer->AnyNoteHeld());
  EXPECT_FALSE(layer->Voice(0).Gate());
  EXPECT_EQ(layer->Slot(0).note, 60);
  Render(*layer, 400);
  EXPECT_EQ(layer->Slot(0).note, -1);
  EXPECT_EQ(layer->Slot(1).note, -1);
}

TEST_F(LayerTest, PositionMovesVoice0AndEverySoundingNoteVoice)
{
  auto layer = MakeLayer(true);
  layer->Voice(0).SetHeadCount(3);  // the layer's heads, which the note voices take
  layer->SetPosition(0.25f);
  Render(*layer, 1);
  EXPECT_FLOAT_EQ(layer->Voice(0).Position(), 0.25f);  // nothing sounds: voice 0 takes it

  layer->NoteOn(60, 1.0f, 60.0f);
  layer->NoteOn(62, 1.0f, 60.0f);
  layer->NoteOn(64, 1.0f, 60.0f);
  layer->SetPosition(0.75f);
  Render(*layer, 1);
  // The voices play at speed 0, so they hold the position; the extra heads follow.
  EXPECT_FLOAT_EQ(layer->Voice(2).Position(), 0.75f);
  EXPECT_FLOAT_EQ(layer->Voice(2).HeadPosition(2), 0.75f);
  EXPECT_FLOAT_EQ(layer->Voice(1).Position(), 0.75f);
  EXPECT_FLOAT_EQ(layer->Voice(3).Position(), 0.0f);  // no note

  // Voice 0 silent while other notes sound: it moves all the same, as the next note starts where it stands.
  layer->NoteOff(60);
  for (int i = 0; i < 400 && layer->Slot(0).note >= 0; ++i)
    Render(*layer, 1);
  ASSERT_FALSE(layer->Voice(0).IsSounding());
  layer->SetPosition(0.5f);
  Render(*layer, 1);
  EXPECT_FLOAT_EQ(layer->Voice(0).Position(), 0.5f);
  EXPECT_FLOAT_EQ(layer->Voice(0).HeadPosition(2), 0.5f);
  EXPECT_FLOAT_EQ(layer->Voice(1).Position(), 0.5f);
  layer->NoteOn(65, 1.0f, 60.0f);
  Render(*layer, 1);
  EXPECT_EQ(layer->Slot(0).note, 65);
  EXPECT_FLOAT_EQ(layer->Voice(0).Position(), 0.5f);
}

// After the spectral stage the gate follower closes the layer once nothing plays: a frozen spectrum would otherwise
// sound on forever. Free mode follows voice 0, Instrument mode the note voices.
class LayerGateTest : public LayerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(LayerGateTest, FrozenSpectrumFallsSilentWhenTheVoicesStop)
{
  const bool instrument = GetParam();
  auto layer = MakeLayer(instrument);
  GrainVoice& voice0 = layer->Voice(0);
  voice0.AmpEnvelope().release = 0.01f;
  layer->Spectral().RequestOn(true);
  layer->Spectral().SetFreezeBlend(1.0f);
  if (instrument)
    layer->NoteOn(60, 1.0f, 60.0f);
  else
    voice0.SetGate(true);
  Render(*layer, 60);
  layer->Spectral().RequestFreeze(true);
  const std::vector<float> playing = Render(*layer, 20);
  const float level = Peak(playing.data(), playing.size());
  ASSERT_GT(level, 0.02f);
  EXPECT_NEAR(layer->GateValue(), 1.0f, 1e-3f);

  if (instrument)
    layer->NoteOff(60);
  else
    voice0.SetGate(false);
  const GrainVoice& sounding = layer->Voice(0);
  int blocks = 0;
  while (sounding.IsSounding() && blocks++ < 400)
    Render(*layer, 1);
  ASSERT_FALSE(sounding.IsSounding());
  EXPECT_TRUE(layer->Spectral().IsFrozen());
  // 150 ms later the 30 ms follower has closed far below the playing level.
  const std::vector<float> after = Render(*layer, 28);
  EXPECT_LT(Peak(after.data(), after.size()), level * 0.01f);
  EXPECT_LT(layer->GateValue(), 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Modes, LayerGateTest, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Instrument" : "Free"; });

TEST_F(LayerTest, TrimGainAndItsLimits)
{
  const struct
  {
    float decibels;
    double gain;
  } cases[] = {{0.0f, 1.0}, {12.0f, 3.981071}, {-70.0f, 0.000316228}, {20.0f, 4.0}};
  for (const auto& c : cases)
  {
    auto layer = MakeLayer(false);
    layer->SetTrim(c.decibels);
    Render(*layer, 200);  // a second: the 20 ms smoother has arrived
    EXPECT_NEAR(layer->Trim(), c.gain, c.gain * 1e-5) << c.decibels << " dB";
  }
}

// Switching the engine while voice 0 plays a sine crossfades the grain and stretch outputs over 10 ms: no output
// step comes near what a hard switch between the two unrelated signals would give.
TEST_F(LayerTest, EngineSwitchCrossfadesWithoutSteps)
{
  SampleBuffer sine(1000.0f);
  sine.sampleRate = kRate;
  sine.length = 96000;
  for (size_t i = 0; i < sine.length; ++i)
    sine.left[i] = sine.right[i] = 0.5f * std::sin(2.0f * 3.1415927f * 150.0f * float(i) / kRate);
  auto layer = MakeLayer(false);
  layer->SetBuffer(&sine);
  layer->Voice(0).size = 0.1f;
  layer->Voice(0).SetGate(true);

  const size_t blocks[] = {37, 256, 5, 300, 128, 1, 77, 512, 19, 256, 33, 400, 7, 128};
  std::vector<float> out;
  const auto play = [&](int rounds)
  {
    for (int r = 0; r < rounds; ++r)
      for (size_t n : blocks)
      {
        std::vector<float> left(n, 0.0f), right(n, 0.0f);
        layer->Process(left.data(), right.data(), n);
        out.insert(out.end(), left.begin(), left.end());
      }
  };
  const auto largestStep = [&](size_t from)
  {
    float step = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < out.size(); ++i)
      step = std::max(step, std::fabs(out[i] - out[i - 1]));
    return step;
  };

  play(8);
  const size_t switched = out.size();
  const float grainStep = largestStep(switched / 2);
  ASSERT_GT(Peak(out.data() + switched / 2, switched - switched / 2), 0.05f);
  layer->SetEngine(Layer::kStretch);
  play(1);
  EXPECT_EQ(layer->EngineMix(), 1.0f);
  const size_t stretched = out.size();
  play(4);
  ASSERT_GT(Peak(out.data() + stretched, out.size() - stretched), 0.05f);
  layer->SetEngine(Layer::kGrain);
  play(4);
  EXPECT_EQ(layer->EngineMix(), 0.0f);

  // The grains of a 150 Hz sine move by under 0.01 per sample; through both switches no step may exceed twice the
  // grains' own (a switch without the ramp steps by more than 0.1 here).
  EXPECT_LT(grainStep, 0.01f);
  EXPECT_LT(largestStep(switched - 1), 2.0f * grainStep);
}

// The follower mixes two delayed taps of the leader's ring (the lag raised to at least one block), then the duck
// gain; its own output goes into its ring first.
TEST_F(LayerTest, FollowTapsAndDuckGain)
{
  auto layer = MakeLayer(false);  // voice 0 is not gated: the layer itself is silent
  RingBuffer leader, own;
  leader.Reset(kRate);
  own.Reset(kRate);
  for (int k = 0; k < 10000; ++k)
    leader.Write(float(k) * 1e-4f);
  layer->SetInteractionRings(&own, &leader);

  const struct
  {
    float lagSeconds;
    float duck;
    float firstDelay;  // samples of the first tap at sample 0
  } cases[] = {{0.01f, 1.0f, 480.0f}, {0.001f, 1.0f, float(kLayerBlock)}, {0.01f, 0.5f, 480.0f}};
  for (const auto& c : cases)
  {
    layer->SetFollow(1.0f, c.lagSeconds, 0.1f);
    layer->SetDuckGain(c.duck);
    std::vector<float> left(kLayerBlock, 0.0f), right(kLayerBlock, 0.0f);
    layer->Process(left.data(), right.data(), kLayerBlock);
    for (size_t i = 0; i < kLayerBlock; ++i)
    {
      // Delay d reads sample 9999 - d of the ramp; each tap weighs 0.5 × (1.4 - 0.4) at follow 1.
      const float tap1 = (9999.0f - (c.firstDelay - float(i))) * 1e-4f;
      const float tap2 = (9999.0f - (4800.0f + c.firstDelay - float(i))) * 1e-4f;
      const float expected = (tap1 + tap2) * 0.5f * c.duck;
      ASSERT_NEAR(left[i], expected, 2e-5f) << "lag " << c.lagSeconds << " sample " << i;
      ASSERT_EQ(left[i], right[i]);
    }
  }
  EXPECT_EQ(own.Counter(), 3u * kLayerBlock);

  // A leader that has written nothing yet gives silent taps.
  RingBuffer fresh;
  fresh.Reset(kRate);
  layer->SetInteractionRings(nullptr, &fresh);
  layer->SetDuckGain(1.0f);
  std::vector<float> left(kLayerBlock, 0.0f), right(kLayerBlock, 0.0f);
  layer->Process(left.data(), right.data(), kLayerBlock);
  EXPECT_EQ(Peak(left.data(), kLayerBlock), 0.0f);
}

TEST_F(LayerTest, RendersAtMostOneWorkBufferPerCall)
{
  auto layer = MakeLayer(false);
  layer->Voice(0).SetGate(true);
  constexpr size_t kFrames = 10000;
  std::vector<float> left(kFrames, 0.0f), right(kFrames, 0.0f);
  left[kFrames - 1] = 7.0f;
  layer->Process(left.data(), right.data(), kFrames);
  EXPECT_EQ(left[kFrames - 1], 7.0f);  // beyond kMaxBlockFrames nothing is touched
  EXPECT_GT(Peak(left.data(), size_t(kMaxBlockFrames)), 0.0f);
}
}  // namespace
