// The built modules rendered the way an offline host renders them: on a worker thread, with no run loop and no
// message thread, the host's parameter changes arriving inside process.
#include "params/EParams.h"
#include "tests/vst3/WorkerRenderHost.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3test::WorkerRenderHost;

namespace
{
struct Module
{
  const char* path;
  std::array<uint8_t, 16> cid;
};
const Module kQuillfen{QUILLFEN_MODULE,
                       {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'T', 's', 'l', 'o', 'T', 's', 'l', '2'}};
const Module kQuillfenFX{QUILLFENFX_MODULE,
                         {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'T', 's', 'l', 'o', 'T', 's', 'F', '2'}};

constexpr double kRate = 48000.;

int64_t Frame(double seconds) { return static_cast<int64_t>(seconds * kRate); }

// Level of one output channel over [from, to) seconds, in dB of its RMS.
double LevelDb(const WorkerRenderHost::Result& r, int channel, double from, double to)
{
  const std::vector<float>& x = r.output[static_cast<size_t>(channel)];
  double sum = 0.;
  const int64_t a = Frame(from);
  const int64_t b = std::min<int64_t>(Frame(to), static_cast<int64_t>(x.size()));
  for (int64_t i = a; i < b; ++i)
    sum += double(x[static_cast<size_t>(i)]) * double(x[static_cast<size_t>(i)]);
  return 10. * std::log10(sum / double(std::max<int64_t>(b - a, 1)) + 1e-30);
}

// A sine per input channel (a different pitch on each), for the first `seconds` of the render.
std::function<float(int, int64_t)> Sines(double seconds)
{
  return [seconds](int channel, int64_t frame) -> float
  {
    if (frame >= Frame(seconds))
      return 0.f;
    const double hz = channel == 0 ? 220. : 330.;
    return static_cast<float>(0.5 * std::sin(2. * std::numbers::pi * hz * double(frame) / kRate));
  };
}

struct TakeCase
{
  const char* name;
  const Module* module;
  int inputChannels;
  int liveMode;  // Input's value while the take records: 1 Live, 2 Live Continuous
};

void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

class WorkerRenderTake : public testing::TestWithParam<TakeCase>
{
};
}  // namespace

// Fully wet, Input to a live mode at 0.2 s and back to File at 1.2 s while the input plays, silent input after
// that: the layer plays the take while it records and plays it back afterwards, on both output channels, with
// nothing but the render thread to drive it. A loop is 0.5 s long, so the one second recorded fills it.
TEST_P(WorkerRenderTake, ALiveTakeRecordsAndPlaysBack)
{
  const TakeCase& c = GetParam();
  WorkerRenderHost host(c.module->path, c.module->cid);
  ASSERT_TRUE(host.Ok()) << host.Error();
  WorkerRenderHost::Job job;
  job.sampleRate = kRate;
  job.frames = Frame(2.4);
  job.inputChannels = c.inputChannels;
  job.input = Sines(1.2);
  job.points = {{0, kDryWet, 1.},
                {0, kV1LiveLenMode, host.Controller()->plainParamToNormalized(kV1LiveLenMode, 2.)},
                {0, kV1LiveLen, host.Controller()->plainParamToNormalized(kV1LiveLen, 0.5)},
                {Frame(0.2), kInputMode, host.Controller()->plainParamToNormalized(kInputMode, c.liveMode)},
                {Frame(1.2), kInputMode, 0.}};
  const WorkerRenderHost::Result r = host.Render(job);
  ASSERT_TRUE(r.arrangementAccepted);
  ASSERT_TRUE(r.processed);
  for (int ch = 0; ch < 2; ++ch)
  {
    const double before = LevelDb(r, ch, 0.05, 0.2);  // the dry part fades out over the first milliseconds
    const double during = LevelDb(r, ch, 0.4, 1.2);
    const double after = LevelDb(r, ch, 1.4, 2.4);
    EXPECT_GT(during, -40.) << "channel " << ch << ": the take plays while it records";
    EXPECT_GT(after, -40.) << "channel " << ch << ": the take plays back";
    EXPECT_LT(before, std::min(during, after) - 15.) << "channel " << ch << ": nothing plays before the take";
  }
  EXPECT_EQ(host.Controller()->getParamNormalized(kInputMode), 0.);
  EXPECT_EQ(host.Controller()->getParamNormalized(kGlobalPlay), 1.) << "a live Input switches Play on";
}

INSTANTIATE_TEST_SUITE_P(Layouts, WorkerRenderTake,
                         testing::Values(TakeCase{"EffectStereo", &kQuillfenFX, 2, 1},
                                         TakeCase{"EffectMono", &kQuillfenFX, 1, 1},
                                         TakeCase{"EffectStereoContinuous", &kQuillfenFX, 2, 2},
                                         TakeCase{"InstrumentStereo", &kQuillfen, 2, 1}),
                         [](const testing::TestParamInfo<TakeCase>& p) { return std::string(p.param.name); });

// The bus layouts a host may ask for: one or two input channels with a stereo output; anything else is refused
// and the plug-in keeps what it had.
TEST(WorkerRender, BusLayoutsOfferMonoOrStereoInWithStereoOut)
{
  WorkerRenderHost host(kQuillfenFX.path, kQuillfenFX.cid);
  ASSERT_TRUE(host.Ok()) << host.Error();
  IAudioProcessor* processor = host.Processor();
  struct Layout
  {
    SpeakerArrangement in, out;
    bool accepted;
  };
  const Layout layouts[] = {{SpeakerArr::kMono, SpeakerArr::kStereo, true},
                            {SpeakerArr::kStereo, SpeakerArr::kStereo, true},
                            {SpeakerArr::kMono, SpeakerArr::kMono, false},
                            {SpeakerArr::kStereo, SpeakerArr::kMono, false},
                            {SpeakerArr::k51, SpeakerArr::kStereo, false}};
  SpeakerArrangement current = SpeakerArr::kStereo;
  for (const Layout& l : layouts)
  {
    SpeakerArrangement in = l.in, out = l.out;
    EXPECT_EQ(processor->setBusArrangements(&in, 1, &out, 1) == kResultTrue, l.accepted) << l.in << " " << l.out;
    if (l.accepted)
      current = l.in;
    SpeakerArrangement reported = 0;
    ASSERT_EQ(processor->getBusArrangement(kInput, 0, reported), kResultOk);
    EXPECT_EQ(reported, current);
    ASSERT_EQ(processor->getBusArrangement(kOutput, 0, reported), kResultOk);
    EXPECT_EQ(reported, SpeakerArr::kStereo);
    BusInfo bus{};
    ASSERT_EQ(host.Component()->getBusInfo(kAudio, kInput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, SpeakerArr::getChannelCount(current));
  }
}

// A mono input is the plug-in's one connected input: the dry signal reaches both output channels alike.
TEST(WorkerRender, AMonoInputPassesDryToBothOutputs)
{
  WorkerRenderHost host(kQuillfenFX.path, kQuillfenFX.cid);
  ASSERT_TRUE(host.Ok()) << host.Error();
  WorkerRenderHost::Job job;
  job.sampleRate = kRate;
  job.frames = Frame(0.5);
  job.inputChannels = 1;
  job.input = Sines(1.);
  job.points = {{0, kDryWet, 0.}};
  const WorkerRenderHost::Result r = host.Render(job);
  ASSERT_TRUE(r.arrangementAccepted);
  ASSERT_TRUE(r.processed);
  EXPECT_NEAR(LevelDb(r, 0, 0.1, 0.5), 20. * std::log10(0.5 / std::sqrt(2.)), 1.);
  for (size_t i = 0; i < r.output[0].size(); ++i)
    ASSERT_EQ(r.output[0][i], r.output[1][i]) << "frame " << i;
}
