// The built Quillfen module's state calls with audio in both layers, through host streams that tell their length
// (seek and tell) or cannot, handing over all that is asked or little at a time: saves round-trip byte for byte, refused streams change nothing, and
// setComponentState takes the parameter values and the bypass without the audio.
#include "params/EParams.h"
#include "platform/iplug/vst3/HostStream.h"
#include "platform/iplug/vst3/IPlugVST3.h"
#include "tests/vst3/BuiltModule.h"
#include "tests/vst3/HostObjects.h"
#include "tests/vst3/ModuleLibrary.h"
#include "tests/vst3/StateWithAudio.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr double kStateRate = 48000.;
constexpr uint32_t kLayerFrames = 96000;

// An instance of the built module set up at 48 kHz and active, as a host holds it while it opens a project.
struct ActiveModuleInstance
{
  explicit ActiveModuleInstance(IPluginFactory* factory) : instance(factory, vst3test::kQuillfenModule.classId)
  {
    ProcessSetup setup{kRealtime, kSample32, 512, kStateRate};
    ready = instance.Ok() && instance.processor->setupProcessing(setup) == kResultOk &&
            instance.component->setActive(true) == kResultOk;
  }
  ~ActiveModuleInstance()
  {
    if (ready)
      instance.component->setActive(false);
  }
  std::vector<uint8_t> Saved()
  {
    vst3test::MemoryStream saved;
    if (instance.component->getState(&saved) != kResultOk)
      return {};
    return saved.Bytes();
  }
  vst3test::ModuleInstance instance;
  bool ready = false;
};

// A kind of host stream: whether it tells its length, and the most one read hands over (0: no limit).
struct StreamKind
{
  const char* name;
  bool tellsLength;
  int32 mostPerRead;
};

class ModuleState : public testing::TestWithParam<StreamKind>
{
protected:
  void SetUp() override
  {
    library.emplace(vst3test::kQuillfenModule.path);
    ASSERT_NE(library->factory, nullptr);
    ActiveModuleInstance blank(library->factory);
    ASSERT_TRUE(blank.ready);
    blank.instance.controller->setParamNormalized(kV1Position, 0.3);
    state = vst3test::StateWithAudio(blank.Saved(), float(kStateRate), kLayerFrames,
                                     [](int layer, int channel, uint32_t frame) {
                                       return float((frame * (layer + 2) + uint32_t(channel) * 7u) % 1009u) / 1009.f;
                                     });
    ASSERT_FALSE(state.empty());
  }
  // A host stream over bytes of the kind under test.
  vst3test::MemoryStream Stream(std::vector<uint8_t> bytes) const
  {
    vst3test::MemoryStream stream(std::move(bytes));
    stream.hidesLength = !GetParam().tellsLength;
    stream.mostPerRead = GetParam().mostPerRead;
    return stream;
  }

  std::optional<vst3test::ModuleLibrary> library;
  std::vector<uint8_t> state;  // both layers hold audio; Position 0.3, not bypassed
};

TEST_P(ModuleState, RestoredStateSavesByteForByte)
{
  ActiveModuleInstance plug(library->factory);
  ASSERT_TRUE(plug.ready);
  vst3test::MemoryStream stream = Stream(state);
  ASSERT_EQ(plug.instance.component->setState(&stream), kResultOk);
  EXPECT_EQ(plug.Saved(), state);
  // As a host opening a project: the same stream to the controller, which changes nothing.
  stream.Rewind();
  ASSERT_EQ(plug.instance.controller->setComponentState(&stream), kResultOk);
  EXPECT_EQ(plug.Saved(), state);
  EXPECT_NEAR(plug.instance.controller->getParamNormalized(kV1Position), 0.3, 1e-9);
}

TEST_P(ModuleState, TruncatedOrBadStreamsAreRefusedWithNothingChanged)
{
  ActiveModuleInstance plug(library->factory);
  ASSERT_TRUE(plug.ready);
  vst3test::MemoryStream whole = Stream(state);
  ASSERT_EQ(plug.instance.component->setState(&whole), kResultOk);
  const size_t size = state.size();
  const size_t audioStart = 4 + size_t(kNumParams) * 8 + 8 + 8 + 24 + 4;
  // Cut inside the parameters, the audio headers, each layer's samples, the tail and the bypass word.
  const size_t cuts[] = {
    0, 3, 100, audioStart + 6, audioStart + 40, size / 2, size - kLayerFrames * 2, size - 200, size - 5, size - 1};
  for (size_t cut : cuts)
  {
    vst3test::MemoryStream cutStream = Stream({state.begin(), state.begin() + long(cut)});
    EXPECT_EQ(plug.instance.component->setState(&cutStream), kResultFalse) << "setState, cut at " << cut;
    cutStream.Rewind();
    EXPECT_EQ(plug.instance.controller->setComponentState(&cutStream), kResultFalse)
      << "setComponentState, cut at " << cut;
  }
  std::vector<uint8_t> badBypass = state;
  badBypass[size - 4] = 2;
  vst3test::MemoryStream badStream = Stream(badBypass);
  EXPECT_EQ(plug.instance.component->setState(&badStream), kResultFalse);
  badStream.Rewind();
  EXPECT_EQ(plug.instance.controller->setComponentState(&badStream), kResultFalse);
  EXPECT_EQ(plug.Saved(), state);
}

TEST_P(ModuleState, SetComponentStateTakesTheValuesAndTheBypassButNotTheAudio)
{
  ActiveModuleInstance other(library->factory);
  ASSERT_TRUE(other.ready);
  other.instance.controller->setParamNormalized(kV1Position, 0.8);
  other.instance.controller->setParamNormalized(iplug::IPlugVST3::kBypassParamId, 1.);
  const std::vector<uint8_t> otherState = other.Saved();  // no audio in either layer
  ASSERT_FALSE(otherState.empty());

  ActiveModuleInstance plug(library->factory);
  ASSERT_TRUE(plug.ready);
  vst3test::RecordingHandler handler;
  plug.instance.controller->setComponentHandler(&handler);
  vst3test::MemoryStream stream = Stream(state);
  ASSERT_EQ(plug.instance.component->setState(&stream), kResultOk);
  vst3test::MemoryStream controllerStream = Stream(otherState);
  ASSERT_EQ(plug.instance.controller->setComponentState(&controllerStream), kResultOk);
  EXPECT_NEAR(plug.instance.controller->getParamNormalized(kV1Position), 0.8, 1e-9);
  EXPECT_EQ(plug.instance.controller->getParamNormalized(iplug::IPlugVST3::kBypassParamId), 1.);
  // The audio stays the component's: the save still holds both layers'.
  EXPECT_EQ(plug.Saved().size(), state.size());
  plug.instance.controller->setComponentHandler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Streams, ModuleState,
                         testing::Values(StreamKind{"TellsLength", true, 0}, StreamKind{"CannotTellLength", false, 0},
                                         StreamKind{"TellsLengthInShortReads", true, 1000},
                                         StreamKind{"CannotTellLengthInShortReads", false, 777}),
                         [](const testing::TestParamInfo<StreamKind>& kind) { return kind.param.name; });
}  // namespace

// A save written straight to a host's stream starts over when a take tore a layer it copied: the stream is cut back
// to where the save began, where it can be (ISizeableStream), and otherwise the save fails.
TEST(HostStreamSink, RewindCutsTheStreamBackToWhereTheWritingBeganWhereTheStreamCanBeCut)
{
  for (const bool cuttable : {true, false})
  {
    vst3test::MemoryStream stream(std::vector<uint8_t>{9, 9});
    stream.hidesLength = !cuttable;
    if (cuttable)
      stream.seek(0, IBStream::kIBSeekEnd, nullptr);
    iplug::HostStreamSink sink(&stream);
    const uint8_t first[5] = {1, 2, 3, 4, 5}, second[2] = {7, 8};
    ASSERT_TRUE(sink.Write(first, sizeof(first)));
    EXPECT_EQ(sink.Rewind(), cuttable);
    if (!cuttable)
      continue;
    ASSERT_TRUE(sink.Write(second, sizeof(second)));
    EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{9, 9, 7, 8})) << "what came before the save stays";
  }
}
