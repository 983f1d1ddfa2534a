// Loading the per-layer popups from a layer's parameters.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/editor/FrameSetters.h"
#include "ui/panels/HeadsPopup.h"
#include "ui/panels/LivePopups.h"
#include "ui/panels/PitchModePopup.h"

#include <algorithm>

namespace TessaloomUI
{
namespace
{
// Head parameters come in one block of twelve per layer.
constexpr int kHeadBlockStride = kV2HeadCount - kV1HeadCount;
}  // namespace

// Popups are filled from the parameters before they become visible, so they don't appear with
// another layer's values. The openers then hide some sibling popups, show the backdrop and run the
// layout; syncHeadsPopup only loads, leaving visibility to its caller. Parameter reads use a layer
// index clamped to 0 or 1, while the popup receives the layer as it was passed.
void TessaloomEditor::openLiveLengthPopup(int layer)
{
  if (liveLengthPopup_ == nullptr)
    return;
  const int l = std::clamp(layer, 0, 1);
  liveLengthPopup_->load(layer, static_cast<int>(param(kV1LiveLenMode + l)), static_cast<int>(param(kV1LiveLenDiv + l)),
                         static_cast<float>(param(kV1LiveLen + l)));
  showFrame(liveFeedbackPopup_, false);
  liveLengthPopup_->setVisible(true);
  showFrame(popupBackdrop_, true);
  resized();
}

void TessaloomEditor::openPitchModePopup(int layer)
{
  if (pitchModePopup_ == nullptr)
    return;
  const int l = std::clamp(layer, 0, 1);
  const int engine = static_cast<int>(param(kV1PlaybackEngine + l));
  // The second layer's parameter is found in two ways: most of these pairs are adjacent and add l,
  // but the scale adds kLayer2ParamOffset. Mixing them up reads an unrelated parameter.
  pitchModePopup_->load(layer, static_cast<int>(param(kV1PitchMode + l)),
                        static_cast<int>(param(kV1VarScale + l * kLayer2ParamOffset)),
                        static_cast<int>(param(kV1Key + l)), static_cast<int>(param(kV1NoteMode + l)),
                        param(kV1StrictKey + l) >= 0.5, engine == 0);
  showFrame(liveLengthPopup_, false);
  showFrame(liveFeedbackPopup_, false);
  pitchModePopup_->setVisible(true);
  showFrame(popupBackdrop_, true);
  resized();
}

void TessaloomEditor::syncHeadsPopup(int layer)
{
  if (headsPopup_ == nullptr)
    return;
  headsPopup_->layer = layer;
  const int l = std::clamp(layer, 0, 1);
  const int h = l * kHeadBlockStride;
  const auto at = [this, h](int parameter) { return static_cast<float>(param(parameter + h)); };
  // Maps a head size of 0.001..1.5 onto the pad's 0..1 width; 0.7505 lands at 0.5.
  const float padX[2] = {std::clamp((at(kV1Head2Size) - 0.001f) / 1.499f, 0.0f, 1.0f),
                         std::clamp((at(kV1Head3Size) - 0.001f) / 1.499f, 0.0f, 1.0f)};
  const float padY[2] = {at(kV1Head2Spread), at(kV1Head3Spread)};
  const float speed[2] = {at(kV1Head2Speed), at(kV1Head3Speed)};
  const float pitch[2] = {at(kV1Head2Pitch), at(kV1Head3Pitch)};
  const float level[2] = {at(kV1Head2Level), at(kV1Head3Level)};
  // The heads are marked inactive when this layer's engine is 1, unless the play mode is 1.
  const bool inactive = static_cast<int>(param(kV1PlaybackEngine + l)) == 1 && static_cast<int>(param(kPlayMode)) != 1;
  // The stagger is not read through the head block's offset: its two layer parameters are
  // adjacent.
  headsPopup_->setValues(static_cast<int>(at(kV1HeadCount)), at(kV1Head1Level), padX, padY, speed, pitch, level,
                         static_cast<float>(param(kV1HeadStagger + l)), inactive);
}
}  // namespace TessaloomUI
