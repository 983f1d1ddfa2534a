// A real plug-in under the test host with the editor open on it offscreen (no window), and helpers to read what
// the editor told the host.
#pragma once

#include "core/MakePlug.h"
#include "engine/modulation/ModulationEngine.h"
#include "platform/iplug/TestHost.h"
#include "platform/visage/PopupMenu.h"
#include "tests/ui/editor/CardsInTree.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/editor/cards/HeaderCard.h"
#include "ui/editor/cards/MasterStripCard.h"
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

  // The editor's header and master strip.
  TessaloomUI::HeaderCard& header() { return frameOf<TessaloomUI::HeaderCard>(*editor); }
  TessaloomUI::MasterStripCard& masterStrip() { return frameOf<TessaloomUI::MasterStripCard>(*editor); }

  // The page the user picks in the header's page selector: its frames visible, the rest hidden, laid out.
  void showPage(int page)
  {
    auto& pages = header().pageSelector();
    const float segment = pages.width() / static_cast<float>(pages.segments.size());
    pressAt(pages, segment * (static_cast<float>(page) + 0.5f), pages.height() / 2);
    editor->resized();
  }

  // The layer the user picks in the header's layer selector (which sends Voice Sel); the selector keeps no place
  // of its own in the layout, so the press gets one.
  void selectLayerInHeader(int layer)
  {
    auto& selector = header().layerSelector();
    selector.setBounds(0, 0, 200, 20);
    pressAt(selector, layer == 0 ? 50.0f : 150.0f, 10.0f);
  }

  iplug::IParam& param(int index) { return *host.Plug().GetParam(index); }
  double value(int index) { return param(index).Value(); }
  // As the host would automate it.
  void setPlain(int index, double plain) { host.SetParamFromHost(index, param(index).ToNormalized(plain)); }

  // The (parameter, normalised value) of each gesture the host saw, in order; a failure for events that do not
  // form begin, value, end gestures on one parameter each. Gestures the plug-in makes inside another (the settings
  // a live Input forces while its edit is under way) must be whole too, but only the outer gesture is listed.
  std::vector<std::pair<int, double>> gestures() const
  {
    using Kind = iplug::TestHost::ParamEvent::Kind;
    std::vector<std::pair<int, double>> out;
    struct Open
    {
      int param;
      bool valued;
    };
    std::vector<Open> open;
    const auto& events = host.ParamEvents();
    for (std::size_t i = 0; i < events.size(); ++i)
    {
      const auto& e = events[i];
      const bool fits = e.kind == Kind::Begin || (!open.empty() && open.back().param == e.paramIdx &&
                                                  open.back().valued == (e.kind == Kind::End));
      if (!fits)
      {
        ADD_FAILURE() << "host event " << i << " is not part of one begin, value, end gesture";
        break;
      }
      if (e.kind == Kind::Begin)
        open.push_back({e.paramIdx, false});
      else if (e.kind == Kind::Value)
      {
        open.back().valued = true;
        if (open.size() == 1)
          out.emplace_back(e.paramIdx, e.normalizedValue);
      }
      else
        open.pop_back();
    }
    if (!open.empty())
      ADD_FAILURE() << "a gesture the host saw begin never ended";
    return out;
  }

  iplug::TestHost host;
  EditorPluginLink link;
  std::unique_ptr<TessaloomUI::TessaloomEditor> editor;
};
}  // namespace TessaloomTest
