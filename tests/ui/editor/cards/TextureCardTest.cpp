// A layer's TEXTURE card alone: its controls edit its own layer whatever the focus, the shape preview follows the
// window parameters and the shape morph switch (which sends nothing), the panel picks its layer and shows the
// focus, the stretch engine greys the grain-only controls, and its captions.
#include "tests/ui/editor/cards/CardFixture.h"

#include "params/EParams.h"
#include "ui/controls/Knob.h"
#include "ui/controls/ShapePreview.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/EditorFrames.h"
#include "ui/editor/cards/TextureCard.h"
#include "ui/panels/Panel.h"

#include <functional>
#include <string>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::ParamAttachment;
using TessaloomUI::TextureCard;

// Every parameter of the card, by its layer-1 index.
constexpr int kCardParameters[] = {kV1Window,    kV1Tilt,        kV1Curve,   kV1Sides,    kV1WindowB,    kV1MorphAmount,
                                   kV1MorphRate, kV1PitchRandom, kV1VarMode, kV1VarScale, kV1VarDir,     kV1VarRange,
                                   kV1ScanRate,  kV1ScanDepth,   kV1DynProb, kV1DynRange, kV1ReverseProb};

class TextureCardTest : public CardFixture
{
protected:
  // The card as the default editor sizes it.
  TextureCard& makeCard(int layer) { return make<TextureCard>(602, 482, 1.0f, layer); }

  std::vector<int> boundParameters()
  {
    std::vector<int> bound;
    card().forEachAttachment([&bound](ParamAttachment& a) { bound.push_back(a.parameter()); });
    return bound;
  }
  visage::Frame& controlOf(int parameter)
  {
    visage::Frame* found = nullptr;
    card().forEachAttachment(
      [&found, parameter](ParamAttachment& a)
      {
        if (found == nullptr && a.parameter() == parameter)
          found = &a.control();
      });
    EXPECT_NE(found, nullptr) << parameter;
    return *found;
  }
};

TEST_F(TextureCardTest, EachCardEditsItsOwnLayerWhateverTheFocus)
{
  for (int layer : {0, 1})
  {
    SCOPED_TRACE(layer);
    makeCard(layer);
    std::vector<int> expected;
    for (int role : kCardParameters)
      expected.push_back(role + layer * kLayer2ParamOffset);
    EXPECT_EQ(boundParameters(), expected);
    focusLayer(1 - layer);
    EXPECT_EQ(boundParameters(), expected) << "the card does not follow the selected layer";
  }
}

TEST_F(TextureCardTest, PreviewFollowsItsLayersWindowParameters)
{
  TextureCard& texture = makeCard(1);
  TessaloomUI::ShapePreview& preview = texture.preview();
  struct Case
  {
    int role;
    double value;
    std::function<double()> shown;
    double expected;
  };
  const Case cases[] = {
    {kV1Window, 5, [&] { return preview.window; }, 5},
    {kV1WindowB, 7, [&] { return preview.windowB; }, 7},
    {kV1Tilt, 0.2, [&] { return preview.tilt; }, 0.2},
    {kV1Curve, 0.9, [&] { return preview.curve; }, 0.9},
    {kV1Sides, 0.1, [&] { return preview.sides; }, 0.1},
    {kV1MorphAmount, 0.6, [&] { return preview.morphAmount; }, 0.6},
    {kV1MorphRate, 2.5, [&] { return preview.morphRate; }, 2.5},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.role);
    link.set(c.role, c.value);
    texture.showParam(c.role);
    EXPECT_NE(c.shown(), c.expected) << "layer 1's parameter is not this card's";
    link.set(c.role + kLayer2ParamOffset, c.value);
    texture.showParam(c.role + kLayer2ParamOffset);
    EXPECT_NEAR(c.shown(), c.expected, 1e-6);
  }

  // An edit of the card's own (the root lets every card show it) and a full refresh show the same.
  link.set(kV2Tilt, 0.7);
  texture.showEdited(kV2Tilt);
  EXPECT_NEAR(preview.tilt, 0.7f, 1e-6);
  link.set(kV2Curve, 0.3);
  texture.showParams();
  EXPECT_NEAR(preview.curve, 0.3f, 1e-6);
  EXPECT_EQ(preview.colour, 0xFF527F65u);
}

TEST_F(TextureCardTest, ShapeMorphSwitchShowsTheMorphAndSendsNothing)
{
  TextureCard& texture = makeCard(0);
  visage::Frame& windowB = controlOf(kV1WindowB);
  EXPECT_FALSE(texture.shapeMorph()) << "off whenever the editor opens, whatever the amount";
  EXPECT_FLOAT_EQ(windowB.alphaTransparency(), 0.55f);
  for (const bool on : {true, false})
  {
    click(texture.morphToggle());
    EXPECT_EQ(texture.shapeMorph(), on);
    EXPECT_EQ(texture.preview().morphEnabled, on);
    // The card lays itself out again: the morph controls dim with the switch at once.
    for (visage::Frame* frame : {&windowB, static_cast<visage::Frame*>(&texture.morphArrow()),
                                 &controlOf(kV1MorphAmount), &controlOf(kV1MorphRate)})
      EXPECT_FLOAT_EQ(frame->alphaTransparency(), on ? 1.0f : 0.55f);
  }
  EXPECT_TRUE(link.gestures.empty());
  EXPECT_TRUE(edited.empty());

  // A card collapsed (another page) stays collapsed.
  texture.layoutIn(1.0f, 0, 0, 0, 0);
  texture.morphToggle().mouseDown(visage::MouseEvent{});
  EXPECT_TRUE(texture.shapeMorph());
  EXPECT_TRUE(texture.morphToggle().bounds().isEmpty());
  EXPECT_TRUE(texture.bounds().isEmpty());
}

TEST_F(TextureCardTest, PanelPicksItsLayerAndShowsTheFocus)
{
  TextureCard& texture = makeCard(1);
  EXPECT_FALSE(texture.panel().selected);
  user().click(4, 200);  // the panel's margin, beside the controls
  EXPECT_EQ(selected, std::vector<int>{1});
  EXPECT_TRUE(link.gestures.empty());
  focusLayer(1);
  EXPECT_TRUE(texture.panel().selected);
  focusLayer(0);
  EXPECT_FALSE(texture.panel().selected);
}

TEST_F(TextureCardTest, StretchEngineGreysTheGrainOnlyControls)
{
  TextureCard& texture = makeCard(0);
  texture.showGrainEngine(false);
  card().forEachAttachment(
    [](ParamAttachment& a)
    {
      if (TessaloomUI::Knob* knob = a.knob())
      {
        EXPECT_FALSE(knob->isActive()) << knob->label;
      }
    });
  for (visage::Frame* frame :
       {static_cast<visage::Frame*>(&texture.preview()), static_cast<visage::Frame*>(&texture.shapeHeader()),
        &controlOf(kV1Window), &controlOf(kV1VarRange), &controlOf(kV1VarScale)})
    EXPECT_FLOAT_EQ(frame->alphaTransparency(), 0.4f);
  texture.showGrainEngine(true);
  EXPECT_TRUE(dynamic_cast<TessaloomUI::Knob&>(controlOf(kV1ReverseProb)).isActive());
  EXPECT_FLOAT_EQ(texture.preview().alphaTransparency(), 1.0f);
}

TEST_F(TextureCardTest, CaptionsAndLooksAsDrawn)
{
  TextureCard& texture = makeCard(1);
  EXPECT_EQ(texture.shapeHeader().title, "SHAPE \xC2\xB7 PER-GRAIN ENVELOPE");
  EXPECT_EQ(texture.variationHeader().title, "PITCH VARIATION \xC2\xB7 PER-GRAIN");
  EXPECT_FALSE(texture.shapeHeader().accentBarShown);
  EXPECT_EQ(texture.panel().title, "LAYER 2");
  EXPECT_EQ(texture.panel().subtitle, "TEXTURE");
  const char* captions[] = {"Mode", "Scale", "Direction", "Range"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(texture.caption(i).text, captions[i]);
  EXPECT_TRUE(dynamic_cast<TessaloomUI::Knob&>(controlOf(kV2MorphAmount)).lightFace);
  card().forEachAttachment(
    [](ParamAttachment& a)
    {
      if (TessaloomUI::Knob* knob = a.knob())
      {
        EXPECT_TRUE(knob->sectionStyle) << knob->label;
      }
    });
  // The panel draws the three group names; the card's own labels stay empty.
  ASSERT_EQ(texture.panel().groups.size(), 3u);
  EXPECT_EQ(texture.panel().groups[1].label, "DYNAMICS");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(texture.groupLabel(i).bounds().isEmpty());
}
}  // namespace
}  // namespace TessaloomTest
