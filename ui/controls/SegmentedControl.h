// A row of equally wide labelled segments of which one is chosen, in a bevelled, tab, pill-track, separate-pill
// or dark-tab look.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TessaloomUI
{
class SegmentedControl : public visage::Frame
{
public:
  enum Style : int32_t
  {
    kTabs = 0,
    kSeparatePills = 1,
    kPillTrack = 4,
    kDarkTabs = 5,
  };

  SegmentedControl();
  ~SegmentedControl() override;

  // Owner-written fields (UI thread); redraw() after a change. Writing selectedIndex does not report.
  bool bevelLook = false;  // overrides style, title and underline
  uint32_t accent = 0xFFB65E45;
  std::string title;
  std::vector<std::string> segments;
  int32_t selectedIndex = 0;
  bool underline = false;
  int32_t style = kTabs;
  std::vector<uint32_t> segmentColours;  // tab looks; missing entries use the accent colour
  uint32_t textColour = 0xFF6B5E48;

  void setOnChange(std::function<void(int)> callback) { onChange_ = std::move(callback); }
  // The segment a press at x chooses, clamped to the row.
  int segmentAt(float x) const;

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;

private:
  void drawBevelled(visage::Canvas& canvas);

  std::function<void(int)> onChange_;
};
}  // namespace TessaloomUI
