// The built Quillfen module's state calls with audio in both layers, through host streams that tell their length
// (seek and tell) or cannot, handing over all that is asked or little at a time: saves round-trip byte for byte, refused streams change nothing, and
// setComponentState takes the parameter values and the bypass without the audio. Files loaded before the activation
// are loaded into an instance of the same code built into the test, whose save the built module restores.
#include "core/TessaloomV2.h"
#include "params/EParams.h"
#include "platform/iplug/IPlugConstants.h"
#include "platform/iplug/vst3/HostStream.h"
#include "platform/iplug/vst3/IPlugVST3.h"
#include "storage/SampleBuffer.h"
#include "storage/decode/AudioDecode.h"
#include "tests/TestSignals.h"
#include "tests/WaitUntil.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/storage/AudioFixtures.h"
#include "tests/vst3/BuiltModule.h"
#include "tests/vst3/HostObjects.h"
#include "tests/vst3/ModuleLibrary.h"
#include "tests/vst3/StateWithAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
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
  explicit ActiveModuleInstance(IPluginFactory* factory,
                                const vst3test::BuiltModule& module = vst3test::kQuillfenModule)
    : instance(factory, module.classId)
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

// The built Quillfen module, active at 48 kHz with its event output on, where it echoes what it plays.
struct EchoingModule
{
  EchoingModule() : plug(library.factory)
  {
    ready = library.factory != nullptr && plug.ready &&
            plug.instance.component->activateBus(kEvent, kOutput, 0, true) == kResultOk;
  }
  vst3test::ModuleLibrary library{vst3test::kQuillfenModule.path};
  ActiveModuleInstance plug;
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

// The blank module's state with audio in both layers at rate: a signal with content up to the top of 48 kHz, so a
// conversion to 44.1 kHz and back could not come back to the same samples.
std::vector<uint8_t> StateOfRate(const std::vector<uint8_t>& blank, float rate, uint32_t frames)
{
  return vst3test::StateWithAudio(blank, rate, frames,
                                  [](int layer, int channel, uint32_t frame)
                                  {
                                    const float edge = (frame % 2 == 0 ? 0.25f : -0.25f);
                                    return edge +
                                           float((frame * uint32_t(layer + 3) + uint32_t(channel)) % 101u) / 404.f;
                                  });
}

// The state of an edited blank instance of the module (a host's restore marks a project modified, which these tests
// are not about) with audio in both layers at rate, as StateOfRate makes it; empty when the module did not start.
std::vector<uint8_t> EditedStateOfRate(IPluginFactory* factory, const vst3test::BuiltModule& module, float rate,
                                       uint32_t frames)
{
  ActiveModuleInstance blank(factory, module);
  if (!blank.ready)
    return {};
  blank.instance.controller->setParamNormalized(kV1Position, 0.3);
  return StateOfRate(blank.Saved(), rate, frames);
}

// How a host opens a project: hosts differ in whether the state comes before the processing set-up or after it.
struct Opening
{
  bool stateFirst;
  double rate;
};

// An instance of the built module opened with state as a host opens a project (initialize, then setState, then
// setupProcessing and setActive, or the set-up first), saved while active. Saves before the activation go to
// beforeActivation.
std::vector<uint8_t> OpenAndSave(IPluginFactory* factory, const std::vector<uint8_t>& state, Opening how,
                                 std::vector<std::vector<uint8_t>>& beforeActivation)
{
  vst3test::ModuleInstance instance(factory, vst3test::kQuillfenModule.classId);
  const auto save = [&]
  {
    vst3test::MemoryStream saved;
    return instance.component->getState(&saved) == kResultOk ? saved.Bytes() : std::vector<uint8_t>{};
  };
  const auto restore = [&]
  {
    vst3test::MemoryStream stream(state);
    return instance.component->setState(&stream) == kResultOk;
  };
  ProcessSetup setup{kRealtime, kSample32, 512, how.rate};
  if (!instance.Ok() || (how.stateFirst && !restore()))
    return {};
  if (how.stateFirst)
    beforeActivation.push_back(save());
  if (instance.processor->setupProcessing(setup) != kResultOk || (!how.stateFirst && !restore()))
    return {};
  beforeActivation.push_back(save());
  if (instance.component->setActive(true) != kResultOk)
    return {};
  std::vector<uint8_t> saved = save();
  instance.component->setActive(false);
  return saved;
}

// A 48 kHz project of `frames` frames a layer, opened into a session at `rate`: every save before the activation is
// the project as opened; the save once active holds it bit for bit at 48 kHz, else both layers converted to `rate`.
void ExpectOpenedThenConvertedOnce(const std::vector<uint8_t>& state, uint32_t frames,
                                   const std::vector<std::vector<uint8_t>>& beforeActivation,
                                   const std::vector<uint8_t>& saved, double rate, const std::string& what)
{
  ASSERT_FALSE(saved.empty()) << what;
  for (const std::vector<uint8_t>& early : beforeActivation)
    EXPECT_TRUE(early == state) << what << ": saved before the activation as opened";
  if (rate == 48000.)
  {
    EXPECT_TRUE(saved == state) << what << ": every layer comes back bit for bit";
    return;
  }
  const std::vector<vst3test::StoredLayer> layers = vst3test::StoredLayers(saved);
  ASSERT_EQ(layers.size(), 2u) << what;
  for (const vst3test::StoredLayer& layer : layers)
  {
    EXPECT_EQ(layer.rate, float(rate)) << what;
    EXPECT_NEAR(double(layer.frames), frames * rate / 48000., 1.) << what;
  }
}

TEST(ModuleOpening, LayersKeepTheStoredRateAndAreConvertedOnceToAnother)
{
  vst3test::ModuleLibrary library(vst3test::kQuillfenModule.path);
  ASSERT_NE(library.factory, nullptr);
  constexpr uint32_t kFrames = 192000;
  const std::vector<uint8_t> state = EditedStateOfRate(library.factory, vst3test::kQuillfenModule, 48000.f, kFrames);
  ASSERT_FALSE(state.empty());

  std::vector<std::vector<uint8_t>> atOtherRate;
  for (const double rate : {48000., 44100.})
    for (const bool stateFirst : {true, false})
    {
      const std::string what = std::string(stateFirst ? "state first" : "set-up first") + " at " + std::to_string(rate);
      std::vector<std::vector<uint8_t>> beforeActivation;
      const std::vector<uint8_t> saved = OpenAndSave(library.factory, state, {stateFirst, rate}, beforeActivation);
      // Saved before the activation, the project is what was opened, whichever call came first.
      ExpectOpenedThenConvertedOnce(state, kFrames, beforeActivation, saved, rate, what);
      if (rate != 48000.)
        atOtherRate.push_back(saved);
    }
  ASSERT_EQ(atOtherRate.size(), 2u);
  // Converted once, the same way whichever call came first; opened at its own rate again, it stays as saved.
  EXPECT_TRUE(atOtherRate[0] == atOtherRate[1]);
  std::vector<std::vector<uint8_t>> ignored;
  EXPECT_TRUE(OpenAndSave(library.factory, atOtherRate[0], {true, 44100.}, ignored) == atOtherRate[0]);
}

// An instance of the module opened as a JUCE host opens one: its own set-up at 44.1 kHz while it initialises, the
// project's state, then the session's set-up and the activation; after running at 44.1 kHz and stopping first when
// ranBefore. Saves before the activation go to beforeActivation; returns the save once active, after a block.
std::vector<uint8_t> OpenAsJuceDoes(IPluginFactory* factory, const vst3test::BuiltModule& module,
                                    const std::vector<uint8_t>& state, double rate, bool ranBefore,
                                    std::vector<std::vector<uint8_t>>& beforeActivation)
{
  vst3test::ModuleInstance instance(factory, module.classId);
  const auto save = [&]
  {
    vst3test::MemoryStream saved;
    return instance.component->getState(&saved) == kResultOk ? saved.Bytes() : std::vector<uint8_t>{};
  };
  vst3test::AudioBlock block(512, false);
  ProcessSetup initial{kRealtime, kSample32, 1024, 44100.};
  if (!instance.Ok() || instance.processor->setupProcessing(initial) != kResultOk)
    return {};
  if (ranBefore)
  {
    if (instance.component->setActive(true) != kResultOk || instance.processor->process(block.Data(512)) != kResultOk)
      return {};
    instance.component->setActive(false);
  }
  vst3test::MemoryStream stream(state);
  if (instance.component->setState(&stream) != kResultOk)
    return {};
  beforeActivation.push_back(save());
  ProcessSetup session{kRealtime, kSample32, 512, rate};
  if (instance.processor->setupProcessing(session) != kResultOk)
    return {};
  beforeActivation.push_back(save());
  if (instance.component->setActive(true) != kResultOk || instance.processor->process(block.Data(512)) != kResultOk)
    return {};
  std::vector<uint8_t> saved = save();
  instance.component->setActive(false);
  return saved;
}

class ModuleOpenedAsJuceDoes : public testing::TestWithParam<const vst3test::BuiltModule*>
{
};

// The layers of a 48 kHz project stay at 48 kHz until the activation, bit for bit in a 48 kHz session, and are
// converted once to the rate of another session: the same as opening it straight at that rate.
TEST_P(ModuleOpenedAsJuceDoes, LayersStayAtTheStoredRateUntilTheActivationAndAreConvertedOnceThen)
{
  const vst3test::BuiltModule& module = *GetParam();
  vst3test::ModuleLibrary library(module.path);
  ASSERT_NE(library.factory, nullptr);
  constexpr uint32_t kFrames = 96000;
  const std::vector<uint8_t> state = EditedStateOfRate(library.factory, module, 48000.f, kFrames);
  ASSERT_FALSE(state.empty());

  for (const double rate : {48000., 96000., 44100.})
  {
    std::vector<std::vector<uint8_t>> ignored;
    vst3test::ModuleInstance direct(library.factory, module.classId);
    ProcessSetup setup{kRealtime, kSample32, 512, rate};
    vst3test::MemoryStream stream(state);
    ASSERT_TRUE(direct.Ok() && direct.processor->setupProcessing(setup) == kResultOk &&
                direct.component->setActive(true) == kResultOk && direct.component->setState(&stream) == kResultOk);
    vst3test::MemoryStream directSave;
    ASSERT_EQ(direct.component->getState(&directSave), kResultOk);
    direct.component->setActive(false);

    for (const bool ranBefore : {false, true})
    {
      const std::string what =
        std::to_string(int(rate)) + " Hz session" + (ranBefore ? ", after running at 44.1 kHz" : "");
      std::vector<std::vector<uint8_t>> beforeActivation;
      const std::vector<uint8_t> saved =
        OpenAsJuceDoes(library.factory, module, state, rate, ranBefore, beforeActivation);
      ExpectOpenedThenConvertedOnce(state, kFrames, beforeActivation, saved, rate, what);
      if (rate != 48000.)
      {
        EXPECT_TRUE(saved == directSave.Bytes()) << what << ": converted once, as when opened at that rate";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleOpenedAsJuceDoes,
                         testing::Values(&vst3test::kQuillfenModule, &vst3test::kQuillfenFXModule),
                         [](const testing::TestParamInfo<const vst3test::BuiltModule*>& module)
                         { return module.param == &vst3test::kQuillfenModule ? "Quillfen" : "QuillfenFX"; });

TEST(ModuleStoredRates, BothStateCallsAcceptOrRefuseEachRateAndARefusalChangesNothing)
{
  vst3test::ModuleLibrary library(vst3test::kQuillfenModule.path);
  ASSERT_NE(library.factory, nullptr);
  ActiveModuleInstance plug(library.factory);
  ASSERT_TRUE(plug.ready);
  plug.instance.controller->setParamNormalized(kV1Position, 0.3);
  ActiveModuleInstance other(library.factory);
  ASSERT_TRUE(other.ready);
  other.instance.controller->setParamNormalized(kV1Position, 0.7);
  const std::vector<uint8_t> blankOther = other.Saved();
  const std::vector<uint8_t> opened = StateOfRate(plug.Saved(), float(kStateRate), 4800);
  ASSERT_FALSE(opened.empty());

  struct Case
  {
    const char* what;
    float rate;
    bool accepted;
  };
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{"0 Hz", 0.f, false},        {"1 Hz", 1.f, false},        {"2 Hz", 2.f, false},
                        {"999 Hz", 999.f, false},    {"1 kHz", 1000.f, true},     {"7999 Hz", 7999.f, true},
                        {"384 kHz", 384000.f, true}, {"768 kHz", 768000.f, true}, {"768001 Hz", 768001.f, false},
                        {"NaN", kNan, false},        {"huge", 3.0e38f, false},    {"negative", -48000.f, false}};
  constexpr uint32_t kStoredFrames = 4410;
  for (const Case& c : cases)
  {
    vst3test::MemoryStream opening(opened);
    ASSERT_EQ(plug.instance.component->setState(&opening), kResultOk);
    const std::vector<uint8_t> before = plug.Saved();
    const std::vector<uint8_t> bytes = StateOfRate(blankOther, c.rate, kStoredFrames);
    ASSERT_FALSE(bytes.empty()) << c.what;
    const tresult expected = c.accepted ? kResultOk : kResultFalse;
    vst3test::MemoryStream stream(bytes);
    EXPECT_EQ(plug.instance.component->setState(&stream), expected) << c.what;
    stream.Rewind();
    EXPECT_EQ(plug.instance.controller->setComponentState(&stream), expected) << c.what;
    if (!c.accepted)
    {
      EXPECT_TRUE(plug.Saved() == before) << c.what;
      EXPECT_NEAR(plug.instance.controller->getParamNormalized(kV1Position), 0.3, 1e-9) << c.what;
      continue;
    }
    EXPECT_NEAR(plug.instance.controller->getParamNormalized(kV1Position), 0.7, 1e-9) << c.what;
    const std::vector<vst3test::StoredLayer> layers = vst3test::StoredLayers(plug.Saved());
    ASSERT_EQ(layers.size(), 2u) << c.what;
    for (const vst3test::StoredLayer& layer : layers)
    {
      EXPECT_EQ(layer.rate, float(kStateRate)) << c.what;
      EXPECT_NEAR(double(layer.frames), kStoredFrames * kStateRate / double(c.rate), 1.) << c.what;
    }
  }
}

// A project whose layers are longer than the buffer holds at their own rate (100 s at 96 kHz), opened as a JUCE host
// opens it, before the activation: saved whole until then, and once active the same as opened while active.
TEST(ModuleLongLayers, OpenedBeforeTheActivationTheyKeepWhatOpeningWhileActiveKeeps)
{
  vst3test::ModuleLibrary library(vst3test::kQuillfenModule.path);
  ASSERT_NE(library.factory, nullptr);
  constexpr uint32_t kFrames = 9600000;
  const std::vector<uint8_t> state = EditedStateOfRate(library.factory, vst3test::kQuillfenModule, 96000.f, kFrames);
  ASSERT_FALSE(state.empty());

  std::vector<uint8_t> whileActive;
  {
    ActiveModuleInstance direct(library.factory);
    ASSERT_TRUE(direct.ready);
    vst3test::MemoryStream stream(state);
    ASSERT_EQ(direct.instance.component->setState(&stream), kResultOk);
    whileActive = direct.Saved();
  }
  const std::vector<vst3test::StoredLayer> layers = vst3test::StoredLayers(whileActive);
  ASSERT_EQ(layers.size(), 2u);
  for (const vst3test::StoredLayer& layer : layers)
  {
    EXPECT_EQ(layer.rate, 48000.f);
    EXPECT_EQ(layer.frames, kFrames / 2);
  }

  std::vector<std::vector<uint8_t>> beforeActivation;
  const std::vector<uint8_t> saved =
    OpenAsJuceDoes(library.factory, vst3test::kQuillfenModule, state, kStateRate, false, beforeActivation);
  for (const std::vector<uint8_t>& early : beforeActivation)
    EXPECT_TRUE(early == state) << "saved before the activation as opened, whole";
  EXPECT_TRUE(saved == whileActive) << "the same as opened while active";
}

// A state chunk of `version` (24 or the current one) `over` bytes larger than a reader takes, followed by the bypass
// word: blank's parameter values (as many as the version stores), both layers `frames` frames at `rate`, the preset
// name `name` (the current version), and layer 1's path as long as fills the rest. Empty when the rest does not fit.
std::vector<uint8_t> StateAtTheReadersLimit(const std::vector<uint8_t>& blank, int32_t version, float rate,
                                            uint32_t frames, const std::string& name = "Init", uint64_t over = 0)
{
  const bool current = version == 38;
  const uint32_t params = current ? uint32_t(kNumParams) : 389u;
  const uint64_t audioBytes = 2 * (12 + uint64_t(frames) * 8);
  const uint64_t fixed = 4 + uint64_t(params) * 8 + 8 + 8 + (current ? 24 : 0) + 4 + audioBytes + 8 + 8 +
                         (current ? 4 + name.size() + 4 : 0);
  const uint64_t size = iplug::kMaxStateChunkBytes + over;
  if (fixed > size || blank.size() < 4 + size_t(params) * 8)
    return {};
  const uint32_t pathBytes = uint32_t(size - fixed);
  std::vector<uint8_t> out;
  out.reserve(size_t(size) + 4);
  const auto put = [&](const void* data, size_t bytes)
  { out.insert(out.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes); };
  const auto word = [&](uint32_t v) { put(&v, 4); };
  word(uint32_t(version));
  put(blank.data() + 4, size_t(params) * 8);
  word(pathBytes);
  out.resize(out.size() + pathBytes, uint8_t('a'));
  word(0);  // layer 2's path
  word(0);  // destination flags
  word(0);
  if (current)
    out.resize(out.size() + 24);  // selections, none active
  word(1);  // layer 2's own buffer
  for (int layer = 0; layer < 2; ++layer)
  {
    word(1);
    put(&rate, 4);
    word(frames);
    // A ramp of 1009 samples over and over, both channels.
    std::array<float, 1009> ramp;
    for (size_t i = 0; i < ramp.size(); ++i)
      ramp[i] = float(i) / 2018.f;
    for (uint64_t left = uint64_t(frames) * 2; left > 0;)
    {
      const size_t n = size_t(std::min<uint64_t>(left, ramp.size()));
      put(ramp.data(), n * 4);
      left -= n;
    }
  }
  for (int field = 0; field < 4; ++field)
    word(0);  // no capture rows, no held frames
  if (current)
  {
    word(uint32_t(name.size()));
    put(name.data(), name.size());
    word(0);
  }
  word(0);  // not bypassed
  return out.size() == size + 4 ? out : std::vector<uint8_t>{};
}

// States up to as large as a reader takes, restored before any set-up, as a host opens a project: taken from either
// kind of stream, and every save the module answers for restores in a fresh instance. A layer waiting for the
// session's rate keeps no more than a save can write back. A state whose save would come to more than a reader takes
// is refused at the restore, with nothing changed: an older one grows on the way (the parameters and fields it did not
// store) where its audio is all kept, and one whose preset name is unknown is saved as "Init". setComponentState takes
// and refuses the same states: a refused one leaves the controller's values.
TEST(ModuleLongLayers, StatesUpToTheReadersLimitRestoredWhileWaitingSaveWhatAFreshInstanceRestores)
{
  vst3test::ModuleLibrary library(vst3test::kQuillfenModule.path);
  ASSERT_NE(library.factory, nullptr);
  std::vector<uint8_t> blank;
  {
    ActiveModuleInstance instance(library.factory);
    ASSERT_TRUE(instance.ready);
    blank = instance.Saved();
  }
  // Position moved in the states, so that a value taken shows.
  const double moved = 0.8125;
  std::memcpy(blank.data() + 4 + size_t(kV1Position) * 8, &moved, 8);
  const uint64_t capacity = uint64_t(SampleBuffer::kCapacitySeconds * SampleBuffer::kConstructionRate);
  struct Case
  {
    const char* what;
    int32_t version;
    float rate;
    uint32_t frames;
    const char* name;
    bool restores;
  };
  const Case cases[] = {
    {"version 24, 48 kHz layers", 24, 48000.f, 33000000, "", true},
    {"version 24, 192 kHz layers as long as are kept", 24, 192000.f,
     uint32_t(FramesKeptWhileWaiting(capacity, 192000.)), "", false},
    {"current version, named Init", 38, 48000.f, uint32_t(capacity), "Init", true},
    {"current version, an unknown name longer than Init", 38, 48000.f, uint32_t(capacity), "Inits", true},
    {"current version, an unknown name shorter than Init", 38, 48000.f, uint32_t(capacity), "Ini", false},
  };
  for (const Case& c : cases)
  {
    vst3test::MemoryStream stream(StateAtTheReadersLimit(blank, c.version, c.rate, c.frames, c.name));
    ASSERT_FALSE(stream.Bytes().empty()) << c.what;
    // A restore is refused, or a save written, alike whichever stream the state came from: both are shown once.
    for (const bool tellsLength : &c == &cases[0] ? std::vector<bool>{true, false} : std::vector<bool>{true})
    {
      const std::string what = std::string(c.what) + (tellsLength ? ", a stream that tells its length" : ", one not");
      stream.hidesLength = !tellsLength;
      stream.Rewind();
      vst3test::ModuleInstance instance(library.factory, vst3test::kQuillfenModule.classId);
      ASSERT_TRUE(instance.Ok()) << what;
      vst3test::MemoryStream before;
      ASSERT_EQ(instance.component->getState(&before), kResultOk) << what;
      const double position = instance.controller->getParamNormalized(kV1Position);
      EXPECT_EQ(instance.controller->setComponentState(&stream), c.restores ? kResultOk : kResultFalse) << what;
      EXPECT_EQ(instance.controller->getParamNormalized(kV1Position), c.restores ? moved : position) << what;
      if (!c.restores)
      {
        vst3test::MemoryStream after;
        ASSERT_EQ(instance.component->getState(&after), kResultOk) << what;
        EXPECT_TRUE(after.Bytes() == before.Bytes()) << what << ": a refused setComponentState changes nothing";
      }
      stream.Rewind();
      EXPECT_EQ(instance.component->setState(&stream), c.restores ? kResultOk : kResultFalse) << what;
      vst3test::MemoryStream saved;
      ASSERT_EQ(instance.component->getState(&saved), kResultOk) << what << " (" << saved.Bytes().size() << " bytes)";
      if (!c.restores)
      {
        EXPECT_TRUE(saved.Bytes() == before.Bytes()) << what << ": a refused restore changes nothing";
        continue;
      }
      EXPECT_LE(saved.Bytes().size(), iplug::kMaxStateChunkBytes + 4) << what;
      saved.hidesLength = !tellsLength;
      saved.Rewind();
      vst3test::ModuleInstance fresh(library.factory, vst3test::kQuillfenModule.classId);
      ASSERT_TRUE(fresh.Ok()) << what;
      EXPECT_EQ(fresh.component->setState(&saved), kResultOk) << what << ": a fresh instance restores the save";
    }
  }
}

// A chunk one byte larger than a reader takes is refused by both state calls, from either kind of stream, and the
// controller's values stay.
TEST(ModuleLongLayers, AChunkPastTheReadersLimitIsRefusedByBothStateCalls)
{
  vst3test::ModuleLibrary library(vst3test::kQuillfenModule.path);
  ASSERT_NE(library.factory, nullptr);
  vst3test::ModuleInstance instance(library.factory, vst3test::kQuillfenModule.classId);
  ASSERT_TRUE(instance.Ok());
  vst3test::MemoryStream before;
  ASSERT_EQ(instance.component->getState(&before), kResultOk);
  const double position = instance.controller->getParamNormalized(kV1Position);
  std::vector<uint8_t> edited = before.Bytes();
  const double moved = 0.8125;
  std::memcpy(edited.data() + 4 + size_t(kV1Position) * 8, &moved, 8);
  vst3test::MemoryStream stream(StateAtTheReadersLimit(edited, 38, 48000.f, 4800, "Init", 1));
  ASSERT_FALSE(stream.Bytes().empty());
  for (const bool tellsLength : {true, false})
  {
    const std::string what = tellsLength ? "a stream that tells its length" : "one not";
    stream.hidesLength = !tellsLength;
    stream.Rewind();
    EXPECT_EQ(instance.component->setState(&stream), kResultFalse) << what;
    stream.Rewind();
    EXPECT_EQ(instance.controller->setComponentState(&stream), kResultFalse) << what;
    EXPECT_EQ(instance.controller->getParamNormalized(kV1Position), position) << what;
    vst3test::MemoryStream after;
    ASSERT_EQ(instance.component->getState(&after), kResultOk) << what;
    EXPECT_TRUE(after.Bytes() == before.Bytes()) << what;
  }
}

// Two files at the highest rate, longer than a waiting layer keeps (768 kHz counts as 192 kHz), loaded into both layers
// before the host's first set-up, as through an editor opened before the activation: both layers at that bound save
// within what a reader takes, and a fresh instance of the built module restores the save from either kind of stream.
TEST(ModuleLongLayers, TwoLongFilesLoadedWhileWaitingSaveWhatAFreshInstanceRestores)
{
  vst3test::ModuleLibrary library(vst3test::kQuillfenModule.path);
  ASSERT_NE(library.factory, nullptr);
  constexpr uint32_t kRate = 768000;
  constexpr size_t kFrames = 33600000;
  const std::filesystem::path file = fixtures::ScratchFolder("waiting-loads") / "long-768k.wav";
  // Silence: the loader's pitch analysis passes over it quickly.
  fixtures::WriteBytes(file, fixtures::Wav16(std::vector<float>(kFrames, 0.f), 1, kRate));

  vst3test::MemoryStream saved;
  {
    vst3test::ProbeInstance instance(iplug::EEdition::Instrument, nullptr,
                                     [](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug>
                                     { return std::make_unique<TessaloomV2>(info); });
    auto& plug = dynamic_cast<TessaloomV2&>(instance.wrapper->Plug());
    SampleSlots& samples = TessaloomV2Probe::Samples(plug);
    for (int layer = 0; layer < 2; ++layer)
    {
      const_cast<LayerEngine&>(plug.Engine()).SetEditedLayer(layer);
      ASSERT_TRUE(plug.LoadAudioFile(file.string(), false)) << "layer " << layer + 1;
      ASSERT_TRUE(WaitUntil(
        [&]
        {
          plug.OnIdle();
          return !samples.LayerLoading(layer);
        },
        kWorkerLimit * 30))
        << "layer " << layer + 1;
    }
    ASSERT_EQ(instance.component->getState(&saved), kResultOk);
  }
  std::filesystem::remove(file);
  EXPECT_LE(saved.Bytes().size(), iplug::kMaxStateChunkBytes + 4);
  const uint64_t capacity = uint64_t(SampleBuffer::kCapacitySeconds * SampleBuffer::kConstructionRate);
  const std::vector<vst3test::StoredLayer> layers = vst3test::StoredLayers(saved.Bytes());
  ASSERT_EQ(layers.size(), 2u);
  for (const vst3test::StoredLayer& layer : layers)
  {
    EXPECT_EQ(layer.rate, float(kRate));
    EXPECT_EQ(layer.frames, FramesKeptWhileWaiting(capacity, kRate)) << "what a 44.1 kHz session reads at 192 kHz";
  }
  for (const bool tellsLength : {true, false})
  {
    saved.hidesLength = !tellsLength;
    saved.Rewind();
    vst3test::ModuleInstance fresh(library.factory, vst3test::kQuillfenModule.classId);
    ASSERT_TRUE(fresh.Ok());
    EXPECT_EQ(fresh.component->setState(&saved), kResultOk)
      << (tellsLength ? "a stream that tells its length" : "a stream that cannot");
  }
}

// Every set-up the module takes leads to saves it restores: a rate a state cannot hold is refused and the previous
// set-up stays; at any other, a layer restored after the activation is saved at that rate, and that save restores.
// Notes a host sends while a restore stands in for the blocks of a host that paused (flushes without audio, which
// are no blocks), four begun and four ended in each, far more than ever waited before: every note ends, as the
// echo shows (the module echoes what it plays). Notes still waiting when the host deactivates never sound after
// the next activation. The restore stands in only where its one try at the gate finds it free, so the host tries
// again until enough notes waited.
TEST(ModuleMidi, NotesThroughARestoreThatStandsInAllEndAndAreForgottenAtDeactivation)
{
  EchoingModule module;
  ASSERT_TRUE(module.ready);
  ActiveModuleInstance& plug = module.plug;
  vst3test::ModuleInstance& instance = plug.instance;
  // Layers as long as they hold, so that the restore stands in for a while.
  const std::vector<uint8_t> state = vst3test::StateWithAudio(
    plug.Saved(), float(kStateRate), uint32_t(double(SampleBuffer::kCapacitySeconds) * kStateRate),
    [](int layer, int channel, uint32_t frame) { return float((frame + uint32_t(layer + channel)) % 97u) / 97.f; });
  ASSERT_FALSE(state.empty());
  vst3test::AudioBlock block(512, false);
  std::map<int, std::vector<bool>> echoed;  // per pitch, each echoed note: on (true) or off
  // Echoed notes of the last call.
  const auto process = [&](int frames)
  {
    block.outEvents.Clear();
    EXPECT_EQ(instance.processor->process(block.Data(frames)), kResultOk);
    size_t notes = 0;
    for (const Event& e : block.outEvents.Events())
      if (e.type == Event::kNoteOnEvent || e.type == Event::kNoteOffEvent)
      {
        echoed[e.type == Event::kNoteOnEvent ? e.noteOn.pitch : e.noteOff.pitch].push_back(e.type ==
                                                                                           Event::kNoteOnEvent);
        ++notes;
      }
    block.events.Clear();
    return notes;
  };
  for (const bool deactivate : {false, true})
  {
    SCOPED_TRACE(deactivate ? "deactivated after the restore" : "processing on after the restore");
    // Notes that waited for the gate: those a flush did not echo at once.
    size_t waited = 0;
    for (int attempt = 0; attempt < 8 && waited <= 1100; ++attempt)
    {
      echoed.clear();
      waited = 0;
      for (int i = 0; i < 4; ++i)
        block.events.AddNoteOn(0, 40 + i, 0.9f);
      process(512);
      // The host pauses for longer than a pause in processing lasts, then restores while it flushes notes.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      std::atomic<bool> restored{false};
      std::thread restore(
        [&]
        {
          vst3test::MemoryStream stream(state);
          EXPECT_EQ(instance.component->setState(&stream), kResultOk);
          restored.store(true);
        });
      // Twelve groups of four notes in turn, each begun in one flush and ended in the next; the notes held since
      // before the pause end amid them.
      constexpr int kGroups = 12;
      int round = 0;
      while (!restored.load())
      {
        for (int i = 0; i < 4; ++i)
        {
          block.events.AddNoteOn(0, 48 + 4 * (round % kGroups) + i, 0.9f);
          if (!deactivate && round > 0)
            block.events.AddNoteOff(0, 48 + 4 * ((round - 1) % kGroups) + i);
          if (!deactivate && round == 300)
            block.events.AddNoteOff(0, 40 + i);
        }
        const size_t sent = size_t(block.events.getEventCount());
        waited += sent - std::min(sent, process(0));
        ++round;
        // Room between flushes for the restore's one try at the gate.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      restore.join();
      if (deactivate)
      {
        ASSERT_EQ(instance.component->setActive(false), kResultOk);
        ASSERT_EQ(instance.component->setActive(true), kResultOk);
        EXPECT_EQ(process(512), 0u) << "notes that waited sounded after the next activation";
        for (int i = 0; i < 4; ++i)
          block.events.AddNoteOff(0, 40 + i);
        process(512);
        continue;
      }
      // The last group, and the notes from before the pause if the flood ended before their note-offs.
      for (int i = 0; i < 4; ++i)
      {
        block.events.AddNoteOff(0, 48 + 4 * ((round - 1) % kGroups) + i);
        if (round <= 300)
          block.events.AddNoteOff(0, 40 + i);
      }
      process(512);
      process(512);
      for (const auto& [pitch, notes] : echoed)
        EXPECT_FALSE(notes.back()) << "note " << pitch << " was left sounding";
    }
    EXPECT_GT(waited, 1100u) << "so many notes waited for the restore";
  }
}

// One call of 20,000 note events, far more than the wrapper holds at once, listed in time order or in any other
// order: every event plays, in time order (the module echoes what it plays), so no note is left sounding.
TEST(ModuleMidi, AFloodOfNotesInOneCallPlaysEveryEventInTimeOrder)
{
  EchoingModule module;
  ASSERT_TRUE(module.ready);
  ActiveModuleInstance& plug = module.plug;
  vst3test::ModuleInstance& instance = plug.instance;
  // {offset, pitch, on}; each note overlaps the three begun before it.
  struct Note
  {
    int offset;
    int pitch;
    bool on;
  };
  constexpr int kNotes = 10000;
  std::vector<Note> flood;
  for (int k = 0; k < kNotes + 3; ++k)
  {
    const int offset = std::min(k, kNotes - 1) * 512 / kNotes;
    if (k < kNotes)
      flood.push_back({offset, 21 + k % 88, true});
    if (k >= 3)
      flood.push_back({offset, 21 + (k - 3) % 88, false});
  }
  ASSERT_EQ(flood.size(), 20000u);
  for (const bool reversed : {false, true})
  {
    SCOPED_TRACE(reversed ? "listed last first" : "listed in time order");
    std::vector<size_t> listed(flood.size());
    std::iota(listed.begin(), listed.end(), size_t(0));
    if (reversed)
      std::reverse(listed.begin(), listed.end());
    vst3test::AudioBlock block(512, false);
    for (const size_t i : listed)
      if (flood[i].on)
        block.events.AddNoteOn(flood[i].offset, flood[i].pitch, 0.8f);
      else
        block.events.AddNoteOff(flood[i].offset, flood[i].pitch);
    ASSERT_EQ(instance.processor->process(block.Data(512)), kResultOk);
    // Events of one offset play in the host's order.
    std::vector<size_t> expected = listed;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](size_t a, size_t b) { return flood[a].offset < flood[b].offset; });
    std::vector<std::pair<int, bool>> played;
    for (const Event& e : block.outEvents.Events())
      if (e.type == Event::kNoteOnEvent)
        played.emplace_back(e.noteOn.pitch, true);
      else if (e.type == Event::kNoteOffEvent)
        played.emplace_back(e.noteOff.pitch, false);
    if (!reversed)
    {
      std::map<int, bool> sounding;
      for (const auto& [pitch, on] : played)
        sounding[pitch] = on;
      for (const auto& [pitch, on] : sounding)
        EXPECT_FALSE(on) << "note " << pitch << " was left sounding";
    }
    ASSERT_EQ(played.size(), flood.size());
    for (size_t i = 0; i < played.size(); ++i)
      ASSERT_EQ(played[i], std::make_pair(flood[expected[i]].pitch, flood[expected[i]].on)) << "event " << i;
  }
}

// A host restores while it sends a stream of controllers whose order carries their meaning, each repeated at one
// value within a block (parameter numbers selected again, data entry, bank selects, presses on channel 6), and its
// first block comes after the restore returned: every one plays, in order, in the blocks around each restore.
TEST(ModuleMidi, OrderDependentControllersAllPlayThroughARestore)
{
  EchoingModule module;
  ASSERT_TRUE(module.ready);
  ActiveModuleInstance& plug = module.plug;
  vst3test::ModuleInstance& instance = plug.instance;
  const std::vector<uint8_t> state = plug.Saved();
  ASSERT_FALSE(state.empty());
  // {channel, controller, value}
  using Cc = std::array<int, 3>;
  const std::vector<Cc> group = {{0, 99, 0}, {0, 98, 5}, {0, 6, 64}, {0, 38, 0},   {0, 101, 0},  {0, 100, 0},
                                 {0, 6, 64}, {0, 0, 0},  {0, 32, 1}, {5, 10, 127}, {5, 10, 127}, {0, 96, 127}};
  vst3test::AudioBlock block(512, false);
  const auto process = [&]
  {
    std::vector<Cc> sent;
    for (int rep = 0; rep < 3; ++rep)
      for (size_t j = 0; j < group.size(); ++j)
      {
        const Cc& cc = group[j];
        const auto id = ParamID(iplug::IPlugVST3::kMidiParamFirstId +
                                uint32_t(cc[0] * iplug::IPlugVST3::kMidiParamsPerChannel + cc[1]));
        block.changes.Add(id, rep * 40 + int(j), cc[2] / 127.);
        sent.push_back(cc);
      }
    block.outEvents.Clear();
    EXPECT_EQ(instance.processor->process(block.Data(512)), kResultOk);
    block.changes.Clear();
    // The echo, without the controller feedback the module sends on channels of its own.
    std::vector<Cc> played;
    for (const Event& e : block.outEvents.Events())
    {
      const Cc cc{e.midiCCOut.channel, e.midiCCOut.controlNumber, e.midiCCOut.value};
      if (e.type == Event::kLegacyMIDICCOutEvent && std::find(group.begin(), group.end(), cc) != group.end())
        played.push_back(cc);
    }
    EXPECT_EQ(played, sent);
  };
  for (int round = 0; round < 3; ++round)
  {
    SCOPED_TRACE("round " + std::to_string(round));
    process();
    vst3test::MemoryStream stream(state);
    ASSERT_EQ(instance.component->setState(&stream), kResultOk);
    process();
    process();
  }
}

TEST(ModuleSessionRates, SetUpsAtRatesAStateCannotHoldAreRefusedAndEverySaveRestores)
{
  vst3test::ModuleLibrary library(vst3test::kQuillfenModule.path);
  ASSERT_NE(library.factory, nullptr);
  const std::vector<uint8_t> state = EditedStateOfRate(library.factory, vst3test::kQuillfenModule, 48000.f, 4800);
  ASSERT_FALSE(state.empty());
  struct Case
  {
    double rate;
    bool accepted;
  };
  for (const Case& c : {Case{1., false}, Case{999., false}, Case{1000., true}, Case{7999., true}, Case{44100., true},
                        Case{768000., true}, Case{768001., false}, Case{1e9, false}})
  {
    const std::string what = std::to_string(c.rate) + " Hz";
    vst3test::ModuleInstance instance(library.factory, vst3test::kQuillfenModule.classId);
    ASSERT_TRUE(instance.Ok()) << what;
    ProcessSetup previous{kRealtime, kSample32, 512, 22050.};
    ASSERT_EQ(instance.processor->setupProcessing(previous), kResultOk) << what;
    ProcessSetup setup{kRealtime, kSample32, 512, c.rate};
    EXPECT_EQ(instance.processor->setupProcessing(setup), c.accepted ? kResultOk : kResultFalse) << what;
    ASSERT_EQ(instance.component->setActive(true), kResultOk) << what;
    vst3test::AudioBlock block(512, false);
    ASSERT_EQ(instance.processor->process(block.Data(512)), kResultOk) << what;
    vst3test::MemoryStream stream(state);
    ASSERT_EQ(instance.component->setState(&stream), kResultOk) << what;
    ASSERT_EQ(instance.processor->process(block.Data(512)), kResultOk) << what;
    vst3test::MemoryStream saved;
    ASSERT_EQ(instance.component->getState(&saved), kResultOk) << what;
    const std::vector<vst3test::StoredLayer> layers = vst3test::StoredLayers(saved.Bytes());
    ASSERT_EQ(layers.size(), 2u) << what;
    EXPECT_EQ(layers[0].rate, float(c.accepted ? c.rate : previous.sampleRate)) << what;
    vst3test::MemoryStream again(saved.Bytes());
    EXPECT_EQ(instance.component->setState(&again), kResultOk) << what << ": its own save restores";
    instance.component->setActive(false);
  }
}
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
