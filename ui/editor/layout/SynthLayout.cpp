// The SYNTH page: voice interaction, SUB and ENVELOPES columns.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/FilterEnvelopePreview.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/XModBus.h"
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
  // The record's first control of a layer-relative index; null when none.
  static visage::Frame* controlOfRel(const std::vector<ParamBinding>& bindings, int rel)
  {
    for (const ParamBinding& b : bindings)
      if (b.rel == rel)
        return TessaloomEditor::firstControl(b);
    return nullptr;
  }

  // The width the interaction section's toggles need for their captions.
  static float interactionToggleWidth(const TessaloomEditor& editor)
  {
    float width = 0.0f;
    for (const Toggle* toggle : {editor.interactionEnableToggle, editor.advancedToggle})
      if (toggle != nullptr)
        width = std::max(width, toggle->widthForCaption(editor.textScale()));
    return width;
  }
};

void TessaloomEditor::layoutVoiceSection(float s, float x, float y, float w, float h)
{
  place(interactionPanel, x, y, std::max(w, 0.0f), std::max(h, 0.0f));
  if (h < 1.0f)
    return;
  const float ix = x + 12.0f * s;
  const float iw = w - 24.0f * s;
  if (interactionPanel != nullptr)
    interactionPanel->setDividers({divider(12.0f * s, 35.0f * s, iw)});

  // Side by side while both captions fit at the readable size; otherwise one above the other, full width, and
  // the rest of the section moves down by a toggle row.
  const float tw = (iw - 6.0f * s) / 2.0f;
  const bool stacked = textScale() < 1.0f && SynthLayoutSteps::interactionToggleWidth(*this) > tw;
  const float drop = stacked ? 28.0f * s : 0.0f;
  place(interactionEnableToggle, ix, y + 44.0f * s, stacked ? iw : tw, 22.0f * s);
  place(advancedToggle, stacked ? ix : ix + tw + 6.0f * s, y + 44.0f * s + drop, stacked ? iw : tw, 22.0f * s);
  place(xmodBus, ix, y + 76.0f * s + drop, iw, 40.0f * s);
  place(directionControl, ix, y + 122.0f * s + drop, iw, 22.0f * s);

  const float e0 = y + 154.0f * s + drop;
  const float b = (y + h - 12.0f * s - e0) / 3.0f;
  const float k = std::clamp(b - 31.0f * s, 36.0f * s, 64.0f * s);
  const float ch = std::min(k + 31.0f * s, b);
  const int knobs[3] = {kVIFollow, kVocodeAmount, kVIDuck};
  for (int i = 0; i < 3; ++i)
    if (const ParamBinding* binding = findGlobalBinding(knobs[i]))
      place(firstControl(*binding), ix, e0 + static_cast<float>(i) * b + (b - ch) / 2.0f, iw, ch);

  if (interactionPopover == nullptr)
    return;
  if (interactionAdvanced)
  {
    const float pw = VoiceInteractionAdvancedPopover::kOpenWidth;
    const float ph = VoiceInteractionAdvancedPopover::kOpenHeight;
    const float py = std::max(std::min(y + h - ph - 10.0f * s, y + h - 12.0f * s), y + 43.0f * s);
    interactionPopover->openFlag = true;
    place(interactionPopover, x + (w - pw) / 2.0f, py, pw, ph);
  }
  else
    collapse(interactionPopover);
}

void TessaloomEditor::layoutSubSection(float s, float x, float y, float w, float h)
{
  place(subPanel, x, y, std::max(w, 0.0f), std::max(h, 0.0f));
  if (h < 1.0f)
    return;
  const float ix = x + 12.0f * s;
  const float iw = w - 24.0f * s;

  place(SynthLayoutSteps::controlOfRel(paramBindings, kV1SubOct), ix, y + h - 34.0f * s, iw, 22.0f * s);
  place(SynthLayoutSteps::controlOfRel(paramBindings, kV1SubWave), ix, y + h - 84.0f * s, iw, 22.0f * s);

  const float l = (h - 154.0f * s) / 2.0f;
  const float u = iw > 64.0f * s ? 64.0f * s : iw;
  const float k = l - 31.0f * s > u ? u : std::max(l - 31.0f * s, 36.0f * s);
  layoutKnobCell(SynthLayoutSteps::controlOfRel(paramBindings, kV1SubLevel), s, k, ix, y + 44.0f * s, iw, l);
  layoutKnobCell(SynthLayoutSteps::controlOfRel(paramBindings, kV1SubNote), s, k, ix, y + 44.0f * s + l, iw, l);

  if (subPanel != nullptr)
  {
    subPanel->setRowLabels({{"Octave", h - 54.0f * s, 12.0f * s, iw}, {"Wave", h - 104.0f * s, 12.0f * s, iw}});
    subPanel->setDividers({divider(12.0f * s, 35.0f * s, iw)});
  }
}

void TessaloomEditor::layoutEnvelopeRow(float s, float x, float width, float rowTop, float rowHeight,
                                        float previewHeight, const std::array<int, 4>& rels, visage::Frame* preview)
{
  place(preview, x, rowTop + 20.0f * s, std::max(width - 58.0f * s - 6.0f * s, 0.0f), previewHeight);
  const float v = width / 4.0f;
  const float top = rowTop + 20.0f * s + previewHeight + 4.0f * s;
  for (std::size_t i = 0; i < rels.size(); ++i)
    place(SynthLayoutSteps::controlOfRel(paramBindings, rels[i]), x + static_cast<float>(i) * v + 0.1f * v, top,
          0.8f * v, rowTop + rowHeight - 4.0f * s - top);
}

void TessaloomEditor::layoutEnvelopeSection(float s, float x, float y, float w, float h)
{
  place(envelopesPanel, x, y, std::max(w, 0.0f), std::max(h, 0.0f));
  if (h < 1.0f)
  {
    collapse(vcaEnvelopePreview);
    collapse(filterEnvelopePreview);
    return;
  }
  const float ix = x + 12.0f * s;
  const float iw = w - 24.0f * s;
  const float mb = std::max(0.22f * h, 96.0f * s);
  const float eh = (h - 12.0f * s - mb - 6.0f * s - 42.0f * s) / 2.0f;
  const float ph = std::clamp(0.26f * eh, 26.0f * s, 48.0f * s);
  const float r1 = y + 42.0f * s;
  const float r2 = r1 + eh;

  layoutEnvelopeRow(s, ix, iw, r1, eh, ph, {kV1AmpAtk, kV1AmpDec, kV1AmpSus, kV1AmpRel}, vcaEnvelopePreview);
  layoutEnvelopeRow(s, ix, iw, r2, eh, ph, {kV1FiltAtk, kV1FiltDec, kV1FiltSus, kV1FiltRel}, filterEnvelopePreview);

  layoutKnobCell(SynthLayoutSteps::controlOfRel(paramBindings, kV1FilterEnvDepth), s,
                 std::clamp(ph - 3.0f * s, 22.0f * s, 34.0f * s), ix + iw - 58.0f * s, r2 + 2.0f * s, 58.0f * s,
                 ph + 20.0f * s);

  const float mt = y + h - 12.0f * s - mb + 20.0f * s;
  const float mh = mb - 20.0f * s;
  const float mk = std::clamp(mh - 31.0f * s, 32.0f * s, 56.0f * s);
  layoutKnobCell(SynthLayoutSteps::controlOfRel(paramBindings, kV1RootNote), s, mk, ix, mt, iw / 2.0f, mh);
  layoutKnobCell(SynthLayoutSteps::controlOfRel(paramBindings, kV1Glide), s, mk, ix + iw / 2.0f, mt, iw / 2.0f, mh);

  if (envelopesPanel != nullptr)
  {
    envelopesPanel->setRowLabels({{"VCA ENVELOPE", 42.0f * s, 12.0f * s, iw},
                                  {"FILTER ENVELOPE", 42.0f * s + eh, 12.0f * s, 0.7f * iw},
                                  {"MIDI", h - 12.0f * s - mb, 12.0f * s, iw}});
    envelopesPanel->setDividers({divider(12.0f * s, 35.0f * s, iw), divider(12.0f * s, 38.0f * s + eh, iw),
                                 divider(12.0f * s, h - 16.0f * s - mb, iw)});
  }
}
}  // namespace TessaloomUI
