// The editor's small frames: spaced section captions, labels, the signal-flow arrows, the header and backdrop.
#include "ui/editor/EditorFrames.h"
#include "ui/editor/TessaloomEditor.h"

#include "platform/visage/FrameRenderer.h"
#include "platform/visage/RecordingCanvas.h"

#include <gtest/gtest.h>

namespace TessaloomUI
{
namespace
{
// Paints the whole frame tree into the canvas and picks out the calls of one kind. The result
// holds pointers to recorded calls, not copies, so the canvas has to stay alive while a test reads
// them.
std::vector<const visage::RecordingCanvas::Call*> draw(visage::Frame& frame, visage::RecordingCanvas& canvas,
                                                       const char* op)
{
  visage::FrameRenderer::drawTree(frame, canvas);
  return canvas.callsNamed(op);
}

TEST(EditorFramesTest, SectionHeaderDropsLettersThatStartPastItsWidth)
{
  SectionHeader header;
  header.setBounds(0, 0, 40, 12);
  header.setTitle("filter");
  EXPECT_EQ(header.title, "FILTER");
  visage::RecordingCanvas canvas;
  // Starts are 7.4 apart from 9.0, so the fifth letter begins at 38.6, just inside the width of
  // 40, and is drawn. The sixth would begin at 46.0 and is left out.
  const auto texts = draw(header, canvas, "text");
  ASSERT_EQ(texts.size(), 5u);
  const float expected[] = {9.0f, 16.4f, 23.8f, 31.2f, 38.6f};
  for (std::size_t k = 0; k < texts.size(); ++k)
  {
    EXPECT_EQ(texts[k]->text, std::string(1, "FILTE"[k]));
    EXPECT_NEAR(texts[k]->args[0], expected[k], 1e-4);
  }

  // Without spacing the title goes out as one text call, so no letter is dropped even at the same
  // width.
  header.letterSpacing = 0.0f;
  visage::RecordingCanvas whole;
  const auto one = draw(header, whole, "text");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]->text, "FILTER");
}

TEST(EditorFramesTest, EmptyLabelDrawsNothingAndFlowStripDrawsArrowsOnlyBetweenRoomyLabels)
{
  StaticLabel label;
  label.setBounds(0, 0, 50, 10);
  visage::RecordingCanvas empty;
  EXPECT_TRUE(draw(label, empty, "text").empty());

  FlowStrip strip;
  strip.setBounds(0, 0, 600, 20);
  strip.items = {{"IN", 0.0f}};
  visage::RecordingCanvas single;
  EXPECT_TRUE(draw(strip, single, "segment").empty());
  // The gap of 200 gets an arrow made of three segments, while the gap of 10 between DELAY and OUT
  // gets none. Two arrows would give six calls.
  strip.items = {{"IN", 0.0f}, {"DELAY", 200.0f}, {"OUT", 210.0f}};
  visage::RecordingCanvas three;
  EXPECT_EQ(draw(strip, three, "segment").size(), 3u) << "one arrow: the second gap is too small";
}

TEST(EditorFramesTest, HeaderBarDrawsTheTitleAndTheBackdropOnlyCatchesClicks)
{
  HeaderBar header;
  header.setBounds(0, 0, 1200, 60);
  visage::RecordingCanvas canvas;
  const auto texts = draw(header, canvas, "text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text, "Q U I L L F E N");

  TessaloomEditor::PopupBackdrop backdrop;
  backdrop.setBounds(0, 0, 100, 100);
  // The press comes before a callback is set, so mouseDown must cope with an empty onClick. The
  // later count of 1 shows that this first press is not kept and delivered afterwards.
  visage::MouseEvent press;
  backdrop.mouseDown(press);  // no callback: swallowed
  int clicks = 0;
  backdrop.onClick = [&] { ++clicks; };
  backdrop.mouseDown(press);
  EXPECT_EQ(clicks, 1);
}
}  // namespace
}  // namespace TessaloomUI
