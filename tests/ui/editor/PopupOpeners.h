// The user's clicks that open the editor's per-layer popups, on the real buttons and knob tags of the layer cards.
#pragma once

#include "platform/visage/FrameRenderer.h"
#include "tests/ui/controls/DisplayTestSupport.h"
#include "tests/ui/editor/SectionsInTree.h"
#include "ui/controls/Button.h"
#include "ui/controls/Knob.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace TessaloomTest
{
// The buttons whose label starts with the text, in tree order (a layer card's come in layer order).
inline std::vector<TessaloomUI::Button*> buttonsLabelled(visage::Frame& editor, const std::string& label)
{
  return framesWhere<TessaloomUI::Button>(editor, [&label](const TessaloomUI::Button& b)
                                          { return b.label.rfind(label, 0) == 0; });
}

// The knobs with the label, in tree order.
inline std::vector<TessaloomUI::Knob*> knobsLabelled(visage::Frame& editor, const std::string& label)
{
  return framesWhere<TessaloomUI::Knob>(editor, [&label](const TessaloomUI::Knob& k) { return k.label == label; });
}

inline void pressMiddle(visage::Frame& frame) { pressAt(frame, frame.width() / 2, frame.height() / 2); }

// A layer card's heads summary ("Heads: n active") and its morph targets' "Edit" button.
inline void clickHeadsButton(visage::Frame& editor, int layer)
{
  pressMiddle(*buttonsLabelled(editor, "Heads: ").at(static_cast<std::size_t>(layer)));
}
inline void clickMorphTargetsButton(visage::Frame& editor, int layer)
{
  pressMiddle(*buttonsLabelled(editor, "Edit \xE2\x80\xBA").at(static_cast<std::size_t>(layer)));
}

// The tag a knob draws under its value, clicked where the knob draws it.
inline void clickKnobTag(TessaloomUI::Knob& knob)
{
  displaytest::PathRecordingCanvas canvas;
  visage::FrameRenderer::drawTree(knob, canvas);
  for (const auto* call : canvas.callsNamed("text"))
  {
    if (call->text == knob.tagText)
    {
      pressAt(knob, call->args[0] + call->args[2] / 2, call->args[1] + call->args[3] / 2);
      return;
    }
  }
  ADD_FAILURE() << "the knob draws no tag " << knob.tagText;
}

// A layer card's Pitch knob's "PITCH MODE" tag.
inline void clickPitchModeTag(visage::Frame& editor, int layer)
{
  std::vector<TessaloomUI::Knob*> tagged;
  for (TessaloomUI::Knob* knob : knobsLabelled(editor, "Pitch"))
    if (knob->tagText == "PITCH MODE")
      tagged.push_back(knob);
  clickKnobTag(*tagged.at(static_cast<std::size_t>(layer)));
}
}  // namespace TessaloomTest
