// Morph settings popup: nine target check boxes.
#include "ui/panels/MorphSettingsPopup.h"

#include "ui/controls/ControlLook.h"
#include "ui/panels/PopupCard.h"

#include <cmath>

namespace TessaloomUI
{
// Runs the popup that turns nine morph targets on or off for one layer. The flags sit both in
// targets, the model, and in the toggles; load fills both from the caller, and a toggle change
// writes the model first and then reports layer, index and state through onTargetChange. Both
// layers share the same controls, so load must set the layer before a change is reported for it.
MorphSettingsPopup::MorphSettingsPopup()
{
  static constexpr const char* kLabels[kTargetCount] = {"Jitter",  "Spread",    "Pitch Prob", "Dynamics", "Dyn Range",
                                                        "Reverse", "Scan Rate", "Scan Depth", "Density"};
  for (int i = 0; i < kTargetCount; ++i)
  {
    // Every target starts on except index 8, Density.
    targets[i] = {kLabels[i], i != 8};
    Toggle& t = toggles[i];
    t.lookVariant = Toggle::kTinted;
    t.checkboxLook = true;
    t.setLabel(targets[i].label);
    t.on = targets[i].on;
    t.onColour = 0xFFD47A3E;
    t.setOnToggle(
      [this, i](bool on)
      {
        targets[i].on = on;
        if (onTargetChange)
          onTargetChange(layer, i, on);
      });
    addChild(&t);
  }
}

MorphSettingsPopup::~MorphSettingsPopup() = default;

void MorphSettingsPopup::load(int newLayer, const std::array<bool, kTargetCount>& flags)
{
  layer = newLayer;
  for (int i = 0; i < kTargetCount; ++i)
  {
    toggles[i].onColour = layerAccent(layer);
    targets[i].on = flags[i];
    toggles[i].on = flags[i];
    toggles[i].redraw();
  }
  redraw();
}

std::string MorphSettingsPopup::title() const
{
  // The bytes C2 B7 are the UTF-8 middle dot. Any non-zero layer reads as layer 2, as in
  // layerAccent.
  return layer == 0 ? "LAYER 1 \xC2\xB7 MORPH TARGETS" : "LAYER 2 \xC2\xB7 MORPH TARGETS";
}

void MorphSettingsPopup::resized()
{
  // Rows are 22 high at a step of 26, so row 8 runs from 234 to 256.
  for (int i = 0; i < kTargetCount; ++i)
    toggles[i].setBounds(10, 26 + 26 * static_cast<float>(i), std::trunc(width() - 20), 22);
}

void MorphSettingsPopup::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  drawEdgedCard(canvas, w, h);
  canvas.setColour(kCardBodyText);
  canvas.text(title(), labelFont(canvas, 12), visage::Justification::Left, 10, 6, w - 20, 16);
}
}  // namespace TessaloomUI
