// The spectral stage end to end: latency and wet level, requests, captures, note slots, hostile stored state.
#include "engine/spectral/SpectralProcessor.h"
#include "tests/engine/EngineRate.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
constexpr int kSpectralBlock = 256;

struct Stereo
{
  std::vector<float> left, right;
  explicit Stereo(size_t n, float l = 0.0f, float r = 0.0f) : left(n, l), right(n, r) {}
};

// Runs whole blocks of kSpectralBlock frames (the tail as a shorter block) through the processor.
void RunBlocks(SpectralProcessor& p, Stereo& io, float blend = -1.0f)
{
  const size_t n = io.left.size();
  // The processor keeps its state between calls, so a long signal cut into blocks is one
  // continuous stream to it.
  for (size_t start = 0; start < n; start += kSpectralBlock)
  {
    const int count = int(std::min<size_t>(kSpectralBlock, n - start));
    p.Process(io.left.data() + start, io.right.data() + start, count, blend);
  }
}

Stereo Sine(size_t n, float hz, float amplitude = 0.5f)
{
  Stereo s(n);
  for (size_t i = 0; i < n; ++i)
    s.left[i] = s.right[i] = amplitude * std::sin(2.0f * std::numbers::pi_v<float> * hz * float(i) / kRate);
  return s;
}

std::unique_ptr<SpectralProcessor> PreparedOn()
{
  auto p = std::make_unique<SpectralProcessor>();
  p->Prepare(kRate);
  p->RequestOn(true);
  return p;
}

bool AllFinite(const Stereo& s)
{
  for (size_t i = 0; i < s.left.size(); ++i)
    if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
      return false;
  return true;
}
}  // namespace

TEST(SpectralProcessor, ImpulseReachesTheWetPathExactly2047SamplesLater)
{
  auto p = PreparedOn();
  p->SetCharacter(0.0f);
  // The impulse comes after the fade-in has ended, so the wet level is constant. It also falls
  // inside a block, 136 samples after the start of the twentieth, so the delay can't depend on
  // block edges.
  const size_t t0 = 5000;
  Stereo io(t0 + 4096);
  io.left[t0] = io.right[t0] = 1.0f;
  // Blend 0 and character 0: no shaping, so analysis and overlap-add give back the input; wet level 0.12.
  RunBlocks(*p, io, 0.0f);
  const float w = 0.12f;
  // The dry path has no delay and keeps 1 - 0.12 = 0.88 of the impulse at its own position.
  EXPECT_NEAR(io.left[t0], 1.0f - w, 1e-5f);
  EXPECT_NEAR(io.left[t0 + 2047], w, 1e-4f);
  // Everything except the dry and the delayed impulse must be nearly silent, which rules out
  // echoes, ripple and window residue from the overlap-add.
  float strayest = 0.0f;
  for (size_t i = 0; i < io.left.size(); ++i)
    if (i != t0 && i != t0 + 2047)
      strayest = std::max(strayest, std::fabs(io.left[i]));
  EXPECT_LT(strayest, 1e-4f);
  // Equal channels have no side signal, so the narrowing of the side must not make them differ.
  for (size_t i = 0; i < io.left.size(); ++i)
    ASSERT_FLOAT_EQ(io.left[i], io.right[i]) << i;
}

// One row of settings and the wet level they must lead to. The expected level describes the
// settled state, after the fade-in.
struct WetCase
{
  const char* name;
  bool on;
  float blend, character, formant, tilt, focus, partials, vocode;
  bool crossFeed;
  float expected;
};

class SpectralWetLevel : public testing::TestWithParam<WetCase>
{
};

// With mid = 0 and side = 1 the left output is 1 - 0.18 v, which reveals the wet level v exactly.
TEST_P(SpectralWetLevel, NarrowsTheSideByTheDerivedWetLevel)
{
  const WetCase& c = GetParam();
  SpectralProcessor p;
  p.Prepare(kRate);
  p.RequestOn(c.on);
  p.SetCharacter(c.character);
  p.SetFormantShift(c.formant);
  p.SetTilt(c.tilt);
  p.SetFocus(c.focus);
  p.SetPartials(c.partials);
  p.SetVocode({c.vocode, 0.5f, 0.5f, 0.5f, 0.0f, 0.5f, 0});
  p.SetCrossFeed(c.crossFeed);
  // Left 1 and right -1 give mid 0 and side 1. The wet path then adds nothing, and only the
  // narrowing of the side shows in the output.
  Stereo io(4096, 1.0f, -1.0f);
  RunBlocks(p, io, c.blend);
  // Solves left = 1 - 0.18 v for v. A level of 0.12 leaves 0.9784 on the left, and the last sample
  // is well past the fade-in.
  EXPECT_NEAR((1.0f - io.left.back()) / 0.18f, c.expected, 1e-4f);
  // Halfway through the fade-in the level is half of its final value.
  if (c.on)
  {
    // Sample 1024 is the middle of the fade. Rows that are not switched on are left out of this
    // check.
    EXPECT_NEAR((1.0f - io.left[1024]) / 0.18f, c.expected * 0.5f, 1e-4f);
  }
}

// The first two rows share one level, 0.12 + 0.2 * 1.0075 = 0.3215, because a NaN blend must act
// like the negative one. With everything at its limit the level reaches 0.576. Vocoding gives a
// level even while the stage is off, whereas cross-feed alone must leave it at 0.
INSTANTIATE_TEST_SUITE_P(Cases, SpectralWetLevel,
                         testing::Values(WetCase{"Defaults", true, -1.0f, 0.45f, 0, 0, 0, 0, 0, false,
                                                 0.12f + 0.2f * std::sqrt(0.203f / 0.2f)},
                                         WetCase{"NanBlendUsesFrzBlend", true, std::numeric_limits<float>::quiet_NaN(),
                                                 0.45f, 0, 0, 0, 0, 0, false, 0.12f + 0.2f * std::sqrt(0.203f / 0.2f)},
                                         WetCase{"Plain", true, 0.0f, 0.0f, 0, 0, 0, 0, 0, false, 0.12f},
                                         WetCase{"Everything", true, 1.0f, 1.0f, 24, 1, 1, 1, 0, false,
                                                 0.12f + 0.2f * std::sqrt(5.2f)},
                                         WetCase{"OffVocoding", false, 0.5f, 0.45f, 0, 0, 0, 0, 0.5f, false, 0.425f},
                                         WetCase{"CrossFeedOnly", false, 0.5f, 0.45f, 0, 0, 0, 0, 0, true, 0.0f}),
                         [](const testing::TestParamInfo<WetCase>& test) { return std::string(test.param.name); });

TEST(SpectralProcessor, InactiveStageLeavesAudioAndRequestsAlone)
{
  SpectralProcessor p;
  p.Prepare(kRate);
  p.RequestFreeze(true);
  Stereo io = Sine(2048, 440.0f);
  const Stereo dry = io;
  RunBlocks(p, io);
  // Exact equality is intended: an inactive stage may not even change the rounding of a sample.
  EXPECT_EQ(io.left, dry.left);
  EXPECT_EQ(io.right, dry.right);
  EXPECT_FALSE(p.IsFrozen());
  // The freeze waits until the stage works: here analysis for the other layer only, which leaves the audio as is.
  p.SetCrossFeed(true);
  RunBlocks(p, io);
  EXPECT_TRUE(p.IsFrozen());
  EXPECT_EQ(io.left, dry.left);
}

TEST(SpectralProcessor, CapturesRotateThroughSlotsAndSilentFramesAreRejected)
{
  auto p = PreparedOn();
  Stereo silence(4096);
  RunBlocks(*p, silence);
  p->RequestCapture();
  RunBlocks(*p, silence);
  // The silent frame uses up the request but no slot, so the next capture still goes to slot 0.
  EXPECT_FALSE(p->IsSlotFilled(0));
  EXPECT_EQ(p->NextCaptureSlot(), 0);

  Stereo tone = Sine(8192, 330.0f);
  RunBlocks(*p, tone);
  // Two requests before one block store the same frame twice; the second carries its own phase spread.
  p->RequestCapture();
  p->RequestCapture();
  Stereo one(kSpectralBlock);
  // The block's own input is silent, but the frame being stored still holds the tone that ran
  // before it.
  p->Process(one.left.data(), one.right.data(), kSpectralBlock, -1.0f);
  SpectralProcessor::CaptureSlot a, b;
  ASSERT_TRUE(p->GetCaptureSlot(0, a));
  ASSERT_TRUE(p->GetCaptureSlot(1, b));
  EXPECT_TRUE(a.filled && b.filled);
  EXPECT_EQ(p->NextCaptureSlot(), 2);
  // The spread between the slots grows with the bin: 2.66 radians at bin 100 and 5.04 at bin 1000.
  // The second is beyond pi, so this comparison holds only while the stored phases are not
  // wrapped.
  for (int k : {1, 100, 1000})
    EXPECT_NEAR(b.phases[size_t(k)] - a.phases[size_t(k)], 2.3999631f * (1.0f + 0.0011f * float(k)), 1e-4f) << k;
  // Only the phases may differ between the two slots; bin 0 is not compared.
  for (int k = 1; k < 1024; ++k)
    ASSERT_NEAR(a.magnitudes[size_t(k)], b.magnitudes[size_t(k)], 1e-7f) << k;

  // Seven more fill slots 2..7 and overwrite slot 0.
  for (int i = 0; i < 7; ++i)
    p->RequestCapture();
  RunBlocks(*p, tone);
  // Starting at slot 2, the seventh capture wraps round to slot 0, and (2 + 7) % 8 = 1 is next.
  EXPECT_EQ(p->NextCaptureSlot(), 1);
  for (int s = 0; s < 8; ++s)
    EXPECT_TRUE(p->IsSlotFilled(s)) << s;

  // Clearing must reset the slot index as well as the filled flags, and it takes effect in the
  // blocks that follow.
  p->RequestClear();
  RunBlocks(*p, tone);
  EXPECT_EQ(p->NextCaptureSlot(), 0);
  for (int s = 0; s < 8; ++s)
    EXPECT_FALSE(p->IsSlotFilled(s)) << s;
}

TEST(SpectralProcessor, NoteSlotsTakeFreeThenOldestReleasingThenOldest)
{
  SpectralProcessor p;
  p.Prepare(kRate);
  for (int i = 0; i < 8; ++i)
    p.NoteOn(60 + i, 1.0f, 60);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(p.NoteSlot(i).note, 60 + i);
  // Note 67 against root 60 is seven semitones up, a ratio of 1.498.
  EXPECT_NEAR(p.NoteSlot(7).ratio, std::exp2(7.0f / 12.0f), 1e-6f);

  // Note 65 is released first, yet slot 3 with note 63 is taken first. Age therefore counts from
  // the note's start and not from its release.
  p.NoteOff(65);
  p.NoteOff(63);
  p.NoteOn(80, 0.5f, 60);
  EXPECT_EQ(p.NoteSlot(3).note, 80) << "the older of the two releasing slots";
  EXPECT_EQ(p.NoteSlot(3).stage, SpectralNoteSlot::kAttack);
  // Slot 3 is in its attack again, so slot 5 is the only one still releasing.
  p.NoteOn(81, 0.5f, 60);
  EXPECT_EQ(p.NoteSlot(5).note, 81);
  // Slots 3 and 5 now hold newer notes, which leaves slot 0 as the one that started first.
  p.NoteOn(82, 0.5f, 60);
  EXPECT_EQ(p.NoteSlot(0).note, 82) << "none releasing: the oldest slot";

  // No block runs here, so the note-off serves the pending stop request. No slot holds note 0, and
  // the call has no other effect on the slots.
  p.RequestStopVoices();
  p.NoteOff(0);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(p.NoteSlot(i).stage, SpectralNoteSlot::kFree) << i;
  // All slots are free again, so the search starts over at slot 0, and the velocity of 2 must be
  // limited to 1.
  p.NoteOn(90, 2.0f, 60);
  EXPECT_EQ(p.NoteSlot(0).note, 90);
  EXPECT_EQ(p.NoteSlot(0).level, 1.0f);
}

TEST(SpectralProcessor, PlaybackWithoutCapturesIsSilentAndNotesPlayTheCaptures)
{
  auto p = PreparedOn();
  p->RequestSao(true);
  Stereo tone = Sine(8192, 440.0f);
  const Stereo dry = tone;
  RunBlocks(*p, tone);
  // The wet level of the default settings, about 0.3215.
  const float w = 0.12f + 0.2f * std::sqrt(0.203f / 0.2f);
  // The first 4096 samples cover the fade-in and the latency. After them the wet path is silent,
  // and only the dry share of 0.6785 is left.
  for (size_t i = 4096; i < tone.left.size(); ++i)
    ASSERT_NEAR(tone.left[i], (1.0f - w) * dry.left[i], 1e-6f) << i;

  // Capture a tone, then play it as a note: the wet path sounds while the note does, and stops after release.
  p->RequestSao(false);
  Stereo source = Sine(8192, 220.0f);
  RunBlocks(*p, source);
  // The tone has already filled the analysis frame, so the next block can store it.
  p->RequestCapture();
  RunBlocks(*p, source);
  ASSERT_TRUE(p->IsSlotFilled(0));
  p->SetNoteFollow(true);
  p->RequestSao(true);
  // With a silent dry signal the output is the wet path alone, which makes playback easy to
  // measure.
  Stereo quiet(8192);
  RunBlocks(*p, quiet);
  float idle = 0.0f;
  // Skipping the first half lets the overlap-add tail of the earlier tone run out before silence
  // is demanded.
  for (size_t i = 4096; i < quiet.left.size(); ++i)
    idle = std::max(idle, std::fabs(quiet.left[i]));
  EXPECT_LT(idle, 1e-6f) << "note-follow without a sounding note";

  // Note 69 with root 57 is twelve semitones up, so the 220 Hz capture plays at 440 Hz.
  p->NoteOn(69, 1.0f, 57);
  Stereo played(8192);
  RunBlocks(*p, played);
  float loud = 0.0f;
  for (size_t i = 4096; i < played.left.size(); ++i)
    loud = std::max(loud, std::fabs(played.left[i]));
  // An octave above the captured pitch still plays near the level of the capture itself (0.5 x 1/sqrt(8) x wet).
  EXPECT_GT(loud, 0.5f * 0.3535f * w * 0.7f);
  EXPECT_TRUE(AllFinite(played));
  p->NoteOff(69);
  // 16384 samples leave enough time for the release to end, the slot to become free and the last
  // overlap to fade out.
  Stereo released(16384);
  RunBlocks(*p, released);
  EXPECT_EQ(p->NoteSlot(0).stage, SpectralNoteSlot::kFree);
  EXPECT_LT(std::fabs(released.left.back()), 1e-6f);
}

TEST(SpectralProcessor, HostileStoredStateAndInputStayFinite)
{
  auto p = PreparedOn();
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float hostile[] = {inf, -inf, nan, 1e30f, -1e30f, 3e38f};
  SpectralProcessor::CaptureSlot slot;
  slot.filled = true;
  for (int k = 0; k < 1024; ++k)
  {
    // Seven and six share no factor, so the hostile bins run through the six values in turn: bin 0
    // takes the first, bin 7 the second. The phase advance is shifted by one value, so a bin never
    // gets the same one as its phase.
    slot.magnitudes[size_t(k)] = k % 7 == 0 ? hostile[k % 6] : 0.01f;
    slot.phases[size_t(k)] = hostile[k % 6];
    slot.phaseAdvances[size_t(k)] = hostile[(k + 1) % 6];
  }
  slot.fundamentalHz = nan;
  p->SetCaptureSlot(0, slot);
  // Slot 0 carries a NaN fundamental and slot 1 an absurdly high one. Both reach the playback
  // code, which derives its pitch ratio from such values.
  slot.fundamentalHz = 1e30f;
  p->SetCaptureSlot(1, slot);
  SpectralProcessor::FreezeSnapshot snapshot;
  snapshot.magnitudes = slot.magnitudes;
  snapshot.phases = slot.phases;
  snapshot.phaseAdvance = slot.phaseAdvances;
  snapshot.dc = inf;
  snapshot.nyquist = nan;
  p->SetFreezeSnapshot(snapshot);

  // Playback is run without and with note-follow, because the two choose their source and level in
  // different ways.
  for (const bool follow : {false, true})
  {
    p->SetNoteFollow(follow);
    p->RequestSao(true);
    p->SetScan(0.5f);
    p->NoteOn(72, 1.0f, 60);
    Stereo io = Sine(8192, 300.0f);
    RunBlocks(*p, io);
    EXPECT_TRUE(AllFinite(io)) << "note follow " << follow;
  }

  // A non-finite input sample passes through the dry mix once but never sticks in the spectral state.
  p->RequestSao(false);
  p->RequestFreeze(true);
  Stereo io = Sine(16384, 300.0f);
  io.left[100] = nan;
  io.right[2000] = inf;
  RunBlocks(*p, io);
  // The check starts right after the last bad sample at 2000. A value kept in the phases or in the
  // overlap buffer would return in later samples and fail here.
  for (size_t i = 2001; i < io.left.size(); ++i)
    ASSERT_TRUE(std::isfinite(io.left[i]) && std::isfinite(io.right[i])) << i;
  // The published frame is checked too, since it is handed to readers outside the audio path.
  std::vector<float> latest(1024);
  p->ReadLatestFrame(latest.data());
  for (float v : latest)
    ASSERT_TRUE(std::isfinite(v));
}

TEST(SpectralProcessor, FreezeHoldsTheSnapshotAndRepeatedRequestsChangeNothing)
{
  auto p = PreparedOn();
  Stereo tone = Sine(8192, 440.0f);
  RunBlocks(*p, tone);
  p->RequestFreeze(true);
  RunBlocks(*p, tone);
  ASSERT_TRUE(p->IsFrozen());
  SpectralProcessor::FreezeSnapshot first, second;
  ASSERT_TRUE(p->GetFreezeSnapshot(first));
  // The stage is already frozen, so this request must not take a new snapshot. The 1000 Hz tone
  // that follows would give different magnitudes if it did.
  p->RequestFreeze(true);
  Stereo other = Sine(8192, 1000.0f);
  RunBlocks(*p, other);
  ASSERT_TRUE(p->GetFreezeSnapshot(second));
  EXPECT_EQ(first.magnitudes, second.magnitudes);
  p->RequestFreeze(false);
  RunBlocks(*p, other);
  EXPECT_FALSE(p->IsFrozen());
  // A second release must not toggle the freeze back on.
  p->RequestFreeze(false);
  RunBlocks(*p, other);
  EXPECT_FALSE(p->IsFrozen());
  // Without a freeze there is no snapshot to save, and the getter reports that by returning false.
  EXPECT_FALSE(p->GetFreezeSnapshot(second));
}

TEST(SpectralProcessorConcurrent, RequestsFromAnotherThreadAreServedOnceEach)
{
  auto p = PreparedOn();
  Stereo warm = Sine(8192, 220.0f);
  // The analysis must hold a sounding frame before the other threads start. Otherwise early
  // captures would be rejected as silent and the final count would be wrong.
  RunBlocks(*p, warm);
  // 203 is not a multiple of 8: it fills the slots 25 times and leaves the index at 3, so a lost
  // or doubled request changes the result.
  constexpr int kCaptures = 203;
  std::atomic<bool> done{false};
  std::thread poster(
    [&]
    {
      for (int i = 0; i < kCaptures; ++i)
      {
        p->RequestCapture();
        p->RequestFreeze(i % 2 == 0);
        p->SetCharacter(float(i % 10) / 10.0f);
        p->SetFormantShift(float(i % 7) - 3.0f);
        if (i % 50 == 0)
          p->RequestStopVoices();
        std::this_thread::yield();
      }
      done.store(true);
    });
  std::thread reader(
    [&]
    {
      // What is read doesn't matter here; the reads only have to overlap with the audio thread's
      // writes.
      std::vector<float> frame(1024);
      while (!done.load())
      {
        p->ReadLatestFrame(frame.data());
        p->ReadFrozenMagnitudes(frame.data());
        for (int s = 0; s < 8; ++s)
          (void)p->IsSlotFilled(s);
      }
    });
  Stereo block = Sine(kSpectralBlock, 220.0f);
  float phase = 0.0f;
  while (!done.load())
  {
    // The phase runs on from block to block, so the tone has no jumps at block edges.
    for (int i = 0; i < kSpectralBlock; ++i, phase += 2.0f * std::numbers::pi_v<float> * 220.0f / kRate)
      block.left[size_t(i)] = block.right[size_t(i)] = 0.5f * std::sin(phase);
    p->Process(block.left.data(), block.right.data(), kSpectralBlock, -1.0f);
  }
  poster.join();
  reader.join();
  // The poster may have left requests after the last block of the loop. With both threads joined,
  // this block serves what remains.
  p->Process(block.left.data(), block.right.data(), kSpectralBlock, -1.0f);
  // Every capture of a sounding frame succeeds, so the slot index counts them all.
  EXPECT_EQ(p->NextCaptureSlot(), kCaptures % 8);
  for (int s = 0; s < 8; ++s)
    EXPECT_TRUE(p->IsSlotFilled(s));
}

TEST(SpectralProcessor, StoredCapturesAndSnapshotRoundTripUnchanged)
{
  SpectralProcessor p;
  p.Prepare(kRate);
  SpectralProcessor::CaptureSlot in;
  in.filled = true;
  // The magnitudes repeat every 17 bins and include zeros, and the phases run from -20 to 20.9, so
  // wrapping or rescaling on the way in or out would show.
  for (int k = 0; k < 1024; ++k)
  {
    in.magnitudes[size_t(k)] = 0.001f * float(k % 17);
    // Captured phases carry their slot spread unwrapped, so values beyond pi are ordinary.
    in.phases[size_t(k)] = -20.0f + 0.04f * float(k);
    in.phaseAdvances[size_t(k)] = std::sin(float(k));
  }
  in.fundamentalHz = 187.25f;
  p.SetCaptureSlot(5, in);
  SpectralProcessor::CaptureSlot out;
  ASSERT_TRUE(p.GetCaptureSlot(5, out));
  EXPECT_TRUE(out.filled);
  EXPECT_EQ(out.magnitudes, in.magnitudes);
  EXPECT_EQ(out.phases, in.phases);
  EXPECT_EQ(out.phaseAdvances, in.phaseAdvances);
  EXPECT_EQ(out.fundamentalHz, in.fundamentalHz);
  EXPECT_TRUE(p.IsSlotFilled(5));
  // Slot numbers run from 0 to 7, and 8 must be refused.
  EXPECT_FALSE(p.GetCaptureSlot(8, out));

  // A restored snapshot is held when the restored SpecFreeze asks for it, and then saved again as it came.
  SpectralProcessor::FreezeSnapshot snapshot;
  snapshot.magnitudes = in.magnitudes;
  snapshot.phases = in.phases;
  snapshot.phaseAdvance = in.phaseAdvances;
  snapshot.dc = 0.01f;
  snapshot.nyquist = -0.02f;
  p.SetFreezeSnapshot(snapshot);
  SpectralProcessor::FreezeSnapshot saved;
  EXPECT_FALSE(p.GetFreezeSnapshot(saved)) << "not frozen";
  // No block has run between this request and the read below. Setting the snapshot must itself
  // serve the waiting freeze, which also removes the request.
  p.RequestFreeze(true);
  p.SetFreezeSnapshot(snapshot);
  ASSERT_TRUE(p.GetFreezeSnapshot(saved));
  EXPECT_EQ(saved.magnitudes, snapshot.magnitudes);
  EXPECT_EQ(saved.phases, snapshot.phases);
  EXPECT_EQ(saved.phaseAdvance, snapshot.phaseAdvance);
  EXPECT_EQ(saved.dc, snapshot.dc);
  EXPECT_EQ(saved.nyquist, snapshot.nyquist);
  // No freeze request is left to replace it with a fresh analysis.
  p.RequestOn(true);
  Stereo tone = Sine(4096, 440.0f);
  RunBlocks(p, tone);
  ASSERT_TRUE(p.GetFreezeSnapshot(saved));
  EXPECT_EQ(saved.magnitudes, snapshot.magnitudes);

  p.Reset();
  EXPECT_FALSE(p.IsSlotFilled(5));
  // An empty slot within the range can still be read, so the return value doesn't say whether it
  // is filled. Bin 16 held 0.016 before, which shows that the data was erased along with the flag.
  ASSERT_TRUE(p.GetCaptureSlot(5, out));
  EXPECT_EQ(out.magnitudes[16], 0.0f);
}
