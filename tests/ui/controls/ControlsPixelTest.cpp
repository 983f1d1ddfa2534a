// Rendered controls, a few pixels each: every look and state (idle, pressed, lit, disabled, focused, editing,
// chosen) probed where its colour must show, at display scale 1 and 2.
#include "platform/visage/FrameHost.h"
#include "platform/visage/FrameRenderer.h"
#include "tests/ui/controls/DisplayTestSupport.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/HoldButton.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/StringField.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/controls/TransposeModeSwitch.h"
#include "ui/controls/XYPad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
using namespace TessaloomUI;
using displaytest::channelDistance;

// Renders real controls to images and compares chosen pixels with expected colours. Each table
// entry carries a builder that places a control in a root frame and puts it in one state, plus the
// probes that state must satisfy. The single parameterised test makes the root and its frame host,
// runs the builder, renders the control at two scales and reads the probes. Probe positions are in
// logical units of the control, so one list serves both scales.
struct Probe
{
  float x, y;
  uint32_t colour;  // straight ARGB
  const char* what;
  // The largest channelDistance still accepted. Entries raise it where a gradient, an edge or a
  // blended colour makes the exact value less steady, and lower it where a small difference
  // matters.
  int tolerance = 6;
};

struct LookCase
{
  const char* name;
  // Must match the size the builder gives to place(), because the image width is checked against
  // it.
  float width, height;
  // Builds the control inside the root (which has a frame host) at (0, 0) and puts it in the state to check.
  std::function<std::unique_ptr<visage::Frame>(visage::Frame& root)> build;
  std::vector<Probe> probes;
};

// The root gets a plain pointer while the returned unique_ptr keeps ownership, so the caller has
// to remove the control from the root before it is destroyed. The control is attached before a
// builder changes its state, which lets that state depend on the frame host.
template <typename T> std::unique_ptr<T> place(visage::Frame& root, float w, float h)
{
  auto control = std::make_unique<T>();
  root.addChild(control.get());
  control->setBounds(0, 0, w, h);
  return control;
}

// A default event is enough here: it goes straight to the control's mouseDown, past the host's
// search for the frame under the pointer.
const visage::MouseEvent kPress{};

const LookCase kLooks[] = {
  {"sliderGrooveFillAndThumb",
   416,
   40,
   [](visage::Frame& root)
   {
     auto s = place<Slider>(root, 416, 40);  // track 8..408, 8 thick from y 16; thumb 200..216 at value 0.5
     // At 0.5 the thumb centre is 8 + 0.5 * 400 = 208. The probe at x 100 therefore lies in the
     // filled part and the one at x 350 in the empty groove.
     s->value = 0.5f;
     return s;
   },
   {{350, 17, 0xFF35332D, "groove past the thumb"},
    {100, 17, 0xFF2D2018, "fill over the groove", 4},
    {203, 15, 0xFF424443, "thumb face", 12}}},
  {"buttonIdle",
   80,
   24,
   [](visage::Frame& root) { return place<Button>(root, 80, 24); },
   {{40, 4, 0xFFECE5D7, "bevel face near its top"}}},
  {"buttonPressed",
   80,
   24,
   [](visage::Frame& root)
   {
     auto b = place<Button>(root, 80, 24);
     // No release follows, so the button is still pressed when it is rendered.
     b->mouseDown(kPress);
     return b;
   },
   {{40, 18, 0xFFD0B394, "pressed face under the orange tint", 8}}},
  {"buttonLit",
   80,
   24,
   [](visage::Frame& root)
   {
     auto b = place<Button>(root, 80, 24);
     b->lit = true;
     return b;
   },
   {{40, 12, 0xFFD47A3E, "lit face"}}},
  {"buttonDisabled",
   80,
   24,
   [](visage::Frame& root)
   {
     auto b = place<Button>(root, 80, 24);
     // The veil 0x80302A23 is about half opaque, so the result is close to the mean of veil and
     // idle face. For red at the same point that is (236 + 48) / 2 = 142, or 0x8E.
     b->enabled = false;
     return b;
   },
   {{40, 4, 0xFF8E877D, "veiled face", 8}}},
  {"buttonHeadCount",
   90,
   22,
   [](visage::Frame& root)
   {
     auto b = place<Button>(root, 90, 22);
     // The dots sit 8 apart at x 59, 67 and 75. With two heads the third shows the paper colour at
     // its centre instead of the layer colour.
     b->setHeadCount(2, kColourLayer2);
     return b;
   },
   {{59, 11, kColourLayer2, "first dot filled"},
    {67, 11, kColourLayer2, "second dot filled"},
    {75, 11, kColourPaper, "third dot is a ring"}}},
  {"transportRecordLit",
   40,
   40,
   [](visage::Frame& root)
   {
     auto b = place<Button>(root, 40, 40);
     b->transportLook = true;
     b->iconKind = Button::kIconRecord;
     b->lit = true;
     return b;
   },
   {{4, 20, 0xFFB61A12, "red background"}, {20, 20, 0xFFFFFFFF, "white dot"}}},
  {"transportPlayLit",
   40,
   40,
   [](visage::Frame& root)
   {
     auto b = place<Button>(root, 40, 40);
     b->transportLook = true;
     b->iconKind = Button::kIconPlay;
     b->lit = true;
     return b;
   },
   {{4, 4, 0xFF1E9730, "green background"}, {18, 20, 0xFFFFFFFF, "white triangle"}}},
  {"transportOpenHasNoBackground",
   40,
   40,
   [](visage::Frame& root)
   {
     auto b = place<Button>(root, 40, 40);
     b->transportLook = true;
     // The open icon draws no background, so the corner keeps the fully transparent ground of the
     // image. The same ground explains why translucent faces in other entries can be checked by
     // their own alpha.
     b->iconKind = Button::kIconOpen;
     return b;
   },
   {{2, 2, 0x00000000, "transparent corner"}}},
  {"momentaryIdle",
   60,
   20,
   [](visage::Frame& root) { return place<MomentaryButton>(root, 60, 20); },
   {{5, 5, 0xFFDDD4C4, "idle face"}}},
  {"momentaryFlashing",
   60,
   20,
   [](visage::Frame& root)
   {
     auto b = place<MomentaryButton>(root, 60, 20);
     b->colour = kColourLayer2;
     // A clock that stands still keeps the flash at age zero, so it cannot run out before the
     // second scale is rendered.
     b->setClock([] { return 10.0; });
     b->mouseDown(kPress);
     return b;
   },
   {{5, 5, kColourLayer2, "flash colour"}}},
  {"momentaryDisabled",
   60,
   20,
   [](visage::Frame& root)
   {
     auto b = place<MomentaryButton>(root, 60, 20);
     b->disabled = true;
     return b;
   },
   {{5, 5, 0x66DDD4C4, "idle face at alpha 0x66", 3}}},
  {"holdButtonHalfway",
   60,
   20,
   [](visage::Frame& root)
   {
     auto b = place<HoldButton>(root, 60, 20);
     b->colour = kColourLayer2;
     // The builder returns before anything is drawn, so the clock function must share ownership of
     // the time; a reference to a local would dangle by then.
     auto now = std::make_shared<double>(5.0);
     b->setClock([now] { return *now; });
     // The press has to happen at 5.0, before the time moves on. The hold is then 0.45 of 0.9
     // seconds, so the bar fills the lower 10 of 20 units: y 15 hits it and y 5 lies above.
     b->mouseDown(kPress);
     *now = 5.45;
     return b;
   },
   {{58.5f, 15, kColourLayer2, "progress bar, lower half"}, {58.5f, 5, 0xFFE6E0D2, "face above the bar", 10}}},
  {"toggleOutlinedPillOn",
   60,
   20,
   [](visage::Frame& root)
   {
     auto t = place<Toggle>(root, 60, 20);
     // The pill's fill is translucent and its outline opaque. The outline probe at x 0.5 lands in
     // the outermost pixels, where edge smoothing mixes colours, hence its wide tolerance.
     t->lookVariant = Toggle::kOutlinedPill;
     t->onColour = 0xFF5A9A6A;
     t->on = true;
     return t;
   },
   {{30, 10, 0x4D5A9A6A, "fill at alpha 0x4D", 3}, {0.5f, 10, 0xFF5A9A6A, "outline", 40}}},
  {"toggleTintedOn",
   60,
   20,
   [](visage::Frame& root)
   {
     auto t = place<Toggle>(root, 60, 20);
     t->on = true;
     return t;
   },
   {{30, 10, 0x2195490F, "tint (low alpha rounds coarsely)", 10}}},
  {"toggleOffAndDisabled",
   60,
   20,
   [](visage::Frame& root)
   {
     auto t = place<Toggle>(root, 60, 20);
     t->disabled = true;
     return t;
   },
   {{30, 10, 0x69DFDBD5, "faded field face under a faint shade", 4}}},
  {"toggleIndicatorOn",
   80,
   20,
   [](visage::Frame& root)
   {
     auto t = place<Toggle>(root, 80, 20);
     t->lookVariant = Toggle::kIndicatorLight;
     t->on = true;
     return t;
   },
   {{11, 10, 0xFFD47A3E, "lit indicator"}, {70, 3, kColourText, "dark face"}}},
  {"toggleSplitOn",
   80,
   24,
   [](visage::Frame& root)
   {
     auto t = place<Toggle>(root, 80, 24);
     // The split look shows both choices side by side, so one probe in each half proves which is
     // marked: x 70 for the right and x 5 for the left.
     t->splitLook = true;
     t->on = true;
     return t;
   },
   {{70, 3, 0xFF363631, "SYNC half chosen", 8}, {5, 3, 0xFFDBD0BA, "FREE half not chosen", 8}}},
  {"toggleSwitchOn",
   80,
   20,
   [](visage::Frame& root)
   {
     auto t = place<ToggleSwitch>(root, 80, 20);
     // The knob covers part of the track, so the track probe sits on the side the knob has left: x
     // 4 when on, and x 24 in the entry for off.
     t->on = true;
     return t;
   },
   {{4, 10, 0xFF95490F, "track"}, {20, 10, 0xFFFFFFFF, "knob on the right"}}},
  {"toggleSwitchOff",
   80,
   20,
   [](visage::Frame& root) { return place<ToggleSwitch>(root, 80, 20); },
   {{24, 10, 0xFFC0BCB6, "track"}, {8, 10, 0xFFFFFFFF, "knob on the left"}}},
  {"transposePitch",
   90,
   20,
   [](visage::Frame& root)
   {
     auto t = place<TransposeModeSwitch>(root, 90, 20);
     // Three segments share a width of 90, so the middle one begins at x 30 and the probe at 33 is
     // just inside it.
     t->mode = TransposeModeSwitch::Mode::Pitch;
     return t;
   },
   {{33, 2.5f, 0xFF363631, "middle segment chosen", 8}, {3, 2.5f, 0xFFDBD0BA, "left segment", 8}}},
  {"segmentedPillTrack",
   100,
   20,
   [](visage::Frame& root)
   {
     auto s = place<SegmentedControl>(root, 100, 20);
     s->style = SegmentedControl::kPillTrack;
     // Empty captions leave no glyphs over the probes at the segment centres, x 25 and 75.
     s->segments = {"", ""};
     s->selectedIndex = 1;
     return s;
   },
   {{75, 10, kColourAccent, "chosen pill"}, {25, 10, 0xFFD6CDBE, "track"}}},
  {"segmentedBevelled",
   100,
   20,
   [](visage::Frame& root)
   {
     auto s = place<SegmentedControl>(root, 100, 20);
     s->bevelLook = true;
     s->accent = kColourLayer2;
     // No index is set here, so the entry also shows that the first segment is chosen by default.
     s->segments = {"", ""};
     return s;
   },
   {{25, 2.5f, kColourLayer2, "chosen face", 8}, {75, 2.5f, 0xFFDBD0BA, "other face", 8}}},
  {"segmentedPageTabs",
   150,
   30,
   [](visage::Frame& root)
   {
     auto s = place<SegmentedControl>(root, 150, 30);
     s->segments = {"", "", ""};
     // There are fewer colours than tabs, and the chosen tab takes the colour at its own index.
     // Each tab is 50 wide, so the chosen one spans 50 to 100 and x 25 falls in a tab without a
     // bar.
     s->segmentColours = {0xFFB65E45, 0xFFB58856};
     s->selectedIndex = 1;
     return s;
   },
   {{75, 28, 0xFFB58856, "bar of the chosen tab in its colour"}, {25, 28, 0x00000000, "no bar elsewhere"}}},
  {"xyPadPuckAtTopRight",
   80,
   60,
   [](visage::Frame& root)
   {
     auto p = place<XYPad>(root, 80, 60);
     // Both values at 1 put the puck at the top right, so the vertical value grows upwards while y
     // grows downwards.
     p->setValues(1, 1, false);
     return p;
   },
   {{78.5f, 1.5f, 0xFFD98265, "puck centred on the corner"}, {20, 15, 0x84D6CDBE, "translucent face", 4}}},
  {"dropdownPlain",
   100,
   20,
   [](visage::Frame& root) { return place<Dropdown>(root, 100, 20); },
   {{50, 16, 0xFFD6CDBE, "face under its shade"}}},
  {"dropdownRaised",
   100,
   22,
   [](visage::Frame& root)
   {
     auto d = place<Dropdown>(root, 100, 22);
     d->raisedLook = true;
     return d;
   },
   {{50, 3, 0xFFE5D9C1, "bevelled face", 8}}},
  {"numericFieldIdle",
   80,
   30,
   [](visage::Frame& root)
   {
     auto f = place<NumericField>(root, 80, 30);
     f->setRange(20, 300, 120);
     return f;
   },
   {{8, 26, kColourField, "light face"}, {0, 15, 0xFFC9BB9E, "border", 40}}},
  {"numericFieldFocused",
   80,
   30,
   [](visage::Frame& root)
   {
     auto f = place<NumericField>(root, 80, 30);
     // Focus is requested through the frame host, which the field can reach because place() has
     // already attached it to the root.
     f->requestKeyboardFocus();
     return f;
   },
   {{8, 26, kColourPanelFace, "active face"}, {0, 15, kColourAccent, "accent border", 12}}},
  {"numericFieldDark",
   80,
   30,
   [](visage::Frame& root)
   {
     auto f = place<NumericField>(root, 80, 30);
     f->style = 1;
     return f;
   },
   {{8, 26, 0xFF221C16, "dark face"}}},
  {"stringFieldIdle",
   120,
   22,
   [](visage::Frame& root) { return place<StringField>(root, 120, 22); },
   {{60, 11, kColourField, "light face"}}},
  {"stringFieldAllSelected",
   120,
   22,
   [](visage::Frame& root)
   {
     auto f = place<StringField>(root, 120, 22);
     // Six spaces give the selection some width without drawing glyphs over its colour. It covers
     // the probe at x 9 and ends well before x 100, where the active face must still show.
     f->beginEdit("      ");
     visage::KeyEvent selectAll;
     selectAll.code = visage::KeyCode::Character;
     selectAll.character = 'a';
     selectAll.modifiers = visage::kModifierCtrl;
     // Ctrl+A is handed directly to the field, so this step does not depend on keyboard focus
     // being routed by the host.
     f->keyPress(selectAll);
     return f;
   },
   {{9, 11, 0xFFD9BAA0, "selection over the active face", 8}, {100, 11, kColourPanelFace, "active face"}}},
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class ControlLooks : public testing::TestWithParam<LookCase>
{
};

TEST_P(ControlLooks, ColoursWhereTheyBelong)
{
  const LookCase& c = GetParam();
  visage::Frame root("root");
  root.setBounds(0, 0, 500, 100);
  // Created before the builder runs, because some builders request focus or start editing and need
  // a host behind the root.
  visage::FrameHost host(root);
  auto control = c.build(root);
  for (float scale : {1.0f, 2.0f})
  {
    // The control is rendered on its own rather than through the root, so the image's corner is
    // the control's corner and the probes need no offset.
    const visage::Image image = visage::renderFrameToImage(*control, scale);
    ASSERT_EQ(image.width(), static_cast<int>(c.width * scale));
    for (const Probe& p : c.probes)
    {
      // The scaled position is cut to a whole pixel: x 58.5 reads column 58 at scale 1 and column
      // 117 at scale 2.
      const uint32_t got = image.straightPixel(static_cast<int>(p.x * scale), static_cast<int>(p.y * scale));
      EXPECT_LE(channelDistance(got, p.colour), p.tolerance)
        << p.what << " at scale " << scale << ": got " << std::hex << got << ", want " << p.colour;
    }
  }
  // The control is destroyed before the root, being declared later, so the root must drop its
  // pointer first.
  root.removeChild(control.get());
}

// The case name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Looks, ControlLooks, testing::ValuesIn(kLooks),
                         [](const auto& p) { return std::string(p.param.name); });
}  // namespace
