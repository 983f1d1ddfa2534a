// The plug-in's side of the editor's controllers panel and preset menu: the callbacks installed when the editor
// opens, and what the panel is shown of the controller store and device modes.
#include "core/TessaloomV2.h"

#include "controllers/DefaultBindings.h"
#include "controllers/PluginControllers.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/panels/ControllersPanel.h"
#include "ui/panels/PresetMenu.h"

#include <exception>
#include <type_traits>
#include <variant>

namespace
{
// The last branch takes every source kind not tested above it, so a new kind needs a branch of its
// own here and in ToControllerSource, which converts the other way.
TessaloomUI::BindingSource ToPanelSource(const kelvaro::BindingSource& source)
{
  return std::visit(
    [](const auto& s) -> TessaloomUI::BindingSource {
      using T = std::decay_t<decltype(s)>;
      // The test has to be if constexpr: the branches read fields that the other source kinds
      // lack, and only the discarded ones escape compilation for a given type.
      if constexpr (std::is_same_v<T, kelvaro::ArcRingSource>)
        return TessaloomUI::ArcRingSource{s.ring};
      else if constexpr (std::is_same_v<T, kelvaro::CCSource>)
        return TessaloomUI::CCSource{s.channel, s.cc};
      else
        return TessaloomUI::EncoderSource{s.bank, s.index};
    },
    source);
}

// Used when the panel sends an edited source back. It must stay the exact inverse of
// ToPanelSource, or a binding would change merely by being shown and set again.
kelvaro::BindingSource ToControllerSource(const TessaloomUI::BindingSource& source)
{
  return std::visit(
    [](const auto& s) -> kelvaro::BindingSource {
      using T = std::decay_t<decltype(s)>;
      if constexpr (std::is_same_v<T, TessaloomUI::ArcRingSource>)
        return kelvaro::ArcRingSource{s.ring};
      else if constexpr (std::is_same_v<T, TessaloomUI::CCSource>)
        return kelvaro::CCSource{s.channel, s.cc};
      else
        return kelvaro::EncoderSource{s.bank, s.index};
    },
    source);
}

// The panel's rows for a device; a binding equal to one of the device's defaults draws muted.
std::vector<TessaloomUI::ControllerBinding> ToPanelBindings(const std::string& device,
                                                           const kelvaro::BindingRegistry::List& list)
{
  const kelvaro::BindingRegistry::List defaults = DefaultBindingsForDevice(device);
  std::vector<TessaloomUI::ControllerBinding> rows;
  rows.reserve(list.size());
  for (const kelvaro::Binding& b : list)
  {
    TessaloomUI::ControllerBinding row;
    row.source = ToPanelSource(b.source);
    row.param = b.param;
    row.cc14 = b.resolution == kelvaro::Resolution::Bits14;
    row.lsbCC = b.lsbCC;
    // The whole binding is compared, so a parameter moved to another control no longer matches its
    // default and is drawn as a user's binding.
    for (const kelvaro::Binding& d : defaults)
      row.isDefault = row.isDefault || d == b;
    rows.push_back(std::move(row));
  }
  return rows;
}

bool IsArc(const std::string& device) { return device == "monome-arc"; }
} // namespace

// Callbacks look the panel up through mEditor each time instead of capturing the pointer, since
// the editor can be closed or replaced while they are still held. Those that capture c need the
// object behind mControllers to outlive them.
void TessaloomV2::InstallControllersPanel()
{
  TessaloomUI::ControllersPanel* panel = mEditor ? mEditor->controllersPanel : nullptr;
  if (panel == nullptr)
    return;
  // Without an adapter the panel's list of parameters is left as it is, and the callbacks are
  // still installed.
  if (TessaloomControllerAdapter* adapter = mControllers->adapter())
  {
    std::vector<std::string> ids;
    for (const kelvaro::ParameterDescriptor& p : adapter->listParameters())
      ids.push_back(p.id);
    panel->setBindableParams(std::move(ids));
  }
  PluginControllers& c = *mControllers;
  panel->onLearn = [this](const std::string&, const std::string& paramId) {
    ControllerBindingEngine* engine = mControllers->engine();
    if (engine == nullptr || !mEditor)
      return;
    // The inner callback runs when the learn finishes, which may be after the editor has closed,
    // so it tests mEditor again.
    engine->beginLearn(paramId, [this](const kelvaro::Binding&) {
      if (TessaloomUI::ControllersPanel* p = mEditor ? mEditor->controllersPanel : nullptr)
      {
        // The learn mark is cleared even on a closed panel, so it isn't still there at the next
        // opening. Only the redraw depends on the panel being open.
        p->clearLearnParam();
        if (p->isOpen())
          p->redraw();
      }
    });
  };
  panel->onSetSource = [&c](const std::string& device, const std::string& paramId,
                            const TessaloomUI::BindingSource& source) {
    if (ControllerBindingEngine* engine = c.engine())
    {
      // The binding is changed first, because the arc's labels are then rebuilt from the engine's
      // bindings. The two reset callbacks below keep the same order.
      SetCCBinding(*engine, device, paramId, ToControllerSource(source));
      if (IsArc(device))
        RefreshArcBindingLabels(*engine);
    }
  };
  panel->onResetBinding = [&c](const std::string& device, const std::string& paramId) {
    if (ControllerBindingEngine* engine = c.engine())
    {
      ResetBindingToDefault(*engine, device, paramId);
      if (IsArc(device))
        RefreshArcBindingLabels(*engine);
    }
  };
  panel->onResetAll = [&c](const std::string& device) {
    if (ControllerBindingEngine* engine = c.engine())
    {
      RebuildDeviceDefaults(*engine, device);
      if (IsArc(device))
        RefreshArcBindingLabels(*engine);
    }
  };
  panel->onSelectDevice = [this](const std::string& device) {
    ControllerBindingEngine* engine = mControllers->engine();
    TessaloomUI::ControllersPanel* p = mEditor ? mEditor->controllersPanel : nullptr;
    if (engine == nullptr || p == nullptr)
      return;
    // Bindings, profiles and modes all belong to one device, so the three are renewed together.
    // Otherwise the panel would mix the new device's rows with the old one's lists.
    p->setBindings(device, ToPanelBindings(device, engine->SnapshotBindings().bindingsFor(device)));
    RefreshControllersPanelProfiles(device);
    RefreshControllersPanelModes(device);
  };
  panel->onSelectProfile = [&c](const std::string& device, const std::string& name) {
    SelectNamedProfile(c, device, name);
  };
  panel->onSaveProfileAs = [this](const std::string& device, const std::string& name) {
    kelvaro::ControllerConfigStore* store = mControllers->store();
    if (store == nullptr)
      return;
    store->saveProfileAs(device, name);
    // The profile has to exist under its name before it is made active. Saving to disk and
    // refreshing the list come last, so both include the new choice.
    store->setActiveProfile(device, name);
    mControllers->saveNow();
    RefreshControllersPanelProfiles(device);
  };
  panel->onDeleteProfile = [&c](const std::string& device, const std::string& name) {
    DeleteNamedProfile(c, device, name);
  };
  panel->onRenameProfile = [this](const std::string& device, const std::string& oldName, const std::string& newName) {
    kelvaro::ControllerConfigStore* store = mControllers->store();
    if (store == nullptr)
      return;
    // Read before the rename, while the old name can still be compared. If "Live" is active and
    // becomes "Stage", the active name is then set to "Stage"; renaming an inactive profile leaves
    // the choice alone.
    const bool wasActive = store->activeProfile(device) == oldName;
    store->renameProfile(device, oldName, newName);
    if (wasActive)
      store->setActiveProfile(device, newName);
    mControllers->saveNow();
    RefreshControllersPanelProfiles(device);
  };
  panel->onSelectMode = [&c](const std::string& device, const std::string& modeId) { SetDeviceMode(c, device, modeId); };
  panel->onSetCC14 = [&c](const std::string& device, const std::string& paramId, bool cc14, int channel, int msb,
                          int lsb) {
    if (ControllerBindingEngine* engine = c.engine())
      SetBinding(*engine, device, paramId, cc14, channel, msb, lsb);
  };
  // The device name is ignored, because AddArcRingBinding is about the arc alone.
  panel->onSetArcRing = [&c](const std::string&, int ring, const std::string& paramId, bool secondPage) {
    AddArcRingBinding(c, ring, paramId, secondPage);
  };
  // The plug-in editions have no MIDI output of their own to open; the next tick shows the port warning.
  panel->onOpenPort = [this](const std::string&) {
    mOutputPortFailed = true;
    mOxiStatusTime = 0;
  };

  // The controller operations show their results in the panel through these, while the editor is open.
  c.panel.selectedDevice = [this] {
    // With no editor the answer is an empty string, the same as when no device is selected, so the
    // controller operations need no test of their own for a closed window.
    TessaloomUI::ControllersPanel* p = mEditor ? mEditor->controllersPanel : nullptr;
    return p != nullptr ? p->selectedDevice() : std::string();
  };
  c.panel.setBindings = [this](const kelvaro::BindingRegistry::List& list) {
    // The list comes without a device name and is taken to belong to the selected device, whose
    // defaults decide which rows are muted.
    if (TessaloomUI::ControllersPanel* p = mEditor ? mEditor->controllersPanel : nullptr)
      p->setBindings(p->selectedDevice(), ToPanelBindings(p->selectedDevice(), list));
  };
  c.panel.refreshProfiles = [this] {
    if (TessaloomUI::ControllersPanel* p = mEditor ? mEditor->controllersPanel : nullptr)
      RefreshControllersPanelProfiles(p->selectedDevice());
  };

  // A panel that already has a device selected is filled now. Otherwise onSelectDevice fills it
  // once a device is chosen.
  if (!panel->selectedDevice().empty())
  {
    RefreshControllersPanelProfiles(panel->selectedDevice());
    RefreshControllersPanelModes(panel->selectedDevice());
  }
}

void TessaloomV2::RefreshControllersPanelProfiles(const std::string& device)
{
  TessaloomUI::ControllersPanel* panel = mEditor ? mEditor->controllersPanel : nullptr;
  kelvaro::ControllerConfigStore* store = mControllers->store();
  if (panel == nullptr)
    return;
  // Without a store the lists are emptied, so names from an earlier refresh don't stay on show.
  if (store == nullptr)
  {
    panel->setProfiles({}, {});
    return;
  }
  panel->setProfiles(store->profileNames(device), store->activeProfile(device));
}

void TessaloomV2::RefreshControllersPanelModes(const std::string& device)
{
  TessaloomUI::ControllersPanel* panel = mEditor ? mEditor->controllersPanel : nullptr;
  if (panel == nullptr)
    return;
  std::vector<TessaloomUI::ModeInfo> modes;
  // Id and label are copied into the panel's own type, which keeps the panel free of the
  // registry's types.
  for (const DeviceModeRegistry::ModeInfo& m : mControllers->modes().modes(device))
    modes.push_back({m.id, m.label});
  panel->setModes(std::move(modes), mControllers->modes().activeMode(device));
}

void TessaloomV2::ShowPresetMenu()
{
  if (!mEditor)
    return;
  std::vector<TessaloomUI::PresetMenuGroup> groups;
  const std::vector<PresetEntry> entries = mPresetLibrary.Entries();
  for (const PresetGroup& g : mPresetLibrary.Groups())
  {
    TessaloomUI::PresetMenuGroup group{g.bank, {}};
    // Indices point into entries, and one outside it is skipped rather than read. With five
    // entries, a group holding 0 and 7 shows only the first. The library index itself becomes the
    // item's id, which ChoosePresetMenuItem relies on.
    for (int32_t index : g.indices)
      if (index >= 0 && size_t(index) < entries.size())
        group.entries.push_back({entries[size_t(index)].name, index});
    // A group is added even when none of its indices were valid.
    groups.push_back(std::move(group));
  }
  mEditor->showPresetDropdown(TessaloomUI::buildPresetMenuItems(groups), [this](int id) {
    // A choice runs from the menu's event; nothing it throws leaves it.
    try
    {
      ChoosePresetMenuItem(id);
    }
    catch (const std::exception& e)
    {
      ShowEditorBanner("Couldn't load: ", e.what());
    }
    catch (...)
    {
      ShowEditorBanner("Couldn't load: ", "unexpected error");
    }
  });
}

void TessaloomV2::ChoosePresetMenuItem(int id)
{
  namespace Ids = TessaloomUI::PresetMenuIds;
  // Ids from zero up are library indices and the menu's own commands are negative, so the two can
  // share one number. A new command must therefore have a negative id.
  if (id >= 0)
  {
    LoadPresetIndex(id);
    return;
  }
  switch (id)
  {
  case Ids::kDefault:
    ResetToInitPatch();
    // The index of -1 stands for no library preset. Both calls follow the reset, so an edit mark
    // left by the reset itself is cleared.
    mPresetLibrary.SetCurrentIndex(-1);
    mPresetLibrary.SetModified(false);
    if (mEditor)
    {
      // The controls are refreshed before the selections are sent, and the label comes last so
      // that it describes the state after the reset.
      mEditor->refreshAll();
      SyncSelectionsToEditor();
    }
    RefreshPresetStripLabel();
    break;
  case Ids::kSave: SaveCurrentPreset(); break;
  case Ids::kSaveAs: SavePresetAs(); break;
  case Ids::kOpen: OpenPresetFromDialog(); break;
  default: break;
  }
}
