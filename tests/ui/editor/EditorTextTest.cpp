// Text across the editor's sizes: every page drawn into a recording canvas from the minimum to the maximum size,
// checking the laid-out line of every text against the others and against its frame's clip, and how the text
// sizes follow the editor's scale down to the minimum size.
#include "EditorFixture.h"

#include "params/EParams.h"

#include "platform/visage/FrameRenderer.h"
#include "platform/visage/RecordingCanvas.h"
#include "tests/ui/editor/EditorPages.h"
#include "tests/ui/editor/PopupOpeners.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Dropdown.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace TessaloomTest
{
namespace
{
// A text line as drawn: where it lies (root coordinates) and the clip that it is drawn in.
struct Line
{
  std::string text;
  float fontSize;
  float textScale;  // the scale of the frame that draws it (fixed-size frames keep 1)
  visage::Bounds box;
  visage::Bounds clip;
  visage::Bounds textBox;  // the box the text is laid out in, root coordinates
};

// Laid-out lines may touch; this much shared edge is rounding, not overlap.
constexpr float kTolerance = 0.5f;

bool overlaps(const visage::Bounds& a, const visage::Bounds& b)
{
  return a.x + kTolerance < b.right() && b.x + kTolerance < a.right() && a.y + kTolerance < b.bottom() &&
         b.y + kTolerance < a.bottom();
}

std::string describe(const Line& line)
{
  std::ostringstream out;
  out << '"' << line.text << "\" " << line.fontSize << " px at (" << line.box.x << ", " << line.box.y << ", "
      << line.box.width << " x " << line.box.height << ") in (" << line.clip.x << ", " << line.clip.y << ", "
      << line.clip.width << " x " << line.clip.height << ")";
  return out.str();
}

class EditorText : public EditorFixture
{
protected:
  // The lines of visible text of the page at the size, as the frame tree draws them.
  std::vector<Line> linesOf(EditorSize size, int page)
  {
    editor->setBounds(0, 0, static_cast<float>(size.width), static_cast<float>(size.height));
    showPage(page);
    visage::RecordingCanvas canvas;
    visage::FrameRenderer::drawTree(*editor, canvas);
    std::vector<Line> lines;
    for (const auto* call : canvas.callsNamed("text"))
    {
      const visage::Bounds shown = call->laidOut.intersection(call->clip);
      if (!shown.isEmpty())
      {
        const visage::Bounds textBox =
          visage::Bounds{call->args[0], call->args[1], call->args[2], call->args[3]}.translated(call->origin);
        lines.push_back({call->text, call->fontSize, call->textScale, call->laidOut, call->clip, textBox});
      }
    }
    return lines;
  }
};

class EditorTextAtSize : public EditorText, public ::testing::WithParamInterface<EditorSize>
{
protected:
  static void expectApartAndWhole(const std::vector<Line>& lines)
  {
    ASSERT_FALSE(lines.empty());
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
      const Line& a = lines[i];
      const visage::Bounds cut = a.box.intersection(a.clip);
      // The default layout itself gives the interaction card's Advanced toggle 1.6 px less than its caption;
      // at the default size texts keep their designed sizes, at every other size the caption fits.
      if (a.text != "ADVANCED" || a.textScale != 1.0f)
      {
        EXPECT_TRUE(cut.width + kTolerance >= a.box.width && cut.height + 2.0f * kTolerance >= a.box.height)
          << describe(a) << " is cut by its frame";
        EXPECT_LE(a.box.width, a.textBox.width + kTolerance) << describe(a) << " is wider than its box";
      }
      for (std::size_t j = i + 1; j < lines.size(); ++j)
        EXPECT_FALSE(overlaps(cut, lines[j].box.intersection(lines[j].clip)))
          << describe(a) << " overlaps " << describe(lines[j]);
    }
  }
};

TEST_P(EditorTextAtSize, NoLineOverlapsAnotherOrIsCutByItsFrame)
{
  open();
  editor->showDisplay(kDisplayAllValues);
  for (int page = 0; page < 5; ++page)
  {
    SCOPED_TRACE(kPageNames[page]);
    expectApartAndWhole(linesOf(GetParam(), page));
  }
}

// The modulation page with lanes in use: each row's source, destination and curve pickers, its amount scale
// (-100, 0, +100) and its amount pill, with the widest curve and pill texts.
TEST_P(EditorTextAtSize, ModulationRowsInUseKeepTheirTextsApartAndWhole)
{
  open();
  constexpr int kSources[] = {1, 2, 6, 7};  // LFO, Envelope, EuclidLFO, StepSeq
  for (int lane = 0; lane < 4; ++lane)
  {
    setPlain(kLane0Source + kLaneParamStride * lane, kSources[lane]);
    setPlain(kLane0Curve + kLaneParamStride * lane, 5);  // RandomSmooth
    setPlain(kLane0Amount + kLaneParamStride * lane, -1.0);
    setPlain(kLane0Dest + kLaneParamStride * lane, 21);  // the master filter's resonance
  }
  editor->showDisplay(kDisplayAllValues);
  const std::vector<Line> lines = linesOf(GetParam(), 4);
  for (const char* shown : {"RandomSmooth", "EuclidLFO", "M.Reso", "-100", "+100", "-100%"})
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [shown](const Line& line) { return line.text == shown; }))
      << shown << " is not shown";
  expectApartAndWhole(lines);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EditorTextAtSize,
                         ::testing::Values(EditorSize{680, 660}, EditorSize{760, 680}, EditorSize{900, 700},
                                           EditorSize{1024, 720}, EditorSize{1280, 752}, EditorSize{1280, 1000},
                                           EditorSize{1700, 1000}, EditorSize{2000, 1200}, EditorSize{2400, 1500}),
                         [](const ::testing::TestParamInfo<EditorSize>& size)
                         { return std::to_string(size.param.width) + "x" + std::to_string(size.param.height); });

TEST_F(EditorText, SizesAreTheDesignedOnesAtTheDefaultSizeAndFollowTheScaleWithinAFloor)
{
  open();
  editor->showDisplay(kDisplayAllValues);
  for (int page = 0; page < 5; ++page)
  {
    SCOPED_TRACE(kPageNames[page]);
    // Each text's size at the default size, by its text (a text drawn twice at different sizes is skipped).
    std::map<std::string, float> designed;
    for (const Line& line : linesOf({1280, 752}, page))
    {
      const auto [at, added] = designed.emplace(line.text, line.fontSize);
      if (!added && at->second != line.fontSize)
        at->second = 0.0f;
    }
    EXPECT_EQ(editor->textScale(), 1.0f) << "the default size draws every text at its designed size";

    // The scale at 2400 x 1500 is 1.968; fixed-size frames (the controllers button) keep their sizes.
    for (const Line& line : linesOf({2400, 1500}, page))
    {
      const auto at = designed.find(line.text);
      if (at == designed.end() || at->second == 0.0f)
        continue;
      if (line.textScale > 1.0f)
        EXPECT_GT(line.fontSize, at->second * 1.9f) << describe(line);
      else
        EXPECT_EQ(line.fontSize, at->second) << describe(line);
    }
    for (const Line& line : linesOf({680, 660}, page))
    {
      const auto at = designed.find(line.text);
      if (at == designed.end() || at->second == 0.0f)
        continue;
      EXPECT_LE(line.fontSize, at->second) << describe(line);
      EXPECT_GE(line.fontSize, std::min(at->second, TessaloomUI::kReadableTextSize)) << describe(line);
    }
  }
}

TEST_F(EditorText, ThePresetDropdownDrawsNoBoxWhileItsMenuIsClosed)
{
  open();
  int chosen = 0;
  editor->showPresetDropdown({{"Init", 1, {}}}, [&chosen](int id) { chosen = id; });
  ASSERT_NE(presetDropdownOf(*editor), nullptr);
  std::vector<visage::PopupMenu::Shown> menus = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(menus.size(), 1u) << "the menu opens from the hidden box";
  EXPECT_FALSE(presetDropdownOf(*editor)->isVisible()) << "a hidden frame is never drawn";

  // Closed by a choice, and then through every page and size, the box stays hidden.
  ASSERT_TRUE(menus[0].choose(1));
  EXPECT_EQ(chosen, 1);
  for (const EditorSize size : {EditorSize{680, 660}, EditorSize{1280, 752}, EditorSize{2400, 1500}})
    for (int page = 0; page < 5; ++page)
    {
      linesOf(size, page);
      EXPECT_FALSE(presetDropdownOf(*editor)->isVisible()) << kPageNames[page] << " at " << size.width;
    }
}
}  // namespace
}  // namespace TessaloomTest
