// Sessions: surface input to controller events, device records, bank changes and feedback rendering.
#include "controllers/kelvaro/BasicControllerSession.h"
#include "controllers/kelvaro/MonomeDevices.h"
#include "controllers/kelvaro/TwisterDevice.h"
#include "tests/controllers/kelvaro/FakeTransports.h"

#include <gtest/gtest.h>

namespace kelvaro
{
namespace
{
using test::FakeMIDIPortScanner;
using test::FakeSerialOSCClient;

// Drives a session by hand, without a runtime or real hardware. Surface events go in through the
// session's callbacks and come out as controller events in the recording adapter; in the other
// direction, poll asks the same adapter for a frame and renders it onto surfaces that keep what
// was written. Tests replace the adapter's frame between polls to see what a new frame changes.
// Surfaces are declared before their session, because the session unregisters from them when it is
// destroyed and they must still exist then.
struct RecordingAdapter final : ProductControllerAdapter
{
  std::string productId() const override { return "test"; }
  int integerQuery() const override { return 0; }
  std::vector<ControllerProfile> builtInProfiles() const override { return {}; }
  std::vector<ParameterDescriptor> listParameters() const override { return {}; }
  void onDeviceAttached(const ControllerDeviceInfo& i) override { attached.push_back(i.id); }
  void onDeviceDetached(const ControllerDeviceInfo& i) override { detached.push_back(i.id); }
  void handleEvent(const ControllerEvent& e) override { events.push_back(e); }
  FeedbackFrame buildFeedback() override
  {
    // Counting the calls tells a poll that asked for no frame from one that got an empty frame.
    ++framesBuilt;
    return frame;
  }

  int framesBuilt = 0;
  std::vector<std::string> attached;
  std::vector<std::string> detached;
  std::vector<ControllerEvent> events;
  FeedbackFrame frame;
};

// An arc surface that keeps the levels the renderer wrote.
struct RecordingArc final : ArcSurface
{
  Info info() const override { return {rings, 64}; }
  void setListener(ArcSurface::Listener* l) override { listenerPtr = l; }
  ArcSurface::Listener* listener() const override { return listenerPtr; }
  // Single LED writes are dropped, so the levels kept here come from whole-ring writes.
  void setLed(int, int, uint8_t) override {}
  void setRing(int ring, const LevelMap& levels) override
  {
    if (ring >= 0 && ring < rings)
      shown[static_cast<size_t>(ring)] = levels;
  }
  void setRingAll(int ring, uint8_t level) override
  {
    if (ring >= 0 && ring < rings)
      shown[static_cast<size_t>(ring)].fill(level);
  }
  void flush() override { ++flushes; }

  // Must not exceed the 4 entries of shown, because the range checks above test against this
  // value.
  int rings = 4;
  std::array<LevelMap, 4> shown{};
  ArcSurface::Listener* listenerPtr = nullptr;
  int flushes = 0;
};

struct RecordingDisplay final : DisplaySurface
{
  void setListener(DisplaySurface::Listener* l) override { listenerPtr = l; }
  DisplaySurface::Listener* listener() const override { return listenerPtr; }
  void clear() override { log.push_back("clear"); }
  void setLine(int line, const std::string& text) override { log.push_back(std::to_string(line) + ":" + text); }
  void flush() override { log.push_back("flush"); }
  DisplaySurface::Listener* listenerPtr = nullptr;
  // All calls share one log, so a test can check their order as well as their text.
  std::vector<std::string> log;
};

// Counts exact matches only: a partly lit LED at level 6 is not part of the count for level 10.
int Lit(const LevelMap& levels, uint8_t level)
{
  return static_cast<int>(std::count(levels.begin(), levels.end(), level));
}
}  // namespace

TEST(Session, InputBecomesControllerEvents)
{
  RecordingAdapter adapter;
  BasicControllerSession session({"s", &adapter});
  // The first two events differ only in the third field: 0 comes out as pressed, -1 as not
  // pressed, and both have the value 0.
  session.onArcEvent({1, 0.f, 0});
  session.onArcEvent({1, 0.f, -1});
  session.onArcEvent({1, 1.f, -1});
  session.onGridKey({3, 12, 1.f, true});
  session.onEncoderEvent({2, 5, 0.25f, false, false});
  // The last flag tells a push from a turn, and the one before it tells down from up: true, true
  // is a press and false, true a release.
  session.onEncoderEvent({2, 5, 0.f, true, true});
  session.onEncoderEvent({2, 5, 0.f, false, true});
  session.onButtonEvent({7, false, 0.5f});
  ASSERT_EQ(adapter.events.size(), 8u);
  const auto& e = adapter.events;
  EXPECT_EQ(e[0].type, ControllerEventType::ArcRing);
  EXPECT_TRUE(e[0].pressed);
  EXPECT_EQ(e[0].value, 0.f);
  EXPECT_FALSE(e[1].pressed);
  EXPECT_EQ(e[2].value, 1.f);
  EXPECT_EQ(e[2].controlKey, "arc:1");
  EXPECT_EQ(e[2].subIndex, -1);
  EXPECT_EQ(e[3].controlKey, "grid:3:12");
  EXPECT_EQ(e[3].index, 3);
  EXPECT_EQ(e[3].subIndex, 12);
  EXPECT_EQ(e[4].type, ControllerEventType::EncoderTurn);
  EXPECT_EQ(e[4].controlKey, "encoder:2:5");
  EXPECT_EQ(e[4].groupKey, "bank:2");
  EXPECT_EQ(e[4].value, 0.25f);
  EXPECT_EQ(e[5].type, ControllerEventType::EncoderPress);
  // The value of a press comes from its pressed state, as the event's delta was 0.
  EXPECT_EQ(e[5].value, 1.f);
  EXPECT_EQ(e[6].type, ControllerEventType::EncoderRelease);
  EXPECT_EQ(e[7].type, ControllerEventType::ButtonUp);
  EXPECT_EQ(e[7].controlKey, "button:7");
  // Negative numbers go into the key as they are, neither clamped nor rejected.
  EXPECT_EQ(GridKey(-1, 0), "grid:-1:0");
}

TEST(Session, AttachTwiceKeepsOneRecordAndTheNewSurfaces)
{
  RecordingAdapter adapter;
  RecordingArc first;
  RecordingArc second;
  {
    // The inner scope destroys the session while both arcs still exist, so its unregistering can
    // be checked afterwards.
    BasicControllerSession session({"s", &adapter});
    session.attachDevice({"a", "arc", ControllerDeviceKind::Arc, true}, {.arc = &first});
    // The same id again swaps the surfaces of the existing record: the first arc loses its
    // listener, the second gains it, and the adapter hears of no second attachment.
    session.attachDevice({"a", "arc", ControllerDeviceKind::Arc, true}, {.arc = &second});
    EXPECT_EQ(session.devices().size(), 1u);
    EXPECT_EQ(first.listener(), nullptr);
    EXPECT_EQ(second.listener(), &session);
    EXPECT_EQ(adapter.attached, std::vector<std::string>{"a"});
    // An id that was never attached is ignored, and the adapter is not told.
    session.detachDevice("nobody");
    EXPECT_TRUE(adapter.detached.empty());
    session.attachDevice({"b", "arc", ControllerDeviceKind::Arc, true}, {.arc = &first});
    session.detachDevice("b");
    EXPECT_EQ(adapter.detached, std::vector<std::string>{"b"});
    EXPECT_EQ(first.listener(), nullptr);
  }
  EXPECT_EQ(second.listener(), nullptr) << "a destroyed session leaves no registration behind";
}

TEST(Session, ArcRenderingLevels)
{
  RecordingAdapter adapter;
  RecordingArc arc;
  BasicControllerSession session({"s", &adapter});
  session.attachDevice({"a", "arc", ControllerDeviceKind::Arc, true}, {.arc = &arc});
  adapter.frame.items = {{"arc:0", "", 0.5f, 0, "", false},
                         {"arc:1", "", 0.51f, 0, "", false},
                         {"arc:2", "", 1.f, 0, "", true},
                         {"arc:3", "", -0.2f, 0, "", false}};
  // The old level 9 proves that the ring is really written: -0.2 counts as 0 and must darken all
  // 64 LEDs.
  arc.shown[3].fill(9);
  session.poll();
  EXPECT_EQ(Lit(arc.shown[0], 10), 32);
  EXPECT_EQ(arc.shown[0][32], 0);
  EXPECT_EQ(Lit(arc.shown[1], 10), 32);
  // 0.51 x 64 = 32.64, so 32 LEDs are full and the next one shows the remainder: 0.64 x 10 = 6.4,
  // which gives 6.
  EXPECT_EQ(arc.shown[1][32], 6);
  // The item's last field, set only for this ring, raises the lit level from 10 to 15.
  EXPECT_EQ(Lit(arc.shown[2], 15), 64);
  EXPECT_EQ(Lit(arc.shown[3], 0), 64);
  EXPECT_EQ(arc.flushes, 1);

  // Neither a key without a ring number nor one past the last ring reaches a ring. Ring 0 was lit
  // by the poll before, so it has to be cleared.
  adapter.frame.items = {{"arc", "", 1.f, 0, "", false}, {"arc:9", "", 1.f, 0, "", false}};
  session.poll();
  EXPECT_EQ(Lit(arc.shown[0], 0), 64) << "a frame without an item leaves the ring dark";
}

TEST(Session, FeedbackIsBuiltOnlyWhileADeviceIsAttached)
{
  RecordingAdapter adapter;
  RecordingArc arc;
  BasicControllerSession session({"s", &adapter});
  // Without a device, poll does not ask for a frame. The same holds after the detach below, where
  // the count stays at 1.
  session.poll();
  EXPECT_EQ(adapter.framesBuilt, 0);
  session.attachDevice({"a", "arc", ControllerDeviceKind::Arc, true}, {.arc = &arc});
  session.poll();
  EXPECT_EQ(adapter.framesBuilt, 1);
  EXPECT_EQ(arc.flushes, 1);
  session.detachDevice("a");
  session.poll();
  EXPECT_EQ(adapter.framesBuilt, 1);
}

TEST(Session, EncoderDefaultsAndBankEvents)
{
  RecordingAdapter adapter;
  FakeMIDIPortScanner scanner;
  TwisterDevice twister(&scanner, "tw");
  BasicControllerSession session({"s", &adapter});
  // The session is not yet listening when the bank changes, so the one bank event below must come
  // from the session finding bank 2 already selected. A second poll does not repeat it.
  twister.setBank(2);
  session.attachDevice({"tw", "Twister", ControllerDeviceKind::Encoder, true}, {.encoder = &twister});
  adapter.frame.items = {{"encoder:2:1", "", 1.f, 0x05000000, "", false}};
  session.poll();
  ASSERT_EQ(adapter.events.size(), 1u);
  EXPECT_EQ(adapter.events[0].type, ControllerEventType::EncoderBankChanged);
  EXPECT_EQ(adapter.events[0].index, 2);
  EXPECT_EQ(adapter.events[0].controlKey, "encoder-bank");
  EXPECT_EQ(adapter.events[0].groupKey, "bank:2");
  session.poll();
  EXPECT_EQ(adapter.events.size(), 1u);
  // Encoder 1 of bank 2 (controller 33) shows the item; the others value 0 and colour 0.
  bool sawItem = false;
  // The last matching message decides. The controller number is 2 x 16 + 1 = 33, and the value 1
  // is sent as 127.
  for (const auto& s : scanner.sent)
    if (s.message.number == 33 && s.message.channel == 1)
      sawItem = s.message.value == 127;
  EXPECT_TRUE(sawItem);
}

TEST(Session, DisplaysAndNullAdapter)
{
  RecordingAdapter adapter;
  RecordingDisplay display;
  BasicControllerSession session({"s", &adapter});
  // The kind is Grid, yet display items are rendered: the surface handed over decides that, not
  // the kind.
  session.attachDevice({"d", "display", ControllerDeviceKind::Grid, true}, {.display = &display});
  adapter.frame.clearDisplays = true;
  adapter.frame.items = {{"display:1", "", 0.f, 0, "", false},
                         {"display:2", "", 0.f, 0, "Hi", false},
                         {"display:-1", "", 0.f, 0, "No", false}};
  session.poll();
  // Only display:2 leads to a line, the index -1 being dropped; clear comes before the text and
  // flush after it.
  EXPECT_EQ(display.log, (std::vector<std::string>{"clear", "2:Hi", "flush"}));

  RecordingArc arc;
  // With a null adapter the session still keeps device records, while events and polls pass
  // without effect and nothing is flushed.
  BasicControllerSession idle({"idle", nullptr});
  idle.attachDevice({"a", "arc", ControllerDeviceKind::Arc, true}, {.arc = &arc});
  idle.onArcEvent({0, 1.f, -1});
  idle.poll();
  EXPECT_EQ(arc.flushes, 0);
  EXPECT_EQ(idle.devices().size(), 1u);
}
}  // namespace kelvaro
