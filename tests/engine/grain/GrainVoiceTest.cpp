// Gate semantics, quiet voices, block limits, panning and the grain display of one grain voice.
#include "engine/grain/GrainVoice.h"
#include "engine/grain/GrainWindows.h"
#include "storage/PitchAnalysis.h"
#include "tests/engine/grain/GrainVoiceTestAccess.h"
#include "tests/engine/grain/GrainVoiceTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{
class GrainVoiceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    buffer = MakeSineBuffer(48000, 48000.0f, 220.0, 330.0);
    voice.Prepare(48000.0f);
    voice.SetBuffer(buffer.get());
    voice.SetPosition(0.3f);
    voice.density = 100.0f;
    voice.size = 0.05f;
  }

  void Render(size_t frames) { RenderVoice(voice, left, right, frames); }

  // A dense voice with reversed, re-pitched, dynamic grains over three heads, from `position` with grains of `size`.
  void SetUpDense(GrainVoice& v, float position, float size) const
  {
    v.Prepare(48000.0f);
    v.SetBuffer(buffer.get());
    v.SetPosition(position);
    v.speed = 0.7f;
    v.SetHeadCount(3);
    v.SetHeadSpeed(1, -0.5f);
    v.SetHeadPitch(1, 7.0f);
    v.SetHeadPitch(2, -12.0f);
    v.density = 512.0f;
    v.size = size;
    v.jitter = 0.01f;
    v.spread = 0.7f;
    v.reverseProbability = 0.3f;
    v.dynamicProbability = 0.5f;
    v.dynamicRange = 0.5f;
    v.pitchProbability = 0.3f;
  }

  std::unique_ptr<SampleBuffer> buffer;
  GrainVoice voice;
  std::vector<float> left;
  std::vector<float> right;
};
}  // namespace

TEST_F(GrainVoiceTest, GateOnStartsTheFirstGrainOnTheNextSample)
{
  voice.SetGate(true);
  Render(1);
  EXPECT_EQ(voice.ActiveGrains(), 1u);
  EXPECT_EQ(voice.AmpEnvelope().state, kEnvelopeAttack);
}

TEST_F(GrainVoiceTest, GateOnStartsTheFirstGrainAtOnceWhateverIntervalTheLastBlockLeft)
{
  // Settings that arrived since the last block (a state load) ask for 1 Hz or, with the budget, fewer grains than
  // the interval the audio block wrote last; the same gate with a fresh interval, and a gate reopened mid-fade.
  for (float density : {1.0f, 512.0f})
  {
    GrainVoice v;
    v.Prepare(48000.0f);
    v.SetBuffer(buffer.get());
    v.size = 3.0f;  // at 512 Hz the budget allows far fewer grains per second
    v.density = density;
    v.SetGate(true);
    RenderVoice(v, left, right, 1);
    EXPECT_EQ(v.ActiveGrains(), 1u) << density;
    v.SetGate(false);
    RenderVoice(v, left, right, 16);
    v.SetGate(true);
    RenderVoice(v, left, right, 1);
    EXPECT_EQ(v.ActiveGrains(), 1u) << density << ": the old grain is gone, the new one started";
  }
}

TEST_F(GrainVoiceTest, GateOffInFreeModeFadesEveryGrainOutIn5msThenTheVoiceGoesQuiet)
{
  voice.SetGate(true);
  Render(4800);
  ASSERT_GT(voice.ActiveGrains(), 0u);
  voice.SetGate(false);
  EXPECT_EQ(voice.AmpEnvelope().state, kEnvelopeRelease);
  // 5 ms at 48 kHz: the grains fade (no cut to silence in one sample), then they are gone.
  Render(240);
  EXPECT_GT(std::fabs(left.front()), 0.0f);
  EXPECT_EQ(left.back(), 0.0f);
  EXPECT_EQ(voice.ActiveGrains(), 0u);
  EXPECT_FALSE(GrainVoiceTestAccess::Grains(voice)[0].active);
  Render(480);
  EXPECT_EQ(Energy(left) + Energy(right), 0.0);

  // Past the release the voice is quiet: zeros, and neither its envelopes nor its position move.
  Render(48000);
  EXPECT_TRUE(voice.AmpEnvelope().Idle());
  const float position = voice.Position();
  const Envelope amp = voice.AmpEnvelope();
  left.assign(64, 1.0f);
  right.assign(64, 1.0f);
  voice.Render(left.data(), right.data(), 64);
  EXPECT_EQ(Energy(left) + Energy(right), 0.0);
  EXPECT_EQ(voice.Position(), position);
  EXPECT_EQ(voice.AmpEnvelope().level, amp.level);
  EXPECT_FALSE(voice.IsSounding());
}

TEST_F(GrainVoiceTest, InstrumentVoiceRingsOutThroughTheReleaseAndKeepsStartingGrains)
{
  voice.SetRole(kGrainPoolSize, true);
  voice.AmpEnvelope().release = 0.1f;
  voice.SetGate(true);
  Render(4800);
  voice.SetGate(false);
  ASSERT_GT(voice.ActiveGrains(), 0u);
  // 10 ms into the release: new grains still start (density 100 Hz: one per 480 samples).
  const uint32_t rngBefore = GrainVoiceTestAccess::RngState(voice);
  Render(960);
  EXPECT_GT(Energy(left), 0.0);
  EXPECT_NE(GrainVoiceTestAccess::RngState(voice), rngBefore);
  // Once the release has ended no grain starts, the last ones finish and the voice falls silent.
  Render(48000);
  EXPECT_TRUE(voice.AmpEnvelope().Idle());
  EXPECT_EQ(voice.ActiveGrains(), 0u);
  EXPECT_FALSE(voice.IsSounding());
}

TEST_F(GrainVoiceTest, RetriggerDuringTheReleaseRestartsTheEnvelopesFromZero)
{
  voice.AmpEnvelope().release = 1.0f;
  voice.SetGate(true);
  Render(4800);
  voice.SetGate(false);
  Render(480);
  ASSERT_EQ(voice.AmpEnvelope().state, kEnvelopeRelease);
  ASSERT_GT(voice.AmpEnvelope().level, 0.5f);
  voice.SetGate(true);
  EXPECT_EQ(voice.AmpEnvelope().state, kEnvelopeAttack);
  EXPECT_EQ(voice.AmpEnvelope().level, 0.0f);
  EXPECT_EQ(voice.FilterEnvelope().state, kEnvelopeAttack);
  Render(1);
  EXPECT_EQ(voice.ActiveGrains(), 1u);
}

TEST_F(GrainVoiceTest, EnvelopeSegmentsAreLinear)
{
  Envelope e;
  e.attack = 0.001f;  // at most 1 ms: one step
  e.decay = 0.01f;
  e.sustain = 0.5f;
  e.release = 0.01f;
  e.sampleRate = 1000.0f;
  e.Start();
  EXPECT_EQ(e.Next(), 1.0f);
  EXPECT_EQ(e.state, kEnvelopeDecay);
  EXPECT_FLOAT_EQ(e.Next(), 0.95f);  // (1 - 0.5) / 10 per step
  for (int i = 0; i < 9; ++i)
    e.Next();
  EXPECT_EQ(e.state, kEnvelopeSustain);
  EXPECT_EQ(e.Next(), 0.5f);
  e.Release();
  EXPECT_FLOAT_EQ(e.Next(), 0.45f);  // releaseFrom 0.5 over 10 steps
  for (int i = 0; i < 9; ++i)
    e.Next();
  EXPECT_TRUE(e.Idle());
  EXPECT_EQ(e.level, 0.0f);
}

TEST_F(GrainVoiceTest, OneCallWritesAtMostTheVoiceBlock)
{
  voice.SetGate(true);
  std::vector<float> l(10000, 7.0f);
  std::vector<float> r(10000, 7.0f);
  voice.Render(l.data(), r.data(), l.size());
  EXPECT_LE(std::fabs(l[kMaxBlockFrames - 1]), 1.0f);
  EXPECT_EQ(l[kMaxBlockFrames], 7.0f);
  EXPECT_EQ(r[9999], 7.0f);
}

TEST_F(GrainVoiceTest, PanIsConstantPower)
{
  struct Case
  {
    float pan;
    float leftGain;
    float rightGain;
  };
  for (const Case& c : {Case{-1.0f, 1.0f, 0.0f}, Case{0.0f, 0.70710678f, 0.70710678f}, Case{1.0f, 0.0f, 1.0f}})
  {
    GrainVoice v;
    v.Prepare(48000.0f);
    // A constant buffer: the mono grain value is the window times the level.
    auto flat = MakeSineBuffer(4800, 48000.0f, 0.0, 0.0);
    std::fill(flat->left.begin(), flat->left.end(), 0.25f);
    std::fill(flat->right.begin(), flat->right.end(), 0.25f);
    v.SetBuffer(flat.get());
    v.SetPosition(0.25f);
    v.speed = 0.0f;
    v.pan = c.pan;
    v.voiceLevel = 1.0f;
    v.AmpEnvelope().attack = 0.0f;
    v.AmpEnvelope().sustain = 1.0f;
    v.density = 0.1f;
    v.size = 0.05f;
    v.SetGate(true);
    std::vector<float> l;
    std::vector<float> r;
    RenderVoice(v, l, r, 1201);
    // At the window's peak (half the grain) the mono value is 0.25.
    EXPECT_NEAR(l[1200], std::tanh(0.25f * c.leftGain), 1e-5) << "pan " << c.pan;
    EXPECT_NEAR(r[1200], std::tanh(0.25f * c.rightGain), 1e-5) << "pan " << c.pan;
  }
}

TEST_F(GrainVoiceTest, LoudSumsStayWithinOne)
{
  voice.voiceLevel = 2.0f;
  voice.density = 512.0f;
  voice.size = 0.5f;
  voice.AmpEnvelope().attack = 0.0f;
  std::fill(buffer->left.begin(), buffer->left.end(), 1.0f);
  std::fill(buffer->right.begin(), buffer->right.end(), 1.0f);
  voice.SetGate(true);
  Render(24000);
  for (size_t i = 0; i < left.size(); ++i)
    ASSERT_LE(std::fabs(left[i]), 1.0f) << i;
  EXPECT_GT(left.back(), 0.99f);
}

TEST_F(GrainVoiceTest, AGrainFadesOutNearTheEndOfItsRegionAndNeverRecovers)
{
  voice.SetPosition(1.0f - 0.002f);  // 96 frames before the end
  voice.speed = 0.0f;
  voice.size = 0.5f;
  voice.density = 0.1f;
  voice.SetGate(true);
  Render(1);
  Grain& g = GrainVoiceTestAccess::Grains(voice)[0];
  ASSERT_TRUE(g.active);
  // 5 ms of travel at rate 1 is 240 frames, so 95 frames from the end the gain is already below 1.
  EXPECT_LT(g.edgeGain, 1.0f);
  const float first = g.edgeGain;
  Render(40);
  EXPECT_LT(g.edgeGain, first);
  g.increment = -g.increment;  // turning back does not bring the gain back
  const float turned = g.edgeGain;
  Render(40);
  EXPECT_EQ(g.edgeGain, turned);
}

TEST_F(GrainVoiceTest, MovePositionMovesEveryHeadByTheSameDistance)
{
  voice.SetHeadCount(3);
  voice.SeekHead(1, 0.9f);
  voice.SeekHead(2, 0.1f);
  voice.MovePosition(0.8f);
  EXPECT_FLOAT_EQ(voice.Position(), 1.0f);  // head 0 is clamped
  EXPECT_NEAR(voice.HeadPosition(1), 0.6f, 1e-6f);  // 0.9 + 0.7, wrapped into 0..1
  EXPECT_NEAR(voice.HeadPosition(2), 0.8f, 1e-6f);
  voice.SetLoopIn(0.25f);
  voice.SetLoopOut(0.65f);
  voice.SetLoopEnabled(true);
  ASSERT_NEAR(voice.Position(), 0.6f, 1e-6f);  // 1.0 wrapped into the loop 0.25..0.65
  voice.MovePosition(-0.9f);
  EXPECT_FLOAT_EQ(voice.Position(), 0.0f);
  // The other heads move by the same -0.6 and wrap into the loop: 0.8 -> 0.2 -> 0.6, 0.6 -> 0.0 -> 0.4.
  EXPECT_NEAR(voice.HeadPosition(2), 0.6f, 1e-5f);
  EXPECT_NEAR(voice.HeadPosition(1), 0.4f, 1e-5f);
}

TEST_F(GrainVoiceTest, ShiftPositionWrapsEveryHeadAndTheOppositeShiftBringsThemBack)
{
  voice.SetHeadCount(3);
  voice.SeekHead(0, 0.8f);
  voice.SeekHead(1, 0.9f);
  voice.SeekHead(2, 0.1f);
  voice.ShiftPosition(0.6f);
  EXPECT_NEAR(voice.Position(), 0.4f, 1e-6f);  // head 0 wraps as the others do
  EXPECT_NEAR(voice.HeadPosition(1), 0.5f, 1e-6f);
  EXPECT_NEAR(voice.HeadPosition(2), 0.7f, 1e-6f);
  voice.ShiftPosition(-0.6f);
  EXPECT_NEAR(voice.Position(), 0.8f, 1e-6f);
  EXPECT_NEAR(voice.HeadPosition(1), 0.9f, 1e-6f);
  EXPECT_NEAR(voice.HeadPosition(2), 0.1f, 1e-6f);

  // Within a loop of 0.25..0.65 the heads wrap into it: 0.5 + 0.3 -> 0.4, 0.3 + 0.3 -> 0.6.
  voice.SetLoopIn(0.25f);
  voice.SetLoopOut(0.65f);
  voice.SetLoopEnabled(true);
  voice.SeekHead(0, 0.5f);
  voice.SeekHead(1, 0.3f);
  voice.SeekHead(2, 0.3f);
  voice.ShiftPosition(0.3f);
  EXPECT_NEAR(voice.Position(), 0.4f, 1e-5f);
  EXPECT_NEAR(voice.HeadPosition(1), 0.6f, 1e-5f);
  voice.ShiftPosition(-0.3f);
  EXPECT_NEAR(voice.Position(), 0.5f, 1e-5f);
  EXPECT_NEAR(voice.HeadPosition(1), 0.3f, 1e-5f);
  voice.ShiftPosition(std::numeric_limits<float>::quiet_NaN());
  EXPECT_NEAR(voice.Position(), 0.5f, 1e-5f);
}

TEST_F(GrainVoiceTest, WrapToRangeAndWrapToLoop)
{
  EXPECT_FLOAT_EQ(GrainVoice::WrapToRange(0.7f, 0.2f, 0.6f), 0.3f);
  EXPECT_FLOAT_EQ(GrainVoice::WrapToRange(0.1f, 0.2f, 0.6f), 0.5f);
  EXPECT_EQ(GrainVoice::WrapToRange(0.7f, 0.4f, 0.4f), 0.4f);
  EXPECT_FLOAT_EQ(voice.WrapToLoop(-0.25f), 0.75f);
  EXPECT_FLOAT_EQ(voice.WrapToLoop(1.25f), 0.25f);
}

TEST_F(GrainVoiceTest, SetPitchSnapsAndGlides)
{
  voice.pitchMode = 0;  // Octaves
  EXPECT_FLOAT_EQ(voice.SetPitch(10.0f), 2.0f);
  EXPECT_FLOAT_EQ(GrainVoiceTestAccess::GlideCurrent(voice), 2.0f);  // no glide time: at once
  voice.glideTime = 0.5f;
  voice.SetPitch(-12.0f);
  EXPECT_FLOAT_EQ(GrainVoiceTestAccess::GlideTarget(voice), 0.5f);
  EXPECT_FLOAT_EQ(GrainVoiceTestAccess::GlideCurrent(voice), 2.0f);
  voice.SetGate(true);
  Render(4800);
  EXPECT_LT(GrainVoiceTestAccess::GlideCurrent(voice), 2.0f);
  EXPECT_GT(GrainVoiceTestAccess::GlideCurrent(voice), 0.5f);
}

TEST_F(GrainVoiceTest, BypassedFilterRampsToDryWithinOneMillisecond)
{
  voice.cutoff = 500.0f;
  voice.SetGate(true);
  Render(4800);
  EXPECT_EQ(GrainVoiceTestAccess::FilterWet(voice), 1.0f);
  voice.cutoff = 19000.0f;
  voice.resonance = 0.01f;
  // 48 steps of 1/48, plus one for the rounding of the steps.
  Render(49);
  EXPECT_EQ(GrainVoiceTestAccess::FilterWet(voice), 0.0f);
}

TEST_F(GrainVoiceTest, GrainDisplayDescribesTheActiveGrains)
{
  std::array<GrainDisplayInfo, 8> info{};
  EXPECT_EQ(voice.CollectGrainDisplay(info.data(), 8), 0);
  voice.SetHeadCount(2);
  voice.SetGate(true);
  Render(2);
  const int count = voice.CollectGrainDisplay(info.data(), 8);
  ASSERT_EQ(count, 2);
  EXPECT_NEAR(info[0].centre, 0.3f, 0.001f);
  EXPECT_EQ(info[0].head, 0);
  EXPECT_EQ(info[1].head, 1);
  EXPECT_FLOAT_EQ(info[0].length, 0.05f * 48000.0f / 48000.0f);
  EXPECT_GT(info[0].phase, 0.0f);
  EXPECT_EQ(voice.CollectGrainDisplay(info.data(), 1), 1);
  GrainVoice silent;
  EXPECT_EQ(silent.CollectGrainDisplay(info.data(), 8), 0);
}

TEST_F(GrainVoiceTest, AnalysedBufferHoldsNotesSustainsAndReleasesItsReaders)
{
  // A 220 Hz buffer with an analysis that knows it: key C, scale mode, note mode "Sustain", looped grains.
  auto analysis = std::make_unique<PitchAnalysis>();
  const size_t hops = buffer->length / PitchAnalysis::kHopSize;
  analysis->pitch.assign(hops, 220.0f);
  analysis->confidence.assign(hops, 1.0f);
  analysis->noteStart.assign(hops, 0);
  analysis->noteEnd.assign(hops, static_cast<int32_t>(hops));
  analysis->key = 0;
  buffer->analysis.Publish(std::move(analysis));

  voice.key = 13;  // Auto
  voice.pitchMode = 2;  // Scale
  voice.noteMode = kNoteModeSustain;
  voice.size = 0.2f;
  voice.SetPitch(3.0f);
  // Wide enough that a sustain loop holds more than 80 ms of travel.
  voice.SetLoopIn(0.2f);
  voice.SetLoopOut(0.5f);
  voice.SetLoopEnabled(true);
  voice.speed = 0.3f;
  voice.SetGate(true);
  bool held = false;
  bool sustained = false;
  for (int block = 0; block < 40; ++block)
  {
    Render(512);
    ASSERT_TRUE(AllFinite(left) && AllFinite(right));
    EXPECT_EQ(buffer->analysis.readers.load(), 0);
    for (const Grain& g : GrainVoiceTestAccess::Grains(voice))
    {
      held = held || (g.active && g.heldNote >= 0.0f);
      sustained = sustained || (g.active && g.sustainLength > 0.0f);
    }
  }
  EXPECT_TRUE(held);
  EXPECT_TRUE(sustained);
  EXPECT_GT(Energy(left), 1e-3);
  EXPECT_EQ(GrainVoiceTestAccess::Analysis(voice), nullptr);  // only valid inside a render
}

TEST_F(GrainVoiceTest, WindowMorphReachesTheSoundOnlyWhileSwitchedOn)
{
  voice.windowA = kWindowHanning;
  voice.windowB = kWindowTrapezoid;
  voice.SetMorph(1.0f);
  voice.SetGate(true);
  Render(100);
  std::array<GrainDisplayInfo, 1> info{};
  ASSERT_EQ(voice.CollectGrainDisplay(info.data(), 1), 1);
  EXPECT_FLOAT_EQ(info[0].window, WindowValue(kWindowHanning, info[0].phase, 1.0f, 5.0f, false, 0.5f, 0.5f, 0.5f));

  voice.windowMorph = true;
  Render(100);
  ASSERT_EQ(voice.CollectGrainDisplay(info.data(), 1), 1);
  EXPECT_FLOAT_EQ(voice.CurrentMorph(), 1.0f);
  EXPECT_FLOAT_EQ(info[0].window, WindowValue(kWindowTrapezoid, info[0].phase, 1.0f, 5.0f, false, 0.5f, 0.5f, 0.5f));
}

// Grains render one after another between grain starts and the block goes in chunks: neither may show in the
// sound. A dense voice with reversed, re-pitched and edge-fading grains over three heads, with glide, gives the same
// samples in blocks of any size as in blocks of one sample, where every grain is rendered sample by sample.
TEST_F(GrainVoiceTest, BlockSizeNeverChangesTheSound)
{
  // The pitch moves at the start of a block: sample `pitchAt` of the render.
  const auto renderIn = [this](size_t block, size_t frames, size_t pitchAt)
  {
    GrainVoice v;
    SetUpDense(v, 0.95f, 0.05f);
    v.glideTime = 0.05f;
    v.SetGate(true);
    std::vector<float> l;
    std::vector<float> r;
    for (size_t done = 0; done < frames; done += block)
    {
      if (done == pitchAt)
        v.SetPitch(5.0f);
      const size_t n = std::min(block, frames - done);
      std::vector<float> bl(n);
      std::vector<float> br(n);
      v.Render(bl.data(), br.data(), n);
      l.insert(l.end(), bl.begin(), bl.end());
      r.insert(r.end(), br.begin(), br.end());
    }
    return std::make_pair(l, r);
  };
  constexpr size_t kFrames = 9000;
  for (size_t block : {size_t{3}, size_t{255}, size_t{256}, size_t{300}, size_t{1500}})
  {
    const size_t pitchAt = kFrames / 2 / block * block;
    const auto reference = renderIn(1, kFrames, pitchAt);
    ASSERT_GT(Energy(reference.first), 1.0);
    const auto out = renderIn(block, kFrames, pitchAt);
    for (size_t i = 0; i < kFrames; ++i)
    {
      ASSERT_EQ(out.first[i], reference.first[i]) << "block " << block << ", sample " << i;
      ASSERT_EQ(out.second[i], reference.second[i]) << "block " << block << ", sample " << i;
    }
  }
}

TEST_F(GrainVoiceTest, BothFormsOfTheGrainLoopGiveTheSameSamples)
{
  struct Case
  {
    int32_t window;
    bool shaped;
  };
  const Case cases[] = {{kWindowHanning, false},  {kWindowTriangle, false}, {kWindowPluck, false},
                        {kWindowExpDecay, false}, {kWindowGaussian, true},  {kWindowPluckSoft, true}};
  // Enough samples for the decaying and shaped windows to settle into their tables.
  constexpr size_t kFrames = 6000;
  const auto render = [this](const Case& c, bool wide)
  {
    GrainVoice::AllowWideLanes(wide);
    GrainVoice v;
    SetUpDense(v, 0.9f, 0.02f);
    v.windowA = c.window;
    if (c.shaped)
    {
      v.tilt = 0.3f;
      v.curve = 0.7f;
      v.sides = 0.65f;
    }
    v.SetGate(true);
    std::vector<float> l;
    std::vector<float> r;
    RenderVoice(v, l, r, kFrames);
    return std::make_pair(l, r);
  };
  for (const Case& c : cases)
  {
    const auto wide = render(c, true);
    const auto narrow = render(c, false);
    GrainVoice::AllowWideLanes(true);
    ASSERT_GT(Energy(narrow.first), 1.0) << "window " << c.window;
    for (size_t i = 0; i < kFrames; ++i)
    {
      ASSERT_EQ(wide.first[i], narrow.first[i]) << "window " << c.window << ", sample " << i;
      ASSERT_EQ(wide.second[i], narrow.second[i]) << "window " << c.window << ", sample " << i;
    }
  }
}
