// Density sync as the host's beat positions reach it: a grain on every grid point the transport crosses or starts
// on, one each, whatever the host's block sizes; none for the span a jump of the host's position skips.
#include "tests/core/GrainOnsets.h"
#include "tests/core/PlugFixture.h"

#include "params/EParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.;
constexpr int kMaxBlock = 4096;
constexpr double kPeriodBeats = 0.5;  // two grains per beat

// Layer 1 plays a tone with grains longer than any block, so each grain is seen at the end of a block it sounds in;
// the play position stands still, so no grain runs into the end of the sample.
void PlaySynced(PlugUnderTest& p, double bpm)
{
  p.host.Reset(kRate, kMaxBlock);
  FillTone(p.plug.Engine().Layer1Buffer(), 0.05f);
  p.Set(kBPM, bpm);
  p.Set(kV1Size, 0.2);
  p.Set(kV1Speed, 0.);
  p.Set(kV1Position, 0.25);
  p.Set(kV1DensitySync, 1.);
  p.Set(kV1DensityDivision, 4.);  // two per beat
  p.Set(kGlobalPlay, 1.);
}

// The first sample at or after each grid point of the beats from `firstBeat` on, below `frames`, for a transport
// that starts at sample 0 on beat `startBeat`.
std::vector<double> GridOnsets(double bpm, double startBeat, double firstBeat, int64_t frames)
{
  const double samplesPerBeat = kRate * 60. / bpm;
  std::vector<double> out;
  for (double beat = std::ceil(firstBeat / kPeriodBeats) * kPeriodBeats;; beat += kPeriodBeats)
  {
    const double at = FirstSampleAtOrAfter(beat - startBeat, samplesPerBeat);
    if (at >= double(frames))
      return out;
    out.push_back(at);
  }
}

void ExpectOnsets(const std::vector<double>& got, const std::vector<double>& want, const std::string& what)
{
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 2.) << what << ", grain " << i;
}

struct SyncCase
{
  double bpm;
  int block;  // 0: random sizes 1..kMaxBlock
  bool hostRuns;  // else Play runs the plug-in's own clock with the host stopped
};

std::string Name(const SyncCase& c)
{
  return std::to_string(int(c.bpm)) + " BPM, " + (c.block > 0 ? std::to_string(c.block) : "random") + "-frame blocks" +
         (c.hostRuns ? ", host transport" : ", host stopped");
}

class DensitySyncTest : public testing::TestWithParam<SyncCase>
{
};

TEST_P(DensitySyncTest, EveryGridPointFromBeatZeroStartsOneGrain)
{
  const SyncCase c = GetParam();
  PlugUnderTest p;
  PlaySynced(p, c.bpm);
  GrainOnsetLog log(p);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> size(1, kMaxBlock);
  constexpr int64_t kFrames = 6 * 48000;
  for (int64_t at = 0; at < kFrames;)
  {
    const int n = int(std::min<int64_t>(c.block > 0 ? c.block : size(random), kFrames - at));
    if (c.hostRuns)
      // As a host reports it: the beat of the block's first sample, worked out from its sample position.
      p.host.SetTimeInfo(Running(c.bpm, at, double(at) * c.bpm / 60. / kRate));
    log.Process(n);
    at += n;
  }
  ExpectOnsets(log.Starts(0), GridOnsets(c.bpm, 0., 0., kFrames), Name(c));
}

std::vector<SyncCase> Cases()
{
  std::vector<SyncCase> cases;
  for (double bpm : {90., 120., 137.})
    for (int block : {64, 480, 512, 4096, 0})
      cases.push_back({bpm, block, true});
  for (double bpm : {90., 120., 137.})
    cases.push_back({bpm, 480, false});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(TempiAndBlocks, DensitySyncTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SyncCase>& param)
                         {
                           std::string name = Name(param.param);
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch)))
                               ch = '_';
                           return name;
                         });

// The host's position jumps: the grid points of the skipped span start nothing, and the transport goes on from its
// new position as from a start.
TEST(DensitySyncJumpTest, ALoopOrRelocationStartsNoGrainForTheSkippedSpan)
{
  struct Jump
  {
    const char* what;
    double from;  // beat at which the host jumps
    double to;  // beat it jumps to
  };
  const Jump jumps[] = {{"loop back between grid points", 3.2, 1.1},
                        {"loop back onto a grid point", 3.2, 1.0},
                        {"relocation ahead between grid points", 1.2, 6.3},
                        {"relocation ahead onto a grid point", 1.2, 6.0}};
  constexpr double kBpm = 120.;
  constexpr int kBlock = 480;
  const double samplesPerBeat = kRate * 60. / kBpm;
  for (const Jump& jump : jumps)
  {
    PlugUnderTest p;
    PlaySynced(p, kBpm);
    GrainOnsetLog log(p);
    const int64_t jumpAt = int64_t(std::llround(jump.from * samplesPerBeat));
    ASSERT_EQ(jumpAt % kBlock, 0) << "the host jumps at a block start";
    constexpr int64_t kFrames = 4 * 48000;
    for (int64_t at = 0; at < kFrames; at += kBlock)
    {
      const double beat = at < jumpAt ? double(at) / samplesPerBeat : jump.to + double(at - jumpAt) / samplesPerBeat;
      p.host.SetTimeInfo(Running(kBpm, at, beat));
      log.Process(kBlock);
    }
    std::vector<double> want = GridOnsets(kBpm, 0., 0., jumpAt);
    for (double s : GridOnsets(kBpm, jump.to, jump.to, kFrames - jumpAt))
      want.push_back(double(jumpAt) + s);
    ExpectOnsets(log.Starts(0), want, jump.what);
  }
}

// A host that counts samples as a double and starts or loops the transport a fraction of a sample past a grid point
// (beats 2 to 6, split at the loop end): the point the transport starts on fires at once, each cycle has every grid
// point once, and none fires twice across a wrap, at any block size.
TEST(DensitySyncLoopTest, AStartOrLoopAFractionOfASamplePastAGridPointFiresIt)
{
  constexpr double kLoopFrom = 2.;
  constexpr double kLoopTo = 6.;
  constexpr int kCycles = 3;
  for (double bpm : {90., 120., 137.})
    for (double late : {0., 0.5, 0.82, 0.99})
      for (int block : {64, 480, 4096, 0})
      {
        const std::string what = std::to_string(int(bpm)) + " BPM, " + std::to_string(late) + " samples late, " +
                                 (block > 0 ? std::to_string(block) : "random") + "-frame blocks";
        PlugUnderTest p;
        PlaySynced(p, bpm);
        GrainOnsetLog log(p);
        std::mt19937 random(11);
        std::uniform_int_distribution<int> size(1, kMaxBlock);
        const double samplesPerBeat = kRate * 60. / bpm;
        // The host's loop start in samples, and the whole samples it plays before its position reaches the end.
        const double start = kLoopFrom * samplesPerBeat + late;
        const auto cycle = int64_t(std::ceil((kLoopTo - kLoopFrom) * samplesPerBeat - late));
        std::vector<double> want;
        int64_t now = 0;
        for (int c = 0; c < kCycles; ++c)
        {
          for (double beat = kLoopFrom; beat < kLoopTo; beat += kPeriodBeats)
            want.push_back(double(now) + std::max(0., std::ceil((beat - kLoopFrom) * samplesPerBeat - late - 1e-6)));
          for (int64_t k = 0; k < cycle;)
          {
            const int n = int(std::min<int64_t>(block > 0 ? block : size(random), cycle - k));
            p.host.SetTimeInfo(Running(bpm, int64_t(start) + k, (start + double(k)) / samplesPerBeat));
            log.Process(n);
            k += n;
          }
          now += cycle;
        }
        ExpectOnsets(log.Starts(0), want, what);
      }
}

// The transport starts, or the host relocates, to a beat a fraction of a sample past a grid point: its grain starts
// in the first sample, not a grid step later.
TEST(DensitySyncLoopTest, ARelocationJustPastAGridPointStartsAtOnce)
{
  constexpr double kBpm = 137.;
  const double samplesPerBeat = kRate * 60. / kBpm;
  for (double late : {0.3, 0.82, 1.0})
  {
    PlugUnderTest p;
    PlaySynced(p, kBpm);
    GrainOnsetLog log(p);
    const double from = 8. + late / samplesPerBeat;
    for (int64_t at = 0; at < 48000; at += 480)
    {
      // Playing from beat 1 for the first 0.1 s, then relocated.
      const double beat = at < 4800 ? 1. + double(at) / samplesPerBeat : from + double(at - 4800) / samplesPerBeat;
      p.host.SetTimeInfo(Running(kBpm, at, beat));
      log.Process(480);
    }
    std::vector<double> want = GridOnsets(kBpm, 1., 1., 4800);
    for (double s : GridOnsets(kBpm, from, 8., 48000 - 4800))
      want.push_back(4800. + std::max(0., s));
    ExpectOnsets(log.Starts(0), want, std::to_string(late) + " samples late");
  }
}
}  // namespace
