// The FX page's cards give their controls the section look: section-style knobs (the mix knobs with a light
// face), raised menus, bevelled switches and check-box toggles in the accent colour; the delay's Sync reads as a
// two-sided switch and its division menu, which the page never shows, keeps the plain look.
#include "tests/ui/editor/cards/CardFixture.h"

#include "params/EParams.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/cards/CompressorCard.h"
#include "ui/editor/cards/DelayCard.h"
#include "ui/editor/cards/MasterFilterCard.h"
#include "ui/editor/cards/ReverbCard.h"

#include <functional>
#include <memory>

namespace TessaloomTest
{
namespace
{
using namespace TessaloomUI;

struct LookCase
{
  const char* name;
  std::function<std::unique_ptr<EditorCard>(const CardContext&)> make;
};

template <class S> auto maker()
{
  return [](const CardContext& context) { return std::make_unique<S>(context); };
}

const LookCase kFxCards[] = {
  {"MasterFilter", maker<MasterFilterCard>()},
  {"Compressor", maker<CompressorCard>()},
  {"Delay", maker<DelayCard>()},
  {"Reverb", maker<ReverbCard>()},
};

class FxCardsLook : public CardFixture, public ::testing::WithParamInterface<LookCase>
{
};

TEST_P(FxCardsLook, EveryControlTakesTheSectionLook)
{
  hold(GetParam().make(context), 300, 460, 1.0f);
  card().forEachAttachment(
    [](ParamAttachment& a)
    {
      const int p = a.parameter();
      SCOPED_TRACE(p);
      visage::Frame& control = a.control();
      if (Knob* knob = a.knob())
      {
        EXPECT_TRUE(knob->sectionStyle);
        EXPECT_EQ(knob->lightFace, p == kDelayMix || p == kReverbMix || p == kCompMix)
          << "the mix knobs take the alternate images";
      }
      else if (auto* toggle = dynamic_cast<Toggle*>(&control))
      {
        EXPECT_EQ(toggle->onColour, kColourAccent);
        EXPECT_EQ(toggle->checkboxLook, p != kDelaySync);
        EXPECT_EQ(toggle->splitLook, p == kDelaySync);
      }
      else if (auto* segmented = dynamic_cast<SegmentedControl*>(&control))
      {
        EXPECT_TRUE(segmented->bevelLook);
        EXPECT_EQ(segmented->accent, kColourAccent);
      }
      else
        EXPECT_EQ(dynamic_cast<Dropdown&>(control).raisedLook, p != kDelayClockDiv);
    });
}

INSTANTIATE_TEST_SUITE_P(Cards, FxCardsLook, ::testing::ValuesIn(kFxCards),
                         [](const auto& row) { return std::string(row.param.name); });
}  // namespace
}  // namespace TessaloomTest
