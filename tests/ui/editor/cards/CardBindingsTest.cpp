// Every bound control of every card, alone against the fake link: a user's edit reaches its parameter as one
// host gesture, and showing the parameters puts each control at new values without sending anything.
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/cards/CardFixture.h"

#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/FrameStrip.h"
#include "ui/editor/cards/CompressorCard.h"
#include "ui/editor/cards/DelayCard.h"
#include "ui/editor/cards/EnvelopeCard.h"
#include "ui/editor/cards/HeaderCard.h"
#include "ui/editor/cards/InteractionCard.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/MasterFilterCard.h"
#include "ui/editor/cards/MasterStripCard.h"
#include "ui/editor/cards/MorphKnobsCard.h"
#include "ui/editor/cards/ReverbCard.h"
#include "ui/editor/cards/SpectralCard.h"
#include "ui/editor/cards/SubCard.h"
#include "ui/editor/cards/TextureCard.h"
#include "ui/editor/cards/WaveformCard.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace TessaloomTest
{
namespace
{
using namespace TessaloomUI;

struct CardCase
{
  const char* name;
  std::function<std::unique_ptr<EditorCard>(const CardContext&)> make;
  float width, height;
  // Parameters whose control follows a rule of its own, tested with its card (the clarity knob sends two).
  std::vector<int> ownRules = {};
  // Controls the card binds itself, without an attachment, with the parameter each edits.
  std::function<std::vector<std::pair<visage::Frame*, int>>(EditorCard&)> ownControls = {};
};

template <class S, class... Args> auto maker(Args... args)
{
  return [=](const CardContext& context) { return std::make_unique<S>(context, args...); };
}

// The face a knob takes when the editor has no faces to give it.
const FrameStrip kNoFaces;

// Each card at the size the default editor gives it.
const CardCase kCards[] = {
  {"Compressor", maker<CompressorCard>(), 274, 460},
  {"Interaction",
   [](const CardContext& context)
   {
     // With interaction on and the advanced popover open, so that its controls take clicks.
     static const FrameStrip noFaces;
     auto card = std::make_unique<InteractionCard>(context, noFaces);
     context.link.sendParamValue(kVIEnabled, 1.0);
     card->setAdvanced(true);
     return card;
   },
   174, 482},
  {"Sub", maker<SubCard>(), 128, 482},
  {"Envelope", maker<EnvelopeCard>(), 256, 482},
  {"MasterFilter", maker<MasterFilterCard>(), 212, 460},
  {"Delay", maker<DelayCard>(), 353, 460},
  {"Reverb", maker<ReverbCard>(), 353, 460},
  {"Header", maker<HeaderCard>(HeaderCard::Hooks{}), 1248, 60},
  {"MasterStrip", maker<MasterStripCard>(), 171, 482},
  {"SpectralLayer1", maker<SpectralCard>(0), 302, 482, {kV1SpecChar}},
  {"SpectralLayer2", maker<SpectralCard>(1), 302, 482, {kV2SpecChar}},
  {"TextureLayer1", maker<TextureCard>(0), 602, 482},
  {"TextureLayer2", maker<TextureCard>(1), 602, 482},
  {"GrainLayer1", maker<LayerCard>(0, std::cref(kNoFaces)), 510, 482},
  {"GrainLayer2", maker<LayerCard>(1, std::cref(kNoFaces)), 510, 482},
  {"Waveform",
   maker<WaveformCard>(WaveformCard::Hooks{}),
   1207,
   162,
   {},
   [](EditorCard& card)
   {
     // The lanes' enable and freeze toggles, and the link toggle (on while layer 2 shares layer 1's buffer).
     WaveformDisplay& display = static_cast<WaveformCard&>(card).display();
     std::vector<std::pair<visage::Frame*, int>> toggles = {{display.linkToggle(), kV2Buffer}};
     for (int lane = 0; lane < 2; ++lane)
     {
       toggles.emplace_back(display.lane(lane).enableToggle, lane == 0 ? kV1Enable : kV2Enable);
       toggles.emplace_back(display.lane(lane).freezeToggle, kV1Freeze + lane * kLayer2ParamOffset);
     }
     return toggles;
   }},
  // The global knobs take no room in the editor; here they keep whatever place they have.
  {"MorphKnobs", maker<MorphKnobsCard>(std::cref(kNoFaces)), 200, 100},
};

class CardBindings : public CardFixture, public ::testing::WithParamInterface<CardCase>
{
protected:
  void SetUp() override { hold(GetParam().make(context), GetParam().width, GetParam().height, 1.0f); }

  bool ownsRule(int p) const
  {
    const std::vector<int>& own = GetParam().ownRules;
    return std::find(own.begin(), own.end(), p) != own.end();
  }
  double plainAt(int p, double share) const { return link.paramMin(p) + share * (link.paramMax(p) - link.paramMin(p)); }
};

TEST_P(CardBindings, EveryControlsEditReachesItsParameterAsOneGesture)
{
  // The user's edit of one control from its parameter's minimum: one gesture, and the value it shows. An edit
  // through an attachment is also told to the root.
  const auto expectEditReaches = [this](visage::Frame& control, Knob* knob, int p, bool attached)
  {
    SCOPED_TRACE(p);
    link.set(p, link.paramMin(p));
    card().showParams();
    link.gestures.clear();
    edited.clear();
    double expected = 0.0;
    if (knob != nullptr)
    {
      knob->setValue(static_cast<float>(plainAt(p, 0.7)), true);
      expected = knob->value();
    }
    else if (auto* slider = dynamic_cast<Slider*>(&control))
    {
      // A drag three quarters of the way along the track, upwards or to the right.
      if (slider->orientation == 1)
        slider->setFromMouse(0, Slider::kVerticalTrackInset +
                                  0.25f * (slider->height() - 2 * Slider::kVerticalTrackInset));
      else
        slider->setFromMouse(slider->horizontalTrackStart() + 0.75f * slider->horizontalTrackLength(), 0);
      expected = slider->value;
      EXPECT_GT(expected, link.paramMin(p)) << "the drag moves the slider off its parameter's minimum";
    }
    else if (dynamic_cast<Toggle*>(&control) != nullptr || dynamic_cast<ToggleSwitch*>(&control) != nullptr)
    {
      // A switch the card keeps without a place of its own takes the press itself.
      if (control.width() < 1.0f)
      {
        visage::MouseEvent press;
        press.button = visage::kMouseButtonLeft;
        control.mouseDown(press);
      }
      else
        click(control, 0.75f);
      expected = 1.0;
    }
    else if (auto* field = dynamic_cast<NumericField*>(&control))
    {
      click(control);
      expected = std::round(plainAt(p, 0.7));
      field->textInput(std::to_string(static_cast<int>(expected)));
      field->commitEdit();
    }
    else if (auto* segmented = dynamic_cast<SegmentedControl*>(&control))
    {
      const auto n = static_cast<float>(segmented->segments.size());
      click(control, (n - 0.5f) / n);
      expected = n - 1;
    }
    else
    {
      auto* dropdown = dynamic_cast<Dropdown*>(&control);
      ASSERT_NE(dropdown, nullptr);
      const int last = chooseLastItem(*dropdown);
      ASSERT_GE(last, 0);
      expected = last;
    }
    ASSERT_EQ(link.gestures.size(), 3u);
    EXPECT_EQ(link.gestures[0], (FakeLink::Gesture{'b', p, 0.0}));
    EXPECT_EQ(link.gestures[1].parameter, p);
    EXPECT_EQ(link.gestures[2], (FakeLink::Gesture{'e', p, 0.0}));
    EXPECT_NEAR(link.toNormalized(p, link.paramValue(p)), link.toNormalized(p, expected), 1e-3);
    if (attached)
    {
      EXPECT_EQ(edited, std::vector<int>{p});
    }
  };

  bool anyControl = false;
  card().forEachAttachment(
    [&](ParamAttachment& a)
    {
      anyControl = true;
      if (!ownsRule(a.parameter()))
        expectEditReaches(a.control(), a.knob(), a.parameter(), true);
    });
  if (GetParam().ownControls)
    for (const auto& [control, p] : GetParam().ownControls(card()))
    {
      anyControl = true;
      ASSERT_NE(control, nullptr) << p;
      expectEditReaches(*control, nullptr, p, false);
    }
  EXPECT_TRUE(anyControl) << "the card's row edits no control";
}

TEST_P(CardBindings, ShowingTheParametersPutsEveryControlAtItsValue)
{
  for (const double share : {0.8, 0.3})
  {
    card().forEachAttachment([&](ParamAttachment& a)
                             { link.set(a.parameter(), std::round(plainAt(a.parameter(), share))); });
    link.gestures.clear();
    card().showParams();
    EXPECT_TRUE(link.gestures.empty());
    card().forEachAttachment(
      [this](ParamAttachment& a)
      {
        const int p = a.parameter();
        if (ownsRule(p))
          return;
        SCOPED_TRACE(p);
        const double v = link.paramValue(p);
        visage::Frame& control = a.control();
        if (Knob* knob = a.knob())
        {
          // A knob's own range may be narrower than its parameter's (the note offset spans 36..84).
          EXPECT_NEAR(knob->value(), std::clamp(v, double(knob->minValue), double(knob->maxValue)),
                      1e-3 * (1.0 + std::abs(v)));
          // The text is the knob rule's text of the shown value, not a stale one.
          const std::string shownText = knob->valueText;
          showKnobValueText(link, *knob, p, std::nanf(""));
          EXPECT_EQ(shownText, knob->valueText);
        }
        else if (auto* slider = dynamic_cast<Slider*>(&control))
          EXPECT_NEAR(slider->value, v, 1e-3 * (1.0 + std::abs(v)));
        else if (auto* toggle = dynamic_cast<Toggle*>(&control))
          EXPECT_EQ(toggle->on, v > 0.5);
        else if (auto* toggleSwitch = dynamic_cast<ToggleSwitch*>(&control))
          EXPECT_EQ(toggleSwitch->on, v > 0.5);
        else if (auto* field = dynamic_cast<NumericField*>(&control))
          EXPECT_EQ(field->value(), static_cast<float>(v));
        else if (auto* segmented = dynamic_cast<SegmentedControl*>(&control))
          EXPECT_EQ(segmented->selectedIndex, static_cast<int>(v));
        else
          EXPECT_EQ(dynamic_cast<Dropdown&>(control).selectedIndex, static_cast<int>(v));
      });
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, CardBindings, ::testing::ValuesIn(kCards),
                         [](const auto& testCase) { return std::string(testCase.param.name); });
}  // namespace
}  // namespace TessaloomTest
