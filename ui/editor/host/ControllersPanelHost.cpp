// The plug-in's side of the editor's controllers panel: the callbacks installed when the editor opens, and what
// the panel is shown of the controller store, the device modes and the connected devices.
#include "ui/editor/host/ControllersPanelHost.h"

#include "controllers/DefaultBindings.h"
#include "controllers/PluginControllers.h"
#include "core/TessaloomV2.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/editor/host/EditorHost.h"
#include "ui/panels/ControllersPanel.h"

#include <chrono>

namespace TessaloomUI
{
namespace
{
// The panel's rows for a device; a binding equal to one of the device's defaults draws muted.
std::vector<ControllerBinding> ToPanelBindings(const std::string& device, const kelvaro::BindingRegistry::List& list)
{
  // Fetched once for the whole list; every row is then compared with all of them.
  const kelvaro::BindingRegistry::List defaults = DefaultBindingsForDevice(device);
  std::vector<ControllerBinding> rows;
  rows.reserve(list.size());
  for (const kelvaro::Binding& b : list)
  {
    ControllerBinding row;
    row.source = b.source;
    row.param = b.param;
    // The panel knows only two resolutions: anything other than Bits14 becomes a row with cc14
    // off.
    row.cc14 = b.resolution == kelvaro::Resolution::Bits14;
    row.lsbCC = b.lsbCC;
    // One equal default is enough to mark the row. The comparison is between whole bindings, so
    // the same parameter on a changed source is not a default.
    for (const kelvaro::Binding& d : defaults)
      row.isDefault = row.isDefault || d == b;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Callers use this after an edit to decide whether the Arc's binding labels need to be refreshed
// as well.
bool IsArc(const std::string& device) { return device == "monome-arc"; }
}  // namespace

void ControllersPanelHost::install()
{
  ControllersPanel* panel = panel_;
  // The install helpers below use the panel without a check of their own, so they rely on this
  // return.
  if (panel == nullptr)
    return;
  // The adapter may be absent; the panel then keeps whatever parameter list it has, and the
  // callbacks are still installed.
  if (TessaloomControllerAdapter* adapter = plug_.Controllers()->adapter())
  {
    std::vector<std::string> ids;
    for (const kelvaro::ParameterDescriptor& p : adapter->listParameters())
      ids.push_back(p.id);
    panel->setBindableParams(std::move(ids));
  }
  installBindingEdits();
  installDeviceChoice();
  installProfiles();
  installControllerView();
  // A device may already be selected when the editor opens. No selection callback runs for it
  // here, so its profiles and modes are filled in directly.
  if (!panel->selectedDevice().empty())
  {
    refreshProfiles(panel->selectedDevice());
    refreshModes(panel->selectedDevice());
  }
}

void ControllersPanelHost::uninstall()
{
  // Empties the whole set that installControllerView filled. Those functions hold plain pointers
  // to the panel and this host, so they must be gone before either is destroyed.
  if (plug_.Controllers() != nullptr)
    plug_.Controllers()->panel = {};
}

void ControllersPanelHost::installBindingEdits()
{
  ControllersPanel* panel = panel_;
  PluginControllers& c = *plug_.Controllers();
  TessaloomV2& plug = plug_;
  // Captures only the plug-in, not the panel or this host, because the learn can outlive both. The
  // device argument is ignored: the learn is started for the parameter alone.
  panel->onLearn = [&plug](const std::string&, const std::string& paramId)
  {
    // The engine can be null, so this and the other binding callbacks ask for it at each call
    // instead of keeping the pointer.
    ControllerBindingEngine* engine = plug.Controllers()->engine();
    if (engine == nullptr)
      return;
    // The learn may end after this editor closed: the callback finds the editor open then, if any.
    engine->beginLearn(paramId,
                       [&plug](const kelvaro::Binding&)
                       {
                         TessaloomEditor* open = OpenEditorOf(plug);
                         if (ControllersPanel* p = open != nullptr ? open->controllersPanelView() : nullptr)
                         {
                           // The learn mark is cleared even on a closed panel, so that it isn't
                           // still there when the panel opens again; only an open one needs a
                           // redraw.
                           p->clearLearnParam();
                           if (p->isOpen())
                             p->redraw();
                         }
                       });
  };
  panel->onSetSource = [&c](const std::string& device, const std::string& paramId, const BindingSource& source)
  {
    if (ControllerBindingEngine* engine = c.engine())
    {
      // The binding is changed before the labels are refreshed, so that the refresh works from the
      // new state. The two resets below keep the same order.
      SetCCBinding(*engine, device, paramId, source);
      if (IsArc(device))
        RefreshArcBindingLabels(*engine);
    }
  };
  panel->onResetBinding = [&c](const std::string& device, const std::string& paramId)
  {
    if (ControllerBindingEngine* engine = c.engine())
    {
      ResetBindingToDefault(*engine, device, paramId);
      if (IsArc(device))
        RefreshArcBindingLabels(*engine);
    }
  };
  panel->onResetAll = [&c](const std::string& device)
  {
    if (ControllerBindingEngine* engine = c.engine())
    {
      RebuildDeviceDefaults(*engine, device);
      if (IsArc(device))
        RefreshArcBindingLabels(*engine);
    }
  };
  panel->onSetCC14 =
    [&c](const std::string& device, const std::string& paramId, bool cc14, int channel, int msb, int lsb)
  {
    if (ControllerBindingEngine* engine = c.engine())
      SetBinding(*engine, device, paramId, cc14, channel, msb, lsb);
  };
  // The device argument is dropped because ring bindings belong to the Arc alone.
  panel->onSetArcRing = [&c](const std::string&, int ring, const std::string& paramId, bool secondPage)
  { AddArcRingBinding(c, ring, paramId, secondPage); };
}

void ControllersPanelHost::installDeviceChoice()
{
  ControllersPanel* panel = panel_;
  PluginControllers& c = *plug_.Controllers();
  panel->onSelectDevice = [this, panel](const std::string& device)
  {
    // Without an engine the choice does nothing at all: the profiles and modes shown stay as they
    // were.
    ControllerBindingEngine* engine = plug_.Controllers()->engine();
    if (engine == nullptr)
      return;
    // The snapshot is a temporary that lives until this whole statement ends, so the list taken
    // from it stays valid while the rows are built. Splitting the line means keeping the snapshot
    // in a variable.
    panel->setBindings(device, ToPanelBindings(device, engine->SnapshotBindings().bindingsFor(device)));
    refreshProfiles(device);
    refreshModes(device);
  };
  panel->onSelectMode = [&c](const std::string& device, const std::string& modeId)
  { SetDeviceMode(c, device, modeId); };
  // The plug-in editions have no MIDI output of their own to open; the next tick shows the port warning.
  panel->onOpenPort = [this](const std::string&)
  {
    outputPortFailed_ = true;
    // Zero means no status shown yet, so the next feed of an open panel skips its 500 ms wait.
    oxiStatusTime_ = 0;
  };
}

void ControllersPanelHost::installProfiles()
{
  ControllersPanel* panel = panel_;
  PluginControllers& c = *plug_.Controllers();
  panel->onSelectProfile = [&c](const std::string& device, const std::string& name)
  { SelectNamedProfile(c, device, name); };
  panel->onSaveProfileAs = [this, &c](const std::string& device, const std::string& name)
  {
    kelvaro::ControllerConfigStore* store = c.store();
    if (store == nullptr)
      return;
    // The new profile is stored and made active before saveNow, so one save covers both; the panel
    // is refreshed last and reads the finished state.
    store->saveProfileAs(device, name);
    store->setActiveProfile(device, name);
    c.saveNow();
    refreshProfiles(device);
  };
  panel->onDeleteProfile = [&c](const std::string& device, const std::string& name)
  { DeleteNamedProfile(c, device, name); };
  panel->onRenameProfile = [this, &c](const std::string& device, const std::string& oldName, const std::string& newName)
  {
    kelvaro::ControllerConfigStore* store = c.store();
    if (store == nullptr)
      return;
    // Read before the rename, while the old name can still match. If "Live" is active and becomes
    // "Stage", the active name moves to "Stage"; renaming any other profile leaves the active one
    // alone.
    const bool wasActive = store->activeProfile(device) == oldName;
    store->renameProfile(device, oldName, newName);
    if (wasActive)
      store->setActiveProfile(device, newName);
    c.saveNow();
    refreshProfiles(device);
  };
}

void ControllersPanelHost::installControllerView()
{
  // The controller operations show their results in the panel through these, while the editor is open.
  ControllersPanel* panel = panel_;
  PluginControllers& c = *plug_.Controllers();
  c.panel.selectedDevice = [panel] { return panel->selectedDevice(); };
  // The caller passes a list but no device, so the selected device is looked up at the time of the
  // call, not when this is installed.
  c.panel.setBindings = [panel](const kelvaro::BindingRegistry::List& list)
  { panel->setBindings(panel->selectedDevice(), ToPanelBindings(panel->selectedDevice(), list)); };
  c.panel.refreshProfiles = [this, panel] { refreshProfiles(panel->selectedDevice()); };
}

void ControllersPanelHost::refreshProfiles(const std::string& device)
{
  ControllersPanel* panel = panel_;
  kelvaro::ControllerConfigStore* store = plug_.Controllers()->store();
  if (panel == nullptr)
    return;
  if (store == nullptr)
  {
    // Without a store the panel gets an empty list and no active name, so no profiles of an
    // earlier device stay on show.
    panel->setProfiles({}, {});
    return;
  }
  panel->setProfiles(store->profileNames(device), store->activeProfile(device));
}

void ControllersPanelHost::refreshModes(const std::string& device)
{
  ControllersPanel* panel = panel_;
  if (panel == nullptr)
    return;
  PluginControllers& c = *plug_.Controllers();
  std::vector<ModeInfo> modes;
  // Copies the registry's entries into the panel's own type and keeps their order; a device with
  // no modes gives an empty list.
  for (const DeviceModeRegistry::ModeInfo& m : c.modes().modes(device))
    modes.push_back({m.id, m.label});
  panel->setModes(std::move(modes), c.modes().activeMode(device));
}

// Runs on every tick. Device list, remote state and mode are kept up to date even while the panel
// is closed; only the ring feedback warning waits for an open panel.
void ControllersPanelHost::feed(const DisplaySnapshot::Controllers& shown)
{
  ControllersPanel* panel = panel_;
  if (panel == nullptr)
    return;
  // The list is built only when a device came or went, not on every tick.
  const DevicePresence presence = {shown.arc, shown.oxi, shown.twister, shown.faderfox};
  if (presence != listedPresence_)
  {
    // Remembered before the comparison with the panel's list, so an unchanged presence skips this
    // whole block next time, whether or not the list had to be set.
    listedPresence_ = presence;
    // Every device is listed, connected or not, with its state in the last field. Generic MIDI has
    // no presence to detect and always counts as connected.
    std::vector<ControllerDeviceEntry> devices = {
      {"monome-arc", "Monome Arc", shown.arc},        {"oxi-e16", "OXI E16", shown.oxi},
      {"midi-twister", "MFT Twister", shown.twister}, {"faderfox-uc4", "Faderfox UC4", shown.faderfox},
      {"generic-midi", "Generic MIDI", true},
    };
    const auto& listed = panel->devices();
    // The panel may already hold this very list, in which case it isn't set again. The size test
    // comes first so that the loop can index both lists, and the loop stops at the first
    // difference.
    bool same = listed.size() == devices.size();
    for (size_t i = 0; same && i < devices.size(); ++i)
      same = listed[i].id == devices[i].id && listed[i].label == devices[i].label &&
             listed[i].connected == devices[i].connected;
    if (!same)
      panel->setDeviceList(std::move(devices));
  }

  panel->setRemoteActive(shown.oxiAnswered);
  // The mode in the snapshot is the E16's, so it must not be applied while another device is
  // selected.
  if (panel->selectedDevice() == "oxi-e16")
    panel->followDeviceMode(shown.oxiMode);

  if (!panel->isOpen())
    return;
  // A steady clock, so a change of the system time can neither hold up nor hurry the next status.
  const int64_t now =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // At most one status every 500 ms: after one at 10000, a tick at 10499 returns and one at 10500
  // goes on. A stored 0 skips the wait.
  if (oxiStatusTime_ != 0 && now - oxiStatusTime_ < 500)
    return;
  oxiStatusTime_ = now;
  // No edition here owns a MIDI output port to suggest for the E16's ring feedback.
  const OxiMidiStatus status;
  // A failed port is remembered only as long as a port is suggested, and the mark is dropped
  // before the warning is passed on.
  if (!status.suggest)
    outputPortFailed_ = false;
  panel->setRingFeedbackWarning(status.suggest, status.port, outputPortFailed_);
}
}  // namespace TessaloomUI
