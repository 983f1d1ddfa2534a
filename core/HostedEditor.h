// The open editor as the plug-in sees it, and the factory that builds one. The plug-in knows no editor type: the
// deliverables (the standalone program, the VST3 modules) hand each instance the editor's factory.
#pragma once

#include <cstdint>
#include <memory>

class TessaloomV2;

// UI thread only; built by OnUIOpen, destroyed by OnUIClose, a second opening or the plug-in's destruction.
class HostedEditor
{
public:
  virtual ~HostedEditor() = default;
  // The plug-in published the parts (DisplayPart bits) of its display snapshot; the editor shows them now.
  virtual void ShowDisplay(uint32_t parts) = 0;
};

// Builds the editor into the plug-in's application editor; null when there is none to build into.
using EditorFactory = std::unique_ptr<HostedEditor> (*)(TessaloomV2& plug);
