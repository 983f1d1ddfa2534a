// The titled card behind every editor section, with its decoration lists; the full-size backdrop behind all
// sections; and the labelled "SHAPE MORPH" sub-box of the texture section.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TessaloomUI
{
struct PanelGroup
{
  float x = 0, y = 0, width = 0, height = 0;
  std::string label;
};

struct PanelRowLabel
{
  std::string text;
  float y = 0;
  float x = -1;  // negative: 14
  float width = 0;  // 0 or less: the inner width minus 28
};

// Positions in the lists are relative to the panel's top-left corner. The section's controls are siblings laid
// on top of the panel; the panel itself only draws and, when selectable, reports presses.
class Panel : public visage::Frame
{
public:
  Panel();
  explicit Panel(std::string title);
  Panel(std::string title, std::string subtitle);
  ~Panel() override;

  void setRaised(bool raised);
  void setDividers(std::vector<visage::Bounds> dividers);
  void setTitle(std::string title);
  void setAccentColor(uint32_t argb);
  void setFaceColor(uint32_t argb);
  void setTitleColor(uint32_t argb);
  void setOutlined(bool outlined);
  void setSelectable(bool selectable);
  // Redraws only when the state changes.
  void setSelected(bool selected);
  void setMutedRowLabels(bool muted);
  void setOnClick(std::function<void()> callback) { onClick = std::move(callback); }
  void setRowLabels(std::vector<PanelRowLabel> labels);
  void setGroups(std::vector<PanelGroup> groups);
  // The narrowest panel whose title row holds its title and subtitle under the text scale: the title at its
  // scaled size when a subtitle follows it (it places the subtitle), otherwise at no less than the readable size,
  // and the subtitle at no less than the readable size.
  float widthForTitle(float textScale) const;

  bool raised = false;
  std::vector<visage::Bounds> dividers;
  std::string title;
  std::string subtitle;
  uint32_t accentColor = 0xFFB65E45;
  uint32_t faceColor = 0xFFE5D9BF;
  uint32_t titleColor = 0xFF30281F;
  bool outlined = true;
  bool selectable = false;
  bool selected = false;
  bool mutedRowLabels = false;
  std::function<void()> onClick;
  std::vector<PanelRowLabel> rowLabels;
  std::vector<PanelGroup> groups;

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;

private:
  // Steps of draw; iw is the card's width inside its shadow, row the title row's scale.
  void drawTitle(visage::Canvas& canvas, float iw, float row, float titleSize) const;
  void drawSelectionDot(visage::Canvas& canvas, float iw, float row) const;
  void drawGroups(visage::Canvas& canvas) const;
  void drawRowLabels(visage::Canvas& canvas, float iw) const;
};

class PanelBackground : public visage::Frame
{
public:
  void draw(visage::Canvas& canvas) override;
};

class MorphSubPanelBg : public visage::Frame
{
public:
  void draw(visage::Canvas& canvas) override;
};
}  // namespace TessaloomUI
