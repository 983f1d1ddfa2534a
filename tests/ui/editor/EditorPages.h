// What the editor tests share about the editor's pages and sizes.
#pragma once

namespace TessaloomTest
{
// The captions of the page tabs, in tab order.
inline constexpr const char* kPageNames[] = {"GRAIN", "TEXTURE", "SYNTH", "FX", "MOD"};

// An editor size in logical pixels, for the tests that run at several.
struct EditorSize
{
  int width, height;
};
}  // namespace TessaloomTest
