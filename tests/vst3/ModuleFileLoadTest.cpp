// A file the user loads into the built Quillfen module before the host's first activation, the way a JUCE host
// holds the module: its own set-up at 44.1 kHz while it initialises, then the editor opened and layer 1's Open
// clicked (the open dialog answered by a fake zenity), then the session's set-up and the activation. Skipped when no
// Xvfb is installed.
// GoogleTest and the SDK come before the X headers, whose macros (None, Bool, Status) would break them.
#include <gtest/gtest.h>

#include "core/TessaloomV2.h"
#include "platform/iplug/vst3/IPlugVST3.h"
#include "tests/WaitUntil.h"
#include "tests/platform/os/FakeZenity.h"
#include "tests/storage/AudioFixtures.h"
#include "tests/ui/editor/CardsInTree.h"
#include "tests/vst3/BuiltModule.h"
#include "tests/vst3/HostObjects.h"
#include "tests/vst3/ModuleLibrary.h"
#include "tests/vst3/StateWithAudio.h"
#include "tests/vst3/TestRunLoop.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/host/EditorHost.h"

#include "pluginterfaces/gui/iplugview.h"

#include "tests/vst3/HostWindowTest.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace std::chrono_literals;

namespace
{
constexpr uint32_t kFileRate = 48000;
constexpr uint32_t kFileFrames = 48000;

struct Session
{
  const char* name;
  double rate;
};

void PrintTo(const Session& s, std::ostream* os) { *os << s.name; }

class ModuleFileLoad : public vst3test::HostWindowTest<ModuleFileLoad, testing::TestWithParam<Session>>
{
public:
  static constexpr const char* kScreen = "1600x1000x24";
  static constexpr int kParentWidth = 1300;
  static constexpr int kParentHeight = 800;

protected:
  // Where a click on the editor opens layer 1's file dialog: the middle of the waveform's empty first lane. The
  // built module's frames are out of a host's reach, so they are found in an editor of the same code and default
  // size opened in-process in the same window.
  std::optional<visage::Point> LayerOneOpenPoint()
  {
    vst3test::ProbeInstance twin(iplug::EEdition::Instrument, nullptr,
                                 [](const iplug::InstanceInfo& info)
                                 {
                                   auto plug = std::make_unique<TessaloomV2>(info);
                                   plug->UseEditorFactory(&TessaloomUI::MakeEditorHost);
                                   return std::unique_ptr<iplug::IPlug>(std::move(plug));
                                 });
    vst3test::TestRunLoop loop;
    vst3test::TestPlugFrame frame(&loop);
    IPlugView* view = twin.controller->createView(ViewType::kEditor);
    if (view == nullptr)
      return std::nullopt;
    view->setFrame(&frame);
    std::optional<visage::Point> point;
    if (view->attached(ParentId(), kPlatformTypeX11EmbedWindowID) == kResultOk)
    {
      TessaloomUI::TessaloomEditor* editor =
        TessaloomUI::OpenEditorOf(dynamic_cast<TessaloomV2&>(twin.wrapper->Plug()));
      if (auto* waveform = editor ? TessaloomTest::findFrame<TessaloomUI::WaveformDisplay>(*editor) : nullptr)
      {
        const TessaloomUI::WaveformDisplay::Lane& lane = waveform->lane(0);
        const visage::Point at = waveform->positionInWindow();
        point = visage::Point{at.x + waveform->width() / 2.f, at.y + lane.top + lane.height / 2.f};
      }
      view->removed();
    }
    view->release();
    XSync(display, False);
    return point;
  }

  // The built editor's window: the one child of the host window.
  ::Window EditorWindow()
  {
    ::Window root = 0, of = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, parent, &root, &of, &children, &count);
    const ::Window child = count == 1 ? children[0] : 0;
    if (children)
      XFree(children);
    return child;
  }

  void Click(::Window window, visage::Point at)
  {
    int rootX = 0, rootY = 0;
    ::Window unused = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &unused);
    XTestFakeMotionEvent(display, -1, rootX + int(at.x), rootY + int(at.y), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
  }
};

std::vector<uint8_t> Save(vst3test::ModuleInstance& instance)
{
  vst3test::MemoryStream saved;
  return instance.component->getState(&saved) == kResultOk ? saved.Bytes() : std::vector<uint8_t>{};
}

// The file keeps its own rate until the activation: saved before it at 48 kHz with the file's frames, then the same
// frames in a 48 kHz session and converted once in a 96 kHz one.
TEST_P(ModuleFileLoad, AFileLoadedBeforeTheFirstActivationKeepsItsRateUntilThen)
{
  const Session& session = GetParam();
  const std::optional<visage::Point> openPoint = LayerOneOpenPoint();
  ASSERT_TRUE(openPoint.has_value());

  // One second of stereo at 48 kHz with content up to the top of the band, so no conversion leaves it as it was.
  std::vector<float> samples(size_t(kFileFrames) * 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.3f * float(std::sin(0.01 * double(i))) + ((i / 2) % 2 == 0 ? 0.2f : -0.2f);
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "take at 48k.wav";
  fixtures::WriteBytes(file, fixtures::Wav16(samples, 2, kFileRate));
  FakeZenity zenity;
  zenity.setReply(file.string() + "\n", 0);

  // The file's samples as a state holds a layer's: channel after channel, each 16-bit value scaled by 2^-15.
  std::vector<uint8_t> fileSamples(samples.size() * 4);
  for (size_t channel = 0; channel < 2; ++channel)
    for (size_t f = 0; f < kFileFrames; ++f)
    {
      const float value = float(std::lround(samples[f * 2 + channel] * 32768.f)) * 0x1p-15f;
      std::memcpy(fileSamples.data() + (channel * kFileFrames + f) * 4, &value, 4);
    }

  vst3test::RecordingHandler handler;
  vst3test::ModuleLibrary library(vst3test::kQuillfenModule.path);
  ASSERT_NE(library.factory, nullptr);
  vst3test::ModuleInstance instance(library.factory, vst3test::kQuillfenModule.classId);
  ASSERT_TRUE(instance.Ok());
  instance.controller->setComponentHandler(&handler);
  ProcessSetup initial{kRealtime, kSample32, 1024, 44100.};
  ASSERT_EQ(instance.processor->setupProcessing(initial), kResultOk);

  vst3test::TestRunLoop loop;
  vst3test::TestPlugFrame frame(&loop);
  IPlugView* view = instance.controller->createView(ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(ParentId(), kPlatformTypeX11EmbedWindowID), kResultOk);
  const ::Window editorWindow = EditorWindow();
  ASSERT_NE(editorWindow, 0u);
  ASSERT_TRUE(loop.RunUntil(
    [&]
    {
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, editorWindow, &attributes);
      return attributes.map_state == IsViewable;
    },
    3s));
  Click(editorWindow, *openPoint);
  std::vector<vst3test::StoredLayer> loaded;
  const bool arrived = loop.RunUntil(
    [&]
    {
      loaded = vst3test::StoredLayers(Save(instance));
      return !loaded.empty();
    },
    std::chrono::milliseconds(kWorkerLimit));
  EXPECT_EQ(zenity.waitForRuns(1, 0ms).size(), 1u);
  EXPECT_EQ(view->removed(), kResultOk);
  view->release();
  ASSERT_TRUE(arrived) << "the file never reached layer 1";

  // Saved before the activation: the file as it is.
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].rate, float(kFileRate));
  EXPECT_EQ(loaded[0].frames, kFileFrames);
  EXPECT_TRUE(loaded[0].samples == fileSamples) << "the file's frames, bit for bit";

  ProcessSetup setup{kRealtime, kSample32, 512, session.rate};
  ASSERT_EQ(instance.processor->setupProcessing(setup), kResultOk);
  ASSERT_EQ(instance.component->setActive(true), kResultOk);
  vst3test::AudioBlock block(512, false);
  EXPECT_EQ(instance.processor->process(block.Data(512)), kResultOk);
  const std::vector<vst3test::StoredLayer> active = vst3test::StoredLayers(Save(instance));
  instance.component->setActive(false);
  instance.controller->setComponentHandler(nullptr);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].rate, float(session.rate));
  if (session.rate == kFileRate)
  {
    EXPECT_EQ(active[0].frames, kFileFrames);
    EXPECT_TRUE(active[0].samples == fileSamples) << "the file's frames, bit for bit";
  }
  else
    EXPECT_NEAR(double(active[0].frames), kFileFrames * session.rate / kFileRate, 1.) << "converted once";
}

INSTANTIATE_TEST_SUITE_P(Sessions, ModuleFileLoad,
                         testing::Values(Session{"At48kHz", 48000.}, Session{"At96kHz", 96000.}),
                         [](const testing::TestParamInfo<Session>& session) { return session.param.name; });
}  // namespace
