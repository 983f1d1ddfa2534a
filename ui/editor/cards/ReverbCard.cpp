// The reverb card's controls, space preview, algorithm names and layout.
#include "ui/editor/cards/ReverbCard.h"

#include "params/EParams.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/SpacePreview.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/cards/FxLook.h"
#include "ui/editor/layout/Divider.h"
#include "ui/editor/layout/LayoutRules.h"
#include "ui/panels/Panel.h"

#include <algorithm>
#include <string>

namespace TessaloomUI
{
namespace
{
// The knobs by rows of three.
constexpr int kReverbKnobRows[2][3] = {{kReverbSize, kReverbDamping, kReverbWidth},
                                       {kReverbShimmer, kReverbTone, kReverbMix}};

void relabelKnob(Knob& knob, const char* text)
{
  if (knob.label != text)
  {
    knob.label = text;
    knob.redraw();
  }
}

void fadeFrame(visage::Frame& frame, float alpha)
{
  if (frame.alphaTransparency() != alpha)
  {
    frame.setAlphaTransparency(alpha);
    frame.redraw();
  }
}
}  // namespace

ReverbCard::ReverbCard(const CardContext& context) : EditorCard(context)
{
  panel_ = styleFxPanel(adopt(std::make_unique<Panel>("REVERB")), kColourMutedHeader);
  space_ = adopt(std::make_unique<SpacePreview>());
  space_->size = 0.5f;
  space_->damping = 0.5f;
  space_->mix = 0.0f;

  algorithm_ = addSegmented(kReverbMode, ParamScope::kFixed, {"Misty", "Cloudy", "Stormy"});
  // The names follow the choice at once, whatever the link reads back.
  attachmentOf(kReverbMode)->setAfterEdit([this] { showAlgorithm(algorithm_->selectedIndex); });
  size_ = addKnob("Size", kReverbSize, ParamScope::kFixed, 0.0f, 1.0f);
  damping_ = addKnob("Damp", kReverbDamping, ParamScope::kFixed, 0.0f, 1.0f);
  width_ = addKnob("Width", kReverbWidth, ParamScope::kFixed, 0.0f, 1.0f);
  shimmer_ = addKnob("Shimmer", kReverbShimmer, ParamScope::kFixed, 0.0f, 1.0f);
  addKnob("Tone", kReverbTone, ParamScope::kFixed, -100.0f, 100.0f);
  mix_ = addKnob("Mix", kReverbMix, ParamScope::kFixed, 0.0f, 1.0f);
  freeze_ = accentToggle(addToggle("Freeze", kReverbFreeze, ParamScope::kFixed));
  forEachAttachment(applySectionLook);
  showOwnViews(-1);
}

void ReverbCard::showAlgorithm(int algorithm)
{
  struct Names
  {
    const char* size;
    const char* damping;
    const char* width;
    bool shimmerApplies;
  };
  static constexpr Names kNames[] = {
    {"Size", "Damp", "Diffuse", false},
    {"Time", "Color", "Diffuse", false},
    {"Size", "Damp", "Width", true},
  };
  const Names& names = kNames[std::clamp(algorithm, 0, 2)];
  relabelKnob(*size_, names.size);
  relabelKnob(*damping_, names.damping);
  relabelKnob(*width_, names.width);
  const float opacity = names.shimmerApplies ? 1.0f : 0.4f;
  fadeFrame(*shimmer_, opacity);
  fadeFrame(*freeze_, opacity);
}

void ReverbCard::showOwnViews(int parameter)
{
  if (parameter < 0 || parameter == kReverbMode)
    showAlgorithm(static_cast<int>(paramValue(kReverbMode)));
  if (parameter < 0 || parameter == kReverbSize || parameter == kReverbDamping || parameter == kReverbMix)
    showSpace();
}

void ReverbCard::showSpace()
{
  // The preview draws what the knobs show.
  space_->size = std::clamp(size_->value(), 0.0f, 1.0f);
  space_->damping = std::clamp(damping_->value(), 0.0f, 1.0f);
  space_->mix = std::clamp(mix_->value(), 0.0f, 1.0f);
  space_->redraw();
}

void ReverbCard::layout(float s, float x, float y, float w, float h)
{
  placeAt(panel_, x, y, w, h);
  // The space preview has no place on this page.
  collapse(space_);
  const float ix = x + 14.0f * s;
  const float iw = w - 28.0f * s;
  panel_->setRowLabels({{"ALGORITHM", 44.0f * s, 14.0f * s, iw}});
  panel_->setDividers({divider(14.0f * s, 35.0f * s, iw)});
  placeAt(algorithm_, ix, y + 66.0f * s, iw, 24.0f * s);

  const float rh = (h - 146.0f * s) / 2.0f;
  const float k = std::clamp(rh - 31.0f * s, 36.0f * s, 64.0f * s);
  const float r1 = y + 98.0f * s;
  const float u = iw / 3.0f;
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column)
      knobCellAt(&attachmentOf(kReverbKnobRows[row][column])->control(), s, k, ix + static_cast<float>(column) * u,
                 r1 + static_cast<float>(row) * rh, u, rh);

  const float fw = std::min(120.0f * s, iw);
  placeAt(freeze_, ix + (iw - fw) / 2.0f, y + h - 40.0f * s, fw, 26.0f * s);
}
}  // namespace TessaloomUI
