// The VST3 wrapper driven like a host drives it, around a probe plug-in that records what arrives.
#include "platform/iplug/vst3/HostRequestQueue.h"
#include "platform/iplug/vst3/IPlugVST3.h"
#include "platform/iplug/vst3/VST3Ids.h"
#include "platform/iplug/vst3/VST3Strings.h"
#include "tests/vst3/HostObjects.h"
#include "tests/vst3/ProbePlug.h"
#include "tests/vst3/TestRunLoop.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using iplug::EEdition;
using iplug::IPlugVST3;
using vst3test::ProbePlug;

namespace
{
// One wrapped probe, held through the interfaces a host would query.
class Wrapped : public vst3test::ProbeInstance
{
public:
  using ProbeInstance::ProbeInstance;
  // Setup follows the order a VST3 host uses: agree on sample size, block limit and rate while
  // inactive, then activate, then start processing. A failed ASSERT here returns from Setup only,
  // so the calling test carries on and will usually fail again at its next process call.
  void Setup(int maxBlock, double rate = 48000., bool use64 = false)
  {
    ProcessSetup setup{kRealtime, use64 ? kSample64 : kSample32, maxBlock, rate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
  }
};

// Reads up to the first zero unit, so the field must be terminated. The size of the result is the
// length a host would display.
std::u16string Text(const String128 s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

// Builds expected texts with the wrapper's own converter, which keeps characters such as the arrow
// readable as UTF-8 in the test source.
std::u16string U16(const char* utf8) { return iplug::Utf8ToUtf16(utf8); }
}  // namespace

// Walks the whole parameter list in index order: the plug-in's own parameters first, then bypass,
// then one hidden parameter for each MIDI channel and controller pair. The text and value
// conversions are checked last.
TEST(VST3Wrapper, ParametersDescribeThemselvesThroughTheirOwnRules)
{
  Wrapped w;
  const int nPlug = ProbePlug::kNumProbeParams;
  // One bypass parameter plus 16 channels times 130 controllers, that is 128 CCs, channel pressure
  // and pitch bend, adds 2081 entries after the plug-in's own.
  EXPECT_EQ(w.controller->getParameterCount(), nPlug + 1 + 16 * 130);

  ParameterInfo info{};
  ASSERT_EQ(w.controller->getParameterInfo(ProbePlug::kGain, info), kResultOk);
  EXPECT_EQ(info.id, ParamID(ProbePlug::kGain));
  EXPECT_EQ(Text(info.title), u"Gain");
  EXPECT_EQ(Text(info.units), u"dB");
  // Gain runs from -24 to 24 dB, as the conversions at the end of this test show, so the middle of
  // the normalized range is 0 dB.
  EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.5);
  EXPECT_EQ(info.stepCount, 0);
  EXPECT_TRUE(info.flags & ParameterInfo::kCanAutomate);

  ASSERT_EQ(w.controller->getParameterInfo(ProbePlug::kMode, info), kResultOk);
  // VST3 counts steps, not entries: a list of three choices reports 2, a two-state switch reports
  // 1, and 0 means continuous.
  EXPECT_EQ(info.stepCount, 2);
  EXPECT_TRUE(info.flags & ParameterInfo::kIsList);
  ASSERT_EQ(w.controller->getParameterInfo(ProbePlug::kSwitch, info), kResultOk);
  EXPECT_EQ(info.stepCount, 1);

  // A title longer than its field is cut and still terminated.
  ASSERT_EQ(w.controller->getParameterInfo(ProbePlug::kLongName, info), kResultOk);
  // String128 holds 128 units and the last is kept for the terminator, which leaves 127 for text.
  EXPECT_EQ(Text(info.title).size(), 127u);

  // Bypass takes the index right after the plug-in's parameters, but it is addressed by its own
  // fixed id, so index and id must not be mixed up here.
  ASSERT_EQ(w.controller->getParameterInfo(nPlug, info), kResultOk);
  EXPECT_EQ(info.id, IPlugVST3::kBypassParamId);
  EXPECT_TRUE(info.flags & ParameterInfo::kIsBypass);
  // Every controller route the host asks for leads to a listed hidden parameter that names it.
  IMidiMapping* mapping = nullptr;
  // A successful query adds a reference, which the release after the loop gives back.
  ASSERT_EQ(w.controller->queryInterface(IMidiMapping::iid, reinterpret_cast<void**>(&mapping)), kResultOk);
  for (int16 channel = 0; channel < 16; ++channel)
    for (CtrlNumber cc = 0; cc < kCountCtrlNumber; ++cc)
    {
      ParamID routed = 0;
      ASSERT_EQ(mapping->getMidiControllerAssignment(0, channel, cc, routed), kResultOk);
      // Controller parameters are laid out channel by channel. Channel 3 with CC 74, for example,
      // sits 3 * 130 + 74 = 464 places after the first of them.
      const int32 index = nPlug + 1 + channel * kCountCtrlNumber + cc;
      std::memset(static_cast<void*>(&info), 0x55, sizeof(info));  // every field is written
      ASSERT_EQ(w.controller->getParameterInfo(index, info), kResultOk);
      EXPECT_EQ(info.id, routed);
      // Pressure and pitch bend have controller numbers above the 127 real CCs, so they get names
      // of their own. Channels count from 0 in the interface and from 1 in the title.
      const std::string what = cc == kAfterTouch  ? "Pressure"
                               : cc == kPitchBend ? "Pitch Bend"
                                                  : "CC" + std::to_string(cc);
      EXPECT_EQ(Text(info.title), U16(("MIDI Ch" + std::to_string(channel + 1) + " " + what).c_str()));
      EXPECT_EQ(Text(info.units), u"");
      // The memset above left 0x55 in every byte, so a zero in the last unit shows that the field
      // was written to its very end, not just up to the text.
      EXPECT_EQ(info.title[127], 0);
      EXPECT_EQ(info.stepCount, 0);
      // Pitch bend rests at its centre, 0.5, while the other controllers rest at 0. A wrong
      // default would make a host's reset bend the pitch.
      EXPECT_EQ(info.defaultNormalizedValue, cc == kPitchBend ? 0.5 : 0.);
      EXPECT_EQ(info.unitId, kRootUnitId);
      EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden);
    }
  mapping->release();
  // The count itself is the first index out of range. Indices outside the list on either side must
  // be refused, not clamped.
  EXPECT_EQ(w.controller->getParameterInfo(w.controller->getParameterCount(), info), kInvalidArgument);
  EXPECT_EQ(w.controller->getParameterInfo(-1, info), kInvalidArgument);

  // Texts both ways, including an enum text outside ASCII.
  String128 text{};
  ASSERT_EQ(w.controller->getParamStringByValue(ProbePlug::kMode, 0., text), kResultOk);
  EXPECT_EQ(Text(text), U16("V1→V2"));
  // 0.75 of the 48 dB range above -24 dB is -24 + 36 = 12 dB. The text comes without its unit,
  // which the host gets from the parameter info.
  ASSERT_EQ(w.controller->getParamStringByValue(ProbePlug::kGain, 0.75, text), kResultOk);
  EXPECT_EQ(Text(text), u"12.0");
  // Starts outside the 0 to 1 range, so a call that reports success without writing a value cannot
  // pass.
  ParamValue normalized = -1.;
  std::u16string wide = U16("V2→V1");
  ASSERT_EQ(w.controller->getParamValueByString(ProbePlug::kMode, reinterpret_cast<TChar*>(wide.data()), normalized),
            kResultOk);
  EXPECT_DOUBLE_EQ(normalized, 1.);
  wide = u"-6 dB";
  ASSERT_EQ(w.controller->getParamValueByString(ProbePlug::kGain, reinterpret_cast<TChar*>(wide.data()), normalized),
            kResultOk);
  // The unit in the text is accepted and skipped: -6 dB lies 18 dB above the bottom of a 48 dB
  // range, which gives 0.375.
  EXPECT_NEAR(normalized, 18. / 48., 1e-12);
  wide = u"loud";
  // Text that holds no number is reported as a failure, so a typing error in the host does not
  // turn into some gain value.
  EXPECT_EQ(w.controller->getParamValueByString(ProbePlug::kGain, reinterpret_cast<TChar*>(wide.data()), normalized),
            kResultFalse);

  EXPECT_DOUBLE_EQ(w.controller->normalizedParamToPlain(ProbePlug::kGain, 0.25), -12.);
  EXPECT_DOUBLE_EQ(w.controller->plainParamToNormalized(ProbePlug::kGain, 12.), 0.75);
}

// Without MIDI input the event bus, the 2080 controller parameters and the mapping interface must
// all go together. A host that still found one of them would try to route MIDI to it.
TEST(VST3Wrapper, EffectEditionHasNoMidiInput)
{
  Wrapped w(EEdition::Effect);
  EXPECT_EQ(w.component->getBusCount(kEvent, kInput), 0);
  EXPECT_EQ(w.component->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(w.controller->getParameterCount(), ProbePlug::kNumProbeParams + 1);
  // Starts non-null on purpose: a refused query has to write null, or a host that tests only the
  // pointer would call through garbage.
  IMidiMapping* mapping = reinterpret_cast<IMidiMapping*>(1);
  EXPECT_EQ(w.component->queryInterface(IMidiMapping::iid, reinterpret_cast<void**>(&mapping)), kNoInterface);
  EXPECT_EQ(mapping, nullptr);
}

TEST(VST3Wrapper, OneReferenceCountAcrossInterfaces)
{
  Wrapped w;
  // processor, component and controller hold three references, the queries below three more: one count.
  IMidiMapping* mapping = nullptr;
  ASSERT_EQ(w.controller->queryInterface(IMidiMapping::iid, reinterpret_cast<void**>(&mapping)), kResultOk);
  FUnknown* viaController = nullptr;
  ASSERT_EQ(mapping->queryInterface(FUnknown::iid, reinterpret_cast<void**>(&viaController)), kResultOk);
  FUnknown* viaComponent = nullptr;
  ASSERT_EQ(w.component->queryInterface(FUnknown::iid, reinterpret_cast<void**>(&viaComponent)), kResultOk);
  // Asking for FUnknown must give the same pointer whichever interface is asked, because hosts
  // compare these pointers to tell whether two interfaces belong to one object.
  EXPECT_EQ(viaController, viaComponent);
  // Six references are held at this point, so the returned count of 7 shows that the mapping
  // interface shares the counter with the others.
  EXPECT_EQ(mapping->addRef(), 7u);
  EXPECT_EQ(viaComponent->release(), 6u);
  // Mapping is released twice, once for its query and once for the addRef above. That brings the
  // count back to the three references the instance itself holds.
  viaController->release();
  mapping->release();
  mapping->release();
}

// Changes at offsets 100 and 300 cut the 512 frames into pieces, and each piece is rendered with
// the values in force from its first frame.
TEST(VST3Wrapper, HostAutomationSplitsTheBlockAtChangeOffsets)
{
  Wrapped w;
  w.Setup(512);
  vst3test::AudioBlock block(512, false);
  block.changes.Add(ProbePlug::kGain, 300, 0.75);
  block.changes.Add(ProbePlug::kGain, 100, 0.25);
  block.changes.Add(ProbePlug::kSwitch, 100, 1.);
  for (int i = 0; i < 512; ++i)
    block.In32(0)[i] = block.In32(1)[i] = 1.f;
  ProbePlug& probe = w.Probe();
  // Drops the changes recorded while the instance was built and set up, so that exactly the three
  // host points are counted below.
  probe.changes.clear();
  ASSERT_EQ(w.processor->process(block.Data(512)), kResultOk);

  // The two changes at offset 100 share one cut, and the last piece is 512 - 300 = 212 frames
  // long.
  EXPECT_EQ(probe.blockSizes, (std::vector<int>{100, 200, 212}));
  EXPECT_EQ(probe.gainAtBlock, (std::vector<double>{0., -12., 12.}));
  ASSERT_EQ(probe.changes.size(), 3u);
  for (const auto& change : probe.changes)
    EXPECT_EQ(change.source, iplug::kHost);
  // Frame 99 is the last at 0 dB and frame 100 the first at -12 dB, a factor of about 0.251.
  // Neighbouring frames are compared to catch a change applied one frame early or late.
  EXPECT_NEAR(block.Out32(0)[99], 1.f, 1e-6);
  EXPECT_NEAR(block.Out32(1)[100], std::pow(10., -12. / 20.), 1e-6);
  EXPECT_NEAR(block.Out32(0)[511], std::pow(10., 12. / 20.), 1e-5);
  // After the block the controller side shows the last point of each parameter, so the host's
  // display agrees with what was heard.
  EXPECT_DOUBLE_EQ(w.controller->getParamNormalized(ProbePlug::kGain), 0.75);
  EXPECT_DOUBLE_EQ(w.controller->getParamNormalized(ProbePlug::kSwitch), 1.);
}

// Host blocks longer than the set-up promised, in both sample formats, come out complete and in order.
class VST3WrapperFormats : public testing::TestWithParam<bool>
{
};

// The set-up allows 16384 frames and the host sends 10000, but the plug-in gets at most 4096 at a
// time: 4096 + 4096 + 1808. The gain stays at 0 dB, so output must equal input exactly.
TEST_P(VST3WrapperFormats, LongBlocksAreProcessedInSlices)
{
  const bool use64 = GetParam();
  Wrapped w;
  w.Setup(16384, 44100., use64);
  const int n = 10000;
  vst3test::AudioBlock block(n, use64);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 2; ++c)
    {
      // A sine with a different phase on each channel makes swapped channels, repeated slices and
      // slices out of order show up as differing samples.
      const double v = std::sin(0.01 * i + c);
      if (use64)
        block.In64(c)[i] = v;
      else
        block.In32(c)[i] = static_cast<float>(v);
    }
  block.context.state = ProcessContext::kTempoValid | ProcessContext::kPlaying;
  block.context.tempo = 97.;
  ASSERT_EQ(w.processor->process(block.Data(n)), kResultOk);
  EXPECT_EQ(w.Probe().blockSizes, (std::vector<int>{4096, 4096, 1808}));
  EXPECT_EQ(w.Probe().tempoAtBlock.front(), 97.);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
    {
      const double out = use64 ? block.Out64(c)[i] : static_cast<double>(block.Out32(c)[i]);
      const double in = use64 ? block.In64(c)[i] : static_cast<double>(block.In32(c)[i]);
      // ASSERT rather than EXPECT, so that one displaced slice gives one message instead of
      // thousands.
      ASSERT_DOUBLE_EQ(out, in) << "channel " << c << " frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(SampleSizes, VST3WrapperFormats, testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Float64" : "Float32"; });

// Processing must turn on flush-to-zero and denormals-are-zero, the two SSE control bits in
// 0x8040, and must put the caller's setting back before it returns.
TEST(VST3Wrapper, BlocksRunWithDenormalsFlushedAndTheHostsModeComesBack)
{
  Wrapped w;
  w.Setup(64);
  const unsigned hostMode = _mm_getcsr();
  // Clears both bits first. If the thread already had them set, neither the switch inside the call
  // nor the return to the host's mode could be seen.
  _mm_setcsr(hostMode & ~0x8040u);
  vst3test::AudioBlock block(64, false);
  ASSERT_EQ(w.processor->process(block.Data(64)), kResultOk);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
  // Gives the thread its original mode before the remaining checks, one of which may leave the
  // test early.
  _mm_setcsr(hostMode);
  ASSERT_EQ(w.Probe().flushModeAtBlock.size(), 1u);
  EXPECT_EQ(w.Probe().flushModeAtBlock[0], 0x8040u);
}

// Notes arrive as events and controllers as parameter points, in two separate lists. The plug-in
// must get them as one MIDI stream in time order, and values re-sent after a restore must not
// count as moves.
TEST(VST3Wrapper, NotesAndMappedControllersReachProcessMidiMsg)
{
  Wrapped w;
  w.Setup(512);
  IMidiMapping* mapping = nullptr;
  ASSERT_EQ(w.component->queryInterface(IMidiMapping::iid, reinterpret_cast<void**>(&mapping)), kResultOk);
  ParamID cutoffCc = 0;
  ParamID bend = 0;
  ParamID pressure = 0;
  ASSERT_EQ(mapping->getMidiControllerAssignment(0, 3, 74, cutoffCc), kResultOk);
  ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, kPitchBend, bend), kResultOk);
  ASSERT_EQ(mapping->getMidiControllerAssignment(0, 15, kAfterTouch, pressure), kResultOk);
  // Only event bus 0 is mapped. The refused call must leave cutoffCc as it was, since the points
  // below still need the id for channel 3, CC 74.
  EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, 1, cutoffCc), kResultFalse);
  mapping->release();

  vst3test::AudioBlock block(1000, false);
  block.events.AddNoteOn(10, 60, 0.5f, 2);
  block.events.AddNoteOff(600, 60, 2);
  block.changes.Add(cutoffCc, 5, 1.);
  block.changes.Add(bend, 700, 0.);
  block.changes.Add(pressure, 0, 0.5);
  ASSERT_EQ(w.processor->process(block.Data(1000)), kResultOk);

  // Events close to a slice's start arrive with it, their offsets relative to it; later ones start slices.
  const auto& midi = w.Probe().midi;
  // The messages come in the order 0, 5, 10, 600, 700, which is neither the order in which they
  // were added nor one list after the other.
  ASSERT_EQ(midi.size(), 5u);
  EXPECT_EQ(midi[0].StatusMsg(), iplug::IMidiMsg::kChannelAftertouch);
  EXPECT_EQ(midi[0].Channel(), 15);
  // 0.5 * 127 = 63.5 is rounded up to 64, and the note velocity below follows the same arithmetic.
  EXPECT_EQ(midi[0].ChannelAfterTouch(), 64);
  EXPECT_EQ(midi[1].StatusMsg(), iplug::IMidiMsg::kControlChange);
  EXPECT_EQ(midi[1].Channel(), 3);
  EXPECT_EQ(midi[1].ControlChangeIdx(), 74);
  EXPECT_EQ(midi[1].mData2, 127);
  EXPECT_EQ(midi[1].mOffset, 5);
  EXPECT_EQ(midi[2].StatusMsg(), iplug::IMidiMsg::kNoteOn);
  EXPECT_EQ(midi[2].NoteNumber(), 60);
  EXPECT_EQ(midi[2].Velocity(), 64);
  EXPECT_EQ(midi[2].Channel(), 2);
  EXPECT_EQ(midi[2].mOffset, 10);
  EXPECT_EQ(midi[3].StatusMsg(), iplug::IMidiMsg::kNoteOff);
  // The note-off at 600 starts a slice of its own, so its offset within that slice is 0.
  EXPECT_EQ(midi[3].mOffset, 0);
  EXPECT_EQ(midi[4].StatusMsg(), iplug::IMidiMsg::kPitchWheel);
  // A normalized 0 is the lowest bend, -1, whereas 0.5 would be the centre.
  EXPECT_DOUBLE_EQ(midi[4].PitchWheel(), -1.);
  // A host restoring its session re-sends each mapped controller's stored value: no move, no message. Pitch bend
  // starts at the centre.
  vst3test::MemoryStream saved;
  // Saving and loading the same state leaves the values as they are but marks them as restored,
  // and that is what keeps the points re-sent below silent.
  ASSERT_EQ(w.component->getState(&saved), kResultOk);
  saved.Rewind();
  ASSERT_EQ(w.component->setState(&saved), kResultOk);
  w.Probe().midi.clear();
  // Channel 4 was never bent, so its restored value is the starting centre of 0.5 and a point
  // there must be silent too.
  ParamID otherBend = 0;
  ASSERT_EQ(w.component->queryInterface(IMidiMapping::iid, reinterpret_cast<void**>(&mapping)), kResultOk);
  ASSERT_EQ(mapping->getMidiControllerAssignment(0, 4, kPitchBend, otherBend), kResultOk);
  mapping->release();
  vst3test::AudioBlock resent(256, false);
  resent.changes.Add(cutoffCc, 0, 1.);
  resent.changes.Add(bend, 0, 0.);
  resent.changes.Add(otherBend, 0, 0.5);
  ASSERT_EQ(w.processor->process(resent.Data(256)), kResultOk);
  EXPECT_TRUE(w.Probe().midi.empty());
}

namespace
{
// A host driving the instrument's mapped controllers and notes, and what reached ProcessMidiMsg as
// {status, data 1, data 2}.
class MidiHost
{
public:
  // One automation point as the host sends it: the offset counts frames from the start of the
  // block, the value is normalized to 0 to 1.
  struct Point
  {
    ParamID id;
    int offset;
    double value;
  };
  // Ids on the first MIDI channel, where a controller's number is simply added to the first id.
  // The expected status bytes 0xB0 and 0xE0 carry that same channel 0.
  static constexpr ParamID kCc1 = IPlugVST3::kMidiParamFirstId + 1;
  static constexpr ParamID kCc111 = IPlugVST3::kMidiParamFirstId + 111;
  static constexpr ParamID kBend = IPlugVST3::kMidiParamFirstId + kPitchBend;

  MidiHost() { w.Setup(256); }
  // Runs one host block with the given points. With frames at 0 it acts as a parameter flush
  // without audio.
  void Process(const std::vector<Point>& points, int frames = 256)
  {
    block.changes.Clear();
    for (const Point& p : points)
      block.changes.Add(p.id, p.offset, p.value);
    ASSERT_EQ(w.processor->process(block.Data(frames)), kResultOk);
    // Events are cleared after the call and not before it, because the cases add their notes to
    // the block first and then call Process.
    block.events.Clear();
  }
  // Returns everything since the probe's list was last cleared, over all blocks so far. Offsets
  // are left out, so cases compare order and content only.
  std::vector<std::array<int, 3>> Heard()
  {
    std::vector<std::array<int, 3>> heard;
    for (const iplug::IMidiMsg& m : w.Probe().midi)
      heard.push_back({m.mStatus, m.mData1, m.mData2});
    return heard;
  }

  Wrapped w;
  vst3test::AudioBlock block{256, false};
};

// What a host restoring its session does with every parameter: the component's state, then each stored value
// through the edit controller, then the same values once more as points of a flush without audio and of the first
// block.
void RestoreLikeAHost(MidiHost& h, vst3test::MemoryStream& saved, const std::vector<MidiHost::Point>& stored)
{
  // Both loads read the same stream from its current position, so it has to be rewound before each
  // of them.
  saved.Rewind();
  ASSERT_EQ(h.w.component->setState(&saved), kResultOk);
  saved.Rewind();
  ASSERT_EQ(h.w.controller->setComponentState(&saved), kResultOk);
  for (const MidiHost::Point& p : stored)
    ASSERT_EQ(h.w.controller->setParamNormalized(p.id, p.value), kResultOk);
  // The flush must not use up the restore: the same points come again in the first audio block and
  // have to stay silent there as well.
  h.Process(stored, 0);
  h.Process(stored);
}

// Lists every parameter, the plug-in's own and bypass included, as a point at offset 0. The id is
// looked up by index, since the two differ from bypass onwards.
std::vector<MidiHost::Point> EveryStoredValue(MidiHost& h)
{
  std::vector<MidiHost::Point> stored;
  for (int32 i = 0; i < h.w.controller->getParameterCount(); ++i)
  {
    ParameterInfo info{};
    h.w.controller->getParameterInfo(i, info);
    stored.push_back({info.id, 0, h.w.controller->getParamNormalized(info.id)});
  }
  return stored;
}

// A named sequence of host calls and the exact messages the plug-in should have heard by its end,
// in order. An empty list means that nothing may arrive.
struct MidiHostCase
{
  const char* name;
  std::function<void(MidiHost&)> drive;
  std::vector<std::array<int, 3>> heard;
};

const MidiHostCase kMidiHostCases[] = {
  {"FirstZeroThroughProcessAlone",
   [](MidiHost& h) {
     // The controller already rests at 0, yet the point is heard: outside a restore, a point equal
     // to the current value still counts as a move.
     h.Process({{MidiHost::kCc1, 0, 0.}});
   },
   {{0xB0, 1, 0}}},
  {"ControllerSetBeforeEachProcess",
   [](MidiHost& h)
   {
     // The controller side is given the value before the block brings the same point, so the two
     // are equal on arrival. Each point must still be heard, including the second press at 1.
     for (const auto& [id, value] : {std::pair{MidiHost::kCc1, 0.}, {MidiHost::kCc111, 1.}, {MidiHost::kCc111, 1.}})
     {
       h.w.controller->setParamNormalized(id, value);
       h.Process({{id, 0, value}});
     }
   },
   {{0xB0, 1, 0}, {0xB0, 111, 127}, {0xB0, 111, 127}}},
  {"PitchBendSetBeforeProcess",
   [](MidiHost& h)
   {
     // Full bend is 16383 in 14 bits, which splits into 127 for the low and 127 for the high data
     // byte.
     h.w.controller->setParamNormalized(MidiHost::kBend, 1.);
     h.Process({{MidiHost::kBend, 7, 1.}});
   },
   {{0xE0, 127, 127}}},
  {"ControllerSetAfterProcess",
   [](MidiHost& h)
   {
     // The reverse order: the host updates the controller side after the block. The second round
     // repeats the value of the first and must be heard again.
     for (int b = 0; b < 2; ++b)
     {
       h.Process({{MidiHost::kCc1, 0, 1.}});
       h.w.controller->setParamNormalized(MidiHost::kCc1, 1.);
     }
   },
   {{0xB0, 1, 127}, {0xB0, 1, 127}}},
  {"RepeatsInOneBlock",
   [](MidiHost& h) {
     // Equal values at different offsets are separate presses, so they must not be merged into
     // one.
     h.Process({{MidiHost::kCc111, 0, 1.}, {MidiHost::kCc111, 100, 1.}});
   },
   {{0xB0, 111, 127}, {0xB0, 111, 127}}},
  {"RestoreResendsEveryStoredValueWithoutMoves",
   [](MidiHost& h)
   {
     h.Process({{MidiHost::kCc1, 0, 0.5}, {MidiHost::kBend, 0, 0.75}});
     vst3test::MemoryStream saved;
     ASSERT_EQ(h.w.component->getState(&saved), kResultOk);
     // Read before the values move on, so that the points match the saved state and not the later
     // one.
     const std::vector<MidiHost::Point> stored = EveryStoredValue(h);
     // Moved on before the restore, so the restored values differ from the current ones.
     h.Process({{MidiHost::kCc1, 0, 1.}, {MidiHost::kBend, 0, 0.}});
     // Forgets the four messages caused by the set-up of this case. Of what follows, only the
     // final move may be heard.
     h.w.Probe().midi.clear();
     RestoreLikeAHost(h, saved, stored);
     // A move after the restore's first block is heard, even at the restored value.
     h.Process({{MidiHost::kCc1, 3, 0.5}});
   },
   {{0xB0, 1, 64}}},
  {"RestoreFlushedThroughProcessAlone",
   [](MidiHost& h)
   {
     vst3test::MemoryStream saved;
     ASSERT_EQ(h.w.component->getState(&saved), kResultOk);
     saved.Rewind();
     ASSERT_EQ(h.w.component->setState(&saved), kResultOk);
     // Here the host skips the controller side and the flush, so the first block after setState
     // has to recognise the restored values by itself.
     h.Process(EveryStoredValue(h));
   },
   {}},
  {"PressesRepeatedAtOneValueInTheBlockAfterARestore",
   [](MidiHost& h)
   {
     h.Process({{MidiHost::kCc111, 0, 1.}, {MidiHost::kCc1, 0, 0.5}});
     vst3test::MemoryStream saved;
     ASSERT_EQ(h.w.component->getState(&saved), kResultOk);
     saved.Rewind();
     ASSERT_EQ(h.w.component->setState(&saved), kResultOk);
     // A controller with several points in the block after a restore is being played, not just
     // re-sent. All of its points are heard, the first one at the stored value included.
     h.Process(
       {{MidiHost::kCc111, 0, 1.}, {MidiHost::kCc111, 50, 1.}, {MidiHost::kCc1, 60, 0.5}, {MidiHost::kCc1, 70, 0.5}});
   },
   {{0xB0, 111, 127}, {0xB0, 1, 64}, {0xB0, 111, 127}, {0xB0, 111, 127}, {0xB0, 1, 64}, {0xB0, 1, 64}}},
  {"NoteOnWithVelocityZeroEndsTheNote",
   [](MidiHost& h)
   {
     // 0.8 * 127 = 101.6 becomes 102. Velocity 0 means note-off, so the second event ends the
     // note. 0.001 * 127 would round to 0 and silence the third, so a velocity above zero is
     // raised to at least 1.
     h.block.events.AddNoteOn(0, 60, 0.8f);
     h.block.events.AddNoteOn(100, 60, 0.f);
     h.block.events.AddNoteOn(200, 62, 0.001f);
     h.Process({});
   },
   {{0x90, 60, 102}, {0x80, 60, 0}, {0x90, 62, 1}}},
};

class VST3WrapperMidiHosts : public testing::TestWithParam<MidiHostCase>
{
};
}  // namespace

// Each case gets a fresh instance, since restored values and the message list would otherwise
// carry over. The whole list is compared, so an extra message fails as well as a lost one.
TEST_P(VST3WrapperMidiHosts, EveryControllerMoveAndNoteReachesThePlugin)
{
  MidiHost h;
  GetParam().drive(h);
  EXPECT_EQ(h.Heard(), GetParam().heard);
}

// The case name becomes part of the test name, which GoogleTest allows to hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(HostOrders, VST3WrapperMidiHosts, testing::ValuesIn(kMidiHostCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A block with more controller points than the wrapper holds, beside as many note events: the plug-in hears the
// points in order up to the wrapper's limit, then each controller's last point, and every event.
TEST(VST3Wrapper, MoreControllerPointsThanABlockHoldsKeepEachControllersLastPointAndEveryEvent)
{
  MidiHost h;
  std::vector<MidiHost::Point> points;
  // About 23 points fall on each of the 256 frames. Values step through 0 to 127 and repeat, so
  // each point maps exactly to the data byte i % 128.
  for (int i = 0; i < 6000; ++i)
    points.push_back({MidiHost::kCc1, i * 256 / 6000, double(i % 128) / 127.});
  // These two come after the limit has been reached, so they survive only because the last point
  // of each controller is kept.
  points.push_back({MidiHost::kCc111, 255, 1.});
  points.push_back({MidiHost::kBend, 255, 0.});
  for (int i = 0; i < 6000; ++i)
    h.block.events.AddNoteOn(i % 256, 60, 0.5f);
  h.Process(points);
  const std::vector<std::array<int, 3>> heard = h.Heard();
  const auto count = [&](int status, int data1)
  { return std::count_if(heard.begin(), heard.end(), [&](const auto& m) { return m[0] == status && m[1] == data1; }); };
  // Notes do not compete with controller points for room: losing a note-off would leave a note
  // hanging.
  EXPECT_EQ(count(0x90, 60), 6000);
  EXPECT_EQ(count(0xB0, 111), 1);
  EXPECT_EQ(count(0xE0, 0), 1);
  EXPECT_LE(count(0xB0, 1), iplug::IPlugVST3::kMaxBlockChanges);
  // The limit must also be used nearly in full. Without this lower bound, a wrapper that kept only
  // the last points would pass.
  EXPECT_GT(count(0xB0, 1), iplug::IPlugVST3::kMaxBlockChanges - 8);
  // CC 1's last point is the last of it heard.
  int lastCc1 = -1;
  for (const auto& m : heard)
    if (m[0] == 0xB0 && m[1] == 1)
      lastCc1 = m[2];
  // 5999 % 128 is 111. The controller has to end where the host left it, even though points before
  // the last one were dropped.
  EXPECT_EQ(lastCc1, 5999 % 128);
}

// A note takes effect where it lies in the host's block, whatever the block's length: the plug-in has rendered
// the frames before it, less at most the few frames that let close events share a slice.
TEST(VST3Wrapper, NotesStartAtTheirOffsetInAnyBlockLength)
{
  // Runs enough blocks to reach the wanted frame. Frame 3000 in blocks of 512 lies in the sixth
  // block, index 5, at offset 3000 - 2560 = 440.
  for (const int blockFrames : {512, 4096, 65536})
    for (const int at : {0, 1, 3000, 4095})
    {
      Wrapped w;
      w.Setup(blockFrames);
      vst3test::AudioBlock block(blockFrames, false);
      const int offset = at % blockFrames;
      long blockStart = 0;
      for (int b = 0; b <= at / blockFrames; ++b)
      {
        block.events.Clear();
        if (b == at / blockFrames)
        {
          block.events.AddNoteOn(offset, 60, 1.f);
        }
        // Overwritten on every pass, so after the loop it holds the frame at which the note's own
        // block began.
        blockStart = w.Probe().framesProcessed;
        ASSERT_EQ(w.processor->process(block.Data(blockFrames)), kResultOk);
      }
      const std::string where = std::to_string(at) + " in blocks of " + std::to_string(blockFrames);
      ASSERT_EQ(w.Probe().midiAtFrame.size(), 1u) << where;
      const long started = w.Probe().midiAtFrame[0] - blockStart;
      EXPECT_LE(started, offset) << where;
      // The note may start up to 15 frames early, at the start of the slice it shares, but never
      // late.
      EXPECT_GT(started, offset - 16) << where;
      // The whole host block must be rendered, however many slices the note caused.
      EXPECT_EQ(w.Probe().framesProcessed - blockStart, blockFrames) << where;
    }
}

// A parameter the plug-in sets while it processes reaches the host through that process call's output parameter
// changes, at its place in the host's block; a host that passes none hears of it as a gesture on its UI thread.
TEST(VST3Wrapper, ParametersSetWhileProcessingReachTheHostFromThatProcessCall)
{
  vst3test::RecordingHandler handler;  // outlives the instance that holds it
  Wrapped w;
  w.controller->setComponentHandler(&handler);
  w.Setup(512);
  // Makes the probe set this parameter from the incoming controller while it is inside process.
  w.Probe().controllerSets = ProbePlug::kSwitch;
  IMidiMapping* mapping = nullptr;
  ASSERT_EQ(w.component->queryInterface(IMidiMapping::iid, reinterpret_cast<void**>(&mapping)), kResultOk);
  ParamID wheel = 0;
  ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, 1, wheel), kResultOk);
  mapping->release();
  handler.calls.clear();

  vst3test::AudioBlock block(512, false);
  block.changes.Add(wheel, 300, 1.);
  ASSERT_EQ(w.processor->process(block.Data(512)), kResultOk);
  // Only the parameter the plug-in set is reported. The wheel movement came from the host and is
  // not sent back to it.
  ASSERT_EQ(block.outChanges.getParameterCount(), 1);
  IParamValueQueue* queue = block.outChanges.getParameterData(0);
  EXPECT_EQ(queue->getParameterId(), ParamID(ProbePlug::kSwitch));
  ASSERT_EQ(queue->getPointCount(), 1);
  int32 offset = 0;
  ParamValue value = 0.;
  ASSERT_EQ(queue->getPoint(0, offset, value), kResultOk);
  // The offset counts from the start of the host's block, although the plug-in was working in a
  // slice that began later.
  EXPECT_EQ(offset, 300);
  EXPECT_EQ(value, 1.);
  EXPECT_EQ(w.controller->getParamNormalized(ProbePlug::kSwitch), 1.);
  // The output changes have already told the host, so a gesture on top would record the same edit
  // twice.
  EXPECT_TRUE(handler.calls.empty());

  block.changes.Clear();
  block.changes.Add(wheel, 40, 0.);
  ProcessData& data = block.Data(512);
  data.outputParameterChanges = nullptr;
  // A separate thread stands in for the host's audio thread. It is joined at once, so the probe
  // and the handler can be read without locking.
  std::thread audio([&] { w.processor->process(data); });
  audio.join();
  EXPECT_TRUE(handler.calls.empty()) << "the handler is called on the UI thread only";
  // Delivers what the audio thread left in the queue. Without output changes this is the only way
  // the edit gets to the host.
  w.wrapper->PumpUIThread();
  ASSERT_EQ(handler.calls.size(), 3u);
  EXPECT_EQ(handler.calls[0].kind, 'b');
  EXPECT_EQ(handler.calls[1].kind, 'p');
  EXPECT_EQ(handler.calls[1].id, ParamID(ProbePlug::kSwitch));
  EXPECT_EQ(handler.calls[1].value, 0.);
  EXPECT_EQ(handler.calls[1].thread, std::this_thread::get_id());
  EXPECT_EQ(handler.calls[2].kind, 'e');
  w.controller->setComponentHandler(nullptr);
}

// The host asks for 600 frames after a set-up of 256, so the echoed note comes out of a later
// slice and its offset has to be moved back onto the host's timeline.
TEST(VST3Wrapper, MidiOutputReachesTheHostOnlyThroughAnActiveEventBus)
{
  Wrapped w;
  w.Setup(256);
  w.Probe().echoMidi = true;
  ASSERT_EQ(w.component->getBusCount(kEvent, kOutput), 1);
  BusInfo bus{};
  ASSERT_EQ(w.component->getBusInfo(kEvent, kOutput, 0, bus), kResultOk);
  // An output that starts inactive keeps the plug-in silent towards hosts that never asked for its
  // MIDI.
  EXPECT_EQ(bus.flags & BusInfo::kDefaultActive, 0u);

  vst3test::AudioBlock block(600, false);
  block.events.AddNoteOn(300, 64, 1.f, 5);
  ASSERT_EQ(w.processor->process(block.Data(600)), kResultOk);
  EXPECT_TRUE(block.outEvents.Events().empty());

  ASSERT_EQ(w.component->activateBus(kEvent, kOutput, 0, true), kResultOk);
  // The same block is sent again with its note still in it, so activating the bus is the only
  // difference between the two runs.
  ASSERT_EQ(w.processor->process(block.Data(600)), kResultOk);
  ASSERT_EQ(block.outEvents.Events().size(), 1u);
  const Event& e = block.outEvents.Events()[0];
  EXPECT_EQ(e.type, Event::kNoteOnEvent);
  EXPECT_EQ(e.sampleOffset, 300);  // back on the host's block timeline, whatever slice it came from
  EXPECT_EQ(e.noteOn.pitch, 64);
  EXPECT_EQ(e.noteOn.channel, 5);
  EXPECT_FLOAT_EQ(e.noteOn.velocity, 1.f);
}

// Saves three values, changes them, then offers broken streams before the good one. Each broken
// stream must be refused as a whole, without a partial load.
TEST(VST3Wrapper, StateRoundTripsAndBadStreamsChangeNothing)
{
  vst3test::RecordingHandler handler;  // outlives the instance that holds it
  Wrapped w;
  w.controller->setComponentHandler(&handler);
  w.controller->setParamNormalized(ProbePlug::kGain, 0.8);
  w.controller->setParamNormalized(ProbePlug::kMode, 1.);
  w.controller->setParamNormalized(IPlugVST3::kBypassParamId, 1.);
  vst3test::MemoryStream saved;
  ASSERT_EQ(w.component->getState(&saved), kResultOk);

  w.controller->setParamNormalized(ProbePlug::kGain, 0.1);
  w.controller->setParamNormalized(ProbePlug::kMode, 0.);
  w.controller->setParamNormalized(IPlugVST3::kBypassParamId, 0.);
  const auto valuesNow = [&]
  {
    return std::vector<double>{w.controller->getParamNormalized(ProbePlug::kGain),
                               w.controller->getParamNormalized(ProbePlug::kMode),
                               w.controller->getParamNormalized(IPlugVST3::kBypassParamId)};
  };
  const std::vector<double> before = valuesNow();

  const std::vector<uint8_t>& bytes = saved.Bytes();
  // Tries every shorter length, from the empty stream to one byte short, so a cut inside any field
  // is covered.
  for (size_t length = 0; length < bytes.size(); ++length)
  {
    vst3test::MemoryStream truncated({bytes.begin(), bytes.begin() + static_cast<long>(length)});
    EXPECT_EQ(w.component->setState(&truncated), kResultFalse) << "length " << length;
  }
  // A fixed seed gives the same 200 streams on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial)
  {
    std::vector<uint8_t> garbage(random() % 200);
    for (auto& b : garbage)
      b = static_cast<uint8_t>(random());
    vst3test::MemoryStream stream(garbage);
    EXPECT_EQ(w.component->setState(&stream), kResultFalse);
  }
  ASSERT_GE(bytes.size(), 4u);
  // All of the state is valid except its last four bytes, the bypass word, which now holds 7. The
  // refusal comes after everything else has been read, so values may only be applied once the
  // whole stream has been checked.
  std::vector<uint8_t> badBypass(bytes.begin(), bytes.end() - 4);
  const uint8_t badWord[4] = {7, 0, 0, 0};
  badBypass.insert(badBypass.end(), badWord, badWord + 4);
  vst3test::MemoryStream badBypassStream(badBypass);
  EXPECT_EQ(w.component->setState(&badBypassStream), kResultFalse);
  EXPECT_EQ(valuesNow(), before);
  handler.calls.clear();

  // Writing left the stream at its end, so it has to be rewound before it can be read.
  saved.Rewind();
  ASSERT_EQ(w.component->setState(&saved), kResultOk);
  saved.Rewind();
  ASSERT_EQ(w.controller->setComponentState(&saved), kResultOk);
  EXPECT_NEAR(w.controller->getParamNormalized(ProbePlug::kGain), 0.8, 1e-12);
  EXPECT_DOUBLE_EQ(w.controller->getParamNormalized(ProbePlug::kMode), 1.);
  EXPECT_DOUBLE_EQ(w.controller->getParamNormalized(IPlugVST3::kBypassParamId), 1.);
  // The controller keeps no state of its own: nothing is stored twice, and its restore changes nothing.
  vst3test::MemoryStream controllerState;
  ASSERT_EQ(w.controller->getState(&controllerState), kResultOk);
  EXPECT_TRUE(controllerState.Bytes().empty());
  vst3test::MemoryStream stale(bytes);
  // The stream holds a gain of 0.8. The controller's setState accepts it but must leave the 0.2
  // set here in place.
  w.controller->setParamNormalized(ProbePlug::kGain, 0.2);
  ASSERT_EQ(w.controller->setState(&stale), kResultOk);
  EXPECT_NEAR(w.controller->getParamNormalized(ProbePlug::kGain), 0.2, 1e-12);
  w.controller->setParamNormalized(ProbePlug::kGain, 0.8);
  // The host is told to read every value back.
  ASSERT_FALSE(handler.calls.empty());
  // The last call is still the restart request, although the gain was set twice since the restore:
  // values set by the host are not echoed to its handler.
  EXPECT_EQ(handler.calls.back().kind, 'r');
  EXPECT_EQ(static_cast<int>(handler.calls.back().value), kParamValuesChanged);
  w.controller->setComponentHandler(nullptr);
}

TEST(VST3Wrapper, BypassFadesToTheDryInputWithoutAJump)
{
  Wrapped w;
  w.Setup(256);
  // The wet level is 0.5 * 10^(-24/20), about 0.032, far from the dry 0.5, so a hard switch would
  // be a step of about 0.47.
  w.controller->setParamNormalized(ProbePlug::kGain, 0.);  // -24 dB wet
  vst3test::AudioBlock block(256, false);
  for (int i = 0; i < 256; ++i)
    block.In32(0)[i] = block.In32(1)[i] = 0.5f;
  ASSERT_EQ(w.processor->process(block.Data(256)), kResultOk);
  block.changes.Add(IPlugVST3::kBypassParamId, 0, 1.);
  // Begins with the last sample before bypass, so the step across the block boundary is measured
  // too.
  float previous = block.Out32(0)[255];
  float largestStep = 0.f;
  for (int b = 0; b < 4; ++b)
  {
    ASSERT_EQ(w.processor->process(block.Data(256)), kResultOk);
    block.changes.Clear();
    for (int i = 0; i < 256; ++i)
    {
      largestStep = std::max(largestStep, std::abs(block.Out32(0)[i] - previous));
      previous = block.Out32(0)[i];
    }
  }
  EXPECT_FLOAT_EQ(block.Out32(0)[255], 0.5f);
  // No step may reach 0.0025. Covering a distance of about 0.47, the fade therefore has to last at
  // least some 187 frames, and the four blocks give it 1024 to finish.
  EXPECT_LT(largestStep, 0.5f / 200.f);
}

TEST(VST3Wrapper, LatencyChangesAreReported)
{
  vst3test::RecordingHandler handler;  // outlives the instance that holds it
  Wrapped w;
  w.controller->setComponentHandler(&handler);
  // Has to be set before Setup, since the probe reports its latency during the set-up and the host
  // must hear of the change from there.
  w.Probe().latencyToReport = 64;
  w.Setup(512);
  EXPECT_EQ(w.processor->getLatencySamples(), 64u);
  ASSERT_FALSE(handler.calls.empty());
  EXPECT_EQ(handler.calls.back().kind, 'r');
  EXPECT_EQ(static_cast<int>(handler.calls.back().value), kLatencyChanged);
  w.controller->setComponentHandler(nullptr);
}

// The thread that creates the instance counts as its UI thread. Edits made there go to the handler
// directly, those from elsewhere wait in the queue until that thread pumps.
TEST(VST3Wrapper, ConcurrentEditsFromOtherThreadsReachTheHandlerOnTheUIThread)
{
  vst3test::RecordingHandler handler;  // outlives the instance that holds it
  Wrapped w;
  w.controller->setComponentHandler(&handler);

  // On the UI thread the host hears at once.
  w.Probe().SetParameterValue(ProbePlug::kGain, 0.25);
  // One edit is three calls: begin, perform and end. Hosts need the bracket to record automation.
  ASSERT_EQ(handler.calls.size(), 3u);
  handler.calls.clear();

  std::thread audio(
    [&]
    {
      w.Probe().BeginInformHostOfParamChangeFromUI(ProbePlug::kSwitch);
      w.Probe().SendParameterValueFromUI(ProbePlug::kSwitch, 1.);
      w.Probe().EndInformHostOfParamChangeFromUI(ProbePlug::kSwitch);
    });
  audio.join();
  EXPECT_TRUE(handler.calls.empty());
  w.wrapper->PumpUIThread();
  ASSERT_EQ(handler.calls.size(), 3u);
  EXPECT_EQ(handler.calls[0].kind, 'b');
  EXPECT_EQ(handler.calls[1].kind, 'p');
  EXPECT_DOUBLE_EQ(handler.calls[1].value, 1.);
  EXPECT_EQ(handler.calls[2].kind, 'e');
  for (const auto& call : handler.calls)
  {
    EXPECT_EQ(call.id, ParamID(ProbePlug::kSwitch));
    // The handler must see the test's own thread and not the one that made the edit, because hosts
    // expect these calls on the UI thread.
    EXPECT_EQ(call.thread, std::this_thread::get_id());
  }
  w.controller->setComponentHandler(nullptr);
}

// A host context that offers a run loop, as Linux hosts do: the instance's idle timer lives on it.
TEST(VST3Wrapper, ConcurrentEditsAreDeliveredByTheHostRunLoopTimer)
{
  vst3test::TestRunLoop runLoop;
  vst3test::RecordingHandler handler;
  {
    Wrapped w;
    // The instance is shut down and initialized again, this time with the run loop as its host
    // context. The timer is taken from that context during initialize.
    w.component->terminate();
    ASSERT_EQ(w.component->initialize(&runLoop), kResultOk);
    ASSERT_EQ(runLoop.Timers(), 1u);
    EXPECT_EQ(runLoop.TimerPeriod(0), std::chrono::milliseconds(20));
    w.controller->setComponentHandler(&handler);
    std::thread audio([&] { w.Probe().SetParameterValue(ProbePlug::kMode, 0.); });
    audio.join();
    EXPECT_TRUE(handler.calls.empty());
    // No manual pump here: the timer alone has to empty the queue.
    runLoop.FireAllTimers();
    EXPECT_EQ(handler.calls.size(), 3u);
  }
  // Gone with the instance.
  EXPECT_EQ(runLoop.Timers(), 0u);
}

TEST(VST3Wrapper, AHostTimerFiringALittleEarlyStillTicks)
{
  vst3test::TestRunLoop runLoop;
  Wrapped w;
  w.component->terminate();
  ASSERT_EQ(w.component->initialize(&runLoop), kResultOk);
  ASSERT_EQ(runLoop.Timers(), 1u);
  // The first tick sets the moment from which the next interval is measured.
  runLoop.FireAllTimers();
  const int ticks = w.Probe().idleTicks;
  // Hosts round their timers: a 20 ms timer may come 17 ms after the last.
  std::this_thread::sleep_for(std::chrono::milliseconds(17));
  runLoop.FireAllTimers();
  // Exactly one more tick. A strict 20 ms comparison would skip this call and halve the idle rate
  // on such hosts.
  EXPECT_EQ(w.Probe().idleTicks, ticks + 1);
}

// Each request carries its producer in paramIdx and a running number in value, which lets the
// single consumer check loss, repetition and order without any further bookkeeping.
TEST(VST3Wrapper, HostRequestQueueConcurrentProducersLoseNothing)
{
  iplug::HostRequestQueue queue;
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 20000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back(
      [&, p]
      {
        // Push returns false when the queue is full, so the producer yields and tries the same
        // request again until the consumer has made room.
        for (int i = 0; i < kPerProducer; ++i)
          while (!queue.Push({iplug::HostRequest::Kind::PerformEdit, p, static_cast<double>(i)}))
            std::this_thread::yield();
      });
  std::vector<int> next(kProducers, 0);
  int received = 0;
  while (received < kProducers * kPerProducer)
  {
    iplug::HostRequest r;
    if (!queue.Pop(r))
    {
      std::this_thread::yield();
      continue;
    }
    // Each producer's requests arrive in the order it pushed them.
    ASSERT_EQ(r.value, next[static_cast<size_t>(r.paramIdx)]++);
    ++received;
  }
  for (auto& t : producers)
    t.join();
  iplug::HostRequest r;
  // Everything sent has been counted, so anything left over would be a duplicate.
  EXPECT_FALSE(queue.Pop(r));
}

TEST(VST3Wrapper, ConstructionFailureReturnsNullInsteadOfThrowing)
{
  std::mutex lock;
  // The lambda only throws, so its return type has to be written out. An exception must not cross
  // the plug-in's binary interface, so Create turns it into null.
  FUnknown* made = IPlugVST3::Create([](const iplug::InstanceInfo&) -> std::unique_ptr<iplug::IPlug>
                                     { throw std::runtime_error("no memory"); },
                                     EEdition::Instrument, lock);
  EXPECT_EQ(made, nullptr);
  EXPECT_TRUE(lock.try_lock());  // released on the way out
  lock.unlock();
}

TEST(VST3Strings, FieldsAreAlwaysTerminatedAndCutOnCharacterBoundaries)
{
  char8 narrow[8];
  iplug::CopyToField(narrow, "Quillfen FX");
  // Eight bytes hold seven characters and the terminator.
  EXPECT_STREQ(narrow, "Quillfe");
  // The text up to the second arrow takes 2 + 3 + 2 = 7 bytes and fills the field exactly, so the
  // arrow is dropped whole.
  iplug::CopyToField(narrow, "ab→cd→");  // "→" is three bytes and must not be split
  EXPECT_STREQ(narrow, "ab→cd");
  iplug::CopyToField(narrow, "Fx");
  EXPECT_STREQ(narrow, "Fx");
  // The rest of the field is zeroed, so nothing of the longer text before it remains in what the
  // host reads.
  for (int i = 2; i < 8; ++i)
    EXPECT_EQ(narrow[i], 0);
  char16 wide[4];
  iplug::CopyToField(wide, "𝄞𝄞");  // surrogate pairs: only one fits with its terminator
  // Each clef takes two units. Two of them need four and a terminator, which is one more than the
  // field has.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)).size(), 2u);
  EXPECT_EQ(iplug::Utf16ToUtf8(wide, 4), "𝄞");
  // Texts already in UTF-16 are cut the same way.
  iplug::CopyToField(wide, std::u16string_view(u"ab𝄞"));
  // Here the pair would take the terminator's place, and keeping only its first half would leave
  // an invalid text, so the whole character goes.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), u"ab");
  EXPECT_EQ(wide[3], 0);
  iplug::CopyToField(wide, std::u16string_view(u"a𝄞c"));
  // One unit, a pair and the terminator fill the four units exactly, so only the last letter is
  // cut.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), u"a𝄞");
  // An invalid byte becomes the replacement character and decoding goes on after it. The literal
  // is split because the hex escape would otherwise swallow the letter a.
  EXPECT_EQ(iplug::Utf8ToUtf16("\xff"
                               "a"),
            u"\xfffd"
            u"a");
}
