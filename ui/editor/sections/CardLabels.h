// Captions and one-line labels of fixed look that the layer cards draw among their controls.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <memory>
#include <string>

namespace TessaloomUI
{
// A caption: an optional accent bar, then the title in capitals (spaced one box per letter unless letterSpacing is
// 0).
class SectionHeader : public visage::Frame
{
public:
  void setTitle(const std::string& text);
  void draw(visage::Canvas& canvas) override;
  std::string title;
  bool accentBarShown = true;
  uint32_t accentBarColour = 0xFF6B5E48;
  uint32_t textColour = 0xFF6B5E48;
  float fontSize = 9.0f;
  float letterSpacing = 2.0f;
};

class StaticLabel : public visage::Frame
{
public:
  void draw(visage::Canvas& canvas) override;
  std::string text;
  uint32_t colour = 0xFF6B5E48;
  float fontSize = 9.0f;
  int32_t justification = 0;  // 0 centred, 1 left
};

// A caption of the layer and texture cards: dark text, no letter spacing.
std::unique_ptr<SectionHeader> cardHeader(const std::string& caption, bool accentBar);
}  // namespace TessaloomUI
