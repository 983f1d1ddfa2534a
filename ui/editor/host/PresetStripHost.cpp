// The preset strip's buttons and menu, each running one of the plug-in's preset actions.
#include "ui/editor/host/PresetStripHost.h"

#include "core/TessaloomV2.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/panels/PresetMenu.h"
#include "ui/panels/PresetStrip.h"

#include <exception>

namespace TessaloomUI
{
namespace
{
// The action, with what it throws shown on the plug-in's banner.
template <typename Action> auto Guarded(TessaloomV2& plug, Action action)
{
  // The returned closure keeps its own copy of the action but only a reference to the plug-in, so
  // it can be stored in a callback after this function returns while the plug-in must outlive it.
  return [&plug, action]
  {
    try
    {
      action();
    }
    catch (const std::exception& e)
    {
      plug.ShowEditorBanner("Couldn't load: ", e.what(), {}, BannerKind::kPresetLoad);
    }
    catch (...)
    {
      // Catches whatever does not derive from std::exception; there is no message to read from it,
      // so a fixed text is shown.
      plug.ShowEditorBanner("Couldn't load: ", "unexpected error", {}, BannerKind::kPresetLoad);
    }
  };
}

// Loads the library's current entry again through the plug-in's file loader. A negative index
// means there is no entry to go back to, and nothing happens. The banner appears only when the
// load did not start and the entry still has a name to show.
void RevertPreset(TessaloomV2& plug)
{
  PresetLibrary& presets = plug.PresetFiles().Library();
  const int32_t index = presets.CurrentIndex();
  if (index < 0)
    return;
  // The load refreshes the editor when it is applied.
  const bool started =
    presets.LoadPresetAt(index, [&plug](const std::string& path) { return plug.PresetFiles().LoadPresetFile(path); });
  if (!started)
    if (const auto entry = presets.CurrentEntry())
      plug.ShowEditorBanner("Couldn't load: ", entry->name, {}, BannerKind::kPresetLoad);
}
}  // namespace

void InstallPresetStrip(TessaloomV2& plug, TessaloomEditor& editor)
{
  auto* strip = editor.presetStripPanel();
  if (strip == nullptr)
    return;
  strip->onPrevious = Guarded(plug, [&plug] { plug.PresetFiles().StepPreset(-1); });
  strip->onNext = Guarded(plug, [&plug] { plug.PresetFiles().StepPreset(1); });
  strip->onSave = [&plug] { plug.PresetFiles().SaveCurrentPreset(); };
  // This callback also holds the editor by reference, so it must not be run once the editor is
  // gone.
  strip->onOpenMenu = Guarded(plug, [&plug, &editor] { ShowPresetMenu(plug, editor); });
  strip->onRevert = Guarded(plug, [&plug] { RevertPreset(plug); });
}

void ShowPresetMenu(TessaloomV2& plug, TessaloomEditor& editor)
{
  std::vector<PresetMenuGroup> groups;
  // The entries are copied once, and the group indices are checked against that copy.
  const std::vector<PresetEntry> entries = plug.PresetFiles().Library().Entries();
  for (const PresetGroup& g : plug.PresetFiles().Library().Groups())
  {
    PresetMenuGroup group{g.bank, {}};
    // Indices outside the list are skipped: with 5 entries, 0 to 4 are kept while -1 and 5 are
    // dropped. A group whose indices all drop out is still added, with no entries. The library
    // index travels with the name because a choice is later loaded by index, not by its position
    // in the group.
    for (int32_t index : g.indices)
      if (index >= 0 && size_t(index) < entries.size())
        group.entries.push_back({entries[size_t(index)].name, index});
    groups.push_back(std::move(group));
  }
  // A choice runs from the menu's event; nothing it throws leaves it.
  editor.showPresetDropdown(buildPresetMenuItems(groups),
                            [&plug](int id) { Guarded(plug, [&plug, id] { ChoosePresetMenuItem(plug, id); })(); });
}

void ChoosePresetMenuItem(TessaloomV2& plug, int id)
{
  namespace Ids = PresetMenuIds;
  // Ids from 0 up are library indices and load directly, so index 3 loads entry 3. Only negative
  // ids reach the switch, which means a command id must stay below zero to be told apart from a
  // preset.
  if (id >= 0)
  {
    plug.PresetFiles().LoadPresetIndex(id);
    return;
  }
  switch (id)
  {
    case Ids::kDefault: plug.PresetFiles().ChooseDefaultPreset(); break;
    case Ids::kSave: plug.PresetFiles().SaveCurrentPreset(); break;
    case Ids::kSaveAs: plug.PresetFiles().SavePresetAs(); break;
    case Ids::kOpen: plug.PresetFiles().OpenPresetFromDialog(); break;
    // An id that matches no command is ignored.
    default: break;
  }
}
}  // namespace TessaloomUI
