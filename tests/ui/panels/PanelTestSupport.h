// Helpers of the panel tests: a frame host around one panel, headless popup menus, recorded draw calls by colour
// and text, and offscreen rendering to a decoded PNG.
#pragma once

#include "platform/visage/FrameHost.h"
#include "platform/visage/FrameRenderer.h"
#include "platform/visage/Image.h"
#include "platform/visage/PopupMenu.h"
#include "platform/visage/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace paneltest
{
// The panel at (x, y) of a root frame, fed with the events a window would deliver.
class Harness
{
public:
  Harness(visage::Frame& panel, float x, float y, float width, float height) : panel_(panel), origin_{x, y}
  {
    root_.setBounds(0, 0, x + width + 200, y + height + 200);
    root_.addChild(&panel);
    panel.setBounds(x, y, width, height);
  }
  ~Harness() { root_.removeChild(&panel_); }

  visage::FrameHost& host() { return host_; }
  void press(float x, float y) { host_.mouseDown(at(x, y), visage::kMouseButtonLeft, 0, time_ += 1000); }
  void move(float x, float y) { host_.mouseMove(at(x, y), 0); }
  void release(float x, float y) { host_.mouseUp(at(x, y), visage::kMouseButtonLeft, 0); }
  void click(float x, float y)
  {
    press(x, y);
    release(x, y);
  }
  void drag(float x0, float y0, float x1, float y1)
  {
    press(x0, y0);
    move(x1, y1);
    release(x1, y1);
  }
  void wheel(float x, float y, float notches) { host_.mouseWheel(at(x, y), 0, notches, 0); }

private:
  visage::Point at(float x, float y) const { return {origin_.x + x, origin_.y + y}; }

  visage::Frame& panel_;
  visage::Frame root_{"root"};
  visage::FrameHost host_{root_};
  visage::Point origin_;
  double time_ = 0;
};

class HeadlessMenus
{
public:
  HeadlessMenus() { visage::PopupMenu::setHeadless(true); }
  ~HeadlessMenus() { visage::PopupMenu::setHeadless(false); }
  // Answers the one menu shown since the last call.
  static void choose(int id)
  {
    const auto shown = visage::PopupMenu::takeShownMenus();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(shown.front().choose(id));
  }
};

inline std::vector<const visage::RecordingCanvas::Call*> callsIn(const visage::RecordingCanvas& c,
                                                                 const std::string& op, uint32_t colour)
{
  std::vector<const visage::RecordingCanvas::Call*> out;
  for (const auto* call : c.callsNamed(op))
    if (call->brush.colour() == colour)
      out.push_back(call);
  return out;
}

inline const visage::RecordingCanvas::Call* textCall(const visage::RecordingCanvas& c, const std::string& text)
{
  for (const auto* call : c.callsNamed("text"))
    if (call->text == text)
      return call;
  return nullptr;
}

inline std::vector<std::string> texts(const visage::RecordingCanvas& c)
{
  std::vector<std::string> out;
  for (const auto* call : c.callsNamed("text"))
    out.push_back(call->text);
  return out;
}

// Renders the frame to a PNG file in the test's temporary folder and decodes it again.
inline visage::Image renderedPng(visage::Frame& frame, const std::string& name)
{
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name + ".png";
  EXPECT_TRUE(visage::renderFrameToPng(frame, path, 1.0f));
  std::string error;
  std::optional<visage::Image> image = visage::Image::loadPngFile(path, &error);
  EXPECT_TRUE(image.has_value()) << error;
  std::filesystem::remove(path);
  return image.value_or(visage::Image());
}

inline int channelDistance(uint32_t a, uint32_t b)
{
  int worst = 0;
  for (int shift : {0, 8, 16, 24})
    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}
}  // namespace paneltest
