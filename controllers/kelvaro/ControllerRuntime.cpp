// Device records and sessions of the runtime, device discovery and routing of the standalone runtime, and the
// MIDI port-name tests.
#include "controllers/kelvaro/ControllerRuntime.h"
#include "controllers/kelvaro/LowerCase.h"

#include <algorithm>
#include <cctype>

namespace kelvaro
{
namespace
{
// The cast is needed because a byte above 127 can be negative as a plain char, and std::isalnum is
// undefined for such values.
bool IsWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::vector<ControllerDeviceInfo> BasicControllerRuntime::listDevices() const
{
  std::vector<ControllerDeviceInfo> out;
  out.reserve(mDevices.size());
  for (const ControllerDeviceRecord& r : mDevices)
    out.push_back(r.info);
  return out;
}

// The new session first catches up on the devices already known; later ones reach it through
// addDevice() and removeDevice().
std::unique_ptr<ControllerSession> BasicControllerRuntime::createSession(const SessionDescriptor& descriptor)
{
  auto session = std::make_shared<BasicControllerSession>(descriptor);
  for (const ControllerDeviceRecord& r : mDevices)
    session->attachDevice(r.info, r.surfaces);
  pruneSessions();
  // The runtime keeps only a weak reference, so it does not prolong a session's life. This has to
  // come before the move below, which leaves the local pointer empty.
  mSessions.push_back(session);
  return std::make_unique<RuntimeSession>(std::move(session));
}

void BasicControllerRuntime::addDevice(const ControllerDeviceInfo& info, const ControllerSurfaces& surfaces)
{
  pruneSessions();
  const auto it = std::find_if(mDevices.begin(), mDevices.end(),
                               [&](const ControllerDeviceRecord& r) { return r.info.id == info.id; });
  // A known id has its record replaced in place, so a device that is reported again is not listed
  // twice. The sessions are told in both cases.
  if (it != mDevices.end())
    *it = {info, surfaces};
  else
    mDevices.push_back({info, surfaces});
  for (const auto& weak : mSessions)
    if (const std::shared_ptr<BasicControllerSession> session = weak.lock())
      session->attachDevice(info, surfaces);
}

void BasicControllerRuntime::removeDevice(const std::string& id)
{
  pruneSessions();
  const auto it =
    std::find_if(mDevices.begin(), mDevices.end(), [&](const ControllerDeviceRecord& r) { return r.info.id == id; });
  if (it != mDevices.end())
    mDevices.erase(it);
  // The sessions are told even when no record had this id.
  for (const auto& weak : mSessions)
    if (const std::shared_ptr<BasicControllerSession> session = weak.lock())
      session->detachDevice(id);
}

void BasicControllerRuntime::pruneSessions()
{
  std::erase_if(mSessions, [](const std::weak_ptr<BasicControllerSession>& w) { return w.expired(); });
}

bool MatchesTwisterPort(const MIDIPortInfo& port)
{
  // The space keeps the end of the name and the start of the id from forming a match together.
  return Lower(port.name + " " + port.id).find("twister") != std::string::npos;
}

bool MatchesFaderfoxPort(const std::string& name)
{
  if (name.size() < 3)
    return false;
  const std::string n = Lower(name);
  if (n.find("faderfox uc4") != std::string::npos)
    return true;
  // "uc4" counts only as a word of its own. In "uc44 uc4" the hit at 0 is followed by a 4 and
  // rejected, and the search goes on to the hit at 5, which has a space before it and the end
  // after it. An underscore is no word byte, so "uc4_1" matches.
  for (size_t at = n.find("uc4"); at != std::string::npos; at = n.find("uc4", at + 1))
  {
    const bool before = at > 0 && IsWordByte(n[at - 1]);
    const bool after = at + 3 < n.size() && IsWordByte(n[at + 3]);
    if (!before && !after)
      return true;
  }
  return false;
}

// Proposes an output only when feedback is on, some port matches the pattern and the current
// choice is unusable. One match is proposed by name. With several, such as "Twister A" and
// "Twister B" for "twister", the result is true with an empty name, so none is picked arbitrarily.
FeedbackPortSuggestion SuggestFeedbackOutputPort(bool enabled, const std::string& currentOutput,
                                                 const std::vector<std::string>& outputs, const std::string& pattern)
{
  if (!enabled)
    return {};
  const std::string p = Lower(pattern);
  int matches = 0;
  std::string last;
  for (const std::string& name : outputs)
  {
    if (name == "off")
      continue;
    if (Lower(name).find(p) != std::string::npos)
    {
      ++matches;
      last = name;
    }
  }
  if (matches == 0)
    return {};
  // A real choice that is still among the outputs is left alone. One that has disappeared from the
  // list counts as no choice.
  if (!currentOutput.empty() && currentOutput != "off" && currentOutput != "no output" &&
      std::find(outputs.begin(), outputs.end(), currentOutput) != outputs.end())
    return {};
  return {true, matches == 1 ? last : std::string()};
}

std::unique_ptr<StandaloneControllerRuntime::RoutedSerialOSCClient>
StandaloneControllerRuntime::makeRoutedSerialOSCClient(StandaloneControllerRuntime* runtime, const std::string& id)
{
  return std::make_unique<RoutedSerialOSCClient>(runtime, id);
}

StandaloneControllerRuntime::StandaloneControllerRuntime(SerialOSCClient* client, MIDIPortScanner* scanner)
  : mClient(client), mScanner(scanner)
{
  // Both listeners are set before the start and the scan, so what the first pass finds already
  // reaches this runtime.
  mClient->setListener(this);
  mScanner->setListener(this);
  {
    std::lock_guard lock(mMutex);
    mClient->start();
  }
  // Outside the mutex: the scanner delivers under its own lock, which its port threads hold while they wait
  // for this one.
  mScanner->scan();
}

StandaloneControllerRuntime::~StandaloneControllerRuntime()
{
  // Clearing the scanner's listener waits for a port callback in flight, so none starts on a runtime in pieces.
  if (mScanner->listener() == this)
    mScanner->setListener(nullptr);
  // Taken only after the scanner's listener is cleared. A port thread holds the scanner's lock
  // while it waits for this mutex, so clearing that listener under the mutex could leave both
  // waiting for each other.
  std::lock_guard lock(mMutex);
  // Another object may have become the listener in the meantime; its registration is then left in
  // place.
  if (mClient->listener() == this)
    mClient->setListener(nullptr);
  mTwisterDevices.clear();
  mArcDevices.clear();
  mGridDevices.clear();
}

std::vector<ControllerDeviceInfo> StandaloneControllerRuntime::listDevices() const
{
  std::lock_guard lock(mMutex);
  return mBase.listDevices();
}

void StandaloneControllerRuntime::rescan()
{
  {
    std::lock_guard lock(mMutex);
    mClient->start();
  }
  // Outside the mutex for the same lock order as in the constructor.
  mScanner->scan();
}

std::unique_ptr<ControllerSession> StandaloneControllerRuntime::createSession(const SessionDescriptor& descriptor)
{
  std::lock_guard lock(mMutex);
  return mBase.createSession(descriptor);
}

// Gives each arc or grid its own view of the client and a driver on top, then records the driver
// as the device's surface. A device of another kind, including a grid of unknown size, is ignored
// until a later change reports it with a usable kind and size.
void StandaloneControllerRuntime::deviceChanged(const SerialOSCDevice& device)
{
  std::lock_guard lock(mMutex);
  if (device.kind == SerialOSCDevice::kKindArc)
  {
    if (device.ringCount < 1)
      return;
    // Called with the mutex held, and for each accepted change, so also for an arc that is already
    // known.
    if (mObserver)
      mObserver->arcConnected(device);
    // A known id keeps its view and driver, so the surface pointer already handed to the sessions
    // stays valid across repeated changes.
    auto [it, inserted] = mArcDevices.try_emplace(device.id);
    if (inserted)
    {
      it->second.view = makeRoutedSerialOSCClient(this, device.id);
      // The driver takes a raw pointer to the view, so the view has to exist first.
      it->second.driver = std::make_unique<MonomeArcDevice>(it->second.view.get(), device.id, device.ringCount);
    }
    // The driver side hears of the change before addDevice() shows the device to the sessions.
    if (SerialOSCClient::Listener* l = it->second.view->listener())
      l->deviceChanged(device);
    mBase.addDevice({device.id, device.type, ControllerDeviceKind::Arc, true}, {.arc = it->second.driver.get()});
  }
  else if (device.kind == SerialOSCDevice::kKindGrid)
  {
    if (device.width < 1 || device.height < 1)
      return;
    if (mObserver)
      mObserver->gridConnected(device);
    auto [it, inserted] = mGridDevices.try_emplace(device.id);
    if (inserted)
    {
      it->second.view = makeRoutedSerialOSCClient(this, device.id);
      it->second.driver =
        std::make_unique<MonomeGridDevice>(it->second.view.get(), device.id, device.width, device.height);
    }
    if (SerialOSCClient::Listener* l = it->second.view->listener())
      l->deviceChanged(device);
    mBase.addDevice({device.id, device.type, ControllerDeviceKind::Grid, true}, {.grid = it->second.driver.get()});
  }
}

void StandaloneControllerRuntime::deviceRemoved(const SerialOSCDevice& device)
{
  std::lock_guard lock(mMutex);
  if (const auto grid = mGridDevices.find(device.id); grid != mGridDevices.end())
  {
    if (mObserver)
      mObserver->gridRemoved(device);
    // The order matters: the driver learns of the removal, the sessions detach while their surface
    // pointer is still valid, and only then is the driver destroyed.
    grid->second.driver->deviceRemoved(device);
    mBase.removeDevice(device.id);
    mGridDevices.erase(grid);
  }
  else if (const auto arc = mArcDevices.find(device.id); arc != mArcDevices.end())
  {
    if (mObserver)
      mObserver->arcRemoved(device);
    arc->second.driver->deviceRemoved(device);
    mBase.removeDevice(device.id);
    mArcDevices.erase(arc);
  }
}

void StandaloneControllerRuntime::gridKey(const SerialOSCDevice& device, int x, int y, bool down)
{
  std::lock_guard lock(mMutex);
  // Input goes only to the view of the device it came from; an id without an entry is dropped. The
  // arc and port callbacks below route in the same way.
  if (const auto it = mGridDevices.find(device.id); it != mGridDevices.end())
    if (SerialOSCClient::Listener* l = it->second.view->listener())
      l->gridKey(device, x, y, down);
}

void StandaloneControllerRuntime::encoderDelta(const SerialOSCDevice& device, int ring, int delta)
{
  std::lock_guard lock(mMutex);
  if (const auto it = mArcDevices.find(device.id); it != mArcDevices.end())
    if (SerialOSCClient::Listener* l = it->second.view->listener())
      l->encoderDelta(device, ring, delta);
}

void StandaloneControllerRuntime::encoderKey(const SerialOSCDevice& device, int ring, bool down)
{
  std::lock_guard lock(mMutex);
  if (const auto it = mArcDevices.find(device.id); it != mArcDevices.end())
    if (SerialOSCClient::Listener* l = it->second.view->listener())
      l->encoderKey(device, ring, down);
}

void StandaloneControllerRuntime::portAdded(const MIDIPortInfo& port)
{
  // Tested before the lock, since it uses nothing but the port itself. Other ports never get an
  // entry, so portRemoved() and messageReceived() need no name test and rely on the lookup.
  if (!MatchesTwisterPort(port))
    return;
  std::lock_guard lock(mMutex);
  if (mObserver)
    mObserver->twisterConnected(port);
  auto [it, inserted] = mTwisterDevices.try_emplace(port.id);
  if (inserted)
  {
    it->second.view = std::make_unique<RoutedMIDIPortScanner>(this, port.id);
    it->second.driver = std::make_unique<TwisterDevice>(it->second.view.get(), port.id);
  }
  if (MIDIPortScanner::Listener* l = it->second.view->listener())
    l->portAdded(port);
  mBase.addDevice({port.id, port.name, ControllerDeviceKind::Encoder, true}, {.encoder = it->second.driver.get()});
}

void StandaloneControllerRuntime::portRemoved(const MIDIPortInfo& port)
{
  std::lock_guard lock(mMutex);
  const auto it = mTwisterDevices.find(port.id);
  if (it == mTwisterDevices.end())
    return;
  if (mObserver)
    mObserver->twisterRemoved(port);
  if (MIDIPortScanner::Listener* l = it->second.view->listener())
    l->portRemoved(port);
  // As in deviceRemoved(), the sessions let go of the encoder surface before the erase destroys
  // its driver.
  mBase.removeDevice(port.id);
  mTwisterDevices.erase(it);
}

void StandaloneControllerRuntime::messageReceived(const MIDIPortInfo& port, const MIDIPortMessage& message)
{
  std::lock_guard lock(mMutex);
  if (const auto it = mTwisterDevices.find(port.id); it != mTwisterDevices.end())
    if (MIDIPortScanner::Listener* l = it->second.view->listener())
      l->messageReceived(port, message);
}
}  // namespace kelvaro
