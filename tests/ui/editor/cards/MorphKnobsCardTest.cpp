// The global Morph and LFO Speed knobs alone: one parameter each for both layers, a value remembered per selected
// layer and shown again without sending, and the host's moves shown as they come.
#include "tests/ui/editor/cards/CardFixture.h"

#include "ui/controls/Knob.h"
#include "ui/editor/cards/MorphKnobsCard.h"

namespace TessaloomTest
{
namespace
{
using TessaloomUI::MorphKnobsCard;

class MorphKnobsCardTest : public CardFixture
{
protected:
  MorphKnobsCard& knobs() { return make<MorphKnobsCard>(200, 100, 1.0f, noKnobFaces); }
};

TEST_F(MorphKnobsCardTest, EachLayerKeepsWhatTheUserLastSetAndARecallSendsNothing)
{
  MorphKnobsCard& card = knobs();
  TessaloomUI::Knob& morph = card.morphKnob();
  TessaloomUI::Knob& speed = card.lfoSpeedKnob();
  EXPECT_EQ(morph.label, "Morph");
  EXPECT_EQ(speed.label, "LFO Speed");
  EXPECT_EQ(speed.maxValue, 0.5f);

  // The user turns both on each layer; each edit is one gesture on the one global parameter.
  for (const auto& [layer, morphed, rate] : {std::tuple{0, 0.2f, 0.1f}, std::tuple{1, 0.7f, 0.3f}})
  {
    focusLayer(layer);
    card.recall(layer);
    morph.setValue(morphed, true);
    speed.setValue(rate, true);
  }
  EXPECT_EQ(link.sentValues(kMacroKnob),
            (std::vector<double>{link.toNormalized(kMacroKnob, 0.2f), link.toNormalized(kMacroKnob, 0.7f)}));
  EXPECT_EQ(link.sentValues(kMorphLfoRate),
            (std::vector<double>{link.toNormalized(kMorphLfoRate, 0.1f), link.toNormalized(kMorphLfoRate, 0.3f)}));
  EXPECT_EQ(edited, (std::vector<int>{kMacroKnob, kMorphLfoRate, kMacroKnob, kMorphLfoRate}));

  link.gestures.clear();
  struct Case
  {
    int layer;
    float morph, speed;
  };
  for (const Case& c : {Case{0, 0.2f, 0.1f}, Case{1, 0.7f, 0.3f}, Case{0, 0.2f, 0.1f}})
  {
    focusLayer(c.layer);
    card.recall(c.layer);
    EXPECT_FLOAT_EQ(morph.value(), c.morph) << c.layer;
    EXPECT_FLOAT_EQ(speed.value(), c.speed) << c.layer;
    TessaloomUI::Knob shown;
    TessaloomUI::showKnobValueText(link, shown, kMacroKnob, c.morph);
    EXPECT_EQ(morph.valueText, shown.valueText);
  }
  EXPECT_TRUE(link.gestures.empty()) << "the parameters keep the last value the user set on either layer";
  EXPECT_NEAR(link.paramValue(kMacroKnob), 0.7, 1e-6);
}

TEST_F(MorphKnobsCardTest, TheKnobsShowTheHostsMovesAndFollowNoLayer)
{
  MorphKnobsCard& card = knobs();
  focusLayer(1);
  card.forEachAttachment([](TessaloomUI::ParamAttachment& a) { EXPECT_EQ(a.parameter(), a.role()); });
  link.set(kMacroKnob, 0.4);
  link.set(kMorphLfoRate, 0.25);
  card.showParam(kMacroKnob);
  card.showParam(kMorphLfoRate);
  EXPECT_FLOAT_EQ(card.morphKnob().value(), 0.4f);
  EXPECT_FLOAT_EQ(card.lfoSpeedKnob().value(), 0.25f);
  EXPECT_TRUE(link.gestures.empty());
}
}  // namespace
}  // namespace TessaloomTest
