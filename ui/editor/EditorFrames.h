// Small frames of fixed look the editor's cards and root create: the header bar across the top with the
// product title, section captions, one-line labels and the signal-flow strip.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TessaloomUI
{
class HeaderBar : public visage::Frame
{
public:
  void draw(visage::Canvas& canvas) override;
};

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
// A caption of the layer cards: dark text, no letter spacing, the accent bar when asked for.
std::unique_ptr<SectionHeader> makeCardHeader(const std::string& caption, bool accentBar);

class StaticLabel : public visage::Frame
{
public:
  void draw(visage::Canvas& canvas) override;
  std::string text;
  uint32_t colour = 0xFF6B5E48;
  float fontSize = 9.0f;
  int32_t justification = 0;  // 0 centred, 1 left
};
class FlowStrip : public visage::Frame
{
public:
  struct Item
  {
    std::string label;
    float x = 0.0f;  // left edge of the label in the strip
  };
  void draw(visage::Canvas& canvas) override;
  std::vector<Item> items;
};
}  // namespace TessaloomUI
