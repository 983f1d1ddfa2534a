// Opening and closing the editor in the plug-in's window, and the plug-in's publications forwarded to it.
#include "ui/editor/host/EditorHost.h"

#include "controllers/PluginControllers.h"
#include "core/TessaloomV2.h"
#include "engine/modulation/ModulationEngine.h"
#include "platform/os/ClipboardPaste.h"
#include "platform/visage/ApplicationEditor.h"
#include "ui/editor/host/PresetStripHost.h"

namespace TessaloomUI
{
// Builds the editor inside the plug-in's application window, connects it to the plug-in and takes
// it apart again on closing. The initialisers depend on member order: the link must exist before
// the editor that receives its address, and the editor before the controllers panel host that
// takes its panel view. Display publications then pass through ShowDisplay to the editor and, for
// status changes, on to the controllers panel.
EditorHost::EditorHost(TessaloomV2& plug, visage::ApplicationEditor& app)
  : plug_(plug),
    link_(plug),
    editor_(std::make_unique<TessaloomEditor>(&link_, &ApplyModCurve)),
    controllersPanel_(plug, editor_->controllersPanelView())
{
  TessaloomEditor& editor = *editor_;
  app.onResize = [this](float width, float height) { editor_->setBounds(0.f, 0.f, width, height); };
  app.addChild(&editor, true);
  editor.setBounds(0.f, 0.f, app.width(), app.height());
  editor.open(opening());
  InstallPresetStrip(plug, editor);
  controllersPanel_.install();
}

// Callbacks come off before any member is destroyed: the controllers panel first, then the
// window's child and its resize handler, which captures this object.
EditorHost::~EditorHost()
{
  controllersPanel_.uninstall();
  if (visage::ApplicationEditor* app = plug_.GetApplicationEditor())
  {
    app->removeChild(editor_.get());
    app->onResize = nullptr;
  }
}

TessaloomEditor::Opening EditorHost::opening() const
{
  // The callbacks below capture this local reference rather than the host, so they depend on the
  // plug-in's lifetime and not on this object's.
  TessaloomV2& plug = plug_;
  TessaloomEditor::Opening opening;
  opening.standalone = plug.IsStandalone();
  opening.fileName = plug.DisplayedFileName();
  opening.editedLayer = plug.Engine().EditedLayer();
  for (int layer = 0; layer < 2; ++layer)
    for (int target = 0; target < kMacroDestinationCount; ++target)
      opening.morphTargets[size_t(layer)][size_t(target)] = plug.MorphTarget(layer, target);
  opening.readClipboardFilePath = os::getClipboardFilePath;
  opening.onMorphTarget = [&plug](int layer, int target, bool on) { plug.SetMorphTarget(layer, target, on); };
  opening.onLearn = [&plug](const std::string& paramId)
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
  return opening;
}

// The editor takes the new parts first; the controllers panel is fed only when the status bit is
// among them, so other publications leave its device list alone.
void EditorHost::ShowDisplay(uint32_t parts)
{
  editor_->showDisplay(parts);
  if ((parts & kDisplayStatus) != 0)
    controllersPanel_.feed(link_.display().controllers);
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
  // A dynamic_cast of a null pointer gives null, so a closed window and an editor of another type
  // end in the same null result.
  auto* host = dynamic_cast<EditorHost*>(plug.Editor());
  return host != nullptr ? &host->editor() : nullptr;
}
}  // namespace TessaloomUI
