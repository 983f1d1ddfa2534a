// The on/off control: four look variants, a check box and a FREE/SYNC split, with an optional link or power icon
// and an outline that glows with live modulation.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class Toggle : public visage::Frame
{
public:
  enum IconKind : int32_t
  {
    kIconNone = 0,
    kIconLink = 1,
    kIconPower = 2,
  };
  enum LookVariant : int32_t
  {
    kTinted = 0,
    kOutlinedPill = 1,
    kTextOnly = 2,
    kIndicatorLight = 3,
  };

  Toggle();
  ~Toggle() override;

  // Owner-written fields (UI thread); redraw() after a change. Writing `on` does not report.
  bool checkboxLook = false;  // overrides the split look and the variant
  bool splitLook = false;  // overrides the variant
  bool on = false;
  bool disabled = false;
  int32_t iconKind = kIconNone;  // drawn instead of the label in variants 0 to 2
  int32_t lookVariant = kTinted;
  uint32_t onColour = 0xFFD47A3E;
  float glow = 0.0f;  // live-modulation amount

  // Stores the label and drops the icon: a labelled toggle shows its text.
  void setLabel(std::string text);
  const std::string& label() const { return label_; }
  void setOnToggle(std::function<void(bool)> callback) { onToggle_ = std::move(callback); }
  // The narrowest toggle whose caption fits at no less than the readable size under the text scale.
  float widthForCaption(float textScale) const;

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;

private:
  void drawCheckbox(visage::Canvas& canvas);
  void drawSplit(visage::Canvas& canvas);
  void drawVariant(visage::Canvas& canvas);
  void drawIcon(visage::Canvas& canvas, uint32_t colour);

  std::string label_;
  std::function<void(bool)> onToggle_;
};
}  // namespace TessaloomUI
