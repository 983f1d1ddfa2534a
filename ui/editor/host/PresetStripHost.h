// The editor's preset strip and menu wired to the plug-in's preset actions.
#pragma once

class TessaloomV2;

namespace TessaloomUI
{
class TessaloomEditor;

// UI thread, opening: the strip's previous, next, save, revert and menu callbacks. Nothing happens while the
// editor has no preset strip. Every action reports a failure on the banner; nothing it throws leaves it.
void InstallPresetStrip(TessaloomV2& plug, TessaloomEditor& editor);
// The preset menu of the list's groups, and what its choices do.
void ShowPresetMenu(TessaloomV2& plug, TessaloomEditor& editor);
void ChoosePresetMenuItem(TessaloomV2& plug, int id);
}  // namespace TessaloomUI
