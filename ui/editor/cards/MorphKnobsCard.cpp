// The global Morph and LFO Speed knobs and what each remembers per layer.
#include "ui/editor/cards/MorphKnobsCard.h"

#include "params/EParams.h"
#include "ui/controls/Knob.h"
#include "ui/editor/FrameStrip.h"

#include <algorithm>

namespace TessaloomUI
{
MorphKnobsCard::MorphKnobsCard(const CardContext& context, const FrameStrip& silverFrames)
  : EditorCard(context),
    morph_(addKnob("Morph", kMacroKnob, ParamScope::kFixed, 0.0f, 1.0f)),
    lfoSpeed_(addKnob("LFO Speed", kMorphLfoRate, ParamScope::kFixed, 0.0f, 0.5f))
{
  if (silverFrames.complete())
    morph_->setFilmstrip(silverFrames.frames, 128, 128, 0.94f);
  // Each edit is remembered for the layer selected while the user made it.
  attachmentOf(kMacroKnob)
    ->setAfterEdit([this] { morphMemory_[size_t(this->context().focus.layer())] = morph_->value(); });
  attachmentOf(kMorphLfoRate)
    ->setAfterEdit([this] { lfoSpeedMemory_[size_t(this->context().focus.layer())] = lfoSpeed_->value(); });
}

void MorphKnobsCard::recall(int layer)
{
  const auto index = static_cast<std::size_t>(std::clamp(layer, 0, 1));
  morph_->setValue(morphMemory_[index], false);
  showKnobValueText(link(), *morph_, kMacroKnob, morphMemory_[index]);
  lfoSpeed_->setValue(lfoSpeedMemory_[index], false);
  showKnobValueText(link(), *lfoSpeed_, kMorphLfoRate, lfoSpeedMemory_[index]);
}

void MorphKnobsCard::layout(float, float, float, float, float) {}
}  // namespace TessaloomUI
