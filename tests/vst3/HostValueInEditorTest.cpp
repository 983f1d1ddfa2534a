// The plug-in and its editor behind the VST3 wrapper, as the modules build them, held the way a Linux host holds
// them: the editor attached to a window on a private Xvfb server and driven by the host's run loop, blocks rendered
// on the host's audio thread. A value the host sets inside its process call, and then once more through the edit
// controller with the same value (which is no news to the controller), shows in the open editor at its next tick.
// Skipped when no Xvfb is installed.
// GoogleTest and the SDK come before the X headers, whose macros (None, Bool, Status) would break them.
#include <gtest/gtest.h>

#include "core/TessaloomV2.h"
#include "params/EParams.h"
#include "platform/iplug/vst3/IPlugVST3.h"
#include "tests/ui/editor/CardsInTree.h"
#include "tests/vst3/HostObjects.h"
#include "tests/vst3/TestRunLoop.h"
#include "ui/controls/Button.h"
#include "ui/controls/Knob.h"
#include "ui/editor/cards/HeaderCard.h"
#include "ui/editor/host/EditorHost.h"

#include "pluginterfaces/gui/iplugview.h"

#include "tests/vst3/HostWindowTest.h"

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace std::chrono_literals;

namespace
{
constexpr int kBlock = 512;

struct HostValueCase
{
  const char* name;
  iplug::EEdition edition;
  int param;
  double plain;
  // Whether the editor shows the value.
  std::function<bool(TessaloomUI::TessaloomEditor&)> shows;
};

void PrintTo(const HostValueCase& c, std::ostream* os) { *os << c.name; }

class HostValueInEditor : public vst3test::HostWindowTest<HostValueInEditor, testing::TestWithParam<HostValueCase>>
{
public:
  static constexpr const char* kScreen = "1600x1000x24";
  static constexpr int kParentWidth = 1300;
  static constexpr int kParentHeight = 800;
};

std::unique_ptr<iplug::IPlug> MakeModulePlug(const iplug::InstanceInfo& info)
{
  auto plug = std::make_unique<TessaloomV2>(info);
  plug->UseEditorFactory(&TessaloomUI::MakeEditorHost);
  return plug;
}

TEST_P(HostValueInEditor, AValueTheHostSetsInItsProcessCallShowsAtTheNextTick)
{
  const HostValueCase& c = GetParam();
  vst3test::ProbeInstance instance(c.edition, nullptr, MakeModulePlug);
  vst3test::RecordingHandler handler;
  instance.controller->setComponentHandler(&handler);
  auto& plug = dynamic_cast<TessaloomV2&>(instance.wrapper->Plug());
  ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.};
  ASSERT_EQ(instance.processor->setupProcessing(setup), kResultOk);
  instance.component->setActive(true);
  instance.processor->setProcessing(true);

  vst3test::TestRunLoop loop;
  vst3test::TestPlugFrame frame(&loop);
  IPlugView* view = instance.controller->createView(ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(ParentId(), kPlatformTypeX11EmbedWindowID), kResultOk);
  TessaloomUI::TessaloomEditor* editor = TessaloomUI::OpenEditorOf(plug);
  ASSERT_NE(editor, nullptr);
  loop.RunUntil([] { return false; }, 200ms);
  ASSERT_FALSE(c.shows(*editor));

  // The host's automation point, in a block on its audio thread; then the controller's copy of the value.
  const double normalized = instance.controller->plainParamToNormalized(static_cast<ParamID>(c.param), c.plain);
  vst3test::AudioBlock block(kBlock, false);
  block.changes.Add(static_cast<ParamID>(c.param), 0, normalized);
  std::thread audio([&] { instance.processor->process(block.Data(kBlock)); });
  audio.join();
  EXPECT_NEAR(instance.controller->getParamNormalized(static_cast<ParamID>(c.param)), normalized, 1e-9);
  EXPECT_EQ(instance.controller->setParamNormalized(static_cast<ParamID>(c.param), normalized), kResultOk);

  EXPECT_TRUE(loop.RunUntil([&] { return c.shows(*editor); }, 3s));

  EXPECT_EQ(view->removed(), kResultOk);
  view->release();
  instance.processor->setProcessing(false);
  instance.component->setActive(false);
  instance.controller->setComponentHandler(nullptr);
  instance.Release();
}

INSTANTIATE_TEST_SUITE_P(
  Modules, HostValueInEditor,
  testing::Values(HostValueCase{"InstrumentCutoffKnob", iplug::EEdition::Instrument, kV1FilterCutoff, 5020.,
                                [](TessaloomUI::TessaloomEditor& editor)
                                {
                                  const auto* knob = dynamic_cast<const TessaloomUI::Knob*>(
                                    TessaloomTest::cardControlOf(editor, kV1FilterCutoff));
                                  return knob != nullptr && knob->valueText == "5.02 kHz";
                                }},
                  HostValueCase{"EffectRecordButton", iplug::EEdition::Effect, kInputMode, 1.,
                                [](TessaloomUI::TessaloomEditor& editor)
                                {
                                  const TessaloomUI::Button* record =
                                    &TessaloomTest::frameOf<TessaloomUI::HeaderCard>(editor).recordButton();
                                  return record != nullptr && record->lit;
                                }}),
  [](const auto& test) { return std::string(test.param.name); });
}  // namespace
