// The controller runtime: the attached devices and the live sessions, and the standalone runtime that finds
// monome devices through serialosc and Twisters among the MIDI ports and gives each a driver.
#pragma once

#include "controllers/kelvaro/BasicControllerSession.h"
#include "controllers/kelvaro/ControllerInterfaces.h"
#include "controllers/kelvaro/MonomeDevices.h"
#include "controllers/kelvaro/Transports.h"
#include "controllers/kelvaro/TwisterDevice.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvaro
{
class BasicControllerRuntime final : public ControllerRuntime
{
public:
  // The handle createSession gives out; destroying it destroys the session.
  class RuntimeSession final : public ControllerSession
  {
  public:
    explicit RuntimeSession(std::shared_ptr<BasicControllerSession> session) : mSession(std::move(session)) {}
    const std::string& id() const override { return mSession->id(); }
    void attachDevice(const ControllerDeviceInfo& info, const ControllerSurfaces& surfaces) override
    {
      mSession->attachDevice(info, surfaces);
    }
    void detachDevice(const std::string& id) override { mSession->detachDevice(id); }
    void poll() override { mSession->poll(); }
    BasicControllerSession& session() const { return *mSession; }

  private:
    std::shared_ptr<BasicControllerSession> mSession;
  };

  int integerQuery() const override { return mInteger; }
  std::vector<ControllerDeviceInfo> listDevices() const override;
  void rescan() override {}
  std::unique_ptr<ControllerSession> createSession(const SessionDescriptor& descriptor) override;

  void addDevice(const ControllerDeviceInfo& info, const ControllerSurfaces& surfaces);
  // Detaches the id from every live session, also when no record holds it.
  void removeDevice(const std::string& id);
  void pruneSessions();
  size_t sessionReferences() const { return mSessions.size(); }
  size_t deviceCount() const { return mDevices.size(); }

private:
  int mInteger = 0;
  std::vector<ControllerDeviceRecord> mDevices;
  std::vector<std::weak_ptr<BasicControllerSession>> mSessions;
};

// Port-name tests.
// Name + " " + id, lower-cased, contains "twister".
bool MatchesTwisterPort(const MIDIPortInfo& port);
// "faderfox uc4", or "uc4" standing as a word of its own.
bool MatchesFaderfoxPort(const std::string& name);
struct FeedbackPortSuggestion
{
  bool suggest = false;
  std::string port;
};
// Whether to offer an output port for controller feedback, and which when exactly one matches the pattern.
FeedbackPortSuggestion SuggestFeedbackOutputPort(bool enabled, const std::string& currentOutput,
                                                 const std::vector<std::string>& outputs, const std::string& pattern);

// One mutex owns every controller object it reaches: device records, sessions, drivers, the session's adapter
// calls. The serialosc callbacks (worker thread) and the MIDI port callbacks (scanner thread) take it, and the
// controller tick takes it around its polls, so a driver removed on one thread is never in use on the other.
class StandaloneControllerRuntime final : public ControllerRuntime,
                                          public SerialOSCClient::Listener,
                                          public MIDIPortScanner::Listener
{
public:
  class Observer
  {
  public:
    virtual ~Observer() = default;
    virtual void gridConnected(const SerialOSCDevice& device) = 0;
    virtual void gridRemoved(const SerialOSCDevice& device) = 0;
    virtual void arcConnected(const SerialOSCDevice& device) = 0;
    virtual void arcRemoved(const SerialOSCDevice& device) = 0;
    virtual void twisterConnected(const MIDIPortInfo& port) = 0;
    virtual void twisterRemoved(const MIDIPortInfo& port) = 0;
  };

  // A driver's own view of the shared serialosc client, so that it can be "its" client's listener.
  class RoutedSerialOSCClient final : public SerialOSCClient
  {
  public:
    RoutedSerialOSCClient(StandaloneControllerRuntime* runtime, std::string id) : mRuntime(runtime), mId(std::move(id))
    {
    }
    void setListener(SerialOSCClient::Listener* listener) override { mListener = listener; }
    SerialOSCClient::Listener* listener() const override { return mListener; }
    void start() override { mRuntime->mClient->start(); }
    void poll() override {}
    int localPort() const override { return mRuntime->mClient->localPort(); }
    void connectDevice(const std::string& id, int port) override { mRuntime->mClient->connectDevice(id, port); }
    void sendGridLevelMap(const std::string& id, int x, int y, const LevelMap& levels) override
    {
      mRuntime->mClient->sendGridLevelMap(id, x, y, levels);
    }
    void sendRingMap(const std::string& id, int ring, const LevelMap& levels) override
    {
      mRuntime->mClient->sendRingMap(id, ring, levels);
    }

  private:
    StandaloneControllerRuntime* mRuntime;
    std::string mId;
    SerialOSCClient::Listener* mListener = nullptr;
  };

  class RoutedMIDIPortScanner final : public MIDIPortScanner
  {
  public:
    RoutedMIDIPortScanner(StandaloneControllerRuntime* runtime, std::string portId)
      : mRuntime(runtime), mPortId(std::move(portId))
    {
    }
    void setListener(MIDIPortScanner::Listener* listener) override { mListener = listener; }
    MIDIPortScanner::Listener* listener() const override { return mListener; }
    void scan() override { mRuntime->mScanner->scan(); }
    void send(const std::string& portId, const MIDIPortMessage& message) override
    {
      mRuntime->mScanner->send(portId, message);
    }

  private:
    StandaloneControllerRuntime* mRuntime;
    std::string mPortId;
    MIDIPortScanner::Listener* mListener = nullptr;
  };

  static std::unique_ptr<RoutedSerialOSCClient> makeRoutedSerialOSCClient(StandaloneControllerRuntime* runtime,
                                                                          const std::string& id);

  // Registers with both transports and starts discovery at once. Neither is owned; both outlive the runtime.
  StandaloneControllerRuntime(SerialOSCClient* client, MIDIPortScanner* scanner);
  ~StandaloneControllerRuntime() override;
  StandaloneControllerRuntime(const StandaloneControllerRuntime&) = delete;
  StandaloneControllerRuntime& operator=(const StandaloneControllerRuntime&) = delete;

  int integerQuery() const override { return 0; }
  std::vector<ControllerDeviceInfo> listDevices() const override;
  void rescan() override;
  std::unique_ptr<ControllerSession> createSession(const SessionDescriptor& descriptor) override;

  // Set once by the owner, before the worker starts.
  void setObserver(Observer* observer) { mObserver = observer; }
  // Held by whoever polls the client or a session, or destroys a session.
  std::recursive_mutex& mutex() { return mMutex; }
  BasicControllerRuntime& base() { return mBase; }

  void deviceChanged(const SerialOSCDevice& device) override;
  void deviceRemoved(const SerialOSCDevice& device) override;
  void gridKey(const SerialOSCDevice& device, int x, int y, bool down) override;
  void encoderDelta(const SerialOSCDevice& device, int ring, int delta) override;
  void encoderKey(const SerialOSCDevice& device, int ring, bool down) override;
  void portAdded(const MIDIPortInfo& port) override;
  void portRemoved(const MIDIPortInfo& port) override;
  void messageReceived(const MIDIPortInfo& port, const MIDIPortMessage& message) override;

private:
  template <class Driver> struct OscEntry
  {
    std::unique_ptr<RoutedSerialOSCClient> view;
    std::unique_ptr<Driver> driver;
    ~OscEntry() { driver.reset(); }
  };
  struct TwisterEntry
  {
    std::unique_ptr<RoutedMIDIPortScanner> view;
    std::unique_ptr<TwisterDevice> driver;
    ~TwisterEntry() { driver.reset(); }
  };

  mutable std::recursive_mutex mMutex;
  SerialOSCClient* mClient;
  MIDIPortScanner* mScanner;
  Observer* mObserver = nullptr;
  BasicControllerRuntime mBase;
  std::unordered_map<std::string, OscEntry<MonomeGridDevice>> mGridDevices;
  std::unordered_map<std::string, OscEntry<MonomeArcDevice>> mArcDevices;
  std::unordered_map<std::string, TwisterEntry> mTwisterDevices;
};
}  // namespace kelvaro
