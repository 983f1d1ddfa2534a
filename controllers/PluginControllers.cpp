// Construction of the plug-in's controller objects and the controllers-panel binding operations.
#include "controllers/PluginControllers.h"

#include "controllers/DefaultBindings.h"
#include "params/ParamIds.h"

using kelvaro::Binding;
using kelvaro::BindingRegistry;
using kelvaro::CCSource;

PluginControllers::PluginControllers(const std::optional<std::filesystem::path>& configFolder,
                                     TessaloomControllerAdapter::PluginParamAccess& access, ParamChangeRing& ring)
  : mOxi(access, ring)
{
  // Goes through a replaceable function, which SetDeviceMode checks before calling.
  sendOxiSetup = [this](bool remote) { mOxi.sendSetup(remote); };
  // Without a folder mStore stays null, and the code that uses the store has to test for that;
  // bindings then live in the engine alone.
  if (configFolder && !configFolder->empty())
  {
    mStore = std::make_unique<kelvaro::ControllerConfigStore>(
      *configFolder, DefaultBindingsForDevice,
      [](const std::string& id) { return TessaloomControllerAdapter::ParamIndexFromId(id) >= 0; });
    mStore->load();
  }
  mAdapter = std::make_unique<TessaloomControllerAdapter>(&access);
  mEngine = std::make_unique<ControllerBindingEngine>(mAdapter.get(), &access);
  if (mStore)
  {
    // The engine works on its own copy of the stored bindings; SyncBindingsToConfig later carries
    // edits back the other way.
    const BindingRegistry copy = mStore->bindings();
    mEngine->withBindings([&](BindingRegistry& bindings) { bindings = copy; });
  }
  // Needs the loaded bindings in the engine, because the labels are read from there.
  RefreshArcBindingLabels(*mEngine);
  // Also without a store: the audio thread's table and the panel must follow binding edits all the same.
  mEngine->setPluginCallback([this] { onBindingsChanged(); });
  // Loading the bindings above did not go through the callback, so the first table is published
  // explicitly.
  RebuildOxiCCMap(*this);

  RegisterOxiModes(mModes);
  if (mStore)
  {
    // An empty mode means none was stored, and the mode flags and bindings stay as they are. The
    // steps repeat part of SetDeviceMode without its set-up message and its save.
    if (const std::string mode = mStore->mode("oxi-e16"); !mode.empty())
    {
      mModes.setActiveMode("oxi-e16", mode);
      sysExRemote.store(mode == "sysex-remote");
      // 1 and 2 stand for the two CC modes; any other mode, the remote one included, gives 0.
      oxiCCMode.store(mode == "7bit-cc" ? 1 : mode == "14bit-cc" ? 2 : 0);
      ApplyDeviceDefaults(*mEngine, mode == "14bit-cc");
    }
  }
  // Runs with or without a store, and after the stored bindings are in place, so the defaults are
  // applied to the final set rather than overwritten by the copy.
  mEngine->withBindings([](BindingRegistry& bindings) { ApplyFaderfoxDefaults(bindings); });
  mEngine->notifyBindingsChanged();
}

bool PluginControllers::startDevices(std::unique_ptr<kelvaro::UDPSocket> socket,
                                     std::unique_ptr<kelvaro::MIDIPortScanner> scanner, int daemonPort,
                                     kelvaro::StandaloneControllerRuntime::Observer* observer)
{
  // A repeated call changes nothing; the socket and scanner passed to it are destroyed on return.
  if (mRuntime)
    return true;
  // Port 0 lets the system choose a free local port. If opening fails, mSerialOSC stays as it was,
  // and the test below decides.
  if (socket && socket->open(0))
    mSerialOSC = std::make_unique<kelvaro::UDPSerialOSCClient>(std::move(socket), daemonPort);
  mRuntimeScanner = std::move(scanner);
  // mRuntime is still null on this path, so a later call can try again with a new socket and
  // scanner.
  if (!mSerialOSC || !mRuntimeScanner)
    return false;
  mRuntime = std::make_unique<kelvaro::StandaloneControllerRuntime>(mSerialOSC.get(), mRuntimeScanner.get());
  mSession = mRuntime->createSession({kSessionId, mAdapter.get()});
  mRuntime->setObserver(observer);
  // Started last because the tick uses mRuntime and mSerialOSC without testing them for null.
  return mWorker.start([this] { return controllerPollTick(); }, kPollPauseMs, kIdlePollPauseMs);
}

bool PluginControllers::controllerPollTick()
{
  bool attached = false;
  {
    // One lock covers both polls and the device count, so the count belongs to the state just
    // polled.
    std::lock_guard lock(mRuntime->mutex());
    mSerialOSC->poll();
    if (mSession)
      mSession->poll();
    attached = mRuntime->base().deviceCount() > 0;
  }
  // Outside the lock, so building and sending the display does not hold up threads waiting for the
  // runtime's mutex.
  mOxi.updateDisplay();
  // True while either kind of hardware is present: a device in the runtime, or an E16 that
  // answered its set-up.
  return attached || mOxi.replySeen.load(std::memory_order_acquire) != 0;
}

void PluginControllers::stopWorker() { mWorker.stop(); }

PluginControllers::~PluginControllers()
{
  // First, because a running tick still uses the runtime, session and serial client torn down
  // below.
  mWorker.stop();
  if (mRuntime)
  {
    // The scanner's thread may still deliver a Twister event; the session goes under the runtime's mutex.
    std::lock_guard lock(mRuntime->mutex());
    mSession.reset();
  }
  // The lock above has gone out of scope by now, so the mutex is not destroyed while held. The
  // runtime goes before the scanner and client because it was given raw pointers to both.
  mRuntime.reset();
  mRuntimeScanner.reset();
  mSerialOSC.reset();
  // The callback captures this object, so it is removed before the members it would reach are
  // destroyed.
  mEngine->setPluginCallback({});
  // Writes an edit whose delay had not yet run out; without this, the last changes before closing
  // would be lost.
  if (mSavePending)
    saveNow();
}

void PluginControllers::onIdle(Clock::time_point now)
{
  CompleteMidiLearn(*mEngine);
  // The delay counts from the latest change, so a run of quick edits is written once, after
  // kSaveDelay of quiet.
  if (mSavePending && now - mLastChange >= kSaveDelay)
    saveNow();
}

void PluginControllers::onBindingsChanged() { SyncBindingsToConfig(*this); }

void PluginControllers::requestSave(Clock::time_point now)
{
  mSavePending = true;
  mLastChange = now;
}

bool PluginControllers::saveNow()
{
  // Cleared before the attempt, so a failed save is not repeated on every idle call; it waits for
  // the next request or direct call. The result is also false without a store.
  mSavePending = false;
  return mStore != nullptr && mStore->save();
}

void SyncBindingsToConfig(PluginControllers& plugin)
{
  ControllerBindingEngine* engine = plugin.engine();
  if (engine == nullptr)
    return;
  if (kelvaro::ControllerConfigStore* store = plugin.store())
  {
    BindingRegistry snapshot = engine->SnapshotBindings();
    // Comparing first means a notification that changed nothing schedules no save.
    if (!(snapshot == store->bindings()))
    {
      store->bindings() = std::move(snapshot);
      plugin.requestSave();
    }
  }
  if (plugin.panel.selectedDevice && plugin.panel.setBindings)
  {
    // An empty name means no device is selected, and the panel then keeps the list it shows.
    const std::string device = plugin.panel.selectedDevice();
    if (!device.empty())
      plugin.panel.setBindings(engine->SnapshotBindings().bindingsFor(device));
  }
  // Outside the store branch on purpose: the table must follow edits even when nothing is saved.
  RebuildOxiCCMap(plugin);
}

void RebuildOxiCCMap(PluginControllers& plugin)
{
  if (plugin.engine() == nullptr || plugin.adapter() == nullptr)
    return;
  // Built from a snapshot, so the engine's live bindings are not read while the table is being
  // made.
  plugin.controllerTable().publish(BuildOxiCCMap(plugin.engine()->SnapshotBindings()));
}

void RefreshArcBindingLabels(ControllerBindingEngine& engine)
{
  TessaloomControllerAdapter* adapter = engine.adapter();
  if (adapter == nullptr)
    return;
  // The list is copied out, so the adapter's setters run after withBindings has returned.
  const BindingRegistry::List arc =
    engine.withBindings([](BindingRegistry& bindings) { return bindings.bindingsFor("monome-arc"); });
  for (const Binding& b : arc)
  {
    const auto* src = std::get_if<kelvaro::ArcRingSource>(&b.source);
    if (src == nullptr)
      continue;
    // Rings 0..3 are the first page and 4..7 the second, stored with 4 added: ring 6 is ring 2 of
    // the second page. A first-page ring also needs a known parameter id, otherwise its label
    // stays unchanged.
    if (src->ring >= 0 && src->ring < 4 && FindParamIdByString(b.param) >= 0)
      adapter->setArcRingParam(src->ring, b.param);
    else if (src->ring >= 4 && src->ring < 8)
      adapter->setAltArcRingParam(src->ring - 4, b.param);
  }
}

void AddArcRingBinding(PluginControllers& plugin, int ring, const std::string& id, bool secondPage)
{
  TessaloomControllerAdapter* adapter = plugin.adapter();
  if (adapter == nullptr)
    return;
  // Done before the store test, so the assignment reaches the adapter even when it can't be saved.
  if (secondPage)
    adapter->setAltArcRingParam(ring, id);
  else
    adapter->setArcRingParam(ring, id);
  if (plugin.store() == nullptr || plugin.engine() == nullptr)
    return;
  Binding b;
  // Uses the same numbering that RefreshArcBindingLabels reads back: second-page ring 1 is stored
  // as 5.
  b.source = kelvaro::ArcRingSource{secondPage ? ring + 4 : ring};
  b.param = id;
  // Engine and store are both updated by hand, since no callback runs here to copy one into the
  // other.
  plugin.engine()->withBindings([&](BindingRegistry& bindings) { bindings.add("monome-arc", b); });
  plugin.store()->bindings().add("monome-arc", b);
  plugin.saveNow();
  // Arc assignments do not run the bindings-changed callback, so the audio thread's table follows here.
  RebuildOxiCCMap(plugin);
}

void SelectNamedProfile(PluginControllers& plugin, const std::string& device, const std::string& name)
{
  kelvaro::ControllerConfigStore* store = plugin.store();
  ControllerBindingEngine* engine = plugin.engine();
  if (store == nullptr || engine == nullptr)
    return;
  // An empty name is the request to leave the named profile, not a profile called "".
  if (!name.empty())
    store->activateProfile(device, name);
  else
    store->clearProfile(device);
  store->setActiveProfile(device, name);
  plugin.saveNow();
  // Taken after the profile switch, so it holds the new profile's bindings; the engine is then
  // brought into line with the store.
  const BindingRegistry::List copy = store->bindings().bindingsFor(device);
  engine->withBindings(
    [&](BindingRegistry& bindings)
    {
      // Adding without clearing would leave old bindings that the new profile does not contain.
      bindings.clearDevice(device);
      for (const Binding& b : copy)
        bindings.add(device, b);
    });
  if (device == "monome-arc")
    RefreshArcBindingLabels(*engine);
  // Without the bindings-changed callback, so the audio thread's table is rebuilt here.
  RebuildOxiCCMap(plugin);
  // The panel is refreshed only when it shows this device; otherwise its list would be replaced by
  // another device's.
  if (plugin.panel.selectedDevice && plugin.panel.setBindings && plugin.panel.selectedDevice() == device)
    plugin.panel.setBindings(engine->SnapshotBindings().bindingsFor(device));
  if (plugin.panel.refreshProfiles)
    plugin.panel.refreshProfiles();
}

void DeleteNamedProfile(PluginControllers& plugin, const std::string& device, const std::string& name)
{
  kelvaro::ControllerConfigStore* store = plugin.store();
  if (store == nullptr)
    return;
  store->deleteProfile(device, name);
  // Deleting an inactive profile leaves the active name alone. The engine's bindings are not
  // touched in either case.
  if (store->activeProfile(device) == name)
    store->setActiveProfile(device, "");
  plugin.saveNow();
  if (plugin.panel.refreshProfiles)
    plugin.panel.refreshProfiles();
}

void SetDeviceMode(PluginControllers& plugin, const std::string& device, const std::string& mode)
{
  plugin.modes().setActiveMode(device, mode);
  // For other devices only the active mode is recorded; the rest concerns the E16's flags,
  // bindings and messages.
  if (device != "oxi-e16")
    return;
  // Both flags are set before the set-up message goes out, so an answer to it meets the new mode.
  plugin.sysExRemote.store(mode == "sysex-remote");
  plugin.oxiCCMode.store(mode == "7bit-cc" ? 1 : mode == "14bit-cc" ? 2 : 0);
  // Replaces bindings before the save below, so the mode and the bindings that belong to it can be
  // written together.
  if (ControllerBindingEngine* engine = plugin.engine())
    ApplyDeviceDefaults(*engine, mode == "14bit-cc");
  if (plugin.sendOxiSetup)
    plugin.sendOxiSetup(mode == "sysex-remote");
  if (kelvaro::ControllerConfigStore* store = plugin.store())
  {
    store->setMode(device, mode);
    plugin.saveNow();
  }
}

void SetBinding(ControllerBindingEngine& engine, const std::string& device, const std::string& id, bool use14Bit,
                int channel, int msb, int lsb)
{
  // The LSB is checked only for 14-bit use; a 7-bit call may pass any value, because it is stored
  // as -1.
  if (channel < 1 || channel > 16 || msb < 0 || msb > 127 || (use14Bit && (lsb < 0 || lsb > 127)))
    return;
  engine.withBindings(
    [&](BindingRegistry& bindings)
    {
      const kelvaro::BindingSource source = CCSource{channel, msb};
      Binding b;
      if (const Binding* old = bindings.findByParam(device, id))
      {
        // Rebinding moves the control but keeps the parameter's curve, range and value mode; a
        // first binding keeps the defaults of Binding.
        b.curve = old->curve;
        b.rangeMin = old->rangeMin;
        b.rangeMax = old->rangeMax;
        b.valueMode = old->valueMode;
        // A copy, because old points into the registry and the removal may destroy the source it
        // refers to.
        const kelvaro::BindingSource oldSource = old->source;
        bindings.removeBySource(device, oldSource);
      }
      // A control drives one parameter: if channel 1 CC 20 belonged to another one, that binding
      // is removed before this one is added.
      if (const Binding* holder = bindings.findBySource(device, source); holder != nullptr && holder->param != id)
        bindings.removeBySource(device, source);
      b.source = source;
      b.param = id;
      b.resolution = use14Bit ? kelvaro::Resolution::Bits14 : kelvaro::Resolution::Bits7;
      b.msbCC = -1;
      b.lsbCC = use14Bit ? lsb : -1;
      bindings.add(device, b);
    });
  engine.notifyBindingsChanged();
}

void SetCCBinding(ControllerBindingEngine& engine, const std::string& device, const std::string& id,
                  const kelvaro::BindingSource& source)
{
  // The range test applies to CC sources alone; other source kinds go on unchecked.
  if (const auto* cc = std::get_if<CCSource>(&source);
      cc != nullptr && (cc->channel < 1 || cc->channel > 16 || cc->cc < 0 || cc->cc > 127))
    return;
  engine.withBindings(
    [&](BindingRegistry& bindings)
    {
      Binding b;
      if (const Binding* old = bindings.findByParam(device, id))
      {
        // Keeps every field of the old binding, resolution included, whereas SetBinding sets the
        // resolution from its argument.
        b = *old;
        const kelvaro::BindingSource oldSource = old->source;
        bindings.removeBySource(device, oldSource);
      }
      if (const Binding* holder = bindings.findBySource(device, source); holder != nullptr && holder->param != id)
        bindings.removeBySource(device, source);
      b.source = source;
      b.param = id;
      b.lsbCC = -1;
      bindings.add(device, b);
    });
  engine.notifyBindingsChanged();
}

void ReplaceBindingForParam(BindingRegistry& bindings, const std::string& device, const std::string& id,
                            const BindingRegistry::List& defaults)
{
  const Binding* fallback = nullptr;
  // The first default for the parameter wins.
  for (const Binding& d : defaults)
    if (d.param == id)
    {
      fallback = &d;
      break;
    }
  if (const Binding* current = bindings.findByParam(device, id))
  {
    const kelvaro::BindingSource source = current->source;
    bindings.removeBySource(device, source);
  }
  // Comes after the removal, so a parameter without a default ends up unbound.
  if (fallback == nullptr)
    return;
  // The default's control may have been given to another parameter since; that one loses it, so
  // the two don't share a control.
  if (const Binding* holder = bindings.findBySource(device, fallback->source); holder != nullptr && holder->param != id)
    bindings.removeBySource(device, fallback->source);
  bindings.add(device, *fallback);
}

void ResetBindingToDefault(ControllerBindingEngine& engine, const std::string& device, const std::string& id)
{
  engine.withBindings(
    [&](BindingRegistry& bindings)
    {
      if (device == "generic-midi")
        ReplaceBindingForParam(bindings, device, id, DefaultGenericMidiBindings());
      else if (device == "oxi-e16")
        ReplaceBindingForParam(bindings, device, id, DefaultCCBindings7Bit());
      else if (const Binding* current = bindings.findByParam(device, id))
      {
        const kelvaro::BindingSource source = current->source;
        bindings.removeBySource(device, source);
      }
    });
  engine.notifyBindingsChanged();
}

void RebuildDeviceDefaults(ControllerBindingEngine& engine, const std::string& device)
{
  engine.withBindings(
    [&](BindingRegistry& bindings)
    {
      // Cleared first, so user bindings with no counterpart in the defaults disappear too.
      bindings.clearDevice(device);
      for (const Binding& b : DefaultBindingsForDevice(device))
        bindings.add(device, b);
    });
  if (device == "monome-arc")
    RefreshArcBindingLabels(engine);
  // Sent once, after the whole list is in, so listeners don't see a half-filled device.
  engine.notifyBindingsChanged();
}

bool IsMidiCCDevice(const std::string& device) { return device == "generic-midi" || device == "oxi-e16"; }

void ApplyDeviceDefaults(ControllerBindingEngine& engine, bool use14Bit)
{
  engine.withBindings([&](BindingRegistry& bindings) { ApplyOxiDefaults(bindings, use14Bit); });
  engine.notifyBindingsChanged();
}

OxiMidiStatus DescribeOxiMidiStatus(int modeValue, bool standalone, const std::string& selectedOutput,
                                    const std::vector<std::string>& outputs)
{
  // A plug-in instance gets the empty status: port suggestions are made for the standalone
  // application alone.
  if (!standalone)
    return {};
  // The first argument is true only in the two CC modes, 1 and 2.
  const kelvaro::FeedbackPortSuggestion s =
    kelvaro::SuggestFeedbackOutputPort(modeValue == 1 || modeValue == 2, selectedOutput, outputs, "OXI E16");
  return {s.suggest, s.port};
}

const char* OxiShownMode(bool answered, int modeValue)
{
  if (answered)
    return "sysex-remote";
  // Mode 0 reads as "7bit-cc" here, so a remote mode that was chosen but not yet answered is not
  // shown as active.
  return modeValue == 2 ? "14bit-cc" : "7bit-cc";
}
