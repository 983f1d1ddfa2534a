// The plug-in's editor opening and closing inside an application editor (no window), its status banner for
// failures, the preset strip's stepping and dropped files.
#include "core/MakePlug.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/PopupMenu.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/storage/AudioFixtures.h"
#include "tests/ui/editor/EditorFixture.h"
#include "tests/ui/editor/PlugEditorFixture.h"
#include "tests/ui/editor/PopupOpeners.h"
#include "ui/controls/Slider.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/editor/cards/WaveformCard.h"
#include "ui/panels/AboutDialog.h"
#include "ui/panels/PresetStrip.h"
#include "ui/panels/ValueFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// Goes through the plug-in's own OnUIOpen and OnUIClose instead of building an editor directly, so
// window, plug-in and editor are tested together. shownEditor() is null whenever no editor is
// open.
class EditorHost : public TessaloomTest::PlugEditorFixture
{
protected:
  // A failed ASSERT here returns from this helper only, so the calling test goes on.
  void open()
  {
    openEditor();
    ASSERT_NE(shownEditor(), nullptr);
  }

  // Can be asked with the editor closed and then answers false. The two readers below dereference
  // the editor and need it open.
  bool bannerShown() const
  {
    const auto* editor = shownEditor();
    return editor != nullptr && TessaloomTest::statusBanner(*editor, 0) != nullptr &&
           TessaloomTest::statusBanner(*editor, 0)->isVisible();
  }
  // The load-status banner's line: the failure's prefix, then what failed.
  std::string bannerText() const { return TessaloomTest::statusBanner(*shownEditor(), 0)->text(); }
  // The layer the header's layer selector shows.
  int selectedLayer() const
  {
    return TessaloomTest::frameOf<TessaloomUI::HeaderCard>(*shownEditor()).layerSelector().selectedIndex;
  }
};

// Counts instead of searching, so an editor added to the window twice shows up as 2.
size_t CountChild(const visage::Frame& parent, const visage::Frame* child)
{
  return size_t(std::count(parent.children().begin(), parent.children().end(), child));
}
}  // namespace

TEST_F(EditorHost, WithoutAnApplicationEditorNothingIsBuilt)
{
  plug.OnUIOpen();
  EXPECT_EQ(shownEditor(), nullptr);
  host.Idle();
}

TEST_F(EditorHost, OpeningPutsOneEditorIntoTheWindowThatFollowsItsSize)
{
  open();
  TessaloomUI::TessaloomEditor* first = shownEditor();
  EXPECT_EQ(CountChild(app, first), 1u);
  EXPECT_EQ(first->width(), 1200.f);
  EXPECT_EQ(first->height(), 750.f);
  const KV::AboutDialog* about = TessaloomTest::findFrame<KV::AboutDialog>(*first);
  ASSERT_NE(about, nullptr);
  // The editor scales its text at this size, while the dialog inside it must not inherit that
  // scale.
  EXPECT_NE(first->textScale(), 1.f);
  EXPECT_EQ(about->textScale(), 1.f) << "the about dialog keeps its designed text size";
  app.setWindowSize(1400, 820);
  EXPECT_EQ(shownEditor()->width(), 1400.f);
  EXPECT_EQ(shownEditor()->height(), 820.f);

  // A second opening without a close replaces the editor.
  plug.OnUIOpen();
  EXPECT_NE(shownEditor(), nullptr);
  EXPECT_EQ(app.children().size(), 1u);
  EXPECT_EQ(CountChild(app, shownEditor()), 1u);

  // From the second opening on, the editor is reached through shownEditor(), since the pointer in
  // first may refer to the one that was replaced.
  plug.OnUIClose();
  EXPECT_EQ(shownEditor(), nullptr);
  EXPECT_TRUE(app.children().empty());
  app.setWindowSize(1300, 800);  // no editor left to follow
  host.Idle();
}

TEST_F(EditorHost, AFailedLoadShowsItsBannerAndOneThatFailedWhileClosedShowsOnTheNextOpening)
{
  open();
  const std::string missing = (fs::temp_directory_path() / "gone.wav").string();
  // True means only that the load was accepted. The missing file is noticed later, and the banner
  // appears during an idle tick, which is why the next line waits.
  ASSERT_TRUE(plug.LoadAudioFile(missing, true));
  ASSERT_TRUE(idleUntil([&] { return bannerShown(); }));
  // Finding the prefix at position 0 means the line starts with it, and the size check after it
  // makes sure that something follows.
  EXPECT_EQ(bannerText().rfind("Couldn't load: ", 0), 0u);
  EXPECT_GT(bannerText().size(), std::string("Couldn't load: ").size());

  plug.OnUIClose();
  ASSERT_TRUE(plug.LoadAudioFile(missing, true));
  // Waits until the load is no longer pending while there is no editor to tell. The failure must
  // therefore be held by the plug-in until the next opening.
  ASSERT_TRUE(idleUntil([&] { return !TessaloomV2Probe::Samples(plug).AudioMailbox().pending[0].load(); }));
  open();
  host.Idle();
  EXPECT_TRUE(bannerShown());
}

TEST_F(EditorHost, AFailedCopyIsReportedOnTheBanner)
{
  open();
  // Twelve zero bytes have the size of a copy message: a 4-byte layer index and two 4-byte floats,
  // here layer 0 with an empty range from 0 to 0. The refusal comes back from the call itself, so
  // the banner is checked without idling.
  std::vector<uint8_t> payload(12, 0);
  EXPECT_FALSE(plug.SendArbitraryMsgFromUI(kMsgCopyLayerAudio, -1, int(payload.size()), payload.data()));
  EXPECT_TRUE(bannerShown());
  EXPECT_EQ(bannerText().rfind("Couldn't copy: ", 0), 0u);
}

TEST_F(EditorHost, APresetThatFailsToLoadKeepsTheStripsLabelAndSelection)
{
  open();
  const std::string folder = plug.PresetFiles().Library().UserBankFolder();
  ASSERT_FALSE(folder.empty());
  plug.PresetFiles().Library().EnsureFolders();
  fs::create_directories(folder);
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the rescan.
  std::ofstream(fs::path(folder) / "Broken.tv2p") << "not a preset";
  plug.PresetFiles().Library().Rescan();
  // Also keeps the remainder below from dividing by zero.
  ASSERT_GE(plug.PresetFiles().Library().Count(), 1);

  // The opening installed the editor's own strip; the rescan gives it the library's label.
  TessaloomUI::PresetStrip* raw = shownEditor()->presetStripPanel();
  ASSERT_NE(raw, nullptr);
  TessaloomV2Probe::RefreshPresetStripLabel(plug);
  const std::string label = raw->presetName;
  const int32_t index = plug.PresetFiles().Library().CurrentIndex();

  ASSERT_TRUE(raw->onNext);
  // The broken preset may sit anywhere among the library's entries, so the strip is stepped at
  // most once per entry until it comes up.
  for (int i = 0; i < plug.PresetFiles().Library().Count(); ++i)
  {
    const auto entries = plug.PresetFiles().Library().Entries();
    // Worked out before the step, with wrap-around: with three presets and index 2, the next is (2
    // + 1) % 3 = 0. The wait accepts either this index or the banner, because a failed load leaves
    // the index where it was.
    const int32_t next = (plug.PresetFiles().Library().CurrentIndex() + 1) % plug.PresetFiles().Library().Count();
    raw->onNext();
    // The step is applied, or its failure shown, by a later idle tick.
    ASSERT_TRUE(idleUntil([&] { return plug.PresetFiles().Library().CurrentIndex() == next || bannerShown(); }));
    if (entries[size_t(next)].name == "Broken")
    {
      EXPECT_EQ(raw->presetName, label);
      EXPECT_EQ(plug.PresetFiles().Library().CurrentIndex(), index);
      EXPECT_TRUE(bannerShown());
      EXPECT_EQ(bannerText(), "Couldn't load: Broken (not a preset file)");
      return;
    }
  }
  FAIL() << "the broken preset was never stepped to";
}

TEST_F(EditorHost, ADroppedFileLoadsIntoItsLanesLayerWithItsPathWhole)
{
  open();
  // The space, semicolon, quotes and $( ) would be changed or split if the path were ever quoted
  // or passed through a shell, so they show that it arrives untouched.
  const fs::path folder = fs::temp_directory_path() / "drops; $(x)";
  fs::create_directories(folder);
  const fs::path file = folder / ("it's a \"long\" name " + std::string(220, 'n') + ".wav");
  fixtures::WriteBytes(file, fixtures::Wav16(std::vector<float>(2205, 0.25f), 1, 44100));
  ASSERT_GT(file.string().size(), 260u) << "longer than the old fixed-length cut";

  TessaloomTest::frameOf<TessaloomUI::WaveformCard>(*shownEditor()).filesDropped(1, {});
  EXPECT_EQ(selectedLayer(), 0) << "an empty drop does nothing";
  // The second path names a file this test never creates, since only the first may be loaded. The
  // layer switches within the call, while the sample arrives during later idle ticks.
  TessaloomTest::frameOf<TessaloomUI::WaveformCard>(*shownEditor()).filesDropped(1, {file.string(), "/tmp/second.wav"});
  EXPECT_EQ(selectedLayer(), 1);
  EXPECT_EQ(plug.GetParam(kVoiceSel)->Value(), 1.);
  // Compares the full stored path, so one that was cut or altered would never match and the wait
  // would fail.
  ASSERT_TRUE(idleUntil([&] { return TessaloomV2Probe::Samples(plug).Names().Path(1) == file.string(); }));
  fs::remove_all(folder);
}
