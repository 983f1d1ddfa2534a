// Runtime: device records and sessions, discovery through the standalone runtime, and the port-name tables.
#include "controllers/kelvaro/ControllerRuntime.h"
#include "tests/controllers/kelvaro/FakeTransports.h"

#include <gtest/gtest.h>

namespace kelvaro
{
namespace
{
using test::CC;
using test::FakeMIDIPortScanner;
using test::FakeSerialOSCClient;

// Checks the port-name rules and both runtimes by logging callbacks as short texts and comparing
// whole logs, so order and count are tested together. CountingAdapter logs what a session passes
// on, and Observed logs what the standalone runtime reports about its hardware. The standalone
// test calls the runtime's listener methods itself, in place of real transports, while the fakes
// count what the runtime asks of them. Fakes, adapter and observer are declared before the runtime
// because it is given plain pointers to them.
struct Observed final : StandaloneControllerRuntime::Observer
{
  void gridConnected(const SerialOSCDevice& d) override { log.push_back("grid+ " + d.id); }
  void gridRemoved(const SerialOSCDevice& d) override { log.push_back("grid- " + d.id); }
  void arcConnected(const SerialOSCDevice& d) override { log.push_back("arc+ " + d.id); }
  void arcRemoved(const SerialOSCDevice& d) override { log.push_back("arc- " + d.id); }
  void twisterConnected(const MIDIPortInfo& p) override { log.push_back("tw+ " + p.id); }
  void twisterRemoved(const MIDIPortInfo& p) override { log.push_back("tw- " + p.id); }
  std::vector<std::string> log;
};

// The query methods return empty values, so only attach, detach and event calls leave a trace in
// the log.
struct CountingAdapter final : ProductControllerAdapter
{
  std::string productId() const override { return "t"; }
  int integerQuery() const override { return 0; }
  std::vector<ControllerProfile> builtInProfiles() const override { return {}; }
  std::vector<ParameterDescriptor> listParameters() const override { return {}; }
  void onDeviceAttached(const ControllerDeviceInfo& i) override { log.push_back("attach " + i.id); }
  void onDeviceDetached(const ControllerDeviceInfo& i) override { log.push_back("detach " + i.id); }
  void handleEvent(const ControllerEvent& e) override { log.push_back("event " + e.controlKey); }
  FeedbackFrame buildFeedback() override { return {}; }
  std::vector<std::string> log;
};

// Sets the type text, kind and ring count together so that they agree; the other fields keep their
// defaults. A ring count of 0 makes the unusable record the discovery test needs.
SerialOSCDevice Arc(const std::string& id, int rings)
{
  SerialOSCDevice d;
  d.id = id;
  d.type = "monome arc " + std::to_string(rings);
  d.kind = SerialOSCDevice::kKindArc;
  d.ringCount = rings;
  return d;
}
}  // namespace

TEST(PortNames, TwisterFaderfoxAndFeedbackSuggestions)
{
  EXPECT_TRUE(MatchesTwisterPort({"x:1", "Midi Fighter Twister"}));
  // Here the word stands in the id and not in the name, and in capitals: either field may match,
  // whatever the case.
  EXPECT_TRUE(MatchesTwisterPort({"TWISTER 20:0", "USB MIDI"}));
  EXPECT_FALSE(MatchesTwisterPort({"20:0", "Twist"}));

  // "uc4" has to stand as a word of its own. A letter or digit beside it spoils the match ("UC44",
  // "XUC4"), while a space, a hyphen or the end of the text does not. "XUC4 UC4" shows that the
  // search must go on after a first hit that fails.
  const std::pair<const char*, bool> faderfox[] = {{"Faderfox UC4", true}, {"UC4 MIDI 1", true}, {"UC44", false},
                                                   {"XUC4", false},        {"XUC4 UC4", true},   {"uc", false},
                                                   {"uc4", true},          {"x-uc4-y", true}};
  for (const auto& [name, match] : faderfox)
    EXPECT_EQ(MatchesFaderfoxPort(name), match) << name;

  const std::vector<std::string> outputs = {"off", "OXI E16 Port 1"};
  // The current choice is not among the outputs and exactly one output contains the wanted name,
  // so that port is suggested.
  auto s = SuggestFeedbackOutputPort(true, "no output", outputs, "OXI E16");
  EXPECT_TRUE(s.suggest);
  EXPECT_EQ(s.port, "OXI E16 Port 1");
  // The matching port is already chosen, which leaves nothing to suggest.
  s = SuggestFeedbackOutputPort(true, "OXI E16 Port 1", outputs, "OXI E16");
  EXPECT_FALSE(s.suggest);
  // Two outputs match when case is ignored. The suggestion still stands, but its port stays empty
  // because neither one can be picked over the other.
  s = SuggestFeedbackOutputPort(true, "off", {"off", "oxi e16 a", "OXI E16 b"}, "OXI E16");
  EXPECT_TRUE(s.suggest);
  EXPECT_EQ(s.port, "");
  EXPECT_FALSE(SuggestFeedbackOutputPort(false, "", outputs, "OXI E16").suggest);
  EXPECT_FALSE(SuggestFeedbackOutputPort(true, "", {"off", "Other"}, "OXI E16").suggest);
}

TEST(BasicRuntime, SessionsLearnDevicesAndDeadSessionsArePruned)
{
  BasicControllerRuntime runtime;
  CountingAdapter adapter;
  runtime.addDevice({"a", "arc", ControllerDeviceKind::Arc, true}, {});
  // A device added before the session existed is replayed to its adapter on creation, so the order
  // of addDevice() and createSession() does not matter to an adapter.
  auto session = runtime.createSession({"s", &adapter});
  EXPECT_EQ(adapter.log, std::vector<std::string>{"attach a"});
  runtime.addDevice({"b", "grid", ControllerDeviceKind::Grid, true}, {});
  runtime.removeDevice("a");
  // Removing an id that was never added must not reach the adapter, so the log below holds one
  // detach.
  runtime.removeDevice("never");
  EXPECT_EQ(adapter.log, (std::vector<std::string>{"attach a", "attach b", "detach a"}));
  ASSERT_EQ(runtime.listDevices().size(), 1u);
  EXPECT_EQ(runtime.listDevices()[0].id, "b");
  EXPECT_EQ(session->id(), "s");

  // The runtime does not keep a session alive: once the caller drops its pointer, no reference may
  // be left after the next device arrives.
  session.reset();
  runtime.addDevice({"c", "grid", ControllerDeviceKind::Grid, true}, {});
  EXPECT_EQ(runtime.sessionReferences(), 0u);
  EXPECT_EQ(runtime.integerQuery(), 0);
}

TEST(StandaloneRuntime, DiscoveryCreatesDriversOnceAndRoutesInput)
{
  FakeSerialOSCClient client;
  client.port = 40000;
  FakeMIDIPortScanner scanner;
  CountingAdapter adapter;
  Observed observer;
  {
    // The inner scope ends the runtime while the fakes still exist, so the checks after it can see
    // what its destructor did.
    StandaloneControllerRuntime runtime(&client, &scanner);
    EXPECT_EQ(client.listener(), &runtime);
    EXPECT_EQ(scanner.listener(), &runtime);
    EXPECT_EQ(client.starts, 1);
    EXPECT_EQ(scanner.scans, 1);
    auto session = runtime.createSession({"tessaloom", &adapter});
    runtime.setObserver(&observer);

    runtime.deviceChanged(Arc("a1", 4));
    // The same id with another ring count updates the existing driver. The observer hears of it
    // again, but the adapter gets no second attach.
    runtime.deviceChanged(Arc("a1", 2));
    runtime.deviceChanged(Arc("bad", 0));
    // Only the id is set, so kind and size keep their defaults. Neither this record nor the arc
    // with 0 rings may create a device.
    SerialOSCDevice unknownGrid;
    unknownGrid.id = "g?";
    runtime.deviceChanged(unknownGrid);
    EXPECT_EQ(observer.log, (std::vector<std::string>{"arc+ a1", "arc+ a1"}));
    // The first start comes from the runtime's constructor and the second from the arc driver's; a
    // second driver would have raised the count to 3.
    EXPECT_EQ(client.starts, 2) << "one driver, which asks the daemon again once";
    EXPECT_EQ(client.connects, (std::vector<std::string>{"a1:40000", "a1:40000"}));
    ASSERT_EQ(runtime.listDevices().size(), 1u);

    runtime.encoderDelta(Arc("a1", 2), 1, 5);
    // No driver exists for "zz", so its turn is dropped and the adapter log holds one "event
    // arc:1".
    runtime.encoderDelta(Arc("zz", 2), 1, 5);
    runtime.portAdded({"p1", "Some Keyboard"});
    runtime.portAdded({"tw1", "Midi Fighter Twister"});
    runtime.messageReceived({"tw1", "Midi Fighter Twister"}, CC(2, 0, 127));
    // The same message that gave "event encoder:0:0" from the Twister gives nothing here, because
    // the keyboard's port never became a device.
    runtime.messageReceived({"p1", "Some Keyboard"}, CC(2, 0, 127));
    EXPECT_EQ(runtime.listDevices().size(), 2u);

    runtime.portRemoved({"tw1", "Midi Fighter Twister"});
    runtime.deviceRemoved(Arc("a1", 0));
    // A repeated removal finds no device, so the log holds a single "detach a1".
    runtime.deviceRemoved(Arc("a1", 0));
    EXPECT_TRUE(runtime.listDevices().empty());
    EXPECT_EQ(adapter.log, (std::vector<std::string>{"attach a1", "event arc:1", "attach tw1", "event encoder:0:0",
                                                     "detach tw1", "detach a1"}));
    EXPECT_EQ(observer.log.back(), "arc- a1");
  }
  EXPECT_EQ(client.listener(), nullptr);
  EXPECT_EQ(scanner.listener(), nullptr);
}
}  // namespace kelvaro
