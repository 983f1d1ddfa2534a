// The audio thread takes no page fault when a live take or loop starts right after a state restore or an activation at
// a new rate, nor while it records on, with the host's idle tick running between blocks or with none at all: the
// memory they write is committed beforehand, on the restoring or activating thread, by the idle tick and by a worker of
// the plug-in's own.
#include "core/MakePlug.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "tests/core/TessaloomV2Probe.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int kBlockFrames = 64;
// The host's 20 ms idle timer, in blocks of 64 frames at 48 kHz.
constexpr int kBlocksPerTick = 15;

long AudioThreadFaults()
{
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// The fewest faults of up to three runs, stopping at a run without any: a single run may count the host's own records
// growing or memory a busy machine reclaimed.
template <typename Run> long FewestFaultsOfThree(const Run& run)
{
  long fewest = run();
  for (int again = 1; again < 3 && fewest > 0; ++again)
    fewest = std::min(fewest, run());
  return fewest;
}

class RecordingStartFaults : public ::testing::Test
{
protected:
  RecordingStartFaults()
  {
    host.SetChannelConnections(2, 2);
    host.Reset(48000., kBlockFrames);
  }

  void Set(int param, double plain) { host.SetParamFromHost(param, plug.GetParam(param)->ToNormalized(plain)); }

  // Restores the state, renders a few blocks, switches Input to the mode and records two seconds: the page faults
  // of the blocks from the restore on (the idle ticks between them are not counted).
  long FaultsOfAStartAfterRestore(const iplug::IByteChunk& state, int mode)
  {
    host.ClearRecords();
    EXPECT_EQ(plug.UnserializeState(state, 0), state.Size());
    long faults = 0;
    const auto block = [&]
    {
      const long before = AudioThreadFaults();
      plug.ProcessBlock(inputs, outputs, kBlockFrames);
      faults += AudioThreadFaults() - before;
    };
    for (int b = 0; b < 8; ++b)
      block();
    Set(kInputMode, double(mode));
    for (int b = 0; b < 2 * 48000 / kBlockFrames; ++b)
    {
      block();
      if (b % kBlocksPerTick == kBlocksPerTick - 1)
        host.Idle();
    }
    EXPECT_TRUE(plug.Engine().Layer1Buffer().recording.load()) << mode;
    Set(kInputMode, 0.);
    block();
    host.Idle();
    return faults;
  }

  iplug::TestHost host{[](const iplug::InstanceInfo& info) { return MakePlug(info); }};
  TessaloomV2& plug = host.PlugAs<TessaloomV2>();
  std::vector<double> inL = std::vector<double>(kBlockFrames, 0.25), inR = std::vector<double>(kBlockFrames, -0.25);
  std::vector<double> outL = std::vector<double>(kBlockFrames), outR = std::vector<double>(kBlockFrames);
  double* inputs[2] = {inL.data(), inR.data()};
  double* outputs[2] = {outL.data(), outR.data()};
};
}  // namespace

TEST_F(RecordingStartFaults, TakesAndLoopsAfterARestoreFaultNoPageOnTheAudioThread)
{
  Set(kGlobalPlay, 1.);
  host.Idle();
  iplug::IByteChunk state;
  ASSERT_TRUE(plug.SerializeState(state));
  for (int mode : {1, 2})
  {
    // Every restore brings channels never written, so an uncommitted page faults in every run; the fewest of three
    // leaves out the host's own records growing and memory a busy machine reclaims.
    EXPECT_EQ(FewestFaultsOfThree([&] { return FaultsOfAStartAfterRestore(state, mode); }), 0)
      << (mode == 1 ? "Live" : "Live Continuous");
  }
}

namespace
{
// A take in a fresh instance with no idle tick (no editor, no run loop), its blocks in bursts of `burstSeconds` of
// audio with a pause of `pauseMs` before each, as a host rendering ahead of time may send them: the audio thread's
// page faults, the fewest of three runs (which leaves out memory a busy machine reclaims).
long FewestFaultsOfATakeInBursts(double rate, int bursts, double burstSeconds, int pauseMs)
{
  const auto faultsOfATake = [&]
  {
    // A fresh instance each time: a take into memory an earlier take wrote would fault nowhere.
    iplug::TestHost host([](const iplug::InstanceInfo& info) { return MakePlug(info); });
    TessaloomV2& plug = host.PlugAs<TessaloomV2>();
    host.SetChannelConnections(2, 2);
    host.Reset(rate, kBlockFrames);
    std::vector<double> in(kBlockFrames, 0.25), outL(kBlockFrames), outR(kBlockFrames);
    double* inputs[2] = {in.data(), in.data()};
    double* outputs[2] = {outL.data(), outR.data()};
    const auto set = [&](int param, double plain)
    { host.SetParamFromHost(param, plug.GetParam(param)->ToNormalized(plain)); };
    set(kGlobalPlay, 1.);
    plug.ProcessBlock(inputs, outputs, kBlockFrames);
    set(kInputMode, 1.);
    long faults = 0;
    for (int burst = 0; burst < bursts; ++burst)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      const long before = AudioThreadFaults();
      for (int b = 0; b < int(burstSeconds * rate) / kBlockFrames; ++b)
        plug.ProcessBlock(inputs, outputs, kBlockFrames);
      faults += AudioThreadFaults() - before;
    }
    EXPECT_TRUE(plug.Engine().Layer1Buffer().recording.load());
    return faults;
  };
  return FewestFaultsOfThree(faultsOfATake);
}
}  // namespace

// A host that runs no idle tick: a take goes on for four seconds, twice the memory committed ahead of it, in bursts
// of a second with a second's pause before each.
TEST(RecordingWithoutIdleTick, ATakeFaultsNoPageOnTheAudioThread)
{
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow of memory committed without a write is faulted in by its first checked access.
  GTEST_SKIP() << "page faults count the address sanitizer's shadow memory";
#endif
  EXPECT_EQ(FewestFaultsOfATakeInBursts(48000., 4, 1., 1000), 0);
}

// The committer falls behind a take at 192 kHz: bursts of a second and a half of audio, each rendered well within
// the committer's period, with a pause of about one period before each. The memory committed ahead of the take lasts
// seconds at the session's rate, whatever that rate is.
TEST(RecordingWithoutIdleTick, ATakeAt192kHzOutrunningTheCommitterFaultsNoPageOnTheAudioThread)
{
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "page faults count the address sanitizer's shadow memory";
#endif
  EXPECT_EQ(FewestFaultsOfATakeInBursts(192000., 4, 1.5, 300), 0);
}

namespace
{
// What comes between the first blocks at 48 kHz and the start.
enum class Before
{
  Activation,  // the host activates the instance again at 192 kHz, as the standalone's device start does
  DeactivationAndActivation,  // the same after deactivating it, as a VST3 host's restart does
  Clear,  // the layer is cleared while blocks run, and the next block takes the silence
};

struct StartCase
{
  const char* name;
  Before before;
  int mode;  // 1 Live, 2 Live Continuous
  int layer;
};

// A fresh instance on the test host with a steady stereo input, rendering blocks of a fixed length.
struct SteadyInputPlug
{
  explicit SteadyInputPlug(int frames) : in(size_t(frames), 0.25), outL(size_t(frames)), outR(size_t(frames))
  {
    host.SetChannelConnections(2, 2);
  }
  void Process()
  {
    double* inputs[2] = {in.data(), in.data()};
    double* outputs[2] = {outL.data(), outR.data()};
    plug.ProcessBlock(inputs, outputs, int(in.size()));
  }
  iplug::TestHost host{[](const iplug::InstanceInfo& info) { return MakePlug(info); }};
  TessaloomV2& plug = host.PlugAs<TessaloomV2>();
  std::vector<double> in, outL, outR;
};

// A fresh instance at 48 kHz, then `before`, a take or loop started on the layer in the very next block and its first
// quarter of a second rendered at once, in blocks of 2048 frames, as a host catching up after its restart may, while
// the committer is held up: the audio thread's page faults, the fewest of three runs. The layer's settings are made
// before the first activation. A take's layer keeps loops of half a second, so that little more than what a take
// writes first was committed at 48 kHz. A loop's layer plays grains spread over its audio, which read the whole loop
// from its first blocks on; the loop is the six seconds it keeps by default, far longer than what is committed ahead
// of a take.
long FewestFaultsOfAStartRightAfter(const StartCase& c)
{
  constexpr int kFrames = 2048;
  const double rate = c.before == Before::Clear ? 48000. : 192000.;
  const auto faultsOfAStart = [&]
  {
    SteadyInputPlug rig(kFrames);
    iplug::TestHost& host = rig.host;
    TessaloomV2& plug = rig.plug;
    const auto set = [&](int param, double plain)
    { host.SetParamFromHost(param, plug.GetParam(param)->ToNormalized(plain)); };
    set(kGlobalPlay, 1.);
    set(kVoiceSel, double(c.layer));
    if (c.mode == 1)
    {
      set(kV1LiveLenMode + c.layer, 2.);
      set(kV1LiveLen + c.layer, 0.5);
    }
    else
    {
      const int offset = c.layer * kLayer2ParamOffset;
      set(kV1Play + offset, 1.);
      set(kV1Position + offset, 0.6);
      set(kV1Jitter + offset, 0.5);
      set(kV1Density + offset, 200.);
      set(kV1Size + offset, 0.3);
    }
    host.Reset(48000., kFrames);
    rig.Process();
    switch (c.before)
    {
      case Before::DeactivationAndActivation: host.Deactivate(); [[fallthrough]];
      case Before::Activation: host.Reset(rate, kFrames); break;
      case Before::Clear:
        TessaloomV2Probe::Samples(plug).ClearLayerSample(c.layer);
        rig.Process();
        break;
    }
    set(kInputMode, double(c.mode));
    // The committer's turns are held up (as on a busy machine) while the host catches up: it commits under the shared
    // side of the sample swap lock, which this thread holds exclusively meanwhile (the blocks only skip their
    // hand-overs).
    SampleSwapLock& lock = TessaloomV2Probe::Samples(plug).Lock();
    while (!lock.TryLockExclusive())
      std::this_thread::yield();
    const long before = AudioThreadFaults();
    for (int b = 0; b < int(rate / 4.) / kFrames; ++b)
      rig.Process();
    const long faults = AudioThreadFaults() - before;
    lock.UnlockExclusive();
    EXPECT_TRUE(plug.Engine().EffectiveBuffer(c.layer)->recording.load()) << c.name;
    EXPECT_EQ(plug.Engine().EffectiveBuffer(c.layer)->IsLiveLoop(), c.mode == 2) << c.name;
    return faults;
  };
  return FewestFaultsOfThree(faultsOfAStart);
}
}  // namespace

// What a take or loop reaches in its first seconds at the new rate is committed before the activation returns: the
// committer's first turn at that rate may come later than the first blocks, most of all where it runs on through the
// activation, as it does through the standalone's device start.
TEST(RecordingRightAfterAnActivation, ATakeOrLoopAtANewRateFaultsNoPageOnTheAudioThread)
{
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "page faults count the address sanitizer's shadow memory";
#endif
  const StartCase cases[] = {
    {"no deactivation, a take on layer 1", Before::Activation, 1, 0},
    {"no deactivation, a loop on layer 1", Before::Activation, 2, 0},
    {"no deactivation, a loop on layer 2", Before::Activation, 2, 1},
    {"deactivated first, a take on layer 1", Before::DeactivationAndActivation, 1, 0},
    {"deactivated first, a loop on layer 1", Before::DeactivationAndActivation, 2, 0},
    {"deactivated first, a loop on layer 2", Before::DeactivationAndActivation, 2, 1},
  };
  for (const StartCase& c : cases)
    EXPECT_EQ(FewestFaultsOfAStartRightAfter(c), 0) << c.name;
}

// The silence a clear hands the audio block is committed as far as the loop that would start in it reaches.
TEST(RecordingRightAfterAClear, ALoopFaultsNoPageOnTheAudioThread)
{
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "page faults count the address sanitizer's shadow memory";
#endif
  for (const StartCase& c :
       {StartCase{"a loop on layer 1", Before::Clear, 2, 0}, StartCase{"a loop on layer 2", Before::Clear, 2, 1}})
    EXPECT_EQ(FewestFaultsOfAStartRightAfter(c), 0) << c.name;
}

// Host automation raises the loop length to 30 s at 96 kHz and switches Input to Live Continuous at once, both in the
// audio block, while layer 1 plays grains spread over its audio, the blocks coming in real time. The committer is held
// up from right after the automation (as on a busy machine) for the loop's first second: the loop starts within the
// memory committed so far, waits at its end, and takes its 30 s once the committer, woken by the raise, has committed
// them. The audio thread's page faults from the start until the loop is 30 s long, the fewest of three runs.
TEST(RecordingRightAfterALengthRaise, ALoopStartedByAutomationFaultsNoPageOnTheAudioThread)
{
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "page faults count the address sanitizer's shadow memory";
#endif
  constexpr double kRate = 96000.;
  constexpr int kFrames = 1024;
  constexpr uint64_t kLoopFrames = uint64_t(30 * kRate);
  const auto faultsOfALoop = [&]
  {
    SteadyInputPlug rig(kFrames);
    iplug::TestHost& host = rig.host;
    TessaloomV2& plug = rig.plug;
    const auto normalized = [&](int param, double plain) { return plug.GetParam(param)->ToNormalized(plain); };
    for (const auto& [param, plain] : {std::pair{kGlobalPlay, 1.}, std::pair{kV1Play, 1.}, std::pair{kV1Position, 0.6},
                                       std::pair{kV1Jitter, 0.5}, std::pair{kV1Density, 200.}, std::pair{kV1Size, 0.3},
                                       std::pair{kV1LiveLenMode, 2.}, std::pair{kV1LiveLen, 1.}})
      host.SetParamFromHost(param, normalized(param, plain));
    host.Reset(kRate, kFrames);
    rig.Process();
    // As a host's block applies its automation before it renders.
    plug.SetParameterFromHostInProcess(kV1LiveLen, normalized(kV1LiveLen, 30.), 0);
    plug.SetParameterFromHostInProcess(kInputMode, normalized(kInputMode, 2.), 0);
    SampleSwapLock& lock = TessaloomV2Probe::Samples(plug).Lock();
    while (!lock.TryLockExclusive())
      std::this_thread::yield();
    const SampleBuffer& buffer = plug.Engine().Layer1Buffer();
    long faults = 0;
    const auto began = std::chrono::steady_clock::now();
    int blocks = 0;
    const auto block = [&]
    {
      const long before = AudioThreadFaults();
      rig.Process();
      faults += AudioThreadFaults() - before;
      ++blocks;
      std::this_thread::sleep_until(began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double>(blocks * kFrames / kRate)));
    };
    for (int b = 0; b < int(kRate) / kFrames; ++b)
      block();
    lock.UnlockExclusive();
    EXPECT_TRUE(buffer.recording.load());
    EXPECT_TRUE(buffer.IsLiveLoop());
    // Until the committer has come round (a generous bound on blocks keeps a fault from hanging the test).
    for (int b = 0; b < 100'000 && buffer.loopLength < kLoopFrames; ++b)
      block();
    EXPECT_EQ(buffer.loopLength, kLoopFrames);
    return faults;
  };
  EXPECT_EQ(FewestFaultsOfThree(faultsOfALoop), 0);
}
