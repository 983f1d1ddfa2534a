// One editor card alone, as the root would hold it: over a fake link, a layer focus the test moves and a popup
// host that records what the card opened; the card laid out at a size the test picks and driven through
// the frame host as a user would.
#pragma once

#include "platform/visage/PopupMenu.h"
#include "tests/ui/controls/ControlDriver.h"
#include "tests/ui/editor/cards/FakeLink.h"
#include "ui/editor/FrameStrip.h"
#include "ui/editor/cards/EditorCard.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace TessaloomTest
{
class RecordingPopups final : public TessaloomUI::PopupHost
{
public:
  struct Opened
  {
    Popup popup;
    int layer;
    bool operator==(const Opened&) const = default;
  };
  void openPopup(Popup popup, int layer) override { opened.push_back({popup, layer}); }
  void closeAllPopups() override { ++closes; }
  void hostPopover(visage::Frame& popover) override { hosted.push_back(&popover); }
  std::vector<Opened> opened;
  int closes = 0;
  std::vector<visage::Frame*> hosted;
};

class CardFixture : public ::testing::Test
{
protected:
  // Parameters each edit reached, in order (the root would let every card show them).
  std::vector<int> edited;
  std::vector<std::string> learned;
  // Layers the user picked on the card.
  std::vector<int> selected;

  FakeLink link;
  TessaloomUI::LayerFocus focus;
  RecordingPopups popups;
  TessaloomUI::FrameStrip noKnobFaces;
  TessaloomUI::CardContext context{link,
                                   focus,
                                   popups,
                                   noKnobFaces,
                                   [this](int parameter) { edited.push_back(parameter); },
                                   [this](const std::string& id) { learned.push_back(id); },
                                   [this](int layer) { selected.push_back(layer); }};

  CardFixture() { visage::PopupMenu::setHeadless(true); }
  ~CardFixture() override
  {
    driver_.reset();
    card_.reset();
    visage::PopupMenu::takeShownMenus();
    visage::PopupMenu::setHeadless(false);
  }

  // Makes the card (its constructor takes the context first) and lays it out in (0, 0, width, height) at
  // scale s.
  template <class Card, class... Args> Card& make(float width, float height, float s, Args&&... args)
  {
    auto card = std::make_unique<Card>(context, std::forward<Args>(args)...);
    Card& made = *card;
    hold(std::move(card), width, height, s);
    return made;
  }
  void hold(std::unique_ptr<TessaloomUI::EditorCard> card, float width, float height, float s)
  {
    driver_.reset();
    card_ = std::move(card);
    driver_ = std::make_unique<ControlDriver>(*card_, 0.0f, 0.0f, width, height);
    card_->layoutIn(s, 0.0f, 0.0f, width, height);
  }
  TessaloomUI::EditorCard& card() { return *card_; }

  // The card's user, in the card's coordinates.
  ControlDriver& user() { return *driver_; }
  // A click at a share of a frame's width, half way down, wherever in the card it lies.
  void click(const visage::Frame& frame, float share = 0.5f)
  {
    const visage::Point at = frame.positionInWindow() - card_->positionInWindow();
    user().click(at.x + share * frame.width(), at.y + frame.height() / 2.0f);
  }
  // Moves the focus as the layer selector does and tells the card.
  void focusLayer(int layer)
  {
    focus.setLayer(layer);
    card_->focusChanged();
  }
  // Publishes the snapshot's parts to the card.
  void publish(uint32_t parts) { card_->showDisplay(link.snapshot, parts); }

private:
  std::unique_ptr<TessaloomUI::EditorCard> card_;
  std::unique_ptr<ControlDriver> driver_;
};
}  // namespace TessaloomTest
