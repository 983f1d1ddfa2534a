// Opening and closing the editor in the plug-in's window, and what the editor shows of each published part of the
// plug-in's display snapshot.
#include "ui/editor/host/EditorHost.h"

#include "controllers/PluginControllers.h"
#include "core/TessaloomV2.h"
#include "engine/modulation/ModulationEngine.h"
#include "platform/os/ClipboardPaste.h"
#include "platform/visage/ApplicationEditor.h"
#include "ui/editor/host/PresetStripHost.h"
#include "ui/panels/MorphSettingsPopup.h"

namespace TessaloomUI
{
EditorHost::EditorHost(TessaloomV2& plug, visage::ApplicationEditor& app)
  : mPlug(plug),
    mLink(plug),
    mEditor(std::make_unique<TessaloomEditor>(&mLink, &ApplyModCurve)),
    mControllersPanel(plug, *mEditor)
{
  TessaloomEditor& editor = *mEditor;
  editor.readClipboardFilePath = os::getClipboardFilePath;
  editor.createAboutDialog();
  editor.standalone = plug.IsStandalone();
  editor.cautionDismissed = true;
  editor.onCautionDismissed = [] {};

  app.onResize = [this](float width, float height) { mEditor->setBounds(0.f, 0.f, width, height); };
  app.addChild(&editor, true);
  editor.setBounds(0.f, 0.f, app.width(), app.height());

  editor.refreshAll();
  if (!plug.DisplayedFileName().empty())
    editor.setWaveformFileName(plug.DisplayedFileName());
  InstallPresetStrip(plug, editor);
  installMorphTargets();
  installLearn();
  mControllersPanel.install();
  // The morph settings popup opens on the edited layer's switches.
  const int edited = plug.Engine().EditedLayer();
  if (auto* popup = dynamic_cast<MorphSettingsPopup*>(editor.morphSettingsPopup))
    popup->load(edited, editor.morphTargets[size_t(edited)]);
}

EditorHost::~EditorHost()
{
  mControllersPanel.uninstall();
  if (visage::ApplicationEditor* app = mPlug.GetApplicationEditor())
  {
    app->removeChild(mEditor.get());
    app->onResize = nullptr;
  }
}

void EditorHost::installMorphTargets()
{
  TessaloomV2& plug = mPlug;
  mEditor->onMorphTarget = [&plug](int layer, int target, bool on) { plug.SetMorphTarget(layer, target, on); };
  for (int layer = 0; layer < 2; ++layer)
    for (int target = 0; target < kMacroDestinationCount; ++target)
      mEditor->morphTargets[size_t(layer)][size_t(target)] = plug.MorphTarget(layer, target);
}

void EditorHost::installLearn()
{
  TessaloomV2& plug = mPlug;
  mEditor->onLearn = [&plug](const std::string& paramId)
  {
    ControllerBindingEngine* engine = plug.Controllers() ? plug.Controllers()->engine() : nullptr;
    if (engine == nullptr)
      return;
    // The learn may end after this editor closed: the callback finds the editor open then, if any.
    engine->beginLearn(paramId,
                       [&plug](const kelvaro::Binding&)
                       {
                         if (TessaloomEditor* open = OpenEditorOf(plug))
                           open->redraw();
                       });
  };
  mEditor->assignLearnTargets();
}

void EditorHost::ShowDisplay(uint32_t parts)
{
  const DisplaySnapshot& shown = mLink.display();
  TessaloomEditor& editor = *mEditor;
  if ((parts & kDisplayChangedParams) != 0)
    for (int param : shown.changedParams)
      editor.syncWidgetsForParam(param);
  if ((parts & kDisplayLive) != 0)
    feedLive(shown);
  if ((parts & kDisplayStatus) != 0)
    feedStatus(shown);
  if ((parts & kDisplayBanner) != 0)
  {
    editor.showLoadError(shown.banner.message);
    editor.bannerPrefix = shown.banner.prefix;
  }
  if ((parts & kDisplaySaveError) != 0)
    editor.showSaveError(shown.failedSave);
  if ((parts & kDisplayPresetLabel) != 0)
    feedPresetLabel(shown);
  if ((parts & kDisplayAllValues) != 0)
    editor.refreshAll();
}

std::unique_ptr<HostedEditor> MakeEditorHost(TessaloomV2& plug)
{
  visage::ApplicationEditor* app = plug.GetApplicationEditor();
  if (app == nullptr)
    return nullptr;
  return std::make_unique<EditorHost>(plug, *app);
}

TessaloomEditor* OpenEditorOf(const TessaloomV2& plug)
{
  auto* host = dynamic_cast<EditorHost*>(plug.Editor());
  return host != nullptr ? &host->editor() : nullptr;
}
}  // namespace TessaloomUI
