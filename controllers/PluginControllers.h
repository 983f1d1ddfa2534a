// The plug-in's controller objects: configuration store, adapter, binding engine, device modes, the audio
// thread's controller table and the OXI mode members, built and wired in the plug-in's order.
#pragma once

#include "controllers/ControllerBindingEngine.h"
#include "controllers/MidiControllerTable.h"
#include "controllers/OxiE16.h"
#include "controllers/TessaloomControllerAdapter.h"
#include "controllers/kelvaro/ControllerConfigStore.h"
#include "controllers/kelvaro/ControllerRuntime.h"
#include "controllers/kelvaro/UDPSerialOSCClient.h"
#include "platform/worker/PeriodicWorker.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class PluginControllers
{
public:
  using Clock = std::chrono::steady_clock;
  // Binding edits made in quick succession (a drag, a wheel, a learn) are saved once they pause this long.
  static constexpr std::chrono::milliseconds kSaveDelay{400};

  // What the panel operations show in the controllers panel; each may stay empty (no editor open).
  struct PanelHooks
  {
    std::function<std::string()> selectedDevice;
    std::function<void(const kelvaro::BindingRegistry::List&)> setBindings;
    std::function<void()> refreshProfiles;
  };

  // The thread that builds the plug-in. Without a folder there is no store: bindings then live only in the
  // engine for the life of the plug-in.
  // The change ring takes the OXI E16's pushes; it outlives the controllers.
  PluginControllers(const std::optional<std::filesystem::path>& configFolder,
                    TessaloomControllerAdapter::PluginParamAccess& access, ParamChangeRing& ring);
  // Stops the controller worker first, then frees the session, the runtime with its drivers, the scanner and the
  // client; saves what is still pending; the engine goes before the adapter it points to.
  ~PluginControllers();
  PluginControllers(const PluginControllers&) = delete;
  PluginControllers& operator=(const PluginControllers&) = delete;

  // The worker's pause while a device is attached (or the OXI E16 answered), and while none is: then only the
  // daemon's announcements wait for it.
  static constexpr int kPollPauseMs = 16;
  static constexpr int kIdlePollPauseMs = 250;
  static constexpr const char* kSessionId = "tessaloom";

  // The constructing thread, once. The serialosc client exists only when the socket opens; the runtime, its
  // session and the controller worker only when both the client and a scanner exist. False when they don't.
  // The observer (not owned) is set on the runtime before the worker starts.
  bool startDevices(std::unique_ptr<kelvaro::UDPSocket> socket, std::unique_ptr<kelvaro::MIDIPortScanner> scanner,
                    int daemonPort = kelvaro::SerialOSCDaemonPort(),
                    kelvaro::StandaloneControllerRuntime::Observer* observer = nullptr);
  // The owner's thread: stops and joins the controller worker (before anything its tick reaches goes).
  void stopWorker();
  // Controller worker, every tick: serialosc datagrams to the devices and sessions, the session's poll (bank
  // changes and device feedback), then the OXI E16's display. True while a device is attached or the E16 answered.
  bool controllerPollTick();

  // UI thread, every idle tick: completes a MIDI learn and saves binding edits that have settled.
  void onIdle(Clock::time_point now = Clock::now());
  // The engine's bindings-changed callback; UI thread.
  void onBindingsChanged();
  // Writes the configuration now (profile and mode operations); false without a store or when it failed.
  bool saveNow();
  // Marks the store's bindings as changed; they are saved once edits pause for kSaveDelay.
  void requestSave(Clock::time_point now = Clock::now());
  bool savePending() const { return mSavePending; }

  kelvaro::ControllerConfigStore* store() const { return mStore.get(); }
  TessaloomControllerAdapter* adapter() const { return mAdapter.get(); }
  ControllerBindingEngine* engine() const { return mEngine.get(); }
  DeviceModeRegistry& modes() { return mModes; }
  MidiControllerTable& controllerTable() { return mControllerTable; }
  kelvaro::UDPSerialOSCClient* serialOSCClient() const { return mSerialOSC.get(); }
  kelvaro::StandaloneControllerRuntime* runtime() const { return mRuntime.get(); }
  kelvaro::ControllerSession* session() const { return mSession.get(); }
  const PeriodicWorker& worker() const { return mWorker; }
  OxiE16& oxi() { return mOxi; }

  // Read by the port listener and the audio thread.
  std::atomic<bool> sysExRemote{true};
  std::atomic<int> oxiCCMode{0};

  PanelHooks panel;
  // Sends the OXI E16 set-up message (sysex-remote or not) when an E16 port is present; the E16's own set-up
  // unless replaced.
  std::function<void(bool sysExRemote)> sendOxiSetup;

private:
  std::unique_ptr<kelvaro::ControllerConfigStore> mStore;
  std::unique_ptr<TessaloomControllerAdapter> mAdapter;
  std::unique_ptr<ControllerBindingEngine> mEngine;
  DeviceModeRegistry mModes;
  MidiControllerTable mControllerTable;
  OxiE16 mOxi;
  // Built by startDevices in this order and freed in the reverse one.
  std::unique_ptr<kelvaro::UDPSerialOSCClient> mSerialOSC;
  std::unique_ptr<kelvaro::MIDIPortScanner> mRuntimeScanner;
  std::unique_ptr<kelvaro::StandaloneControllerRuntime> mRuntime;
  std::unique_ptr<kelvaro::ControllerSession> mSession;
  PeriodicWorker mWorker{"Controllers"};
  bool mSavePending = false;
  Clock::time_point mLastChange{};
};

// Controllers-panel operations (UI thread). Each does nothing without the objects it needs.
void AddArcRingBinding(PluginControllers& plugin, int ring, const std::string& id, bool secondPage);
void SelectNamedProfile(PluginControllers& plugin, const std::string& device, const std::string& name);
void DeleteNamedProfile(PluginControllers& plugin, const std::string& device, const std::string& name);
void SetDeviceMode(PluginControllers& plugin, const std::string& device, const std::string& mode);
void SetBinding(ControllerBindingEngine& engine, const std::string& device, const std::string& id, bool use14Bit,
                int channel, int msb, int lsb);
void SetCCBinding(ControllerBindingEngine& engine, const std::string& device, const std::string& id,
                  const kelvaro::BindingSource& source);
void ResetBindingToDefault(ControllerBindingEngine& engine, const std::string& device, const std::string& id);
void RebuildDeviceDefaults(ControllerBindingEngine& engine, const std::string& device);
void SyncBindingsToConfig(PluginControllers& plugin);
void RefreshArcBindingLabels(ControllerBindingEngine& engine);
void ReplaceBindingForParam(kelvaro::BindingRegistry& bindings, const std::string& device, const std::string& id,
                            const kelvaro::BindingRegistry::List& defaults);
bool IsMidiCCDevice(const std::string& device);
// Merges the OXI defaults of a variant into the live bindings, then runs the bindings-changed callback.
void ApplyDeviceDefaults(ControllerBindingEngine& engine, bool use14Bit);
// Fills the audio thread's controller table from the engine's bindings.
void RebuildOxiCCMap(PluginControllers& plugin);

// What the controllers panel offers for the OXI E16's feedback: whether to suggest a MIDI output, and which port
// when exactly one matches. Only the standalone program has output ports to offer (the host's port names and its
// selected output); modeValue is the OXI mode value (1 "7bit-cc", 2 "14bit-cc", else 0).
struct OxiMidiStatus
{
  bool suggest = false;
  std::string port;
};
// The OXI E16 mode the controllers panel shows: "sysex-remote" once the E16 answered its set-up, else the
// controller mode by its value ("14bit-cc" for 2, else "7bit-cc").
const char* OxiShownMode(bool answered, int modeValue);
OxiMidiStatus DescribeOxiMidiStatus(int modeValue, bool standalone, const std::string& selectedOutput,
                                    const std::vector<std::string>& outputs);
