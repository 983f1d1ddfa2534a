// A real plug-in under the test host with the editor open on it offscreen (no window), and helpers to read what
// the editor told the host.
#pragma once

#include "core/MakePlug.h"
#include "engine/modulation/ModulationEngine.h"
#include "platform/iplug/TestHost.h"
#include "platform/visage/PopupMenu.h"
#include "tests/ui/editor/EditorProbe.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/editor/host/EditorPluginLink.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace TessaloomTest
{
class EditorFixture : public ::testing::Test
{
protected:
  EditorFixture()
    : host([](const iplug::InstanceInfo& info) { return std::unique_ptr<iplug::IPlug>(MakePlug(info)); }),
      link(host.PlugAs<TessaloomV2>())
  {
    visage::PopupMenu::setHeadless(true);
  }
  ~EditorFixture() override
  {
    editor.reset();
    visage::PopupMenu::takeShownMenus();
    visage::PopupMenu::setHeadless(false);
  }

  void open()
  {
    editor = std::make_unique<TessaloomUI::TessaloomEditor>(&link, &ApplyModCurve);
    editor->setBounds(0, 0, 1200, 750);
  }

  // The editor with empty binding tables, for tests whose own controls must be the first records of their
  // parameters; the sections' frames stay in the tree.
  void openBare()
  {
    open();
    EditorProbe::paramBindings(*editor).clear();
    EditorProbe::fixedParamBindings(*editor).clear();
  }

  // The page as the page selector shows it: its frames visible, the rest hidden, laid out.
  void showPage(int page)
  {
    EditorProbe::pageIndex(*editor) = page;
    EditorProbe::updatePageVisibility(*editor);
    editor->resized();
  }

  iplug::IParam& param(int index) { return *host.Plug().GetParam(index); }
  double value(int index) { return param(index).Value(); }
  // As the host would automate it.
  void setPlain(int index, double plain) { host.SetParamFromHost(index, param(index).ToNormalized(plain)); }

  // The (parameter, normalised value) of each gesture the host saw; a failure for events outside a complete
  // begin, value, end triple on one parameter.
  std::vector<std::pair<int, double>> gestures() const
  {
    using Kind = iplug::TestHost::ParamEvent::Kind;
    std::vector<std::pair<int, double>> out;
    const auto& events = host.ParamEvents();
    for (std::size_t i = 0; i < events.size(); i += 3)
    {
      const bool triple = i + 2 < events.size() && events[i].kind == Kind::Begin && events[i + 1].kind == Kind::Value &&
                          events[i + 2].kind == Kind::End && events[i].paramIdx == events[i + 1].paramIdx &&
                          events[i].paramIdx == events[i + 2].paramIdx;
      if (!triple)
      {
        ADD_FAILURE() << "host events at " << i << " are not one begin, value, end gesture";
        break;
      }
      out.emplace_back(events[i].paramIdx, events[i + 1].normalizedValue);
    }
    return out;
  }

  iplug::TestHost host;
  EditorPluginLink link;
  std::unique_ptr<TessaloomUI::TessaloomEditor> editor;
};
}  // namespace TessaloomTest
