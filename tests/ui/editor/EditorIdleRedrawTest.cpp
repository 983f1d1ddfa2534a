// With nothing playing and nobody touching the editor, the idle tick's feeds leave every page alone: a second of
// ticks damages (and so repaints) nothing, and allocates nothing.
#include "tests/HeapCalls.h"
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/PlugEditorFixture.h"
#include "ui/editor/cards/HeaderCard.h"

#include "platform/visage/FrameRenderer.h"
#include "platform/visage/RasterCanvas.h"
#include "tests/ui/editor/EditorPages.h"
#include "ui/controls/SegmentedControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace TessaloomTest
{
namespace
{
class EditorIdleRedraw : public PlugEditorFixture, public ::testing::WithParamInterface<int>
{
protected:
  EditorIdleRedraw() { app.setBounds(0, 0, 1280, 752); }

  // What the window does at each frame: takes the damage and repaints it, so that frames asking for their next
  // frame from inside their drawing count too.
  void paint()
  {
    for (const visage::Bounds& b : app.frameHost().takeDamage())
      visage::FrameRenderer::render(app, canvas, b);
  }

  // Idle ticks at the idle timer's pace, so that anything animating by the clock shows too.
  void tick(int count)
  {
    for (int i = 0; i < count; ++i)
    {
      host.Idle();
      paint();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Opens the editor on the page, as a click on its tab does, and lets what that started settle (the waveform's
  // overlay within 250 ms).
  void openOnPage(int page)
  {
    TessaloomUI::TessaloomEditor& editor = openEditor();
    TessaloomUI::SegmentedControl* pages = &frameOf<TessaloomUI::HeaderCard>(editor).pageSelector();
    visage::MouseEvent press;
    press.position = {pages->width() / 5.0f * (static_cast<float>(page) + 0.5f), pages->height() / 2.0f};
    press.button = visage::kMouseButtonLeft;
    pages->mouseDown(press);
    pages->mouseUp(press);
    paint();
    ASSERT_GT(app.frameHost().damagedArea(), 0.0);  // the switch itself repainted the page
    tick(25);
  }

  visage::RasterCanvas canvas{1280, 752, 1.0f};
};

TEST_P(EditorIdleRedraw, ASecondOfIdleTicksRepaintsNothing)
{
  const int page = GetParam();
  ASSERT_NO_FATAL_FAILURE(openOnPage(page));
  const double before = app.frameHost().damagedArea();
  tick(50);
  EXPECT_EQ(app.frameHost().damagedArea() - before, 0.0) << kPageNames[page];
}

TEST_P(EditorIdleRedraw, IdleTicksAllocateNothing)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocation counting needs a build without sanitizers";
#endif
  const int page = GetParam();
  ASSERT_NO_FATAL_FAILURE(openOnPage(page));
  StartCountingHeapCalls();
  for (int i = 0; i < 50; ++i)
    host.Idle();
  EXPECT_EQ(StopCountingHeapCalls(), 0) << kPageNames[page];
}

INSTANTIATE_TEST_SUITE_P(EveryPage, EditorIdleRedraw, ::testing::Range(0, 5),
                         [](const ::testing::TestParamInfo<int>& page) { return std::string(kPageNames[page.param]); });
}  // namespace
}  // namespace TessaloomTest
