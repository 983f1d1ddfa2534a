// Non-finite parameters and samples never reach a grain voice's output; the voice recovers once they are gone.
#include "engine/grain/GrainVoice.h"
#include "tests/NonFinite.h"
#include "tests/engine/grain/GrainVoiceTestAccess.h"
#include "tests/engine/grain/GrainVoiceTestSupport.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace
{
// Each case damages a playing grain voice with NaN or infinity, renders, undoes some or all of the
// damage and renders again. Output has to stay finite in both renders, and sound has to be back
// after the second. The cases are pairs of plain functions run by one parameterised body, on a
// fixture that already has the gate open. A separate test at the end puts the bad values into the
// sample buffer instead of the voice.
struct FaultCase
{
  std::string name;
  // Runs between two renders, so the fault meets a voice with history.
  void (*spoil)(GrainVoice&);
  // May restore less than spoil broke, or nothing; whatever it leaves behind the voice has to cope
  // with by itself.
  void (*mend)(GrainVoice&);
};

// GoogleTest builds a new fixture for each parameter, so damage from one case can't reach the
// next.
class GrainVoiceFaultTest : public ::testing::TestWithParam<FaultCase>
{
protected:
  void SetUp() override
  {
    buffer = MakeSineBuffer(48000, 48000.0f, 220.0, 330.0);
    voice.Prepare(48000.0f);
    voice.SetBuffer(buffer.get());
    voice.SetPosition(0.3f);
    voice.SetHeadCount(2);
    // Jitter, spread, filter, scan and glide all get non-zero settings, so that a bad value in one
    // of them meets a feature in use.
    voice.jitter = 0.01f;
    voice.spread = 0.5f;
    voice.cutoff = 2000.0f;
    voice.resonance = 0.5f;
    voice.FilterEnvelope().depth = 0.5f;
    voice.scanRate = 1.0f;
    voice.scanDepth = 0.1f;
    voice.glideTime = 0.05f;
    voice.SetGate(true);
  }

  // Declared before the voice, which is handed the raw pointer, so the buffer is destroyed after
  // it.
  std::unique_ptr<SampleBuffer> buffer;
  GrainVoice voice;
  std::vector<float> left;
  std::vector<float> right;
};
}  // namespace

TEST_P(GrainVoiceFaultTest, OutputStaysFiniteAndSoundReturns)
{
  // 4800 frames are 0.1 s at 48 kHz: the voice is already running when the fault arrives.
  RenderVoice(voice, left, right, 4800);
  GetParam().spoil(voice);
  RenderVoice(voice, left, right, 9600);
  EXPECT_TRUE(AllFinite(left));
  EXPECT_TRUE(AllFinite(right));
  GetParam().mend(voice);
  RenderVoice(voice, left, right, 9600);
  EXPECT_TRUE(AllFinite(left) && AllFinite(right));
  // Finite checks alone would pass on zeros, so both channels must also carry energy.
  EXPECT_GT(Energy(left, 4800), 1e-3);
  EXPECT_GT(Energy(right, 4800), 1e-3);
}

// The lambdas capture nothing, which lets them convert to the function pointers in FaultCase. Case
// names become test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
  Parameters, GrainVoiceFaultTest,
  ::testing::Values(
    FaultCase{"Speed", [](GrainVoice& v) { v.speed = kNaN; }, [](GrainVoice& v) { v.speed = 1.0f; }},
    FaultCase{"Size", [](GrainVoice& v) { v.size = kNaN; }, [](GrainVoice& v) { v.size = 0.1f; }},
    FaultCase{"Density", [](GrainVoice& v) { v.density = kInf; }, [](GrainVoice& v) { v.density = 20.0f; }},
    FaultCase{"Pan", [](GrainVoice& v) { v.pan = kNaN; }, [](GrainVoice& v) { v.pan = 0.0f; }},
    FaultCase{"VoiceLevel", [](GrainVoice& v) { v.voiceLevel = kNaN; }, [](GrainVoice& v) { v.voiceLevel = 1.0f; }},
    FaultCase{"GrainLevel", [](GrainVoice& v) { v.grainLevel = kNaN; }, [](GrainVoice& v) { v.grainLevel = 1.0f; }},
    FaultCase{"GlideTarget", [](GrainVoice& v) { GrainVoiceTestAccess::GlideTarget(v) = kNaN; },
              [](GrainVoice& v) { v.SetPitch(0.0f); }},
    FaultCase{"NoteOffset", [](GrainVoice& v) { GrainVoiceTestAccess::NoteOffsetTarget(v) = kInf; },
              [](GrainVoice& v) { GrainVoiceTestAccess::NoteOffsetTarget(v) = 0.0f; }},
    FaultCase{"Jitter", [](GrainVoice& v) { v.jitter = kInf; }, [](GrainVoice& v) { v.jitter = 0.0f; }},
    FaultCase{"Cutoff", [](GrainVoice& v) { v.cutoff = kNaN; }, [](GrainVoice& v) { v.cutoff = 2000.0f; }},
    FaultCase{"Resonance", [](GrainVoice& v) { v.resonance = kNaN; }, [](GrainVoice& v) { v.resonance = 0.2f; }},
    FaultCase{"WindowModifiers", [](GrainVoice& v) { v.tilt = v.curve = v.sides = kNaN; },
              [](GrainVoice& v) { v.tilt = v.curve = v.sides = 0.3f; }},
    FaultCase{"Scan",
              [](GrainVoice& v)
              {
                // Running state, not a setting. The mend restores only the depth, so sound has to
                // return without the test resetting this phase.
                GrainVoiceTestAccess::ScanPhase(v) = kNaN;
                v.scanDepth = kNaN;
              },
              [](GrainVoice& v) { v.scanDepth = 0.1f; }},
    FaultCase{"Loop",
              [](GrainVoice& v)
              {
                // The mend just switches the loop off; the bounds stay NaN and infinite and must
                // do no harm then.
                v.loopEnabled = true;
                v.loopIn = kNaN;
                v.loopOut = kInf;
              },
              [](GrainVoice& v) { v.loopEnabled = false; }},
    FaultCase{"Heads",
              [](GrainVoice& v)
              {
                // Head 1 is the second of the two heads set up. Its position is not sought again
                // in the mend.
                v.SeekHead(1, kNaN);
                v.headSpeed[1] = kNaN;
                v.headSize[1] = kNaN;
              },
              [](GrainVoice& v)
              {
                v.headSpeed[1] = 0.5f;
                v.SetHeadSize(1, 0.05f);
              }},
    FaultCase{"Envelopes",
              [](GrainVoice& v)
              {
                v.AmpEnvelope().sustain = kNaN;
                v.AmpEnvelope().level = kNaN;
                // Never mended, so sound must return while this depth is still NaN.
                v.FilterEnvelope().depth = kNaN;
              },
              [](GrainVoice& v)
              {
                v.AmpEnvelope().sustain = 1.0f;
                v.SetGate(true);
              }},
    FaultCase{"TempoGrid",
              [](GrainVoice& v)
              {
                v.densitySync = true;
                // The beat position stays NaN after the mend, which turns sync off.
                GrainVoiceTestAccess::BlockBeat(v) = kNaN;
                GrainVoiceTestAccess::BeatsPerSample(v) = kInf;
                v.tempo = kNaN;
              },
              [](GrainVoice& v)
              {
                v.densitySync = false;
                GrainVoiceTestAccess::BeatsPerSample(v) = 0.0;
                v.tempo = 120.0f;
              }},
    FaultCase{"RunningGrain",
              [](GrainVoice& v)
              {
                // Forces slot 0 to be playing, so the bad values sit in a live grain; the empty
                // mend leaves its removal to the voice.
                GrainVoiceTestAccess::Grains(v)[0].active = true;
                GrainVoiceTestAccess::Grains(v)[0].readPosition = kNaN;
                GrainVoiceTestAccess::Grains(v)[0].increment = kInf;
                GrainVoiceTestAccess::Grains(v)[0].level = kNaN;
              },
              [](GrainVoice&) {}}),
  [](const ::testing::TestParamInfo<FaultCase>& test) { return test.param.name; });

TEST(GrainVoiceBufferFaultTest, ABufferHoldingNaNGivesSilenceAndSoundReturnsWhenItIsMended)
{
  auto buffer = MakeSineBuffer(48000, 48000.0f, 220.0, 330.0);
  GrainVoice voice;
  voice.Prepare(48000.0f);
  voice.SetBuffer(buffer.get());
  voice.SetPosition(0.3f);
  voice.cutoff = 1000.0f;
  voice.SetGate(true);
  std::vector<float> left;
  std::vector<float> right;
  RenderVoice(voice, left, right, 4800);
  ASSERT_GT(Energy(left), 1e-3);

  // Overwrites the samples in place, so the voice keeps the same buffer. The left channel is bad
  // throughout, the right in a single frame.
  std::fill(buffer->left.begin(), buffer->left.end(), std::numeric_limits<float>::quiet_NaN());
  buffer->right[20000] = std::numeric_limits<float>::infinity();
  RenderVoice(voice, left, right, 9600);
  EXPECT_TRUE(AllFinite(left));
  EXPECT_TRUE(AllFinite(right));
  // Exactly zero is expected on both channels, not merely finite values.
  EXPECT_EQ(Energy(left, 4800) + Energy(right, 4800), 0.0);

  auto clean = MakeSineBuffer(48000, 48000.0f, 220.0, 330.0);
  // Good samples go back into the same buffer, with no new SetBuffer, Prepare or gate, so the
  // voice must recover just by reading them.
  buffer->left = clean->left;
  buffer->right = clean->right;
  RenderVoice(voice, left, right, 9600);
  EXPECT_TRUE(AllFinite(left) && AllFinite(right));
  EXPECT_GT(Energy(left, 4800), 1e-3);
}
