// Knobs bound by role and scope, alone against the fake link: which layer's parameter each one shows, edits and
// offers for MIDI learn as the layer focus moves.
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/cards/CardFixture.h"

#include "params/EParams.h"
#include "params/ParamIds.h"
#include "params/ParamTable.h"
#include "ui/controls/Knob.h"

#include <string>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::Knob;
using TessaloomUI::ParamScope;

// A card that makes whatever knobs a test asks for, over each parameter's whole range; it lays nothing out.
class LooseKnobs final : public TessaloomUI::EditorCard
{
public:
  using EditorCard::EditorCard;
  Knob& knob(int role, ParamScope scope, int layer = 0)
  {
    return *addKnob("k", role, scope, static_cast<float>(link().paramMin(role)),
                    static_cast<float>(link().paramMax(role)), 0, layer);
  }

protected:
  void layout(float, float, float, float, float) override {}
};

class FocusRouting : public CardFixture
{
protected:
  LooseKnobs& knobs = make<LooseKnobs>(400.0f, 300.0f, 1.0f);

  // The knob of the card bound to the parameter now; null when none.
  visage::Frame* boundTo(int parameter) { return cardControlOf(user().root(), parameter); }
};

TEST_F(FocusRouting, EachScopeShowsAndEditsTheLayerItFollowsWithoutSendingOnAMove)
{
  // Layer 1 and layer 2 hold different values of each parameter, so a knob shows which one it follows.
  for (int role : {kV1Size, kV1RootNote})
  {
    link.set(role, link.paramMin(role));
    link.set(role + kLayer2ParamOffset, link.paramMax(role));
  }
  Knob& fixed2 = knobs.knob(kV1Size, ParamScope::kFixed, 1);
  Knob& focused = knobs.knob(kV1RootNote, ParamScope::kFocusedLayer);

  for (int layer : {0, 1, 1, 0})
  {
    focusLayer(layer);
    const std::string at = "layer " + std::to_string(layer);
    EXPECT_TRUE(link.gestures.empty()) << at << ": a focus move sends nothing";
    const int notes = kV1RootNote + layer * kLayer2ParamOffset;
    EXPECT_EQ(boundTo(kV2Size), &fixed2) << at << ": a knob made for one layer is never re-targeted";
    EXPECT_EQ(boundTo(kV1Size), nullptr) << at;
    EXPECT_EQ(boundTo(notes), &focused) << at;
    EXPECT_EQ(focused.value(), static_cast<float>(link.paramValue(notes))) << at;
  }

  // Edits reach the parameter the knob follows now, one gesture each.
  focusLayer(1);
  focused.setValue(70.0f, true);
  EXPECT_EQ(link.gestures, (std::vector<FakeLink::Gesture>{
                             {'b', kV2RootNote, 0.0},
                             {'v', kV2RootNote, link.toNormalized(kV2RootNote, 70.0)},
                             {'e', kV2RootNote, 0.0},
                           }));
  EXPECT_EQ(link.paramValue(kV1RootNote), link.paramMin(kV1RootNote)) << "the other layer keeps its value";
}

TEST_F(FocusRouting, LearnTargetsNameTheParameterEachKnobEditsOnBothLayers)
{
  struct Learnable
  {
    int type;
    const char* layer1;
    const char* layer2;
  };
  const Learnable table[] = {
    {kV1Position, "V1Position", "V2Position"},
    {kV1Speed, "V1Speed", "V2Speed"},
    {kV1Pitch, "V1Pitch", "V2Pitch"},
    {kV1Size, "V1Size", "V2Size"},
    {kV1Density, "V1Density", "V2Density"},
    {kV1Jitter, "V1Jitter", "V2Jitter"},
    {kV1Spread, "V1Spread", "V2Spread"},
    {kV1Pan, "V1Pan", "V2Pan"},
    {kV1GrainLevel, "V1GrainLevel", "V2GrainLevel"},
    {kV1FilterCutoff, "V1FilterCutoff", "V2FilterCutoff"},
    {kV1FilterResonance, "V1FilterResonance", "V2FilterResonance"},
    {kV1FilterDrive, "V1FilterDrive", "V2FilterDrive"},
    // Layer 2's envelope depth has no stable id: its knob offers no learning rather than layer 1's.
    {kV1FilterEnvDepth, "V1FilterEnvDepth", ""},
    {kV1Macro, "V1Macro", "V2Macro"},
    {kV1Tilt, "", ""},
  };
  for (const Learnable& l : table)
    for (int layer = 0; layer < 2; ++layer)
    {
      const std::string id = layer == 0 ? l.layer1 : l.layer2;
      EXPECT_EQ(knobs.knob(l.type, ParamScope::kFixed, layer).learnTarget, id) << l.type << " of layer " << layer;
      if (!id.empty())
      {
        EXPECT_NE(FindParamIdByString(id), -1) << id << " is a stable id the plug-in can learn";
      }
    }

  // A knob that follows the focus learns whichever layer it edits now.
  Knob& routed = knobs.knob(kV1Position, ParamScope::kFocusedLayer);
  EXPECT_EQ(routed.learnTarget, "V1Position");
  focusLayer(1);
  EXPECT_EQ(routed.learnTarget, "V2Position");

  // Choosing "Learn MIDI" on it asks for layer 2's Position.
  routed.setBounds(10, 10, 60, 80);
  user().press(40, 40, 0, visage::kMouseButtonRight);
  user().release(40, 40, 0, visage::kMouseButtonRight);
  auto shown = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].choose(1));
  EXPECT_EQ(learned, (std::vector<std::string>{"V2Position"}));
}
}  // namespace
}  // namespace TessaloomTest
