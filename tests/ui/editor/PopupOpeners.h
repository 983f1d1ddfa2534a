// The user's clicks that open the editor's per-layer popups, on the real buttons and knob tags of the GRAIN cards,
// the preset menu's anchor and the status banners.
#pragma once

#include "platform/visage/FrameRenderer.h"
#include "tests/ui/controls/DisplayTestSupport.h"
#include "tests/ui/editor/CardsInTree.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/editor/StatusBanner.h"
#include "ui/editor/cards/LayerCard.h"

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

// A layer's GRAIN card's heads summary ("Heads: n active") and its morph targets' "Edit" button.
inline void clickHeadsButton(visage::Frame& editor, int layer)
{
  pressMiddle(layerCardOf<TessaloomUI::LayerCard>(editor, layer).headsButton());
}
inline void clickMorphTargetsButton(visage::Frame& editor, int layer)
{
  pressMiddle(layerCardOf<TessaloomUI::LayerCard>(editor, layer).morphTargetsButton());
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

// A layer's GRAIN card's Pitch knob's "PITCH MODE" tag.
inline void clickPitchModeTag(visage::Frame& editor, int layer)
{
  clickKnobTag(layerCardOf<TessaloomUI::LayerCard>(editor, layer).knob(TessaloomUI::LayerCard::kPitch));
}

// The drop-downs the editor itself holds (not a card's) that list an item tree: the preset menu's anchor.
inline std::vector<TessaloomUI::Dropdown*> presetDropdowns(visage::Frame& editor)
{
  std::vector<TessaloomUI::Dropdown*> found;
  for (visage::Frame* child : editor.children())
    if (auto* dropdown = dynamic_cast<TessaloomUI::Dropdown*>(child); dropdown != nullptr && dropdown->useItemTree)
      found.push_back(dropdown);
  return found;
}
// The load-status banner (0) and the live-input caution (1), in the order the editor builds them; null when the
// editor has no such banner.
inline TessaloomUI::StatusBanner* statusBanner(const visage::Frame& editor, std::size_t which)
{
  const auto found =
    framesWhere<TessaloomUI::StatusBanner>(editor, [](const TessaloomUI::StatusBanner&) { return true; });
  return which < found.size() ? found[which] : nullptr;
}

inline TessaloomUI::Dropdown* presetDropdownOf(visage::Frame& editor)
{
  const auto found = presetDropdowns(editor);
  return found.size() == 1 ? found[0] : nullptr;
}
}  // namespace TessaloomTest
