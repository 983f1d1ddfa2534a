// Morph bar graph, slot indicator, cross-modulation bus, echo and space previews: what each draws for the cases
// that show its rules, and a rendered pixel or two.
#include "tests/ui/controls/DisplayTestSupport.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/EchoPreview.h"
#include "ui/controls/MorphBarGraph.h"
#include "ui/controls/SlotIndicator.h"
#include "ui/controls/SpacePreview.h"
#include "ui/controls/XModBus.h"

#include <gtest/gtest.h>

namespace
{
using namespace TessaloomUI;
using displaytest::PathRecordingCanvas;

// A bar graph draws bars, dots and labels in one pass, so the test records one draw and picks out
// the calls by name and colour. The width of 180 gives each of the nine entries 20, and the fixed
// bounds make the bar heights whole numbers that can be checked exactly.
TEST(MorphBarGraphDrawing, BarsDotsAndLabels)
{
  MorphBarGraph g;
  g.setBounds(0, 0, 180, 80);  // bar area 36, baseline 60
  g.colour = kColourAccent;
  g.entries[1].value = 1.0f;
  PathRecordingCanvas canvas;
  g.draw(canvas);
  EXPECT_EQ(canvas.texts(), (std::vector<std::string>{"Jit", "Spd", "Pit", "Dyn", "Rng", "Rev", "ScR", "ScD", "Den"}));
  // Nine entries less the full one at index 1 and Den, which draws dots, leave seven bars at value
  // 0. They share the accent's red, green and blue with the full bar, so the alpha alone tells the
  // two groups apart.
  const auto zero = canvas.callsIn("roundedRectangle", 0x90B65E45);  // value 0: alpha 144
  ASSERT_EQ(zero.size(), 7u);
  EXPECT_FLOAT_EQ(zero[0]->args[3], 3.0f) << "a 2 px bar plus one";
  // The top is the baseline less the 2 px minimum, 60 - 2 = 58. With a height of 3 the bar runs to
  // 61, so the extra pixel lies below the baseline.
  EXPECT_FLOAT_EQ(zero[0]->args[1], 58.0f);
  const auto full = canvas.callsIn("roundedRectangle", 0xFFB65E45);
  ASSERT_EQ(full.size(), 1u);
  // Value 1 fills the whole bar area: 36 plus the same extra pixel gives 37.
  EXPECT_FLOAT_EQ(full[0]->args[3], 37.0f);
  EXPECT_EQ(canvas.callsIn("circle", 0x807D705A).size(), 3u) << "Den takes no part: three dots";
  const auto labels = canvas.callsNamed("text");
  // Label 8 is Den, faded to alpha 0x90, while the labels of entries that take part use the full
  // ink.
  EXPECT_EQ(labels[8]->brush.colour(), 0x907D705Au);
  EXPECT_EQ(labels[0]->brush.colour(), kColourInk);
}

// Eight lamps of 10 with seven gaps of 3 fill the width: 80 + 21 = 101. Lamp i therefore starts at
// 13 × i, which is where the x values below come from.
TEST(SlotIndicatorDrawing, LampsOutlinesAndScan)
{
  SlotIndicator s;
  s.setBounds(0, 0, 101, 12);  // lamps 10 wide
  PathRecordingCanvas empty;
  s.draw(empty);
  const auto outlines = empty.callsIn("roundedRectangleBorder", 0xFFB65E45);
  ASSERT_EQ(outlines.size(), 1u);
  EXPECT_FLOAT_EQ(outlines[0]->args[0], 0.0f) << "only the write slot 0";

  // A write slot past the end is held at the last lamp, so the outline lands at 7 × 13 = 91 and is
  // not lost outside the frame.
  s.writeSlot = 12;
  s.filled[2] = s.filled[3] = true;
  s.scanSlot = 3;
  PathRecordingCanvas canvas;
  s.draw(canvas);
  const auto write = canvas.callsIn("roundedRectangleBorder", 0xFFB65E45);
  ASSERT_EQ(write.size(), 1u);
  EXPECT_FLOAT_EQ(write[0]->args[0], 91.0f) << "a write slot of 12 marks lamp 7";
  const auto lamps = canvas.callsIn("roundedRectangle", 0xFFB65E45);
  ASSERT_EQ(lamps.size(), 2u);
  // The second filled lamp is slot 3, at 3 × 13 = 39. The scan mark is a translucent white
  // rectangle at the same x, drawn besides the lamp's own fill.
  EXPECT_FLOAT_EQ(lamps[1]->args[0], 39.0f);
  const auto scan = canvas.callsIn("roundedRectangle", 0x40FFFFFF);
  ASSERT_EQ(scan.size(), 1u);
  EXPECT_FLOAT_EQ(scan[0]->args[0], 39.0f);
}

// Drawing moves the animation on, so the order and number of draws matter here: each expected
// phase depends on the draws before it, and an extra draw would shift the later positions.
TEST(XModBusDrawing, DirectionParticlesAndPhase)
{
  XModBus bus;
  bus.setBounds(0, 0, 200, 20);
  bus.amount = 0.01f;
  bus.forwardLevel = 1.0f;
  PathRecordingCanvas quiet;
  bus.draw(quiet);
  EXPECT_TRUE(quiet.callsIn("circle", 0xC8EAC26C).empty()) << "amount 0.01: no particles";
  EXPECT_EQ(bus.phase(), 0.0);

  bus.amount = 1.0f;
  // Mode 1 lets the louder level choose the direction. The backward level has not been set above
  // the forward level of 1 yet, so the particles run forward.
  bus.directionMode = 1;
  PathRecordingCanvas forward;
  bus.draw(forward);
  const auto particles = forward.callsIn("circle", 0xC8EAC26C);
  ASSERT_EQ(particles.size(), 4u);
  // The recorded x is the position on the bus - 4 + 3.5, which gives -0.5 at phase 0. The phase
  // moves to 0.02 during this draw, but the particles were placed with the value from before the
  // step.
  EXPECT_FLOAT_EQ(particles[0]->args[0], -4.0f + 3.5f) << "phase 0 at the left end";
  EXPECT_FLOAT_EQ(particles[0]->args[2], 3.5f);
  EXPECT_NEAR(bus.phase(), 0.02, 1e-12);

  bus.backwardLevel = 2.0f;  // layer 2 now louder: the particles run back
  PathRecordingCanvas backward;
  bus.draw(backward);
  EXPECT_FALSE(bus.runsForward());
  // This draw starts from the phase of 0.02 that the forward draw left. Running back mirrors it,
  // so the first particle is at 0.98 × 200 - 0.5 = 195.5.
  EXPECT_NEAR(backward.callsIn("circle", 0xC8EAC26C)[0]->args[0], (1.0f - 0.02f) * 200.0f - 4.0f + 3.5f, 1e-3f);
  bus.directionMode = 0;
  EXPECT_TRUE(bus.runsForward()) << "a fixed direction ignores the levels";

  const auto dot = backward.callsIn("circle", kColourAmber);
  ASSERT_EQ(dot.size(), 1u);
  EXPECT_EQ(dot[0]->args, (std::vector<float>{200.0f, 10.0f, 5.0f}));
}

TEST(EchoPreviewDrawing, CountsStepsAndRows)
{
  EchoPreview e;
  e.setBounds(0, 0, 200, 40);
  e.leftTimeMs = 2730.0f;
  e.rightTimeMs = 5.0f;
  e.feedback = 0.0f;
  EXPECT_EQ(e.echoCount(), 3);
  e.feedback = 1.0f;
  EXPECT_EQ(e.echoCount(), 8);
  // The step for the longest time used here is 62 px, and the drawn positions below are 62 apart.
  EXPECT_FLOAT_EQ(e.echoStep(2730.0f), 62.0f);

  PathRecordingCanvas canvas;
  e.draw(canvas);
  std::vector<float> top;
  // The mask drops the alpha, so an echo counts whatever its opacity. The accent colour marks the
  // left row and 0x527F65 the right one.
  for (const auto* c : canvas.callsNamed("rectangle"))
    if ((c->brush.colour() & 0xFFFFFF) == 0xB65E45)
      top.push_back(c->args[0]);
  // Starting at 6, the fifth echo would be at 254, past the width of 200. The row stops there
  // although a feedback of 1 asks for eight echoes.
  EXPECT_EQ(top, (std::vector<float>{6, 68, 130, 192})) << "only four echoes fit";

  e.linked = true;
  PathRecordingCanvas linked;
  e.draw(linked);
  int bottom = 0;
  // Once linked, the right row ignores its own 5 ms and steps by 62 as well, so it too has room
  // for four echoes.
  for (const auto* c : linked.callsNamed("rectangle"))
    bottom += (c->brush.colour() & 0xFFFFFF) == 0x527F65;
  EXPECT_EQ(bottom, 4) << "linked rows both use the left time";
}

TEST(SpacePreviewDrawing, ReflectionsBowWithDamping)
{
  SpacePreview s;
  s.setBounds(0, 0, 160, 60);
  for (int j = 0; j < 10; ++j)
    EXPECT_FLOAT_EQ(s.reflectionY(j), 30.0f) << "damping 0.5: on the centre line";
  s.damping = 0.0f;
  // Canvas y grows downwards, so a value above 30, half the height of 60, lies below the centre
  // line.
  EXPECT_GT(s.reflectionY(4), 30.0f) << "low damping bows downwards";
  s.damping = 1.0f;
  EXPECT_LT(s.reflectionY(4), 30.0f);
  PathRecordingCanvas canvas;
  s.draw(canvas);
  // Ten of the circles are the reflections, one for each j that reflectionY was asked for above;
  // the other eight are drawn besides them.
  EXPECT_EQ(canvas.callsNamed("circle").size(), 8u + 10u);
}

TEST(SmallDisplayPixels, LampsAndBus)
{
  SlotIndicator s;
  s.setBounds(0, 0, 101, 12);
  s.filled[0] = true;
  const visage::Image lamps = visage::renderFrameToImage(s, 1.0f);
  // The pixel at (5, 6) is the middle of lamp 0, which is 10 wide and 12 high. Away from the
  // antialiased edges the accent colour must match exactly.
  EXPECT_EQ(lamps.straightPixel(5, 6), 0xFFB65E45u);

  XModBus bus;
  bus.setBounds(0, 0, 200, 20);
  bus.amount = 1.0f;
  const visage::Image image = visage::renderFrameToImage(bus, 1.0f);
  EXPECT_LE(displaytest::channelDistance(image.straightPixel(100, 10), 0xFFD4A44A), 3) << "the bus at full amount";
}
}  // namespace
