// The audio block: host blocks of any length, the tempo rule, the beat clock, sound without a sample (sub
// oscillator under Play), modulation and its restore, voices off, controller feedback, and parameter changes from
// another thread while blocks run.
#include "controllers/PluginControllers.h"
#include "tests/NonFinite.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using iplug::EEdition;

namespace
{
// One second of a 440 Hz sine at half scale, as a loaded sample.
void FillSine(SampleBuffer& buffer)
{
  buffer.Clear();
  FillTone(buffer, 0.0575958653f);
}

TEST(AudioBlockTest, BlocksOfAnyLengthMixTheInputAndStayFinite)
{
  // Dry/Wet 0 leaves the input alone, whatever the block length; longer blocks than the work buffers run in slices.
  PlugUnderTest p(EEdition::Effect);
  p.Set(kDryWet, 0.);
  p.host.Reset(48000., 512);
  for (int frames : {1, 64, 8192, 10000, 65536})
  {
    p.host.SetChannelConnections(2, 2);
    p.host.Input(0).assign(size_t(frames), 0.25);
    p.host.Input(1).assign(size_t(frames), -0.5);
    p.host.Process(frames);
    EXPECT_EQ(p.host.Output(0), p.host.Input(0)) << frames;
    EXPECT_EQ(p.host.Output(1), p.host.Input(1)) << frames;

    p.host.SetChannelConnections(1, 2);
    p.host.Process(frames);
    EXPECT_EQ(p.host.Output(1), p.host.Input(0)) << "a mono input feeds both sides, " << frames;
  }

  // The whole chain on, with a loud input: every sample of a long block is finite.
  p.Set(kDryWet, 0.5);
  p.Set(kDelayMix, 0.5);
  p.Set(kReverbMix, 0.5);
  p.Set(kV1SubLevel, 1.);
  p.Set(kGlobalPlay, 1.);
  p.host.SetChannelConnections(2, 2);
  for (int c = 0; c < 2; ++c)
    p.host.Input(c).assign(65536, 0.9);
  p.host.Process(65536);
  double peak = 0., rms = 0.;
  EXPECT_TRUE(p.Measure(peak, rms));
  EXPECT_GT(rms, 0.01);
}

TEST(AudioBlockTest, BadHostInputIsSilencedOrBoundedBeforeAnythingReadsIt)
{
  // Each bad value fills a stretch of one block of a sine input; a twin plug-in gets the same input with that
  // stretch as it should arrive (0, or the bound of 16). Both run the whole chain, with a live loop recording the
  // input and playing it back: their outputs agree sample for sample, so the bad input changed nothing else and the
  // clean signal after it comes out as it would have.
  struct Bad
  {
    double value, arrives;
  };
  const Bad bads[] = {{kNaNDouble, 0.}, {kInfDouble, 0.}, {-kInfDouble, 0.}, {1e20, 16.},
                      {-1e20, -16.},    {1e-310, 0.},     {-4.9e-324, 0.},   {1e-40, 0.}};
  constexpr int kBlock = 256;
  constexpr int kBadStart = 100;
  constexpr int kBadEnd = 140;
  for (EEdition edition : {EEdition::Instrument, EEdition::Effect})
    for (double dryWet : {0., 0.5, 1.})
    {
      PlugUnderTest bad(edition);
      PlugUnderTest clean(edition);
      for (PlugUnderTest* p : {&bad, &clean})
      {
        p->host.SetChannelConnections(2, 2);
        p->Set(kDryWet, dryWet);
        // At Dry/Wet 0 the output is the input itself; otherwise the delay and reverb hold what reached them.
        p->Set(kDelayMix, dryWet > 0. ? 0.3 : 0.);
        p->Set(kReverbMix, dryWet > 0. ? 0.3 : 0.);
        p->Set(kGlobalPlay, 1.);
        p->host.Reset(48000., kBlock);  // the mixes start where they were set
        p->Set(kInputMode, 2.);
      }
      const std::string where =
        std::string(edition == EEdition::Effect ? "effect" : "instrument") + ", Dry/Wet " + std::to_string(dryWet);
      size_t t = 0;
      // Some clean blocks first: the loop holds audio and the effects ring when the bad input comes.
      for (int b = -8; b <= int(std::size(bads)); ++b)
      {
        const Bad* stretch = b >= 0 && b < int(std::size(bads)) ? &bads[b] : nullptr;
        std::vector<double> in(kBlock), arrives(kBlock);
        for (size_t i = 0; i < in.size(); ++i, ++t)
          in[i] = arrives[i] = 0.3 * std::sin(0.05 * double(t));
        if (stretch != nullptr)
          for (int i = kBadStart; i < kBadEnd; ++i)
          {
            in[size_t(i)] = stretch->value;
            arrives[size_t(i)] = stretch->arrives;
          }
        for (int c = 0; c < 2; ++c)
        {
          bad.host.Input(c) = in;
          clean.host.Input(c) = arrives;
        }
        bad.host.Process(kBlock);
        clean.host.Process(kBlock);
        const std::string what = where + ", block " + std::to_string(b);
        for (int c = 0; c < 2; ++c)
        {
          const std::vector<double>& out = bad.host.Output(c);
          for (size_t i = 0; i < out.size(); ++i)
          {
            ASSERT_TRUE(std::isfinite(out[i])) << what << ", sample " << i;
            ASSERT_LE(std::fabs(out[i]), 32.) << what << ", sample " << i;
          }
          ASSERT_EQ(out, clean.host.Output(c)) << what;
        }
        if (dryWet == 0. && b >= 0)
        {
          for (size_t i = kBadEnd; i < in.size(); ++i)
            ASSERT_EQ(bad.host.Output(0)[i], double(float(in[i])))
              << what << ": the dry input from the first clean sample on";
        }
      }
    }
}

TEST(AudioBlockTest, EffectOutputDiffersFromItsInputWithStagesOn)
{
  PlugUnderTest p(EEdition::Effect);
  p.Set(kReverbMix, 0.6);
  p.Set(kDelayMix, 0.4);
  std::vector<double> tone(4800);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.125 * std::sin(0.06 * double(i));
  double difference = 0.;
  for (int b = 0; b < 10; ++b)
  {
    p.host.Input(0) = tone;
    p.host.Input(1) = tone;
    p.host.Process(int(tone.size()));
    for (size_t i = 0; i < tone.size(); ++i)
      difference = std::max(difference, std::fabs(p.host.Output(0)[i] - tone[i]));
  }
  EXPECT_GT(difference, 0.01);
}

TEST(AudioBlockTest, PlayWithSubOscillatorSoundsWithoutASample)
{
  PlugUnderTest p;
  p.Set(kV1SubLevel, 0.5);
  p.host.Process(4800);
  double peak = 0., rms = 0.;
  ASSERT_TRUE(p.Measure(peak, rms));
  EXPECT_LT(peak, 1e-6) << "silent while Play is off";

  p.Set(kGlobalPlay, 1.);
  p.host.Process(4800);
  ASSERT_TRUE(p.Measure(peak, rms));
  EXPECT_GT(rms, 0.05);
  EXPECT_LE(peak, 1.0);
  EXPECT_TRUE(p.Voice(0).Gate() && p.Voice(1).Gate()) << "Play opens the free layers' gates";

  p.Set(kV2Enable, 0.);
  p.host.Process(16);
  EXPECT_TRUE(p.Voice(0).Gate());
  EXPECT_FALSE(p.Voice(1).Gate());
}

TEST(AudioBlockTest, TempoFollowsTheRunningHostElseTheBpmParameter)
{
  struct Case
  {
    iplug::EAPI api;
    bool running;
    double hostTempo;
    double bpm;
    float expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
    {iplug::kAPIVST3, true, 140., 90., 140.f}, {iplug::kAPIVST3, false, 140., 90., 90.f},
    {iplug::kAPIVST3, true, 400., 90., 300.f}, {iplug::kAPIVST3, true, 10., 90., 20.f},
    {iplug::kAPIVST3, true, nan, 90., 90.f},   {iplug::kAPIVST3, true, 1., 90., 90.f},
    {iplug::kAPIAPP, true, 140., 90., 90.f},
  };
  for (const Case& c : cases)
  {
    PlugUnderTest p(EEdition::Instrument, c.api);
    p.Set(kBPM, c.bpm);
    iplug::ITimeInfo time;
    time.mTransportIsRunning = c.running;
    time.mTempo = c.hostTempo;
    time.mPPQPos = 0.;
    p.host.SetTimeInfo(time);
    p.host.Process(64);
    EXPECT_FLOAT_EQ(TessaloomV2Probe::Routed(p.plug).Tempo(), c.expected) << c.hostTempo << " running " << c.running;
    EXPECT_FLOAT_EQ(float(p.Value(kBPM)), c.expected) << "written back";
    EXPECT_FLOAT_EQ(p.Voice(1).tempo, c.expected);
  }
}

TEST(AudioBlockTest, BeatClockAnchorsToTheNearestBeatWhenPlayStarts)
{
  PlugUnderTest p(EEdition::Instrument, iplug::kAPIVST3);
  iplug::ITimeInfo time;
  time.mTransportIsRunning = true;
  time.mTempo = 120.;
  time.mPPQPos = 3.4;
  p.host.SetTimeInfo(time);
  p.host.Process(480);
  EXPECT_DOUBLE_EQ(TessaloomV2Probe::Block(p.plug).Transport().anchorBeat, 3.);
  EXPECT_NEAR(TessaloomV2Probe::Block(p.plug).Transport().beatPosition, 3.4 + 480. * 2. / 48000., 1e-9);

  // Stopped: the clock free-runs from there.
  time.mTransportIsRunning = false;
  p.host.SetTimeInfo(time);
  p.host.Process(9600);
  EXPECT_DOUBLE_EQ(TessaloomV2Probe::Block(p.plug).Transport().anchorBeat, 3.);
  // The request reaches the clock in the block after it is taken.
  TessaloomV2Probe::Block(p.plug).RequestTransportResync();
  p.host.Process(480);
  p.host.Process(480);
  EXPECT_DOUBLE_EQ(TessaloomV2Probe::Block(p.plug).Transport().anchorBeat, 4.) << "3.84 beats re-anchored";

  TransportClock clock;
  for (auto [mode, beat, expected] :
       {std::tuple{0, 2.5, 3.}, {0, -2.5, -3.}, {1, 5.9, 4.}, {1, 6.1, 8.}, {2, 6.1, 6.1}})
  {
    clock.quantizeMode = mode;
    EXPECT_DOUBLE_EQ(clock.QuantizeBeat(beat), expected) << mode << " " << beat;
  }
}

TEST(AudioBlockTest, ModulatedSpeedReturnsToItsParameterWhenTheLaneStops)
{
  PlugUnderTest p;
  p.Set(kV1Speed, 0.5);
  p.SetSteadyStepLane(kModSpeed, 0.25);
  p.host.Process(64);
  EXPECT_NEAR(p.Voice(0).speed, 0.5f + 3.f * 0.25f, 1e-5f);
  EXPECT_NEAR(TessaloomV2Probe::Publisher(p.plug).ModIndicator(0, kModSpeed), 0.25f, 1e-6f);

  p.Set(kLane0Enabled, 0.);
  p.host.Process(64);
  EXPECT_FLOAT_EQ(p.Voice(0).speed, 0.5f);
}

TEST(AudioBlockTest, VoicesOffClosesTheGatesAndRewinds)
{
  PlugUnderTest p;
  p.Set(kGlobalPlay, 1.);
  p.Set(kV1Position, 0.4);
  p.host.Process(64);
  ASSERT_TRUE(p.Voice(0).Gate());
  TessaloomV2Probe::Block(p.plug).RequestVoicesOff();
  p.Set(kGlobalPlay, 0.);
  p.host.Process(64);
  EXPECT_FALSE(p.Voice(0).Gate());
  EXPECT_FLOAT_EQ(p.Voice(0).Position(), 0.f);
}

TEST(AudioBlockTest, ANoteAfterARestoreStartsItsFirstGrainAtOnce)
{
  PlugUnderTest p;
  FillSine(p.plug.Engine().Layer1Buffer());
  p.Set(kPlayMode, 1.);
  p.Set(kV1Density, 1.);
  iplug::IByteChunk chunk;
  ASSERT_TRUE(p.plug.SerializeState(chunk));
  // The voices run at 20 Hz, then the 1 Hz state arrives and a note follows it before the next block.
  p.Set(kV1Density, 20.);
  p.host.Process(4800);
  ASSERT_GT(p.plug.UnserializeState(chunk, 0), 0);
  p.plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 60, 100));
  p.host.Process(16);
  double peak = 0., rms = 0.;
  ASSERT_TRUE(p.Measure(peak, rms));
  EXPECT_GT(peak, 0.) << "the note sounds within 16 frames";
  EXPECT_EQ(p.Voice(0).ActiveGrains(), 1u);
}

TEST(AudioBlockTest, PlayOffFadesTheGrainsWithNoJumpBeyondTheSignalsOwn)
{
  PlugUnderTest p;
  FillSine(p.plug.Engine().Layer1Buffer());
  p.Set(kV1Density, 100.);  // overlapping grains: a steady tone
  p.Set(kGlobalPlay, 1.);
  double last = 0.;
  // The largest step between neighbouring output samples over the blocks given, the first against the last sample
  // of the block before.
  const auto largestStep = [&](int blocks)
  {
    double step = 0.;
    for (int b = 0; b < blocks; ++b)
    {
      p.host.Process(512);
      for (double s : p.host.Output(0))
      {
        step = std::max(step, std::fabs(s - last));
        last = s;
      }
    }
    return step;
  };
  largestStep(24);
  const double steady = largestStep(48);
  double peak = 0., rms = 0.;
  ASSERT_TRUE(p.Measure(peak, rms));
  ASSERT_GT(peak, 0.05);
  p.Set(kGlobalPlay, 0.);
  const double atSwitch = largestStep(4);
  EXPECT_LE(atSwitch, steady) << "largest step in steady state " << steady;
  ASSERT_TRUE(p.Measure(peak, rms));
  EXPECT_EQ(peak, 0.) << "the grains are gone after the fade";
}

TEST(AudioBlockTest, ControllerFeedbackSendsChangedValuesOnChannelFive)
{
  PlugUnderTest p;
  MidiControllerSlots slots;
  slots[20].param = kV1Size;
  slots[21].param = kV1Density;
  slots[21].lsbCC = 53;
  slots[22].param = kV1Size;
  slots[22].curve = MidiFeedbackSlot::kSCurve;
  p.plug.Controllers()->controllerTable().publish(slots);
  p.host.ClearRecords();
  p.host.Process(16);
  ASSERT_EQ(p.host.MidiOut().size(), 4u) << "every bound slot once, the 14-bit slot twice";
  for (const auto& msg : p.host.MidiOut())
    EXPECT_EQ(msg.mStatus, 0xB4);
  p.host.ClearRecords();
  p.host.Process(16);
  EXPECT_TRUE(p.host.MidiOut().empty()) << "unchanged values are not sent again";

  // While Size Sync is on, the slot follows the division and ignores its curve.
  p.Set(kV1SizeSync, 1.);
  p.Set(kV1SizeDivision, 18.);
  p.host.ClearRecords();
  p.host.Process(16);
  ASSERT_EQ(p.host.MidiOut().size(), 2u);
  EXPECT_EQ(p.host.MidiOut()[0].mData1, 20);
  EXPECT_EQ(p.host.MidiOut()[0].mData2, 127);
  EXPECT_EQ(p.host.MidiOut()[1].mData1, 22);
  EXPECT_EQ(p.host.MidiOut()[1].mData2, 127);
}

TEST(AudioBlockTest, ConcurrentParameterChangesWhileBlocksRun)
{
  PlugUnderTest p;
  p.Set(kGlobalPlay, 1.);
  p.Set(kV1SubLevel, 0.3);
  std::atomic<bool> stop{false};
  std::thread automation(
    [&]
    {
      std::mt19937 rng(7);
      std::uniform_int_distribution<int> param(0, kNumParams - 1);
      std::uniform_real_distribution<double> value(0., 1.);
      while (!stop.load())
        for (int i = 0; i < 64; ++i)
          p.host.SetParamFromHost(param(rng), value(rng));
    });
  // The UI thread meanwhile runs its idle ticks and returns to the initial patch.
  std::thread ui(
    [&]
    {
      for (int tick = 0; !stop.load(); ++tick)
      {
        p.host.Idle();
        if (tick % 50 == 49)
          TessaloomV2Probe::ResetToInitPatch(p.plug);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  bool finite = true;
  for (int b = 0; b < 200 && finite; ++b)
  {
    p.host.Process(256);
    double peak = 0., rms = 0.;
    finite = p.Measure(peak, rms);
  }
  stop = true;
  automation.join();
  ui.join();
  EXPECT_TRUE(finite);
}
}  // namespace
