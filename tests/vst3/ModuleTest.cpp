// The built Quillfen and QuillfenFX modules, loaded with dlopen and driven the way a VST3 host drives them; their
// editor views open in a private Xvfb server when one is installed.
#include "params/EParams.h"
#include "params/ParamTable.h"
#include "platform/iplug/vst3/IPlugVST3.h"
#include "platform/iplug/vst3/VST3Strings.h"
#include "tests/PrivateXServerSuite.h"
#include "tests/vst3/HostObjects.h"
#include "tests/vst3/ModuleLibrary.h"
#include "tests/vst3/TestRunLoop.h"
#include "tests/vst3/WorkerThreadHost.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

// After GoogleTest and the SDK, whose names the X macros (None, Bool, Status) would break.
#include "tests/vst3/HostWindow.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// One row per built module. The suite runs each test once per row, and the strings here are
// compared exactly with what the module's factory reports.
struct Edition
{
  const char* module;
  const char* name;
  const char* subCategories;
  // The raw 16 bytes of the class id, compared byte for byte with the class information and passed
  // to createInstance as they are. They are not text and have no terminator.
  std::array<uint8_t, 16> cid;
  bool instrument;
};

const Edition kEditions[] = {
  {vst3test::kQuillfenModule.path, "Quillfen", "Fx|Instrument", vst3test::kQuillfenModule.classId, true},
  {vst3test::kQuillfenFXModule.path, "Quillfen FX", "Fx", vst3test::kQuillfenFXModule.classId, false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Edition. Without it a failure message would dump the struct's bytes.
void PrintTo(const Edition& edition, std::ostream* os) { *os << edition.name; }

// Hands a reference back even when an assertion leaves the test early.
struct Releaser
{
  void operator()(FUnknown* object) const
  {
    if (object)
      object->release();
  }
};
using FactoryRef = std::unique_ptr<IPluginFactory, Releaser>;

// One plug-in instance with its interfaces, initialised, which a test starts and stops as a host does.
class Instance : public vst3test::ModuleInstance
{
public:
  using ModuleInstance::ModuleInstance;
  // VST3 wants the set-up before the activation and the activation before processing is switched
  // on. A failed assertion returns from Start only, so the calling test runs on with an instance
  // that is not fully started.
  void Start(double rate, int maxBlock)
  {
    ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
  }
  // Undoes Start in reverse order. The results are ignored.
  void Stop()
  {
    processor->setProcessing(false);
    component->setActive(false);
  }
};

// strnlen keeps the read inside a fixed field of n bytes, even when the field is full and has no
// terminator.
std::string Narrow(const char8* s, size_t n) { return std::string(s, strnlen(s, n)); }

// Every test loads the edition's module as a host does; the factory, when a test asks for it, is held until the
// test ends and released before the module is unloaded.
class VST3Module : public testing::TestWithParam<Edition>
{
protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests may use the module
  // without checking it again.
  void SetUp() override
  {
    module.emplace(GetParam().module);
    ASSERT_NE(module->getFactory, nullptr) << dlerror();
  }
  // The first call takes one reference from the module and keeps it. Later calls return the same
  // pointer without another reference, so a test must not release what it gets here.
  IPluginFactory* Factory()
  {
    if (!factoryRef)
      factoryRef.reset(module->getFactory());
    return factoryRef.get();
  }

  // Members are destroyed in reverse order, so factoryRef below lets go of the factory while the
  // module's code is still mapped. Swapping the two declarations would make release() a call into
  // an unloaded library.
  std::optional<vst3test::LoadedModule> module;
  FactoryRef factoryRef;
};
}  // namespace

// Counts its references by hand instead of using Factory(), because the last line checks that the
// final release brings the count to zero. A reference held by the fixture would spoil that.
TEST_P(VST3Module, FactoryAndClassInformation)
{
  const Edition& edition = GetParam();
  IPluginFactory* factory = module->getFactory();
  ASSERT_NE(factory, nullptr);
  // Each getFactory call hands out a reference of its own, even though the pointer is the same, so
  // this second one is given back at once.
  IPluginFactory* again = module->getFactory();
  EXPECT_EQ(factory, again);
  again->release();

  PFactoryInfo info{};
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Kelvaro");
  EXPECT_GT(strnlen(info.url, sizeof(info.url)), 0u);
  EXPECT_NE(std::string(info.email).find('@'), std::string::npos);
  EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
  EXPECT_EQ(factory->countClasses(), 1);

  IPluginFactory2* factory2 = nullptr;
  ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)), kResultOk);
  PClassInfo2 c{};
  std::memset(static_cast<void*>(&c), 0x55, sizeof(c));  // every byte after a text must be rewritten to zero
  ASSERT_EQ(factory2->getClassInfo2(0, &c), kResultOk);
  EXPECT_EQ(std::memcmp(c.cid, edition.cid.data(), 16), 0);
  EXPECT_EQ(c.cardinality, PClassInfo::kManyInstances);
  EXPECT_EQ(Narrow(c.category, sizeof(c.category)), "Audio Module Class");
  EXPECT_EQ(Narrow(c.name, sizeof(c.name)), edition.name);
  EXPECT_EQ(c.classFlags, 2u);
  EXPECT_EQ(Narrow(c.subCategories, sizeof(c.subCategories)), edition.subCategories);
  EXPECT_EQ(Narrow(c.vendor, sizeof(c.vendor)), "");
  EXPECT_EQ(Narrow(c.version, sizeof(c.version)), "1.1.15");
  EXPECT_EQ(Narrow(c.sdkVersion, sizeof(c.sdkVersion)), "VST 3.8.1");
  // Narrow stops at the first terminator and would not notice leftovers behind it. The last byte
  // of each array still holds 0x55 if the factory wrote only the text and its terminator.
  EXPECT_EQ(c.name[sizeof(c.name) - 1], 0);
  EXPECT_EQ(c.subCategories[sizeof(c.subCategories) - 1], 0);
  // The factory has one class, so index 1 is the first one out of range.
  EXPECT_EQ(factory2->getClassInfo2(1, &c), kInvalidArgument);
  factory2->release();

  IPluginFactory3* factory3 = nullptr;
  ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&factory3)), kResultOk);
  PClassInfoW w{};
  ASSERT_EQ(factory3->getClassInfoUnicode(0, &w), kResultOk);
  // The 64 counts UTF-16 units, not bytes.
  EXPECT_EQ(iplug::Utf16ToUtf8(w.vendor, 64), "");
  EXPECT_EQ(std::memcmp(w.cid, edition.cid.data(), 16), 0);
  factory3->release();

  // An unknown class id is refused without an instance.
  void* obj = reinterpret_cast<void*>(1);
  TUID other = {};
  EXPECT_NE(factory->createInstance(other, IComponent::iid, &obj), kResultOk);
  // The pointer went in as 1, so null here proves that the refused call wrote to it and did not
  // just leave it alone.
  EXPECT_EQ(obj, nullptr);
  // The extra references from the second getFactory call and the two interface queries are already
  // back. A result above zero means one of the calls above kept a reference.
  EXPECT_EQ(factory->release(), 0u);
}

// This test does not ask for the factory before the threads do, so their first requests can
// overlap with its creation as well as with each other.
TEST_P(VST3Module, ConcurrentFactoryAndInstanceCreation)
{
  const Edition& edition = GetParam();
  constexpr int kThreads = 8;
  std::array<IPluginFactory*, kThreads> factories{};
  std::array<IComponent*, kThreads> components{};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(
      [&, t]
      {
        // The threads wait here until all of them have been started, otherwise the first could
        // finish before the last exists and nothing would run at the same time.
        while (!go.load())
          std::this_thread::yield();
        // Each thread writes only its own slot, with t captured by value because the loop goes on
        // changing it. The joins below make the slots readable from the test's thread without a
        // lock.
        factories[static_cast<size_t>(t)] = module->getFactory();
        factories[static_cast<size_t>(t)]->createInstance(
          reinterpret_cast<FIDString>(edition.cid.data()), IComponent::iid,
          reinterpret_cast<void**>(&components[static_cast<size_t>(t)]));
      });
  go = true;
  for (auto& t : threads)
    t.join();
  for (int t = 0; t < kThreads; ++t)
  {
    // One shared factory, but eight references to it, which is why the loop further down releases
    // every entry of the array.
    EXPECT_EQ(factories[static_cast<size_t>(t)], factories[0]);
    ASSERT_NE(components[static_cast<size_t>(t)], nullptr);
    // Comparing with the earlier entries only is enough to cover each pair once, 28 pairs for
    // eight threads.
    for (int u = 0; u < t; ++u)
      EXPECT_NE(components[static_cast<size_t>(t)], components[static_cast<size_t>(u)]);
  }
  // Zero shows that the test held the only reference to each component. The components go before
  // the factories that made them.
  for (auto* c : components)
    EXPECT_EQ(c->release(), 0u);
  for (auto* f : factories)
    f->release();
  // A later host asks again and gets a working factory.
  IPluginFactory* fresh = module->getFactory();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->countClasses(), 1);
  fresh->release();
}

TEST_P(VST3Module, BusesAndParametersMatchTheTable)
{
  const Edition& edition = GetParam();
  IPluginFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  {
    Instance plug(factory, edition.cid);
    ASSERT_TRUE(plug.Ok());
    EXPECT_EQ(plug.component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(plug.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(plug.component->getBusCount(kEvent, kInput), edition.instrument ? 1 : 0);
    BusInfo bus{};
    ASSERT_EQ(plug.component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);

    // The instrument has 16 * kCountCtrlNumber parameters on top of the table's and the one extra
    // that both editions have. They come after the table's, so the loop below can use its index
    // for both.
    const int hidden = edition.instrument ? 16 * kCountCtrlNumber : 0;
    ASSERT_EQ(plug.controller->getParameterCount(), kNumParams + 1 + hidden);
    for (int i = 0; i < kNumParams; ++i)
    {
      // The second argument selects the effect's variant of the table, since a default may differ
      // between the editions.
      const ParamInfo& paramInfo = GetParamInfo(i, !edition.instrument);
      ParameterInfo info{};
      ASSERT_EQ(plug.controller->getParameterInfo(i, info), kResultOk);
      EXPECT_EQ(info.id, ParamID(i));
      // String128 has room for 127 units and a terminator, so a longer name is expected to arrive
      // cut to its first 127.
      EXPECT_EQ(iplug::Utf16ToUtf8(info.title, 128), paramInfo.name.substr(0, 127)) << i;
      // The tolerance grows with the value: a default of 1000 may be off by 1e-6, while one of 0
      // or 0.5 may be off by 1e-9.
      EXPECT_NEAR(plug.controller->normalizedParamToPlain(info.id, info.defaultNormalizedValue), paramInfo.defaultValue,
                  1e-9 * std::max(1., std::abs(paramInfo.defaultValue)))
        << paramInfo.name;
      // Nothing has been set on this instance yet, so its current values must still be the
      // defaults.
      EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(info.id), info.defaultNormalizedValue) << paramInfo.name;
      // Every enum text survives the trip to UTF-16 and back.
      for (size_t k = 0; paramInfo.kind == EParamKind::Enum && k < paramInfo.enumTexts.size(); ++k)
      {
        String128 text{};
        // The plain value of an enum is its index. Text k has to come back from the normalised
        // form of k, and a rounding slip on the way would show up as a neighbour's text.
        const double n = plug.controller->plainParamToNormalized(info.id, static_cast<double>(k));
        ASSERT_EQ(plug.controller->getParamStringByValue(info.id, n, text), kResultOk);
        EXPECT_EQ(iplug::Utf16ToUtf8(text, 128), paramInfo.enumTexts[k]) << paramInfo.name;
      }
    }
    // The loop above only compares the module with the table. This pins the effect's default to
    // 0.5 itself, so a change in the table is noticed too.
    if (!edition.instrument)
    {
      ParameterInfo info{};
      ASSERT_EQ(plug.controller->getParameterInfo(kDryWet, info), kResultOk);
      EXPECT_NEAR(plug.controller->normalizedParamToPlain(kDryWet, info.defaultNormalizedValue), 0.5, 1e-9);
    }
  }
}

// The changes travel with the audio block, yet the values are read back through the controller.
// The test therefore covers the whole way from the process call to the parameter that the
// controller shows.
TEST_P(VST3Module, HostParameterChangesReachThePlugin)
{
  const Edition& edition = GetParam();
  IPluginFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  {
    Instance plug(factory, edition.cid);
    ASSERT_TRUE(plug.Ok());
    plug.Start(48000., 256);
    // The output is not late anywhere, so a host has nothing to compensate.
    EXPECT_EQ(plug.processor->getLatencySamples(), 0u);
    vst3test::AudioBlock block(256, false);
    // The middle number is the frame within the block and the last one the normalised value, so
    // both points lie inside the 256 frames.
    block.changes.Add(kV1Position, 17, 0.625);
    block.changes.Add(kDryWet, 200, 0.25);
    ASSERT_EQ(plug.processor->process(block.Data(256)), kResultOk);
    EXPECT_NEAR(plug.controller->getParamNormalized(kV1Position), 0.625, 1e-9);
    EXPECT_NEAR(plug.controller->getParamNormalized(kDryWet), 0.25, 1e-9);
    // The controller's own setter moves the same parameter object.
    ASSERT_EQ(plug.controller->setParamNormalized(kV1Position, 0.125), kResultOk);
    EXPECT_NEAR(plug.controller->getParamNormalized(kV1Position), 0.125, 1e-9);
    plug.Stop();
  }
}

TEST_P(VST3Module, NotesReachTheInstrumentOnly)
{
  // The plug-in echoes every MIDI message it takes, so its MIDI output shows what reached ProcessMidiMsg. Its own
  // controller feedback (control changes on channel 5) goes out as well and is left aside here.
  const Edition& edition = GetParam();
  IPluginFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  Instance plug(factory, edition.cid);
  ASSERT_TRUE(plug.Ok());
  ASSERT_EQ(plug.component->getBusCount(kEvent, kOutput), 1);
  // Switched on by the host before processing starts, so the test does not depend on the bus's
  // default state.
  ASSERT_EQ(plug.component->activateBus(kEvent, kOutput, 0, true), kResultOk);
  plug.Start(44100., 512);
  vst3test::AudioBlock block(512, false);
  block.events.AddNoteOn(3, 61, 0.5f, 1);
  block.events.AddNoteOff(400, 61, 1);
  ASSERT_EQ(plug.processor->process(block.Data(512)), kResultOk);
  // Filtering keeps the order of the events, so the note-on must come first and the note-off
  // second.
  std::vector<Event> out;
  for (const Event& e : block.outEvents.Events())
    if (e.type == Event::kNoteOnEvent || e.type == Event::kNoteOffEvent)
      out.push_back(e);
  if (!edition.instrument)
  {
    EXPECT_TRUE(out.empty());
    return;
  }
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].type, Event::kNoteOnEvent);
  EXPECT_EQ(out[0].sampleOffset, 3);
  EXPECT_EQ(out[0].noteOn.pitch, 61);
  EXPECT_EQ(out[0].noteOn.channel, 1);
  EXPECT_EQ(out[1].type, Event::kNoteOffEvent);
  EXPECT_EQ(out[1].sampleOffset, 400);
  plug.Stop();
}

// Two instances alike render the same blocks, one with a note that moves its sub oscillator's pitch: their outputs
// part where the note takes effect, which is where it lies in the host's block, whatever the block's length.
TEST_P(VST3Module, NotesSoundAtTheirOffsetInAnyBlockLength)
{
  const Edition& edition = GetParam();
  if (!edition.instrument)
    GTEST_SKIP() << "the effect takes no notes";
  IPluginFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  for (const int blockFrames : {512, 4096, 65536})
    for (const int at : {0, 1, 3000, 4095})
    {
      const std::string where = std::to_string(at) + " in blocks of " + std::to_string(blockFrames);
      // Each of the 12 pairs of block length and offset gets fresh instances, so both start in the
      // same state and no note from an earlier round can make them differ.
      Instance plain(factory, edition.cid);
      Instance played(factory, edition.cid);
      ASSERT_TRUE(plain.Ok() && played.Ok());
      for (Instance* plug : {&plain, &played})
      {
        plug->controller->setParamNormalized(kGlobalPlay, 1.);
        plug->controller->setParamNormalized(kV1SubLevel, plug->controller->plainParamToNormalized(kV1SubLevel, 0.5));
        plug->Start(48000., blockFrames);
      }
      vst3test::AudioBlock quiet(blockFrames, false);
      vst3test::AudioBlock noted(blockFrames, false);
      // The frame on the host's timeline where the outputs part; the oscillator's first sample after the note
      // still has its old phase step, so they part one frame after it, in the next block for a block's last frame.
      int parted = -1;
      // The loop runs one block past the note's. With blocks of 512 a note at 4095 is frame 511 of
      // block 7, so the outputs part at frame 0 of block 8.
      for (int b = 0; b <= at / blockFrames + 1 && parted < 0; ++b)
      {
        // Cleared for every block, otherwise the note would be played again in the next one.
        noted.events.Clear();
        if (b == at / blockFrames)
          noted.events.AddNoteOn(at % blockFrames, 84, 1.f);
        ASSERT_EQ(plain.processor->process(quiet.Data(blockFrames)), kResultOk);
        ASSERT_EQ(played.processor->process(noted.Data(blockFrames)), kResultOk);
        for (int i = 0; i < blockFrames && parted < 0; ++i)
          if (quiet.Out32(0)[i] != noted.Out32(0)[i])
            parted = b * blockFrames + i;
      }
      // For a note at 3000 the outputs may part anywhere from frame 2985 to frame 3001, which is
      // up to 15 frames early or the one frame late explained above.
      EXPECT_GT(parted, at - 16) << where;
      EXPECT_LE(parted, at + 1) << where;
      plain.Stop();
      played.Stop();
    }
}

TEST_P(VST3Module, StateRoundTripsAndBadStreamsAreRefused)
{
  const Edition& edition = GetParam();
  IPluginFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  {
    vst3test::RecordingHandler handler;  // outlives the instance that holds it
    Instance plug(factory, edition.cid);
    ASSERT_TRUE(plug.Ok());
    plug.controller->setComponentHandler(&handler);
    plug.controller->setParamNormalized(kV1Position, 0.3);
    plug.controller->setParamNormalized(iplug::IPlugVST3::kBypassParamId, 1.);
    vst3test::MemoryStream saved;
    ASSERT_EQ(plug.component->getState(&saved), kResultOk);
    // Room for the version word and the bypass word, so that the two reads through the lambda
    // below stay inside the buffer.
    ASSERT_GE(saved.Bytes().size(), 8u);
    // The plug-in's state chunk (its version word first), then the bypass word.
    const auto word = [&](size_t at)
    {
      // Little-endian, whatever the machine. Each byte is widened to uint32_t before its shift,
      // because a shift by 24 could overflow a signed int.
      const std::vector<uint8_t>& b = saved.Bytes();
      return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    };
    // OwnBufferWordAt in StateWithAudio.h tests for the same version number, so the two have to
    // change together.
    EXPECT_EQ(word(0), 38u);
    EXPECT_EQ(word(saved.Bytes().size() - 4), 1u);

    // Both values now differ from the saved ones, so a refused stream that was nevertheless
    // applied in part can be seen after the loop.
    plug.controller->setParamNormalized(kV1Position, 0.9);
    plug.controller->setParamNormalized(iplug::IPlugVST3::kBypassParamId, 0.);
    const std::vector<uint8_t>& bytes = saved.Bytes();
    std::mt19937 random(11);
    for (int trial = 0; trial < 64; ++trial)
    {
      // The length is at most one byte short of the full state. Even a stream that lacks only the
      // end of the bypass word has to be refused.
      const size_t length = random() % bytes.size();
      vst3test::MemoryStream truncated({bytes.begin(), bytes.begin() + static_cast<long>(length)});
      EXPECT_EQ(plug.component->setState(&truncated), kResultFalse) << "length " << length;
      // Up to 63 bytes longer than a real state, so refusal cannot rest on a short stream alone.
      std::vector<uint8_t> garbage(random() % (bytes.size() + 64));
      for (auto& b : garbage)
        b = static_cast<uint8_t>(random());
      vst3test::MemoryStream stream(garbage);
      EXPECT_EQ(plug.component->setState(&stream), kResultFalse);
    }
    // After 128 refused streams the values are those set before the loop: a load that fails must
    // leave the parameters untouched.
    EXPECT_NEAR(plug.controller->getParamNormalized(kV1Position), 0.9, 1e-9);
    EXPECT_EQ(plug.controller->getParamNormalized(iplug::IPlugVST3::kBypassParamId), 0.);

    // Saving left the stream at its end, and each of the two loads reads it from the beginning. A
    // VST3 host gives the same component state to the component and then to the controller.
    saved.Rewind();
    ASSERT_EQ(plug.component->setState(&saved), kResultOk);
    saved.Rewind();
    ASSERT_EQ(plug.controller->setComponentState(&saved), kResultOk);
    EXPECT_NEAR(plug.controller->getParamNormalized(kV1Position), 0.3, 1e-9);
    EXPECT_EQ(plug.controller->getParamNormalized(iplug::IPlugVST3::kBypassParamId), 1.);
    plug.controller->setComponentHandler(nullptr);
  }
}

TEST_P(VST3Module, AnyBlockSizeAndSampleRateGivesFiniteOutput)
{
  const Edition& edition = GetParam();
  IPluginFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  std::mt19937 random(edition.instrument ? 3 : 4);
  const double rates[] = {22050., 44100., 48000., 88200., 96000., 192000.};
  for (double rate : rates)
  {
    Instance plug(factory, edition.cid);
    ASSERT_TRUE(plug.Ok());
    plug.Start(rate, 16384);
    vst3test::AudioBlock block(16384, false);
    for (int i = 0; i < 16384; ++i)
      for (int c = 0; c < 2; ++c)
        block.In32(c)[i] = static_cast<float>(0.5 * std::sin(2. * std::numbers::pi * 440. * i / rate));
    for (int b = 0; b < 12; ++b)
    {
      // The two extremes come first, one frame and the full 16384, and the rest are random lengths
      // from 1 to 16384. The seed is fixed, so a failure repeats with the same sizes.
      const int n = b == 0 ? 1 : b == 1 ? 16384 : 1 + static_cast<int>(random() % 16384);
      block.events.Clear();
      // The offset is below n, so the note stays inside even a block of one frame. The pitches
      // climb from 48 to 59 and no note-off is sent.
      if (edition.instrument)
        block.events.AddNoteOn(static_cast<int>(random() % static_cast<unsigned>(n)), 48 + b, 0.8f);
      ASSERT_EQ(plug.processor->process(block.Data(n)), kResultOk);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
          ASSERT_TRUE(std::isfinite(block.Out32(c)[i])) << rate << " Hz, block " << n << ", frame " << i;
    }
    plug.Stop();
  }
}

// A host that breaks the call order: process() in every state, with a note and input in each block. Outside
// setActive(true) the engine was never prepared (or was stopped) for the set-up: the block is silence, never a crash.
TEST_P(VST3Module, ProcessInEveryStateOfTheCallOrderIsSilentWhereNotActive)
{
  const Edition& edition = GetParam();
  IPluginFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  Instance plug(factory, edition.cid);
  ASSERT_TRUE(plug.Ok());
  constexpr int kMaxFrames = 4096;
  vst3test::AudioBlock block(kMaxFrames, false);
  // Goes up with each note and is not reset between states: eight states of three blocks use the
  // pitches 40 to 63.
  int note = 40;
  // An assertion that fails in here leaves only this lambda, and the test goes on with the next
  // state. The trace adds the state's name to the message.
  const auto processed = [&](const char* state, int frames, bool active)
  {
    SCOPED_TRACE(state);
    for (int b = 0; b < 3; ++b)
    {
      block.events.Clear();
      if (edition.instrument)
        block.events.AddNoteOn(b, note++, 0.9f);
      ProcessData& data = block.Data(frames);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
        {
          block.In32(c)[i] = float(0.5 * std::sin(0.05 * i));
          block.Out32(c)[i] = 0.25f;  // what a host's buffer may hold before the call
        }
      ASSERT_EQ(plug.processor->process(data), kResultOk);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
        {
          ASSERT_TRUE(std::isfinite(block.Out32(c)[i])) << "frame " << i;
          // An active instance only has to give finite samples. An inactive one has to overwrite
          // the 0.25 with exact zeros, so returning early without touching the buffers fails.
          if (!active)
          {
            ASSERT_EQ(block.Out32(c)[i], 0.f) << "frame " << i;
          }
        }
    }
  };
  // No set-up has been made at this point, so the instance knows neither a sample rate nor a block
  // size.
  processed("fresh", 512, false);
  ProcessSetup setup{kRealtime, kSample32, 512, 48000.};
  ASSERT_EQ(plug.processor->setupProcessing(setup), kResultOk);
  processed("after setupProcessing", 512, false);
  ASSERT_EQ(plug.component->setActive(true), kResultOk);
  processed("after setActive(true)", 512, true);
  ASSERT_EQ(plug.processor->setProcessing(true), kResultOk);
  processed("after setProcessing(true)", 512, true);
  ASSERT_EQ(plug.processor->setProcessing(false), kResultOk);
  // Activation decides what is expected here, not setProcessing, so blocks after
  // setProcessing(false) are still treated as active.
  processed("after setProcessing(false)", 512, true);
  ASSERT_EQ(plug.component->setActive(false), kResultOk);
  processed("after setActive(false)", 512, false);
  ProcessSetup other{kRealtime, kSample32, kMaxFrames, 96000.};
  ASSERT_EQ(plug.processor->setupProcessing(other), kResultOk);
  // The blocks are now eight times as long as those of the last activation. Running an engine
  // still prepared for 512 frames would be wrong here, hence silence until the next
  // setActive(true).
  processed("after a set-up at another rate and block size, not activated", kMaxFrames, false);
  ASSERT_EQ(plug.component->setActive(true), kResultOk);
  processed("active at the new set-up", kMaxFrames, true);
  ASSERT_EQ(plug.component->setActive(false), kResultOk);
}

TEST_P(VST3Module, EditorViewIsOfferedForX11AndOpensInAHostWindow)
{
  IPluginFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  Instance plug(factory, GetParam().cid);
  ASSERT_TRUE(plug.Ok());
  EXPECT_EQ(plug.controller->createView("parameters"), nullptr);
  IPlugView* view = plug.controller->createView(ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  for (FIDString other : {kPlatformTypeHWND, kPlatformTypeNSView, kPlatformTypeHIView, kPlatformTypeUIView})
  {
    EXPECT_EQ(view->isPlatformTypeSupported(other), kResultFalse) << other;
    // The parent handle 1 is no real window, so the view must reject the platform type before it
    // uses the handle.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t{1}), other), kInvalidArgument) << other;
  }
  EXPECT_EQ(view->canResize(), kResultTrue);

  PrivateXServer server;
  // The macro below leaves the test when there is no server, so the view's reference has to be
  // given back first.
  if (!server.start("1600x1000x24"))
    view->release();
  REQUIRE_PRIVATE_X_SERVER(server);
  vst3test::HostWindow parent(1400, 900);
  ASSERT_NE(parent.display, nullptr);
  plug.Start(48000., 256);
  vst3test::TestRunLoop loop;
  vst3test::TestPlugFrame frame(&loop);
  // On Linux a VST3 view gets the host's run loop from its frame, so the frame must be set before
  // attached() can register the view's event handler there.
  view->setFrame(&frame);
  ViewRect size;
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_GT(size.getWidth(), 0);
  EXPECT_GT(size.getHeight(), 0);
  ASSERT_EQ(view->attached(parent.Id(), kPlatformTypeX11EmbedWindowID), kResultOk);
  EXPECT_EQ(loop.EventHandlers(), 1u);
  // The plug-in's idle tick runs with its editor open for a while.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  // The condition ends the loop after 300 ms; the 1000 ms are only an upper limit.
  loop.RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::milliseconds(1000));
  ViewRect smaller(0, 0, size.getWidth() - 40, size.getHeight() - 30);
  EXPECT_EQ(view->onSize(&smaller), kResultOk);
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.getWidth(), smaller.getWidth());
  // The condition is never true, so the loop runs for the full 50 ms and the view can handle what
  // the resize caused.
  loop.RunUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(view->removed(), kResultOk);
  // The view must take back all it registered when it is removed, not when it is released later: a
  // handler left behind would be called for a closed view.
  EXPECT_EQ(loop.EventHandlers() + loop.Timers(), 0u);
  EXPECT_EQ(loop.references, 0);
  EXPECT_EQ(view->release(), 0u);
  plug.Stop();
  // With its windows gone the module leaves Xlib no error handler of its own, so it may be unloaded.
  const XErrorHandler current = XSetErrorHandler(nullptr);
  EXPECT_EQ(XSetErrorHandler(current), current);
}

// The suffix may hold only letters, digits and underscores, so the edition's own name with its
// space cannot serve. A full name ends in /Quillfen or /QuillfenFX.
INSTANTIATE_TEST_SUITE_P(Editions, VST3Module, testing::ValuesIn(kEditions),
                         [](const auto& test) { return test.param.instrument ? "Quillfen" : "QuillfenFX"; });
