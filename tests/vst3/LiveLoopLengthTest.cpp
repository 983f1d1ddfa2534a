// The built modules record a Live Continuous take right after host automation raised the loop length, at the rates a
// host may run at, whether it renders in real time, back to back faster than real time, or offline: the state saved
// afterwards holds the loop at its full length with the whole take from its first frame, however far ahead of the
// recording memory the blocks came. In real time the audio thread takes no page fault meanwhile, and a state saved
// while the take records holds what was recorded until then.
#include "tests/WaitUntil.h"
#include "tests/vst3/BuiltModule.h"
#include "tests/vst3/HostObjects.h"
#include "tests/vst3/ModuleLibrary.h"
#include "tests/vst3/StateWithAudio.h"

#include "params/EParams.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3test::BuiltModule;

// Named, since the unity build compiles this file in one batch with the other tests.
namespace live_loop_length
{
constexpr int kBlock = 512;
constexpr double kLoopSeconds = 30.;

enum class Pace
{
  RealTime,  // kRealtime, one block per block length on the wall clock
  BackToBack,  // kRealtime, each block as soon as the last returned
  Offline,  // kOffline, each block as soon as the last returned
};

struct LoopCase
{
  std::string name;
  const BuiltModule* module;
  double rate;
  double raiseAt;  // seconds into the render: the length raised to 30 s and Input switched to Live Continuous
  Pace pace;
  double takeSeconds;
  // Seconds into the take at which a host thread saves the state while the take records (none when negative).
  double saveWhileRecordingAt = -1.;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

// The input at a frame of the render: noise that tells every frame from any other of the render.
float InputAt(int channel, int64_t frame)
{
  uint64_t x = uint64_t(frame) * 2 + uint64_t(channel) + 0x9E3779B97F4A7C15ull;
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  return float(x >> 40) / float(1 << 24) - 0.5f;
}

long ThreadFaults()
{
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// The calling thread's stack, touched as a real-time host touches its audio thread's before it plays: the module's
// first deep call would fault a fresh thread's stack in.
void TouchStack()
{
  volatile char pad[256 * 1024];
  for (size_t i = 0; i < sizeof pad; i += 1024)
    pad[i] = 0;
}

struct Recorded
{
  bool processed = true;
  long audioThreadFaults = 0;
  std::string faultedBlocks;  // the first frame of each block that faulted, and its faults
  std::vector<uint8_t> state;
  // The state saved while the take recorded, and the frames the render had processed before that save began and
  // after it returned.
  std::vector<uint8_t> stateWhileRecording;
  int64_t renderedBeforeSave = 0;
  int64_t renderedAfterSave = 0;
};

// A host of the module that sets it up for the case's rate and process mode and renders on a thread of its own, the
// cues in the blocks that hold their frames, then saves the state.
Recorded RecordATake(const LoopCase& c)
{
  Recorded out;
  vst3test::ModuleLibrary library(c.module->path);
  vst3test::ModuleInstance instance(library.factory, c.module->classId);
  if (!instance.Ok())
  {
    ADD_FAILURE() << c.module->path;
    return out;
  }
  SpeakerArrangement in = SpeakerArr::kStereo;
  SpeakerArrangement outBus = SpeakerArr::kStereo;
  instance.processor->setBusArrangements(&in, 1, &outBus, 1);
  ProcessSetup setup{c.pace == Pace::Offline ? kOffline : kRealtime, kSample32, kBlock, c.rate};
  EXPECT_EQ(instance.processor->setupProcessing(setup), kResultOk);
  instance.component->setActive(true);
  instance.processor->setProcessing(true);

  const auto frameOf = [&](double seconds) { return int64_t(std::llround(seconds * c.rate)); };
  const auto normalized = [&](int param, double plain)
  { return instance.controller->plainParamToNormalized(ParamID(param), plain); };
  struct Cue
  {
    int64_t frame;
    int param;
    double value;
  };
  const int64_t raise = frameOf(c.raiseAt);
  std::vector<Cue> cues = {{0, kV1LiveLenMode, normalized(kV1LiveLenMode, 2.)}};
  if (raise > 0)
    cues.push_back({0, kV1LiveLen, normalized(kV1LiveLen, 0.5)});
  cues.push_back({raise, kV1LiveLen, normalized(kV1LiveLen, kLoopSeconds)});
  cues.push_back({raise, kInputMode, normalized(kInputMode, 2.)});
  const int64_t end = raise + frameOf(c.takeSeconds);
  cues.push_back({end, kInputMode, 0.});
  const int64_t frames = end + frameOf(0.1);
  // The frames whose blocks process() has returned from.
  std::atomic<int64_t> rendered{0};

  std::thread audio(
    [&]
    {
      TouchStack();
      vst3test::AudioBlock block(kBlock, false);
      block.context.sampleRate = c.rate;
      block.context.tempo = 120.;
      block.context.state = ProcessContext::kTempoValid;
      const auto began = std::chrono::steady_clock::now();
      for (int64_t start = 0; start < frames; start += kBlock)
      {
        const int n = int(std::min<int64_t>(kBlock, frames - start));
        for (int ch = 0; ch < 2; ++ch)
          for (int i = 0; i < n; ++i)
            block.In32(ch)[i] = InputAt(ch, start + i);
        block.changes.Clear();
        block.outChanges.Clear();
        for (const Cue& cue : cues)
          if (cue.frame >= start && cue.frame < start + n)
            block.changes.Add(ParamID(cue.param), int(cue.frame - start), cue.value);
        block.context.projectTimeSamples = start;
        ProcessData& data = block.Data(n);
        data.processMode = setup.processMode;
        const long before = ThreadFaults();
        out.processed = instance.processor->process(data) == kResultOk && out.processed;
        const long faults = ThreadFaults() - before;
        out.audioThreadFaults += faults;
        if (faults > 0)
          out.faultedBlocks += " " + std::to_string(start) + ":" + std::to_string(faults);
        rendered.store(start + n, std::memory_order_release);
        if (c.pace == Pace::RealTime)
          std::this_thread::sleep_until(began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(double(start + n) / c.rate)));
      }
    });
  if (c.saveWhileRecordingAt >= 0.)
  {
    // The host's own thread saves once the render has passed the point, while the audio thread renders on.
    const int64_t at = raise + frameOf(c.saveWhileRecordingAt);
    EXPECT_TRUE(WaitUntil([&] { return rendered.load(std::memory_order_acquire) >= at; }, kHangLimit));
    out.renderedBeforeSave = rendered.load(std::memory_order_acquire);
    vst3test::MemoryStream whileRecording;
    EXPECT_EQ(instance.component->getState(&whileRecording), kResultOk);
    out.renderedAfterSave = rendered.load(std::memory_order_acquire);
    out.stateWhileRecording = whileRecording.Bytes();
  }
  audio.join();
  vst3test::MemoryStream saved;
  EXPECT_EQ(instance.component->getState(&saved), kResultOk);
  out.state = saved.Bytes();
  instance.processor->setProcessing(false);
  instance.component->setActive(false);
  return out;
}

float StoredSample(const vst3test::StoredLayer& layer, int channel, int64_t frame)
{
  float v = 0.f;
  std::memcpy(&v, layer.samples.data() + (size_t(channel) * layer.frames + size_t(frame)) * 4, 4);
  return v;
}

// The frames from..to of the stored layer's channel that differ from the input of the take that starts at `first`
// (silence allowed where silent is set), and the first of them.
struct Mismatch
{
  int64_t frames = 0;
  int64_t firstAt = -1;
};

Mismatch FramesNotOfTheTake(const vst3test::StoredLayer& layer, int channel, int64_t first, int64_t from, int64_t to,
                            bool silent = false)
{
  Mismatch m;
  for (int64_t i = from; i < to; ++i)
  {
    const float v = StoredSample(layer, channel, i);
    if (v != InputAt(channel, first + i) && !(silent && v == 0.f) && m.frames++ == 0)
      m.firstAt = i;
  }
  return m;
}

Mismatch FramesNotSilent(const vst3test::StoredLayer& layer, int channel, int64_t from, int64_t to)
{
  Mismatch m;
  for (int64_t i = from; i < to; ++i)
    if (StoredSample(layer, channel, i) != 0.f && m.frames++ == 0)
      m.firstAt = i;
  return m;
}

// The loop's first 5 ms fade in.
int64_t FadeInFrames(const LoopCase& c) { return int64_t(c.rate * 0.005) + 1; }

// The frame of the render at which the saved loop's take starts, the block's switch to Live Continuous; -1 where its
// first frames are no take's.
int64_t TakeStart(const vst3test::StoredLayer& loop, const LoopCase& c)
{
  const int64_t fadeIn = FadeInFrames(c);
  const int64_t raise = int64_t(std::llround(c.raiseAt * c.rate));
  for (int64_t at = std::max<int64_t>(raise - kBlock, 0); at <= raise + kBlock; ++at)
    if (FramesNotOfTheTake(loop, 0, at, fadeIn, fadeIn + 64).frames == 0)
      return at;
  return -1;
}

// Layer 1's loop in a saved state, at the case's rate and its full length.
void ExpectAWholeLoop(const std::vector<vst3test::StoredLayer>& layers, const LoopCase& c)
{
  ASSERT_FALSE(layers.empty()) << "the state holds layer 1's loop";
  const vst3test::StoredLayer& loop = layers[0];
  EXPECT_EQ(loop.rate, float(c.rate));
  ASSERT_EQ(loop.frames, uint32_t(std::trunc(kLoopSeconds * c.rate))) << "the loop keeps its full length";
  ASSERT_EQ(loop.samples.size(), size_t(loop.frames) * 8);
}

// The state saved after the take holds the take whole from its first frame, and the audio thread took no page fault
// in real time; returns where the take starts in the render.
int64_t ExpectTheWholeTake(const Recorded& recorded, const LoopCase& c)
{
  const std::vector<vst3test::StoredLayer> layers = vst3test::StoredLayers(recorded.state);
  ExpectAWholeLoop(layers, c);
  if (testing::Test::HasFatalFailure())
    return -1;
  const vst3test::StoredLayer& loop = layers[0];
  const int64_t first = TakeStart(loop, c);
  EXPECT_GE(first, 0) << "the loop's first frames are the take's first";
  if (first < 0)
    return -1;
  const int64_t takeFrames = int64_t(std::llround(c.takeSeconds * c.rate)) - kBlock;
  for (int channel = 0; channel < 2; ++channel)
  {
    const Mismatch m = FramesNotOfTheTake(loop, channel, first, FadeInFrames(c), takeFrames);
    EXPECT_EQ(m.frames, 0) << "channel " << channel << ": frames of the loop that are not the take's, of " << takeFrames
                           << ", the first at " << m.firstAt;
  }
#if !defined(__SANITIZE_ADDRESS__)
  if (c.pace == Pace::RealTime)
  {
    EXPECT_EQ(recorded.audioThreadFaults, 0) << "page faults of the audio thread, by block:" << recorded.faultedBlocks;
  }
#endif
  return first;
}

class LiveLoopAfterALengthRaise : public testing::TestWithParam<LoopCase>
{
};

TEST_P(LiveLoopAfterALengthRaise, TheSavedLoopIsWholeAndHoldsTheTakeFromItsFirstFrame)
{
  const LoopCase& c = GetParam();
  const Recorded recorded = RecordATake(c);
  ASSERT_TRUE(recorded.processed);
  ExpectTheWholeTake(recorded, c);
}

std::vector<LoopCase> Cases()
{
  std::vector<LoopCase> cases;
  const std::pair<const char*, const BuiltModule*> modules[] = {{"Instrument", &vst3test::kQuillfenModule},
                                                                {"Effect", &vst3test::kQuillfenFXModule}};
  const std::pair<const char*, Pace> paces[] = {
    {"RealTime", Pace::RealTime}, {"BackToBack", Pace::BackToBack}, {"Offline", Pace::Offline}};
  for (const auto& [module, built] : modules)
  {
    for (const auto& [pace, kind] : paces)
      for (int rate : {44100, 96000, 192000})
        for (int raiseMs : {0, 300, 1000})
          cases.push_back(
            {std::string(module) + pace + std::to_string(rate) + "HzRaisedAt" + std::to_string(raiseMs) + "ms", built,
             double(rate), raiseMs / 1000., kind, 3.});
    // A take of 20 s at 96 kHz, rendered faster than real time.
    cases.push_back(
      {std::string(module) + "BackToBackTwentySecondsAt96000Hz", built, 96000., 0.3, Pace::BackToBack, 20.});
    cases.push_back({std::string(module) + "OfflineTwentySecondsAt96000Hz", built, 96000., 0.3, Pace::Offline, 20.});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Modules, LiveLoopAfterALengthRaise, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<LoopCase>& p) { return p.param.name; });

// A host saves on a thread of its own while a take records in real time at 192 kHz, where 65,536 frames are a third
// of a second, once the take has passed 2^22 + 4,096 frames: the save holds every frame processed before it began,
// none processed after it returned, and the take goes on whole.
TEST(LiveLoopSavedWhileRecording, HoldsWhatWasRecordedBeforeTheSaveAndTheTakeGoesOnWhole)
{
  constexpr double kRate = 192000.;
  LoopCase c{"", &vst3test::kQuillfenModule, kRate, 0.3, Pace::RealTime, 23.};
  c.saveWhileRecordingAt = double((1 << 22) + 4096) / kRate;
  const Recorded recorded = RecordATake(c);
  ASSERT_TRUE(recorded.processed);
  const int64_t first = ExpectTheWholeTake(recorded, c);
  ASSERT_GE(first, 0);

  const std::vector<vst3test::StoredLayer> layers = vst3test::StoredLayers(recorded.stateWhileRecording);
  ExpectAWholeLoop(layers, c);
  ASSERT_FALSE(HasFatalFailure());
  const vst3test::StoredLayer& loop = layers[0];
  // Read while the frames were processed: the take's or not yet written.
  const int64_t before = recorded.renderedBeforeSave - first;
  const int64_t after = std::min<int64_t>(recorded.renderedAfterSave - first, loop.frames);
  for (int channel = 0; channel < 2; ++channel)
  {
    const Mismatch held = FramesNotOfTheTake(loop, channel, first, FadeInFrames(c), before);
    EXPECT_EQ(held.frames, 0) << "channel " << channel << ": frames processed before the save that it does not hold as "
                              << "they were, of " << before << ", the first at " << held.firstAt;
    const Mismatch during = FramesNotOfTheTake(loop, channel, first, before, after, true);
    EXPECT_EQ(during.frames, 0) << "channel " << channel << ": frames processed during the save that it holds as "
                                << "neither the take's nor silence, the first at " << during.firstAt;
    const Mismatch later = FramesNotSilent(loop, channel, after, loop.frames);
    EXPECT_EQ(later.frames, 0) << "channel " << channel << ": frames processed after the save returned that it holds, "
                               << "the first at " << later.firstAt;
  }
}
}  // namespace live_loop_length
