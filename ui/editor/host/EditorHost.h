// The editor hosted in the plug-in's window: built into the application editor, handed the plug-in's link and
// callbacks, and told each time the plug-in publishes a part of its display snapshot (which it reads itself).
#pragma once

#include "core/HostedEditor.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/editor/host/ControllersPanelHost.h"
#include "ui/editor/host/EditorPluginLink.h"

#include <cstdint>
#include <memory>

namespace visage
{
class ApplicationEditor;
}

namespace TessaloomUI
{
// UI thread only. The plug-in owns it while the window is open and outlives it.
class EditorHost final : public HostedEditor
{
public:
  EditorHost(TessaloomV2& plug, visage::ApplicationEditor& app);
  ~EditorHost() override;
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  void ShowDisplay(uint32_t parts) override;
  TessaloomEditor& editor() { return *editor_; }

private:
  // What the editor is given when it opens: the plug-in's state it shows first and its callbacks.
  TessaloomEditor::Opening opening() const;

  TessaloomV2& plug_;
  EditorPluginLink link_;
  std::unique_ptr<TessaloomEditor> editor_;
  ControllersPanelHost controllersPanel_;
};

// The factory the deliverables hand the plug-in: the editor in the plug-in's application editor, null without one.
std::unique_ptr<HostedEditor> MakeEditorHost(TessaloomV2& plug);
// UI thread: the plug-in's open editor, null while the window is closed or the editor is not this one.
TessaloomEditor* OpenEditorOf(const TessaloomV2& plug);
}  // namespace TessaloomUI
