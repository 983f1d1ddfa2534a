// The pitch detector on known signals, the FFT correlation against a direct sum, and the whole-sample stages.
#include "storage/pitch/PitchDetector.h"
#include "storage/pitch/PitchPath.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Correlates the first w samples with the whole signal by FFT and compares each lag t with the
// plain sum of x[j] * x[j + t]. The fixed seed gives the same noise on every run.
TEST(FftCorrelator, MatchesTheDirectSum)
{
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  const size_t w = 300;
  std::vector<float> x(2 * w);
  for (float& v : x)
    v = value(random);
  FftCorrelator correlator;
  correlator.Init(2048);
  // One more than w because lag w is included: its last product reads x[299 + 300], the final one
  // of the 600 samples.
  std::vector<float> out(w + 1);
  correlator.CrossCorrelate(x.data(), w, x.data(), 2 * w, out.data(), out.size());
  double worst = 0.0;
  for (size_t t = 0; t <= w; ++t)
  {
    double direct = 0.0;
    for (size_t j = 0; j < w; ++j)
      direct += double(x[j]) * double(x[j + t]);
    worst = std::max(worst, std::fabs(direct - double(out[t])));
  }
  EXPECT_LT(worst, 1e-3);
}

TEST(PitchFrameAnalyzer, KeptBlockSpectraGiveTheFramesOwnCandidates)
{
  // A hop-aligned half-length reuses the spectra of earlier frames; hops are visited in order, with gaps (as when
  // the short frame is skipped), and each must detect what its frame alone gives.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  auto s = Sine(220.0f, 48000);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] += 0.3f * std::sin(float(i) * 0.071f) + noise(random);
  for (uint64_t w : {uint64_t(512), uint64_t(2048)})
  {
    // Two analyzers, because kept carries spectra from hop to hop while own must see each frame
    // without any such history.
    PitchFrameAnalyzer kept, own;
    kept.Init(48000.0f, w);
    own.Init(48000.0f, w);
    ASSERT_EQ(kept.blockHops, w / 512);
    std::vector<float> frame(size_t(2 * w));
    size_t found = 0;
    // At w = 2048 a block is 4 hops, so the steps from 3 to 7, 9 to 13 and 41 to 45 make the
    // second half of one frame the first half of the next. Hop 93 is the last of the 94 hops in
    // 48000 samples.
    for (uint64_t hop : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 13u, 40u, 41u, 45u, 93u})
    {
      PitchCandidate fromBlocks[4], fromFrame[4];
      const size_t n = AnalyzeHop(s.data(), s.size(), hop, kept, frame, fromBlocks);
      found += n;
      // AnalyzeHop leaves the samples of the hop in frame, and own analyses those. The counts must
      // agree before the candidates can be compared index by index.
      ASSERT_EQ(CumulativeMeanDifference(own, frame.data(), fromFrame), n) << w << " " << hop;
      for (size_t k = 0; k < n; ++k)
      {
        EXPECT_NEAR(fromBlocks[k].frequency, fromFrame[k].frequency, 1e-3f * fromFrame[k].frequency) << hop;
        EXPECT_NEAR(fromBlocks[k].confidence, fromFrame[k].confidence, 1e-4f) << hop;
      }
    }
    // Guards against a pass with nothing compared, since two empty candidate lists also agree.
    EXPECT_GT(found, 10u) << "the frames hold pitches to find";
  }
  PitchFrameAnalyzer odd;
  // 3763 samples lie between 7 hops (3584) and 8 hops (4096).
  odd.Init(88200.0f, 3763);
  EXPECT_EQ(odd.blockHops, 0u) << "a half-length that is no whole number of hops transforms each frame";
}

// 6000 samples make 12 hops of 512, the last one partial. Hops 0 to 10 form one note, and the hop
// at the end is unvoiced with note bounds of -1.
TEST(AnalyzePitch, A440SineIsOneNoteInA)
{
  const auto s = Sine(440.0f, 6000);
  PitchAnalysis a;
  AnalyzePitch(s.data(), s.size(), 48000.0f, a);
  ASSERT_EQ(a.pitch.size(), 12u);
  for (size_t i = 0; i <= 10; ++i)
  {
    EXPECT_NEAR(a.pitch[i], 440.0f, 0.01f) << i;
    EXPECT_TRUE(a.IsFrameVoiced(i)) << i;
    EXPECT_EQ(a.noteStart[i], 0) << i;
    // Note ends are exclusive: the last voiced hop is 10, so the end is 11.
    EXPECT_EQ(a.noteEnd[i], 11) << i;
  }
  EXPECT_EQ(a.pitch[11], 0.0f) << "within reach of the end";
  EXPECT_EQ(a.noteStart[11], -1);
  // Keys count semitones from C = 0, which puts A at 9.
  EXPECT_EQ(a.key, 9);
  EXPECT_FALSE(a.isMinor);
  EXPECT_EQ(a.hopSize, 512u);
  for (const auto* track : {&a.rawPitch, &a.confidence})
    EXPECT_EQ(track->size(), 12u);
  EXPECT_EQ(a.stableStart.size(), 12u);
}

// A stop asked for while the hops are analysed ends the analysis at the next check and leaves it empty; one that
// never comes changes nothing.
TEST(AnalyzePitch, AStopEndsTheAnalysisEarlyAndEmpty)
{
  // Four seconds are 375 hops, long enough for the analysis to ask about stopping at least three
  // times.
  const auto s = Sine(440.0f, 48000 * 4);
  // 1 stops at the very first check; 3 lets two checks pass, so anything gathered by then has to
  // be dropped as well.
  for (int stopAt : {1, 3})
  {
    SCOPED_TRACE(stopAt);
    int checks = 0;
    PitchAnalysis a;
    AnalyzePitch(s.data(), s.size(), 48000.0f, a, [&] { return ++checks >= stopAt; });
    // Once the callback has said stop it must not be asked again.
    EXPECT_EQ(checks, stopAt);
    EXPECT_TRUE(a.pitch.empty());
    EXPECT_EQ(a.key, PitchAnalysis{}.key);
  }
  PitchAnalysis whole, unstopped;
  AnalyzePitch(s.data(), s.size(), 48000.0f, whole);
  AnalyzePitch(s.data(), s.size(), 48000.0f, unstopped, [] { return false; });
  EXPECT_EQ(unstopped.pitch, whole.pitch);
  EXPECT_EQ(unstopped.key, whole.key);
}

// The 10000 samples make 20 hops. The first note covers hops 0 to 9, hop 10 is unvoiced, and the
// second covers 11 to 18, so the notes are the half-open ranges [0, 10) and [11, 19).
TEST(AnalyzePitch, A440ThenE330AreTwoNotes)
{
  auto s = Sine(440.0f, 5000);
  const auto low = Sine(330.0f, 5000);
  s.insert(s.end(), low.begin(), low.end());
  PitchAnalysis a;
  AnalyzePitch(s.data(), s.size(), 48000.0f, a);
  ASSERT_EQ(a.pitch.size(), 20u);
  for (size_t i = 0; i <= 9; ++i)
  {
    EXPECT_NEAR(a.pitch[i], 440.0f, 0.5f) << i;
    EXPECT_EQ(a.noteStart[i], 0);
    EXPECT_EQ(a.noteEnd[i], 10);
  }
  EXPECT_EQ(a.pitch[10], 0.0f) << "the hop across the change";
  for (size_t i = 11; i <= 18; ++i)
  {
    EXPECT_NEAR(a.pitch[i], 330.0f, 0.5f) << i;
    EXPECT_EQ(a.noteStart[i], 11);
    EXPECT_EQ(a.noteEnd[i], 19);
  }
  EXPECT_EQ(a.pitch[19], 0.0f);
}

// Silence is valid input and gives full-length tracks without pitch, whereas unusable input gives
// empty tracks. The same result object is reused throughout, so each call must also clear what the
// one before left behind.
TEST(AnalyzePitch, SilenceAndUnusableInputs)
{
  const std::vector<float> silence(48000, 0.0f);
  PitchAnalysis a;
  AnalyzePitch(silence.data(), silence.size(), 48000.0f, a);
  // 48000 / 512 = 93.75, rounded up to count the partial last hop.
  ASSERT_EQ(a.pitch.size(), 94u);
  for (size_t i = 0; i < a.pitch.size(); ++i)
  {
    EXPECT_EQ(a.pitch[i], 0.0f);
    EXPECT_EQ(a.noteStart[i], -1);
    EXPECT_EQ(a.noteEnd[i], -1);
    EXPECT_EQ(a.stableStart[i], -1);
    EXPECT_EQ(a.stableEnd[i], -1);
  }
  EXPECT_EQ(a.key, -1);

  for (float rate : {0.0f, -1.0f, NAN, INFINITY, 1e9f})
  {
    AnalyzePitch(silence.data(), silence.size(), rate, a);
    EXPECT_TRUE(a.pitch.empty()) << rate;
    EXPECT_EQ(a.key, -1);
  }
  AnalyzePitch(nullptr, 100, 48000.0f, a);
  EXPECT_TRUE(a.pitch.empty());
  const float one = 0.5f;
  // A single sample is still usable: it makes one hop, which is unvoiced, rather than an empty
  // result.
  AnalyzePitch(&one, 1, 48000.0f, a);
  EXPECT_EQ(a.pitch.size(), 1u);
  EXPECT_EQ(a.pitch[0], 0.0f);
}

// The two channels sum to zero, so an analysis of their mix would find nothing; getting 440 Hz and
// key 9 proves that a single channel was used instead.
TEST(AnalyzeStereoPitch, InvertedChannelsAnalyseTheLeft)
{
  const auto left = Sine(440.0f, 6000);
  std::vector<float> right(left.size());
  for (size_t i = 0; i < left.size(); ++i)
    right[i] = -left[i];
  PitchAnalysis a;
  AnalyzeStereoPitch(left.data(), right.data(), left.size(), 48000.0f, a);
  ASSERT_EQ(a.pitch.size(), 12u);
  EXPECT_NEAR(a.pitch[5], 440.0f, 0.01f);
  EXPECT_EQ(a.key, 9);

  PitchAnalysis alone;
  // A null right channel means mono, and the result must equal that of the inverted pair exactly.
  AnalyzeStereoPitch(left.data(), nullptr, left.size(), 48000.0f, alone);
  EXPECT_EQ(alone.pitch, a.pitch);
}

// The signal a load keeps for a later analysis gives what the stereo analysis of the channels gives: the mix, the
// louder of two channels that cancel, or the left one alone.
TEST(StereoPitchSignal, AnalysesAsTheStereoAnalysisDoes)
{
  const auto left = Sine(440.0f, 6000);
  const auto other = Sine(330.0f, 6000);
  std::vector<float> inverted(left.size());
  std::vector<float> louderRight(left.size());
  for (size_t i = 0; i < left.size(); ++i)
  {
    inverted[i] = -left[i];
    // Opposed and twice as loud, so the channels cancel only in part: their sum is -1 times the
    // left channel, not zero.
    louderRight[i] = -2.0f * left[i];
  }
  // In order: an ordinary mix, full cancellation, partial cancellation with the right channel
  // louder, and no right channel at all.
  const std::vector<float>* rights[] = {&other, &inverted, &louderRight, nullptr};
  for (const std::vector<float>* right : rights)
  {
    const float* r = right != nullptr ? right->data() : nullptr;
    PitchAnalysis stereo;
    AnalyzeStereoPitch(left.data(), r, left.size(), 48000.0f, stereo);
    const std::vector<float> signal = StereoPitchSignal(left.data(), r, left.size());
    ASSERT_EQ(signal.size(), left.size());
    PitchAnalysis kept;
    AnalyzePitch(signal.data(), signal.size(), 48000.0f, kept);
    // Compared without tolerance, because the kept signal has to lead to the very same numbers and
    // not just similar ones.
    EXPECT_EQ(kept.pitch, stereo.pitch);
    EXPECT_EQ(kept.key, stereo.key);
  }
}

// Covers the same 0.125 s as 6000 samples at 48 kHz. Only a minimum number of hops is required,
// and the pitch is read at hop 10, away from both ends.
TEST(AnalyzePitch, HighRateFollowsTheSameNote)
{
  const auto s = Sine(440.0f, 12000, 96000.0f);
  PitchAnalysis a;
  AnalyzePitch(s.data(), s.size(), 96000.0f, a);
  ASSERT_GE(a.pitch.size(), 20u);
  EXPECT_NEAR(a.pitch[10], 440.0f, 0.05f);
}

// Builds the input for one hop of the path search; an empty list stands for a hop without any
// pitch. Candidates are written by index without a bounds check, so the list must fit the
// candidates storage.
HopCandidates Hop(std::initializer_list<PitchCandidate> candidates, float weight = 0.0f)
{
  HopCandidates h;
  for (const auto& c : candidates)
    h.candidates[h.count++] = c;
  h.weight = weight;
  return h;
}

TEST(TrackPitchPath, PathNotesAndFallbacks)
{
  const std::vector<HopCandidates> hops = {Hop({{440.0f, 0.95f}}), Hop({{440.0f, 0.95f}}), Hop({}),
                                           Hop({{440.0f, 0.95f}}), Hop({{466.16f, 0.9f}}), Hop({{440.0f, 0.95f}}),
                                           Hop({{880.0f, 0.97f}}), Hop({{440.0f, 0.95f}})};
  std::vector<float> pitch, confidence;
  std::vector<int32_t> states;
  TrackPitchPath(hops, pitch, confidence, states);
  // States are semitone numbers with 440 Hz at 45, and -1 is unvoiced. The path follows the single
  // semitone step to 466.16 Hz (46) but not the octave to 880 Hz, which would be 57.
  const std::vector<int32_t> expected = {45, 45, -1, 45, 46, 45, 45, 45};
  EXPECT_EQ(states, expected);
  EXPECT_EQ(pitch[2], 0.0f);
  EXPECT_FLOAT_EQ(pitch[4], 466.16f);
  EXPECT_FLOAT_EQ(confidence[4], 0.9f);
  // An octave jump costs more than a hop off its candidate: the path note's own frequency, at low confidence.
  EXPECT_FLOAT_EQ(pitch[6], 440.0f);
  EXPECT_FLOAT_EQ(confidence[6], 0.2f);

  std::vector<float> none;
  std::vector<int32_t> noStates;
  TrackPitchPath({}, none, confidence, noStates);
  EXPECT_TRUE(none.empty());
}

TEST(SmoothPitchRuns, SingleHopsFallAndRunsTakeTheUpperMedian)
{
  std::vector<float> pitch = {0.0f, 440.0f, 0.0f, 430.0f, 450.0f, 441.0f, 445.0f, 300.0f};
  std::vector<float> confidence = {0.0f, 0.9f, 0.0f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
  // Runs are cut by state and not by voicing alone: hop 7 directly follows the run of 45 but has
  // state 38, so it is a run of one and falls like hop 1.
  const std::vector<int32_t> states = {-1, 45, -1, 45, 45, 45, 45, 38};
  std::vector<int32_t> start, end;
  SmoothPitchRuns(pitch, confidence, states, start, end);
  EXPECT_EQ(pitch[1], 0.0f) << "a single voiced hop is no note";
  EXPECT_EQ(confidence[1], 0.0f);
  for (size_t i = 3; i <= 6; ++i)
  {
    EXPECT_EQ(pitch[i], 445.0f) << "sorted 430 441 445 450: element 2";
    EXPECT_EQ(start[i], 3);
    EXPECT_EQ(end[i], 7);
  }
  EXPECT_EQ(pitch[7], 0.0f);
  EXPECT_EQ(start[7], -1);
}

TEST(FindStableSegments, LengthAndEnergyRules)
{
  const float rate = 48000.0f;
  // A steady 440 Hz note of 20 hops: stable over its whole length.
  const auto steady = Sine(440.0f, 20 * 512);
  std::vector<float> pitch(20, 440.0f), confidence(20, 0.9f);
  std::vector<int32_t> start(20, 0), end(20, 20), stableStart, stableEnd;
  FindStableSegments(steady.data(), steady.size(), rate, pitch, confidence, start, end, stableStart, stableEnd);
  EXPECT_EQ(stableStart[0], 0);
  // Exclusive like the note ends, so a segment reaching the last of 20 hops ends at 20.
  EXPECT_EQ(stableEnd[19], 20);

  // Five hops are 2560 samples, under 80 ms.
  std::vector<int32_t> start5(20, -1), end5(20, -1);
  // Only the first five hops belong to a note now, while the audio stays the same, so length alone
  // decides. 80 ms at 48 kHz are 3840 samples, or 7.5 hops.
  for (size_t i = 0; i < 5; ++i)
  {
    start5[i] = 0;
    end5[i] = 5;
  }
  FindStableSegments(steady.data(), steady.size(), rate, pitch, confidence, start5, end5, stableStart, stableEnd);
  EXPECT_EQ(stableStart[0], -1);

  // Hop energies alternating by a factor of 4: no two neighbours fit within 1.44.
  std::vector<float> alternating = steady;
  // Doubling the amplitude of the odd hops multiplies their energy by 4.
  for (size_t i = 0; i < alternating.size(); ++i)
    if ((i / 512) % 2 == 1)
      alternating[i] *= 2.0f;
  pitch.assign(20, 4000.0f);  // short windows: each hop's energy is its own
  FindStableSegments(alternating.data(), alternating.size(), rate, pitch, confidence, start, end, stableStart,
                     stableEnd);
  EXPECT_EQ(stableStart[0], -1);
}

// Note 69 is 440 Hz and 12 steps double the frequency, so 57 gives 220 Hz and 81 gives 880 Hz.
float Hz(int note) { return 440.0f * std::exp2(float(note - 69) / 12.0f); }

TEST(EstimateKey, ProfilesPickTheExpectedKeys)
{
  struct Case
  {
    const char* name;
    std::vector<int> notes;
    int key;
    bool minor;
  };
  // Octaves fold together, so 57, 69 and 81 all count as A (9). With all twelve notes equally
  // frequent no key stands out, and the result is key 0 in major.
  const Case cases[] = {
    {"onlyA", {57, 69, 81}, 9, false},
    {"aMinorTriad", {69, 72, 76}, 9, true},
    {"cMajorScale", {60, 62, 64, 65, 67, 69, 71}, 0, false},
    {"allTwelve", {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71}, 0, false},
  };
  for (const Case& c : cases)
  {
    // Starts with an unvoiced hop, which must not count towards any note.
    std::vector<float> pitch = {0.0f};
    for (int note : c.notes)
      for (int k = 0; k < 3; ++k)
        pitch.push_back(Hz(note));
    // Starting values that differ from the expected key, and from the expected mode in the major
    // cases, show that both outputs are written.
    int32_t key = -5;
    bool minor = true;
    EstimateKey(pitch, key, minor);
    EXPECT_EQ(key, c.key) << c.name;
    EXPECT_EQ(minor, c.minor) << c.name;
  }
  int32_t key = 3;
  bool minor = true;
  // Zero, negative and NaN pitches are all skipped; with nothing left, the key is -1 and the minor
  // flag is cleared.
  EstimateKey({0.0f, -1.0f, NAN}, key, minor);
  EXPECT_EQ(key, -1);
  EXPECT_FALSE(minor);
  std::array<float, 12> flat{};
  flat.fill(2.0f);
  // A flat histogram has no variance, which a correlation would divide by, so the result is
  // defined as 0 instead of NaN.
  EXPECT_EQ(KeyProfileCorrelation(flat, kMajorKeyProfile, 4), 0.0f);
}
}  // namespace
