// A real plug-in under the test host whose editor opens in an offscreen application editor, as a host window
// would hold it; popup menus stay headless.
#pragma once

#include "core/MakePlug.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/PopupMenu.h"
#include "tests/WaitUntil.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/editor/host/EditorHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace TessaloomTest
{
class PlugEditorFixture : public ::testing::Test
{
protected:
  explicit PlugEditorFixture(iplug::EEdition edition = iplug::EEdition::Instrument)
    : host([](const iplug::InstanceInfo& info) { return std::unique_ptr<iplug::IPlug>(MakePlug(info)); }, edition),
      plug(host.PlugAs<TessaloomV2>())
  {
    visage::PopupMenu::setHeadless(true);
    plug.UseEditorFactory(&TessaloomUI::MakeEditorHost);
    host.Reset(48000., 512);
    app.setBounds(0, 0, 1200, 750);
  }
  ~PlugEditorFixture() override
  {
    plug.OnUIClose();
    plug.SetApplicationEditor(nullptr);
    visage::PopupMenu::takeShownMenus();
    visage::PopupMenu::setHeadless(false);
  }

  TessaloomUI::TessaloomEditor& openEditor()
  {
    plug.SetApplicationEditor(&app);
    plug.OnUIOpen();
    return *TessaloomUI::OpenEditorOf(plug);
  }

  // The plug-in's open editor, null while closed.
  TessaloomUI::TessaloomEditor* shownEditor() const { return TessaloomUI::OpenEditorOf(plug); }

  // Idle ticks with a short block after each, until done. What it waits for comes from worker threads, whose time
  // grows with the machine's load: only a hang reaches the limit.
  bool idleUntil(const std::function<bool()>& done)
  {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < deadline)
    {
      host.Idle();
      host.Process(64);
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  iplug::TestHost host;
  TessaloomV2& plug;
  visage::ApplicationEditor app;
};
}  // namespace TessaloomTest
