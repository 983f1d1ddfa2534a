// Controls made and bound as every card makes them, of each kind, on parameters of both layers, fixed or
// following the layer focus, against the fake link: the values they show, the layer they edit, the gestures their
// edits send, and parameters the plug-in does not have.
#include "tests/ui/editor/cards/CardFixture.h"

#include "params/EParams.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::ParamAttachment;
using TessaloomUI::ParamScope;

enum class Kind
{
  kKnob,
  kSlider,
  kToggle,
  kDropdown,
  kSegmented,
};

// One control to make: its kind, its parameter's role and scope, the layer of a fixed layer parameter, a knob's
// step, a list's item count (0: one item per value of the parameter) and a range of its own (min == max: the
// parameter's).
struct Made
{
  Kind kind;
  int role;
  ParamScope scope;
  int layer = 0;
  float step = 0.0f;
  int items = 0;
  float min = 0.0f, max = 0.0f;
};

// A card that makes whichever controls the test asks for, one row each.
class MadeControls final : public TessaloomUI::EditorCard
{
public:
  static constexpr float kRow = 30.0f;

  using EditorCard::EditorCard;

  visage::Frame& add(const Made& m)
  {
    float min = m.min, max = m.max;
    if (min == max)
    {
      min = link().hasParam(m.role) ? static_cast<float>(link().paramMin(m.role)) : 0.0f;
      max = link().hasParam(m.role) ? static_cast<float>(link().paramMax(m.role)) : 1.0f;
    }
    int items = m.items;
    if (items == 0)
      items = static_cast<int>(max - min) + 1;
    const std::vector<std::string> list(static_cast<std::size_t>(items), "item");
    switch (m.kind)
    {
      case Kind::kKnob:
      {
        TessaloomUI::Knob* knob = addKnob("k", m.role, m.scope, min, max, 0, m.layer);
        knob->step = m.step;
        return *knob;
      }
      case Kind::kSlider: return *addSlider("s", m.role, m.scope, min, max, m.layer);
      case Kind::kToggle: return *addToggle("t", m.role, m.scope, m.layer);
      case Kind::kDropdown: return *addDropdown(m.role, m.scope, list, m.layer);
      case Kind::kSegmented: return *addSegmented(m.role, m.scope, list, m.layer);
    }
    return *this;
  }

protected:
  void layout(float s, float x, float y, float w, float h) override
  {
    (void)s;
    (void)h;
    for (visage::Frame* child : children())
    {
      placeAt(child, x, y, w, kRow);
      y += kRow;
    }
  }
};

class Attachments : public CardFixture
{
protected:
  static constexpr float kWidth = 300.0f;
  static constexpr float kHeight = 600.0f;

  Attachments() { make<MadeControls>(kWidth, kHeight, 1.0f); }

  // Makes the control and gives it its row.
  template <class Control> Control& add(const Made& m)
  {
    auto& control = dynamic_cast<Control&>(static_cast<MadeControls&>(card()).add(m));
    card().layoutIn(1.0f, 0.0f, 0.0f, kWidth, kHeight);
    return control;
  }
  double plainAt(int p, double share) const { return link.paramMin(p) + share * (link.paramMax(p) - link.paramMin(p)); }
  // The one begin, value, end gesture an edit of parameter p to the normalised value n sends.
  static std::vector<FakeLink::Gesture> gesture(int p, double n) { return {{'b', p, 0.0}, {'v', p, n}, {'e', p, 0.0}}; }
  // Opens the drop-down's menu and chooses the item, as the user does.
  static void choose(TessaloomUI::Dropdown& dropdown, int index)
  {
    dropdown.showMenu();
    auto shown = visage::PopupMenu::takeShownMenus();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].choose(index));
  }
};

// One control of every kind, on parameters of both layers and of every shape.
const Made kEveryKind[] = {
  {Kind::kKnob, kV1Pitch, ParamScope::kFocusedLayer, 0, 1.0f},
  {Kind::kKnob, kV1Position, ParamScope::kFocusedLayer},
  {Kind::kKnob, kDelayTimeL, ParamScope::kFixed},
  {Kind::kKnob, kV1Size, ParamScope::kFixed, 1},
  {Kind::kKnob, kV1Density, ParamScope::kFixed},
  {Kind::kSlider, kV1Spread, ParamScope::kFocusedLayer},
  {Kind::kDropdown, kV1Window, ParamScope::kFocusedLayer},
  {Kind::kDropdown, kV1WindowB, ParamScope::kFixed, 1},
  {Kind::kToggle, kV1Loop, ParamScope::kFocusedLayer},
  {Kind::kToggle, kV1SpecOn, ParamScope::kFixed, 1},
  {Kind::kSegmented, kV1TrigMode, ParamScope::kFocusedLayer},
};

TEST_F(Attachments, EveryKindShowsItsLayersParameterWithoutSendingAndGoesWithItsCard)
{
  std::vector<std::pair<Made, visage::Frame*>> made;
  for (const Made& m : kEveryKind)
    made.emplace_back(m, &add<visage::Frame>(m));
  EXPECT_EQ(card().children().size(), std::size(kEveryKind));
  for (const auto& [m, control] : made)
    EXPECT_EQ(control->parent(), &card());

  for (const int layer : {0, 1})
  {
    link.gestures.clear();
    focusLayer(layer);
    for (const double share : {0.73, 0.21})
    {
      // The focused layer's parameters at one value, the other layer's twins of the scoped ones at another, so a
      // control showing the wrong layer shows the wrong value.
      for (const Made& m : kEveryKind)
      {
        const int fixed = m.role + m.layer * kLayer2ParamOffset;
        const int focused = m.role + layer * kLayer2ParamOffset;
        const int other = m.role + (1 - layer) * kLayer2ParamOffset;
        if (m.scope == ParamScope::kFixed)
          link.set(fixed, plainAt(fixed, share));
        else
        {
          link.set(focused, plainAt(focused, share));
          link.set(other, plainAt(other, 1.0 - share));
        }
      }
      card().showParams();
      EXPECT_TRUE(link.gestures.empty()) << "neither the focus nor showing sends anything";

      std::size_t i = 0;
      card().forEachAttachment(
        [&](ParamAttachment& a)
        {
          const Made& m = made[i].first;
          visage::Frame* control = made[i++].second;
          const int p = a.parameter();
          SCOPED_TRACE(testing::Message() << "role " << m.role << " layer " << layer << " share " << share);
          EXPECT_EQ(&a.control(), control);
          EXPECT_EQ(p, m.role + (m.scope == ParamScope::kFixed ? m.layer : layer) * kLayer2ParamOffset);
          const double v = link.paramValue(p);
          switch (m.kind)
          {
            case Kind::kKnob:
            {
              auto* knob = dynamic_cast<TessaloomUI::Knob*>(control);
              // A knob that moves in whole steps shows the nearest one.
              EXPECT_NEAR(knob->value(), knob->step > 0.0f ? std::round(v) : v, 1e-3 * (1.0 + std::abs(v)));
              TessaloomUI::Knob rule;
              showKnobValueText(link, rule, p, static_cast<float>(v));
              EXPECT_EQ(knob->valueText, rule.valueText);
              break;
            }
            case Kind::kSlider:
            {
              auto* slider = dynamic_cast<TessaloomUI::Slider*>(control);
              EXPECT_NEAR(slider->value, v, 1e-3 * (1.0 + std::abs(v)));
              TessaloomUI::Slider rule;
              showSliderValueText(link, rule, p, static_cast<float>(v));
              EXPECT_EQ(slider->valueText, rule.valueText);
              break;
            }
            case Kind::kToggle: EXPECT_EQ(dynamic_cast<TessaloomUI::Toggle*>(control)->on, v > 0.5); break;
            case Kind::kDropdown:
              EXPECT_EQ(dynamic_cast<TessaloomUI::Dropdown*>(control)->selectedIndex, static_cast<int>(v));
              break;
            case Kind::kSegmented:
              EXPECT_EQ(dynamic_cast<TessaloomUI::SegmentedControl*>(control)->selectedIndex, static_cast<int>(v));
              break;
          }
        });
    }
  }
  // Destroying the card frees every control it made (the sanitizer build reports a leak or a double free).
}

TEST_F(Attachments, ScopedControlsBindTheFocusedLayerAndFixedOnesKeepTheirOwn)
{
  const auto records = [this]
  {
    std::vector<std::pair<int, int>> parameterAndRole;
    card().forEachAttachment([&](ParamAttachment& a) { parameterAndRole.emplace_back(a.parameter(), a.role()); });
    return parameterAndRole;
  };
  focus.setLayer(1);
  add<TessaloomUI::Knob>({Kind::kKnob, kV1Pan, ParamScope::kFocusedLayer});
  add<TessaloomUI::Knob>({Kind::kKnob, kV1Size, ParamScope::kFixed, 0});
  focus.setLayer(0);
  add<TessaloomUI::Knob>({Kind::kKnob, kV1Pan, ParamScope::kFocusedLayer});
  // A fixed control of each layer made while the other layer has the focus: its own layer decides.
  add<TessaloomUI::Knob>({Kind::kKnob, kV1Size, ParamScope::kFixed, 1});
  EXPECT_EQ(records(), (std::vector<std::pair<int, int>>{
                         {kV2Pan, kV1Pan}, {kV1Size, kV1Size}, {kV1Pan, kV1Pan}, {kV2Size, kV1Size}}));

  focusLayer(1);
  EXPECT_EQ(records(), (std::vector<std::pair<int, int>>{
                         {kV2Pan, kV1Pan}, {kV1Size, kV1Size}, {kV2Pan, kV1Pan}, {kV2Size, kV1Size}}));
  focusLayer(0);
  EXPECT_EQ(records(), (std::vector<std::pair<int, int>>{
                         {kV1Pan, kV1Pan}, {kV1Size, kV1Size}, {kV1Pan, kV1Pan}, {kV2Size, kV1Size}}));
  EXPECT_TRUE(link.gestures.empty());
}

TEST_F(Attachments, ToggleDropdownAndSegmentedSendNormalisedChoices)
{
  auto& toggle = add<TessaloomUI::Toggle>({Kind::kToggle, kV1Loop, ParamScope::kFixed, 1});
  auto& four = add<TessaloomUI::Dropdown>({Kind::kDropdown, kDelayMode, ParamScope::kFixed, 0, 0.0f, 4});
  auto& one = add<TessaloomUI::Dropdown>({Kind::kDropdown, kV1Window, ParamScope::kFixed, 0, 0.0f, 1});
  auto& segmented = add<TessaloomUI::SegmentedControl>({Kind::kSegmented, kV1TrigMode, ParamScope::kFocusedLayer});

  click(toggle, 0.25f);
  EXPECT_EQ(link.gestures, gesture(kV2Loop, 1.0));

  // A drop-down spreads its items evenly over 0..1; a single item is 0.
  link.gestures.clear();
  choose(four, 3);
  EXPECT_EQ(link.gestures, gesture(kDelayMode, 1.0));
  link.gestures.clear();
  choose(four, 1);
  ASSERT_EQ(link.gestures.size(), 3u);
  EXPECT_NEAR(link.gestures[1].value, 1.0 / 3.0, 1e-12);
  link.gestures.clear();
  choose(one, 0);
  EXPECT_EQ(link.gestures, gesture(kV1Window, 0.0));

  // A segmented control sends its index as a plain value through the parameter.
  link.gestures.clear();
  const auto segments = static_cast<float>(segmented.segments.size());
  click(segmented, (segments - 0.5f) / segments);
  ASSERT_EQ(link.gestures.size(), 3u);
  EXPECT_EQ(link.paramValue(kV1TrigMode), segments - 1);
  EXPECT_EQ(edited, (std::vector<int>{kV2Loop, kDelayMode, kDelayMode, kV1Window, kV1TrigMode}));
}

TEST_F(Attachments, EditsNormaliseThroughTheParameterClampedAndMissingParametersEditNothing)
{
  struct KnobEdit
  {
    int role;
    ParamScope scope;
    int focusedLayer;
    float min, max;  // the knob's own range
    float turnedTo;
    int sent;  // -1: nothing
    double normalised;
  };
  // A knob whose range is wider than its parameter's sends a value clamped to 0..1; a scoped one edits the
  // focused layer's parameter.
  const KnobEdit knobEdits[] = {
    {kV1Pan, ParamScope::kFocusedLayer, 0, -4.0f, 4.0f, 3.0f, kV1Pan, 1.0},
    {kDelayTimeL, ParamScope::kFixed, 0, 5.0f, 2730.0f, 2730.0f, kDelayTimeL, 1.0},
    {kV1Pitch, ParamScope::kFocusedLayer, 1, -48.0f, 48.0f, 48.0f, kV2Pitch, 1.0},
    {kV1Pitch, ParamScope::kFocusedLayer, 0, -48.0f, 48.0f, -24.0f, kV1Pitch, 0.0},
    {kNumParams + 5, ParamScope::kFixed, 0, 0.0f, 1.0f, 0.5f, -1, 0.0},
  };
  for (const KnobEdit& e : knobEdits)
  {
    SCOPED_TRACE(e.role);
    auto& knob = add<TessaloomUI::Knob>({Kind::kKnob, e.role, e.scope, 0, 0.0f, 0, e.min, e.max});
    focusLayer(e.focusedLayer);
    link.gestures.clear();
    edited.clear();
    knob.setValue(e.turnedTo, true);
    if (e.sent < 0)
    {
      EXPECT_TRUE(link.gestures.empty());
      EXPECT_TRUE(edited.empty());
      EXPECT_TRUE(knob.valueText.empty()) << "a knob without its parameter shows no text";
    }
    else
      EXPECT_EQ(link.gestures, gesture(e.sent, e.normalised));
  }

  // A toggle without its parameter sends nothing and shows off; showing a missing parameter sends nothing.
  auto& orphanToggle = add<TessaloomUI::Toggle>({Kind::kToggle, kNumParams, ParamScope::kFixed, 1});
  link.gestures.clear();
  click(orphanToggle, 0.25f);
  card().showParams();
  card().showParam(kNumParams + 5);
  EXPECT_TRUE(link.gestures.empty());
  EXPECT_FALSE(orphanToggle.on);

  // The single gesture every other edit ends in: the value as given, nothing for a parameter the plug-in lacks.
  const std::pair<int, double> direct[] = {{kDryWet, 0.25}, {kNumParams + 1, 1.0}, {-7, 0.5}};
  for (const auto& [p, n] : direct)
  {
    link.gestures.clear();
    TessaloomUI::sendGesture(link, p, n);
    EXPECT_EQ(link.gestures, p == kDryWet ? gesture(p, n) : std::vector<FakeLink::Gesture>{}) << p;
  }
}
}  // namespace
}  // namespace TessaloomTest
