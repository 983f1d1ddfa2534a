// The SYNTH page's spectral strips, one per layer.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/HoldButton.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/PitchReadout.h"
#include "ui/controls/SlotIndicator.h"
#include "ui/controls/SpectrumDisplay.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/TransposeModeSwitch.h"
#include "ui/editor/layout/Divider.h"
#include "ui/panels/Panel.h"
#include "ui/panels/Popovers.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
// Steps of the synth page's layout; a member of the editor so that it reaches the editor's frames.
struct TessaloomEditor::SynthLayoutSteps
{
  // The width the toggles of a layer's spectral strip need for their captions; p is the layer's parameter offset.
  static float spectralToggleWidth(TessaloomEditor& editor, int p)
  {
    float width = 0.0f;
    for (int rel : {kV1SpecOn, kV1SAO, kV1SpecFreeze})
      if (const ParamBinding* binding = editor.findBindingByParam(p + rel);
          binding != nullptr && binding->toggle != nullptr)
        width = std::max(width, binding->toggle->widthForCaption(editor.textScale()));
    return width;
  }
};

void TessaloomEditor::layoutSpectralSection(int layer, float s, float x, float y, float w, float h)
{
  if (layer < 0 || layer > 1)
    return;
  const auto index = static_cast<std::size_t>(layer);
  const int p = layer * kLayer2ParamOffset;
  LayerFrames& frames = layerFrames[index];
  auto control = [this, p](int rel) -> visage::Frame*
  {
    const ParamBinding* b = findBindingByParam(p + rel);
    return b != nullptr ? firstControl(*b) : nullptr;
  };

  place(frames.spectralPanel, x, y, std::max(w, 0.0f), std::max(h, 0.0f));
  if (h < 1.0f)
    return;
  const float ix = x + 12.0f * s;
  const float iw = w - 24.0f * s;
  if (Panel* panel = spectralPanels[index])
    panel->setDividers({divider(12.0f * s, 35.0f * s, iw)});

  // Side by side while the three captions fit at the readable size; otherwise one above the other, full width,
  // and the display and the upper knob row move down by two toggle rows.
  const float tw = (iw - 12.0f * s) / 3.0f;
  const bool stacked = textScale() < 1.0f && SynthLayoutSteps::spectralToggleWidth(*this, p) > tw;
  const int toggles[3] = {kV1SpecOn, kV1SAO, kV1SpecFreeze};
  for (int i = 0; i < 3; ++i)
  {
    const float at = static_cast<float>(i);
    if (stacked)
      place(control(toggles[i]), ix, y + 44.0f * s + at * 28.0f * s, iw, 22.0f * s);
    else
      place(control(toggles[i]), ix + at * (tw + 6.0f * s), y + 44.0f * s, tw, 22.0f * s);
  }
  const float top = y + (stacked ? 56.0f * s : 0.0f);

  const float sh = std::clamp(0.14f * h, 44.0f * s, 90.0f * s);
  place(frames.spectrum, ix, top + 74.0f * s, iw, sh);
  place(frames.slotIndicator, ix, top + 74.0f * s + sh + 6.0f * s, iw, 18.0f * s);
  place(frames.pitchReadout, ix, top + 74.0f * s + sh + 30.0f * s, iw, 22.0f * s);

  const float ka = top + 74.0f * s + sh + 30.0f * s + 22.0f * s + 6.0f * s;
  const float kb = y + h - 12.0f * s - 22.0f * s - 10.0f * s;
  const float rh = (kb - ka - 20.0f * s - 6.0f * s) / 2.0f;
  const float k = std::clamp(rh - 31.0f * s, 34.0f * s, 60.0f * s);
  const float ch = std::min(k + 31.0f * s, rh);
  const float u = iw / 3.0f;
  const int row1[3] = {kV1SpecFocus, kV1FormantShift, kV1SpectralTilt};
  const int row2[3] = {kV1SpecChar, kV1Partials, kV1Scan};
  for (int i = 0; i < 3; ++i)
  {
    const float cx = ix + static_cast<float>(i) * u;
    place(control(row1[i]), cx, ka + (rh - ch) / 2.0f, u, ch);
    place(control(row2[i]), cx, ka + rh + 26.0f * s + (rh - ch) / 2.0f, u, ch);
  }
  // Widened about its centre where its three captions would not fit.
  const float designed = iw / 3.0f - 8.0f * s;
  const float tsw = std::max(designed, 3.0f * widthForText(0.0f, {"FMT", "PITCH", "BOTH"}, 9.0f, false, 2.0f));
  place(frames.transposeSwitch, ix + iw / 3.0f + 4.0f * s - (tsw - designed) / 2.0f, ka + rh, tsw, 20.0f * s);

  const float by = y + h - 12.0f * s - 22.0f * s;
  const float bw = std::min((iw - 12.0f * s) / 3.0f, 92.0f * s);
  place(frames.captureButton, ix, by, bw, 22.0f * s);
  place(frames.clearButton, ix + bw + 6.0f * s, by, bw, 22.0f * s);
  place(frames.moreButton, ix + iw - 0.8f * bw, by, 0.8f * bw, 22.0f * s);

  // An open popover follows its button; closing and reopening it places it by the same rule.
  if (frames.spectralMoreOpen && spectralMorePopovers[index] != nullptr)
  {
    frames.spectralMoreOpen = false;
    toggleSpectralMorePopover(layer, frames.moreButton);
  }
}
}  // namespace TessaloomUI
