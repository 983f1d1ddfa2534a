// Sample-rate preparation: ring sizes per rate, the latency report, the Input fallback on a rate change, and the
// re-application that follows.
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// A ring holds twice the rate in frames, rounded up to the next power of two: 44100 gives 88200,
// so 131072, and 96000 gives 192000, so 262144. The 0.5 Hz case is raised to 1000 first, which
// gives 2000 and so 2048.
TEST(SampleRatePreparationTest, RingsAreTwoSecondsRoundedToAPowerOfTwo)
{
  struct Case
  {
    double rate;
    uint64_t length;
    int32_t ringRate;
  };
  for (const Case& c : {Case{44100., 131072, 44100}, Case{48000., 131072, 48000}, Case{96000., 262144, 96000},
                        Case{0.5, 2048, 1000}})  // the engine holds rates to at least 1 kHz
  {
    PlugUnderTest p;
    p.host.Reset(c.rate, 512);
    auto& interaction = const_cast<VoiceInteraction&>(TessaloomV2Probe::Interaction(p.plug));
    for (int ring = 0; ring < 2; ++ring)
    {
      EXPECT_EQ(interaction.Ring(ring).Length(), c.length) << c.rate;
      EXPECT_EQ(interaction.Ring(ring).SampleRate(), c.ringRate) << c.rate;
    }
    // The transport has its own lower bound of 1 Hz, apart from the rings' 1000: for the 0.5 case
    // it reads 1 while the rings read 1000.
    EXPECT_DOUBLE_EQ(TessaloomV2Probe::Block(p.plug).Transport().sampleRate, std::max(c.rate, 1.));
    // Even at a rate no host uses, a block runs and stays finite.
    p.host.Process(64);
    double peak = 0., rms = 0.;
    EXPECT_TRUE(p.Measure(peak, rms)) << c.rate;
  }
}

TEST(SampleRatePreparationTest, LatencyIsZeroAndNeverReportedAsAChange)
{
  PlugUnderTest p;
  p.host.Reset(48000., 512);
  // Both the rate and the block size differ from the preparation before, so a latency that
  // depended on either would show up as a report.
  p.host.Reset(96000., 256);
  EXPECT_EQ(p.plug.GetLatency(), 0);
  EXPECT_TRUE(p.host.LatencyReports().empty());
}

TEST(SampleRatePreparationTest, RateChangeDuringLiveInputFallsBackToFile)
{
  PlugUnderTest p;
  p.Set(kInputMode, 1.);
  p.host.Idle();
  ASSERT_TRUE(TessaloomV2Probe::Live(p.plug).RecordStartRequested());
  // Drops what was recorded so far, so the event loop at the end sees only what the two resets
  // below send.
  p.host.ClearRecords();

  p.host.Reset(48000., 512);  // same rate: Input stays
  EXPECT_EQ(p.Value(kInputMode), 1.);
  EXPECT_FALSE(TessaloomV2Probe::Live(p.plug).RateChangeNoticed());

  p.host.Reset(44100., 512);
  EXPECT_EQ(p.Value(kInputMode), 0.);
  EXPECT_FALSE(TessaloomV2Probe::Live(p.plug).RecordStartRequested());
  EXPECT_TRUE(TessaloomV2Probe::Live(p.plug).RateChangeNoticed());
  for (const auto& e : p.host.ParamEvents())
    EXPECT_NE(e.paramIdx, kInputMode) << "the host is not told";
}

TEST(SampleRatePreparationTest, RecordingMemoryIsCommittedFromActivationUntilDeactivation)
{
  PlugUnderTest p;
  // The fixture's constructor has already reset the host, so the plug-in is active here without a
  // further call.
  SampleSlots& samples = TessaloomV2Probe::Samples(p.plug);
  EXPECT_TRUE(samples.CommittingRecordingMemory());
  p.host.Deactivate();
  EXPECT_FALSE(samples.CommittingRecordingMemory()) << "no thread wakes while no block can come";
  p.host.Reset(96000., 512);
  EXPECT_TRUE(samples.CommittingRecordingMemory());
}

TEST(SampleRatePreparationTest, PreparationRebuildsTheEngineFromTheParameters)
{
  PlugUnderTest p;
  // Unlike the fixture's Set, this skips OnParamChange, so the reset below has to carry the values
  // into the engine.
  p.plug.GetParam(kV1Size)->Set(0.7);  // stored without routing, as a restored value is
  p.plug.GetParam(kV2Density)->Set(77.);
  // Starts from 0 so that the 1 expected after the reset can only come from the re-application.
  p.plug.GetParam(kVoiceMode)->Set(0.);
  p.host.Reset(96000., 512);
  EXPECT_FLOAT_EQ(p.Voice(0).size, 0.7f);
  EXPECT_DOUBLE_EQ(TessaloomV2Probe::Routed(p.plug).DensityTarget(1), 77.);
  EXPECT_EQ(p.Value(kVoiceMode), 1.) << "re-application always selects Layer";
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Comp(p.plug).EnvelopeDb(), -120.f);
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Sub(p.plug).SampleRate(), 96000.f);
}
}  // namespace
